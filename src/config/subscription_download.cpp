/*
 * Turns a configuration value into a list of VPN candidates. prepareVpnCandidates first reads the
 * value as an inline document; when the value is no such document, it passes to
 * fetchSubscriptionCandidates, which downloads a document over HTTP, decodes it and parses it.
 * Both paths end in buildWindowsVpnCandidatesFromDocument, and both throw instead of returning an
 * empty list, so a caller that gets a result has at least one candidate.
 */
#include "config/subscription_download.h"

#include "config/vpn_candidates.h"
#include "platform/failure.h"

#include "api/api_envelope.h"
#include "api/api_texts.h"
#include "api/http_exchange.h"

#include <stdexcept>

namespace lumora {

namespace {

const QString kUnsupportedConfigText = QStringLiteral("Сервер вернул неподдерживаемый VPN-конфиг");
const QString kTimeoutText = QStringLiteral("Сервер подписки не ответил вовремя");
const QString kDownloadFailedPrefix = QStringLiteral("Ошибка загрузки подписки: ");
const QString kStatusPrefix = QStringLiteral("Сервер подписки вернул ");
const QString kNotSingBoxText = QStringLiteral("Сервер не вернул подходящую конфигурацию для Windows");
const QString kNoServersText = QStringLiteral("В подписке нет доступных VPN-серверов");

} // namespace

QCoro::Task<QList<PreparedVpnCandidate>> fetchSubscriptionCandidates(QString value, ConfigLimits limits,
                                                                     DialectNotes* notes)
{
    // Checked before the request is built, so text that is neither a document nor an http(s) link
    // causes no network traffic.
    if (!looksLikeHttpUrl(value))
        throw LumoraApiException(kUnsupportedConfigText);

    HttpRequestSpec request;
    request.method = "GET";
    request.url = QUrl(value.trimmed(), QUrl::TolerantMode);
    request.addHeader("Accept", "application/json,*/*");
    request.addHeader("User-Agent", "sfa");
    request.limit = limits.subscriptionDownload;
    const HttpOutcome outcome = co_await sendHttpExchange(std::move(request));

    // Completed is the one kind that leaves the switch without throwing, so the status and body
    // below are read from a finished exchange.
    switch (outcome.kind) {
    case HttpOutcome::Kind::TimedOut: throw LumoraApiException(kTimeoutText);
    case HttpOutcome::Kind::SocketFailure: throw LumoraApiException(api_texts::noInternet());
    case HttpOutcome::Kind::OtherFailure: throw LumoraApiException(kDownloadFailedPrefix + outcome.errorText);
    case HttpOutcome::Kind::Completed: break;
    }
    // The bounds are inclusive: 200 and 299 pass, while 304 or 404 ends here with its number in
    // the message.
    if (outcome.status < 200 || outcome.status > 299)
        throw LumoraApiException(kStatusPrefix + QString::number(outcome.status));

    const std::optional<QString> body = decodeHttpBodyText(outcome.contentType, outcome.body);
    if (!body)
        throw std::runtime_error("subscription body does not decode in its declared charset");
    // The optional is tested before it is dereferenced; text that is not JSON and JSON of another
    // shape give the user the same message.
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
    // Reached by a value that is not JSON or not a sing-box document. It is moved because nothing
    // here reads it afterwards.
    co_return co_await fetchSubscriptionCandidates(std::move(value), limits, notes);
}

} // namespace lumora
