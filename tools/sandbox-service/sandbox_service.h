#pragma once
// The vendor's service as played by the sandbox: in-memory accounts, payments,
// Telegram codes, subscriptions and the update manifest, plus the control
// routes with which tests set state and inject faults. No sockets here: the
// server hands in parsed requests and carries out the returned delivery.
#include "http_message.h"
#include "platform/json_values.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace lumora::sandbox {

// How the server hands the answer over.
struct Delivery {
    enum class Kind { Answer, Reset, Close };
    Kind kind = Kind::Answer;
    int delayMs = 0;   // before anything is written
    int trickleMs = 0; // when > 0: the body goes out in small pieces, one per interval
    bool chunked = false; // Transfer-Encoding: chunked instead of Content-Length
};

struct SandboxReply {
    HttpResponse response;
    Delivery delivery;
};

// A fault injected for one path (and optionally one method).
struct Fault {
    QString path;
    QByteArray method; // empty: any
    int remaining = -1; // -1: every time
    QString action;     // "", "reset", "close", "handle-then-close", "html", "invalid-json", "oversize"
    std::optional<int> status;
    std::optional<QByteArray> body;
    std::optional<QByteArray> contentType;
    QString charset;  // declared in Content-Type
    QString encoding; // actual encoding of the body; defaults to charset
    qint64 sizeBytes = 12 * 1024 * 1024;
    int delayMs = 0;
    int trickleMs = 0;
    bool chunked = false;
    QString compress;       // "", "gzip", "broken-gzip" (a gzip header over bytes that do not inflate)
    QString redirect;       // Location path on the same host; the answer becomes a redirect
    QString redirectScheme; // "", "http", "https": the listener the Location names

    bool matches(const HttpRequest& request) const;
};

struct Account {
    QString token;
    QString deviceId;
    QString subscriptionId;
    QDateTime accessUntil; // invalid: never had access
    bool trialUsed = false;
    std::optional<qint64> telegramUserId;
    QDateTime linkedAt;
    // Configuration value: "auto" (a subscription link while access is active),
    // "subscription", "inline", "empty" or "custom" (member = value).
    QString configMode = QStringLiteral("auto");
    Json configDocument;            // null: the default subscription document
    QString customMember;
    Json customValue;
    Json profileOverride = Json::object(); // members replacing the computed profile's
    QList<Json> deviceStats;
};

struct Payment {
    QString id;
    QString token;
    QString tariffId;
    qint64 days = 0;
    qint64 amount = 0;
    QDateTime activatesAt; // set when the confirmation page is opened
    bool applied = false;
};

struct TelegramCode {
    qint64 days = 30;
    qint64 telegramUserId = 0;
    QString usedBy; // token
};

struct StandaloneSubscription {
    QByteArray body;
    QByteArray contentType;
    int status = 200;
};

struct SandboxSettings {
    int paymentActivationDelayMs = 3000;
    int trialDays = 3;
    Json tariffs;            // the "tariffs" member of the tariffs answer
    Json manifest;           // null: the manifest answers 404
    Json defaultSubscription; // the document served by subscription links
};

class SandboxService {
public:
    explicit SandboxService(QString baseUrl);

    // Records the request, applies a matching fault and answers it. Never throws.
    SandboxReply handle(const HttpRequest& request);

    const QString& baseUrl() const { return m_baseUrl; }

    // The HTTPS listener, when the server has one: its base URL and the CA that
    // signs its certificate. The certificate it presents is chosen by a control route.
    void setTls(QString httpsBaseUrl, QByteArray caPem);
    const QString& tlsCertificate() const { return m_tlsCertificate; }
    void noteTlsConnection() { ++m_tlsConnections; }
    void noteTlsHandshake(bool completed);
    static Json loadDefaultSubscription();
    static Json defaultTariffs();
    Json defaultManifest() const;

private:
    SandboxReply dispatch(const HttpRequest& request);
    HttpResponse route(const HttpRequest& request);

    // control_routes.cpp
    HttpResponse handleControl(const HttpRequest& request);
    HttpResponse controlAccount(const Json& body);
    HttpResponse controlFault(const Json& body);
    HttpResponse controlSettings(const Json& body);
    HttpResponse controlTelegramCode(const Json& body);
    HttpResponse controlSubscription(const Json& body);
    HttpResponse controlTls(const HttpRequest& request, const Json& body);
    Json requestLog(const HttpRequest& request) const;
    Json accountSummary(const Account& account) const;

    // api_routes.cpp: /api/app/...
    std::optional<HttpResponse> handleApi(const HttpRequest& request);
    Account* authorised(const HttpRequest& request);
    Account& createAccount(const QString& deviceId);
    Json profileJson(const Account& account) const;
    bool configAvailable(const Account& account) const;
    HttpResponse vpnConfigAnswer(const Account& account) const;
    void applyDuePayments();
    static void extendAccess(Account& account, qint64 days, const QDateTime& now);

    // content_routes.cpp: subscriptions, manifest, payment page
    std::optional<HttpResponse> handleContent(const HttpRequest& request);
    QString subscriptionUrl(const Account& account) const;

    // probe_routes.cpp: reachability probes and public-address services that
    // answer as the simulated tunnel (LUMORA_SIM_STATE) would let them.
    std::optional<SandboxReply> handleProbe(const HttpRequest& request) const;
    static bool machineOffline();

    void record(const HttpRequest& request);
    void applyFault(Fault& fault, SandboxReply& reply) const;
    QString newId(int bytes) const;

    QString m_baseUrl;
    QString m_httpsBaseUrl;
    QByteArray m_caPem;
    QString m_tlsCertificate = QStringLiteral("valid");
    qint64 m_tlsConnections = 0;
    qint64 m_tlsHandshakes = 0;
    qint64 m_tlsHandshakeFailures = 0;
    QString m_linkBase; // links handed out name the scheme the request came by
    SandboxSettings m_settings;
    QHash<QString, Account> m_accounts; // by token
    QHash<QString, Payment> m_payments;
    QHash<QString, TelegramCode> m_codes;
    QHash<QString, StandaloneSubscription> m_subscriptions;
    QList<Fault> m_faults;
    QList<Json> m_requests;
    QMap<QString, qint64> m_arrivals; // "METHOD /path" -> requests that arrived
    qint64 m_requestSequence = 0;
};

// {"ok": false, "error": text}
HttpResponse errorResponse(int status, const QString& text);
HttpResponse jsonResponse(int status, const Json& body);
QString isoUtc(const QDateTime& time);
// The body as a JSON object, or none.
std::optional<Json> jsonObjectBody(const HttpRequest& request);

} // namespace lumora::sandbox
