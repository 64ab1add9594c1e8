// The logon task registered, read back, repaired and removed through the
// schtasks stand-in, which takes definitions as strictly as the Task Scheduler
// does for what we send. Whether Windows really starts the task at logon only a
// Windows machine shows.
#include "platform/autostart_task.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;

namespace {

class AutostartTaskSim : public TempEnvFixture {
protected:
    // The user's SID is the same for every path. The task name is built from the SID, so two
    // objects with different programs speak of the same registered task.
    AutostartTask task(const QString& exe = QStringLiteral("C:\\Program Files\\Lumora VPN\\lumora-vpn.exe")) const
    {
        return AutostartTask(simSystemTools(), {exe, QStringLiteral("S-1-5-21-7-7-7-1001")});
    }
    ProcessOutcome schtasks(const QStringList& args) const
    {
        ProcessSpec spec = simSystemTools().spec(SystemTool::Schtasks, args);
        spec.timeout = std::chrono::seconds(20);
        return runTask(runProcess(spec));
    }
    // Overwrites one file on each call, so a definition has to be used before the next is written.
    // The file is closed on return, before schtasks opens it. EXPECT is used because ASSERT does
    // not compile in a function that returns a value.
    QString writeDefinition(const QByteArray& bytes) const
    {
        const QString path = root() + "/definition.xml";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

// The steps build on each other and cannot be reordered. reconcile() answers with a sentence for
// the log when it changed something and with an empty string when the task was already as wanted.
TEST_F(AutostartTaskSim, RegisteredRepairedAndRemoved)
{
    const AutostartTask ours = task();
    EXPECT_EQ(runTask(ours.readBack()), std::nullopt);
    EXPECT_EQ(runTask(ours.reconcile(false)), QString()); // nothing to remove
    EXPECT_EQ(runTask(ours.reconcile(true)), QStringLiteral("autostart task registered (was missing)"));
    // Reads the task back through schtasks and compares it, so the test does not rest on
    // reconcile()'s own word.
    EXPECT_EQ(autostartTaskDifference(runTask(ours.readBack()), ours.definition()), QString());
    EXPECT_EQ(runTask(ours.reconcile(true)), QString()); // already as defined

    // Changes the task from outside, as a user could in the Task Scheduler; the next reconcile()
    // must notice and register it again.
    ASSERT_TRUE(schtasks({"/Change", "/TN", ours.name(), "/DISABLE"}).succeeded());
    EXPECT_EQ(runTask(ours.reconcile(true)), QStringLiteral("autostart task registered (was disabled)"));
    // The program moved (another unpacked copy): the task follows it.
    const AutostartTask moved = task(QStringLiteral("D:\\Portable\\Lumora VPN\\lumora-vpn.exe"));
    // The moved copy finds the task of the first one under the shared name and replaces it, so no
    // second task is left behind.
    EXPECT_EQ(runTask(moved.reconcile(true)), QStringLiteral("autostart task registered (was another path)"));
    EXPECT_EQ(autostartTaskDifference(runTask(moved.readBack()), moved.definition()), QString());

    EXPECT_EQ(runTask(moved.reconcile(false)), QStringLiteral("autostart task removed"));
    EXPECT_EQ(runTask(moved.readBack()), std::nullopt);
    // Removing a task that is already gone is no error and gives no message.
    EXPECT_EQ(runTask(moved.remove()), QString());
}

TEST_F(AutostartTaskSim, TheStandInRefusesWhatTheTaskSchedulerRefuses)
{
    // Each case below starts from this valid text and breaks one thing, so a refusal can be traced
    // to that one change.
    const QString xml = autostartTaskXml(task().definition());
    const QString name = task().name();
    const struct {
        const char* what;
        QByteArray file;
        const char* said;
    } refused[] = {
        {"UTF-8", xml.toUtf8(), "not UTF-16"},
        {"an unknown element", autostartTaskFile(QString(xml).replace("<Priority>", "<Prio>5</Prio><Priority>")),
         "unexpected node"},
        {"a word for a flag", autostartTaskFile(QString(xml).replace(">false</StopIf", ">no</StopIf")), "not a boolean"},
        {"a priority above 10", autostartTaskFile(QString(xml).replace(">5</Priority>", ">11</Priority>")), "out of range"},
        {"no duration", autostartTaskFile(QString(xml).replace("PT0S", "0")), "not a duration"},
        {"cut short", autostartTaskFile(QString(xml).replace("</Task>", "")), "malformed"},
    };
    for (const auto& c : refused) {
        // With /F an existing task would be replaced without a question, so the refusal can come
        // only from the definition.
        const ProcessOutcome out = schtasks({"/Create", "/XML", writeDefinition(c.file), "/TN", name, "/F"});
        EXPECT_EQ(out.exitCode, 1) << c.what;
        EXPECT_TRUE(out.errorOutputText().contains(c.said)) << c.what << ": " << out.errorOutputText().toStdString();
    }
    // None of the refused definitions may have left a task behind.
    EXPECT_EQ(schtasks({"/Query", "/XML", "/TN", name}).exitCode, 1);
    // The unchanged definition is accepted, which shows that the cases above failed because of
    // their changes.
    const QString file = writeDefinition(autostartTaskFile(xml));
    EXPECT_TRUE(schtasks({"/Create", "/XML", file, "/TN", name, "/F"}).succeeded());
    EXPECT_EQ(schtasks({"/Create", "/XML", file, "/TN", name}).exitCode, 1); // would ask to replace
    EXPECT_EQ(schtasks({"/Delete", "/TN", name}).exitCode, 1);              // would ask to confirm
    EXPECT_TRUE(schtasks({"/Delete", "/TN", name, "/F"}).succeeded());
    // schtasks itself reports a missing task as a failure, unlike remove() above.
    EXPECT_EQ(schtasks({"/Delete", "/TN", name, "/F"}).exitCode, 1);
}

TEST_F(AutostartTaskSim, OnlyOurRunKeyValuesAreRemoved)
{
    simwin::SimState sim(simState());
    // The stored path differs from the task's program in folder and in letter case, and carries an
    // argument, yet the value still counts as ours.
    sim.setRegistryValue(autostart_task::runKey, "Lumora VPN", "\"C:\\Lumora\\LUMORA-VPN.EXE\" --autostart");
    sim.setRegistryValue(autostart_task::runKey, "Other App", "C:\\Other\\other.exe");
    EXPECT_EQ(runTask(task().removeRunKeyValues()), QStringList{"Lumora VPN"});
    EXPECT_FALSE(sim.registryValue(autostart_task::runKey, "Lumora VPN"));
    EXPECT_TRUE(sim.registryValue(autostart_task::runKey, "Other App"));
    // A second run finds nothing more and answers with an empty list.
    EXPECT_EQ(runTask(task().removeRunKeyValues()), QStringList());
}

} // namespace
