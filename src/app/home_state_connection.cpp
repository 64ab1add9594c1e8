#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "engine/engine_failures.h"
#include "platform/failure.h"

namespace lumora {

namespace {
const QString kAccessPrompt = QStringLiteral("Активируйте 3 дня бесплатно, выберите тариф или введите код из Telegram");
const QString kNextServer = QStringLiteral("Подключение не запустилось, пробуем следующий сервер…");

// The fields of a tunnel that is down, after a cancel or a stop.
void showDisconnected(HomeFields& f)
{
    f.connected = false;
    f.connecting = false;
    f.trafficVerified = false;
    f.connectionDuration = QStringLiteral("00:00:00");
    f.vpnStatus = f.accessActive ? status::idle : status::inactive;
    f.connectionStageText = texts::preparingConnection;
}
} // namespace

QCoro::Task<> LumoraHomeState::toggleVpn()
{
    if (m_fields.connecting)
        co_await cancelVpnStart();
    else if (m_fields.busy || m_fields.vpnStatus == status::disconnecting)
        co_return;
    else if (m_fields.connected)
        co_await stopVpn();
    else
        co_await startVpn();
}

QCoro::Task<> LumoraHomeState::startVpn()
{
    const HomeGuard home = guard();

    // 1.-3. The attempt's number and its start state.
    m_fields.connectAttempt += 1;
    const qint64 n = m_fields.connectAttempt;
    m_fields.cancelRequested = false;
    update([&](HomeFields& f) {
        resetConnectionTimings();
        f.busy = true;
        f.connecting = true;
        f.connected = false;
        f.trafficVerified = false;
        f.vpnStatus = status::connecting;
        f.connectionStageText = texts::preparingConnection;
        f.lastError = texts::none;
        f.trafficCheckText = texts::notChecked;
        f.ipBeforeVpn = texts::addressNotChecked;
        f.ipAfterVpn = texts::addressNotChecked;
    });
    markConnectionStage(stage::pressedConnect);

    bool leftTunnelUp = false;
    try {
        // 4.-8. Access.
        markConnectionStage(stage::checkingAccess);
        const QString token = co_await ensureApiToken();
        if (home.gone())
            co_return;
        const AppProfile profile = co_await m_api->fetchProfile(token);
        if (home.gone())
            co_return;
        checkAttempt(n);
        if (home.attached()) {
            update([&](HomeFields& f) {
                f.apiStatus = QStringLiteral("доступен");
                applyProfile(f, profile);
            });
            savePreferences();
        }
        markConnectionStage(stage::profileReceived);

        if (!m_fields.accessActive) {
            if (home.attached()) {
                update([&](HomeFields& f) {
                    f.connecting = false;
                    f.vpnStatus = status::inactive;
                });
            }
            showSnack(kAccessPrompt);
        } else {
            // 9.-14. Configuration and order.
            markConnectionStage(stage::fetchingConfig);
            const PreparedVpnConfig prepared = co_await fetchPreparedVpnConfig();
            if (home.gone())
                co_return;
            checkAttempt(n);
            if (home.attached())
                update([](HomeFields& f) { f.trafficCheckText = QStringLiteral("будет проверено после подключения"); });
            markConnectionStage(stage::configReceived);
            const QList<PreparedVpnCandidate> candidates = orderVpnCandidatesForConnection(
                prepared.candidates, m_fields.lastSuccessfulNodeTag, m_fields.selectedServerCode);
            checkAttempt(n);

            // 15. One candidate after another.
            QString lastFailure;
            bool succeeded = false;
            for (qsizetype i = 0; i < candidates.size() && !succeeded; ++i) {
                const QString tag = candidates[i].tag();
                checkAttempt(n);
                bool started = false;
                std::exception_ptr failure;
                try {
                    if (home.attached())
                        update([&](HomeFields& f) { f.connectionStageText = nodeConnectionStage(tag, i > 0); });
                    logVpn(QStringLiteral("start: ") + tag);
                    auto isCancelled = [home, n] { return home.gone() || !home->attemptIsCurrent(n); };
                    auto onStage = [home](const QString& s) {
                        if (!home.gone())
                            home->markConnectionStage(s);
                    };
                    co_await m_vpnEngine->start(candidates[i].configJson(), isCancelled, onStage);
                    if (home.gone())
                        co_return;
                    started = true;
                    checkAttempt(n);
                    co_await verifyStartedTunnel(n);
                    if (home.gone())
                        co_return;
                    m_vpnEngine->confirmConnected();
                    if (!home.attached()) {
                        leftTunnelUp = true;
                        co_return;
                    }
                    update([&](HomeFields& f) {
                        f.connected = true;
                        f.connecting = false;
                        f.trafficVerified = false;
                        f.vpnStatus = status::connected;
                        f.connectionStageText = QStringLiteral("Подключено");
                        f.lastError = texts::none;
                        f.lastSuccessfulNodeTag = tag;
                        f.lastConnectedServer = tag;
                    });
                    savePreferences();
                    markConnectionStage(stage::finalConnected);
                    showSnack(QStringLiteral("VPN подключён"));
                    refreshTrafficDiagnostics();
                    sendStats(m_fields.vpnStatus);
                    succeeded = true;
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!failure)
                    continue;
                // A cancel or another VPN ends the whole attempt.
                try {
                    std::rethrow_exception(failure);
                } catch (const ConnectionCancelledException&) {
                    throw;
                } catch (const ForeignVpnActiveException&) {
                    throw;
                } catch (...) {
                }
                if (home.gone())
                    co_return;
                if (started) {
                    // The engine finished its start, so the clean-up is ours. When
                    // it fails the tunnel may be half torn down: no next candidate
                    // over it; the attempt ends with the stop's failure.
                    std::exception_ptr stopFailure;
                    try {
                        co_await m_vpnEngine->stop(true);
                    } catch (...) {
                        stopFailure = std::current_exception();
                    }
                    if (home.gone())
                        co_return;
                    if (stopFailure) {
                        checkAttempt(n);
                        std::rethrow_exception(stopFailure);
                    }
                }
                checkAttempt(n);
                lastFailure = tag + QStringLiteral(": ") + failureText(failure);
                logVpn(QStringLiteral("start failed: ") + lastFailure);
                if (i + 1 < candidates.size())
                    showSnack(kNextServer);
            }
            // 16. Nothing connected.
            if (!succeeded)
                throw LumoraApiException(lastFailure.isEmpty() ? QStringLiteral("VPN не запустился") : lastFailure);
        }
    } catch (const ConnectionCancelledException&) {
        if (!home.gone())
            logVpn(QStringLiteral("connection attempt cancelled"));
    } catch (const std::exception& e) {
        if (home.attached()) {
            const QString text = failureText(e);
            update([&](HomeFields& f) {
                f.connected = false;
                f.connecting = false;
                f.trafficVerified = false;
                f.vpnStatus = status::error;
                f.connectionStageText = QStringLiteral("Подключение не удалось");
                f.lastError = text;
            });
            showSnack(QStringLiteral("Ошибка подключения: ") + friendlyError(e));
        }
    }
    // The final step; a stale attempt clears busy but never connecting.
    if (!leftTunnelUp && home.attached()) {
        update([&](HomeFields& f) {
            f.busy = false;
            if (f.connectAttempt == n && !f.connected)
                f.connecting = false;
        });
    }
}

QCoro::Task<> LumoraHomeState::cancelVpnStart()
{
    const HomeGuard home = guard();
    m_fields.cancelRequested = true;
    m_fields.connectAttempt += 1;
    update([](HomeFields& f) { f.vpnStatus = status::disconnecting; });
    co_await m_vpnEngine->stop(true);
    if (!home.attached())
        co_return;
    update([](HomeFields& f) {
        f.busy = false;
        showDisconnected(f);
    });
    showSnack(QStringLiteral("Подключение отменено"));
}

QCoro::Task<> LumoraHomeState::stopVpn()
{
    const HomeGuard home = guard();
    m_fields.cancelRequested = true;
    m_fields.connectAttempt += 1;
    update([](HomeFields& f) {
        f.busy = true;
        f.vpnStatus = status::disconnecting;
    });
    try {
        co_await m_vpnEngine->stop(false);
        if (home.attached()) {
            update(showDisconnected);
            sendStats(m_fields.vpnStatus);
            showSnack(QStringLiteral("VPN отключён"));
        }
    } catch (const std::exception& e) {
        if (!home.gone())
            showSnack(QStringLiteral("Не удалось отключить VPN: ") + failureText(e));
    }
    if (home.attached())
        update([](HomeFields& f) { f.busy = false; });
}

} // namespace lumora
