#pragma once
// The PowerShell scripts of the engine, as pure functions of the interface
// name or the config path. Every name is quoted exactly once.
#include <QString>
#include <QList>
#include <QStringList>
#include <optional>

namespace lumora {

// The body of a single-quoted PowerShell literal: each of the five quote
// characters PowerShell ends a literal at (' ‘ ’ ‚ ‛) doubled.
QString quotePowerShellLiteral(const QString& text);

// Text made literal inside a -like pattern: a backtick before * ? [ ] and `.
QString escapeWildcardPattern(const QString& text);

QString readinessWaitScript(const QString& interfaceName);
QString readinessOnceScript(const QString& interfaceName);
QString releaseWaitScript(const QString& interfaceName);
QString routeListingScript(const QString& interfaceName);
QString routeRemovalScript(const QString& interfaceName);
QString stopOwnedProcessesScript(const QString& configPath);
QString countOwnedProcessesScript(const QString& configPath);
// What the owned-process query answers: how many of our cores run, and their ids.
struct OwnedCores {
    int count = 0;
    QList<qint64> pids;
};
std::optional<OwnedCores> ownedCoresFromOutput(const QString& text);
QString foreignSingBoxScript(const QString& configPath);

// The seven arguments of every PowerShell run.
QStringList powerShellArguments(const QString& script);

// Lines of a trimmed listing: 0 when empty, else line feeds + 1.
int routeLineCount(const QString& text);

} // namespace lumora
