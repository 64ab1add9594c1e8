#pragma once
// Test helper: runs lumora-sandbox as a real child process and talks to its
// control routes. Control calls are blocking and throw std::runtime_error when
// the sandbox refuses them, so tests can use them between assertions.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace lumora {
class ChildProcess;
}

namespace lumora::test {

class SandboxProcess {
public:
    using Json = nlohmann::ordered_json;

    // Starts bin/lumora-sandbox on a free port and waits for its base URL.
    static std::unique_ptr<SandboxProcess> start(std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    const QString& baseUrl() const { return m_baseUrl; }
    QString url(const QString& path) const { return m_baseUrl + path; }
    // The same service over HTTPS; empty when this sandbox has no TLS.
    const QString& httpsBaseUrl() const { return m_httpsBaseUrl; }
    quint16 port() const;
    bool isRunning() const;

    // One control call: METHOD /__control/<route> with a JSON body; the answer object.
    Json control(const QByteArray& method, const QString& route, const Json& body = Json::object());

    void reset();
    // Creates or changes an account (see the control route "account"); answers its summary.
    Json setAccount(const Json& spec);
    // A new account with these settings; answers its token.
    QString createAccount(const Json& spec = Json::object());
    void injectFault(const Json& fault);
    void clearFaults();
    // Recorded requests, optionally for one path: {method, path, query, headers, body, bodyBase64}.
    Json requests(const QString& path = {});
    void clearRequests();
    // How many requests METHOD path reached the sandbox since the last clear.
    int arrivals(const QByteArray& method, const QString& path);
    void setSettings(const Json& settings);
    // A fresh Telegram code (or the given one) that the link endpoint accepts.
    QString telegramCode(const Json& spec = Json::object());
    // A subscription link serving the given document, body or the default document.
    QString subscriptionLink(const Json& spec = Json::object());
    Json state();

    // The HTTPS listener: base_url, ca_pem, certificate, connections, handshakes, handshake_failures.
    Json tls();
    // The certificate the listener presents from the next connection on:
    // "valid", "expired", "wrong-host" or "untrusted" (signed by a CA nobody trusts).
    void presentCertificate(const QString& name);

    // Sends raw bytes on a fresh connection and answers everything received
    // until the sandbox closes it (or the limit passes).
    QByteArray rawExchange(const QByteArray& bytes, std::chrono::milliseconds limit = std::chrono::seconds(5));

    // First header of a recorded request with this name (case-insensitive).
    static std::optional<QString> recordedHeader(const Json& recorded, const QString& name);

    // The default subscription document's file, for helpers that reuse it.
    static QString defaultSubscriptionPath();

private:
    SandboxProcess() = default;

    std::unique_ptr<ChildProcess> m_child;
    QString m_baseUrl;
    QString m_httpsBaseUrl;
};

} // namespace lumora::test
