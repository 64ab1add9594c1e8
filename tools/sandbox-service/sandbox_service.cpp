#include "sandbox_service.h"
#include "sim_state.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>

// Resources of a static library must be registered explicitly.
static void initSandboxResources()
{
    // The macro declares a function at the scope where it expands, so it does not work inside a
    // namespace. That is why this helper stands outside lumora::sandbox.
    Q_INIT_RESOURCE(sandbox);
}

namespace lumora::sandbox {

namespace {
// When the 2001st request arrives, record() drops the oldest entry, so the log stays bounded over
// a long run.
constexpr qsizetype kMaxRecordedRequests = 2000;

QByteArray htmlErrorPage(int status)
{
    const QByteArray reason = reasonPhrase(status);
    return "<!DOCTYPE html>\n<html><head><title>" + QByteArray::number(status) + ' ' + reason
        + "</title></head>\n<body><center><h1>" + QByteArray::number(status) + ' ' + reason
        + "</h1></center><hr><center>nginx</center></body></html>\n";
}
} // namespace

HttpResponse jsonResponse(int status, const Json& body)
{
    // By default dump() throws on bytes that are not valid UTF-8. The replace handler writes a
    // replacement character instead, so odd request data echoed in an answer cannot turn it into a
    // 500.
    return HttpResponse::json(status, QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

HttpResponse errorResponse(int status, const QString& text)
{
    Json body = Json::object();
    body["ok"] = false;
    body["error"] = toStd(text);
    return jsonResponse(status, body);
}

QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// An empty or blank body counts as {}, so a caller may leave it out. Malformed text and valid JSON
// of another kind, such as [1], both give no value; the parser is told not to throw.
std::optional<Json> jsonObjectBody(const HttpRequest& request)
{
    if (request.body.trimmed().isEmpty())
        return Json::object();
    Json value = Json::parse(request.body.cbegin(), request.body.cend(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

bool Fault::matches(const HttpRequest& request) const
{
    // A remaining of -1 passes this test for good, while 0 marks a spent fault. The path must
    // match exactly, without the query.
    return remaining != 0 && request.path == path && (method.isEmpty() || method == request.method);
}

SandboxService::SandboxService(QString baseUrl) : m_baseUrl(std::move(baseUrl))
{
    // defaultManifest() reads m_baseUrl, which the initialiser list has already filled.
    m_settings.tariffs = defaultTariffs();
    m_settings.manifest = defaultManifest();
    m_settings.defaultSubscription = loadDefaultSubscription();
}

Json SandboxService::loadDefaultSubscription()
{
    // The registration must come before the open, or the resource path is not found and the result
    // is an empty object.
    initSandboxResources();
    QFile file(QStringLiteral(":/sandbox/default_subscription.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = file.readAll();
    Json document = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    return document.is_discarded() ? Json::object() : document;
}

Json SandboxService::defaultTariffs()
{
    // Each inner list becomes a JSON object because all its items are pairs that start with a
    // string. The ids are strings although the day counts are numbers.
    return Json::array({
        {{"id", "7"}, {"title", "7 дней"}, {"days", 7}, {"price_rub", 49}, {"badge", "попробовать"}},
        {{"id", "30"}, {"title", "30 дней"}, {"days", 30}, {"price_rub", 149}, {"badge", "популярный"}},
        {{"id", "90"}, {"title", "90 дней"}, {"days", 90}, {"price_rub", 399}, {"badge", "выгодно"}},
        {{"id", "365"}, {"title", "Год"}, {"days", 365}, {"price_rub", 1290}, {"badge", ""}},
    });
}

Json SandboxService::defaultManifest() const
{
    Json manifest = Json::object();
    manifest["version"] = "1.0.1";
    manifest["build"] = 2;
    manifest["download_url"] = toStd(m_baseUrl + QStringLiteral("/download/LumoraVPN-Windows-1.0.1.zip"));
    manifest["sha256"] = "3f5a0c1e9b7d24c68e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7";
    manifest["size_bytes"] = 48234496;
    manifest["notes"] = Json::array({"Быстрее подключение к серверам", "Исправлена проверка трафика",
                                     "Обновлён sing-box"});
    return manifest;
}

QString SandboxService::newId(int bytes) const
{
    // The loop overwrites every uninitialised byte. Each one becomes two hex digits, so 16 bytes
    // give an id of 32 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (auto& b : raw)
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

void SandboxService::record(const HttpRequest& request)
{
    // Headers are kept as an array of pairs, not an object, so repeated names and their order
    // survive.
    Json headers = Json::array();
    for (const auto& [name, value] : request.headers)
        headers.push_back(Json::array({name.toStdString(), value.toStdString()}));
    Json entry = Json::object();
    entry["seq"] = ++m_requestSequence;
    entry["method"] = request.method.toStdString();
    entry["scheme"] = request.secure ? "https" : "http";
    if (request.secure)
        entry["certificate"] = toStd(request.certificate);
    entry["path"] = toStd(request.path);
    entry["query"] = request.query.toStdString();
    entry["headers"] = std::move(headers);
    entry["body"] = toStd(QString::fromUtf8(request.body));
    // The text form above loses bytes that are not UTF-8; the Base64 form keeps the body exactly.
    entry["bodyBase64"] = request.body.toBase64().toStdString();
    m_requests.append(std::move(entry));
    // These counts are not trimmed with the log, so they still cover requests whose entries were
    // dropped.
    m_arrivals[QString::fromLatin1(request.method) + u' ' + request.path] += 1;
    if (m_requests.size() > kMaxRecordedRequests)
        m_requests.removeFirst();
}

SandboxReply SandboxService::handle(const HttpRequest& request)
{
    try {
        return dispatch(request);
    } catch (const std::exception& e) {
        return {errorResponse(500, QStringLiteral("sandbox failure: ") + QString::fromUtf8(e.what())), {}};
    } catch (...) {
        return {errorResponse(500, QStringLiteral("sandbox failure")), {}};
    }
}

void SandboxService::setTls(QString httpsBaseUrl, QByteArray caPem)
{
    m_httpsBaseUrl = std::move(httpsBaseUrl);
    m_caPem = std::move(caPem);
}

void SandboxService::noteTlsHandshake(bool completed)
{
    // Both branches name a counter of the same type, so the conditional yields the counter itself
    // and exactly one goes up.
    ++(completed ? m_tlsHandshakes : m_tlsHandshakeFailures);
}

// The simulated machine lost its internet: the service is out of reach, as
// every other site is (the control routes stay, they are the test's own).
bool SandboxService::machineOffline()
{
    if (qEnvironmentVariableIsEmpty("LUMORA_SIM_STATE"))
        return false;
    try {
        return simwin::SimState().offline();
    } catch (...) {
        return false;
    }
}

SandboxReply SandboxService::dispatch(const HttpRequest& request)
{
    m_linkBase = request.secure && !m_httpsBaseUrl.isEmpty() ? m_httpsBaseUrl : m_baseUrl;
    if (request.path.startsWith(QLatin1String("/__control/")))
        return {handleControl(request), {}};

    record(request);
    if (machineOffline()) {
        SandboxReply nothing;
        nothing.delivery.kind = Delivery::Kind::Close;
        return nothing;
    }
    Fault* fault = nullptr;
    for (Fault& candidate : m_faults) {
        if (candidate.matches(request)) {
            fault = &candidate;
            break;
        }
    }
    SandboxReply reply;
    if (!fault) {
        if (auto probe = handleProbe(request))
            return *probe;
    }
    const bool replacesAnswer = fault
        && (fault->body || fault->action == QLatin1String("reset") || fault->action == QLatin1String("close")
            || fault->action == QLatin1String("html") || fault->action == QLatin1String("invalid-json")
            || !fault->redirect.isEmpty());
    if (!replacesAnswer)
        reply.response = route(request);
    if (fault) {
        if (fault->remaining > 0)
            --fault->remaining;
        applyFault(*fault, reply);
    }
    return reply;
}

HttpResponse SandboxService::route(const HttpRequest& request)
{
    // This runs before both handlers, so they see the accounts as it leaves them. A handler that
    // returns no value passes the request on, and the 404 comes last.
    applyDuePayments();
    if (auto response = handleApi(request))
        return *response;
    if (auto response = handleContent(request))
        return *response;
    return errorResponse(404, QStringLiteral("Не найдено"));
}

void SandboxService::applyFault(Fault& fault, SandboxReply& reply) const
{
    // Delivery settings are copied before the early returns below, so a reset or close carries its
    // delay too.
    reply.delivery.delayMs = fault.delayMs;
    reply.delivery.trickleMs = fault.trickleMs;
    reply.delivery.chunked = fault.chunked;
    if (fault.action == QLatin1String("reset")) {
        reply.delivery.kind = Delivery::Kind::Reset;
        return;
    }
    // "handle-then-close": the service acted on the request, the answer is lost.
    if (fault.action == QLatin1String("close") || fault.action == QLatin1String("handle-then-close")) {
        reply.delivery.kind = Delivery::Kind::Close;
        return;
    }
    HttpResponse& response = reply.response;
    if (fault.action == QLatin1String("html")) {
        const int status = fault.status.value_or(502);
        response = HttpResponse::text(status, "text/html", htmlErrorPage(status));
    } else if (fault.action == QLatin1String("invalid-json")) {
        response = HttpResponse::json(200, "{\"ok\": true, \"profile\": {\"status\": \"active\",");
    } else if (!fault.redirect.isEmpty()) {
        // An "https" redirect without an HTTPS listener keeps m_linkBase. Naming "http" for a
        // request that came over HTTPS sends the client to the plain listener.
        QString origin = m_linkBase;
        if (fault.redirectScheme == QLatin1String("http"))
            origin = m_baseUrl;
        else if (fault.redirectScheme == QLatin1String("https") && !m_httpsBaseUrl.isEmpty())
            origin = m_httpsBaseUrl;
        response = HttpResponse::text(fault.status.value_or(302), "text/html", "<a>moved</a>");
        response.setHeader("Location", (origin + fault.redirect).toUtf8());
    } else if (fault.body) {
        response = HttpResponse::json(200, *fault.body);
    }
    if (fault.status)
        response.status = *fault.status;
    // An unset type leaves the header alone, while an empty one removes it.
    if (fault.contentType) {
        if (fault.contentType->isEmpty())
            response.headers.removeIf([](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        else
            response.setHeader("Content-Type", *fault.contentType);
    }

    if (fault.action == QLatin1String("oversize")) {
        // A JSON object keeps its meaning: the padding goes in as one more member.
        QByteArray& body = response.body;
        // sizeBytes is the length of the padding, not of the whole body. {} becomes
        // {"padding":"xx"} and {"a":1} becomes {"a":1,"padding":"xx"}, so the comma depends on
        // whether members exist. Other bodies get trailing spaces.
        const QByteArray trimmed = body.trimmed();
        const QByteArray padding(std::max<qint64>(fault.sizeBytes, 0), 'x');
        if (trimmed.startsWith('{') && trimmed.endsWith('}')) {
            body = trimmed.chopped(1);
            body += (body.trimmed() == "{" ? "\"padding\":\"" : ",\"padding\":\"") + padding + "\"}";
        } else {
            body += QByteArray(padding.size(), ' ');
        }
    }

    if (!fault.charset.isEmpty() || !fault.encoding.isEmpty()) {
        // Charset and encoding may differ: charset "UTF-8" with encoding "UTF-16" declares one and
        // sends the other. An encoding the encoder does not know leaves the bytes unchanged.
        const QString encoding = fault.encoding.isEmpty() ? fault.charset : fault.encoding;
        QStringEncoder encoder(encoding.toLatin1().constData());
        if (encoder.isValid())
            response.body = encoder.encode(QString::fromUtf8(response.body));
        if (!fault.charset.isEmpty()) {
            QByteArray mediaType = response.header("Content-Type").value_or("application/json");
            const qsizetype semicolon = mediaType.indexOf(';');
            if (semicolon >= 0)
                mediaType.truncate(semicolon);
            response.setHeader("Content-Type", mediaType.trimmed() + "; charset=" + fault.charset.toLatin1());
        }
    }

    // Compression comes last because it must wrap the final, re-encoded bytes. In the broken form,
    // the first 0xff after the ten header bytes announces a reserved deflate block type, so
    // inflating fails at once.
    if (fault.compress == QLatin1String("gzip")) {
        response.body = gzipCompress(response.body);
        response.setHeader("Content-Encoding", "gzip");
    } else if (fault.compress == QLatin1String("broken-gzip")) {
        // A valid gzip header, then bytes that are no deflate stream.
        response.body = gzipCompress(response.body).left(10) + QByteArray(64, '\xff');
        response.setHeader("Content-Encoding", "gzip");
    }
}

} // namespace lumora::sandbox
