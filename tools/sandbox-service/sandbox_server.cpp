#include "sandbox_server.h"

#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace lumora::sandbox {

namespace {

constexpr int kIdleLimitMs = 60'000;
constexpr qsizetype kTrickleChunk = 16;

// Ends the connection with a TCP reset instead of an orderly close.
void resetConnection(QTcpSocket* socket)
{
    const auto fd = socket->socketDescriptor();
    if (fd != -1) {
        struct linger hard { 1, 0 };
        ::setsockopt(static_cast<decltype(::socket(0, 0, 0))>(fd), SOL_SOCKET, SO_LINGER,
                     reinterpret_cast<const char*>(&hard), sizeof(hard));
    }
    socket->abort();
    socket->deleteLater();
}

// One connection: reads one request, answers it, closes.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, SandboxService& service) : QObject(socket), m_socket(socket), m_service(service)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        m_idle.start(kIdleLimitMs);
    }

private:
    void onReadyRead()
    {
        const QByteArray bytes = m_socket->readAll();
        if (m_answered)
            return;
        switch (m_parser.feed(bytes)) {
        case RequestParser::State::NeedMore:
            return;
        case RequestParser::State::Failed: {
            m_answered = true;
            send(errorResponse(m_parser.errorStatus(), m_parser.errorText()), {});
            return;
        }
        case RequestParser::State::Complete:
            m_answered = true;
            const SandboxReply reply = m_service.handle(m_parser.request());
            if (reply.delivery.delayMs > 0) {
                QTimer::singleShot(reply.delivery.delayMs, this, [this, reply] { deliver(reply); });
            } else {
                deliver(reply);
            }
            return;
        }
    }

    void deliver(const SandboxReply& reply)
    {
        switch (reply.delivery.kind) {
        case Delivery::Kind::Reset:
            resetConnection(m_socket);
            return;
        case Delivery::Kind::Close:
            m_socket->disconnectFromHost();
            return;
        case Delivery::Kind::Answer:
            send(reply.response, reply.delivery);
            return;
        }
    }

    void send(const HttpResponse& response, const Delivery& delivery)
    {
        m_idle.start(kIdleLimitMs);
        if (delivery.trickleMs <= 0) {
            m_socket->write(response.head());
            m_socket->write(response.body);
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(response.head());
        m_pending = response.body;
        connect(&m_trickle, &QTimer::timeout, this, &Connection::trickle);
        m_trickle.start(delivery.trickleMs);
    }

    void trickle()
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_trickle.stop();
            return;
        }
        m_idle.start(kIdleLimitMs);
        m_socket->write(m_pending.left(kTrickleChunk));
        m_pending.remove(0, kTrickleChunk);
        if (m_pending.isEmpty()) {
            m_trickle.stop();
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket* m_socket;
    SandboxService& m_service;
    RequestParser m_parser;
    bool m_answered = false;
    QByteArray m_pending;
    QTimer m_trickle;
    QTimer m_idle;
};

} // namespace

SandboxServer::SandboxServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SandboxServer::acceptConnections);
}

SandboxServer::~SandboxServer() = default;

bool SandboxServer::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    m_service = std::make_unique<SandboxService>(baseUrl());
    return true;
}

QString SandboxServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void SandboxServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (!m_service) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, *m_service);
    }
}

} // namespace lumora::sandbox
