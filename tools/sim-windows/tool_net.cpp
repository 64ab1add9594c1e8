// net session (succeeds only for an administrator) and the command shell that
// runs it ("cmd.exe /c net session").
#include "tools.h"

#include <QRegularExpression>
#include <unistd.h>
#include <vector>

namespace lumora::simwin {

int netMain(const QStringList& args, SimState& state)
{
    if (args.size() == 1 && args[0].compare("session", Qt::CaseInsensitive) == 0) {
        if (!state.isAdministrator()) {
            errLine("System error 5 has occurred.");
            errLine();
            errLine("Access is denied.");
            errLine();
            return 2;
        }
        outLine("There are no entries in the list.");
        outLine();
        return 0;
    }
    errLine("The syntax of this command is:");
    errLine();
    errLine("NET [ SESSION ]");
    return 1;
}

int cmdMain(const QStringList& args, SimState&)
{
    if (args.isEmpty() || args[0].compare("/c", Qt::CaseInsensitive) != 0) {
        errLine("cmd.exe (simulated): only /c COMMAND is supported");
        return 1;
    }
    // Joining before splitting makes "net session" as one argument equal to "net" and "session" as
    // two; quotes get no special treatment.
    const QStringList words =
        args.mid(1).join(u' ').split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return 0;
    std::vector<QByteArray> storage;
    for (const QString& w : words)
        storage.push_back(w.toLocal8Bit());
    // These pointers refer to the bytes held in storage, which must stay alive and unchanged until
    // execvp.
    std::vector<char*> argv;
    for (QByteArray& b : storage)
        argv.push_back(b.data());
    // execvp needs the closing null and returns only on failure, so the lines after it mean the
    // program could not be started.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    errLine("'" + words[0] + "' is not recognized as an internal or external command,");
    errLine("operable program or batch file.");
    return 1;
}

} // namespace lumora::simwin
