// The shared request routine over real HTTP: failure texts from real faults,
// the answer envelope, charset decoding, and the headers the service receives.
#include "sandbox_fixture.h"
#include "api/http_exchange.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <functional>

namespace lumora::test {
namespace {

// Drives the API client against a running sandbox service and compares the outcome, either a
// parsed result or the text of the failure. A typical test injects a fault for one path, runs the
// client's task to its end and then looks at what the service recorded. An injected fault stays in
// force unless it is given a number of times, so loops over cases clear the old one before adding
// the next. Time limits are passed in short, to keep the timeout tests quick.
class ApiTransportTest : public SandboxTest {};

// Pins the limit a client gets when none is passed. Tests that need a timeout pass their own
// shorter limit.
TEST(ApiLimitsTest, DefaultBoundsTheWholeExchangeAtTenSeconds)
{
    EXPECT_EQ(ApiLimits{}.requestTimeout, std::chrono::milliseconds(10'000));
}

TEST(ApiBaseUrlTest, SettingIsTrimmedAndEmptySelectsTheDefault)
{
    // Only the surrounding blanks go; the trailing slash stays here and is dropped later, when
    // uri() joins base and path.
    EXPECT_EQ(resolveApiBaseUrl(QStringLiteral("  https://api.example.test/  ")), QStringLiteral("https://api.example.test/"));
    // A setting made of blanks alone counts as empty after trimming.
    EXPECT_EQ(resolveApiBaseUrl(QStringLiteral(" \t")), QString::fromLatin1(kDefaultApiBaseUrl));
    // An empty path means the default ends at the host, without even a slash.
    EXPECT_TRUE(QUrl(QString::fromLatin1(kDefaultApiBaseUrl)).path().isEmpty());
    EXPECT_EQ(resolvedApiBaseUrl(), QString::fromLatin1(kDefaultApiBaseUrl)); // the standard build leaves it empty
}

TEST(ApiBaseUrlTest, UriDropsEveryTrailingSlashOfTheBase)
{
    struct Case {
        const char* base;
        const char* expected;
    } cases[] = {
        {"https://h.test", "https://h.test/api/app/profile"},
        {"https://h.test/", "https://h.test/api/app/profile"},
        {"https://h.test///", "https://h.test/api/app/profile"},
        {"https://h.test/v2//", "https://h.test/v2/api/app/profile"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LumoraApiClient(QString::fromLatin1(c.base)).uri(QStringLiteral("/api/app/profile")).toString(),
                  QString::fromLatin1(c.expected))
            << c.base;
}

// The same rule as above, seen from the service's side.
TEST_F(ApiTransportTest, RequestsWorkAgainstABaseUrlWithTrailingSlashes)
{
    LumoraApiClient slashed(sandbox().baseUrl() + QStringLiteral("//"), ApiLimits{3s});
    EXPECT_EQ(runTask(slashed.fetchTariffs()).size(), 4);
    // The lookup is by path, so one match shows that the request arrived as "/api/app/tariffs" and
    // not with extra slashes in front.
    EXPECT_EQ(sandbox().requests(QStringLiteral("/api/app/tariffs")).size(), 1u);
}

TEST_F(ApiTransportTest, UnsupportedMethodFailsBeforeAnythingIsSent)
{
    EXPECT_EQ(apiFailureOf(client().request(QStringLiteral("PUT"), QStringLiteral("/api/app/profile"))),
              QStringLiteral("Неподдерживаемый метод API"));
    // The method name is compared with case: "get" is refused although "GET" works.
    EXPECT_EQ(apiFailureOf(client().request(QStringLiteral("get"), QStringLiteral("/api/app/tariffs"))),
              QStringLiteral("Неподдерживаемый метод API"));
    // An empty record shows that the refusal came from the client itself.
    EXPECT_TRUE(sandbox().requests().empty());
}

// The calls run one after another, so the recorded requests can be addressed by position: 0
// profile, 1 tariffs, 2 registration, 3 trial, 4 profile without a token.
TEST_F(ApiTransportTest, HeadersAndBodiesAsTheServiceReceivesThem)
{
    const QString token = sandbox().createAccount({{"accessDays", 5}});
    const LumoraApiClient api = client();

    runTask(api.fetchProfile(token));
    runTask(api.fetchTariffs());
    runTask(api.registerDevice(QStringLiteral("dev-42")));
    runTask(api.activateTrial(token));
    // An empty token sends no Authorization: the service refuses with its own text.
    EXPECT_EQ(apiFailureOf(api.fetchProfile(QString())), QStringLiteral("Требуется авторизация"));

    const Json all = sandbox().requests();
    // Stops the test on a wrong count, because the lines below index into the record. Creating the
    // account must not add an entry.
    ASSERT_EQ(all.size(), 5u);
    const Json& profile = all[0];
    EXPECT_EQ(SandboxProcess::recordedHeader(profile, QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(SandboxProcess::recordedHeader(profile, QStringLiteral("Authorization")), QStringLiteral("Bearer ") + token);
    // nullopt means the header was absent, which differs from present but empty. A GET has no body
    // and so names no content type.
    EXPECT_EQ(SandboxProcess::recordedHeader(profile, QStringLiteral("Content-Type")), std::nullopt);
    EXPECT_EQ(qs(profile["body"]), QString());

    // The tariff list is requested without a token.
    EXPECT_EQ(SandboxProcess::recordedHeader(all[1], QStringLiteral("Authorization")), std::nullopt);

    const Json& registration = all[2];
    EXPECT_EQ(qs(registration["method"]), QStringLiteral("POST"));
    EXPECT_EQ(SandboxProcess::recordedHeader(registration, QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ(SandboxProcess::recordedHeader(registration, QStringLiteral("Authorization")), std::nullopt);
    // Compared as raw text, so key order and the lack of spaces count too.
    EXPECT_EQ(qs(registration["body"]), QStringLiteral(R"({"device_id":"dev-42","platform":"windows"})"));

    // A POST without a body carries "{}" labelled as plain UTF-8 text, never as JSON.
    const Json& trial = all[3];
    EXPECT_EQ(qs(trial["body"]), QStringLiteral("{}"));
    EXPECT_EQ(SandboxProcess::recordedHeader(trial, QStringLiteral("Content-Type")), QStringLiteral("text/plain; charset=utf-8"));

    EXPECT_EQ(SandboxProcess::recordedHeader(all[4], QStringLiteral("Authorization")), std::nullopt);
}

// Answer shapes and the envelope, each served by a real fault on the profile route.
TEST_F(ApiTransportTest, EnvelopeCases)
{
    // The fault leaves out the path, which the loop adds.
    struct Case {
        const char* name;
        Json fault;
        const char* expected; // failure text, or nullptr when the call yields {}
    };
    // Three rules show in these cases. Only a boolean false in "ok" is a refusal; the string
    // "false" and the number 0 pass. The text comes from "error", then "message", then the general
    // one, and null or blank values are skipped. A non-empty body that is not JSON gives the
    // "incorrect answer" text whatever the status, while an empty body with 401 gives the general
    // text.
    const Case cases[] = {
        {"2xx empty body is an empty object", {{"status", 200}, {"body", ""}}, nullptr},
        {"2xx array is an empty object", {{"body", "[1,2]"}}, nullptr},
        {"2xx string is an empty object", {{"body", "\"text\""}}, nullptr},
        {"ok false without texts", {{"body", R"({"ok":false})"}}, "Сервер Lumora недоступен"},
        {"ok string false is accepted", {{"body", R"({"ok":"false"})"}}, nullptr},
        {"ok number 0 is accepted", {{"body", R"({"ok":0})"}}, nullptr},
        {"ok false with 2xx uses error", {{"body", R"({"ok":false,"error":"Отказано"})"}}, "Отказано"},
        {"500 with error", {{"status", 500}, {"body", R"({"error":"Сбой биллинга"})"}}, "Сбой биллинга"},
        {"error wins over message", {{"status", 500}, {"body", R"({"error":"E","message":"M"})"}}, "E"},
        {"null error passes to message", {{"status", 500}, {"body", R"({"error":null,"message":"M"})"}}, "M"},
        {"non-string error as text", {{"status", 400}, {"body", R"({"error":42})"}}, "42"},
        {"empty error passes to message", {{"status", 500}, {"body", R"({"error":" ","message":"M"})"}}, "M"},
        {"empty message is no message", {{"status", 500}, {"body", R"({"message":""})"}}, "Сервер Lumora недоступен"},
        {"status never in the text", {{"status", 503}, {"body", "{}"}}, "Сервер Lumora недоступен"},
        {"401 with empty body", {{"status", 401}, {"body", ""}}, "Сервер Lumora недоступен"},
        {"404 html page", {{"action", "html"}, {"status", 404}}, "Сервер Lumora вернул некорректный ответ"},
        {"200 html page", {{"action", "html"}, {"status", 200}}, "Сервер Lumora вернул некорректный ответ"},
        {"invalid json", {{"action", "invalid-json"}}, "Сервер Lumora вернул некорректный ответ"},
        {"500 with invalid json", {{"action", "invalid-json"}, {"status", 500}}, "Сервер Lumora вернул некорректный ответ"},
    };
    for (const Case& c : cases) {
        // A fault left from the previous case could still answer this request.
        sandbox().clearFaults();
        Json fault = c.fault;
        fault["path"] = "/api/app/tariffs";
        sandbox().injectFault(fault);
        const QString failure =
            apiFailureOf(client().request(QStringLiteral("GET"), QStringLiteral("/api/app/tariffs")));
        // apiFailureOf returns "<no failure>" when the call succeeds, so a null expectation is
        // checked as well.
        EXPECT_EQ(failure, c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<no failure>")) << c.name;
    }
    // The loop shows only that an array does not fail; this checks that the value handed back is
    // an empty object.
    sandbox().clearFaults();
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"body", "[1,2]"}});
    EXPECT_EQ(runTask(client().request(QStringLiteral("GET"), QStringLiteral("/api/app/tariffs"))), Json::object());
}

// The declared charset decides how the bytes are read. Without one, JSON is read as UTF-8 and
// other types as Latin-1. An unknown charset or bytes that don't fit give the "incorrect answer"
// text.
TEST_F(ApiTransportTest, CyrillicAnswersByDeclaredCharset)
{
    struct Case {
        const char* name;
        Json fault;
        QString expected;
    };
    const char* refusal = R"({"ok":false,"error":"Устройство заблокировано — обратитесь в поддержку"})";
    const QString refusalText = QStringLiteral("Устройство заблокировано — обратитесь в поддержку");
    const QString invalid = QStringLiteral("Сервер Lumora вернул некорректный ответ");
    // "charset" sets both the encoding of the bytes and the label, while "encoding" changes the
    // bytes alone, so label and bytes can disagree. In UTF-8 "Да" is D0 94 D0 B0: read as
    // windows-1251 that is U+0420 U+201D U+0420 U+00B0, read as Latin-1 it is U+00D0 U+0094 U+00D0
    // U+00B0. The other way round, "Ус" in windows-1251 is D3 F1, which is not valid UTF-8. The
    // bytes FF FE go as base64 because a JSON string cannot carry them.
    const Case cases[] = {
        {"utf-8 json without charset", {{"body", refusal}, {"contentType", "application/json"}}, refusalText},
        {"utf-8 declared", {{"body", refusal}, {"charset", "utf-8"}}, refusalText},
        {"windows-1251 declared", {{"body", refusal}, {"charset", "windows-1251"}}, refusalText},
        {"windows-1251 declared in upper case and quoted",
         {{"body", refusal}, {"encoding", "windows-1251"}, {"contentType", "application/json; CHARSET=\"Windows-1251\""}},
         refusalText},
        {"windows-1251 bytes labelled as json without charset",
         {{"body", refusal}, {"encoding", "windows-1251"}, {"contentType", "application/json"}}, invalid},
        {"utf-8 bytes labelled windows-1251 are read as windows-1251",
         {{"body", R"({"ok":false,"error":"Да"})"}, {"contentType", "application/json; charset=windows-1251"}},
         QStringLiteral("\u0420\u201D\u0420\u00B0")},
        {"no charset and not json is latin-1", {{"body", R"({"ok":false,"error":"Да"})"}, {"contentType", "text/plain"}},
         QStringLiteral("\u00D0\u0094\u00D0\u00B0")},
        {"unknown charset", {{"body", refusal}, {"contentType", "application/json; charset=x-unknown-42"}}, invalid},
        {"invalid utf-8", {{"bodyBase64", QByteArray("{\"error\":\"\xff\xfe\"}").toBase64().toStdString()}}, invalid},
    };
    for (const Case& c : cases) {
        sandbox().clearFaults();
        Json fault = c.fault;
        fault["path"] = "/api/app/tariffs";
        sandbox().injectFault(fault);
        EXPECT_EQ(apiFailureOf(client().fetchTariffs()), c.expected) << c.name;
    }
}

TEST_F(ApiTransportTest, SuccessfulAnswerInWindows1251IsDecoded)
{
    // The service builds this answer from its settings and the fault changes only its encoding, so
    // the normal parsing of plans is covered too.
    sandbox().setSettings({{"tariffs", Json::array({{{"id", "30"}, {"title", "Месяц «Стандарт»"}, {"price_rub", 149}}})}});
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"charset", "windows-1251"}});
    const QList<TariffPlan> plans = runTask(client().fetchTariffs());
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans[0].title, QStringLiteral("Месяц «Стандарт»"));
    const Json recorded = sandbox().requests(QStringLiteral("/api/app/tariffs"));
    // The answer is decoded from the first response, without asking again.
    EXPECT_EQ(recorded.size(), 1u);
}

// The limit of 300 ms ends the wait long before the delay of 3000 ms is over.
TEST_F(ApiTransportTest, DelayPastTheLimitIsATimeOut)
{
    sandbox().injectFault({{"path", "/api/app/profile"}, {"delayMs", 3000}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(apiFailureOf(client(300ms).fetchProfile(QStringLiteral("t"))), QStringLiteral("Сервер Lumora не ответил вовремя"));
    // Staying below 2000 ms shows that the call ended by its limit and not by the late answer; the
    // slack is for slow machines.
    EXPECT_LT(clock.elapsed(), 2000);
}

// A body that keeps trickling never trips an inactivity limit; only a bound
// on the whole exchange stops it.
TEST_F(ApiTransportTest, TricklingBodyIsBoundedAsAWhole)
{
    // The long title makes the body last longer than 400 ms when it trickles, though the 40 ms
    // pauses are each far below that limit.
    sandbox().setSettings({{"tariffs", Json::array({{{"id", "30"}, {"title", std::string(400, 'x')}}})}});
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"trickleMs", 40}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(apiFailureOf(client(400ms).fetchTariffs()), QStringLiteral("Сервер Lumora не ответил вовремя"));
    EXPECT_LT(clock.elapsed(), 900);
    // With room enough the same trickle completes.
    EXPECT_EQ(runTask(client(5s).fetchTariffs())[0].id, QStringLiteral("30"));
}

// The tunnel probes want only the status: the exchange ends once the status
// line is in, however slowly the body would follow.
TEST_F(ApiTransportTest, StatusOnlyExchangeEndsAtTheStatusLine)
{
    sandbox().setSettings({{"tariffs", Json::array({{{"id", "30"}, {"title", std::string(400, 'x')}}})}});
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"trickleMs", 40}});
    HttpRequestSpec spec;
    spec.method = "GET";
    spec.url = QUrl(sandbox().baseUrl() + QStringLiteral("/api/app/tariffs"));
    spec.limit = 400ms;
    // With this flag the body is not waited for, so the 400 ms limit is enough and the outcome has
    // an empty body.
    spec.statusOnly = true;
    const HttpOutcome head = runTask(sendHttpExchange(spec));
    EXPECT_TRUE(head.completed());
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    // The same request with only the flag changed runs out of time, which proves that the body
    // really outlasts the limit.
    spec.statusOnly = false;
    EXPECT_EQ(runTask(sendHttpExchange(spec)).kind, HttpOutcome::Kind::TimedOut);
}

// Four ways to lose or never get a connection, all reported with one text: reset, close, refused
// and an unknown name.
TEST_F(ApiTransportTest, SocketLevelFailuresMeanNoInternet)
{
    for (const char* action : {"reset", "close"}) {
        sandbox().clearFaults();
        sandbox().injectFault({{"path", "/api/app/profile"}, {"action", action}});
        EXPECT_EQ(apiFailureOf(client().fetchProfile(QStringLiteral("t"))), QStringLiteral("Нет соединения с интернетом")) << action;
    }

    // Connection refused: a port that was free a moment ago.
    quint16 freePort = 0;
    {
        // Port 0 lets the system pick a free port. The number must be read before the block ends,
        // since leaving it closes the listener, and only then is a connection refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    LumoraApiClient refused(QStringLiteral("http://127.0.0.1:%1").arg(freePort), ApiLimits{3s});
    EXPECT_EQ(apiFailureOf(refused.fetchTariffs()), QStringLiteral("Нет соединения с интернетом"));

    // A name that never resolves (the .invalid domain is reserved for this).
    LumoraApiClient unresolved(QStringLiteral("http://lumora-sandbox.invalid"), ApiLimits{8s});
    EXPECT_EQ(apiFailureOf(unresolved.fetchTariffs()), QStringLiteral("Нет соединения с интернетом"));
}

// The service acted on the request, then the connection dropped before the
// answer: Qt 6.4 would send the request again by itself. A POST changes
// something (a trial, a payment, a device), so it must arrive once and fail.
TEST_F(ApiTransportTest, PostDroppedAfterSendingArrivesOnceAndFailsAsNoConnection)
{
    const QString token = sandbox().createAccount();
    // Fetched before the faults are set, for the last call in the list.
    const QString code = sandbox().telegramCode();
    const LumoraApiClient api = client();
    // The call is stored and run later, after the fault for its path is in place.
    struct Post {
        const char* path;
        std::function<QString()> call; // the failure text
    };
    const Post posts[] = {
        {"/api/app/register-device", [&] { return apiFailureOf(api.registerDevice(QStringLiteral("dev-1"))); }},
        {"/api/app/device", [&] { return apiFailureOf(api.updateDeviceId(token, QStringLiteral("dev-2"))); }},
        {"/api/app/trial", [&] { return apiFailureOf(api.activateTrial(token)); }},
        {"/api/app/payment/create", [&] { return apiFailureOf(api.createPayment(token, QStringLiteral("30"))); }},
        {"/api/app/link-telegram", [&] { return apiFailureOf(api.linkTelegramAccess(token, code)); }},
    };
    for (const Post& post : posts) {
        SCOPED_TRACE(post.path);
        // Clears the record so that the count below covers this POST alone.
        sandbox().clearRequests();
        // With "times" at 1 only the first arrival is dropped. A silent second attempt would be
        // answered normally, so it would show both as a missing failure and as two arrivals.
        sandbox().injectFault({{"path", post.path}, {"action", "handle-then-close"}, {"times", 1}});
        EXPECT_EQ(post.call(), QStringLiteral("Нет соединения с интернетом"));
        EXPECT_EQ(sandbox().arrivals("POST", QString::fromLatin1(post.path)), 1);
    }
    // The trial was granted by the one arrival; the user was not told it was used.
    EXPECT_TRUE(runTask(api.fetchProfile(token)).trialUsed);

    // Statistics never fail, and are not sent twice either.
    sandbox().clearRequests();
    sandbox().injectFault({{"path", "/api/app/device-stats"}, {"action", "handle-then-close"}, {"times", 1}});
    // runTask returns normally here although the connection was dropped: the statistics call
    // swallows the failure, so only the arrival count can reveal a repeat.
    runTask(api.sendDeviceStats(token, QStringLiteral("1.0.0+1"), QStringLiteral("dev-1"), QStringLiteral("idle")));
    EXPECT_EQ(sandbox().arrivals("POST", QStringLiteral("/api/app/device-stats")), 1);

    // Without the fault every POST still goes through once.
    sandbox().clearRequests();
    // The fault for this path was used up by its one arrival in the loop, so this registration
    // gets a real answer with a token.
    EXPECT_FALSE(qs(runTask(api.registerDevice(QStringLiteral("dev-3")))["auth_token"]).isEmpty());
    EXPECT_EQ(sandbox().arrivals("POST", QStringLiteral("/api/app/register-device")), 1);
}

// Failures that are neither a timeout nor a lost connection keep the network library's own
// description behind a fixed prefix.
TEST_F(ApiTransportTest, OtherClientFailuresCarryTheClientText)
{
    // TLS spoken to a plain HTTP server fails in the handshake: not a socket failure.
    LumoraApiClient tls(QStringLiteral("https://127.0.0.1:%1").arg(sandbox().port()), ApiLimits{3s});
    const QString tlsFailure = apiFailureOf(tls.fetchTariffs());
    EXPECT_TRUE(tlsFailure.startsWith(QStringLiteral("Ошибка сети: "))) << tlsFailure.toStdString();
    // Something must follow the prefix. The wording belongs to the library, so it is not compared.
    EXPECT_GT(tlsFailure.size(), QStringLiteral("Ошибка сети: ").size());

    // Qt's network access has no handler for this scheme, so the request fails although the host
    // and port are reachable.
    LumoraApiClient unknownScheme(QStringLiteral("gopher://127.0.0.1:%1").arg(sandbox().port()), ApiLimits{3s});
    const QString schemeFailure = apiFailureOf(unknownScheme.fetchTariffs());
    EXPECT_TRUE(schemeFailure.startsWith(QStringLiteral("Ошибка сети: "))) << schemeFailure.toStdString();
}

TEST_F(ApiTransportTest, ManyMegabyteAnswerIsReadWhole)
{
    const QString token = sandbox().createAccount({{"accessDays", 10}});
    // Pads the answer to 12 MiB, that is 12,582,912 bytes.
    sandbox().injectFault({{"path", "/api/app/profile"}, {"action", "oversize"}, {"sizeBytes", 12 * 1024 * 1024}});
    const AppProfile profile = runTask(client(8s).fetchProfile(token));
    // The profile can be parsed only if the JSON came through complete, so a cut-off body would
    // fail before this check.
    EXPECT_TRUE(profile.accessActive);
}

// One client carries two calls at once. The delayed one is created first but awaited last, so the
// results must not depend on the order of creation or get mixed up.
TEST_F(ApiTransportTest, SeveralRequestsInFlightAtOnce)
{
    const QString token = sandbox().createAccount({{"accessDays", 2}});
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"delayMs", 300}});
    const LumoraApiClient api = client();
    auto slow = api.fetchTariffs();
    auto fast = api.fetchProfile(token);
    EXPECT_TRUE(runTask(std::move(fast)).accessActive);
    EXPECT_EQ(runTask(std::move(slow)).size(), 4);
}

// A task must hold what it needs by itself, because its client can go away first.
TEST_F(ApiTransportTest, ClientMayBeDestroyedWhileARequestRuns)
{
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"delayMs", 200}});
    auto api = std::make_unique<LumoraApiClient>(sandbox().baseUrl(), ApiLimits{3s});
    auto task = api->fetchTariffs();
    // The client is gone before the answer, which the service holds back for 200 ms. A task that
    // still referred to the client would read freed memory when it resumed.
    api.reset();
    EXPECT_EQ(runTask(std::move(task)).size(), 4);
}

} // namespace
} // namespace lumora::test
