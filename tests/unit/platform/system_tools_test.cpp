/*
 * Checks that SystemTools builds the full path of a tool, and a ProcessSpec to run it, from one
 * system folder, and that an absent folder gives an empty program instead of a bare name that PATH
 * could resolve.
 */
#include "platform/system_tools.h"
#include "support/qt_printers.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace lumora;

TEST(SystemTools, EveryToolIsAFullPathInTheSystemFolderWhichIsAlsoItsWorkingDirectory)
{
    const QString folder = QStringLiteral("/sys32");
    const SystemTools tools = SystemTools::inFolder(folder);
    const struct {
        SystemTool tool;
        const char* relative;
    } cases[] = {{SystemTool::PowerShell, "WindowsPowerShell/v1.0/powershell.exe"},
                 {SystemTool::Netsh, "netsh.exe"},
                 {SystemTool::Ipconfig, "ipconfig.exe"},
                 {SystemTool::Taskkill, "taskkill.exe"},
                 {SystemTool::Reg, "reg.exe"},
                 {SystemTool::Cmd, "cmd.exe"},
                 {SystemTool::Net, "net.exe"},
                 {SystemTool::Schtasks, "schtasks.exe"}};
    for (const auto& c : cases) {
        // The table is written with forward slashes, while the paths under test use the platform's
        // separator: on Windows /sys32/netsh.exe becomes \sys32\netsh.exe.
        const QString expected = QDir::toNativeSeparators(folder + "/" + c.relative);
        EXPECT_EQ(tools.path(c.tool), expected);
        // The argument with a space must stay one argument, neither split nor quoted.
        const ProcessSpec spec = tools.spec(c.tool, {"a b", "c"});
        EXPECT_EQ(spec.program, expected);
        EXPECT_EQ(spec.arguments, (QStringList{"a b", "c"}));
        EXPECT_EQ(spec.workingDirectory, QDir::toNativeSeparators(folder));
    }
}

// Without a system folder (not Windows) nothing is looked up on PATH: no tool starts.
TEST(SystemTools, NoSystemFolderMeansNoProgram)
{
#ifndef Q_OS_WIN
    const SystemTools tools = SystemTools::system();
    EXPECT_TRUE(tools.folder().isEmpty());
    EXPECT_TRUE(tools.spec(SystemTool::Reg, {"query"}).program.isEmpty());
#else
    EXPECT_TRUE(QDir::isAbsolutePath(SystemTools::system().folder()));
#endif
}
