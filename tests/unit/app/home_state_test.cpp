#include "unit/app/home_fixture.h"
#include "app/status_texts.h"

using namespace lumora;
using namespace lumora::test;
using namespace lumora::test::flow;
using namespace std::chrono_literals;

namespace {
class HomeStateTest : public HomeFixture {};
} // namespace

TEST_F(HomeStateTest, InitialFieldsAndClocks)
{
    LumoraHomeState& h = create();
    const HomeFields& f = h.fields();
    EXPECT_EQ(f.vpnStatus, "inactive");
    EXPECT_EQ(f.connectionStageText, "Готовим подключение…");
    EXPECT_EQ(f.accessUntil, "--.--");
    EXPECT_EQ(f.lastConnectedServer, "Автоматически");
    EXPECT_EQ(h.lists().tariffs.size(), 3);
    EXPECT_EQ(h.lists().serverOptions.first().code, "AUTO");
    EXPECT_EQ(h.spin().period(), 96s);
    EXPECT_EQ(h.pulse().period(), 2400ms);
    // Half of the 96 second period gives 0.5.
    EXPECT_DOUBLE_EQ(h.spin().valueAt(48s), 0.5);
    // The pulse runs forth and back, and its period covers one direction. It peaks at 2400 ms, and
    // 1200 ms later it has come half the way down: 1 - 1200 / 2400 = 0.5.
    EXPECT_DOUBLE_EQ(h.pulse().valueAt(3600ms), 0.5); // on the way back
    EXPECT_DOUBLE_EQ(h.pulse().valueAt(2400ms), 1.0);
    const AppVersion v = runTask(h.appVersionFuture());
    EXPECT_TRUE(v.isKnown());
}

TEST_F(HomeStateTest, EngineStatusTable)
{
    LumoraHomeState& h = create();
    int notifications = 0;
    QObject::connect(&h, &LumoraHomeState::changed, [&] { ++notifications; });
    struct Case {
        const char* name;
        std::function<void(HomeFields&)> before;
        VpnEngineStatus status;
        bool connected, connecting;
        QString vpnStatus;
    };
    // DISCONNECTED depends on what the fields say already. During an attempt that was not
    // cancelled it changes nothing, and after an error the error stays. Otherwise it ends in
    // "idle" with access and "inactive" without. A word the state does not know leaves the status
    // alone.
    const Case cases[] = {
        {"connected", [](HomeFields&) {}, {"CONNECTED", "00:00:05"}, true, false, "connected"},
        {"connecting", [](HomeFields&) {}, {"CONNECTING", "00:00:00"}, false, true, "connecting"},
        {"cleanup inside a running attempt",
         [](HomeFields& f) { f.connecting = true; f.cancelRequested = false; f.vpnStatus = "connecting"; },
         {"DISCONNECTED", "00:00:00"}, false, true, "connecting"},
        {"after a failed attempt", [](HomeFields& f) { f.vpnStatus = "error"; }, {"DISCONNECTED", "00:00:00"},
         false, false, "error"},
        {"while a cancel waits",
         [](HomeFields& f) { f.connecting = true; f.cancelRequested = true; f.accessActive = true; f.trafficVerified = true; },
         {"DISCONNECTED", "00:00:00"}, false, false, "idle"},
        {"plain disconnect, no access", [](HomeFields& f) { f.connected = true; f.accessActive = false; },
         {"DISCONNECTED", "00:00:00"}, false, false, "inactive"},
        {"unknown word", [](HomeFields& f) { f.vpnStatus = "idle"; }, {"PAUSED", "00:00:09"}, false, false, "idle"},
    };
    for (const Case& c : cases) {
        // Starts each case from default fields, so nothing carries over from the one before.
        h.update([&](HomeFields& f) {
            f = HomeFields{};
            c.before(f);
        });
        // Set back after update(), so that only notifications caused by the engine status are
        // counted.
        notifications = 0;
        h.handleVpnStatus(c.status);
        EXPECT_EQ(notifications, 1) << c.name;
        EXPECT_EQ(h.fields().connected, c.connected) << c.name;
        EXPECT_EQ(h.fields().connecting, c.connecting) << c.name;
        EXPECT_EQ(h.fields().vpnStatus, c.vpnStatus) << c.name;
        // The duration is taken over in every case, even with the unknown word, where it becomes
        // "00:00:09".
        EXPECT_EQ(h.fields().connectionDuration, c.status.duration) << c.name;
        EXPECT_FALSE(h.fields().connected && h.fields().connecting) << c.name;
    }
    EXPECT_FALSE(h.fields().trafficVerified);
}

TEST_F(HomeStateTest, MessagesReplaceEachOtherAndDetachDropsEverything)
{
    LumoraHomeState& h = create();
    QStringList shown;
    QObject::connect(&h, &LumoraHomeState::snackChanged, [&](const QString& t) { shown << t; });
    h.showSnack("первое");
    h.showSnack("второе");
    EXPECT_EQ(h.currentSnack(), "второе");
    EXPECT_EQ(shown, (QStringList{"первое", "второе"}));

    // After this call neither messages nor engine statuses may change the state, so the values
    // from before must remain.
    h.detach();
    h.showSnack("после");
    h.handleVpnStatus({"CONNECTED", "00:00:01"});
    EXPECT_EQ(h.currentSnack(), "второе");
    EXPECT_FALSE(h.fields().connected);
}

TEST_F(HomeStateTest, LogLinesAreRedactedInDebugOutputAndFile)
{
    LumoraHomeState& h = create();
    h.logVpn("fetch https://x.example/api/sub/SECRET token=abc");
    // The file is written asynchronously, so reading it without this wait could miss the line.
    runTask(h.fileLogger().pending());
    // Two rules apply to one line: the path part after api/sub/ and the value after token= are
    // both replaced, while the text around them stays readable.
    EXPECT_TRUE(debug->contains("[LumoraWindows] fetch https://x.example/api/sub/[redacted] token=[redacted]"));
    QFile log(localAppData() + "/LumoraVPN/logs/lumora.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("api/sub/[redacted] token=[redacted]"));
    EXPECT_FALSE(text.contains("SECRET"));
}

TEST_F(HomeStateTest, StagesKeepTheLastEighteenAndLogEveryOne)
{
    LumoraHomeState& h = create();
    h.markConnectionStage("до сброса");
    // The first stage starts the clock, so its own elapsed time is zero.
    EXPECT_EQ(h.fields().stageTimings.first().value(), "0 мс");
    h.update([&](HomeFields&) { h.resetConnectionTimings(); });
    for (int i = 0; i < 24; ++i)
        h.markConnectionStage(QString("stage %1").arg(i));
    ASSERT_EQ(h.fields().stageTimings.size(), 18);
    // 24 stages, numbered 0 to 23, with room for 18: the oldest six are dropped and number 6
    // becomes the first.
    EXPECT_EQ(h.fields().stageTimings.first().stage, "stage 6");
    EXPECT_TRUE(debug->contains("[LumoraWindows] stage stage 23: "));
    h.detach();
    h.markConnectionStage("detached");
    EXPECT_EQ(h.fields().stageTimings.last().stage, "stage 23");
    // A detached state no longer records the stage in its fields, but the line still reaches the
    // debug output.
    EXPECT_TRUE(debug->contains("[LumoraWindows] stage detached: "));
}

TEST_F(HomeStateTest, OpenExternalShowsTheFailureText)
{
    LumoraHomeState& h = create();
    runTask(h.openExternal("https://t.me/lumora", "Не удалось открыть канал Lumora"));
    EXPECT_EQ(opener->openedTexts(), QStringList{"https://t.me/lumora"});
    EXPECT_EQ(h.currentSnack(), "");
    // The address is the same as before, so the changed answer of the opener is what brings up the
    // message.
    opener->answer = false;
    runTask(h.openExternal("https://t.me/lumora", "Не удалось открыть поддержку"));
    EXPECT_EQ(h.currentSnack(), "Не удалось открыть поддержку");
    runTask(h.openExternal("not a url", "Не удалось открыть оплату"));
    EXPECT_EQ(h.currentSnack(), "Не удалось открыть оплату");
}

TEST_F(HomeStateTest, ExitRequestIsBoundedWhenTheStopHangs)
{
    HomeEnvironment env = environment();
    env.limits.exitStopLimit = 800ms;
    // Raised far above the 3 second hang, so that the engine's own limit plays no part and the
    // exit limit of 800 ms is the short one.
    env.engineLimits.powerShell = 20s;
    LumoraHomeState& h = create(std::move(env));
    simwin::ToolFault hang;
    hang.hangSeconds = 3;
    sim->setFault("powershell.exe", hang);
    const qint64 before = h.fields().connectAttempt;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(runTask(h.requestExit(), 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(h.fields().cancelRequested);
    // Besides asking for a cancel, leaving moves the attempt number on by exactly one.
    EXPECT_EQ(h.fields().connectAttempt, before + 1);
    sim->clearFault("powershell.exe");
    // The hung tool finishes by itself; nothing of this test may outlive it.
    EXPECT_TRUE(waitUntil([&] { return simwin::processTable(simState(), "powershell.exe").isEmpty(); }, 15s));
}

TEST_F(HomeStateTest, StopThatTimesOutSaysWhatToDoAndLogsTheDetail)
{
    HomeEnvironment env = environment();
    // The reverse of the exit test: here the PowerShell limit is shorter than the 2 second hang,
    // so the stop itself fails with a timeout.
    env.engineLimits.powerShell = 300ms;
    LumoraHomeState& h = create(std::move(env));
    simwin::ToolFault hang;
    hang.hangSeconds = 2;
    sim->setFault("powershell.exe", hang);
    runTask(h.stopVpn(), 20s);
    // The user reads what to do next, while the exception with its technical wording goes to the
    // log only.
    EXPECT_EQ(h.currentSnack(), "Не удалось отключить VPN: Windows не ответила вовремя, попробуйте ещё раз через минуту");
    EXPECT_TRUE(debug->contains("stop failed: TimeoutException: PowerShell timed out"));
    // A failed stop must release busy as well.
    EXPECT_FALSE(h.fields().busy);
    sim->clearFault("powershell.exe");
    EXPECT_TRUE(waitUntil([&] { return simwin::processTable(simState(), "powershell.exe").isEmpty(); }, 15s));
}

TEST(HomeLimitsTest, Defaults)
{
    const HomeLimits l;
    EXPECT_EQ(l.probeTimeout, 5s);
    EXPECT_EQ(l.publicIpTimeout, 5s);
    EXPECT_EQ(l.paymentPollInterval, 5s);
    EXPECT_EQ(l.paymentPollCount, 15);
    EXPECT_EQ(l.diagnosticsAdminCheck, 3s);
    EXPECT_EQ(l.updateCheckInterval, 24h);
    EXPECT_EQ(l.exitStopLimit, 15s);
    EXPECT_EQ(l.exitSettle, 3s);
    EXPECT_EQ(l.postConnectCheckPause, 700ms);
}
