// reg, net and the command shell of the simulated Windows, run as real processes.
#include "sim_tools_fixture.h"
#include "support/run_task.h"
#include "sim_state.h"
#include "support/temp_env.h"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::simwin;
using lumora::test::runTask;

namespace {

class SimToolsTest : public lumora::test::SimToolsFixture {};

TEST_F(SimToolsTest, RegQueryPrintsTheLayoutOfTheRealTool)
{
    // Dereferenced without a check, so a fresh state must already hold a MachineGuid. Its 36
    // characters are 32 hex digits and four hyphens.
    const QString guid = *state().registryValue("HKLM\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid");
    EXPECT_EQ(guid.size(), 36);
    const auto out = run("reg", {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v", "MachineGuid"});
    ASSERT_TRUE(out.succeeded());
    // The key is asked for as HKLM but printed with the full root name. Four spaces part the
    // columns, and an empty line stands before and after the block.
    EXPECT_EQ(out.outputText(), "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
                                "    MachineGuid    REG_SZ    " + guid + "\r\n\r\n");
}

TEST_F(SimToolsTest, RegAddThenQueryRoundTripsDataWithSpaces)
{
    const auto missing = run("reg", {"query", "HKCU\\Software\\LumoraVPN", "/v", "DeviceId"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.errorOutputText().trimmed(),
              "ERROR: The system was unable to find the specified registry key or value.");

    // The double space inside the data must survive both the command line and the output, so a
    // reader may not split the line on runs of spaces.
    const auto added = run("reg", {"add", "HKCU\\Software\\LumoraVPN", "/v", "DeviceId", "/t", "REG_SZ",
                                   "/d", "id with  spaces", "/f"});
    ASSERT_TRUE(added.succeeded());
    EXPECT_EQ(added.outputText().trimmed(), "The operation completed successfully.");
    // Keys are found without letter case, values are kept exactly.
    const auto q = run("reg", {"query", "hkey_current_user\\software\\lumoravpn", "/v", "DeviceId"});
    ASSERT_TRUE(q.succeeded());
    EXPECT_TRUE(q.outputText().contains("    DeviceId    REG_SZ    id with  spaces\r\n"));
    // Reads through the state object instead of the tool: the long root name and a lower-case
    // value name reach what was written under HKCU as DeviceId.
    EXPECT_EQ(*state().registryValue("HKEY_CURRENT_USER\\Software\\LumoraVPN", "deviceid"), "id with  spaces");
    // The value's name is printed as stored, not as asked.
    const auto lower = run("reg", {"query", "HKCU\\Software\\LumoraVPN", "/v", "DEVICEID"});
    EXPECT_TRUE(lower.outputText().contains("    DeviceId    REG_SZ    id with  spaces\r\n"));
}

TEST_F(SimToolsTest, NetSessionAnswersTheAdministratorFlagThroughTheShell)
{
    EXPECT_TRUE(run("cmd.exe", {"/c", "net session"}).succeeded());
    EXPECT_TRUE(run("net", {"session"}).succeeded());
    // Changes the state between two processes; the next net process reads the new flag. The exit
    // code 2 then has to pass through cmd.exe unchanged.
    state().setAdministrator(false);
    const auto denied = run("cmd.exe", {"/c", "net session"});
    EXPECT_EQ(denied.exitCode, 2);
    EXPECT_TRUE(denied.errorOutputText().contains("Access is denied."));
}

TEST_F(SimToolsTest, FaultInjectionsApplyPerTool)
{
    ToolFault exitFault;
    exitFault.exitCode = 7;
    state().setFault("reg", exitFault);
    EXPECT_EQ(run("reg", {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v", "MachineGuid"}).exitCode, 7);
    // Faults are kept per tool name, so net still works while reg fails with the injected code.
    EXPECT_TRUE(run("net", {"session"}).succeeded());

    ToolFault hang;
    hang.hangSeconds = 5;
    state().setFault("net", hang);
    // Built by hand because run() allows 20 seconds, which would outlast the 5-second hang. With
    // 300 ms the runner gives up first and reports TimedOut.
    ProcessSpec spec{"net", {"session"}, {}, {}, std::chrono::milliseconds(300)};
    EXPECT_EQ(runTask(runProcess(spec)).kind, ProcessOutcome::Kind::TimedOut);
    // Needed for the last check of this test, which runs net again.
    state().clearFault("net");

    ToolFault hidden;
    hidden.cannotStart = true;
    state().setFault("reg", hidden);
    // A tool that cannot start must not be found at all, so the search path is replaced by one
    // that hides reg. The fault alone is not relied on.
    m_env.set("PATH", state().pathHidingTools({"reg"}, qEnvironmentVariable("PATH")));
    EXPECT_EQ(run("reg", {"query", "x", "/v", "y"}).kind, ProcessOutcome::Kind::FailedToStart);
    EXPECT_TRUE(run("net", {"session"}).finished());
}

TEST_F(SimToolsTest, ParallelWritersNeverLoseAChange)
{
    // All eight processes are started before the first wait, so their changes to the same key can
    // overlap. If one wrote back an old copy of the state, another's value would vanish.
    QList<QProcess*> writers;
    for (int k = 0; k < 8; ++k) {
        auto* p = new QProcess;
        p->setStandardInputFile(QProcess::nullDevice());
        p->start("reg", {"add", "HKCU\\Software\\Parallel", "/v", QString("v%1").arg(k), "/d", QString::number(k), "/f"});
        writers.append(p);
    }
    for (QProcess* p : writers) {
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 0);
        delete p;
    }
    // A lost value reads as "-", which equals none of the numbers, so the check fails with a
    // readable difference instead of dereferencing an empty optional.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(state().registryValue("HKCU\\Software\\Parallel", QString("v%1").arg(k)).value_or("-"),
                  QString::number(k));
}

} // namespace
