// The system tools are started from System32 only. Programs named like every
// tool are planted beside this executable and in the current folder, where
// CreateProcess (and cmd.exe for "net") would look before System32; the code
// paths that start each tool run; no planted program may run.
#include "windows_child_modes.h"

#include "support/run_task.h"

#include "device/device_id.h"
#include "engine/lumora_vpn_engine.h"
#include "platform/autostart_task.h"
#include "platform/system_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <windows.h>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const QStringList kToolNames = {"powershell.exe", "netsh.exe", "ipconfig.exe", "taskkill.exe",
                                "reg.exe",        "cmd.exe",   "net.exe",      "schtasks.exe"};

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void setVariable(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(QString::fromLatin1(name).utf16()),
                            reinterpret_cast<const wchar_t*>(value.utf16()));
}

// Plants the fakes in the folders and removes them again, whatever happens.
class PlantedTools {
public:
    explicit PlantedTools(QStringList folders) : m_folders(std::move(folders))
    {
        const QString fake = QDir(QCoreApplication::applicationDirPath()).filePath("lumora-planted-marker.exe");
        for (const QString& folder : m_folders)
            for (const QString& name : kToolNames) {
                const QString target = QDir(folder).filePath(name);
                QFile::remove(target);
                if (QFile::copy(fake, target))
                    m_planted.append(target);
            }
    }
    ~PlantedTools()
    {
        for (const QString& file : m_planted)
            QFile::remove(file);
    }
    int count() const { return int(m_planted.size()); }

private:
    QStringList m_folders;
    QStringList m_planted;
};

QString productExecutableForTask()
{
    return QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath("lumora-vpn.exe"));
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(SystemTools, ComeFromTheSystemFolder)
{
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    const QString system = QString::fromWCharArray(buffer, int(length));
    const SystemTools tools = SystemTools::system();
    EXPECT_EQ(tools.folder(), system);
    EXPECT_EQ(tools.path(SystemTool::PowerShell), system + "\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(tools.spec(SystemTool::Reg, {}).workingDirectory, system);
    for (SystemTool tool : {SystemTool::Reg, SystemTool::Cmd, SystemTool::Netsh, SystemTool::Ipconfig,
                            SystemTool::Taskkill, SystemTool::Net, SystemTool::Schtasks})
        EXPECT_TRUE(QFileInfo::exists(tools.path(tool))) << tools.path(tool).toStdString();
}

TEST(SystemTools, NoPlantedToolRunsBesideTheProgramOrInTheCurrentFolder)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString current = QDir::toNativeSeparators(work.filePath("current"));
    QDir().mkpath(current);
    const QString marker = QDir::toNativeSeparators(work.filePath("planted-ran.log"));
    setVariable("LUMORA_PLANTED_MARKER", marker);
    setVariable("APPDATA", QDir::toNativeSeparators(work.filePath("AppData")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current));
    {
        const PlantedTools planted({QCoreApplication::applicationDirPath(), current});
        ASSERT_EQ(planted.count(), 2 * kToolNames.size());

        // The planted programs are where Windows looks first for a bare name:
        // the program's folder for CreateProcess, the current folder for cmd.exe.
        ProcessSpec bare;
        bare.program = QStringLiteral("reg.exe");
        bare.timeout = 20s;
        runTask(runProcess(bare));
        const QString ranBare = readAll(marker);
        EXPECT_TRUE(ranBare.contains(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + "\\reg.exe",
                                     Qt::CaseInsensitive))
            << ranBare.toStdString();
        ProcessSpec shell = SystemTools::system().spec(SystemTool::Cmd, {"/c", "net session"});
        shell.workingDirectory = current;
        shell.timeout = 20s;
        runTask(runProcess(shell));
        EXPECT_TRUE(readAll(marker).contains(current + "\\net.exe", Qt::CaseInsensitive)) << readAll(marker).toStdString();
        QFile::remove(marker);

        // Every code path that starts a tool: the rights (cmd.exe, net), the
        // launch's queries (ipconfig, PowerShell; a listing past its limit is ended
        // with taskkill), the route clean-up (netsh), the device identifier (reg),
        // the logon task (schtasks) and the Run key (reg).
        EngineLimits limits;
        limits.ipconfig = 1ms;
        limits.terminateWait = 0ms;
        limits.powerShell = 20s;
        LumoraVpnEngine engine([](const VpnEngineStatus&) {}, [](const QString&) {}, limits);
        runTask(engine.isAdmin(), 60s);
        try {
            runTask(engine.start(QStringLiteral("{\"inbounds\":[{\"type\":\"tun\",\"interface_name\":\"lumora-tun\"}]}"),
                                 [] { return false; }, [](const QString&) {}),
                    90s);
        } catch (...) {
            // Wine has no PowerShell or TUN: the launch fails; the tools it started are what counts.
        }
        runTask(engine.cleanupTunRoutes(QStringLiteral("lumora-tun")), 60s);
        const QString id = runTask(resolveWindowsDeviceId(QString(), SystemTools::system()), 60s);
        EXPECT_TRUE(isUsableWindowsDeviceId(id));
        const AutostartTask task(SystemTools::system(),
                                 {productExecutableForTask(), UserIdentity::ofThisProcess().tokenUserSid});
        runTask(task.reconcile(true), 60s);
        runTask(task.removeRunKeyValues(), 60s);
        runTask(task.reconcile(false), 60s);
        engine.dispose();

        EXPECT_EQ(readAll(marker), QString());
    }
    QDir::setCurrent(previous);
}

// Registration and removal through schtasks.exe, seen in the file the Task
// Scheduler keeps under System32\Tasks. Wine 8 keeps only part of a definition
// there (the settings; not the logon trigger, the principal or the command), and
// its schtasks /Query and /Run only pretend (they exit 0). That Windows keeps the
// whole definition, answers /Query /XML with it, and starts the task at logon,
// elevated without a prompt, only a Windows machine shows.
TEST(AutostartTask, RegisteredAndRemovedThroughTheTaskScheduler)
{
    const UserIdentity identity = UserIdentity::ofThisProcess();
    ASSERT_TRUE(identity.tokenUserSid.startsWith("S-1-5-")) << identity.tokenUserSid.toStdString();
    EXPECT_TRUE(identity.sameUser());
    const AutostartTask task(SystemTools::system(), {productExecutableForTask(), identity.tokenUserSid});
    const QString file = SystemTools::system().folder() + "\\Tasks" + task.name();
    runTask(task.remove(), 60s);
    ASSERT_FALSE(QFileInfo::exists(file));

    EXPECT_EQ(runTask(task.reconcile(true), 60s), QStringLiteral("autostart task registered (was missing)"));
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const std::optional<QString> text = taskDefinitionText(stored.readAll());
    stored.close();
    ASSERT_TRUE(text.has_value());
    for (const char* setting : {"<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
                                "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
                                "<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
                                "<RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>",
                                "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>", "<Priority>5</Priority>"})
        EXPECT_TRUE(text->contains(QString::fromLatin1(setting))) << setting << "\n" << text->toStdString();
    // Windows keeps the definition whole; what Wine dropped reads as a task to
    // repair, so each start registers it again there.
    EXPECT_EQ(autostartTaskDifference(text, task.definition()).isEmpty(), !underWine()) << text->toStdString();

    EXPECT_EQ(runTask(task.reconcile(false), 60s), QStringLiteral("autostart task removed"));
    EXPECT_FALSE(QFileInfo::exists(file));
}
