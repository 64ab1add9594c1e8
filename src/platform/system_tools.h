#pragma once
// Where the Windows tools the client starts live: always a full path in the
// system folder, never a bare name. Windows' CreateProcess looks in the
// executable's own folder and the current folder before System32, and cmd.exe
// looks in the current folder first, so a bare name lets any program that can
// write beside us run elevated.
#include "platform/process_runner.h"

#include <QString>
#include <QStringList>

namespace lumora {

enum class SystemTool { PowerShell, Netsh, Ipconfig, Taskkill, Reg, Cmd, Net, Schtasks };

class SystemTools {
public:
    // The system folder: GetSystemDirectoryW() on Windows. Other systems have no
    // Windows tools: the folder is empty and no tool starts.
    static SystemTools system();
    // A folder laid out like System32 (the development stand-ins). Only
    // development tools and tests choose one; the product never does.
    static SystemTools inFolder(QString folder);

    const QString& folder() const { return m_folder; }
    // The tool's full path in the folder, with native separators; empty when
    // there is no folder.
    QString path(SystemTool tool) const;
    // A run of the tool: its full path, the arguments as given, and the system
    // folder as the working directory.
    ProcessSpec spec(SystemTool tool, QStringList arguments) const;

private:
    explicit SystemTools(QString folder) : m_folder(std::move(folder)) {}
    QString m_folder;
};

// The tool's path relative to the system folder ("WindowsPowerShell\v1.0\powershell.exe").
QString systemToolRelativePath(SystemTool tool);

} // namespace lumora
