#pragma once
// Start with Windows: a per-user Task Scheduler logon task that runs the program
// elevated without a prompt (an elevated program cannot start from the Run key
// or the Startup folder: Windows skips it). Its definition is a pure function;
// reading it back, registering and removing go through schtasks.exe.
#include "platform/system_tools.h"

#include <QByteArray>
#include <QString>
#include <QCoroTask>
#include <chrono>
#include <optional>

namespace lumora {

namespace autostart_task {
// Every task of ours lives in this Task Scheduler folder; the uninstaller removes it.
inline const QString folder = QStringLiteral("\\Lumora VPN\\");
// The task of one user: folder + "Autostart " + the user's SID.
QString nameFor(const QString& userSid);
inline const QString argument = QStringLiteral("--autostart");
// The Run key whose values of ours are removed (they can never start an elevated program).
inline const QString runKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
} // namespace autostart_task

struct AutostartTaskDefinition {
    QString executablePath; // full native path of lumora-vpn.exe
    QString userSid;        // the user whose logon starts it
};

// The task's XML (UTF-16 declared): logon trigger for the user, highest available
// rights with the interactive token, no battery conditions, no network condition,
// no time limit, IgnoreNew, priority 5, "<exe>" --autostart.
QString autostartTaskXml(const AutostartTaskDefinition& definition);
// The file schtasks /Create /XML reads: UTF-16 LE with its byte order mark.
QByteArray autostartTaskFile(const QString& xml);

// Why a task read back is not ours as defined: "missing", "disabled",
// "another path", "other settings"; empty when it is.
QString autostartTaskDifference(const std::optional<QString>& readBack, const AutostartTaskDefinition& definition);

// Decodes schtasks /Query /XML output or a task file (UTF-16 with a mark, else
// the console code page); none when it holds no task definition.
std::optional<QString> taskDefinitionText(const QByteArray& bytes);

struct AutostartLimits {
    std::chrono::milliseconds schtasks{10000};
    std::chrono::milliseconds reg{5000};
};

// The whose-token question: the elevated process's user and the user of the
// desktop session (the shell's process). They differ when a standard user typed
// an administrator's password; a logon task would then be the other user's.
struct UserIdentity {
    QString tokenUserSid;
    QString sessionUserSid; // empty when unknown (no shell)
    bool sameUser() const { return sessionUserSid.isEmpty() || tokenUserSid.compare(sessionUserSid, Qt::CaseInsensitive) == 0; }
    // Windows: the process token and the shell window's process token; elsewhere
    // the Unix user as a SID ("S-1-22-1-<uid>") for both.
    static UserIdentity ofThisProcess();
};

class AutostartTask {
public:
    AutostartTask(SystemTools tools, AutostartTaskDefinition definition, AutostartLimits limits = {});
    const AutostartTaskDefinition& definition() const { return m_definition; }
    QString name() const { return autostart_task::nameFor(m_definition.userSid); }

    // The registered definition (schtasks /Query /XML; where that answers with
    // no definition, as Wine's does, the task file in <System32>\Tasks).
    QCoro::Task<std::optional<QString>> readBack() const;
    // Registers (or replaces) the task; the error text when schtasks refused.
    QCoro::Task<QString> install() const;
    // Removes the task when it is there; the error text when that failed.
    QCoro::Task<QString> remove() const;
    // Makes the registration match `wanted`; a line for the log, empty when nothing was done.
    QCoro::Task<QString> reconcile(bool wanted) const;
    // Removes Run-key values that start this program; their names.
    QCoro::Task<QStringList> removeRunKeyValues() const;

private:
    SystemTools m_tools;
    AutostartTaskDefinition m_definition;
    AutostartLimits m_limits;
};

} // namespace lumora
