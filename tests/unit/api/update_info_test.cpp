// The update manifest record, and its fetch against the sandbox.
#include "sandbox_fixture.h"
#include "version/app_update_info.h"

namespace lumora::test {
namespace {

// The result of tryParse is dereferenced without a check, so pass only text that is known to
// parse, such as "1.4.2" with "17".
AppVersion version(const char* text, const char* build) { return *AppVersion::tryParse(QString::fromLatin1(text), QString::fromLatin1(build)); }

TEST(AppUpdateInfoTest, FromJsonFields)
{
    // One manifest with loosely typed values. The version is trimmed, the build is read from a
    // string, the null download_url gives way to portable_url ahead of exe_url, the number 12
    // becomes text, and the size loses its fraction. Among the notes, blank and null entries are
    // dropped while 3 is kept as "3".
    const AppUpdateInfo info = AppUpdateInfo::fromJson(Json::parse(R"({
        "version": " 1.5.0 ", "build": "20", "download_url": null, "portable_url": " https://d.test/p.zip ",
        "exe_url": "https://d.test/x.exe", "sha256": 12, "size_bytes": 15728640.4,
        "notes": ["  Первое ", "", "   ", 3, null, "Второе"]})"));
    EXPECT_EQ(info.version, QStringLiteral("1.5.0"));
    EXPECT_EQ(info.build, 20);
    EXPECT_EQ(info.downloadUrl, QStringLiteral("https://d.test/p.zip"));
    EXPECT_EQ(info.sha256, QStringLiteral("12"));
    EXPECT_EQ(info.sizeBytes, 15728640);
    EXPECT_EQ(info.notes, (QStringList{QStringLiteral("Первое"), QStringLiteral("3"), QStringLiteral("Второе")}));

    // A null or absent link passes the choice on to the next key, but an empty string ends the
    // search: download_url "" wins over portable_url "p". Where installer_url and exe_url are both
    // given, installer_url wins.
    struct Case {
        const char* json;
        const char* downloadUrl;
    } links[] = {
        {R"({"exe_url":"e"})", "e"},
        {R"({"download_url":"","portable_url":"p"})", ""},
        {R"({"installer_url":"i","exe_url":"e"})", "i"},
        {R"({"download_url":null,"portable_url":null,"installer_url":null})", ""},
    };
    for (const auto& c : links)
        EXPECT_EQ(AppUpdateInfo::fromJson(Json::parse(c.json)).downloadUrl, QString::fromLatin1(c.downloadUrl)) << c.json;

    // Values of an unusable type fall back to defaults instead of throwing: "x" gives build 0, a
    // notes string gives an empty list, and true gives size 0.
    const AppUpdateInfo empty = AppUpdateInfo::fromJson(Json::parse(R"({"build":"x","notes":"one","size_bytes":true})"));
    EXPECT_EQ(empty.build, 0);
    EXPECT_TRUE(empty.notes.isEmpty());
    EXPECT_EQ(empty.sizeBytes, 0);
}

TEST(AppUpdateInfoTest, DisplayForms)
{
    // Sizes are in units of 1024 * 1024 bytes with one decimal: 15728640 / 1048576 is 15.0, and
    // 99614 / 1048576 is about 0.095, shown as 0.1. Zero and negative sizes show nothing, and
    // build 0 leaves out the "+" part.
    struct Case {
        const char* json;
        const char* displayVersion;
        const char* displaySize;
    } cases[] = {
        {R"({"version":"1.5.0","build":20,"size_bytes":15728640})", "1.5.0+20", "15.0 MB"},
        {R"({"version":"1.5.0","build":0,"size_bytes":0})", "1.5.0", ""},
        {R"({"build":3,"size_bytes":-5})", "новая версия+3", ""},
        {R"({})", "новая версия", ""},
        {R"({"size_bytes":1572864})", "новая версия", "1.5 MB"},
        {R"({"size_bytes":99614})", "новая версия", "0.1 MB"},
    };
    for (const auto& c : cases) {
        const AppUpdateInfo info = AppUpdateInfo::fromJson(Json::parse(c.json));
        EXPECT_EQ(info.displayVersion(), QString::fromUtf8(c.displayVersion)) << c.json;
        EXPECT_EQ(info.displaySize(), QString::fromUtf8(c.displaySize)) << c.json;
    }
}

TEST(AppUpdateInfoTest, NewerThanInstalled)
{
    const AppVersion installed = version("1.4.2", "17");
    // With equal versions the build decides, so 18 beats the installed 17 and 0 does not. The
    // build may also stand inside the version text, as in "1.4.2+18". The forms "v1.5.0" and "1.5"
    // are not taken as newer, although their numbers are higher.
    struct Case {
        const char* json;
        bool newer;
    } cases[] = {
        {R"({"version":"1.5.0","build":20})", true},
        {R"({"version":"1.4.2","build":0})", false},
        {R"({"version":"1.4.2+18"})", true},
        {R"({"version":"1.4.2+17"})", false},
        {R"({"version":"1.4.2","build":18})", true},
        {R"({"version":"v1.5.0","build":20})", false},
        {R"({"version":"1.5"})", false},
        {R"({})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdateInfo::fromJson(Json::parse(c.json)).isNewerThan(installed), c.newer) << c.json;

    const AppUpdateInfo big = AppUpdateInfo::fromJson(Json::parse(R"({"version":"9.0.0","download_url":"https://d"})"));
    EXPECT_FALSE(big.isNewerThan(AppVersion{})); // installed version not read
    // An offer needs a link besides a newer version: the same 9.0.0 without any link, on the next
    // line, is not offered.
    EXPECT_TRUE(big.offersUpdateOver(installed));
    EXPECT_FALSE(AppUpdateInfo::fromJson(Json::parse(R"({"version":"9.0.0"})")).offersUpdateOver(installed));
}

class UpdateManifestTest : public SandboxTest {};

TEST_F(UpdateManifestTest, FetchesTheManifestWithOnlyAnAcceptHeader)
{
    const auto info = runTask(client().fetchWindowsUpdateInfo());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayVersion(), QStringLiteral("1.0.1+2"));
    EXPECT_TRUE(info->downloadUrl.startsWith(sandbox().baseUrl()));
    EXPECT_EQ(info->notes.size(), 3);

    // The log shows what was really sent. recordedHeader() gives nullopt for an absent header, so
    // the checks below prove that neither a token nor a content type went out.
    const Json recorded = sandbox().requests(QStringLiteral("/app/LumoraVPN-Windows-version.json"));
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(qs(recorded[0]["method"]), QStringLiteral("GET"));
    EXPECT_EQ(SandboxProcess::recordedHeader(recorded[0], QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(SandboxProcess::recordedHeader(recorded[0], QStringLiteral("Authorization")), std::nullopt);
    EXPECT_EQ(SandboxProcess::recordedHeader(recorded[0], QStringLiteral("Content-Type")), std::nullopt);
}

TEST_F(UpdateManifestTest, OutcomesByAnswer)
{
    const std::string path = "/app/LumoraVPN-Windows-version.json";
    // There are three outcomes: a value, an empty optional, or a thrown LumoraFailure. The 404 and
    // 500 answers and JSON that is not an object give "none", even when the 500 carries a
    // well-formed manifest. An unparsable body, a reset connection and a time-out give "fails".
    struct Case {
        const char* name;
        Json fault;
        const char* outcome; // "info", "none" or "fails"
    } cases[] = {
        {"404 html page", {{"action", "html"}, {"status", 404}}, "none"},
        {"500 json", {{"status", 500}, {"body", R"({"version":"9.9.9"})"}}, "none"},
        {"array body", {{"body", "[1]"}}, "none"},
        {"string body", {{"body", "\"1.0.0\""}}, "none"},
        {"empty body", {{"body", ""}}, "fails"},
        {"not json", {{"action", "invalid-json"}}, "fails"},
        {"html with 200", {{"action", "html"}, {"status", 200}}, "fails"},
        {"windows-1251 notes", {{"body", R"({"version":"2.0.0","notes":["Новое"]})"}, {"charset", "windows-1251"}}, "info"},
        {"reset", {{"action", "reset"}}, "fails"},
        {"time-out", {{"delayMs", 2000}}, "fails"},
    };
    for (const auto& c : cases) {
        // Removes what the previous row injected, so that each row meets its own fault alone.
        sandbox().clearFaults();
        // The row is const, so the path shared by all rows is added to a copy.
        Json fault = c.fault;
        fault["path"] = path;
        sandbox().injectFault(fault);
        std::string outcome;
        try {
            // The client's 400 ms limit is well below the 2000 ms delay of the last row, so that
            // row ends in the client's time-out, long before the 10 s given to runTask.
            const auto info = runTask(client(400ms).fetchWindowsUpdateInfo(), 10s);
            outcome = info ? "info" : "none";
            // Among these rows only the windows-1251 one yields notes; reading the Cyrillic word
            // correctly shows that the declared charset was used for decoding.
            if (info && !info->notes.isEmpty()) {
                EXPECT_EQ(info->notes[0], QStringLiteral("Новое"));
            }
        } catch (const LumoraFailure&) {
            outcome = "fails";
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    sandbox().clearFaults();
    // With the manifest withdrawn and no fault in place, the fetch ends in an empty optional and
    // not in a failure.
    sandbox().setSettings({{"manifest", nullptr}});
    EXPECT_EQ(runTask(client().fetchWindowsUpdateInfo()), std::nullopt);
}

} // namespace
} // namespace lumora::test
