/*
 * Serves the sandbox on loopback over plain HTTP and, where certificates can be made, over HTTPS
 * on a second port. Both kinds of socket end up in a Connection, which feeds bytes to a
 * RequestParser, passes the finished request to the shared SandboxService and carries out the
 * delivery the reply asks for: an answer, a close or a reset, possibly delayed or trickled. TLS
 * sockets get there only after their handshake. listen() has to come first, as it creates the
 * service that every connection uses.
 */
#include "sandbox_server.h"
#include "tls_material.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace lumora::sandbox {

namespace {

constexpr int kIdleLimitMs = 60'000;
constexpr qsizetype kTrickleChunk = 16;
constexpr qsizetype kChunkedPiece = 64;
constexpr int kHandshakeLimitMs = 10'000;

// Hands incoming descriptors over instead of wrapping them in plain sockets.
class DescriptorServer : public QTcpServer {
public:
    // Must be set before listening, because it is called without a check for each incoming
    // connection.
    std::function<void(qintptr)> onDescriptor;

protected:
    void incomingConnection(qintptr descriptor) override { onDescriptor(descriptor); }
};

// Ends the connection with a TCP reset instead of an orderly close.
void resetConnection(QTcpSocket* socket)
{
    const auto fd = socket->socketDescriptor();
    if (fd != -1) {
        // Lingering switched on with a zero timeout makes the close drop unsent data and send a
        // reset. It has to be set before abort(), which closes the descriptor.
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
    // certificate: over TLS, the one the connection presented; empty for plain HTTP.
    Connection(QTcpSocket* socket, SandboxService& service, QString certificate = {})
        : QObject(socket), m_socket(socket), m_service(service), m_certificate(std::move(certificate))
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        // The Connection is a child of its socket, so this also frees the parser and timers, and
        // nobody else has to own the object.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        // Arriving bytes do not restart this timer, so a slowly sent request has 60 seconds in
        // total.
        m_idle.start(kIdleLimitMs);
        // Over TLS the request may have been decrypted with the handshake's last message.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, [this] { onReadyRead(); }, Qt::QueuedConnection);
    }

private:
    void onReadyRead()
    {
        const QByteArray bytes = m_socket->readAll();
        // Later bytes are read and dropped. The parser would report Complete again, and the
        // request would be handled twice.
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
            HttpRequest request = m_parser.request();
            // Security is inferred from the certificate name, so a TLS connection must be given a
            // name that is not empty.
            request.secure = !m_certificate.isEmpty();
            request.certificate = m_certificate;
            const SandboxReply reply = m_service.handle(request);
            if (reply.delivery.delayMs > 0) {
                // Using this object as context cancels the delivery if the connection goes away
                // first; the reply is captured by value because the local one is gone by then.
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
        const QByteArray body = delivery.chunked ? chunkedEncoding(response.body, kChunkedPiece) : response.body;
        if (delivery.trickleMs <= 0) {
            m_socket->write(response.head(delivery.chunked));
            m_socket->write(body);
            // Closes only after the queued bytes have been written, so the answer is not cut
            // short.
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(response.head(delivery.chunked));
        // Only the body is slowed; the head goes out at once. Chunked framing is already part of
        // these bytes, so one write can end in the middle of a chunk.
        m_pending = body;
        connect(&m_trickle, &QTimer::timeout, this, &Connection::trickle);
        m_trickle.start(delivery.trickleMs);
    }

    void trickle()
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_trickle.stop();
            return;
        }
        // Each piece renews the idle limit, so a long body may take more than 60 seconds in all.
        m_idle.start(kIdleLimitMs);
        // A 40-byte body leaves as 16, 16 and 8 bytes on three ticks, and the third closes the
        // connection. An empty body closes on the first tick.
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
    QString m_certificate;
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
    // Created after listening, because with port 0 the real port in the base URL is known only
    // then.
    m_service = std::make_unique<SandboxService>(baseUrl());
    // A TLS failure leaves its reason in m_tlsError and the result stays true, since HTTP works
    // without it.
    if (listenTls())
        m_service->setTls(httpsBaseUrl(), m_tls->caPem);
    return true;
}

QString SandboxServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QString SandboxServer::httpsBaseUrl() const
{
    return m_tlsServer ? QStringLiteral("https://127.0.0.1:%1").arg(m_tlsServer->serverPort()) : QString();
}

QByteArray SandboxServer::caPem() const
{
    return m_tls ? m_tls->caPem : QByteArray();
}

bool SandboxServer::listenTls()
{
#ifdef LUMORA_SANDBOX_TLS
    if (!QSslSocket::supportsSsl()) {
        m_tlsError = QStringLiteral("no TLS backend: ") + QSslSocket::sslLibraryVersionString();
        return false;
    }
    auto material = makeTlsMaterial(&m_tlsError);
    if (!material)
        return false;
    auto server = std::make_unique<DescriptorServer>();
    server->onDescriptor = [this](qintptr descriptor) { acceptTls(descriptor); };
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        m_tlsError = server->errorString();
        return false;
    }
    // The members are set only once everything has succeeded, so httpsBaseUrl() and caPem() are
    // either both available or both empty.
    m_tls = std::make_unique<TlsMaterial>(std::move(*material));
    m_tlsServer = std::move(server);
    return true;
#else
    m_tlsError = QStringLiteral("built without TLS certificate support");
    return false;
#endif
}

void SandboxServer::acceptTls(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    m_service->noteTlsConnection();
    const QString name = m_service->tlsCertificate();
    // The certificate is chosen per connection, so a change in the service affects later
    // connections only. A name without an identity falls back to "valid".
    const TlsIdentity identity = m_tls->identities.value(name, m_tls->identities.value(QStringLiteral("valid")));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(identity.chain);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Only HTTP/1.1 is offered, so a client does not negotiate a protocol the parser cannot read.
    configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    socket->setSslConfiguration(configuration);

    // Counted once: a handshake that completes, or one that ends any other way.
    // (A client may complete the handshake and only then refuse the certificate.)
    auto settled = std::make_shared<bool>(false);
    // The flag is set before abort(), whose own signals can call this again; the second call then
    // does nothing.
    auto giveUp = [this, socket, settled] {
        if (*settled)
            return;
        *settled = true;
        m_service->noteTlsHandshake(false);
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QSslSocket::encrypted, this, [this, socket, settled, name] {
        if (*settled)
            return;
        *settled = true;
        m_service->noteTlsHandshake(true);
        // Detaches giveUp from the socket's signals, as Connection now manages its lifetime. The
        // handshake timer may still fire, but the settled flag makes it harmless.
        disconnect(socket, nullptr, this, nullptr);
        new Connection(socket, *m_service, name);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, giveUp);
    connect(socket, &QAbstractSocket::disconnected, this, giveUp);
    QTimer::singleShot(kHandshakeLimitMs, socket, giveUp);
    // Started last, when the handlers and the time limit are in place to see every outcome.
    socket->startServerEncryption();
}

void SandboxServer::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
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
