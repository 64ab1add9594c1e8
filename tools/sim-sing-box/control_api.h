#pragma once
// The part of the core's control API (experimental.clash_api) that the client
// uses, answered as sing-box 1.13 answers it: bearer secret, CORS grants only
// to allowed origins, /version, /traffic (a chunked stream of per-second
// {"up":N,"down":N}), /connections totals and /proxies/{tag}/delay. The byte
// counters are those the sandbox counted for this core's tunnel.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <nlohmann/json.hpp>

namespace lumora::simcore {

struct ControlApiOptions {
    QString controller;           // "127.0.0.1:9090"; empty: no API
    QString secret;               // empty: no authentication
    QStringList allowedOrigins;   // empty: every origin ("*")
};

// The clash_api options of a configuration; none when it has no controller.
ControlApiOptions controlApiOptions(const nlohmann::ordered_json& doc);

// How the stand-in answers the pieces it plays; fixed numbers, named.
struct ControlApiLimits {
    int trafficIntervalMs = 1000;     // one /traffic line per second
    qint64 memoryBytes = 24 * 1024 * 1024;
};

class ControlApiServer : public QObject {
    Q_OBJECT
public:
    ControlApiServer(ControlApiOptions options, nlohmann::ordered_json doc, long long corePid,
                     ControlApiLimits limits = {}, QObject* parent = nullptr);
    ~ControlApiServer() override;

    // Listens on the controller address; answers the error text, empty on success.
    QString listen();
    QString listeningAddress() const;

private:
    class Connection;
    friend class Connection;

    QTcpServer m_server;
    ControlApiOptions m_options;
    nlohmann::ordered_json m_doc;
    long long m_corePid;
    ControlApiLimits m_limits;
};

} // namespace lumora::simcore
