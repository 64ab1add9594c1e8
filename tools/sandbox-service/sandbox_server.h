#pragma once
// The sandbox's HTTP/1.1 server on loopback: one request per connection, the
// answer delivered as the service's reply says (delayed, trickled, reset).
#include "sandbox_service.h"

#include <QObject>
#include <QTcpServer>
#include <memory>

namespace lumora::sandbox {

class SandboxServer : public QObject {
    Q_OBJECT
public:
    explicit SandboxServer(QObject* parent = nullptr);
    ~SandboxServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port);
    QString baseUrl() const;
    QString errorText() const { return m_server.errorString(); }

private:
    void acceptConnections();

    QTcpServer m_server;
    std::unique_ptr<SandboxService> m_service;
};

} // namespace lumora::sandbox
