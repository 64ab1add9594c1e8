// powershell.exe, ipconfig.exe, netsh.exe and taskkill of the simulated Windows.
#include "console_code_page.h"
#include "ipconfig_listing.h"
#include "sim_tools_fixture.h"
#include "sim_processes.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::simwin;
using lumora::test::runTask;

namespace {

// Starts the simulated tools as real processes and checks their exit codes, their output and what
// they change in the simulated state. A test usually puts interfaces, adapters, faults or timings
// in place through state(), runs a tool through ps() or run(), then reads the output or the state
// again. state() builds a new SimState on each call, so a test and a tool share stored state, not
// an object in memory. Tests that must act while a tool is still running use QProcess directly,
// because run() hands back a finished outcome. The wildcard test calls the matcher without a
// process.
class SimEngineToolsTest : public lumora::test::SimToolsFixture {};

TEST_F(SimEngineToolsTest, PowerShellDecodesQuotedNamesAndRejectsOtherScripts)
{
    SimInterface tun;
    tun.name = "it's";
    tun.routes = {"0.0.0.0/1", "128.0.0.0/1"};
    state().putInterface(tun);
    const auto routes = ps("Get-NetRoute -InterfaceAlias 'it''s' -ErrorAction SilentlyContinue | Select-Object "
                           "DestinationPrefix,NextHop,RouteMetric,InterfaceAlias | ConvertTo-Json -Compress");
    ASSERT_TRUE(routes.succeeded());
    // The whole text is compared, so key order and compact form count. The doubled quote of the
    // script comes back as a single one in InterfaceAlias, and two routes give a JSON array.
    EXPECT_EQ(routes.outputText().trimmed(),
              R"([{"DestinationPrefix":"0.0.0.0/1","NextHop":"0.0.0.0","RouteMetric":0,"InterfaceAlias":"it's"},)"
              R"({"DestinationPrefix":"128.0.0.0/1","NextHop":"0.0.0.0","RouteMetric":0,"InterfaceAlias":"it's"}])");
    // The same name quoted once too few times is another script.
    const auto once = ps("Get-NetRoute -InterfaceAlias 'it's' -ErrorAction SilentlyContinue | Select-Object "
                         "DestinationPrefix,NextHop,RouteMetric,InterfaceAlias | ConvertTo-Json -Compress");
    EXPECT_NE(once.exitCode, 0);
    EXPECT_TRUE(once.errorOutputText().contains("script not recognised"));
    // The opening cmdlet alone is refused too: a known beginning is not enough for a script to be
    // accepted.
    EXPECT_NE(ps("Get-NetRoute -InterfaceAlias 'x'").exitCode, 0);

    ASSERT_TRUE(ps("Get-NetRoute -InterfaceAlias 'it''s' -ErrorAction SilentlyContinue | Remove-NetRoute -Confirm:$false "
                   "-ErrorAction SilentlyContinue").succeeded());
    // Removing the routes leaves the interface in the state, which is why the lookup can still be
    // dereferenced.
    EXPECT_TRUE(state().interfaceNamed("it's")->routes.isEmpty());
}

// PowerShell's tokenizer: a single-quoted literal ends at any of five quote
// characters; two in a row stand for the second one.
TEST_F(SimEngineToolsTest, PowerShellReadsSingleQuotedLiteralsAsPowerShellDoes)
{
    const QString head = "Get-NetRoute -InterfaceAlias '";
    // Starts with the quote that closes the literal opened in head; the last case below cuts it
    // off with mid(1) to close with another character.
    const QString tail = "' -ErrorAction SilentlyContinue | Remove-NetRoute -Confirm:$false -ErrorAction SilentlyContinue";
    for (const QString& q : {QString(QChar(u'\'')), QString(QChar(0x2018)), QString(QChar(0x2019)), QString(QChar(0x201A)), QString(QChar(0x201B))}) {
        SCOPED_TRACE(q.toStdString());
        SimInterface tun;
        tun.name = "O" + q + "Neil";
        tun.routes = {"0.0.0.0/1"};
        state().putInterface(tun);
        // Doubled, the quote stays in the name; alone it ends the literal and
        // the rest would be code: the script is not one of ours.
        const auto alone = ps(head + "O" + q + "Neil" + tail);
        EXPECT_NE(alone.exitCode, 0);
        // A refused script must also have no effect, so the route is still there.
        EXPECT_FALSE(state().interfaceNamed(tun.name)->routes.isEmpty());
        ASSERT_TRUE(ps(head + "O" + q + q + "Neil" + tail).succeeded());
        EXPECT_TRUE(state().interfaceNamed(tun.name)->routes.isEmpty());
        // A closing quote may be any of the five, as PowerShell accepts.
        tun.routes = {"0.0.0.0/1"};
        // The removal above emptied the routes. Without a route put back, the last check would
        // pass even if the script removed nothing.
        state().putInterface(tun);
        // Opened by an ASCII quote and closed by U+2019. When q is U+2019 itself, three of them
        // occur in the script: the two in a row stay in the name as one, and the later single one
        // ends it.
        ASSERT_TRUE(ps(head + "O" + q + q + "Neil" + QChar(0x2019) + tail.mid(1)).succeeded());
        EXPECT_TRUE(state().interfaceNamed(tun.name)->routes.isEmpty());
    }
}

TEST(SimWildcardTest, LikeFollowsPowerShellWildcardRules)
{
    struct Case {
        QString pattern, text;
        bool match;
    };
    // Unescaped brackets are a set that stands for one character: "[Work]" matches the W of "Ivan
    // W" but not the "[" of a folder really named "[Work]". A backtick makes the next character
    // literal, and letter case is ignored. An invalid pattern matches nothing, not even its own
    // text.
    const Case cases[] = {
        {"*Ivan [Work]*", "C:\\Users\\Ivan [Work]\\x", false},
        {"*Ivan [Work]*", "C:\\Users\\Ivan W\\x", true},
        {"*Ivan `[Work`]*", "C:\\Users\\Ivan [Work]\\x", true},
        {"a``b", "a`b", true},
        {"a`*b", "a*b", true},
        {"a`*b", "axb", false},
        {"a?c", "ABC", true},
        {"[a-c]x", "bX", true},
        {"[a-c]x", "dx", false},
        {"a[b", "a[b", false}, // not a valid pattern
        {"*", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.match) << c.pattern.toStdString() << " / " << c.text.toStdString();
    EXPECT_FALSE(wildcardPatternValid("a[b"));
    EXPECT_FALSE(wildcardPatternValid("[]"));
    // Escaped brackets open no set, so there is none left unclosed or empty.
    EXPECT_TRUE(wildcardPatternValid("`[x`]"));
}

// PowerShell reads a redirected input to its end before it runs the command.
TEST_F(SimEngineToolsTest, ToolsWaitForTheEndOfAnOpenInput)
{
    QProcess tool;
    tool.start("netsh.exe", {"interface", "show", "interface", "name=tun0"});
    ASSERT_TRUE(tool.waitForStarted());
    // The wait has to time out: the write channel is still open, so the tool has not seen the end
    // of its input.
    EXPECT_FALSE(tool.waitForFinished(800));
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(10000));
    // The fresh state has no tun0, so 1 is the ordinary answer of a command that did run once its
    // input ended.
    EXPECT_EQ(tool.exitCode(), 1);
}

TEST_F(SimEngineToolsTest, TimingProfileDelaysTheToolsStart)
{
    // Equal bounds make the delay a fixed 400 ms. Only a lower limit is checked below, as starting
    // the process adds time of its own.
    state().setTimingProfile({{"netsh.exe", {{"minMs", 400}, {"maxMs", 400}}}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run("netsh.exe", {"interface", "show", "interface", "name=tun0"}).exitCode, 1);
    EXPECT_GE(clock.elapsed(), 400);
}

TEST_F(SimEngineToolsTest, ProcessQueriesSeeOnlyThisStatesCoresByCommandLine)
{
    const QString config = R"({"inbounds":[{"type":"tun","interface_name":"tun0","address":["172.19.0.1/30"],)"
                           R"("stack":"gvisor","auto_route":true,"strict_route":true,"endpoint_independent_nat":true}],)"
                           R"("outbounds":[{"type":"direct","tag":"direct"}]})";
    // The quote in the folder name reaches the core's command line through -c. The scripts below
    // must write it doubled, so '*a''b*' looks for a'b.
    const QString mineDir = root() + "/a'b";
    QDir().mkpath(mineDir);
    for (const QString& path : {mineDir + "/lumora-sing-box.json", root() + "/x.json"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(config.toUtf8());
    }
    const QString core = lumora::test::binDir() + "/data/lumora_assets/third_party/sing-box/sing-box.exe";
    QProcess mine;
    mine.setStandardInputFile(QProcess::nullDevice());
    mine.start(core, {"run", "-c", mineDir + "/lumora-sing-box.json"});
    ASSERT_TRUE(mine.waitForStarted());
    QProcess other; // a parallel test's core, in its own simulated state
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Same program and same process name as the first core; the state it belongs to is what must
    // keep it out of the listing.
    env.insert("LUMORA_SIM_STATE", root() + "/another-state");
    other.setProcessEnvironment(env);
    other.setStandardInputFile(QProcess::nullDevice());
    other.start(core, {"run", "-c", root() + "/x.json"});
    ASSERT_TRUE(other.waitForStarted());

    const QString cim = "Get-CimInstance Win32_Process -Filter \"Name='sing-box.exe'\" -ErrorAction SilentlyContinue";
    // The count, then the id of each core.
    const QString count = "$owned = @(" + cim + " | Where-Object { $_.CommandLine -like '*a''b*' }); $owned.Count; "
                          "$owned | ForEach-Object { $_.ProcessId }";
    EXPECT_EQ(ps(count).outputText().trimmed().replace("\r\n", "\n"), "1\n" + QString::number(mine.processId()));
    // One core listed and one owned: 1 > 1 is False. If the other state's core were listed as
    // well, 2 > 1 would give True.
    EXPECT_EQ(ps("$all = @(" + cim + "); $owned = @($all | Where-Object { $_.CommandLine -like '*a''b*' }); "
                 "$all.Count -gt $owned.Count").outputText().trimmed(), "False");
    // Keeps a stopped process in the listing for a minute, long enough for the queries after
    // Stop-Process to meet it.
    state().setEndingProcessMs(60000);
    ASSERT_TRUE(ps(cim + " | Where-Object { $_.CommandLine -like '*a''b*' } | ForEach-Object { Stop-Process -Id "
                         "$_.ProcessId -Force -ErrorAction SilentlyContinue }").succeeded());
    // The state is tested first because waitForFinished() returns false for a process that has
    // already ended.
    EXPECT_TRUE(mine.state() == QProcess::NotRunning || mine.waitForFinished(3000));
    EXPECT_EQ(mine.exitStatus(), QProcess::CrashExit); // ended hard
    EXPECT_EQ(ps(count).outputText().trimmed(), "0");
    // Still listed while ending, without a command line: all of them minus
    // ours counts it, unless the listing leaves out what shows no command line.
    EXPECT_EQ(ps("$all = @(" + cim + "); $owned = @($all | Where-Object { $_.CommandLine -like '*a''b*' }); "
                 "$all.Count -gt $owned.Count").outputText().trimmed(), "True");
    // The ending core now drops out of $all as well: 0 > 0 is False, where the unfiltered listing
    // gave 1 > 0.
    EXPECT_EQ(ps("$all = @(" + cim + " | Where-Object { $_.CommandLine }); $owned = @($all | Where-Object { "
                 "$_.CommandLine -like '*a''b*' }); $all.Count -gt $owned.Count").outputText().trimmed(), "False");

    // Stopping the matched core must leave the other one alone, so the test has to end it itself.
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

TEST_F(SimEngineToolsTest, TaskkillEndsAProcessOfThisStateOnly)
{
    QProcess sleeper;
    // The null device ends the input at once. With a pipe left open the tool would wait for its
    // end before running the command.
    sleeper.setStandardInputFile(QProcess::nullDevice());
    sleeper.start("powershell.exe", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden", "-Command",
                                     "$deadline = [DateTime]::UtcNow.AddSeconds(4); do { $interface = @(Get-NetIPInterface "
                                     "-InterfaceAlias 'x' -ErrorAction SilentlyContinue); if ($interface.Count -eq 0) "
                                     "{ Write-Output 'RELEASED'; exit 0 }; Start-Sleep -Milliseconds 150 } while "
                                     "([DateTime]::UtcNow -lt $deadline); Write-Output 'PRESENT'"});
    ASSERT_TRUE(sleeper.waitForStarted());
    ToolFault hang;
    // Keeps ipconfig alive well past the steps below, so that taskkill finds a running process.
    hang.hangSeconds = 30;
    state().setFault("ipconfig.exe", hang);
    QProcess hanging;
    hanging.setStandardInputFile(QProcess::nullDevice());
    hanging.start("ipconfig.exe", {"/all"});
    ASSERT_TRUE(hanging.waitForStarted());
    // Read while the process runs; QProcess reports 0 once it has ended.
    const qint64 pid = hanging.processId();
    const auto killed = run("taskkill", {"/PID", QString::number(pid), "/T", "/F"});
    EXPECT_EQ(killed.exitCode, 0);
    EXPECT_TRUE(killed.outputText().startsWith(QString("SUCCESS: The process with PID %1").arg(pid)))
        << killed.outputText().toStdString() << killed.errorOutputText().toStdString();
    EXPECT_TRUE(hanging.state() == QProcess::NotRunning || hanging.waitForFinished(3000));
    EXPECT_EQ(run("taskkill", {"/PID", "1", "/T", "/F"}).exitCode, 128); // not of this state
    sleeper.waitForFinished();
}

TEST_F(SimEngineToolsTest, IpconfigAndNetshListTheStatesAdapters)
{
    SimAdapter tap;
    tap.name = "Ethernet 2";
    tap.description = "TAP-Windows Adapter V9";
    tap.connected = false;
    state().addAdapter(tap);
    SimInterface tun;
    tun.name = "tun0";
    // Stored with its prefix length, while ipconfig prints the bare address followed by its
    // "(Preferred)" mark.
    tun.address = "172.19.0.1/30";
    tun.routes = {"0.0.0.0/1"};
    state().putInterface(tun);

    const auto en = run("ipconfig.exe", {"/all"});
    ASSERT_TRUE(en.succeeded());
    EXPECT_TRUE(en.outputText().contains("\r\nEthernet adapter Ethernet 2:\r\n\r\n   Media State . . . . . . . . . . . : Media disconnected\r\n"));
    EXPECT_TRUE(en.outputText().contains("Unknown adapter tun0:"));
    EXPECT_TRUE(en.outputText().contains("   IPv4 Address. . . . . . . . . . . : 172.19.0.1(Preferred)"));
    // A Russian Windows writes in code page 866, not UTF-8.
    state().setIpconfigLayout("ru");
    const auto ru = run("ipconfig.exe", {"/all"});
    // Decoded from the raw bytes, since outputText() does not give readable Cyrillic here, as the
    // check on "адаптер" below confirms.
    const QString ruText = decodeConsoleText(ru.standardOutput, 866);
    EXPECT_TRUE(ruText.contains(QStringLiteral("Неизвестный адаптер tun0:")));
    EXPECT_TRUE(ruText.contains(QStringLiteral("IPv4-адрес. . . . . . . . . . . . : 172.19.0.1(Основной)")));
    EXPECT_FALSE(ru.outputText().contains(QStringLiteral("адаптер")));
    // Ё and ё sit apart from the other letters at F0 and F1. The check mark has no place in code
    // page 866 and becomes "?".
    EXPECT_EQ(encodeConsoleText(QStringLiteral("Ёё Яя Аа ✓"), 866), QByteArray("\xF0\xF1 \x9F\xEF \x80\xA0 ?"));

    EXPECT_EQ(run("netsh.exe", {"interface", "show", "interface", "name=tun0"}).exitCode, 0);
    EXPECT_EQ(run("netsh.exe", {"interface", "show", "interface", "name=tun1"}).exitCode, 1);
    state().removeRoutes("tun0"); // not owned by a core: stays until removed
    // The exit code tells whether the interface exists, not whether it has routes: still 0 with
    // none left, against 1 for the unknown tun1.
    EXPECT_EQ(run("netsh.exe", {"interface", "show", "interface", "name=tun0"}).exitCode, 0);
}

} // namespace
