// Every endpoint against the sandbox: bodies, tokens and answer reading.
#include "sandbox_fixture.h"

#include <QRegularExpression>
#include <QTest>

namespace lumora::test {
namespace {

// Runs API client calls against a local sandbox service and checks three things: the decoded
// result, the failure text, and the request the sandbox recorded. A test first prepares accounts,
// settings or faults, then passes the client's task to runTask for a value or to apiFailureOf for
// an expected failure. Request logs are read after the call, so the order of calls decides what
// they hold. Injected faults replace the service's answer on one path, and tests that reuse a path
// clear them in between.
class ApiEndpointsTest : public SandboxTest {};

TEST_F(ApiEndpointsTest, RegisterTrialProfileAndConfigurationSequence)
{
    const LumoraApiClient api = client();
    const Json registration = runTask(api.registerDevice(QStringLiteral("win-device-1")));
    const QString token = qs(registration["auth_token"]);
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(qs(registration["device_id"]), QStringLiteral("win-device-1"));
    EXPECT_TRUE(registration["profile"].is_object());

    // These two checks must come before activateTrial: a fresh registration has no access, so the
    // configuration is refused with the service's own text.
    EXPECT_FALSE(runTask(api.fetchProfile(token)).accessActive);
    EXPECT_EQ(apiFailureOf(api.fetchVpnConfig(token)), QStringLiteral("Доступ не активен"));

    const AppProfile trial = runTask(api.activateTrial(token));
    EXPECT_TRUE(trial.accessActive);
    EXPECT_TRUE(trial.trialUsed);
    EXPECT_TRUE(trial.hasVpnConfig);
    ASSERT_TRUE(trial.subscriptionUntil.has_value());
    // The trial is granted once per account. This refused second call must also leave the profile
    // unchanged, which the comparison below confirms.
    EXPECT_EQ(apiFailureOf(api.activateTrial(token)), QStringLiteral("Бесплатный период уже использован"));

    const AppProfile profile = runTask(api.fetchProfile(token));
    EXPECT_EQ(profile, trial);

    const QString link = runTask(api.fetchVpnConfig(token));
    EXPECT_TRUE(link.startsWith(sandbox().url(QStringLiteral("/sub/")))) << link.toStdString();
}

TEST_F(ApiEndpointsTest, UpdateDeviceIdTrimsAndSkipsBlankIds)
{
    const QString token = sandbox().createAccount({{"deviceId", "old"}, {"accessDays", 1}});
    const LumoraApiClient api = client();
    // Three spaces trim to nothing, so the client returns nullopt without sending a request. The
    // empty log is checked before the next call adds to it.
    EXPECT_EQ(runTask(api.updateDeviceId(token, QStringLiteral("   "))), std::nullopt);
    EXPECT_TRUE(sandbox().requests().empty());

    const auto profile = runTask(api.updateDeviceId(token, QStringLiteral("  new-id \n")));
    ASSERT_TRUE(profile.has_value());
    EXPECT_TRUE(profile->accessActive);
    const Json recorded = sandbox().requests(QStringLiteral("/api/app/device"));
    ASSERT_EQ(recorded.size(), 1u);
    // Compared as text, so member order and compact spacing count as well as the trimmed id.
    EXPECT_EQ(qs(recorded[0]["body"]), QStringLiteral(R"({"device_id":"new-id","platform":"windows"})"));

    // A profile of the wrong type is tolerated here and gives nullopt, whereas fetchProfile fails
    // on it.
    sandbox().injectFault({{"path", "/api/app/device"}, {"body", R"({"ok":true,"profile":"none"})"}});
    EXPECT_EQ(runTask(api.updateDeviceId(token, QStringLiteral("x"))), std::nullopt);
}

TEST_F(ApiEndpointsTest, TariffsFromTheServiceAndTheirFallback)
{
    const QList<TariffPlan> plans = runTask(client().fetchTariffs());
    // The sandbox offers four plans and the built-in list has three, so the size shows that the
    // fallback was not used.
    ASSERT_EQ(plans.size(), 4);
    EXPECT_EQ(plans[3].id, QStringLiteral("365"));
    EXPECT_EQ(plans[3].priceLabel(), QStringLiteral("1290 ₽"));

    // Successful answers without one usable plan. The whole default list replaces them, and no
    // failure is reported.
    struct Case {
        const char* name;
        Json tariffs;
    } fallbacks[] = {
        {"empty array", Json::array()},
        {"only object has no id", Json::array({{{"title", "x"}, {"days", 3}}})},
        {"null", nullptr},
        {"not an array", {{"id", "7"}}},
    };
    for (const auto& c : fallbacks) {
        sandbox().setSettings({{"tariffs", c.tariffs}});
        EXPECT_EQ(runTask(client().fetchTariffs()), defaultTariffs()) << c.name;
    }
    // Unusable entries are dropped one by one: 1 and "x" disappear, and the single remaining
    // object is enough to keep the defaults out.
    sandbox().setSettings({{"tariffs", Json::array({1, "x", {{"tariff_id", " 30 "}, {"amount", "199"}}})}});
    const QList<TariffPlan> mixed = runTask(client().fetchTariffs());
    ASSERT_EQ(mixed.size(), 1);
    // The id " 30 " is trimmed, the missing title and days come from it as "30 дней" and 30, and
    // the text amount "199" becomes the price 199.
    EXPECT_EQ(mixed[0], (TariffPlan{QStringLiteral("30"), QStringLiteral("30 дней"), 30, 199, QString()}));

    // The fallback covers only answers that arrived. A 502 is reported as a failure and not hidden
    // behind the default plans.
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"status", 502}, {"body", ""}});
    EXPECT_EQ(apiFailureOf(client().fetchTariffs()), QStringLiteral("Сервер Lumora недоступен"));
}

TEST_F(ApiEndpointsTest, ProfileEndpointsNeedAProfileObject)
{
    const QString token = sandbox().createAccount();
    for (const char* body : {R"({"ok":true})", R"({"ok":true,"profile":[]})", R"({"ok":true,"profile":"active"})"}) {
        // Drops the previous body's fault, so that the body of this round is the one that answers.
        sandbox().clearFaults();
        sandbox().injectFault({{"path", "/api/app/profile"}, {"body", body}});
        // The answer says ok, so the failure comes from the missing or mistyped profile. The
        // "<other failure: " prefix sets it apart from texts such as "Доступ не активен".
        EXPECT_EQ(apiFailureOf(client().fetchProfile(token)),
                  QStringLiteral("<other failure: Сервер Lumora прислал ответ без профиля>"))
            << body;
    }
    sandbox().clearFaults();
    // A date sent as a number is neither absent nor text, so decoding fails instead of showing a
    // profile without a date.
    sandbox().setAccount({{"token", token.toStdString()}, {"profile", {{"subscription_until", 20250101}}}});
    EXPECT_EQ(apiFailureOf(client().fetchProfile(token)),
              QStringLiteral("<other failure: Сервер Lumora прислал неверную дату доступа>"));
}

TEST_F(ApiEndpointsTest, VpnConfigValueKinds)
{
    // Access must be active, otherwise the configuration call would be refused before any value is
    // looked at.
    const QString token = sandbox().createAccount({{"accessDays", 30}});
    // Json reads a brace list of string-keyed pairs as an object, so lists are spelled out with
    // Json::array().
    const Json document = {{"inbounds", Json::array()}, {"outbounds", Json::array({{{"type", "direct"}, {"tag", "direct"}}})}};
    // An empty expected string means a successful call with nothing to use, not a failure.
    struct Case {
        const char* name;
        Json config;
        QString expected;
    };
    const Case cases[] = {
        {"inline document as compact json", {{"mode", "inline"}, {"document", document}},
         QStringLiteral(R"({"inbounds":[],"outbounds":[{"type":"direct","tag":"direct"}]})")},
        {"nothing issued", {{"mode", "empty"}}, QString()},
        {"link under another member, trimmed", {{"mode", "custom"}, {"member", "vpn_link"}, {"value", "  https://s.test/x  "}},
         QStringLiteral("https://s.test/x")},
        {"url as a number is passed over", {{"mode", "custom"}, {"member", "url"}, {"value", 7}}, QString()},
        {"empty object is passed over", {{"mode", "custom"}, {"member", "config"}, {"value", Json::object()}}, QString()},
    };
    for (const Case& c : cases) {
        // Changes the configuration of the account behind the same token, so one account serves
        // all the cases.
        sandbox().setAccount({{"token", token.toStdString()}, {"config", c.config}});
        EXPECT_EQ(runTask(client().fetchVpnConfig(token)), c.expected) << c.name;
    }

    // Several members: a blank "subscription_url" loses to a non-empty "config" object.
    sandbox().injectFault({{"path", "/api/app/vpn/config"},
                           {"body", R"({"ok":true,"subscription_url":"   ","link":[],"config":{"a":"Привет"}})"}});
    // The blank string and the empty array are skipped in turn, then the object is returned as
    // compact JSON with its Cyrillic text unescaped.
    EXPECT_EQ(runTask(client().fetchVpnConfig(token)), QStringLiteral(R"({"a":"Привет"})"));
}

TEST_F(ApiEndpointsTest, PaymentPageActivatesAccessAfterItsDelay)
{
    // The delay leaves a gap between opening the page and gaining access, long enough for the
    // check in between to see access still off.
    sandbox().setSettings({{"paymentActivationDelayMs", 300}});
    const QString token = sandbox().createAccount();
    const LumoraApiClient api = client();
    const QString url = runTask(api.createPayment(token, QStringLiteral("30")));
    ASSERT_TRUE(url.startsWith(sandbox().url(QStringLiteral("/pay/")))) << url.toStdString();
    const Json recorded = sandbox().requests(QStringLiteral("/api/app/payment/create"));
    EXPECT_EQ(qs(recorded[0]["body"]), QStringLiteral(R"({"tariff_id":"30","platform":"windows"})"));

    // Creating a payment grants nothing by itself.
    EXPECT_FALSE(runTask(api.fetchProfile(token)).accessActive);
    // Opening the page (as the browser would) starts the activation clock.
    const QByteArray page = sandbox().rawExchange("GET " + QUrl(url).path().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.left(80).toStdString();
    // Has to run within 300 ms of the page request, or access could already be active.
    EXPECT_FALSE(runTask(api.fetchProfile(token)).accessActive);
    bool active = false;
    // Polls up to 50 times with 100 ms pauses, about 5 s against a 300 ms delay, and stops at the
    // first active profile.
    for (int i = 0; i < 50 && !active; ++i) {
        QTest::qWait(100);
        active = runTask(api.fetchProfile(token)).accessActive;
    }
    EXPECT_TRUE(active);

    EXPECT_EQ(apiFailureOf(api.createPayment(token, QStringLiteral("no-such-plan"))), QStringLiteral("Неизвестный тариф"));
    sandbox().injectFault({{"path", "/api/app/payment/create"}, {"body", R"({"ok":true,"payment":{}})"}});
    // A payment object without an address gives an empty string, while an answer with no payment
    // object at all is a failure, as the next case shows.
    EXPECT_EQ(runTask(api.createPayment(token, QStringLiteral("30"))), QString());
    sandbox().clearFaults();
    sandbox().injectFault({{"path", "/api/app/payment/create"}, {"body", R"({"ok":true})"}});
    EXPECT_EQ(apiFailureOf(api.createPayment(token, QStringLiteral("30"))),
              QStringLiteral("<other failure: Сервер Lumora прислал ответ без данных оплаты>"));
}

TEST_F(ApiEndpointsTest, TelegramCodeIsNormalisedAndLinksAccess)
{
    const QString code = sandbox().telegramCode({{"code", "APP-1234-ABCD"}, {"days", 30}, {"telegramUserId", 777}});
    const QString token = sandbox().createAccount();
    const LumoraApiClient api = client();

    // Sent in lower case with spaces, the code must reach the service as "APP-1234-ABCD", which
    // the recorded body proves.
    const AppProfile linked = runTask(api.linkTelegramAccess(token, QStringLiteral(" app 1234 abcd ")));
    EXPECT_TRUE(linked.appCodeLinked);
    EXPECT_TRUE(linked.accessActive);
    const Json recorded = sandbox().requests(QStringLiteral("/api/app/link-telegram"));
    EXPECT_EQ(qs(recorded[0]["body"]), QStringLiteral(R"({"code":"APP-1234-ABCD"})"));

    // A second account is used because the code was spent by the first. The refusals cover a used
    // code, an unknown code of the right form, and "xyz-12", whose form normalisation cannot
    // repair.
    const QString other = sandbox().createAccount();
    EXPECT_EQ(apiFailureOf(api.linkTelegramAccess(other, code)), QStringLiteral("Код уже использован"));
    EXPECT_EQ(apiFailureOf(api.linkTelegramAccess(other, QStringLiteral("APP-0000-0000"))), QStringLiteral("Код не найден"));
    EXPECT_EQ(apiFailureOf(api.linkTelegramAccess(other, QStringLiteral("xyz-12"))), QStringLiteral("Неверный формат кода"));
}

TEST_F(ApiEndpointsTest, DeviceStatsBodyAndTimestamp)
{
    const QString token = sandbox().createAccount();
    runTask(client().sendDeviceStats(token, QStringLiteral("1.4.2+17"), QStringLiteral("dev-9"), QStringLiteral("connected")));
    const Json recorded = sandbox().requests(QStringLiteral("/api/app/device-stats"));
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(SandboxProcess::recordedHeader(recorded[0], QStringLiteral("Authorization")), QStringLiteral("Bearer ") + token);
    // The log keeps the body as text, so it is parsed again here.
    const Json body = Json::parse(recorded[0]["body"].get<std::string>());
    // Collected in iteration order to pin the order of the members as sent, which is not
    // alphabetical.
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"platform", "device_id", "vpn_status", "app_version", "timestamp"}));
    EXPECT_EQ(body["platform"], "windows");
    EXPECT_EQ(body["device_id"], "dev-9");
    EXPECT_EQ(body["vpn_status"], "connected");
    EXPECT_EQ(body["app_version"], "1.4.2+17");
    // Accepts three or six fraction digits, such as ".123Z" or ".123456Z", but not four.
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z$)"));
    EXPECT_TRUE(stamp.match(qs(body["timestamp"])).hasMatch()) << body["timestamp"];
}

TEST_F(ApiEndpointsTest, DeviceStatsNeverFail)
{
    // The short limit makes the 2000 ms delay below run into a timeout.
    const LumoraApiClient api = client(300ms);
    // Only creates the task. It runs inside runTask, so an exception would surface within
    // EXPECT_NO_THROW.
    const auto send = [&](const LumoraApiClient& c) {
        return c.sendDeviceStats(QStringLiteral("t"), QStringLiteral("unknown"), QStringLiteral("d"), QStringLiteral("idle"));
    };
    // Used up by one request, so it cannot answer the later sends in place of the case they are
    // meant to test.
    sandbox().injectFault({{"path", "/api/app/device-stats"}, {"action", "reset"}, {"times", 1}});
    EXPECT_NO_THROW(runTask(send(api)));
    sandbox().injectFault({{"path", "/api/app/device-stats"}, {"delayMs", 2000}, {"times", 1}});
    EXPECT_NO_THROW(runTask(send(api)));
    EXPECT_NO_THROW(runTask(send(api))); // 401: unknown token
    // The temporary client lives until the end of the full expression, so it outlasts the task
    // that runTask completes.
    EXPECT_NO_THROW(runTask(send(LumoraApiClient(QStringLiteral("http://127.0.0.1:1"), ApiLimits{1s}))));
}

} // namespace
} // namespace lumora::test
