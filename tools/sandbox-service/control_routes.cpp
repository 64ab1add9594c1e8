// The control routes (/__control/...) with which tests and scripts set the
// sandbox's state, inject faults and read what the service received.
#include "sandbox_service.h"

#include <QRegularExpression>
#include <QStringEncoder>

namespace lumora::sandbox {

namespace {

// Thrown by the value readers and control handlers for bad input. handleControl() catches it and
// sends its text back with status 400, so the message should name the offending member.
class BadControl : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tells an absent member (nullptr) from one that is present but null. Several handlers rely on
// this: absent keeps the old value, null clears it. The pointer refers into body and is valid as
// long as body is.
const Json* member(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// An absent member reads as an empty string, but an explicit null is refused like other
// non-strings. Callers that must tell absent from "" check member() first.
QString stringValue(const Json& body, const char* key)
{
    const Json* value = member(body, key);
    if (!value)
        return {};
    if (!value->is_string())
        throw BadControl(std::string("\"") + key + "\" must be a string");
    return fromStd(value->get<std::string>());
}

// Absent and null both give nullopt. Numbers written with a fraction are refused, so 30 passes
// while 30.0 and "30" do not.
std::optional<qint64> intValue(const Json& body, const char* key)
{
    const Json* value = member(body, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number_integer())
        throw BadControl(std::string("\"") + key + "\" must be an integer");
    return value->get<qint64>();
}

// Null gives an invalid QDateTime, which the service uses for "no such time". Other values are
// converted to UTC: "2030-01-01T03:00:00+03:00" becomes midnight UTC of that day.
QDateTime timeValue(const Json& value, const char* key)
{
    if (value.is_null())
        return {};
    // A value that is not a string becomes an invalid time here, so it shares the error message
    // below with unreadable text.
    const QDateTime time = value.is_string() ? QDateTime::fromString(fromStd(value.get<std::string>()), Qt::ISODateWithMs)
                                             : QDateTime();
    if (!time.isValid())
        throw BadControl(std::string("\"") + key + "\" must be an ISO-8601 date-time or null");
    return time.toUTC();
}

// Wraps the given members in the {"ok": true, ...} form that the test helper checks for before it
// accepts an answer.
HttpResponse ok(Json body = Json::object())
{
    Json answer = Json::object();
    answer["ok"] = true;
    for (auto& [key, value] : body.items())
        answer[key] = value;
    return jsonResponse(200, answer);
}

// Asks Qt whether it can encode to this charset, so the accepted names are those the running Qt
// build supports.
bool validCharset(const QString& name)
{
    return QStringEncoder(name.toLatin1().constData()).isValid();
}

} // namespace

// The test's view of an account, shared by the "account" and "state" routes. The profile is built
// by the same function as the API answer, overrides included, so tests can compare it with what a
// client received.
Json SandboxService::accountSummary(const Account& account) const
{
    Json summary = Json::object();
    summary["token"] = toStd(account.token);
    summary["device_id"] = toStd(account.deviceId);
    summary["subscription_url"] = toStd(subscriptionUrl(account));
    summary["config_mode"] = toStd(account.configMode);
    summary["profile"] = profileJson(account);
    Json stats = Json::array();
    for (const Json& entry : account.deviceStats)
        stats.push_back(entry);
    summary["device_stats"] = std::move(stats);
    return summary;
}

// Without a path in the query the whole log is returned. Otherwise entries must match the path
// exactly; a prefix is not enough.
Json SandboxService::requestLog(const HttpRequest& request) const
{
    const QString path = request.queryItem(QStringLiteral("path"));
    Json list = Json::array();
    for (const Json& entry : m_requests)
        if (path.isEmpty() || fromStd(entry["path"].get<std::string>()) == path)
            list.push_back(entry);
    return list;
}

// Picks the handler by route name and method together, so a known route called with the wrong
// method ends in the 404 at the bottom, not in a 405. A POST has to carry a JSON object, even for
// routes that ignore it.
HttpResponse SandboxService::handleControl(const HttpRequest& request)
{
    const QString what = request.path.mid(QStringLiteral("/__control/").size());
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    const bool del = request.method == "DELETE";

    std::optional<Json> body = Json::object();
    if (post) {
        body = jsonObjectBody(request);
        if (!body)
            return errorResponse(400, QStringLiteral("control body must be a JSON object"));
    }
    try {
        if (what == QLatin1String("reset") && post) {
            // These values describe the running listeners, not test state. They are copied out
            // first because the assignment below replaces the whole object, and they are put back
            // so that the service keeps its addresses after a reset.
            const QString baseUrl = m_baseUrl;
            const QString httpsBaseUrl = m_httpsBaseUrl;
            const QByteArray caPem = m_caPem;
            *this = SandboxService(baseUrl);
            setTls(httpsBaseUrl, caPem);
            return ok();
        }
        if (what == QLatin1String("state") && get) {
            Json accounts = Json::array();
            for (const Account& account : m_accounts)
                accounts.push_back(accountSummary(account));
            Json state = Json::object();
            state["base_url"] = toStd(m_baseUrl);
            state["accounts"] = std::move(accounts);
            state["faults"] = m_faults.size();
            state["payment_activation_delay_ms"] = m_settings.paymentActivationDelayMs;
            state["trial_days"] = m_settings.trialDays;
            return ok(state);
        }
        if (what == QLatin1String("account") && post)
            return controlAccount(*body);
        if (what == QLatin1String("requests") && get)
            return ok({{"requests", requestLog(request)}});
        if (what == QLatin1String("arrivals") && get) {
            Json arrivals = Json::object();
            for (auto it = m_arrivals.cbegin(); it != m_arrivals.cend(); ++it)
                arrivals[toStd(it.key())] = it.value();
            return ok({{"arrivals", arrivals}});
        }
        // The log and the counters are cleared together so that they keep describing the same span
        // of time. The POST spelling does the same as DELETE.
        if ((what == QLatin1String("requests") && del) || (what == QLatin1String("requests/clear") && post)) {
            m_requests.clear();
            m_arrivals.clear();
            return ok();
        }
        if (what == QLatin1String("fault") && post)
            return controlFault(*body);
        if ((what == QLatin1String("faults") && del) || (what == QLatin1String("faults/clear") && post)) {
            m_faults.clear();
            return ok();
        }
        if (what == QLatin1String("settings") && post)
            return controlSettings(*body);
        if (what == QLatin1String("telegram-code") && post)
            return controlTelegramCode(*body);
        if (what == QLatin1String("subscription") && post)
            return controlSubscription(*body);
        // GET carries an empty body and just reads the state, while POST also chooses a
        // certificate; both return the same summary.
        if (what == QLatin1String("tls") && (get || post))
            return controlTls(request, *body);
        return errorResponse(404, QStringLiteral("unknown control route ") + request.method + ' ' + request.path);
    } catch (const BadControl& e) {
        return errorResponse(400, QString::fromUtf8(e.what()));
    }
}

// Creates or edits an account. Changes are collected in a copy that is stored at the very end, so
// a BadControl thrown halfway leaves the stored account as it was.
HttpResponse SandboxService::controlAccount(const Json& body)
{
    // Validate everything before changing anything.
    const QString token = stringValue(body, "token");
    const auto existing = m_accounts.constFind(token);
    Account updated;
    // A known token edits that account, and members missing from the body keep their values. An
    // unknown token creates an account under that very token, and no token creates one with a
    // generated token.
    if (!token.isEmpty() && existing != m_accounts.constEnd()) {
        updated = *existing;
    } else {
        updated.token = token.isEmpty() ? newId(24) : token;
        updated.subscriptionId = newId(12);
    }
    if (member(body, "deviceId"))
        updated.deviceId = stringValue(body, "deviceId");
    // Zero or a negative number removes access. A positive number counts from now and replaces the
    // old date, unlike extendAccess(), which adds to it.
    if (const auto days = intValue(body, "accessDays"))
        updated.accessUntil = *days > 0 ? QDateTime::currentDateTimeUtc().addDays(*days) : QDateTime();
    // Read after "accessDays", so it wins when both are given. Null clears the date, which leaves
    // the account without access.
    if (const Json* until = member(body, "accessUntil"))
        updated.accessUntil = timeValue(*until, "accessUntil");
    if (const Json* trial = member(body, "trialUsed")) {
        if (!trial->is_boolean())
            throw BadControl("\"trialUsed\" must be a boolean");
        updated.trialUsed = trial->get<bool>();
    }
    // The presence check lets null unlink the Telegram user, while leaving the member out keeps
    // the link.
    if (member(body, "telegramUserId"))
        updated.telegramUserId = intValue(body, "telegramUserId");
    if (const Json* linked = member(body, "linkedAt"))
        updated.linkedAt = timeValue(*linked, "linkedAt");
    if (const Json* profile = member(body, "profile")) {
        if (!profile->is_object())
            throw BadControl("\"profile\" must be an object of profile members");
        // Replaces the whole override instead of merging, so sending {} removes earlier ones.
        updated.profileOverride = *profile;
    }
    if (const Json* config = member(body, "config")) {
        if (!config->is_object())
            throw BadControl("\"config\" must be an object");
        const QString mode = stringValue(*config, "mode");
        static const QStringList kModes = {QStringLiteral("auto"), QStringLiteral("subscription"), QStringLiteral("inline"),
                                           QStringLiteral("empty"), QStringLiteral("custom")};
        if (!kModes.contains(mode))
            throw BadControl("\"config.mode\" must be auto, subscription, inline, empty or custom");
        updated.configMode = mode;
        // Null goes back to the default subscription, and leaving the member out keeps the
        // document set earlier.
        if (const Json* document = member(*config, "document")) {
            if (!document->is_object() && !document->is_null())
                throw BadControl("\"config.document\" must be an object or null");
            updated.configDocument = *document;
        }
        if (mode == QLatin1String("custom")) {
            updated.customMember = stringValue(*config, "member");
            // Checks that "value" is present, not what it holds, so a test can make the client
            // receive null under the chosen name.
            if (updated.customMember.isEmpty() || !member(*config, "value"))
                throw BadControl("custom config needs \"member\" and \"value\"");
            updated.customValue = config->at("value");
        }
    }
    const Account& stored = *m_accounts.insert(updated.token, updated);
    return ok(accountSummary(stored));
}

// Builds one fault from the body and queues it after the last check has passed, so a refused
// request adds nothing.
HttpResponse SandboxService::controlFault(const Json& body)
{
    Fault fault;
    fault.path = stringValue(body, "path");
    // Control paths are refused, so a fault cannot be aimed at the routes that tests need to clear
    // it.
    if (!fault.path.startsWith(u'/') || fault.path.startsWith(QLatin1String("/__control/")))
        throw BadControl("\"path\" must be a service path beginning with /");
    fault.method = stringValue(body, "method").toLatin1();
    fault.remaining = static_cast<int>(intValue(body, "times").value_or(-1));
    fault.action = stringValue(body, "action");
    // The empty string is in the list because "action" is optional; a fault may consist of just a
    // delay, a status or a body.
    static const QStringList kActions = {QString(), QStringLiteral("reset"), QStringLiteral("close"),
                                         QStringLiteral("handle-then-close"), QStringLiteral("html"),
                                         QStringLiteral("invalid-json"), QStringLiteral("oversize")};
    if (!kActions.contains(fault.action))
        throw BadControl("\"action\" must be reset, close, handle-then-close, html, invalid-json or oversize");
    if (const Json* chunked = member(body, "chunked")) {
        if (!chunked->is_boolean())
            throw BadControl("\"chunked\" must be a boolean");
        fault.chunked = chunked->get<bool>();
    }
    fault.compress = stringValue(body, "compress");
    if (!fault.compress.isEmpty() && fault.compress != QLatin1String("gzip") && fault.compress != QLatin1String("broken-gzip"))
        throw BadControl("\"compress\" must be gzip or broken-gzip");
    fault.redirect = stringValue(body, "redirect");
    if (!fault.redirect.isEmpty() && !fault.redirect.startsWith(u'/'))
        throw BadControl("\"redirect\" must be a path beginning with /");
    fault.redirectScheme = stringValue(body, "redirectScheme");
    if (!fault.redirectScheme.isEmpty() && fault.redirectScheme != QLatin1String("http") && fault.redirectScheme != QLatin1String("https"))
        throw BadControl("\"redirectScheme\" must be http or https");
    if (const auto status = intValue(body, "status")) {
        if (*status < 100 || *status > 599)
            throw BadControl("\"status\" must be an HTTP status code");
        fault.status = static_cast<int>(*status);
    }
    // Tested for presence, so that an explicit empty body can be set and differs from giving no
    // body.
    if (member(body, "body"))
        fault.body = stringValue(body, "body").toUtf8();
    // Read after "body" and therefore wins when both are given. Base64 allows bytes that are not
    // valid text.
    if (member(body, "bodyBase64"))
        fault.body = QByteArray::fromBase64(stringValue(body, "bodyBase64").toLatin1());
    if (member(body, "contentType"))
        fault.contentType = stringValue(body, "contentType").toLatin1();
    fault.charset = stringValue(body, "charset");
    fault.encoding = stringValue(body, "encoding");
    // Checked here so that a misspelt charset fails in the control call instead of later, when the
    // fault has to be played.
    for (const QString& name : {fault.charset, fault.encoding})
        if (!name.isEmpty() && !validCharset(name))
            throw BadControl("unknown charset " + name.toStdString());
    // The upper bound is 268435456 bytes. It keeps a mistyped number from asking for an enormous
    // answer.
    if (const auto size = intValue(body, "sizeBytes")) {
        if (*size < 0 || *size > 256LL * 1024 * 1024)
            throw BadControl("\"sizeBytes\" must be between 0 and 256 MiB");
        fault.sizeBytes = *size;
    }
    // Compared as 64-bit numbers before the casts, so a huge input is refused instead of wrapping
    // into range. The limits are ten minutes for the delay and one minute for the trickle.
    const auto delay = intValue(body, "delayMs").value_or(0);
    const auto trickle = intValue(body, "trickleMs").value_or(0);
    if (delay < 0 || delay > 600000 || trickle < 0 || trickle > 60000)
        throw BadControl("\"delayMs\" and \"trickleMs\" must be small non-negative numbers");
    fault.delayMs = static_cast<int>(delay);
    fault.trickleMs = static_cast<int>(trickle);
    // Faults add up: earlier ones stay in the list, and the answer gives the new total.
    m_faults.append(fault);
    return ok({{"faults", m_faults.size()}});
}

// Works on a copy and assigns it at the end, so an error in a later member also discards the
// earlier ones. Members left out keep their current values.
HttpResponse SandboxService::controlSettings(const Json& body)
{
    SandboxSettings updated = m_settings;
    if (const auto delay = intValue(body, "paymentActivationDelayMs")) {
        if (*delay < 0 || *delay > 3600000)
            throw BadControl("\"paymentActivationDelayMs\" out of range");
        updated.paymentActivationDelayMs = static_cast<int>(*delay);
    }
    // Out-of-range trial days are clamped, not refused: -5 becomes 0 and 5000 becomes 3650. The
    // payment delay above is refused instead when it is negative or longer than an hour.
    if (const auto days = intValue(body, "trialDays"))
        updated.trialDays = static_cast<int>(std::clamp<qint64>(*days, 0, 3650));
    // Stored without a type check, so tests can serve malformed tariffs to the client; creating a
    // payment then finds no matching plan.
    if (const Json* tariffs = member(body, "tariffs"))
        updated.tariffs = *tariffs;
    // A null manifest makes the update manifest path answer 404.
    if (const Json* manifest = member(body, "manifest"))
        updated.manifest = *manifest;
    if (const Json* document = member(body, "defaultSubscription")) {
        if (!document->is_object())
            throw BadControl("\"defaultSubscription\" must be an object");
        updated.defaultSubscription = *document;
    }
    m_settings = updated;
    return ok();
}

// Registers a code that the link-telegram endpoint will accept. A given code is held to the same
// pattern as there, since one of another form could not be redeemed.
HttpResponse SandboxService::controlTelegramCode(const Json& body)
{
    QString code = stringValue(body, "code");
    static const QRegularExpression codeForm(QStringLiteral("^APP-[A-Z0-9]{4}-[A-Z0-9]{4}$"));
    if (code.isEmpty()) {
        // Takes eight characters of a fresh id in two groups and upper-cases them to fit the
        // pattern: 1a2b3c4d becomes APP-1A2B-3C4D.
        const QString hex = newId(4).toUpper();
        code = QStringLiteral("APP-") + hex.left(4) + u'-' + hex.mid(4, 4);
    } else if (!codeForm.match(code).hasMatch()) {
        throw BadControl("\"code\" must have the form APP-XXXX-XXXX");
    }
    TelegramCode entry;
    entry.days = intValue(body, "days").value_or(30);
    // The default user id grows with the number of codes, so generated codes get different users:
    // the first code gets 100000001, the next 100000002.
    entry.telegramUserId = intValue(body, "telegramUserId").value_or(100000000 + static_cast<qint64>(m_codes.size()) + 1);
    // Registering an existing code again replaces its entry, including the record of who used it,
    // so it can be redeemed afresh.
    m_codes.insert(code, entry);
    return ok({{"code", toStd(code)}});
}

// Creates a link that belongs to no account. The content is turned into bytes now, so a later
// change of the default document does not alter links already handed out. "document" takes
// precedence over "body", and "body" over "bodyBase64".
HttpResponse SandboxService::controlSubscription(const Json& body)
{
    StandaloneSubscription subscription;
    if (const Json* document = member(body, "document")) {
        subscription.body = QByteArray::fromStdString(document->dump(2));
        subscription.contentType = "application/json; charset=utf-8";
    } else if (member(body, "body") || member(body, "bodyBase64")) {
        subscription.body = member(body, "body") ? stringValue(body, "body").toUtf8()
                                                 : QByteArray::fromBase64(stringValue(body, "bodyBase64").toLatin1());
        subscription.contentType = "text/plain; charset=utf-8";
    } else {
        subscription.body = QByteArray::fromStdString(m_settings.defaultSubscription.dump(2));
        subscription.contentType = "application/json; charset=utf-8";
    }
    // Applied after the branches, so an explicit type replaces the one chosen from the kind of
    // content.
    if (member(body, "contentType"))
        subscription.contentType = stringValue(body, "contentType").toLatin1();
    // Lets the link itself answer with an error, such as 503, to test how a client handles a
    // failing subscription server.
    if (const auto status = intValue(body, "status")) {
        if (*status < 100 || *status > 599)
            throw BadControl("\"status\" must be an HTTP status code");
        subscription.status = static_cast<int>(*status);
    }
    const QString id = newId(12);
    m_subscriptions.insert(id, subscription);
    return ok({{"url", toStd(m_baseUrl + QStringLiteral("/sub/") + id)}});
}

// An empty HTTPS URL means there is no TLS listener, and both methods then answer 404.
HttpResponse SandboxService::controlTls(const HttpRequest& request, const Json& body)
{
    if (m_httpsBaseUrl.isEmpty())
        return errorResponse(404, QStringLiteral("this sandbox has no HTTPS listener"));
    if (request.method == "POST") {
        const QString certificate = stringValue(body, "certificate");
        static const QStringList kCertificates = {QStringLiteral("valid"), QStringLiteral("expired"),
                                                  QStringLiteral("wrong-host"), QStringLiteral("untrusted")};
        // A POST without "certificate" reads as an empty name and is refused here, leaving the
        // current choice in place.
        if (!kCertificates.contains(certificate))
            throw BadControl("\"certificate\" must be valid, expired, wrong-host or untrusted");
        m_tlsCertificate = certificate;
    }
    // Built after the change, so the answer to a POST already names the new certificate. The
    // counters are reported and not reset, so a test should compare values taken before and after
    // its step.
    Json answer = Json::object();
    answer["base_url"] = toStd(m_httpsBaseUrl);
    answer["ca_pem"] = m_caPem.toStdString();
    answer["certificate"] = toStd(m_tlsCertificate);
    answer["connections"] = m_tlsConnections;
    answer["handshakes"] = m_tlsHandshakes;
    answer["handshake_failures"] = m_tlsHandshakeFailures;
    return ok(answer);
}

} // namespace lumora::sandbox
