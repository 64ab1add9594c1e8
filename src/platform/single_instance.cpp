#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace lumora {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kExitRequest = QByteArrayLiteral("exit\n");
const QByteArray kAnswer = QByteArrayLiteral("ok");
constexpr int kClaimRounds = 3;
constexpr int kRetryPauseMs = 50;

int remainingMs(const QDeadlineTimer& deadline) { return int(qMax<qint64>(1, deadline.remainingTime())); }

// Connects to the key's server, again and again until `limit`: a copy holds its
// lock a moment before it listens, and a busy pipe frees up.
bool connectWithin(QLocalSocket& socket, const QString& key, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    do {
        socket.connectToServer(key);
        if (socket.waitForConnected(qMin(remainingMs(deadline), 250)))
            return true;
        socket.abort();
        QThread::msleep(kRetryPauseMs);
    } while (!deadline.hasExpired());
    return false;
}

// Sends one request and reads the one-line answer ("" when none came in time).
QByteArray ask(QLocalSocket& socket, const QByteArray& request, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    socket.write(request);
    if (!socket.waitForBytesWritten(remainingMs(deadline)) && socket.bytesToWrite() > 0)
        return {};
    while (!socket.canReadLine() && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            break;
    }
    const QByteArray line = socket.canReadLine() ? socket.readLine().trimmed() : QByteArray();
    socket.disconnectFromServer();
    return line;
}

#ifndef Q_OS_WIN
// Gone, or ended and waiting for its parent to collect it (a zombie still answers kill()).
bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')'); // the name in parentheses may hold anything
    return close > 0 && line.mid(close + 1).trimmed().startsWith('Z');
}
#endif

bool processEnded(qint64 pid, std::chrono::milliseconds limit)
{
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true; // already gone
    const DWORD waited = ::WaitForSingleObject(process, DWORD(limit.count()));
    ::CloseHandle(process);
    return waited == WAIT_OBJECT_0;
#else
    QDeadlineTimer deadline(limit);
    for (;;) {
        if (processGone(pid))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kRetryPauseMs);
    }
#endif
}

} // namespace

SingleInstance::SingleInstance(QString key, SingleInstanceLimits limits, QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_limits(limits)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::userKey()
{
    // The home folder names the user on every platform (C:\Users\<name>, /home/<name>).
    const QByteArray who = QDir::cleanPath(QDir::homePath()).toUtf8();
    return QStringLiteral("LumoraVPN-") +
           QString::fromLatin1(QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex().left(16));
}

QString SingleInstance::lockPath(const QString& key)
{
    return QDir(QDir::tempPath()).filePath(key + QStringLiteral(".lock"));
}

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(lockPath(m_key));
    // A live copy keeps its lock however long it runs; only a dead owner makes it stale.
    m_lock->setStaleLockTime(0);
    // A round fails only when the owner went away between two looks (a copy that
    // was just ending), or when another start took the lock over first.
    for (int round = 0; round < kClaimRounds; ++round) {
        if (m_lock->tryLock(0)) {
            listen();
            return true;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_claimNote = QStringLiteral("single copy: the lock file cannot be used, running without it");
            return true; // no usable lock here (unwritable folder): run unguarded
        }
        if (deferToOwner())
            return false;
        if (tryTakeOver()) {
            m_claimNote = QStringLiteral("single copy: took over the lock of a copy that no longer answers");
            return true;
        }
    }
    m_claimNote = QStringLiteral("single copy: the lock is held by a copy that does not answer, running without it");
    return true;
}

bool SingleInstance::deferToOwner()
{
    QLocalSocket socket;
    if (!connectWithin(socket, m_key, m_limits.ownerAnswer))
        return false;
#ifdef Q_OS_WIN
    // The running copy may take the foreground from us: we are what the user just started.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    // The owner is alive: whatever it answers, this start is the second one.
    m_deferNote = ask(socket, kShowRequest, m_limits.request) == kAnswer
                      ? QStringLiteral("Lumora VPN is already running: its window was brought to the front")
                      : QStringLiteral("Lumora VPN is already running but did not answer the request to show its window");
    return true;
}

bool SingleInstance::tryTakeOver()
{
    // Two starts that both found the lock stale: the second waits here, then finds the first listening.
    QLockFile guard(lockPath(m_key) + QStringLiteral(".takeover"));
    guard.setStaleLockTime(int(m_limits.takeover.count()));
    if (!guard.tryLock(int(m_limits.takeover.count())))
        return false;
    if (!m_lock->tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(m_key);
        if (socket.waitForConnected(250))
            return false; // taken over by another start meanwhile: the next round defers to it
        // A lock a live process still holds open cannot be removed on Windows; then the next round tries again.
        if (!m_lock->removeStaleLockFile() || !m_lock->tryLock(0))
            return false;
    }
    listen(); // before the guard is released, so that a waiting start finds the server
    return true;
}

void SingleInstance::listen()
{
    // A socket file that a crashed copy left behind (Unix; a no-op for named pipes).
    QLocalServer::removeServer(m_key);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine();
                if (request == kShowRequest) {
                    socket->write(kAnswer + '\n');
                    emit activationRequested();
                } else if (request == kExitRequest) {
                    // The process id lets the asking side wait for this process to end.
                    socket->write(kAnswer + ' ' + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
                    socket->flush();
                    emit exitRequested();
                }
                socket->disconnectFromServer();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            read(); // the request may have arrived with the connection
        }
    });
    // Without a server the copy still runs alone; a later start just cannot raise it.
    m_server->listen(m_key);
}

SingleInstance::ExitResult SingleInstance::requestExit(const QString& key, SingleInstanceLimits limits)
{
    QLocalSocket socket;
    if (!connectWithin(socket, key, limits.ownerAnswer))
        return ExitResult::NoneRunning;
    const QList<QByteArray> answer = ask(socket, kExitRequest, limits.request).split(' ');
    bool numeric = false;
    const qint64 pid = answer.size() == 2 && answer[0] == kAnswer ? answer[1].toLongLong(&numeric) : 0;
    if (!numeric || pid <= 0)
        return ExitResult::NoAnswer;
    return processEnded(pid, limits.exitWait) ? ExitResult::Ended : ExitResult::StillRunning;
}

int SingleInstance::exitCode(ExitResult result)
{
    switch (result) {
    case ExitResult::NoneRunning:
    case ExitResult::Ended:
        return 0;
    case ExitResult::StillRunning:
        return 1;
    case ExitResult::NoAnswer:
        return 2;
    }
    return 2;
}

} // namespace lumora
