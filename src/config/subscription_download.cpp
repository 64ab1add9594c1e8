#include "config/subscription_download.h"

#include "config/vpn_candidates.h"
#include "platform/failure.h"

#include "api/api_envelope.h"
#include "api/api_texts.h"
#include "api/http_exchange.h"

#include <QNetworkReply>

namespace lumora {

namespace {

const QString kUnsupportedConfigText = QStringLiteral("Сервер вернул неподдерживаемый VPN-конфиг");
const QString kTimeoutText = QStringLiteral("Сервер подписки не ответил вовремя");
const QString kDownloadFailedPrefix = QStringLiteral("Ошибка загрузки подписки: ");
const QString kStatusPrefix = QStringLiteral("Сервер подписки вернул ");
const QString kNotSingBoxText = QStringLiteral("Сервер не вернул подходящую конфигурацию для Windows");
const QString kNoServersText = QStringLiteral("В подписке нет доступных VPN-серверов");
const QString kBadCharsetText =
    QStringLiteral("Сервер подписки вернул конфиг в кодировке, которую не удалось прочитать. Обновите подписку или напишите в поддержку");

// What the user can do about a failure the HTTP client names in English; the
// English goes to the log.
QString downloadFailureAdvice(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("сервер подписки перенаправляет запрос по кругу. Обновите подписку или напишите в поддержку");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("не удалось установить защищённое соединение с сервером подписки. Попробуйте ещё раз позже или напишите в поддержку");
    default:
        return QStringLiteral("сервер подписки ответил с ошибкой. Попробуйте ещё раз позже или напишите в поддержку");
    }
}

} // namespace

QCoro::Task<QList<PreparedVpnCandidate>> fetchSubscriptionCandidates(QString value, ConfigLimits limits,
                                                                     DialectNotes* notes)
{
    if (!looksLikeHttpUrl(value))
        throw LumoraApiException(kUnsupportedConfigText);

    HttpRequestSpec request;
    request.method = "GET";
    request.url = QUrl(value.trimmed(), QUrl::TolerantMode);
    request.addHeader("Accept", "application/json,*/*");
    request.addHeader("User-Agent", "sfa");
    request.limit = limits.subscriptionDownload;
    const HttpOutcome outcome = co_await sendHttpExchange(std::move(request));

    switch (outcome.kind) {
    case HttpOutcome::Kind::TimedOut: throw LumoraApiException(kTimeoutText);
    case HttpOutcome::Kind::SocketFailure: throw LumoraApiException(api_texts::noInternet());
    case HttpOutcome::Kind::OtherFailure:
        throw LumoraApiException(kDownloadFailedPrefix + downloadFailureAdvice(outcome.error), outcome.errorText);
    case HttpOutcome::Kind::Completed: break;
    }
    if (outcome.status < 200 || outcome.status > 299)
        throw LumoraApiException(kStatusPrefix + QString::number(outcome.status));

    const std::optional<QString> body = decodeHttpBodyText(outcome.contentType, outcome.body);
    if (!body)
        throw LumoraApiException(kBadCharsetText, QStringLiteral("subscription body does not decode in its declared charset (")
                                                      + QString::fromLatin1(outcome.contentType) + u')');
    auto document = parseConfigJson(*body);
    if (!document || !isSingBoxDocument(*document))
        throw LumoraApiException(kNotSingBoxText);
    QList<PreparedVpnCandidate> candidates = buildWindowsVpnCandidatesFromDocument(std::move(*document), notes);
    if (candidates.isEmpty())
        throw LumoraApiException(kNoServersText);
    co_return candidates;
}

QCoro::Task<QList<PreparedVpnCandidate>> prepareVpnCandidates(QString value, ConfigLimits limits, DialectNotes* notes)
{
    if (auto document = parseConfigJson(value); document && isSingBoxDocument(*document)) {
        QList<PreparedVpnCandidate> candidates = buildWindowsVpnCandidatesFromDocument(std::move(*document), notes);
        if (!candidates.isEmpty())
            co_return candidates;
        // An inline document without a usable node still says why in the log;
        // it cannot be a link, so nothing else will be read.
        if (!looksLikeHttpUrl(value))
            throw LumoraApiException(kUnsupportedConfigText);
        if (notes)
            *notes = DialectNotes();
    }
    co_return co_await fetchSubscriptionCandidates(std::move(value), limits, notes);
}

} // namespace lumora
