#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumora {

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
} // namespace

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), m_key(std::move(key)) {}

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

bool SingleInstance::claim(std::chrono::milliseconds notifyLimit)
{
    m_lock = std::make_unique<QLockFile>(lockPath(m_key));
    // A live copy keeps its lock however long it runs; only a dead owner makes it stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError)
        return true; // no usable lock here (unwritable folder): run unguarded
    notifyRunning(m_key, notifyLimit);
    return false;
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
                if (socket->readLine() == kShowRequest)
                    emit activationRequested();
                socket->disconnectFromServer();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            read(); // the request may have arrived with the connection
        }
    });
    // Without a server the copy still runs alone; a later start just cannot raise it.
    m_server->listen(m_key);
}

bool SingleInstance::notifyRunning(const QString& key, std::chrono::milliseconds limit)
{
#ifdef Q_OS_WIN
    // The running copy may take the foreground from us: we are what the user just started.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    QDeadlineTimer deadline(limit);
    // The running copy may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(key);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kShowRequest);
            const bool sent = socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace lumora
