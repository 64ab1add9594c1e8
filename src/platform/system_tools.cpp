#include "platform/system_tools.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumora {

namespace {

QString windowsSystemDirectory()
{
#ifdef Q_OS_WIN
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return QString();
    return QString::fromWCharArray(buffer, int(length));
#else
    return QString();
#endif
}

} // namespace

QString systemToolRelativePath(SystemTool tool)
{
    switch (tool) {
    case SystemTool::PowerShell: return QStringLiteral("WindowsPowerShell/v1.0/powershell.exe");
    case SystemTool::Netsh: return QStringLiteral("netsh.exe");
    case SystemTool::Ipconfig: return QStringLiteral("ipconfig.exe");
    case SystemTool::Taskkill: return QStringLiteral("taskkill.exe");
    case SystemTool::Reg: return QStringLiteral("reg.exe");
    case SystemTool::Cmd: return QStringLiteral("cmd.exe");
    case SystemTool::Net: return QStringLiteral("net.exe");
    case SystemTool::Schtasks: return QStringLiteral("schtasks.exe");
    }
    return QString();
}

SystemTools SystemTools::system() { return SystemTools(windowsSystemDirectory()); }

QString SystemTools::path(SystemTool tool) const
{
    if (m_folder.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir(m_folder).filePath(systemToolRelativePath(tool)));
}

ProcessSpec SystemTools::spec(SystemTool tool, QStringList arguments) const
{
    ProcessSpec spec;
    spec.program = path(tool);
    spec.arguments = std::move(arguments);
    spec.workingDirectory = QDir::toNativeSeparators(m_folder);
    return spec;
}

} // namespace lumora
