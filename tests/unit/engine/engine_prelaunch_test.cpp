// The queries before a launch, run at once or one after the other: the same
// outcome, message and precedence, and nothing left running after a failure.
#include "engine/engine_texts.h"
#include "engine_fixture.h"

using namespace lumora;
using namespace lumora::test;
namespace text = lumora::engine_texts;

namespace {

class PreLaunchTest : public EngineFixture, public ::testing::WithParamInterface<bool> {
protected:
    EngineLimits limits() const
    {
        EngineLimits l = fastLimits();
        l.preLaunch = GetParam() ? EngineLimits::PreLaunchOrder::AllAtOnce : EngineLimits::PreLaunchOrder::OneAfterAnother;
        l.powerShell = std::chrono::milliseconds(1500);
        return l;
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
    // Several causes are present at once, and each row takes away the one that won before: first
    // missing rights, then the foreign adapter, then the hanging stop, until only the other core
    // is left. Missing rights end the start before the running stage is even reported.
    const Row rows[] = {
        {"not administrator", false, true, true, true, text::notAdministrator, rights},
        {"another VPN", true, true, true, true, ForeignVpnActiveException("WireGuard").text(), both},
        {"ending our leftovers times out", true, false, true, true, timeout, both},
        {"another core", true, false, true, false, text::foreignSingBox, both},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset comes before the settings, so that no adapter or fault of the previous row
        // decides this one.
        sim->reset();
        sim->setScriptTimeScale(0.1);
        sim->setAdministrator(row.admin);
        if (row.adapter)
            addForeignAdapter();
        if (row.core)
            startOtherClientsCore();
        if (row.stopHangs) {
            simwin::ToolFault hang;
            // Four seconds outlast the PowerShell limit of 1500 ms, so ending our leftovers fails
            // with a time-out.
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
        // The alias is taken from the config only after the rights check; without rights it stays
        // at tun0.
        EXPECT_EQ(engine->tunAlias(), row.admin ? "lumora-tun" : "tun0");
        EXPECT_FALSE(QFile::exists(LumoraVpnEngine::defaultConfigPath()));
        EXPECT_TRUE(toolsRunning().isEmpty()) << toolsRunning().join(", ").toStdString();
        // Ended for every row, not just in TearDown, because startOtherClientsCore waits for
        // exactly one core in the table.
        for (QProcess* p : foreignCores) {
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
        foreignCores.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, PreLaunchTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Together" : "InOrder"; });

class PreLaunchTogetherTest : public EngineFixture {};

// The queries overlap: our leftover is ended while the adapter listing still runs.
TEST_F(PreLaunchTogetherTest, LeftoversAreEndedWhileTheAdaptersAreListed)
{
    // The engine's own config path on the command line is what makes this core count as our
    // leftover and not as a foreign one.
    startForeignCore(LumoraVpnEngine::defaultConfigPath(), coreConfig());
    ASSERT_TRUE(waitUntil([&] { return sim->interfaceNamed("tun0").has_value(); }));
    const qint64 leftover = cores().value(0).pid;
    simwin::ToolFault slow;
    slow.slowMs = 8000; // long enough to overlap the leftover's end on a loaded machine
    sim->setFault("ipconfig.exe", slow);
    // The order is left at its default here, so the test also pins that the queries overlap unless
    // told otherwise.
    EngineLimits limits = fastLimits();
    limits.ipconfig = std::chrono::seconds(20); // the slow listing is not a time-out here
    makeEngine(limits);
    // Both are declared before the task that refers to them and are therefore destroyed after it.
    bool done = false;
    std::exception_ptr failure;
    auto attempt = startInBackground(coreConfig(), done, failure);
    ASSERT_TRUE(waitUntil([&] { return !simwin::processAlive(leftover); }, std::chrono::seconds(10)));
    // The proof of the overlap: one after the other, the listing would have finished before the
    // leftover was ended.
    EXPECT_TRUE(toolsRunning().contains("ipconfig.exe"));
    ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_FALSE(failure) << failureMessage(failure).toStdString();
    // The start succeeded, so a new core is running and has to be stopped before TearDown looks
    // for leftovers.
    runTask(engine->stop(true));
}

} // namespace
