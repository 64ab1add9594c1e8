#include "app/lumora_home_state.h"
#include "platform/failure.h"
#include "platform/latch.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace lumora {

namespace {

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// One GET with its own client, bounded as a whole; none on any failure.
QCoro::Task<std::optional<HttpAnswer>> boundedGet(QUrl url, QList<std::pair<QByteArray, QByteArray>> headers,
                                                  std::chrono::milliseconds limit, bool readBody)
{
    if (!url.isValid() || url.scheme().isEmpty())
        co_return std::nullopt;
    QNetworkAccessManager client;
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QObject::connect(&limitTimer, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    std::optional<int> headStatus;
    if (!readBody) {
        // Reachability needs only the status line: stop once it is known.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&headStatus, r = reply.get()] {
            const QVariant code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (code.isValid() && !(code.toInt() >= 300 && code.toInt() < 400)) {
                headStatus = code.toInt();
                r->abort();
            }
        });
    }
    limitTimer.start(limit);
    co_await qCoro(reply.get()).waitForFinished();
    limitTimer.stop();
    // The reply resumes us from inside its own signal; let that emission end
    // before the reply and its client are destroyed with this frame.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (headStatus)
        co_return HttpAnswer{*headStatus, QByteArray()};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return std::nullopt;
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        co_return std::nullopt; // network-level failure, not an HTTP answer
    co_return HttpAnswer{status.toInt(), readBody ? reply->readAll() : QByteArray()};
}

} // namespace

QCoro::Task<bool> LumoraHomeState::checkReachable(QString url)
{
    const auto limit = m_env.limits.probeTimeout;
    QList<std::pair<QByteArray, QByteArray>> headers;
    headers.append({QByteArray("Accept"), QByteArray("*/*")});
    headers.append({QByteArray("Cache-Control"), QByteArray("no-cache")});
    const auto answer = co_await boundedGet(QUrl(url), headers, limit, false);
    co_return answer && answer->status >= 200 && answer->status < 500;
}

QCoro::Task<QString> LumoraHomeState::fetchPublicIp()
{
    struct Race {
        Latch done;
        QString result;
        int pending = 2;
    };
    auto race = std::make_shared<Race>();
    const auto limit = m_env.limits.publicIpTimeout;
    auto ask = [](QString url, std::shared_ptr<Race> r, std::chrono::milliseconds limit) -> QCoro::Task<> {
        QList<std::pair<QByteArray, QByteArray>> headers;
        headers.append({QByteArray("Accept"), QByteArray("text/plain")});
        const auto answer = co_await boundedGet(QUrl(url), headers, limit, true);
        if (answer && answer->status >= 200 && answer->status <= 299) {
            const QString text = QString::fromUtf8(answer->body).trimmed();
            if (!text.isEmpty() && text.size() < 80 && !text.contains(u'<') && r->result.isEmpty()) {
                r->result = text;
                r->done.open();
            }
        }
        if (--r->pending == 0)
            r->done.open();
    };
    ask(m_env.probes.publicIpPrimary, race, limit);
    ask(m_env.probes.publicIpSecondary, race, limit);
    co_await race->done.wait(limit);
    const QString result = race->result; // a copy: co_return would move from it
    co_return result;
}

QCoro::Task<> LumoraHomeState::verifyStartedTunnel(qint64 attempt)
{
    QPointer<LumoraHomeState> self(this);
    markConnectionStage(stage::checkingTraffic);
    auto telegram = checkReachable(m_env.probes.telegram);
    auto youtube = checkReachable(m_env.probes.youtube);
    const bool telegramOk = co_await std::move(telegram);
    const bool youtubeOk = co_await std::move(youtube);
    if (!self || !self->attemptIsCurrent(attempt))
        throw ConnectionCancelledException();
    if (!telegramOk && !youtubeOk)
        throw LumoraApiException(QStringLiteral("VPN-сервер запустился, но не передаёт трафик"));
    self->logVpn(QStringLiteral("initial tunnel traffic check passed"));
}

QCoro::Task<std::pair<bool, QString>> LumoraHomeState::verifyVpnTraffic()
{
    QPointer<LumoraHomeState> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(700));
    if (!self)
        co_return std::pair{false, QString()};
    auto address = fetchPublicIp();
    auto telegram = checkReachable(m_env.probes.telegram);
    auto youtube = checkReachable(m_env.probes.youtube);
    auto russian = checkReachable(m_env.probes.russianSites);
    const bool telegramOk = co_await std::move(telegram);
    const bool youtubeOk = co_await std::move(youtube);
    const bool russianOk = co_await std::move(russian);
    const QString ip = co_await std::move(address);

    const QString notReceived = QStringLiteral("не получен");
    const QString addressText = ip.isEmpty() ? notReceived : ip;
    auto yesNo = [](bool b) { return b ? QStringLiteral("да") : QStringLiteral("нет"); };
    const QString summary = QStringLiteral("до: ") + notReceived + QStringLiteral("; после: ") + addressText +
                            QStringLiteral("; Telegram: ") + yesNo(telegramOk) + QStringLiteral("; YouTube: ") +
                            yesNo(youtubeOk) + QStringLiteral("; российские сайты: ") + yesNo(russianOk);
    if (self && !self->m_detached) {
        self->update([&](HomeFields& f) {
            f.ipBeforeVpn = notReceived;
            f.ipAfterVpn = addressText;
            f.trafficCheckText = summary;
        });
    }
    if (ip.isEmpty())
        co_return std::pair{false, QStringLiteral("не удалось получить внешний IP")};
    if (!telegramOk)
        co_return std::pair{false, QStringLiteral("Telegram не отвечает через VPN")};
    if (youtubeOk)
        co_return std::pair{true, summary};
    co_return std::pair{false, QStringLiteral("YouTube не отвечает через VPN")};
}

QCoro::Task<> LumoraHomeState::refreshTrafficDiagnostics()
{
    QPointer<LumoraHomeState> self(this);
    try {
        const auto [ok, message] = co_await verifyVpnTraffic();
        if (!self || self->m_detached || !self->m_fields.connected)
            co_return;
        const bool verified = ok; // clang before 16 cannot capture a structured binding
        self->update([&](HomeFields& f) { f.trafficVerified = verified; });
        self->logVpn(QStringLiteral("post-connect traffic check: ") + message);
    } catch (const std::exception& e) {
        if (self)
            self->logVpn(QStringLiteral("post-connect traffic check unavailable: ") + failureText(e));
    }
}

} // namespace lumora
