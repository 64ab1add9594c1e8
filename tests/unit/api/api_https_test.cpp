// The service over HTTPS with the sandbox's own certificates, and answers shaped
// as real servers send them (chunked, gzip, redirects, a slow first byte).
#include "sandbox_fixture.h"
#include "test_trust.h"

#include <QElapsedTimer>

namespace lumora::test {
namespace {

const QString kNetworkError = QStringLiteral("Ошибка сети: ");

class HttpsTest : public SandboxTest {
protected:
    static void SetUpTestSuite()
    {
        SandboxTest::SetUpTestSuite();
        if (!s_sandbox->httpsBaseUrl().isEmpty())
            s_trusted = testtrust::trustCertificateAuthority(QByteArray::fromStdString(s_sandbox->tls().at("ca_pem").get<std::string>()));
    }
    void SetUp() override
    {
        SandboxTest::SetUp();
#ifdef Q_OS_WIN
        if (sandbox().httpsBaseUrl().isEmpty())
            GTEST_SKIP() << "this sandbox was built without TLS certificates";
#endif
        ASSERT_FALSE(sandbox().httpsBaseUrl().isEmpty()) << "the sandbox has no HTTPS listener";
        ASSERT_TRUE(s_trusted);
    }
    static LumoraApiClient httpsClient(std::chrono::milliseconds limit = 3s)
    {
        return LumoraApiClient(s_sandbox->httpsBaseUrl(), ApiLimits{limit});
    }
    static qint64 tlsCount(const char* name) { return s_sandbox->tls().at(name).get<qint64>(); }

    static inline bool s_trusted = false;
};

TEST_F(HttpsTest, ServiceWorksOverHttps)
{
    const QString token = sandbox().createAccount({{"accessDays", 5}});
    const LumoraApiClient api = httpsClient();

    EXPECT_TRUE(runTask(api.fetchProfile(token)).accessActive);
    const Json registered = runTask(api.registerDevice(QStringLiteral("dev-tls")));
    EXPECT_FALSE(registered.value("auth_token", std::string()).empty());
    // Links handed out over HTTPS stay on HTTPS.
    const QString link = runTask(api.fetchVpnConfig(token));
    EXPECT_TRUE(link.startsWith(sandbox().httpsBaseUrl() + QStringLiteral("/sub/"))) << link.toStdString();
    EXPECT_TRUE(runTask(api.fetchWindowsUpdateInfo()).has_value());

    const Json all = sandbox().requests();
    ASSERT_EQ(all.size(), 4u);
    for (const Json& r : all)
        EXPECT_EQ(qs(r["scheme"]), QStringLiteral("https")) << r["path"];
    EXPECT_EQ(SandboxProcess::recordedHeader(all[0], QStringLiteral("Authorization")), QStringLiteral("Bearer ") + token);
    EXPECT_EQ(qs(all[1]["body"]), QStringLiteral(R"({"device_id":"dev-tls","platform":"windows"})"));
    EXPECT_GE(tlsCount("handshakes"), 4);
}

// A certificate the client must refuse: the exchange fails with the network
// error text, quickly, and not one byte of the request (no token) reaches the server.
TEST_F(HttpsTest, RefusedCertificatesFailBeforeTheRequestLeaves)
{
    const QString token = sandbox().createAccount({{"accessDays", 5}});
    for (const char* certificate : {"expired", "wrong-host", "untrusted"}) {
        sandbox().presentCertificate(QString::fromLatin1(certificate));
        sandbox().clearRequests();
        const qint64 connectionsBefore = tlsCount("connections");
        QElapsedTimer clock;
        clock.start();

        const QString getFailure = apiFailureOf(httpsClient().fetchProfile(token));
        const QString postFailure = apiFailureOf(httpsClient().activateTrial(token));

        EXPECT_LT(clock.elapsed(), 3000) << certificate;
        for (const QString& failure : {getFailure, postFailure}) {
            EXPECT_TRUE(failure.startsWith(kNetworkError)) << certificate << ": " << failure.toStdString();
            EXPECT_GT(failure.size(), kNetworkError.size() + 5) << certificate;
        }
        EXPECT_TRUE(sandbox().requests().empty()) << certificate << ": a request arrived";
        // The client did reach the server, twice, and sent nothing over either connection.
        EXPECT_EQ(tlsCount("connections") - connectionsBefore, 2) << certificate;
    }
    // The same client trusts the valid certificate again at once.
    sandbox().presentCertificate(QStringLiteral("valid"));
    EXPECT_TRUE(runTask(httpsClient().fetchProfile(token)).accessActive);
}

// Answer shapes over plain HTTP and over HTTPS: what Qt can read whole is the
// service's answer; what it cannot is a failure, never an empty success.
TEST_F(HttpsTest, AnswersAsRealServersSendThem)
{
    struct Case {
        const char* name;
        Json fault;
        int arrivals;          // requests the service saw
        const char* failure;   // prefix of the failure text, or nullptr for the full tariff list
    };
    const Case cases[] = {
        {"chunked", {{"chunked", true}}, 1, nullptr},
        {"chunked and trickled", {{"chunked", true}, {"trickleMs", 5}}, 1, nullptr},
        {"gzip", {{"compress", "gzip"}}, 1, nullptr},
        {"gzip and chunked", {{"compress", "gzip"}, {"chunked", true}}, 1, nullptr},
        {"slow first byte within the bound", {{"delayMs", 1200}}, 1, nullptr},
        {"redirect to the same path", {{"redirect", "/api/app/tariffs"}, {"times", 1}}, 2, nullptr},
        {"permanent redirect", {{"redirect", "/api/app/tariffs"}, {"status", 301}, {"times", 1}}, 2, nullptr},
        {"gzip that does not inflate", {{"compress", "broken-gzip"}}, 1, "Ошибка сети: "},
        {"slow first byte past the bound", {{"delayMs", 5000}}, 1, "Сервер Lumora не ответил вовремя"},
    };
    for (const bool secure : {false, true}) {
        const QString base = secure ? sandbox().httpsBaseUrl() : sandbox().baseUrl();
        for (const Case& c : cases) {
            sandbox().clearFaults();
            sandbox().clearRequests();
            Json fault = c.fault;
            fault["path"] = "/api/app/tariffs";
            sandbox().injectFault(fault);
            const std::string label = std::string(secure ? "https: " : "http: ") + c.name;
            QElapsedTimer clock;
            clock.start();
            const LumoraApiClient api(base, ApiLimits{3s});
            if (c.failure) {
                const QString failure = apiFailureOf(api.request(QStringLiteral("GET"), QStringLiteral("/api/app/tariffs")));
                EXPECT_TRUE(failure.startsWith(QString::fromUtf8(c.failure))) << label << ": " << failure.toStdString();
            } else {
                // The sandbox's four plans, not an empty answer nor the built-in three.
                Json answer;
                EXPECT_NO_THROW(answer = runTask(api.request(QStringLiteral("GET"), QStringLiteral("/api/app/tariffs"))))
                    << label;
                EXPECT_EQ(answer.value("tariffs", Json::array()).size(), 4u) << label;
            }
            EXPECT_LT(clock.elapsed(), 4500) << label; // within the client's bound, plus a little
            const Json seen = sandbox().requests(QStringLiteral("/api/app/tariffs"));
            EXPECT_EQ(seen.size(), static_cast<size_t>(c.arrivals)) << label;
            for (const Json& r : seen)
                EXPECT_EQ(qs(r["scheme"]), secure ? QStringLiteral("https") : QStringLiteral("http")) << label;
        }
    }
}

// A redirect from HTTPS to plain HTTP, even on the same host, is not followed:
// the token never travels in clear, and the call fails with a clear text. A GET
// and a POST turned into a GET (302) are refused as insecure; a POST that must
// keep its body (307) is not sent again at all.
TEST_F(HttpsTest, RedirectFromHttpsToHttpIsNotFollowed)
{
    const QString token = sandbox().createAccount({{"accessDays", 5}});
    struct Case {
        int status;
        const char* postFailure; // prefix
    };
    for (const Case c : {Case{302, "Ошибка сети: "}, Case{307, "Сервер Lumora недоступен"}}) {
        sandbox().clearFaults();
        sandbox().clearRequests();
        sandbox().injectFault({{"path", "/api/app/profile"}, {"redirect", "/api/app/profile"}, {"redirectScheme", "http"},
                               {"status", c.status}, {"times", 1}});
        sandbox().injectFault({{"path", "/api/app/trial"}, {"redirect", "/api/app/trial"}, {"redirectScheme", "http"},
                               {"status", c.status}, {"times", 1}});
        const QString getFailure = apiFailureOf(httpsClient().fetchProfile(token));
        const QString postFailure = apiFailureOf(httpsClient().activateTrial(token));
        EXPECT_TRUE(getFailure.startsWith(kNetworkError)) << c.status << ": " << getFailure.toStdString();
        EXPECT_TRUE(postFailure.startsWith(QString::fromUtf8(c.postFailure))) << c.status << ": " << postFailure.toStdString();
        const Json seen = sandbox().requests();
        ASSERT_EQ(seen.size(), 2u) << c.status;
        for (const Json& r : seen)
            EXPECT_EQ(qs(r["scheme"]), QStringLiteral("https")) << c.status << " " << r["path"];
    }
    // The trial was never granted by a request that went astray.
    EXPECT_FALSE(sandbox().state()["accounts"][0]["profile"].value("trial_used", false));
}

// A POST reaches the service at most once, so a redirect that would repeat it
// with its body (307, 308) is not followed even on HTTPS: the call fails with
// the service-unavailable text and the service acted on nothing. A 301 or 302
// turns it into a GET, as Qt does; the endpoint refuses that method.
TEST_F(HttpsTest, RedirectedPostIsNotSentAgain)
{
    struct Case {
        int status;
        const char* failure;
        const char* followedBy; // method of the second arrival, or nullptr
    };
    for (const Case c : {Case{307, "Сервер Lumora недоступен", nullptr}, Case{308, "Сервер Lumora недоступен", nullptr},
                         Case{302, "Метод не поддерживается", "GET"}}) {
        sandbox().clearFaults();
        sandbox().clearRequests();
        sandbox().injectFault({{"path", "/api/app/register-device"}, {"redirect", "/api/app/register-device"},
                               {"status", c.status}, {"times", 1}});
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(apiFailureOf(httpsClient().registerDevice(QStringLiteral("dev-redirect"))), QString::fromUtf8(c.failure))
            << c.status;
        EXPECT_LT(clock.elapsed(), 3000) << c.status;
        EXPECT_EQ(sandbox().arrivals("POST", QStringLiteral("/api/app/register-device")), 1) << c.status;
        EXPECT_EQ(sandbox().arrivals("GET", QStringLiteral("/api/app/register-device")), c.followedBy ? 1 : 0) << c.status;
    }
    EXPECT_TRUE(sandbox().state()["accounts"].empty());
}

} // namespace
} // namespace lumora::test
