// The engine against the simulated Windows with real processes.
#include "engine/engine_texts.h"
#include "engine_fixture.h"

#include <QDir>
#include <QFile>
#include <csignal>

using namespace lumora;
using namespace lumora::test;
namespace text = lumora::engine_texts;

namespace {

class EngineCycleTest : public EngineFixture {};

TEST_F(EngineCycleTest, StartReadyConfirmStop)
{
    makeEngine();
    const QString config = coreConfig("nl-1", "lumora-tun");
    const auto failure = start(config);
    ASSERT_FALSE(failure) << failureMessage(failure).toStdString();

    // The order is part of the contract: stale routes are cleaned before the config is written,
    // and the config is checked before the core is launched.
    EXPECT_EQ(stages, QStringList({text::stage::rights, text::stage::running, text::stage::cleanup,
                                   text::stage::writeConfig, text::stage::checkConfig, text::stage::launch,
                                   text::stage::waitInterface, text::stage::ready}));
    // A finished start leaves the state at CONNECTING. Only confirmConnected moves it on, so a
    // caller can do its own checks in between.
    EXPECT_EQ(states(), QStringList({"CONNECTING"}));
    // The name differs from the engine's initial tun0, so this shows the alias was taken from the
    // config.
    EXPECT_EQ(engine->tunAlias(), "lumora-tun");
    EXPECT_TRUE(logs.contains("sing-box config check passed"));
    EXPECT_TRUE(logs.contains("cleanupTunRoutes skipped: lumora-tun is not present"));
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString& l) { return l.startsWith("sing-box: "); }));
    // The core colours its lines; no escape sequence reaches a log line.
    EXPECT_FALSE(std::any_of(logs.begin(), logs.end(), [](const QString& l) { return l.contains(u'\x1b'); }));
    EXPECT_TRUE(logs.contains("sing-box: INFO[0000] sing-box started (simulated), config " + *engine->configPath()));
    ASSERT_TRUE(sim->interfaceNamed("lumora-tun"));

    // The config file holds the text exactly; the core runs with it and the four variables.
    QFile file(LumoraVpnEngine::defaultConfigPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), config);
    // The core is a real Linux process, so its environment can be read from /proc. Entries there
    // are separated by zero bytes, which a plain substring search copes with.
    QFile environ(QString("/proc/%1/environ").arg(engine->processId()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QByteArray env = environ.readAll();
    for (const char* name : {"ENABLE_DEPRECATED_LEGACY_DNS_FAKEIP_OPTIONS", "ENABLE_DEPRECATED_LEGACY_DNS_SERVERS",
                             "ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER", "ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM"})
        EXPECT_TRUE(env.contains(QByteArray(name) + "=true")) << name;

    engine->confirmConnected();
    // The CONNECTED report is made inside the call, with no event loop turn needed. The further
    // statuses waited for below come while the duration timer runs.
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses.last(), (VpnEngineStatus{"CONNECTED", "00:00:00"}));
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 4; }));
    EXPECT_EQ(statuses.last().state, "CONNECTED");
    engine->confirmConnected(); // no effect once connected
    const qsizetype before = statuses.size();

    // Cleared so that the log checks below see only what stopping wrote.
    logs.clear();
    runTask(engine->stop());
    // The exit handler reports first, then stop itself.
    EXPECT_GE(statuses.size(), before + 2);
    EXPECT_EQ(statuses.last(), (VpnEngineStatus{"DISCONNECTED", "00:00:00"}));
    EXPECT_TRUE(logs.contains("sing-box stopped: exit=0") || std::any_of(logs.begin(), logs.end(), [](const QString& l) {
                    return l.startsWith("sing-box stopped: exit=");
                }));
    EXPECT_EQ(logs.last(), "VPN stopped");
    EXPECT_FALSE(engine->hasProcess());
    EXPECT_FALSE(engine->durationTimerRunning());
    // Killed at once (no fallback needed), the core left its routes; the clean-up removed them.
    EXPECT_FALSE(invocations().contains("taskkill"));
    EXPECT_TRUE(logs.contains("removed stale TUN routes")) << logs.join("\n").toStdString();
    EXPECT_FALSE(sim->interfaceNamed("lumora-tun"));
    EXPECT_TRUE(cores().isEmpty());
}

TEST_F(EngineCycleTest, PreliminaryFailuresChangeNoState)
{
    makeEngine();
    sim->setAdministrator(false);
    auto failure = start(coreConfig("nl-1", "lumora-tun"));
    EXPECT_EQ(failureMessage(failure), text::notAdministrator);
    // The rights check comes before the config is looked at, so the alias is still the initial
    // one. The foreign VPN refusal further down comes later, when the alias has already been taken
    // from the config.
    EXPECT_EQ(engine->tunAlias(), "tun0");
    EXPECT_TRUE(statuses.isEmpty());

    sim->setAdministrator(true);
    simwin::SimAdapter wg;
    wg.name = "Corp";
    wg.kind = "Unknown";
    // The adapter is called Corp and only its description mentions WireGuard. The reported name is
    // the product recognised there, not the adapter's own name.
    wg.description = "WireGuard Tunnel";
    wg.ipv4 = "10.8.0.2";
    sim->addAdapter(wg);
    failure = start(coreConfig("nl-1", "lumora-tun"));
    ASSERT_TRUE(failure);
    // Rethrown to reach the typed exception and its interfaceName, which the message text alone
    // would not give. Any other type lands in the second handler and fails the test.
    try {
        std::rethrow_exception(failure);
    } catch (const ForeignVpnActiveException& e) {
        EXPECT_EQ(e.interfaceName, "WireGuard");
        EXPECT_EQ(e.text(), "Другой VPN уже подключён (WireGuard). Отключите его перед запуском Lumora VPN.");
    } catch (...) {
        ADD_FAILURE() << failureMessage(failure).toStdString();
    }
    EXPECT_EQ(engine->tunAlias(), "lumora-tun");
    EXPECT_TRUE(logs.contains("foreign VPN interface detected: WireGuard"));
    EXPECT_TRUE(statuses.isEmpty());
    // The refusal falls before the config is written, so a blocked start leaves no file behind.
    EXPECT_FALSE(QFile::exists(LumoraVpnEngine::defaultConfigPath()));
}

TEST_F(EngineCycleTest, AnotherSingBoxRefusesTheLaunchButOurOwnLeftoverIsEnded)
{
    makeEngine();
    // A leftover of ours (running our config path) is ended first, not counted as foreign.
    startForeignCore(LumoraVpnEngine::defaultConfigPath(), coreConfig("nl-1", "tun0"));
    // Waits for the adapter so that the leftover is really up before the engine looks for it.
    ASSERT_TRUE(waitUntil([&] { return sim->interfaceNamed("tun0").has_value(); }));
    auto failure = start(coreConfig());
    ASSERT_FALSE(failure) << failureMessage(failure).toStdString();
    EXPECT_TRUE(logs.contains("removed stale TUN routes")); // the leftover was ended hard
    // Ends our own core, so that the single core counted further down is the foreign one.
    runTask(engine->stop(true));

    simwin::NodeBehaviour quiet;
    // Without an adapter the foreign VPN check has nothing to find, so the refusal must come from
    // the process count.
    quiet.noInterface = true; // another client's core, not yet with an adapter
    sim->setNodeBehaviour("other", quiet);
    startForeignCore(root() + "/other-client.json", coreConfig("other", "tun9"));
    ASSERT_TRUE(waitUntil([&] { return cores().size() == 1; }));
    // The first start left its statuses in the list. Empty afterwards means the refusal came
    // before CONNECTING was reported.
    statuses.clear();
    failure = start(coreConfig());
    EXPECT_EQ(failureMessage(failure), text::foreignSingBox);
    EXPECT_TRUE(statuses.isEmpty());
}

// One row of the launch failure table. The arrange function runs before the engine exists and gets
// the limits by reference, so a row can both script the simulated core and shorten a timeout.
struct LaunchFailureCase {
    const char* name;
    std::function<void(EngineFixture&, simwin::SimState&, EngineLimits&)> arrange;
    QString expected; // exact message, or a prefix ending in "*"
};

// GoogleTest finds this by argument lookup in the same namespace and prints the row's name instead
// of its raw bytes.
void PrintTo(const LaunchFailureCase& c, std::ostream* os) { *os << c.name; }

class LaunchFailureTest : public EngineFixture, public ::testing::WithParamInterface<LaunchFailureCase> {};

TEST_P(LaunchFailureTest, CleansUpAndReportsDisconnected)
{
    EngineLimits limits = fastLimits();
    const LaunchFailureCase& c = GetParam();
    // Must run before makeEngine, which takes the limits as the row has left them.
    c.arrange(*this, *sim, limits);
    makeEngine(limits);
    const QString emptyDir = root() + "/no-core-here";
    QDir().mkpath(emptyDir);
    // This row is picked by name because its setting needs an engine, and none exists yet when
    // arrange is called.
    if (QString(c.name) == "NoExecutable")
        engine->setExecutableDirForLocating(emptyDir);

    const auto failure = start(coreConfig("node-a", "tun0"));
    ASSERT_TRUE(failure);
    const QString message = failureMessage(failure);
    // The asterisk is a marker and not part of the message, so chopped(1) takes it off before the
    // prefix is compared.
    if (c.expected.endsWith('*'))
        EXPECT_TRUE(message.startsWith(c.expected.chopped(1))) << message.toStdString();
    else
        EXPECT_EQ(message, c.expected);
    // Every row fails after CONNECTING was reported, so each must come back to DISCONNECTED,
    // exactly once.
    EXPECT_EQ(states(), QStringList({"CONNECTING", "DISCONNECTED"}));
    EXPECT_FALSE(engine->hasProcess());
    EXPECT_FALSE(engine->hasCheckProcess());
    EXPECT_FALSE(engine->configPath());
    EXPECT_TRUE(waitUntil([&] { return cores().isEmpty(); }, std::chrono::seconds(3)));
    EXPECT_FALSE(sim->interfaceNamed("tun0"));
}

// Lets a behaviour be set up inside a single expression, starting from the defaults so that a test
// names only what differs.
simwin::NodeBehaviour node(std::function<void(simwin::NodeBehaviour&)> f)
{
    simwin::NodeBehaviour n;
    f(n);
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LaunchFailureTest,
    ::testing::Values(
        LaunchFailureCase{"NoExecutable", [](auto&, auto&, auto&) {}, text::singBoxMissing},
        LaunchFailureCase{"CheckFailsWithLongOutput",
                          [](auto&, simwin::SimState& s, auto&) {
                              s.setNodeBehaviour("node-a", node([](auto& n) {
                                                     // The output is 2990 + 2000 + 3 = 4993 characters
                                                     // long. The expected message keeps the last 2000,
                                                     // that is 1997 times z and the closing END, so none
                                                     // of the leading a characters may appear.
                                                     n.checkFailure = QString(2990, 'a') + QString(2000, 'z') + "END";
                                                 }));
                          },
                          text::checkFailedPrefix + QString(1997, 'z') + "END"},
        LaunchFailureCase{"CheckPastItsLimit",
                          [](auto&, simwin::SimState& s, EngineLimits& l) {
                              // The check would take 20 seconds against a limit of 400 ms, so the
                              // limit decides the outcome even on a slow machine.
                              s.setNodeBehaviour("node-a", node([](auto& n) { n.checkDelayMs = 20000; }));
                              l.configCheck = std::chrono::milliseconds(400);
                          },
                          text::checkUnfinished},
        LaunchFailureCase{"CoreDiesOneSecondAfterLaunch",
                          [](auto&, simwin::SimState& s, auto&) {
                              // The scaled readiness wait would give up at the same second; the
                              // full wait leaves the core's exit alone in deciding the outcome.
                              s.setScriptTimeScale(1.0);
                              s.setNodeBehaviour("node-a", node([](auto& n) {
                                                     // With no interface the readiness wait cannot
                                                     // succeed, and the core's last error line has to end
                                                     // up in the message.
                                                     n.noInterface = true;
                                                     n.exitAfterMs = 1000;
                                                     n.lastError = "FATAL[0001] dial tcp 203.0.113.5:443: connection refused";
                                                 }));
                          },
                          text::exitedPrefix + "FATAL[0001] dial tcp 203.0.113.5:443: connection refused"},
        LaunchFailureCase{"TunnelWithoutRoutes",
                          [](auto&, simwin::SimState& s, auto&) {
                              // The interface appears but carries no routes, which must not pass
                              // for a working tunnel.
                              s.setNodeBehaviour("node-a", node([](auto& n) { n.noRoutes = true; }));
                          },
                          text::tunnelNotUp},
        LaunchFailureCase{"ReadinessProbePastItsLimit",
                          [](auto&, simwin::SimState& s, EngineLimits& l) {
                              simwin::ToolFault hang;
                              hang.hangSeconds = 20;
                              // The fault is tied to the readiness script alone, so the attempt
                              // gets as far as that wait before it is cut off after 600 ms.
                              s.setFault("powershell.exe/ready-wait", hang);
                              l.readinessWait = std::chrono::milliseconds(600);
                          },
                          text::readinessUnfinished}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineCycleTest, CoreThatExitsAtOnceGivesItsStartError)
{
    makeEngine();
    QString config = coreConfig("node-a");
    config.replace("\"outbounds\": [\n        \"node-a\"", "\"outbounds\": [\n        \"missing\"");
    ASSERT_TRUE(config.contains("\"missing\""));
    config.replace("\"default\": \"node-a\"", "\"default\": \"missing\"");
    const auto failure = start(config);
    EXPECT_TRUE(failureMessage(failure).startsWith(text::exitedPrefix + "FATAL[0000] start service: dependency[missing] not found for outbound[select]"))
        << failureMessage(failure).toStdString();
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString& l) { return l.startsWith("sing-box stopped: exit=1"); }));
}

TEST_F(EngineCycleTest, CancellationAtEachCheckPoint)
{
    // The query answers true from the given call onwards. For point 3 it says no, no, yes, and the
    // count must stay at 3: the engine stops at the first yes and asks nothing more. Five rounds
    // also show that a start asks at least five times.
    for (int point = 1; point <= 5; ++point) {
        SCOPED_TRACE(point);
        makeEngine();
        // The list belongs to the fixture and outlives each engine, so the states of the previous
        // round must go.
        statuses.clear();
        int calls = 0;
        const auto failure = start(coreConfig(), [&] { return ++calls >= point; });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failureMessage(failure), ConnectionCancelledException().text());
        EXPECT_EQ(calls, point);
        // Even the first question is asked after CONNECTING was reported, so every cancelled start
        // also has to report DISCONNECTED.
        EXPECT_EQ(states(), QStringList({"CONNECTING", "DISCONNECTED"}));
        EXPECT_FALSE(engine->hasProcess());
        EXPECT_TRUE(waitUntil([&] { return cores().isEmpty(); }, std::chrono::seconds(3)));
    }
}

TEST_F(EngineCycleTest, StopDuringTheCheckAndDuringTheRun)
{
    makeEngine();
    // Twenty seconds is far longer than the test needs, so the stop is sure to land while the
    // check is still running.
    sim->setNodeBehaviour("slow-check", node([](auto& n) { n.checkDelayMs = 20000; }));
    std::exception_ptr failure;
    bool done = false;
    auto first = startInBackground(coreConfig("slow-check"), done, failure);
    ASSERT_TRUE(waitUntil([&] { return engine->hasCheckProcess(); }));
    runTask(engine->stop(true));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Ending the check process from outside reaches the pending start as a failed check, not as a
    // cancellation.
    EXPECT_TRUE(failureMessage(failure).startsWith(text::checkFailedPrefix)) << failureMessage(failure).toStdString();
    EXPECT_EQ(engine->state(), "DISCONNECTED");

    // Here the core itself runs but its interface is held back, so the start is caught in its
    // readiness wait.
    sim->setNodeBehaviour("slow-tun", node([](auto& n) { n.interfaceDelayMs = 20000; }));
    done = false;
    failure = nullptr;
    auto second = startInBackground(coreConfig("slow-tun"), done, failure);
    ASSERT_TRUE(waitUntil([&] { return engine->hasProcess(); }));
    runTask(engine->stop(true));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The stop ends the core, and the waiting start then reports that sing-box has exited.
    EXPECT_TRUE(failureMessage(failure).startsWith("sing-box завершился")) << failureMessage(failure).toStdString();
    EXPECT_EQ(engine->state(), "DISCONNECTED");
    EXPECT_TRUE(cores().isEmpty());
}

TEST_F(EngineCycleTest, EngineDestroyedDuringTheReadinessWaitCancelsTheAttempt)
{
    // The readiness probe outlives its wait, and the engine is gone when the wait ends.
    simwin::ToolFault hang;
    hang.hangSeconds = 20;
    sim->setFault("powershell.exe/ready-wait", hang);
    EngineLimits limits = fastLimits();
    limits.readinessWait = std::chrono::milliseconds(600);
    makeEngine(limits);
    std::exception_ptr failure;
    bool done = false;
    bool waiting = false;
    // A coroutine lambda reads its captures from the closure object, not from its own frame. The
    // named variable therefore has to live until done is set; a temporary would leave the
    // references dangling after the first suspension.
    auto drive = [&](LumoraVpnEngine* e) -> QCoro::Task<> {
        const LumoraVpnEngine::CancelQuery cancelled = [] { return false; };
        const LumoraVpnEngine::StageCallback onStage = [&](const QString& s) {
            waiting = s == text::stage::waitInterface;
        };
        try {
            co_await e->start(coreConfig(), cancelled, onStage);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto attempt = drive(engine.get());
    ASSERT_TRUE(waitUntil([&] { return waiting; }));
    // The start is suspended at this moment. When it resumes, it must notice that the engine is
    // gone and end with the cancellation exception without touching the destroyed object.
    engine.reset();
    ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(10)));
    EXPECT_EQ(failureMessage(failure), ConnectionCancelledException().text());
    // The probe would hang for 20 seconds, so finding it gone within 5 shows that it was ended and
    // not merely left to run out.
    EXPECT_TRUE(waitUntil([&] { return simwin::processTable(simState(), "powershell.exe").isEmpty(); },
                          std::chrono::seconds(5)));
}

TEST_F(EngineCycleTest, RestoresATunnelLeftRunningAndStopsIt)
{
    makeEngine();
    // With no core of ours running, a restore is silent: neither a status nor a log line.
    runTask(engine->restoreOwnedConnection());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(logs.isEmpty());

    // What makes a core ours is the config path on its command line, not who started it. The alias
    // is then read from that config.
    startForeignCore(LumoraVpnEngine::defaultConfigPath(), coreConfig("nl-1", "kept-tun"));
    ASSERT_TRUE(waitUntil([&] { return sim->interfaceNamed("kept-tun").has_value(); }));
    runTask(engine->restoreOwnedConnection());
    // A restored tunnel goes straight to CONNECTED, with no CONNECTING before it.
    EXPECT_EQ(states(), QStringList({"CONNECTED"}));
    EXPECT_EQ(engine->tunAlias(), "kept-tun");
    EXPECT_TRUE(logs.contains("restored existing Lumora tunnel state"));

    logs.clear();
    runTask(engine->stop());
    // Stop-Process ends it hard, leaving routes that the clean-up removes.
    EXPECT_TRUE(logs.contains("removed stale TUN routes")) << logs.join("\n").toStdString();
    EXPECT_TRUE(logs.contains("TUN interface released"));
    EXPECT_EQ(states().last(), "DISCONNECTED");
    EXPECT_FALSE(sim->interfaceNamed("kept-tun"));
}

TEST_F(EngineCycleTest, StaleRoutesOfAHardKilledCoreAreRemovedByTheNextStart)
{
    QProcess* core = startForeignCore(LumoraVpnEngine::defaultConfigPath(), coreConfig("nl-1", "tun0"));
    ASSERT_TRUE(waitUntil([&] { return sim->interfaceNamed("tun0").has_value(); }));
    ::kill(pid_t(core->processId()), SIGKILL);
    // Waits for the killed process to be gone before the leftover interface is examined.
    core->waitForFinished(3000);
    ASSERT_TRUE(sim->interfaceNamed("tun0")); // left behind with its routes

    makeEngine();
    const auto failure = start(coreConfig("nl-1", "tun0"));
    ASSERT_FALSE(failure) << failureMessage(failure).toStdString();
    EXPECT_TRUE(logs.contains("removed stale TUN routes"));
    // Both messages are expected from the one start: routes are found and removed, and another
    // look finds none.
    EXPECT_TRUE(logs.contains("no stale TUN routes found"));
    EXPECT_TRUE(logs.contains("TUN interface released"));
    // The old interface had the same name, so only the owner's process id shows that this one
    // belongs to the new core.
    EXPECT_EQ(sim->interfaceNamed("tun0")->ownerPid, engine->processId());
    runTask(engine->stop(true));
}

TEST_F(EngineCycleTest, QuotesInNamesAndPathsReachTheToolsDecoded)
{
    // Set before anything else, because the config path is built from this folder.
    m_env.set("APPDATA", root() + "/App'Data");
    makeEngine();
    const auto failure = start(coreConfig("nl-1", "it's tun"));
    ASSERT_FALSE(failure) << failureMessage(failure).toStdString();
    EXPECT_TRUE(engine->configPath()->contains("App'Data"));
    ASSERT_TRUE(sim->interfaceNamed("it's tun"));
    engine->confirmConnected();
    runTask(engine->stop(true));
    // The count and stop scripts matched the quoted path; the route scripts saw the name.
    EXPECT_TRUE(logs.contains("removed stale TUN routes")) << logs.join("\n").toStdString();
    EXPECT_FALSE(sim->interfaceNamed("it's tun"));
    EXPECT_TRUE(cores().isEmpty());
}

// PowerShell ends a single-quoted literal at any of five quote characters. In a
// user folder or in the interface name each must come back exactly, and what
// follows it must never run as code.
TEST_F(EngineCycleTest, EveryPowerShellQuoteCharacterInNamesAndPathsComesBackExactly)
{
    // These are the ASCII apostrophe and U+2018 to U+201B. A round for each is needed, since
    // doubling only the ASCII one would still let the others close the literal.
    for (const QString& q : {QString(QChar(u'\'')), QString(QChar(0x2018)), QString(QChar(0x2019)), QString(QChar(0x201A)), QString(QChar(0x201B))}) {
        SCOPED_TRACE(q.toStdString());
        m_env.set("APPDATA", root() + "/O" + q + "Neil");
        // If the quote closed the literal, the text after it would become a statement of its own.
        // The last quote tests the same at the end of the name.
        const QString name = "tun" + q + "; Stop-Computer -Force; " + q;
        makeEngine();
        logs.clear();
        const auto failure = start(coreConfig("nl-1", name));
        ASSERT_FALSE(failure) << failureMessage(failure).toStdString();
        ASSERT_TRUE(sim->interfaceNamed(name));
        engine->confirmConnected();
        runTask(engine->stop(true));
        EXPECT_TRUE(logs.contains("removed stale TUN routes")) << logs.join("\n").toStdString();
        // A script broken by the name would show up as an error line, even where the tunnel itself
        // still came and went.
        EXPECT_FALSE(std::any_of(logs.begin(), logs.end(), [](const QString& l) { return l.contains("error"); }))
            << logs.join("\n").toStdString();
        EXPECT_FALSE(sim->interfaceNamed(name));
        EXPECT_TRUE(cores().isEmpty());
    }
}

// -like reads [ ] ? * and ` in the path as wildcards unless they are escaped.
TEST_F(EngineCycleTest, OurLeftoverInAFolderWithWildcardCharactersIsEndedNotForeign)
{
    // Unescaped, [Work] stands for one character out of W, o, r and k, so the path would not match
    // itself. The leftover would then be counted as another client's core and the start refused.
    m_env.set("APPDATA", root() + "/Ivan [Work]/a`b");
    startForeignCore(LumoraVpnEngine::defaultConfigPath(), coreConfig("nl-1", "tun0"));
    ASSERT_TRUE(waitUntil([&] { return sim->interfaceNamed("tun0").has_value(); }));
    makeEngine();
    const auto failure = start(coreConfig());
    ASSERT_FALSE(failure) << failureMessage(failure).toStdString();
    // Exactly one core means that the leftover was ended and the new one is running.
    EXPECT_EQ(cores().size(), 1);
    runTask(engine->stop(true));
    EXPECT_TRUE(cores().isEmpty());
}

// A core that a kill does not end at once (a driver holds it) is ended with
// its whole tree by the taskkill fallback.
TEST_F(EngineCycleTest, TaskkillEndsACoreThatSurvivesTheKillWithItsChild)
{
    sim->setNodeBehaviour("held", node([](auto& n) { n.survivesKill = true; }));
    makeEngine();
    ASSERT_FALSE(start(coreConfig("held")));
    // Both processes must exist before the stop, or the test would not show that the child goes as
    // well.
    ASSERT_TRUE(waitUntil([&] { return cores().size() == 2; })); // the core and its child
    engine->confirmConnected();
    logs.clear();
    runTask(engine->stop(true));
    // The counterpart of the ordinary stop, where taskkill must not be called at all.
    EXPECT_TRUE(invocations().contains("taskkill"));
    EXPECT_TRUE(waitUntil([&] { return cores().isEmpty(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(logs.contains("removed stale TUN routes")) << logs.join("\n").toStdString();
    EXPECT_FALSE(sim->interfaceNamed("tun0"));
    EXPECT_EQ(engine->state(), "DISCONNECTED");
}

// A tool that cannot start is reported as such, not as a verdict of the tool.
TEST_F(EngineCycleTest, ToolsThatCannotStartPassTheirStartFailureOn)
{
    makeEngine();
    engine->setSystemTools(SystemTools::inFolder(sim->systemFolderHidingTools(simSystemDir(), {"cmd.exe"})));
    EXPECT_THROW(runTask(engine->isAdmin()), ProcessStartException);
    auto failure = start(coreConfig());
    const QString cmd = simState() + "/shadow-system32/cmd.exe";
    EXPECT_TRUE(failureMessage(failure).startsWith("ProcessException: " + cmd + " could not be started"))
        << failureMessage(failure).toStdString();
    EXPECT_TRUE(statuses.isEmpty());

    // The readiness probe: PowerShell disappears once the core is launched.
    engine->setSystemTools(simSystemTools());
    const QString hidden = sim->systemFolderHidingTools(simSystemDir(), {"WindowsPowerShell/v1.0/powershell.exe"});
    failure = nullptr;
    try {
        runTask(engine->start(coreConfig(), [] { return false; },
                              [&](const QString& stage) {
                                  if (stage == text::stage::launch)
                                      engine->setSystemTools(SystemTools::inFolder(hidden));
                              }),
                std::chrono::seconds(40));
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_TRUE(failureMessage(failure).startsWith("ProcessException: " + QDir::toNativeSeparators(hidden) +
                                                   "/WindowsPowerShell/v1.0/powershell.exe could not be started"))
        << failureMessage(failure).toStdString();
    EXPECT_EQ(engine->state(), "DISCONNECTED");
    EXPECT_TRUE(waitUntil([&] { return cores().isEmpty(); }, std::chrono::seconds(3)));
}

TEST_F(EngineCycleTest, CrashedNetshCountsTheInterfaceAsPresent)
{
    // Put into the simulation directly, with a route but no core behind it, so only the clean-up
    // can change it.
    simwin::SimInterface left;
    left.name = "tun0";
    left.routes = {"0.0.0.0/1"};
    sim->putInterface(left);
    simwin::ToolFault crash;
    crash.crash = true;
    sim->setFault("netsh.exe", crash);
    makeEngine();
    runTask(engine->cleanupTunRoutes("tun0"));
    // With netsh crashed nobody knows whether the interface exists. Treating it as present costs
    // one needless script run at worst, while treating it as absent would leave the stale routes
    // in place.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString& l) { return l.startsWith("TUN presence check skipped: "); }))
        << logs.join("\n").toStdString();
    EXPECT_TRUE(logs.contains("removed stale TUN routes"));
    EXPECT_TRUE(sim->interfaceNamed("tun0")->routes.isEmpty());
}

TEST_F(EngineCycleTest, UnreadableConfigFileLeavesTheRestoreAlone)
{
    const QString path = LumoraVpnEngine::defaultConfigPath();
    startForeignCore(path, coreConfig("nl-1", "tun0"));
    ASSERT_TRUE(waitUntil([&] { return sim->interfaceNamed("tun0").has_value(); }));
    // Running, but its file can no longer be read (here: a folder in its place).
    ASSERT_TRUE(QFile::remove(path));
    // A folder at the path makes opening it as a file fail while the path still exists.
    ASSERT_TRUE(QDir().mkpath(path));
    makeEngine();
    runTask(engine->restoreOwnedConnection());
    EXPECT_TRUE(statuses.isEmpty());
    // With the config unreadable the alias is unknown, so the running core is not taken over and
    // nothing is reported.
    EXPECT_EQ(engine->state(), "DISCONNECTED");
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(EngineCycleTest, HangingIpconfigIsEndedAndTheLaunchGoesOn)
{
    simwin::ToolFault hang;
    hang.hangSeconds = 20;
    sim->setFault("ipconfig.exe", hang);
    EngineLimits limits = fastLimits();
    limits.ipconfig = std::chrono::milliseconds(500);
    makeEngine(limits);
    // A check that runs out of time does not count as a foreign VPN found, so the start still
    // succeeds.
    ASSERT_FALSE(start(coreConfig()));
    EXPECT_TRUE(logs.contains("foreign VPN check timed out"));
    // The timed-out tool must be ended, not just left behind.
    EXPECT_FALSE(toolsRunning().contains("ipconfig.exe"));
    runTask(engine->stop(true));
}

// Listings as Windows writes them: a dotted section title, and a Russian
// Windows writing in code page 866.
TEST_F(EngineCycleTest, ForeignAdaptersInListingsAsWindowsWritesThem)
{
    simwin::SimAdapter tap;
    tap.name = "Ethernet 3";
    tap.description = "TAP-Windows Adapter V9";
    // Only the connection state keeps this adapter from counting as a foreign VPN, so the listing
    // has to be read section by section.
    tap.connected = false;
    sim->addAdapter(tap);
    simwin::SimAdapter isatap;
    // The dots and braces in this name end up in a section title, and a parser that takes the
    // title apart wrongly could credit its address to the TAP adapter above.
    isatap.name = "isatap.{5B3A7C1D-19A2-4A10-8052-B4C04F4B4E32}";
    isatap.kind = "Tunnel";
    isatap.description = "Microsoft ISATAP Adapter";
    isatap.ipv6 = "fe80::5efe:c0a8:114";
    sim->addAdapter(isatap);
    makeEngine();
    auto failure = start(coreConfig());
    ASSERT_FALSE(failure) << failureMessage(failure).toStdString(); // the disconnected TAP stays disconnected
    runTask(engine->stop(true));

    sim->setIpconfigLayout("ru");
    // Guards the premise of this half: the listing arrives in code page 866, so the Cyrillic text
    // has to be decoded from it.
    ASSERT_EQ(sim->consoleCodePage(), 866);
    simwin::SimAdapter wg;
    wg.name = QStringLiteral("Подключение WireGuard");
    wg.kind = "Unknown";
    wg.description = QStringLiteral("Туннель WireGuard");
    wg.ipv4 = "10.8.0.2";
    sim->addAdapter(wg);
    failure = start(coreConfig());
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ForeignVpnActiveException& e) {
        EXPECT_EQ(e.interfaceName, "WireGuard");
    } catch (...) {
        ADD_FAILURE() << failureMessage(failure).toStdString();
    }
}

TEST_F(EngineCycleTest, CoreExitWhileConnectedReportsDisconnectedAndCleansUp)
{
    // Late enough that even a slow machine finishes the launch before the core exits.
    sim->setNodeBehaviour("short", node([](auto& n) {
                              // The exit comes after three seconds with no stop requested, so the
                              // engine has to notice it by itself.
                              n.exitAfterMs = 3000;
                              n.lastError = "ERROR connection lost";
                          }));
    makeEngine();
    ASSERT_FALSE(start(coreConfig("short")));
    engine->confirmConnected();
    ASSERT_TRUE(waitUntil([&] { return engine->state() == "DISCONNECTED"; }, std::chrono::seconds(8)));
    EXPECT_TRUE(logs.contains("sing-box stopped: exit=1"));
    // The state changes before the clean-up has finished, so its closing line is waited for and
    // not checked at once.
    ASSERT_TRUE(waitUntil([&] { return logs.last() == "cleanupTunRoutes completed"; }, std::chrono::seconds(5)));
    EXPECT_FALSE(engine->durationTimerRunning());
}

TEST_F(EngineCycleTest, DisposeWithARunningCoreLeavesNoneBehind)
{
    makeEngine();
    ASSERT_FALSE(start(coreConfig()));
    engine->confirmConnected();
    engine->dispose();
    // The timer is stopped by the time dispose returns. Ending the core takes longer and needs the
    // event loop, which is why it is polled for below.
    EXPECT_FALSE(engine->durationTimerRunning());
    ASSERT_TRUE(waitUntil([&] { return cores().isEmpty() && engine->state() == "DISCONNECTED"; }, std::chrono::seconds(10)));
}

TEST_F(EngineCycleTest, IsAdminFollowsNetSession)
{
    makeEngine();
    EXPECT_TRUE(runTask(engine->isAdmin()));
    sim->setAdministrator(false);
    // The same engine gives a different answer once the rights change, so the result must not be
    // cached.
    EXPECT_FALSE(runTask(engine->isAdmin()));
}

} // namespace
