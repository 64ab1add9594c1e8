// Programs named like the Windows tools, planted first on PATH and in the
// current folder, never run: the client starts every tool by its full path.
#include "device/device_id.h"
#include "platform/autostart_task.h"
#include "unit/engine/engine_fixture.h"

#include <QDir>
#include <QFile>

using namespace lumora;
using namespace lumora::test;

namespace {

class PlantedToolsTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        m_marker = root() + "/planted-ran.log";
        const QString onPath = root() + "/planted-path", current = root() + "/planted-cwd";
        plant(onPath);
        plant(current);
        m_env.set("PATH", onPath + QDir::listSeparator() + qEnvironmentVariable("PATH"));
        m_previousCurrent = QDir::currentPath();
        QDir::setCurrent(current);
    }
    void TearDown() override
    {
        QDir::setCurrent(m_previousCurrent);
        EngineFixture::TearDown();
    }

    // A fake of every name a tool could be found under; each records that it ran.
    void plant(const QString& dir)
    {
        QDir().mkpath(dir + "/WindowsPowerShell/v1.0");
        for (const char* name : {"powershell.exe", "powershell", "netsh.exe", "netsh", "ipconfig.exe", "ipconfig",
                                 "taskkill.exe", "taskkill", "reg.exe", "reg", "cmd.exe", "cmd", "net.exe", "net",
                                 "schtasks.exe", "schtasks", "WindowsPowerShell/v1.0/powershell.exe"}) {
            QFile f(dir + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("#!/bin/sh\necho \"$0\" >> '%1'\n").arg(m_marker).toUtf8());
            f.close();
            f.setPermissions(f.permissions() | QFile::ExeOwner);
        }
    }
    QString plantedRuns() const
    {
        QFile f(m_marker);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString m_marker, m_previousCurrent;
};

TEST_F(PlantedToolsTest, NoPlantedToolRunsWhileEveryToolIsUsed)
{
    simwin::NodeBehaviour held;
    held.survivesKill = true;
    sim->setNodeBehaviour("held", held);
    makeEngine();
    EXPECT_TRUE(runTask(engine->isAdmin()));
    ASSERT_FALSE(start(coreConfig("held"))); // rights, adapters, cores, readiness
    engine->confirmConnected();
    runTask(engine->stop(true)); // kill, then taskkill for the held core, route clean-up
    const QString id = runTask(resolveWindowsDeviceId(QString(), simSystemTools()));
    EXPECT_TRUE(isUsableWindowsDeviceId(id));
    const AutostartTask task(simSystemTools(), {QStringLiteral("C:\\Lumora\\lumora-vpn.exe"), QStringLiteral("S-1-5-21-1")});
    EXPECT_EQ(runTask(task.reconcile(true)), QStringLiteral("autostart task registered (was missing)"));
    runTask(task.removeRunKeyValues());

    EXPECT_EQ(plantedRuns(), QString());
    const QStringList ran = invocations();
    for (const char* tool : {"cmd.exe", "net", "powershell.exe", "ipconfig.exe", "taskkill", "reg", "schtasks"})
        EXPECT_TRUE(ran.contains(tool)) << tool << " did not run: " << ran.join(", ").toStdString();
}

} // namespace
