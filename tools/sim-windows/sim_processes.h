#pragma once
// The simulated process table: real processes, filtered to those that belong
// to one simulated state (their LUMORA_SIM_STATE), so parallel tests never see
// each other's cores.
#include <QList>
#include <QString>

namespace lumora::simwin {

struct SimProcess {
    long long pid = 0;
    long long parentPid = 0;
    QString name;        // image name, e.g. "sing-box.exe"
    QString commandLine; // arguments joined the Windows way
};

// Processes of the simulated state in stateDir (every name when name is empty).
QList<SimProcess> processTable(const QString& stateDir, const QString& name = {});
bool processAlive(long long pid);
// A hard end, as Stop-Process -Force and taskkill /F do.
bool killProcess(long long pid);
QList<long long> childProcesses(long long pid);

// PowerShell's -like: * any run, ? one character, [abc] or [a-z] a set, a
// backtick makes the next character literal; no letter case. An invalid
// pattern (an unclosed or empty set) matches nothing.
bool wildcardMatch(const QString& pattern, const QString& text);
bool wildcardPatternValid(const QString& pattern);

// Arguments joined the way a Windows command line shows them.
QString windowsCommandLine(const QStringList& arguments);

} // namespace lumora::simwin
