/*
 * Answers a small HTTP/1.1 control API on Qt's event loop, with one Connection for each accepted
 * socket. Bytes go from onReadyRead to takeRequest and its parser, then to respond for the CORS
 * headers and route for the answer itself; write sends it and takes up what was held back
 * meanwhile. The m_busy flag keeps the exchanges of a connection in order. Connections share the
 * server's options, document, process id and limits, and read counters and node behaviour afresh
 * from the simulated state. Nothing is accepted until listen() has succeeded.
 */
#include "control_api.h"
#include "core_config.h"
#include "http_message.h"
#include "sim_state.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <utility>

namespace lumora::simcore {

using Json = nlohmann::ordered_json;
using sandbox::HeaderList;
using sandbox::HttpRequest;
using sandbox::RequestParser;

namespace {

// An absent key and a value that is not a string both give an empty string, so a wrongly typed
// field never throws here.
QString textOf(const Json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The real core's JSON answers come from Go's encoder: a trailing newline.
QByteArray goJson(const Json& body) { return QByteArray::fromStdString(body.dump()) + '\n'; }
QByteArray message(const char* text) { return goJson(Json{{"message", text}}); }

QByteArray httpDate()
{
    // The C locale keeps day and month names English whatever the system language; the time is
    // taken in UTC because the text says GMT.
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// An answer before it is bytes: route fills it, respond adds the CORS headers, and write derives
// the framing headers from status and stream, so handlers leave those out.
struct Answer {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    bool stream = false; // /traffic: chunked lines until the client goes
    int laterMs = -1;    // >= 0: held this long first (a delay probe's measured time)
};

// laterMs keeps its -1, so the answer goes out at once unless the caller sets a delay afterwards.
Answer jsonAnswer(int status, const QByteArray& body)
{
    return {status, {{"Content-Type", "application/json; charset=utf-8"}}, body, false};
}

// What the outbound a delay probe names leads to.
struct DelayRoute {
    // Missing is the initial value, so a default-constructed route means that no entry has the
    // tag.
    enum class Kind { Missing, Direct, Block, Node } kind = Kind::Missing;
    QString node;
};

// Outbounds are searched before endpoints and the first entry with the tag wins; a later duplicate
// is ignored.
DelayRoute delayRoute(const Json& doc, const QString& tag)
{
    for (const char* list : {"outbounds", "endpoints"}) {
        auto all = doc.find(list);
        if (all == doc.end() || !all->is_array())
            continue;
        for (const Json& out : *all) {
            if (!out.is_object() || textOf(out, "tag") != tag)
                continue;
            const QString type = textOf(out, "type");
            if (type == "direct")
                return {DelayRoute::Kind::Direct, {}};
            if (type == "block")
                return {DelayRoute::Kind::Block, {}};
            // A group's own members are not looked at: it stands for the one node selectedNodeTag
            // finds for the whole document.
            if (type == "selector" || type == "urltest")
                return {DelayRoute::Kind::Node, selectedNodeTag(doc)};
            // Every other type, even an absent one, counts as a node under its own tag.
            return {DelayRoute::Kind::Node, tag};
        }
    }
    return {};
}

QString percentDecoded(const QByteArray& part) { return QUrl::fromPercentEncoding(part); }

} // namespace

// A missing or wrongly typed section is no error: the defaults come back, and their empty
// controller makes runCore start no server.
ControlApiOptions controlApiOptions(const Json& doc)
{
    ControlApiOptions options;
    auto experimental = doc.find("experimental");
    if (experimental == doc.end() || !experimental->is_object())
        return options;
    auto api = experimental->find("clash_api");
    if (api == experimental->end() || !api->is_object())
        return options;
    options.controller = textOf(*api, "external_controller");
    options.secret = textOf(*api, "secret");
    // A single text or a list, as sing-box's Listable reads it.
    if (auto origins = api->find("access_control_allow_origin"); origins != api->end()) {
        // List entries that are not strings are skipped. Without the key the list stays empty,
        // which originAllowed reads as every origin.
        if (origins->is_string())
            options.allowedOrigins.append(QString::fromStdString(origins->get<std::string>()));
        else if (origins->is_array())
            for (const Json& o : *origins)
                if (o.is_string())
                    options.allowedOrigins.append(QString::fromStdString(o.get<std::string>()));
    }
    return options;
}

// One client's exchanges. The object is a child of its socket and is deleted with it after a
// disconnect, which also ends the traffic timer; deferred work therefore holds a QPointer to it.
class ControlApiServer::Connection : public QObject {
public:
    Connection(ControlApiServer& owner, QTcpSocket* socket) : QObject(socket), m_owner(owner), m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(&m_tick, &QTimer::timeout, this, &Connection::sendTrafficLine);
    }

private:
    void onReadyRead()
    {
        // The socket is drained even while an answer is pending; takeRequest decides when the
        // parser sees the bytes.
        m_held += m_socket->readAll();
        takeRequest();
    }

    // One exchange at a time: what arrives meanwhile waits for the answer.
    void takeRequest()
    {
        if (m_busy || m_held.isEmpty())
            return;
        // The parser keeps a partial request between calls, so the buffer can be emptied here. On
        // NeedMore m_busy is still false and the next readyRead simply feeds the rest.
        const QByteArray bytes = std::exchange(m_held, QByteArray());
        switch (m_parser.feed(bytes)) {
        case RequestParser::State::NeedMore:
            return;
        case RequestParser::State::Failed:
            // After a malformed request there is no telling where the next one would begin, so the
            // connection closes once the error is sent.
            m_busy = true;
            write(jsonAnswer(m_parser.errorStatus(), message("Body invalid")), true);
            return;
        case RequestParser::State::Complete:
            break;
        }
        m_busy = true;
        // Copied out before the parser is replaced; the fresh parser serves the next request.
        const HttpRequest request = m_parser.request();
        m_parser = RequestParser();
        // Read for each request, so a fault set while the core runs applies from the next one. If
        // the state cannot be read, the default fault is used and no exception leaves the Qt slot.
        simwin::CoreApiFault fault;
        try {
            fault = simwin::SimState().coreApiFault();
        } catch (...) {
        }
        // m_busy stays true here, so later requests on this connection are held and get no answer
        // either.
        if (fault.silent)
            return; // read, never answered
        // The client may leave during the delay and this object be deleted; the pointer is then
        // null and the request is dropped. Even a zero delay passes through the event loop.
        QPointer<Connection> self(this);
        QTimer::singleShot(std::max(0, fault.delayMs), this, [self, request] {
            if (self)
                self->respond(request);
        });
    }

    bool closesAfter(const HttpRequest& request) const
    {
        // HTTP/1.1 connections persist by default; only a value that is exactly "close", in any
        // letter case, ends this one.
        const QByteArray connection = request.header("Connection").value_or(QByteArray()).toLower();
        return connection == "close";
    }

    // The whole origin is compared, scheme and port included, without regard to case.
    bool originAllowed(const QByteArray& origin) const
    {
        const QStringList& allowed = m_owner.m_options.allowedOrigins;
        if (allowed.isEmpty() || allowed.contains(QStringLiteral("*")))
            return true;
        for (const QString& o : allowed)
            if (o.compare(QString::fromUtf8(origin), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // Call it only after originAllowed has agreed. With a list, the client's own origin is echoed,
    // since the header can name just one; that makes answers differ by origin, hence the Vary
    // header.
    QByteArray grantedOrigin(const QByteArray& origin) const
    {
        const QStringList& allowed = m_owner.m_options.allowedOrigins;
        return allowed.isEmpty() || allowed.contains(QStringLiteral("*")) ? QByteArray("*") : origin;
    }

    // This decides the CORS grant alone: PUT passes here and still gets 405 from route.
    static bool methodAllowed(const QByteArray& method)
    {
        static const QList<QByteArray> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
        return kMethods.contains(method.toUpper());
    }

    // One unknown name refuses the whole list, while blank entries are skipped, so an absent
    // header passes.
    static bool headersAllowed(const QByteArray& requested)
    {
        static const QList<QByteArray> kHeaders = {"content-type", "authorization", "origin"};
        for (const QByteArray& h : requested.split(','))
            if (const QByteArray name = h.trimmed().toLower(); !name.isEmpty() && !kHeaders.contains(name))
                return false;
        return true;
    }

    void respond(const HttpRequest& request)
    {
        const QByteArray origin = request.header("Origin").value_or(QByteArray());
        const auto requestedMethod = request.header("Access-Control-Request-Method");
        // A preflight is answered by the CORS layer alone, before routes and secret.
        if (request.method == "OPTIONS" && requestedMethod && !requestedMethod->isEmpty()) {
            Answer a{204, {{"Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers"}}, {}, false};
            const QByteArray requestedHeaders = request.header("Access-Control-Request-Headers").value_or(QByteArray());
            // The grant headers are sent together or not at all. The status is 204 either way, so
            // a browser learns of a refusal from their absence.
            if (!origin.isEmpty() && originAllowed(origin) && methodAllowed(*requestedMethod) && headersAllowed(requestedHeaders)) {
                a.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), grantedOrigin(origin)));
                a.headers.append(qMakePair(QByteArray("Access-Control-Allow-Methods"), requestedMethod->toUpper()));
                if (!requestedHeaders.isEmpty())
                    a.headers.append(qMakePair(QByteArray("Access-Control-Allow-Headers"), requestedHeaders));
                a.headers.append(qMakePair(QByteArray("Access-Control-Max-Age"), QByteArray("300")));
            }
            write(a, closesAfter(request));
            return;
        }
        Answer a = route(request);
        // The insert at index 1 below relies on this prepend: a 405 has no headers of its own, and
        // the list would be empty. An origin that is not allowed still gets its answer, only
        // without the grant.
        a.headers.prepend(qMakePair(QByteArray("Vary"), QByteArray("Origin")));
        if (!origin.isEmpty() && originAllowed(origin) && methodAllowed(request.method))
            a.headers.insert(1, qMakePair(QByteArray("Access-Control-Allow-Origin"), grantedOrigin(origin)));
        if (a.laterMs >= 0)
            laterAnswer(a, closesAfter(request));
        else
            write(a, closesAfter(request));
    }

    bool authorised(const HttpRequest& request) const
    {
        const QString& secret = m_owner.m_options.secret;
        if (secret.isEmpty())
            return true;
        // "Bearer" and the secret, split at the first space, both exact.
        const QByteArray header = request.header("Authorization").value_or(QByteArray());
        // Everything after the first space is compared, so a second space would count as part of
        // the secret.
        const qsizetype space = header.indexOf(' ');
        if (space < 0)
            return false;
        return header.left(space) == "Bearer" && header.mid(space + 1) == secret.toUtf8();
    }

    // The checks run in the order path, method, secret: an unknown path gives 404 and a wrong
    // method 405 before the secret is looked at.
    Answer route(const HttpRequest& request)
    {
        const QByteArray rawPath = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                                        : request.target.indexOf('?'));
        // "/proxies/a%2Fb/delay" splits into "", "proxies", "a%2Fb" and "delay", hence the four
        // parts below. Decoding comes after the split, so the encoded slash stays inside the tag
        // "a/b".
        const QList<QByteArray> parts = rawPath.split('/');
        enum class Route { None, Hello, Version, Traffic, Connections, Delay } which = Route::None;
        QString proxy;
        if (rawPath == "/")
            which = Route::Hello;
        else if (rawPath == "/version")
            which = Route::Version;
        else if (rawPath == "/traffic")
            which = Route::Traffic;
        else if (rawPath == "/connections" || rawPath == "/connections/")
            which = Route::Connections;
        else if (parts.size() == 4 && parts[1] == "proxies" && !parts[2].isEmpty() && parts[3] == "delay") {
            which = Route::Delay;
            proxy = percentDecoded(parts[2]);
        }
        if (which == Route::None)
            return {404, {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                    "404 page not found\n", false};
        // DELETE passes only for the connections list. An OPTIONS request that is no preflight
        // ends here with 405.
        const bool deleteAllowed = which == Route::Connections;
        if (request.method != "GET" && !(deleteAllowed && request.method == "DELETE"))
            return {405, {}, {}, false};
        if (!authorised(request))
            return jsonAnswer(401, message("Unauthorized"));

        switch (which) {
        case Route::Hello:
            return jsonAnswer(200, goJson(Json{{"hello", "clash"}}));
        case Route::Version:
            return jsonAnswer(200, goJson(Json{{"meta", true}, {"premium", true}, {"version", "sing-box 1.13.2"}}));
        case Route::Traffic:
            // The body stays empty: the stream flag makes write start the timer, and
            // sendTrafficLine produces the content.
            return {200, {{"Content-Type", "application/json"}}, {}, true};
        case Route::Connections: {
            // The list answered below is always empty, so there is nothing to close and DELETE
            // only confirms.
            if (request.method == "DELETE")
                return {204, {}, {}, false};
            const simwin::TunnelTraffic totals = counters();
            return jsonAnswer(200, goJson(Json{{"connections", Json::array()},
                                               {"downloadTotal", totals.down},
                                               {"memory", m_owner.m_limits.memoryBytes},
                                               {"uploadTotal", totals.up}}));
        }
        case Route::Delay:
            return delay(request, proxy);
        case Route::None:
            break;
        }
        return {404, {}, {}, false};
    }

    // Totals are looked up by the core's process id. If the state cannot be read, default totals
    // stand in, so a timer callback never throws.
    simwin::TunnelTraffic counters() const
    {
        try {
            return simwin::SimState().tunnelTraffic(m_owner.m_corePid);
        } catch (...) {
            return {};
        }
    }

    // The probe is made inside the core, through the named outbound: it knows
    // nothing of the TUN, only whether the way out answers.
    Answer delay(const HttpRequest& request, const QString& proxy)
    {
        const DelayRoute route = delayRoute(m_owner.m_doc, proxy);
        if (route.kind == DelayRoute::Kind::Missing)
            return jsonAnswer(404, message("Resource not found"));
        bool ok = false;
        const int timeout = request.queryItem(QStringLiteral("timeout")).toInt(&ok);
        // The range is that of a signed 16-bit integer. A missing or non-numeric timeout leaves ok
        // false and gives 400, as 40000 does.
        if (!ok || timeout < -32768 || timeout > 32767)
            return jsonAnswer(400, message("Body invalid"));
        QString url = request.queryItem(QStringLiteral("url"));
        if (url.startsWith(QLatin1String("http://")))
            url.clear(); // the real core never probes over plain HTTP
        // Both an absent url and a plain HTTP one cleared above end up probing this default.
        if (url.isEmpty())
            url = QStringLiteral("https://www.gstatic.com/generate_204");
        const QUrl target(url, QUrl::StrictMode);
        // Only http and https have a port implied here; a URL with another scheme must name its
        // port.
        const bool dialable = target.isValid() && !target.host().isEmpty()
            && (target.scheme() == "https" || target.scheme() == "http" || target.port() > 0);
        const Answer failed = jsonAnswer(503, message("An error occurred in the delay test"));
        const Answer timedOut = jsonAnswer(504, message("Timeout"));
        // A zero or negative timeout has run out before the probe starts, so the 504 goes out
        // without delay.
        if (timeout <= 0)
            return timedOut;
        if (!dialable || route.kind == DelayRoute::Kind::Block)
            return failed;
        simwin::SimState state;
        if (state.offline())
            return failed; // no route to anywhere: the dial fails at once
        int measured = 5; // the direct way out
        if (route.kind == DelayRoute::Kind::Node) {
            const simwin::NodeBehaviour node = state.nodeBehaviour(route.node);
            // A node without traffic is given the whole timeout as its time, which the comparison
            // below turns into a 504. Otherwise the time is at least 1 ms.
            measured = node.noTraffic ? timeout : std::max(1, node.delayMs);
        }
        // With a node delay of 80 and a timeout of 5000, the answer is 200 with delay 80, sent
        // after 80 ms. With a timeout of 50 it is 504 after 50 ms. Equal values count as a
        // timeout.
        Answer a = measured >= timeout ? timedOut : jsonAnswer(200, goJson(Json{{"delay", measured}}));
        a.laterMs = std::min(measured, timeout);
        return a;
    }

    // m_busy stays set until write runs, so requests that arrive during the probe wait their turn.
    // The answer is captured by value because the caller's copy is gone by then.
    void laterAnswer(const Answer& answer, bool close)
    {
        QPointer<Connection> self(this);
        QTimer::singleShot(answer.laterMs, this, [self, answer, close] {
            if (self)
                self->write(answer, close);
        });
    }

    void write(const Answer& a, bool close)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + sandbox::reasonPhrase(a.status) + "\r\n";
        for (const auto& [name, value] : a.headers)
            head += name + ": " + value + "\r\n";
        head += "Date: " + httpDate() + "\r\n";
        // A stream has no length known beforehand, so it is chunked; a 204 has no body and gets
        // neither header.
        if (a.stream)
            head += "Transfer-Encoding: chunked\r\n";
        else if (a.status != 204)
            head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (a.stream) {
            // The totals now are the baseline, so the first line counts only bytes since the
            // stream began. Returning with m_busy still true means this connection serves no
            // further request.
            m_last = counters();
            m_tick.start(m_owner.m_limits.trafficIntervalMs);
            return;
        }
        m_socket->write(a.body);
        // Cleared only once the body is queued, so answers cannot interleave. disconnectFromHost
        // still sends pending bytes before closing; otherwise takeRequest continues with what was
        // held.
        m_busy = false;
        if (close)
            m_socket->disconnectFromHost();
        else
            takeRequest();
    }

    void sendTrafficLine()
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_tick.stop();
            return;
        }
        const simwin::TunnelTraffic now = counters();
        // Lines carry differences, not totals: if up goes from 1000 to 1500 and down from 0 to
        // 200, the line is {"up":500,"down":200}.
        const QByteArray line = goJson(Json{{"up", now.up - m_last.up}, {"down", now.down - m_last.down}});
        m_last = now;
        // The chunk size is hexadecimal and includes goJson's newline but not the CRLFs: a 22-byte
        // line is announced as 16.
        m_socket->write(QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n");
    }

    ControlApiServer& m_owner;
    QTcpSocket* m_socket;
    RequestParser m_parser;
    QByteArray m_held;
    // True from a parsed or failed request until write has queued the body; a stream or a silent
    // fault leaves it true.
    bool m_busy = false;
    QTimer m_tick;
    // Totals at the previous traffic line, meaningful only while streaming.
    simwin::TunnelTraffic m_last;
};

ControlApiServer::ControlApiServer(ControlApiOptions options, Json doc, long long corePid, ControlApiLimits limits,
                                   QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_doc(std::move(doc)), m_corePid(corePid), m_limits(limits)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting sockets, hence the loop. Each Connection
        // belongs to its socket, so no pointer is kept.
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            new Connection(*this, socket);
    });
}

ControlApiServer::~ControlApiServer() = default;

QString ControlApiServer::listen()
{
    // The last colon separates the port, so IPv6 works: "[::1]:9090" gives port 9090 and, without
    // brackets, host "::1". An empty host, as in ":9090", listens on all interfaces.
    const qsizetype colon = m_options.controller.lastIndexOf(u':');
    bool portOk = false;
    const int port = colon < 0 ? -1 : m_options.controller.mid(colon + 1).toInt(&portOk);
    QString host = colon < 0 ? QString() : m_options.controller.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address = host.isEmpty() ? QHostAddress(QHostAddress::Any)
                                 : host == "localhost" ? QHostAddress(QHostAddress::LocalHost)
                                                       : QHostAddress(host);
    const QString where = "listen tcp " + m_options.controller;
    // Text without a colon fails here, as does a host name other than localhost, since
    // QHostAddress parses addresses and looks nothing up. Port 0 passes and lets the system
    // choose.
    if (!portOk || port < 0 || port > 65535 || address.isNull())
        return where + ": address " + m_options.controller + ": invalid address";
    if (!m_server.listen(address, quint16(port)))
        return where + ": bind: Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    return {};
}

// Asks the server rather than the options, so after listen() it shows the port really bound, even
// when 0 was configured.
QString ControlApiServer::listeningAddress() const
{
    const QHostAddress a = m_server.serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + a.toString() + "]" : a.toString();
    return host + ":" + QString::number(m_server.serverPort());
}

} // namespace lumora::simcore
