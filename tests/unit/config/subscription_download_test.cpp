/*
 * Runs prepareVpnCandidates against a local sandbox service and compares the resulting candidates,
 * or the message of the failure, with what the user should get. One sandbox process serves the
 * whole suite, and its faults and recorded requests are cleared before each test. A test asks for
 * a link, where needed injects a fault for the path of that link, and only then starts the
 * download, since the fault must be in place when the request arrives. Failures are turned into
 * text by failureOf, so most error cases are a single comparison.
 */
#include "config/subscription_download.h"
#include "config/vpn_candidates.h"

#include "platform/failure.h"
#include "sandbox_control.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QUrl>
#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::SandboxProcess;
using namespace std::chrono_literals;

// Keeps the order of the candidates, so comparing two results also compares their order.
QStringList tagsOf(const QList<PreparedVpnCandidate>& candidates)
{
    QStringList tags;
    for (const auto& candidate : candidates)
        tags.append(candidate.tag());
    return tags;
}

QString readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The user-facing message of the failure, or the text of a plain error marked as such.
QString failureOf(const QString& value, ConfigLimits limits = {})
{
    // Each outcome becomes a text. An error of another type gets the prefix "plain: " and a
    // success gives "no failure", so neither can pass for an expected user message.
    try {
        test::runTask(prepareVpnCandidates(value, limits), 20s);
    } catch (const LumoraApiException& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QStringLiteral("plain: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

class SubscriptionDownload : public ::testing::Test {
protected:
    // The suite takes over the process from the smart pointer and has to delete it itself in
    // TearDownTestSuite.
    static void SetUpTestSuite() { s_sandbox = SandboxProcess::start().release(); }
    static void TearDownTestSuite()
    {
        delete s_sandbox;
        s_sandbox = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so the tests can use s_sandbox without
        // checking it for null.
        ASSERT_TRUE(s_sandbox && s_sandbox->isRunning());
        s_sandbox->clearFaults();
        s_sandbox->clearRequests();
    }

    // With the default empty spec the sandbox serves its default subscription; a spec changes the
    // status, body or document.
    static QString link(const SandboxProcess::Json& spec = SandboxProcess::Json::object())
    {
        return s_sandbox->subscriptionLink(spec);
    }
    // Faults and recorded requests are looked up by path, without scheme, host and port.
    static QString pathOf(const QString& url) { return QUrl(url).path(); }

    static SandboxProcess* s_sandbox;
};

SandboxProcess* SubscriptionDownload::s_sandbox = nullptr;

TEST_F(SubscriptionDownload, DownloadsTheDefaultDocumentWithExactlyTheAgreedHeaders)
{
    const QString url = link();
    const auto candidates = test::runTask(prepareVpnCandidates(url), 20s);
    // The same document is read from disk and built directly, so any difference comes from the
    // download.
    const auto expected = buildWindowsVpnCandidates(readFile(SandboxProcess::defaultSubscriptionPath()));
    // Fatal, because the loop below indexes both lists and needs them equally long.
    ASSERT_EQ(tagsOf(candidates), tagsOf(expected));
    EXPECT_FALSE(candidates.isEmpty());
    for (qsizetype i = 0; i < candidates.size(); ++i)
        EXPECT_EQ(candidates[i].configJson(), expected[i].configJson());

    const auto requests = s_sandbox->requests(pathOf(url));
    // Guards the index below and also shows that the document was fetched once, with no second
    // request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(SandboxProcess::recordedHeader(requests[0], "Accept"), QStringLiteral("application/json,*/*"));
    EXPECT_EQ(SandboxProcess::recordedHeader(requests[0], "User-Agent"), QStringLiteral("sfa"));
    EXPECT_FALSE(SandboxProcess::recordedHeader(requests[0], "Authorization"));
}

TEST_F(SubscriptionDownload, UpperCaseSchemeAndSurroundingSpaceStillDownload)
{
    QString url = link();
    url.replace(0, 4, QStringLiteral("HTTP"));
    // Four is the number of nodes in the sandbox's default subscription, so the count shows that
    // the real document arrived.
    EXPECT_EQ(test::runTask(prepareVpnCandidates(QStringLiteral("  ") + url + QStringLiteral("\n")), 20s).size(), 4);
}

TEST_F(SubscriptionDownload, InlineDocumentsAndUnsupportedValues)
{
    const QString inlineDocument =
        QStringLiteral(R"({"inbounds":[],"outbounds":[{"type":"vless","tag":"de-1","server":"h","server_port":443,"uuid":"6513270e-269e-4d37-b2a7-4de452e6b438"}]})");
    EXPECT_EQ(tagsOf(test::runTask(prepareVpnCandidates(inlineDocument), 5s)), QStringList({"de-1"}));

    const QString unsupported = QStringLiteral("Сервер вернул неподдерживаемый VPN-конфиг");
    // The node carries no uuid and gives no candidate. An inline document then counts as
    // unsupported, whereas a downloaded one without available nodes gets a message of its own in
    // the next test.
    EXPECT_EQ(failureOf(QStringLiteral(R"({"inbounds":[],"outbounds":[{"type":"vless","tag":"nl-1","server":"h","server_port":443}]})")),
              unsupported);
    EXPECT_EQ(failureOf(QStringLiteral("ftp://127.0.0.1/sub")), unsupported);
    EXPECT_EQ(failureOf(QStringLiteral("vless://uuid@host:443")), unsupported);
    EXPECT_EQ(failureOf(QStringLiteral("{\"inbounds\":[]}")), unsupported);
}

TEST_F(SubscriptionDownload, AnswersThatAreNotAUsableDocument)
{
    struct Case {
        const char* name;
        SandboxProcess::Json spec;
        QString expected;
    };
    // The 503 row shows that the status outranks the body. The last row sends its bytes as base64
    // because 0xff occurs nowhere in valid UTF-8 and could not be put into a JSON string.
    const Case cases[] = {
        {"status 404", {{"status", 404}}, QStringLiteral("Сервер подписки вернул 404")},
        {"status 503 with a document", {{"status", 503}}, QStringLiteral("Сервер подписки вернул 503")},
        {"status 199 is not success", {{"status", 199}, {"body", "{}"}}, QStringLiteral("Сервер подписки вернул 199")},
        {"object without inbounds", {{"document", {{"outbounds", SandboxProcess::Json::array()}}}},
         QStringLiteral("Сервер не вернул подходящую конфигурацию для Windows")},
        {"HTML page", {{"body", "<html><body>Доступ запрещён</body></html>"}, {"contentType", "text/html"}},
         QStringLiteral("Сервер не вернул подходящую конфигурацию для Windows")},
        {"only retired nodes",
         {{"document",
           {{"inbounds", SandboxProcess::Json::array()},
            {"outbounds", {{{"type", "vless"}, {"tag", "NL-Reality-2"}, {"server", "h"}, {"server_port", 443}}}}}}},
         QStringLiteral("В подписке нет доступных VPN-серверов")},
        {"undecodable UTF-8", {{"bodyBase64", QByteArray("{\"inbounds\":[],\xff}").toBase64().toStdString()}},
         QStringLiteral("Сервер подписки вернул конфиг в кодировке, которую не удалось прочитать. Обновите подписку или "
                        "напишите в поддержку")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(link(c.spec)), c.expected) << c.name;
}

TEST_F(SubscriptionDownload, DecodesTheBodyByItsDeclaredCharset)
{
    // The tag is Cyrillic, and those letters have different bytes in UTF-8 and windows-1251, so a
    // body read in the wrong encoding could not give the expected tag.
    const QByteArray document =
        QStringLiteral(R"({"inbounds":[],"outbounds":[{"type":"vless","tag":"Германия-1","server":"h","server_port":443,"uuid":"6513270e-269e-4d37-b2a7-4de452e6b438"}]})")
            .toUtf8();
    const QString url = link({{"bodyBase64", document.toBase64().toStdString()}});
    s_sandbox->injectFault({{"path", pathOf(url).toStdString()}, {"charset", "windows-1251"}});
    EXPECT_EQ(tagsOf(test::runTask(prepareVpnCandidates(url), 20s)), QStringList({"Германия-1"}));
}

TEST_F(SubscriptionDownload, TheWholeExchangeIsBounded)
{
    ConfigLimits limits;
    limits.subscriptionDownload = 400ms;
    const QString timedOut = QStringLiteral("Сервер подписки не ответил вовремя");

    QString url = link();
    s_sandbox->injectFault({{"path", pathOf(url).toStdString()}, {"delayMs", 5000}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(url, limits), timedOut);
    // Well below the 5000 ms delay, so the failure must come from the 400 ms limit and not from
    // the server finally answering.
    EXPECT_LT(clock.elapsed(), 3000);

    // A body that keeps trickling in is still cut off at the limit.
    url = link();
    // Data keeps arriving at intervals shorter than the limit, so a timeout that restarts with
    // each piece would not end this download.
    s_sandbox->injectFault({{"path", pathOf(url).toStdString()}, {"trickleMs", 100}});
    clock.restart();
    EXPECT_EQ(failureOf(url, limits), timedOut);
    EXPECT_LT(clock.elapsed(), 3000);

    EXPECT_EQ(ConfigLimits().subscriptionDownload, 10s);
}

TEST_F(SubscriptionDownload, SocketAndOtherClientFailures)
{
    const QString noConnection = QStringLiteral("Нет соединения с интернетом");
    QString url = link();
    s_sandbox->injectFault({{"path", pathOf(url).toStdString()}, {"action", "reset"}});
    EXPECT_EQ(failureOf(url), noConnection);

    // A port nobody listens on.
    QTcpServer probe;
    // With no port given, the system picks a free one. The number has to be read before close(),
    // after which the server no longer reports it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    EXPECT_EQ(failureOf(QStringLiteral("http://127.0.0.1:%1/sub").arg(closedPort)), noConnection);

    // Failures the HTTP client names in English: the user reads Russian advice,
    // the client's own text is kept for the log.
    struct Case { const char* name; QString url; QString advice; QString detail; };
    // Only the first four letters change, so host and port still lead to the sandbox, which does
    // not answer a TLS handshake.
    QString tls = link();
    tls.replace(0, 4, QStringLiteral("https")); // TLS spoken to a plain HTTP server
    const QString loop = link();
    // The path redirects to itself, so the client follows it until its own limit on redirects ends
    // the request.
    s_sandbox->injectFault({{"path", pathOf(loop).toStdString()}, {"redirect", pathOf(loop).toStdString()}});
    const Case cases[] = {
        {"redirect loop", loop,
         QStringLiteral("сервер подписки перенаправляет запрос по кругу. Обновите подписку или напишите в поддержку"),
         QStringLiteral("Too many redirects")},
        {"TLS to plain HTTP", tls,
         QStringLiteral("не удалось установить защищённое соединение с сервером подписки. Попробуйте ещё раз позже или "
                        "напишите в поддержку"),
         QString()},
    };
    for (const Case& c : cases) {
        try {
            test::runTask(prepareVpnCandidates(c.url), 20s);
            // Reached only when the download succeeds, which would otherwise let the row pass
            // without checking anything.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const LumoraApiException& e) {
            EXPECT_EQ(e.message, QStringLiteral("Ошибка загрузки подписки: ") + c.advice) << c.name;
            EXPECT_FALSE(e.detail.isEmpty()) << c.name;
            // An empty detail in the table means the wording is left open, and only some text is
            // required, as for the TLS failure.
            if (!c.detail.isEmpty()) {
                EXPECT_TRUE(e.detail.contains(c.detail)) << c.name << ": " << e.detail.toStdString();
            }
            // The log line joins both texts, the advice the user saw and the client's own words in
            // brackets.
            EXPECT_EQ(failureLogText(std::make_exception_ptr(e)), e.message + " (" + e.detail + ")") << c.name;
        }
    }
}

} // namespace
} // namespace lumora
