#include "sim_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace lumora::simwin {

namespace {

QByteArray readProcFile(long long pid, const char* what)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

long long parentOf(long long pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    return rest.size() > 1 ? rest[1].toLongLong() : 0;
}

bool matchAt(const QString& p, qsizetype pi, const QString& t, qsizetype ti)
{
    while (pi < p.size()) {
        const QChar c = p[pi];
        if (c == u'*') {
            while (pi < p.size() && p[pi] == u'*')
                ++pi;
            if (pi == p.size())
                return true;
            for (qsizetype k = ti; k <= t.size(); ++k)
                if (matchAt(p, pi, t, k))
                    return true;
            return false;
        }
        if (ti >= t.size())
            return false;
        if (c == u'?') {
            ++pi;
            ++ti;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = p.indexOf(u']', pi + 1);
            if (close > pi + 1) {
                const QString set = p.mid(pi + 1, close - pi - 1);
                bool hit = false;
                for (qsizetype k = 0; k < set.size(); ++k) {
                    if (k + 2 < set.size() && set[k + 1] == u'-') {
                        const QChar lo = set[k].toLower(), hi = set[k + 2].toLower();
                        const QChar x = t[ti].toLower();
                        hit = hit || (x >= lo && x <= hi);
                        k += 2;
                    } else {
                        hit = hit || set[k].toLower() == t[ti].toLower();
                    }
                }
                if (!hit)
                    return false;
                pi = close + 1;
                ++ti;
                continue;
            }
        }
        if (c.toLower() != t[ti].toLower())
            return false;
        ++pi;
        ++ti;
    }
    return ti == t.size();
}

} // namespace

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
    const QString canonicalState = QFileInfo(stateDir).canonicalFilePath();
    const auto entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const long long pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QString comm = QString::fromLocal8Bit(readProcFile(pid, "comm")).trimmed();
        if (!name.isEmpty() && comm.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Zombies and other users' processes show no environment and are left out.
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
        QList<QByteArray> argv = readProcFile(pid, "cmdline").split('\0');
        if (!argv.isEmpty() && argv.last().isEmpty())
            argv.removeLast();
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
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // A zombie has ended; only its parent has not reaped it yet.
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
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

bool wildcardMatch(const QString& pattern, const QString& text) { return matchAt(pattern, 0, text, 0); }

} // namespace lumora::simwin
