// The steps before a launch, started one after the other or overlapped: the
// same outcome, message and precedence, nothing left running after a failure,
// and no leftover of ours ended by a launch that is refused before that step.
#include "engine/engine_texts.h"
#include "engine_fixture.h"

using namespace lumora;
using namespace lumora::test;
namespace text = lumora::engine_texts;

namespace {

using Order = EngineLimits::PreLaunchOrder;

class PreLaunchTest : public EngineFixture, public ::testing::WithParamInterface<Order> {
protected:
    EngineLimits limits() const
    {
        EngineLimits l = fastLimits();
        l.preLaunch = GetParam();
        l.powerShell = std::chrono::milliseconds(1500);
        return l;
    }
    qint64 startOurLeftover()
    {
        startForeignCore(LumoraVpnEngine::defaultConfigPath(), coreConfig());
        [&] { ASSERT_TRUE(waitUntil([&] { return sim->interfaceNamed("tun0").has_value(); })); }();
        return cores().value(0).pid;
    }
    void slowDown(const QString& tool, int ms)
    {
        simwin::ToolFault slow;
        slow.slowMs = ms;
        sim->setFault(tool, slow);
    }
    void addForeignAdapter()
    {
        simwin::SimAdapter wg;
        wg.name = "Corp";
        wg.kind = "Unknown";
        wg.description = "WireGuard Tunnel";
        wg.ipv4 = "10.8.0.2";
        sim->addAdapter(wg);
    }
    void startOtherClientsCore()
    {
        simwin::NodeBehaviour quiet;
        quiet.noInterface = true;
        sim->setNodeBehaviour("other", quiet);
        startForeignCore(root() + "/other-client.json", coreConfig("other", "tun9"));
        ASSERT_TRUE(waitUntil([&] { return cores().size() == 1; }));
    }
};

TEST_P(PreLaunchTest, TheFirstFailureOfTheDocumentedOrderWins)
{
    struct Row {
        const char* name;
        bool admin, adapter, core, stopHangs;
        QString expected;
        QStringList stages;
    };
    const QString timeout = TimeoutException(QStringLiteral("PowerShell")).text();
    const QStringList rights = {text::stage::rights};
    const QStringList both = {text::stage::rights, text::stage::running};
    const Row rows[] = {
        {"not administrator", false, true, true, true, text::notAdministrator, rights},
        {"another VPN", true, true, true, true, ForeignVpnActiveException("WireGuard").text(), both},
        {"ending our leftovers times out", true, false, true, true, timeout, both},
        {"another core", true, false, true, false, text::foreignSingBox, both},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim->reset();
        sim->setScriptTimeScale(0.1);
        sim->setAdministrator(row.admin);
        if (row.adapter)
            addForeignAdapter();
        if (row.core)
            startOtherClientsCore();
        if (row.stopHangs) {
            simwin::ToolFault hang;
            hang.hangSeconds = 4;
            sim->setFault("powershell.exe/stop-owned", hang);
        }
        makeEngine(limits());
        statuses.clear();
        stages.clear();
        const auto failure = start(coreConfig("nl-1", "lumora-tun"));
        EXPECT_EQ(failureMessage(failure), row.expected);
        EXPECT_EQ(stages, row.stages);
        EXPECT_TRUE(statuses.isEmpty());
        EXPECT_EQ(engine->tunAlias(), row.admin ? "lumora-tun" : "tun0");
        EXPECT_FALSE(QFile::exists(LumoraVpnEngine::defaultConfigPath()));
        EXPECT_TRUE(toolsRunning().isEmpty()) << toolsRunning().join(", ").toStdString();
        for (QProcess* p : foreignCores) {
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
        foreignCores.clear();
    }
}

// The refusing answer comes first; the queries still running are ended, not
// waited for, and the action after them never starts.
TEST_P(PreLaunchTest, ARefusedLaunchEndsTheQueriesStillRunningAndLeavesOurLeftover)
{
    struct Row {
        const char* name;
        bool admin, adapter;
        QString expected;
    };
    const Row rows[] = {
        {"not administrator", false, false, text::notAdministrator},
        {"another VPN", true, true, ForeignVpnActiveException("WireGuard").text()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim->reset();
        sim->setScriptTimeScale(0.1);
        sim->setAdministrator(row.admin);
        if (row.adapter)
            addForeignAdapter();
        const qint64 leftover = startOurLeftover();
        QFile::remove(root() + "/invocations.log");
        // Far slower than the limit of the run below: an answer waited for fails it.
        if (!row.adapter)
            slowDown("ipconfig.exe", 30000);
        slowDown("powershell.exe/foreign-sing-box", 30000);
        EngineLimits l = limits();
        l.ipconfig = std::chrono::seconds(60);
        l.powerShell = std::chrono::seconds(60);
        makeEngine(l);
        const auto failure = start(coreConfig("nl-1", "lumora-tun"));
        EXPECT_EQ(failureMessage(failure), row.expected);
        EXPECT_TRUE(simwin::processAlive(leftover));
        EXPECT_TRUE(toolsRunning().isEmpty()) << toolsRunning().join(", ").toStdString();
        // Overlapped, the queries all started; one after the other, none after the refusing one.
        QStringList expected = {"cmd.exe", "net"};
        if (row.adapter || GetParam() == Order::Overlapped)
            expected.append("ipconfig.exe");
        if (GetParam() == Order::Overlapped)
            expected.append("powershell.exe"); // the foreign-core query; ending ours never began
        QStringList started = invocations();
        started.sort();
        expected.sort();
        EXPECT_EQ(started, expected);
        engine.reset();
        for (QProcess* p : foreignCores) {
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
        foreignCores.clear();
    }
}

// Windows may list a core being ended without its command line: our leftover,
// ended just before or while the foreign-core query lists, is not another core.
TEST_P(PreLaunchTest, OurLeftoverBeingEndedIsNotAnotherCore)
{
    sim->setEndingProcessMs(20000);
    const qint64 leftover = startOurLeftover();
    // Overlapped, the query lists after ending ours has begun.
    slowDown("powershell.exe/foreign-sing-box", 3000);
    EngineLimits l = limits();
    l.powerShell = std::chrono::seconds(10);
    makeEngine(l);
    const auto failure = start(coreConfig());
    EXPECT_FALSE(failure) << failureMessage(failure).toStdString();
    EXPECT_FALSE(simwin::processAlive(leftover));
    runTask(engine->stop(true));
}

INSTANTIATE_TEST_SUITE_P(Orders, PreLaunchTest, ::testing::Values(Order::Overlapped, Order::OneAfterAnother),
                         [](const auto& info) { return info.param == Order::Overlapped ? "Overlapped" : "OneAfterAnother"; });

} // namespace
