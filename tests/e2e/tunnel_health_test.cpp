// Episodes of a connected tunnel going bad, against the simulated Windows, the
// stand-in core with its control API and the sandbox: the real controller and
// engine, the health limits shortened.
#include "unit/app/home_fixture.h"
#include "app/status_texts.h"
#include "config/vpn_candidates.h"
#include "platform/pending_work.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <QTest>

using namespace lumora;
using namespace lumora::test::flow;
using namespace std::chrono_literals;

namespace {

// The nodes the sandbox's default subscription gives candidates for.
QStringList candidateTags()
{
    QFile doc(SandboxProcess::defaultSubscriptionPath());
    doc.open(QIODevice::ReadOnly);
    QStringList tags;
    for (const auto& c : buildWindowsVpnCandidates(QString::fromUtf8(doc.readAll())))
        tags << c.tag();
    return tags;
}

class TunnelHealthTest : public HomeFixture {
protected:
    static HealthLimits fastHealth()
    {
        HealthLimits l;
        l.sampleInterval = 100ms;
        l.stallWindow = 500ms;
        l.idleWindow = 2s;
        l.probeInterval = 300ms;
        l.offlinePoll = 300ms;
        l.lostAfter = 1500ms;
        l.eventRecheck = 500ms;
        l.reconnectPauses = {100ms, 200ms, 300ms, 300ms, 300ms};
        l.reconnectPauseAfter = 300ms;
        l.coreDelayProbe = 1000ms;
        l.controlRequest = 1000ms;
        return l;
    }

    LumoraHomeState& connectedHome(HealthLimits health = fastHealth())
    {
        HomeEnvironment env = environment();
        env.healthLimits = health;
        LumoraHomeState& h = create(std::move(env));
        QObject::connect(&h, &LumoraHomeState::changed, [this, &h] {
            const QString title = statusTitle(h.fields());
            if (titles.isEmpty() || titles.last() != title)
                titles << title;
        });
        runTask(h.whenStarted(), 30s);
        sandbox->setAccount({{"token", h.fields().authToken.toStdString()}, {"accessDays", 30}});
        runTask(h.startVpn(), 60s);
        EXPECT_TRUE(h.fields().connected);
        EXPECT_TRUE(h.healthWatchRunning());
        return h;
    }

    QList<long long> corePids() const
    {
        QList<long long> pids;
        for (const auto& p : simwin::processTable(simState(), "sing-box.exe"))
            pids << p.pid;
        return pids;
    }
    bool routesLeft() const
    {
        for (const auto& iface : sim->interfaces())
            if (!iface.routes.isEmpty())
                return true;
        return false;
    }
    void expectNothingLeft()
    {
        EXPECT_TRUE(waitUntil([&] { return corePids().isEmpty(); }, 5s));
        EXPECT_TRUE(waitUntil([&] { return !routesLeft(); }, 5s)) << "routes left on our interface";
    }
    void stallEveryNode(bool on)
    {
        for (const QString& tag : nodes)
            sim->setNodeStalled(tag, on);
    }
    // Once reconnecting, the title never falls back to a first connect's.
    void expectTitlesOfAReconnect()
    {
        const qsizetype from = titles.indexOf("Переподключаем");
        ASSERT_GE(from, 0) << titles.join(" | ").toStdString();
        for (qsizetype i = from; i < titles.size(); ++i)
            EXPECT_NE(titles[i], "Подключаем") << titles.join(" | ").toStdString();
    }

    // An earlier run's core, still running with our runtime configuration for
    // the first node, its routes up.
    qint64 startEarlierRunsCore()
    {
        QFile doc(SandboxProcess::defaultSubscriptionPath());
        doc.open(QIODevice::ReadOnly);
        const auto candidates = buildWindowsVpnCandidates(QString::fromUtf8(doc.readAll()));
        const QString runtime = appData() + "/Lumora VPN/runtime";
        QDir().mkpath(runtime);
        const QString configPath = QDir::toNativeSeparators(runtime + "/lumora-sing-box.json");
        QFile config(configPath);
        config.open(QIODevice::WriteOnly);
        config.write(candidates.first().configJson().toUtf8());
        config.close();
        qint64 pid = 0;
        const QString core = lumora::test::binDir() + "/data/lumora_assets/third_party/sing-box/sing-box.exe";
        QProcess::startDetached(core, {"run", "-c", configPath}, runtime, &pid);
        EXPECT_TRUE(waitUntil([&] { return routesLeft(); }, 10s));
        return pid;
    }

    QStringList titles;
    const QStringList nodes = candidateTags();
};

} // namespace

// The node stops answering; the monitor gives the tunnel up, and the same node,
// working again, takes it back.
TEST_F(TunnelHealthTest, StallIsLostThenReconnectedOnTheSameNode)
{
    LumoraHomeState& h = connectedHome();
    const QString inUse = h.fields().lastSuccessfulNodeTag;
    const auto pidsBefore = corePids();
    QElapsedTimer clock;
    clock.start();
    sim->setNodeStalled(inUse, true);
    ASSERT_TRUE(waitUntil([&] { return h.fields().reconnecting; }, 20s));
    const qint64 lostAfterMs = clock.elapsed();
    EXPECT_LT(lostAfterMs, 5000); // idle window + lost limit, shortened
    EXPECT_EQ(statusSubtitle(h.fields()).left(34), "Связь с сервером пропала, попытка ");
    EXPECT_EQ(h.fields().vpnStatus, "connecting");
    sim->setNodeStalled(inUse, false);
    ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 30s));
    EXPECT_EQ(h.fields().lastSuccessfulNodeTag, inUse);
    EXPECT_NE(corePids(), pidsBefore); // a new core
    EXPECT_EQ(corePids().size(), 1);
    EXPECT_TRUE(h.healthWatchRunning());
    expectTitlesOfAReconnect();
    EXPECT_TRUE(debug->contains("tunnel lost: no probe answered through " + inUse + "; reconnecting"));
    std::printf("stall to lost: %lld ms\n", static_cast<long long>(lostAfterMs));
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

TEST_F(TunnelHealthTest, ADeadNodeGivesWayToTheNext)
{
    LumoraHomeState& h = connectedHome();
    // The node in use: on a loaded machine the first connect may already have moved on.
    const QString dead = h.fields().lastSuccessfulNodeTag;
    QString next;
    for (const QString& tag : nodes)
        if (next.isEmpty() && tag != dead)
            next = tag;
    sim->setNodeStalled(dead, true);
    ASSERT_TRUE(waitUntil([&] { return h.fields().reconnecting; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 40s));
    // The lost node once more, then the order of the list without it.
    EXPECT_EQ(h.fields().lastSuccessfulNodeTag, next);
    expectTitlesOfAReconnect();
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

TEST_F(TunnelHealthTest, EveryNodeDeadFetchesTheConfigurationAgain)
{
    LumoraHomeState& h = connectedHome();
    const int fetched = sandbox->requests("/api/app/vpn/config").size();
    stallEveryNode(true);
    ASSERT_TRUE(waitUntil([&] { return h.fields().reconnecting; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return int(sandbox->requests("/api/app/vpn/config").size()) > fetched; }, 90s));
    // Fetched again only after every node of the round failed.
    ASSERT_GE(nodes.size(), 2);
    for (const QString& tag : nodes)
        EXPECT_TRUE(debug->contains("start: " + tag)) << tag.toStdString();
    EXPECT_GE(h.fields().reconnectRound, 1);
    stallEveryNode(false);
    ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 60s));
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

// An offline machine is no node's fault: the core stays, no node is tried,
// and the tunnel is back with the network.
TEST_F(TunnelHealthTest, OfflineWaitsForTheNetworkWithoutCyclingNodes)
{
    LumoraHomeState& h = connectedHome();
    const auto pidsBefore = corePids();
    sim->setOffline(true);
    ASSERT_TRUE(waitUntil([&] { return h.fields().waitingForNetwork; }, 20s));
    EXPECT_EQ(statusSubtitle(h.fields()), "Нет подключения к интернету");
    EXPECT_EQ(statusTitle(h.fields()), "Переподключаем");
    QTest::qWait(2000);
    EXPECT_EQ(corePids(), pidsBefore);
    EXPECT_FALSE(debug->contains("reconnect round"));
    sim->setOffline(false);
    ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 20s));
    EXPECT_EQ(corePids(), pidsBefore); // the same core carries it again
    EXPECT_TRUE(debug->contains("the tunnel carries traffic again"));
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

// The network goes once the lost node's core is stopped: its retry fails, and
// the round waits for the network before it blames the next node.
TEST_F(TunnelHealthTest, OfflineBetweenNodesWaitsInsteadOfTryingTheNext)
{
    LumoraHomeState& h = connectedHome();
    const QString log = root() + "/invocations.log";
    QFile::remove(log);
    m_env.set("LUMORA_SIM_INVOCATION_LOG", log);
    auto coreLaunches = [&] {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(f.readAll()).count("sing-box.exe run"));
    };
    // The episode needs the next node (FI) still untried: a first connect that
    // already moved past DE says so here instead of waiting for nothing.
    ASSERT_EQ(h.fields().lastSuccessfulNodeTag, "DE-Reality-1");
    sim->setNodeStalled("DE-Reality-1", true);
    ASSERT_TRUE(waitUntil([&] { return debug->contains("reconnect round 1"); }, 20s));
    sim->setOffline(true);
    ASSERT_TRUE(waitUntil([&] { return h.fields().waitingForNetwork; }, 30s));
    EXPECT_EQ(statusSubtitle(h.fields()), "Нет подключения к интернету");
    EXPECT_EQ(statusTitle(h.fields()), "Переподключаем");
    const int launches = coreLaunches();
    EXPECT_LE(launches, 1); // the lost node's retry at most
    QTest::qWait(2000);
    EXPECT_EQ(coreLaunches(), launches) << "a node was tried while offline";
    EXPECT_FALSE(debug->contains("start: FI-Reality-1"));
    EXPECT_TRUE(h.fields().waitingForNetwork);
    sim->setOffline(false);
    ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 40s));
    EXPECT_FALSE(h.fields().waitingForNetwork);
    EXPECT_EQ(h.fields().lastSuccessfulNodeTag, "FI-Reality-1");
    EXPECT_TRUE(debug->contains("the network is back"));
    expectTitlesOfAReconnect();
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

// The wait for the network is long between looks; each way out ends it at once
// all the same, and nothing of it stays pending.
TEST_F(TunnelHealthTest, EachWayOutEndsAnOfflineWaitAtOnce)
{
    HealthLimits slowLooks = fastHealth();
    slowLooks.offlinePoll = 60s;
    for (const char* way : {"disconnect", "cancel", "exit"}) {
        SCOPED_TRACE(way);
        LumoraHomeState& h = connectedHome(slowLooks);
        const QString inUse = h.fields().lastSuccessfulNodeTag;
        sim->setNodeStalled(inUse, true);
        ASSERT_TRUE(waitUntil([&] { return debug->contains("reconnect round 1"); }, 20s));
        sim->setOffline(true);
        ASSERT_TRUE(waitUntil([&] { return h.fields().waitingForNetwork; }, 30s));
        const QString w = way;
        if (w == "disconnect")
            runTask(h.toggleVpn(), 30s);
        else if (w == "cancel")
            runTask(h.cancelVpnStart(), 30s);
        else
            EXPECT_TRUE(runTask(h.requestExit(), 30s));
        EXPECT_TRUE(PendingWork::settle(5s)) << "the offline wait is still pending";
        expectNothingLeft();
        if (w != "exit") {
            EXPECT_FALSE(h.fields().reconnecting);
            EXPECT_FALSE(h.fields().waitingForNetwork);
        }
        sim->setOffline(false);
        sim->setNodeStalled(inUse, false);
        home.reset();
        titles.clear();
        debug->lines.clear();
    }
}

// A resume is a reason to look, not to restart.
TEST_F(TunnelHealthTest, ResumeProbesAfterThePauseAndKeepsAHealthyTunnel)
{
    HealthLimits quiet = fastHealth();
    quiet.idleWindow = 60s;
    LumoraHomeState& h = connectedHome(quiet);
    ASSERT_TRUE(waitUntil([&] { return h.fields().trafficVerified; }, 10s));
    // The core's counters reach the screen: the probes' bytes, both ways.
    ASSERT_TRUE(waitUntil([&] { return h.fields().trafficKnown && h.fields().downTotal > 0 && h.fields().upTotal > 0; }, 5s));
    EXPECT_TRUE(trafficText(h.fields()).startsWith(QString("↓") + QChar(0x00A0)));
    const auto pidsBefore = corePids();
    const int probesBefore = sandbox->requests("/probe/telegram").size();
    h.onSystemEvent("resume");
    QTest::qWait(300);
    EXPECT_EQ(int(sandbox->requests("/probe/telegram").size()), probesBefore);
    ASSERT_TRUE(waitUntil([&] { return int(sandbox->requests("/probe/telegram").size()) > probesBefore; }, 5s));
    QTest::qWait(1000);
    EXPECT_TRUE(h.fields().connected);
    EXPECT_FALSE(h.healthMonitor().suspect());
    EXPECT_EQ(corePids(), pidsBefore);
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

// While every node is dead the reconnect runs on; each way out ends it at once.
TEST_F(TunnelHealthTest, DisconnectCancelOrExitDuringAReconnectLeaveNothing)
{
    for (const char* way : {"disconnect", "cancel", "exit"}) {
        SCOPED_TRACE(way);
        LumoraHomeState& h = connectedHome();
        stallEveryNode(true);
        ASSERT_TRUE(waitUntil([&] { return h.fields().reconnecting && debug->contains("reconnect round"); }, 20s));
        const QString w = way;
        if (w == "disconnect")
            runTask(h.toggleVpn(), 30s);
        else if (w == "cancel")
            runTask(h.cancelVpnStart(), 30s);
        else
            EXPECT_TRUE(runTask(h.requestExit(), 30s));
        expectNothingLeft();
        QTest::qWait(500); // nothing starts again afterwards
        EXPECT_TRUE(corePids().isEmpty());
        if (w != "exit") {
            EXPECT_FALSE(h.fields().connecting);
            EXPECT_FALSE(h.fields().reconnecting);
            EXPECT_EQ(h.fields().vpnStatus, "idle");
        }
        stallEveryNode(false);
        home.reset();
        titles.clear();
    }
}

// A tunnel an earlier run left behind is proven before it is called connected;
// one that carries nothing is stopped without a word of "connected".
TEST_F(TunnelHealthTest, ARestoredTunnelIsProvenBeforeItIsShownConnected)
{
    for (const bool carries : {false, true}) {
        SCOPED_TRACE(carries ? "carries traffic" : "carries nothing");
        sim->setNodeStalled(nodes.first(), !carries);
        const qint64 pid = startEarlierRunsCore();
        HomeEnvironment env = environment();
        env.healthLimits = fastHealth();
        bool everConnected = false;
        QStringList shown;
        LumoraHomeState& h = create(std::move(env));
        QObject::connect(&h, &LumoraHomeState::changed, [&] { everConnected |= h.fields().connected; });
        QObject::connect(&h, &LumoraHomeState::snackChanged, [&](const QString& t) { shown << t; });
        if (carries) {
            ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 20s));
            EXPECT_TRUE(h.healthWatchRunning());
            EXPECT_TRUE(simwin::processAlive(pid));
            runTask(h.stopVpn(), 30s);
        } else {
            ASSERT_TRUE(waitUntil([&] { return shown.contains(home_texts::restoredTunnelSilent); }, 20s));
            EXPECT_FALSE(everConnected);
            EXPECT_FALSE(h.fields().connecting);
            EXPECT_NE(statusSubtitle(h.fields()).left(20), "Подключение работает");
        }
        expectNothingLeft();
        home.reset();
    }
}

// Ten minutes of a healthy connection on a clock twenty times as fast (a
// faster one turns a busy machine's pauses into lost tunnels): no tool
// or other child process is started, and an idle tunnel costs one probe pair a
// window (the documented limits, on the fast clock).
TEST_F(TunnelHealthTest, TenHealthyMinutesStartNoChildProcess)
{
    constexpr int speed = 20;
    HealthLimits limits; // the documented ones
    limits.sampleInterval = std::chrono::milliseconds(1000 / speed);
    HomeEnvironment env = environment();
    env.healthLimits = limits;
    const auto steadyStart = std::chrono::steady_clock::now();
    const auto wallStart = std::chrono::system_clock::now();
    env.healthClock = [=] {
        const auto real = std::chrono::steady_clock::now() - steadyStart;
        const auto fast = std::chrono::duration_cast<std::chrono::steady_clock::duration>(real * speed);
        return HealthInstant{steadyStart + fast,
                             wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(fast)};
    };
    LumoraHomeState& h = create(std::move(env));
    runTask(h.whenStarted(), 30s);
    sandbox->setAccount({{"token", h.fields().authToken.toStdString()}, {"accessDays", 30}});
    runTask(h.startVpn(), 60s);
    ASSERT_TRUE(h.fields().connected);
    ASSERT_TRUE(waitUntil([&] { return h.fields().trafficVerified; }, 10s));
    bool alwaysConnected = true;
    QObject::connect(&h, &LumoraHomeState::changed, [&] { alwaysConnected &= h.fields().connected; });
    const QString log = root() + "/invocations.log";
    QFile::remove(log);
    m_env.set("LUMORA_SIM_INVOCATION_LOG", log);
    const int probesBefore = sandbox->requests("/probe/telegram").size();
    const auto pidsBefore = corePids();

    QTest::qWait(600 * 1000 / speed); // ten minutes on the health clock
    EXPECT_TRUE(alwaysConnected) << debug->lines.filter("tunnel").join("\n").toStdString();
    EXPECT_EQ(corePids(), pidsBefore);
    EXPECT_FALSE(QFile::exists(log)) << "a tool was started while the tunnel was healthy";
    const int probes = int(sandbox->requests("/probe/telegram").size()) - probesBefore;
    EXPECT_GE(probes, 3);
    EXPECT_LE(probes, 6); // 600 s / 120 s, and one at most late
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}
