/*
 * Turns one API call into one HTTP exchange, and its outcome into JSON or an exception. Both
 * coroutines fill an HttpRequestSpec from the base URL and the request limit, await
 * sendHttpExchange and switch on the outcome kind. The shared routine reports failures as
 * LumoraApiException with user texts; the update manifest fetch goes its own way, with
 * TimeoutException or HttpFailure.
 */
#include "api/lumora_api_client.h"

#include "api/api_envelope.h"
#include "api/api_texts.h"
#include "api/http_exchange.h"
#include "platform/failure.h"
#include "lumora/build_config.h"

#include <QRegularExpression>

namespace lumora {

QString resolveApiBaseUrl(const QString& setting)
{
    // Trimming comes first so that a setting of blanks alone also falls back to the default.
    const QString trimmed = setting.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(kDefaultApiBaseUrl) : trimmed;
}

QString resolvedApiBaseUrl()
{
    static const QString resolved = resolveApiBaseUrl(QStringLiteral(LUMORA_API_BASE_URL_SETTING));
    return resolved;
}

LumoraApiClient::LumoraApiClient(QString baseUrl, ApiLimits limits)
    : m_baseUrl(std::move(baseUrl)), m_limits(limits)
{
}

QUrl LumoraApiClient::uri(const QString& path) const
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    return QUrl(QString(m_baseUrl).remove(trailingSlashes) + path);
}

// Parameters are taken by value because they must outlive the suspension in the coroutine frame.
QCoro::Task<Json> LumoraApiClient::request(QString method, QString path, QString token, std::optional<Json> body) const
{
    HttpRequestSpec spec;
    spec.addHeader("Accept", "application/json");
    if (body)
        spec.addHeader("Content-Type", "application/json");
    // An empty token means an anonymous call, sent without the header.
    if (!token.isEmpty())
        spec.addHeader("Authorization", "Bearer " + token.toUtf8());
    // Everything from `this` is copied before the first suspension: the client
    // may be gone when the answer arrives.
    spec.url = uri(path);
    spec.limit = m_limits.requestTimeout;

    if (method == QLatin1String("GET")) {
        spec.method = "GET";
    } else if (method == QLatin1String("POST")) {
        spec.method = "POST";
        // Compact output; bytes that are not valid UTF-8 become replacement characters, where the
        // default handler would throw.
        spec.body = body ? QByteArray::fromStdString(body->dump(-1, ' ', false, Json::error_handler_t::replace))
                         : QByteArray("{}");
        // The label an HTTP client gives a plain text body.
        if (!body)
            spec.addHeader("Content-Type", "text/plain; charset=utf-8");
    } else {
        throw LumoraApiException(api_texts::unsupportedMethod());
    }

    const HttpOutcome outcome = co_await sendHttpExchange(std::move(spec));
    switch (outcome.kind) {
    case HttpOutcome::Kind::TimedOut:
        throw LumoraApiException(api_texts::timedOut());
    case HttpOutcome::Kind::SocketFailure:
        throw LumoraApiException(api_texts::noInternet());
    case HttpOutcome::Kind::OtherFailure:
        throw LumoraApiException(api_texts::networkErrorPrefix() + outcome.errorText);
    case HttpOutcome::Kind::Completed:
        break;
    }
    // Completed says nothing about success: an answer with status 500 gets here too, so the
    // decoder is given the status.
    co_return decodeApiAnswer(outcome.status, outcome.contentType, outcome.body);
}

QCoro::Task<std::optional<AppUpdateInfo>> LumoraApiClient::fetchWindowsUpdateInfo() const
{
    HttpRequestSpec spec;
    spec.method = "GET";
    spec.url = uri(QStringLiteral("/app/LumoraVPN-Windows-version.json"));
    spec.addHeader("Accept", "application/json");
    spec.limit = m_limits.requestTimeout;

    const HttpOutcome outcome = co_await sendHttpExchange(std::move(spec));
    switch (outcome.kind) {
    case HttpOutcome::Kind::TimedOut:
        throw TimeoutException(QStringLiteral("update manifest request"));
    case HttpOutcome::Kind::SocketFailure:
    case HttpOutcome::Kind::OtherFailure:
        throw HttpFailure(outcome.errorText);
    case HttpOutcome::Kind::Completed:
        break;
    }
    // Tested before the body, so an HTML error page with status 404 means no manifest, not a
    // failure.
    if (outcome.status < 200 || outcome.status > 299)
        co_return std::nullopt;
    // Here an empty body is not JSON either.
    const std::optional<Json> manifest =
        outcome.body.isEmpty() ? std::nullopt : parseHttpJsonBody(outcome.contentType, outcome.body);
    if (!manifest)
        throw HttpFailure(QStringLiteral("update manifest is not JSON"));
    // Valid JSON of another shape, such as [], counts as no manifest.
    if (!manifest->is_object())
        co_return std::nullopt;
    co_return AppUpdateInfo::fromJson(*manifest);
}

} // namespace lumora
