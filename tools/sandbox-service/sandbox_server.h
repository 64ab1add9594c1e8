#pragma once
// The sandbox's HTTP/1.1 server on loopback: one request per connection, the
// answer delivered as the service's reply says (delayed, trickled, chunked,
// reset). Beside it, where a TLS backend and certificates can be had, the same
// service over HTTPS.
#include "sandbox_service.h"

#include <QObject>
#include <QTcpServer>
#include <memory>

namespace lumora::sandbox {

struct TlsMaterial;

class SandboxServer : public QObject {
    Q_OBJECT
public:
    explicit SandboxServer(QObject* parent = nullptr);
    ~SandboxServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. The HTTPS listener always
    // takes a free port; when it cannot start, tlsErrorText() says why.
    bool listen(quint16 port);
    QString baseUrl() const;
    QString httpsBaseUrl() const; // empty without an HTTPS listener
    QString errorText() const { return m_server.errorString(); }
    QString tlsErrorText() const { return m_tlsError; }
    QByteArray caPem() const;

private:
    void acceptConnections();
    bool listenTls();
    void acceptTls(qintptr descriptor);

    QTcpServer m_server;
    std::unique_ptr<QTcpServer> m_tlsServer;
    std::unique_ptr<TlsMaterial> m_tls;
    QString m_tlsError;
    std::unique_ptr<SandboxService> m_service;
};

} // namespace lumora::sandbox
