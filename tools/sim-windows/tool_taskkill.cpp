// taskkill /PID n [/T] [/F]: ends real processes of the same simulated state.
#include "sim_processes.h"
#include "tools.h"

#include <csignal>

namespace lumora::simwin {

namespace {

// Ends one process, or with /T its whole tree, provided it belongs to this simulated state.
// collectTree lists descendants deepest first, and taskkillMain adds the process itself last: for
// 10 with child 11 and grandchild 12 the order is 12, 11, 10.
void collectTree(long long pid, QList<long long>& out)
{
    for (long long child : childProcesses(pid)) {
        collectTree(child, out);
        out.append(child);
    }
}

} // namespace

int taskkillMain(const QStringList& args, SimState& state)
{
    long long pid = 0;
    bool tree = false, force = false;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString a = args[k].toUpper();
        // A trailing /PID without a number falls through to the invalid argument error.
        if (a == "/PID" && k + 1 < args.size())
            pid = args[++k].toLongLong();
        else if (a == "/T")
            tree = true;
        else if (a == "/F")
            force = true;
        else {
            errLine("ERROR: Invalid argument/option - '" + args[k] + "'.");
            errLine("Type \"TASKKILL /?\" for usage.");
            return 1;
        }
    }
    bool known = false;
    long long parent = 0;
    QString image;
    for (const SimProcess& p : processTable(state.dir()))
        if (p.pid == pid) {
            known = true;
            parent = p.parentPid;
            image = p.name;
        }
    if (!known || !processAlive(pid)) {
        errLine(QStringLiteral("ERROR: The process \"%1\" not found.").arg(pid));
        return 128;
    }
    // The tree is collected before the first signal, since children of an ended process get
    // another parent and could no longer be found through it.
    QList<long long> victims;
    if (tree)
        collectTree(pid, victims);
    victims.append(pid);
    // Marked before any signal goes out, so the mark is already there when the process ends.
    if (force)
        state.markEnding(pid, image);
    for (long long v : victims) {
        const bool ok = force ? killProcess(v) : ::kill(pid_t(v), SIGTERM) == 0;
        if (ok)
            outLine(QStringLiteral("SUCCESS: The process with PID %1 (child process of PID %2) has been terminated.")
                        .arg(v)
                        .arg(v == pid ? parent : pid));
    }
    return 0;
}

} // namespace lumora::simwin
