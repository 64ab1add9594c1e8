// The records and decoding helpers of the service answers.
#include "api/api_envelope.h"
#include "api/api_helpers.h"
#include "api/app_profile.h"
#include "api/endpoint_answers.h"
#include "api/tariff_plan.h"
#include "support/qt_printers.h"
#include "support/temp_env.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

namespace lumora {
namespace {

// Checks, without a server, how JSON answers become records and values, and how the code, date and
// text helpers behave. Most tests are tables: a JSON literal goes through parse, the function
// under test decodes it, and the literal is printed when a row fails. Since parse throws on
// malformed text, the rows are valid JSON that varies in type and content. The date test alone
// changes process-wide state, the time zone, and resets it at its end.
Json parse(const char* text) { return Json::parse(text); }

// Numbers round half away from zero, so 2.5 gives 3 and -2.5 gives -3. Text is trimmed and must be
// a whole integer: "1.5" in quotes gives the fallback 9. Out of range, the number 1e300 is clamped
// to the largest qint64, while the twenty-digit text falls back.
TEST(AsIntTest, Cases)
{
    struct Case {
        const char* json;
        qint64 fallback;
        qint64 expected;
    } cases[] = {
        {"5", 0, 5},          {"-7", 0, -7},      {"0.6", 0, 1},     {"2.5", 0, 3},       {"-2.5", 0, -3},
        {"\"5\"", 0, 5},      {"\" 12 \"", 0, 12}, {"\"+4\"", 0, 4},  {"\"1.5\"", 9, 9},  {"\"abc\"", 9, 9},
        {"true", 9, 9},       {"null", 9, 9},     {"[1]", 9, 9},     {"\"99999999999999999999\"", 9, 9},
        {"1e300", 0, std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asInt(parse(c.json), c.fallback), c.expected) << c.json;
}

// Either the exact status "active" or a rounded days_left above zero opens access: 0.6 becomes 1
// and counts, 0.4 becomes 0 and does not. An "expired" status with 3 days left is therefore still
// active.
TEST(AppProfileTest, DecodingCases)
{
    // The flags differ in strictness: trial_used takes true, 1 or "1", has_vpn_config only a JSON
    // true. A Telegram id that is zero or blank does not link, but a non-blank linked_at does so
    // alone.
    struct Case {
        const char* json;
        // Braces fill the fields in the order compared below: access, trial, configuration, code
        // link, date.
        AppProfile expected;
    } cases[] = {
        {R"({"status":"active","days_left":0})", {true, false, false, false, {}}},
        {R"({"status":"expired","days_left":3})", {true, false, false, false, {}}},
        {R"({"status":"Active"})", {false, false, false, false, {}}},
        {R"({"days_left":"5"})", {true, false, false, false, {}}},
        {R"({"days_left":0.6})", {true, false, false, false, {}}},
        {R"({"days_left":0.4})", {false, false, false, false, {}}},
        {R"({"trial_used":1})", {false, true, false, false, {}}},
        {R"({"trial_used":"1"})", {false, true, false, false, {}}},
        {R"({"trial_used":true})", {false, true, false, false, {}}},
        {R"({"trial_used":"true"})", {false, false, false, false, {}}},
        {R"({"has_vpn_config":true})", {false, false, true, false, {}}},
        {R"({"has_vpn_config":1})", {false, false, false, false, {}}},
        {R"({"has_vpn_config":"true"})", {false, false, false, false, {}}},
        {R"({"telegram_user_id":0})", {false, false, false, false, {}}},
        {R"({"telegram_user_id":" 0 "})", {false, false, false, false, {}}},
        {R"({"telegram_user_id":"  "})", {false, false, false, false, {}}},
        {R"({"telegram_user_id":12345})", {false, false, false, true, {}}},
        {R"({"telegram_user_id":0,"linked_at":"2025-01-01"})", {false, false, false, true, {}}},
        {R"({"linked_at":"   "})", {false, false, false, false, {}}},
        {R"({"subscription_until":"2025-03-07T21:30:00Z"})", {false, false, false, false, QStringLiteral("2025-03-07T21:30:00Z")}},
        {R"({"subscription_until":null})", {false, false, false, false, {}}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        const AppProfile profile = AppProfile::fromJson(parse(c.json));
        EXPECT_EQ(profile.accessActive, c.expected.accessActive) << c.json;
        EXPECT_EQ(profile.trialUsed, c.expected.trialUsed) << c.json;
        EXPECT_EQ(profile.hasVpnConfig, c.expected.hasVpnConfig) << c.json;
        EXPECT_EQ(profile.appCodeLinked, c.expected.appCodeLinked) << c.json;
        EXPECT_EQ(profile.subscriptionUntil, c.expected.subscriptionUntil) << c.json;
    }
    // A null or missing date means no date. Any of these other types throws, so a malformed date
    // is not mistaken for an absent one.
    for (const char* bad : {R"({"subscription_until":20250101})", R"({"subscription_until":{}})", R"({"subscription_until":false})"})
        EXPECT_THROW(AppProfile::fromJson(parse(bad)), std::runtime_error) << bad;
}

// A null id gives way to tariff_id, and a null price_rub to amount. Missing or unreadable days
// come from the id, so "14" gives 14 and "premium" gives 0, and a missing title is built from the
// days. The id is trimmed, but title and badge keep their spaces.
TEST(TariffPlanTest, DecodingCases)
{
    struct Case {
        const char* json;
        TariffPlan expected;
    } cases[] = {
        {R"({"tariff_id":"30","amount":"199"})", {"30", "30 дней", 30, 199, ""}},
        {R"({"id":"premium"})", {"premium", "0 дней", 0, 0, ""}},
        {R"({"id":" 90 ","title":"  Квартал ","days":91,"price_rub":310,"badge":" выгодно"})",
         {"90", "  Квартал ", 91, 310, " выгодно"}},
        {R"({"id":null,"tariff_id":7,"price_rub":null,"amount":30})", {"7", "7 дней", 7, 30, ""}},
        {R"({"id":"7","days":"x","price_rub":"y"})", {"7", "7 дней", 7, 0, ""}},
        {R"({"id":"14","days":null,"title":null,"badge":null})", {"14", "14 дней", 14, 0, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TariffPlan::fromJson(parse(c.json)), c.expected) << c.json;

    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((TariffPlan{"30", "", 30, 30, ""}).priceLabel(), QStringLiteral("30 \u20BD"));
    // The list fetchTariffs falls back to. Its order, prices and badges are pinned here, so a
    // change to the defaults must be made in both places.
    const QList<TariffPlan> defaults = defaultTariffs();
    ASSERT_EQ(defaults.size(), 3);
    EXPECT_EQ(defaults[0], (TariffPlan{"7", "7 дней", 7, 30, "попробовать"}));
    EXPECT_EQ(defaults[1], (TariffPlan{"30", "30 дней", 30, 120, "популярный"}));
    EXPECT_EQ(defaults[2], (TariffPlan{"90", "90 дней", 90, 310, "выгодно"}));
}

// The first usable member wins, in an order fixed by the function: "subscription" beats "config"
// even when it comes later in the answer. Usable means text that is not blank, returned trimmed,
// or a non-empty object, returned as compact JSON with its members in their original order.
TEST(EndpointAnswersTest, VpnConfigMemberOrder)
{
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({"subscription_url":"   ","config":{"b":1,"a":[1.5,"ё"]}})", R"({"b":1,"a":[1.5,"ё"]})"},
        {R"({"url":5})", ""},
        {R"({"config":"https://x","subscription":" https://first "})", "https://first"},
        {R"({"subscription_url":null,"link":true,"vpn_url":[],"vpn_link":{},"xray_config":"  vless://a  "})", "vless://a"},
        {R"({"vpn_config":{"k":null}})", R"({"k":null})"},
        {"{}", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vpnConfigValueFromAnswer(parse(c.json)), QString::fromUtf8(c.expected)) << c.json;
}

// Codes made of APP and eight more characters are regrouped whatever their separators:
// "a.p.p_9z9z_y8y8" becomes "APP-9Z9Z-Y8Y8". Others are only trimmed and upper-cased, so
// "APP-1234-ABC", one character short, stays as it is.
TEST(ApiHelpersTest, NormalizeAppCode)
{
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"app 1234 abcd", "APP-1234-ABCD"}, {"APP-1234-ABCD", "APP-1234-ABCD"}, {"  xyz-12  ", "XYZ-12"},
        {"APP-1234-ABC", "APP-1234-ABC"},   {"a.p.p_9z9z_y8y8", "APP-9Z9Z-Y8Y8"}, {" код-12 ", "КОД-12"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeAppCode(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

// The day is taken after conversion to local time: 21:30Z is 00:30 on the 8th in Moscow, while
// 23:30+05:00 is 21:30 on the 7th. A time without an offset counts as local already. Impossible
// dates and hours give "--.--" and do not roll over.
TEST(ApiHelpersTest, ShortDateFromIsoInLocalTime)
{
    test::EnvGuard env;
    env.set("TZ", QStringLiteral("Europe/Moscow")); // UTC+3 without daylight saving
    // Makes the C library reread TZ, since changing the variable alone need not affect
    // conversions.
    tzset();
    struct Case {
        std::optional<QString> iso;
        const char* expected;
    } cases[] = {
        {std::nullopt, "--.--"},
        {QString(), "--.--"},
        {QStringLiteral("not a date"), "--.--"},
        {QStringLiteral("2025-12-05"), "05.12"},
        {QStringLiteral("2025-03-07T21:30:00Z"), "08.03"},
        {QStringLiteral("2025-03-07 20:59:59.999999Z"), "07.03"},
        {QStringLiteral("2025-03-07T23:30:00+05:00"), "07.03"},
        {QStringLiteral("2025-03-07T21:30:00-0100"), "08.03"},
        {QStringLiteral("2025-03-07T21:30"), "07.03"},
        {QStringLiteral("2025-02-30"), "--.--"},
        {QStringLiteral("2025-03-07T25:00:00Z"), "--.--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortDateFromIso(c.iso), QString::fromLatin1(c.expected)) << c.iso.value_or(QStringLiteral("<none>")).toStdString();
    // Removes the zone before rereading it, so that later tests in this process do not run on
    // Moscow time.
    env.unset("TZ");
    tzset();
}

// Three fraction digits are always written, six only when something remains below a millisecond:
// 123 ms gives ".123", 7 µs gives ".000007".
TEST(EndpointAnswersTest, DeviceStatsTimestampForm)
{
    using namespace std::chrono;
    // sys_days counts in UTC, which matches the closing Z whatever the machine's zone.
    const sys_days day = year(2025) / January / 31;
    const auto base = day + hours(9) + minutes(15) + seconds(2);
    EXPECT_EQ(deviceStatsTimestamp(base + microseconds(123456)), QStringLiteral("2025-01-31T09:15:02.123456Z"));
    EXPECT_EQ(deviceStatsTimestamp(base + milliseconds(123)), QStringLiteral("2025-01-31T09:15:02.123Z"));
    EXPECT_EQ(deviceStatsTimestamp(base), QStringLiteral("2025-01-31T09:15:02.000Z"));
    EXPECT_EQ(deviceStatsTimestamp(base + microseconds(7)), QStringLiteral("2025-01-31T09:15:02.000007Z"));
}

TEST(ApiEnvelopeTest, Windows1251FallbackMatchesThePlatformConverter)
{
    // Whether Qt knows this encoding depends on its build, so without a converter the test is
    // skipped, not failed.
    QStringDecoder platform("windows-1251");
    if (!platform.isValid())
        GTEST_SKIP() << "no platform converter for windows-1251 to compare with";
    QByteArray all;
    // An int counter can reach 256 and end the loop, which an 8-bit one could not. Each byte value
    // lands at its own index.
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    // Compares all 256 values at once, including control bytes and any without an assigned
    // character.
    EXPECT_EQ(decodeWindows1251(all), platform.decode(all));
}

} // namespace
} // namespace lumora
