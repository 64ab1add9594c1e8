#pragma once
#include <QString>
#include <QStringList>

namespace lumora::test {

// --lumora-echo-args A B ...: writes each argument as the system split it, one per line (UTF-8).
// --lumora-oem-echo TEXT: writes TEXT in the console (OEM) code page, as console tools do.
// --lumora-sleep: sleeps for a minute.
// --lumora-tree: starts a --lumora-sleep child, prints its process id, then sleeps.
// --lumora-exit N: exits with N.
// Answers the exit code, or -1 when no mode was asked for.
int runChildMode(int argc, char** argv);

// This test executable, for starting it as a child.
QString testExecutable();
// Whether a process with this id still runs.
bool processAlive(qint64 pid);

} // namespace lumora::test
