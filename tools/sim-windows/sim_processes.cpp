/*
 * Looks up, checks and kills real processes through /proc and POSIX signals, and matches
 * PowerShell-style wildcards. The process table is filtered by the state folder found in each
 * process's environment, while the liveness, kill and child calls take a bare pid and apply no
 * such filter. A wildcard is first parsed into tokens and then matched by backtracking. On systems
 * without the needed interface, the process calls return an empty list or false.
 */
#include "sim_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace lumora::simwin {

namespace {

// Returns empty bytes when the file cannot be opened, which is normal here because a process can
// end between the directory scan and this read.
QByteArray readProcFile(long long pid, const char* what)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Reads the parent pid from the stat line, or 0 when the process is gone. The name in parentheses
// may itself hold spaces or ')', so fields are counted from the last ')': "42 (a) b) S 7 ..."
// leaves "S 7 ...", whose second field is 7.
long long parentOf(long long pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    return rest.size() > 1 ? rest[1].toLongLong() : 0;
}

// One element of a wildcard pattern.
struct WildcardToken {
    enum Kind { Literal, AnyOne, AnyRun, Set } kind = Literal;
    QChar literal;
    QList<QPair<QChar, QChar>> ranges; // a set; single characters as (c, c)
};

// Parses a pattern as PowerShell's WildcardPattern does; none when invalid.
std::optional<QList<WildcardToken>> parseWildcard(const QString& p)
{
    QList<WildcardToken> out;
    for (qsizetype k = 0; k < p.size(); ++k) {
        const QChar c = p[k];
        WildcardToken t;
        if (c == u'`') {
            // A backtick at the very end has nothing to escape and stands for itself.
            t.literal = k + 1 < p.size() ? p[++k] : c;
        } else if (c == u'*') {
            t.kind = WildcardToken::AnyRun;
        } else if (c == u'?') {
            t.kind = WildcardToken::AnyOne;
        } else if (c == u'[') {
            t.kind = WildcardToken::Set;
            QList<QChar> chars;
            bool closed = false;
            for (++k; k < p.size(); ++k) {
                if (p[k] == u']') {
                    closed = true;
                    break;
                }
                // An escaped ']' is added to the set instead of closing it.
                if (p[k] == u'`' && k + 1 < p.size())
                    ++k;
                chars.append(p[k]);
            }
            if (!closed || chars.isEmpty())
                return std::nullopt;
            for (qsizetype m = 0; m < chars.size(); ++m) {
                // A '-' forms a range only with a character on both sides: "[a-c]" gives one range
                // a to c, while "[a-]" gives the two single characters 'a' and '-'.
                if (m + 2 < chars.size() && chars[m + 1] == u'-') {
                    t.ranges.append({chars[m], chars[m + 2]});
                    m += 2;
                } else {
                    t.ranges.append({chars[m], chars[m]});
                }
            }
        } else {
            t.literal = c;
        }
        out.append(t);
    }
    return out;
}

// Compares in lower case on both sides, range bounds included, so "[A-C]" accepts 'b'.
bool matchOne(const WildcardToken& t, QChar x)
{
    const QChar lx = x.toLower();
    if (t.kind == WildcardToken::AnyOne)
        return true;
    if (t.kind == WildcardToken::Literal)
        return t.literal.toLower() == lx;
    for (const auto& [lo, hi] : t.ranges)
        if (lx >= lo.toLower() && lx <= hi.toLower())
            return true;
    return false;
}

// Matches the tokens from pi against the text from ti, to the very end of both. A '*' tries each
// possible length, shortest first, and recurses for the remaining tokens: "a*c" on "abcc" fails
// with the first 'c' because text is left over, then succeeds with the second.
bool matchAt(const QList<WildcardToken>& p, qsizetype pi, const QString& t, qsizetype ti)
{
    for (; pi < p.size(); ++pi) {
        if (p[pi].kind == WildcardToken::AnyRun) {
            // The end of the text is a valid start too, so '*' can match nothing and a trailing
            // '*' succeeds.
            for (qsizetype k = ti; k <= t.size(); ++k)
                if (matchAt(p, pi + 1, t, k))
                    return true;
            return false;
        }
        if (ti >= t.size() || !matchOne(p[pi], t[ti]))
            return false;
        ++ti;
    }
    return ti == t.size();
}

} // namespace

// An empty argument is quoted as well; otherwise it would vanish from the joined line.
QString windowsCommandLine(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& a : arguments)
        parts.append(a.isEmpty() || a.contains(u' ') || a.contains(u'\t') ? u'"' + a + u'"' : a);
    return parts.join(u' ');
}

QList<SimProcess> processTable(const QString& stateDir, const QString& name)
{
    QList<SimProcess> out;
#ifdef Q_OS_LINUX
    const QByteArray wanted = "LUMORA_SIM_STATE=";
    // Both folders are compared in canonical form, so a symlink or relative spelling of the same
    // folder still matches.
    const QString canonicalState = QFileInfo(stateDir).canonicalFilePath();
    const auto entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const long long pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // Linux cuts comm to 15 characters, so a name to filter by must fit in that.
        const QString comm = QString::fromLocal8Bit(readProcFile(pid, "comm")).trimmed();
        if (!name.isEmpty() && comm.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Windows lists no process that has ended. An exiting process here
        // shows no command line, and a zombie or another user's process no
        // environment; the command line is read first so that a process ending
        // between the two reads is left out, never listed without its command line.
        QList<QByteArray> argv = readProcFile(pid, "cmdline").split('\0');
        // The arguments each end in a NUL, so the split leaves an empty last element. An empty
        // file also splits into one empty element, and removing it makes the check below skip the
        // process.
        if (!argv.isEmpty() && argv.last().isEmpty())
            argv.removeLast();
        if (argv.isEmpty())
            continue;
        const QList<QByteArray> env = readProcFile(pid, "environ").split('\0');
        bool same = false;
        for (const QByteArray& e : env)
            if (e.startsWith(wanted)) {
                const QString dir = QString::fromLocal8Bit(e.mid(wanted.size()));
                same = QFileInfo(dir).canonicalFilePath() == canonicalState;
                break;
            }
        if (!same)
            continue;
        QStringList args;
        for (const QByteArray& a : argv)
            args.append(QString::fromLocal8Bit(a));
        out.append({pid, parentOf(pid), comm, windowsCommandLine(args)});
    }
#else
    Q_UNUSED(stateDir);
    Q_UNUSED(name);
#endif
    return out;
}

bool processAlive(long long pid)
{
#ifdef Q_OS_UNIX
    // Zero and negative pids address process groups in kill(), so they must not reach it.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests whether the process can be signalled; one that this
    // user may not signal therefore counts as not alive.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // A zombie has ended; only its parent has not reaped it yet.
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    // When stat cannot be read, the successful kill() above decides and the process counts as
    // alive.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
#else
    Q_UNUSED(pid);
    return false;
#endif
}

bool killProcess(long long pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

// Finds direct children only, by reading the parent of every process; a caller that wants a whole
// tree must repeat this for each child.
QList<long long> childProcesses(long long pid)
{
    QList<long long> out;
#ifdef Q_OS_LINUX
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const long long child = entry.toLongLong(&ok);
        if (ok && parentOf(child) == pid)
            out.append(child);
    }
#else
    Q_UNUSED(pid);
#endif
    return out;
}

bool wildcardMatch(const QString& pattern, const QString& text)
{
    const auto tokens = parseWildcard(pattern);
    // The pattern must cover the whole text, so finding a word inside a command line needs '*' on
    // both sides.
    return tokens && matchAt(*tokens, 0, text, 0);
}

bool wildcardPatternValid(const QString& pattern) { return parseWildcard(pattern).has_value(); }

} // namespace lumora::simwin
