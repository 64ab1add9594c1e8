/*
 * Sends HTTP requests to outside services to learn whether traffic gets through and which public
 * address they see. The same reachability check serves two judgements. During an attempt,
 * verifyStartedTunnel() needs one of two services to answer and throws otherwise, which fails the
 * attempt. Once connected, refreshTrafficDiagnostics() runs the stricter verifyVpnTraffic() and
 * only records the outcome, so a bad result there does not end the connection. Requests that
 * belong together are started before the first is awaited, and the guard is asked after waiting
 * because the home may be gone by then.
 */
#include "api/http_exchange.h"
#include "app/connection_phase.h"
#include "app/lumora_home_state.h"
#include "platform/failure.h"
#include "platform/first_answer.h"
#include "platform/pending_work.h"

namespace lumora {

namespace {

// The public address one service answers: a short plain text; "" otherwise.
QCoro::Task<QString> publicIpFrom(QString url, std::chrono::milliseconds limit)
{
    HttpRequestSpec spec;
    spec.method = "GET";
    spec.url = QUrl(url);
    spec.addHeader("Accept", "text/plain");
    spec.limit = limit;
    const HttpOutcome answer = co_await sendHttpExchange(spec);
    if (!answer.completed() || answer.status < 200 || answer.status > 299)
        co_return QString();
    const QString text = QString::fromUtf8(answer.body).trimmed();
    // An error or login page can also come with status 200, so markup or a text of 80 characters
    // or more counts as no answer; 79 still pass.
    if (text.isEmpty() || text.size() >= 80 || text.contains(u'<'))
        co_return QString();
    co_return text;
}

} // namespace

// Asks whether a server answered, not whether it liked the request: 403 or 404 counts as
// reachable, while 503 or a request that did not complete does not. The members are read before
// the await and none after it, so no guard is needed here.
QCoro::Task<bool> LumoraHomeState::checkReachable(QString url)
{
    HttpRequestSpec spec;
    spec.method = "GET";
    spec.url = QUrl(url);
    spec.addHeader("Accept", "*/*");
    spec.addHeader("Cache-Control", "no-cache");
    spec.limit = m_env.limits.probeTimeout;
    spec.statusOnly = true;
    const HttpOutcome answer = co_await sendHttpExchange(spec);
    co_return answer.completed() && answer.status >= 200 && answer.status < 500;
}

// Asks both services at once and takes the first usable reply. An empty string marks a failed one,
// so a quick failure does not win over a slower address. The result is empty if neither delivers.
QCoro::Task<QString> LumoraHomeState::fetchPublicIp()
{
    const auto limit = m_env.limits.publicIpTimeout;
    std::vector<QCoro::Task<QString>> asks;
    asks.push_back(publicIpFrom(m_env.probes.publicIpPrimary, limit));
    asks.push_back(publicIpFrom(m_env.probes.publicIpSecondary, limit));
    const std::function<bool(const QString&)> usable = [](const QString& ip) { return !ip.isEmpty(); };
    const std::optional<QString> ip = co_await firstAnswer(std::move(asks), limit, usable);
    co_return ip.value_or(QString());
}

QCoro::Task<> LumoraHomeState::verifyStartedTunnel(qint64 attempt)
{
    const HomeGuard home = guard();
    markConnectionStage(stage::checkingTraffic);
    auto telegram = checkReachable(m_env.probes.telegram);
    auto youtube = checkReachable(m_env.probes.youtube);
    const bool telegramOk = co_await std::move(telegram);
    const bool youtubeOk = co_await std::move(youtube);
    // Checked before the results: requests that fail because the user stopped the attempt must end
    // as a cancellation, not as a server without traffic.
    if (home.gone() || !attemptIsCurrent(attempt))
        throw ConnectionCancelledException();
    if (!telegramOk && !youtubeOk)
        throw LumoraApiException(QStringLiteral("VPN-сервер запустился, но не передаёт трафик"));
    logVpn(QStringLiteral("initial tunnel traffic check passed"));
}

// Succeeds only with a public address, Telegram and YouTube together; the message names the first
// one missing in that order. With an address and Telegram but no YouTube it is false with the
// YouTube text. The Russian sites appear in the summary but do not affect the verdict.
QCoro::Task<std::pair<bool, QString>> LumoraHomeState::verifyVpnTraffic()
{
    const HomeGuard home = guard();
    co_await pauseWork(m_env.limits.postConnectCheckPause);
    if (home.gone())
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
    // Only the fields need the home; the verdict below is built from locals and is returned either
    // way.
    if (home.attached()) {
        update([&](HomeFields& f) {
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

// restoreTunnel() starts this without awaiting it, so failures are caught and logged here rather
// than left to the caller.
QCoro::Task<> LumoraHomeState::refreshTrafficDiagnostics()
{
    const HomeGuard home = guard();
    try {
        const auto [ok, message] = co_await verifyVpnTraffic();
        // The check takes a while, and by now the tunnel may be stopped or reconnecting; its
        // verdict must not mark that other state.
        if (!home.attached() || connectionState(m_fields).phase != ConnectionPhase::Connected)
            co_return;
        const bool verified = ok; // clang before 16 cannot capture a structured binding
        update([&](HomeFields& f) {
            // The current state is read and only its verified mark changed, so the phase stays as
            // it is.
            ConnectionState state = connectionState(f);
            state.trafficVerified = verified;
            setConnectionState(f, state);
        });
        logVpn(QStringLiteral("post-connect traffic check: ") + message);
    } catch (const std::exception& e) {
        if (!home.gone())
            logVpn(QStringLiteral("post-connect traffic check unavailable: ") + failureText(e));
    }
}

} // namespace lumora
