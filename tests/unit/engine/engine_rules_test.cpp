// Pure rules of the engine: limits, duration text, interface name, scripts, core places.
#include "engine/engine_config.h"
#include "engine/engine_failures.h"
#include "engine/engine_limits.h"
#include "engine/engine_scripts.h"
#include "engine/vpn_engine_status.h"
#include "support/qt_printers.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace lumora;
using namespace std::chrono;

// The expected values carry their units, so each check compares durations: 900ms holds whatever
// unit the field is stored in. Whoever changes a default has to change it here too.
TEST(EngineLimitsTest, DocumentedDefaults)
{
    const EngineLimits l;
    EXPECT_EQ(l.powerShell, 8s);
    EXPECT_EQ(l.readinessWait, 12s);
    EXPECT_EQ(l.configCheck, 90s);
    EXPECT_EQ(l.netsh, 5s);
    EXPECT_EQ(l.terminateWait, 900ms);
    EXPECT_EQ(l.taskkill, 2s);
    EXPECT_EQ(l.ipconfig, 6s);
    EXPECT_EQ(l.routeCleanupPause, 180ms);
    EXPECT_EQ(l.statusTick, 1s);
    EXPECT_EQ(l.outputAfterExit, 1s);
    // A restored core is looked for with PowerShell, never once a second.
}

// Hours are the widest unit and simply grow, past 24 and past two digits, instead of turning into
// days. Minutes and seconds keep two digits.
TEST(DurationTextTest, HoursMinutesSecondsWithoutWrapping)
{
    EXPECT_EQ(durationText(0us), "00:00:00");
    // The fraction is dropped, not rounded: 3.999999 seconds still shows as 03.
    EXPECT_EQ(durationText(hours(1) + minutes(2) + seconds(3) + 999999us), "01:02:03");
    EXPECT_EQ(durationText(hours(100)), "100:00:00");
    EXPECT_EQ(durationText(hours(25) + seconds(59)), "25:00:59");
}

// Inbounds are tried in order. Entries that are not objects or not exactly "tun" in lower case are
// passed over, and a null name does not end the search, so the fourth row answers "second",
// trimmed. A number serves as a name (7 gives "7"). When no name is found, or the text is not an
// object with an inbounds array, the answer is tun0.
TEST(TunAliasTest, FirstTunInboundWithANonBlankName)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {R"({"inbounds":[{"type":"tun","interface_name":"lumora"}]})", "lumora"},
        {R"({"inbounds":[{"type":"tun"}]})", "tun0"},
        {R"({"inbounds":[{"type":"tun","interface_name":"   "}]})", "tun0"},
        {R"({"inbounds":[{"type":"tun","interface_name":null},{"type":"tun","interface_name":" second "}]})", "second"},
        {R"({"inbounds":[{"type":"TUN","interface_name":"upper"}]})", "tun0"},
        {R"({"inbounds":[5,"x",{"type":"mixed","interface_name":"m"},{"type":"tun","interface_name":7}]})", "7"},
        {R"({"inbounds":{"type":"tun"}})", "tun0"},
        {R"([{"type":"tun","interface_name":"a"}])", "tun0"},
        {"not json", "tun0"},
        {"", "tun0"},
    };
    for (const auto& [config, expected] : cases)
        EXPECT_EQ(tunAliasFromConfig(config), expected) << config.toStdString();
}

// Within a single-quoted PowerShell string a quote is written as two. Quoting a name twice would
// give four and so name another interface, and not quoting it would end the string early.
TEST(EngineScriptsTest, NamesAreQuotedExactlyOnce)
{
    EXPECT_EQ(routeListingScript("it's"),
              "Get-NetRoute -InterfaceAlias 'it''s' -ErrorAction SilentlyContinue | Select-Object "
              "DestinationPrefix,NextHop,RouteMetric,InterfaceAlias | ConvertTo-Json -Compress");
    // The @( ) keeps the result an array, so Count is a number for zero or one match too. The
    // asterisks let the path stand anywhere in the command line; its backslashes stay single
    // because PowerShell escapes with a backtick.
    EXPECT_EQ(countOwnedProcessesScript("C:\\A'B\\lumora-sing-box.json"),
              "$owned = @(Get-CimInstance Win32_Process -Filter \"Name='sing-box.exe'\" -ErrorAction SilentlyContinue | "
              "Where-Object { $_.CommandLine -like '*C:\\A''B\\lumora-sing-box.json*' }); $owned.Count; "
              "$owned | ForEach-Object { $_.ProcessId }");
    // Its answer: the count, then one id a line; anything else is no answer.
    const auto owned = ownedCoresFromOutput("2\r\n4711\r\n815\r\n");
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->count, 2);
    EXPECT_EQ(owned->pids, (QList<qint64>{4711, 815}));
    // Zero is a real answer and must stay distinct from empty output or an error text, which give
    // no value at all.
    EXPECT_EQ(ownedCoresFromOutput("0")->count, 0);
    EXPECT_FALSE(ownedCoresFromOutput(""));
    EXPECT_FALSE(ownedCoresFromOutput("Get-CimInstance : Access denied"));
    // Both readiness scripts name the interface in two places. Counting the exact quoted form
    // catches a place left unquoted as well as one quoted twice.
    for (const QString& script : {readinessWaitScript("a'b"), readinessOnceScript("a'b")})
        EXPECT_EQ(script.count("'a''b'"), 2) << script.toStdString();
    for (const QString& script : {releaseWaitScript("a'b"), routeRemovalScript("a'b")})
        EXPECT_EQ(script.count("'a''b'"), 1);
    for (const QString& script : {stopOwnedProcessesScript("p'q"), foreignSingBoxScript("p'q")})
        EXPECT_EQ(script.count("'*p''q*'"), 1);
    // The script must be the last argument, since PowerShell takes everything after -Command as
    // the command.
    EXPECT_EQ(powerShellArguments("S"),
              QStringList({"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden", "-Command", "S"}));
}

// PowerShell accepts the four typographic single quotes as equal to the ASCII one, so each of them
// could end a literal.
TEST(EngineScriptsTest, EveryPowerShellQuoteCharacterIsDoubled)
{
    for (const QString& q : {QString(QChar(u'\'')), QString(QChar(0x2018)), QString(QChar(0x2019)), QString(QChar(0x201A)), QString(QChar(0x201B))}) {
        // A quote is doubled with itself, not with the ASCII quote, so the string reads back as
        // the same character.
        EXPECT_EQ(quotePowerShellLiteral("O" + q + "Neil"), "O" + q + q + "Neil") << q.toStdString();
        EXPECT_EQ(routeListingScript(q).count("'" + q + q + "'"), 1) << q.toStdString();
    }
    // Double quotes and backticks mean nothing inside single quotes and pass unchanged.
    EXPECT_EQ(quotePowerShellLiteral("plain \"double\" `tick"), "plain \"double\" `tick");
}

// The text is read twice: PowerShell's parser turns doubled quotes back into one, then -like reads
// the backticks. Unescaped, [Work] would stand for one character out of W, o, r and k, and the
// real folder would not match.
TEST(EngineScriptsTest, PathsInsideLikeAreWildcardEscapedThenQuoted)
{
    EXPECT_EQ(escapeWildcardPattern("a*b?c[d]e`f"), "a`*b`?c`[d`]e``f");
    const QString path = QString::fromUtf8("C:\\Users\\Ivan [Work]\\O\u2019Neil's\\lumora-sing-box.json");
    const QString pattern = QString::fromUtf8("'*C:\\Users\\Ivan `[Work`]\\O\u2019\u2019Neil''s\\lumora-sing-box.json*'");
    for (const QString& script : {stopOwnedProcessesScript(path), countOwnedProcessesScript(path), foreignSingBoxScript(path)})
        EXPECT_EQ(script.count(pattern), 1) << script.toStdString();
}

TEST(StripTerminalEscapesTest, ColoursAndOtherSequencesGo)
{
    // Covers colour codes, a title sequence closed by BEL, a two-character escape and sequences
    // cut off by the end of the line. The split literal "\x1b" "7b" is needed because C++ would
    // read the 7 and b as further hex digits.
    const std::vector<std::pair<QString, QString>> cases = {
        {"\x1b[36mINFO\x1b[0m[0000] started", "INFO[0000] started"},
        {"\x1b[1;31mFATAL\x1b[0m[0001] dial tcp", "FATAL[0001] dial tcp"},
        {"\x1b]0;title\x07text", "text"},
        {"a\x1b" "7b", "ab"},
        {"no escapes [0000]", "no escapes [0000]"},
        {"cut at the end \x1b[3", "cut at the end "},
        {"\x1b", ""},
    };
    for (const auto& [line, clean] : cases)
        EXPECT_EQ(stripTerminalEscapes(line), clean) << line.toStdString();
}

// Lines with something on them are counted, so white space alone gives 0 and a final line break
// adds nothing.
TEST(EngineScriptsTest, RouteLineCount)
{
    EXPECT_EQ(routeLineCount(""), 0);
    EXPECT_EQ(routeLineCount(" \r\n\t "), 0);
    EXPECT_EQ(routeLineCount(R"({"DestinationPrefix":"0.0.0.0/1"})"), 1);
    EXPECT_EQ(routeLineCount("a\nb\r\nc\n"), 3);
}

// The position in the list is part of the rule, so the places are compared index by index, not as
// a set.
TEST(SingBoxLocationTest, FourPlacesInOrder)
{
    const QStringList places = singBoxCandidates("/cwd", "/exe", "assets_dir");
    const QStringList expected = {"/cwd/third_party/sing-box/sing-box.exe",
                                  "/exe/data/assets_dir/third_party/sing-box/sing-box.exe",
                                  "/cwd/data/assets_dir/third_party/sing-box/sing-box.exe",
                                  "/exe/third_party/sing-box/sing-box.exe"};
    // Stops the test on a wrong size, because the loop below indexes up to 3.
    ASSERT_EQ(places.size(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(QDir::fromNativeSeparators(places[k]), expected[k]);
}

// The whole sentence shown to the user is compared, with the given name in the brackets.
TEST(EngineFailuresTest, ForeignVpnSentence)
{
    EXPECT_EQ(ForeignVpnActiveException("TAP").text(),
              "Другой VPN уже подключён (TAP). Отключите его перед запуском Lumora VPN.");
}
