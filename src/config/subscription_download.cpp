#include "config/subscription_download.h"

#include "config/vpn_candidates.h"
#include "platform/failure.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace lumora {

namespace {

const QString kUnsupportedConfigText = QStringLiteral("Сервер вернул неподдерживаемый VPN-конфиг");
const QString kTimeoutText = QStringLiteral("Сервер подписки не ответил вовремя");
const QString kNoConnectionText = QStringLiteral("Нет соединения с интернетом");
const QString kDownloadFailedPrefix = QStringLiteral("Ошибка загрузки подписки: ");
const QString kStatusPrefix = QStringLiteral("Сервер подписки вернул ");
const QString kNotSingBoxText = QStringLiteral("Сервер не вернул подходящую конфигурацию для Windows");
const QString kNoServersText = QStringLiteral("В подписке нет доступных VPN-серверов");

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isSocketFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Errors that Qt derives from an HTTP status; the status itself decides then.
bool isStatusFailure(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QByteArray charsetOf(const QByteArray& contentType, QByteArray* mediaType)
{
    const QList<QByteArray> parts = contentType.split(';');
    *mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

QString decodeBodyByCharset(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray mediaType;
    const QByteArray charset = charsetOf(contentType, &mediaType).toLower();
    if (charset.isEmpty())
        return mediaType == "application/json" ? QString::fromUtf8(body) : QString::fromLatin1(body);
    if (charset == "us-ascii" || charset == "ascii") {
        for (char c : body) {
            if (static_cast<unsigned char>(c) > 0x7f)
                throw std::runtime_error("body is not valid US-ASCII");
        }
        return QString::fromLatin1(body);
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        throw std::runtime_error("unsupported charset \"" + charset.toStdString() + "\"");
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw std::runtime_error("body is not valid " + charset.toStdString());
    return text;
}

QCoro::Task<QList<PreparedVpnCandidate>> fetchSubscriptionCandidates(QString value, ConfigLimits limits)
{
    if (!looksLikeHttpUrl(value))
        throw LumoraApiException(kUnsupportedConfigText);

    QNetworkRequest request(QUrl(value.trimmed(), QUrl::TolerantMode));
    request.setRawHeader("Accept", "application/json,*/*");
    request.setRawHeader("User-Agent", "sfa");

    // The reply may finish inside abort() called from the timer, so nothing
    // the exchange uses is destroyed before control is back in the event loop.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    QNetworkReply* reply = network->get(request);
    auto timedOut = std::make_shared<bool>(false);
    auto* limit = new QTimer(network.get());
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    limit->start(limits.subscriptionDownload);
    co_await reply;
    limit->stop();

    const auto error = reply->error();
    if (*timedOut)
        throw LumoraApiException(kTimeoutText);
    if (error != QNetworkReply::NoError && !isStatusFailure(error)) {
        if (isSocketFailure(error))
            throw LumoraApiException(kNoConnectionText);
        throw LumoraApiException(kDownloadFailedPrefix + reply->errorString());
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        throw LumoraApiException(kStatusPrefix + QString::number(status));

    const QString body = decodeBodyByCharset(reply->readAll(), reply->rawHeader("Content-Type"));
    auto document = parseConfigJson(body);
    if (!document || !isSingBoxDocument(*document))
        throw LumoraApiException(kNotSingBoxText);
    QList<PreparedVpnCandidate> candidates = buildWindowsVpnCandidatesFromDocument(std::move(*document));
    if (candidates.isEmpty())
        throw LumoraApiException(kNoServersText);
    co_return candidates;
}

QCoro::Task<QList<PreparedVpnCandidate>> prepareVpnCandidates(QString value, ConfigLimits limits)
{
    if (auto document = parseConfigJson(value); document && isSingBoxDocument(*document)) {
        QList<PreparedVpnCandidate> candidates = buildWindowsVpnCandidatesFromDocument(std::move(*document));
        if (!candidates.isEmpty())
            co_return candidates;
    }
    co_return co_await fetchSubscriptionCandidates(std::move(value), limits);
}

} // namespace lumora
