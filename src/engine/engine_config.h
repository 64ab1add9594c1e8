#pragma once
// Pure rules of the engine about its configuration and files.
#include <QString>
#include <QStringList>

namespace lumora {

// Name of the first TUN inbound with a non-blank "interface_name"; "tun0" otherwise.
QString tunAliasFromConfig(const QString& configJson);

// The four places of the packaged core, in the order they are tried.
QStringList singBoxCandidates(const QString& currentDir, const QString& executableDir, const QString& assetDirName);

// The variables that let the core accept deprecated options, each "true".
QStringList singBoxEnvironmentNames();

// A line of the core without the terminal escape sequences (colours) it writes.
QString stripTerminalEscapes(const QString& line);

} // namespace lumora
