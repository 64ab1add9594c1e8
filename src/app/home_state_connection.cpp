#include "app/connection_phase.h"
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
    enterPhase(f, ConnectionPhase::Idle);
    f.connectionDuration = QStringLiteral("00:00:00");
    f.connectionStageText = home_texts::preparingConnection;
}

// A stop or cancel begins; what is still up stays as it is until it ends.
void showStopping(HomeFields& f)
{
    ConnectionState state = connectionState(f);
    state.stopping = true;
    setConnectionState(f, state);
}
} // namespace

QCoro::Task<> LumoraHomeState::toggleVpn()
{
    const ConnectionState now = connectionState(m_fields);
    if (now.phase == ConnectionPhase::Connecting || now.phase == ConnectionPhase::Reconnecting)
        co_await cancelVpnStart();
    else if (m_fields.busy || now.stopping)
        co_return;
    else if (now.phase == ConnectionPhase::Connected)
        co_await stopVpn();
    else
        co_await startVpn();
}

QCoro::Task<> LumoraHomeState::startVpn()
{
    const HomeGuard home = guard();
    beginUserAction();
    const qint64 n = beginAttempt();
    std::exception_ptr failure;
    try {
        if (co_await confirmAccess(n)) {
            const QList<PreparedVpnCandidate> candidates = co_await prepareCandidates(n);
            co_await tryCandidates(n, candidates);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (home.gone())
        co_return;
    if (failure)
        endAttempt(failure);
    finishAttempt(n);
}

qint64 LumoraHomeState::beginAttempt()
{
    // 1.-3. The attempt's number and its start state.
    m_fields.connectAttempt += 1;
    // The caller keeps this copy, while the field moves on with the next start.
    const qint64 n = m_fields.connectAttempt;
    m_fields.cancelRequested = false;
    update([&](HomeFields& f) {
        resetConnectionTimings();
        f.busy = true;
        enterPhase(f, ConnectionPhase::Connecting);
        f.connectionStageText = home_texts::preparingConnection;
        f.lastError = home_texts::none;
        f.trafficCheckText = home_texts::notChecked;
        f.ipBeforeVpn = home_texts::addressNotChecked;
        f.ipAfterVpn = home_texts::addressNotChecked;
    });
    markConnectionStage(stage::pressedConnect);
    return n;
}

QCoro::Task<bool> LumoraHomeState::confirmAccess(qint64 n)
{
    // 4.-8. The token, the profile, and the access gate.
    const HomeGuard home = guard();
    markConnectionStage(stage::checkingAccess);
    const ProfileCall fetch = [this](QString token) { return m_api->fetchProfile(token); };
    const AppProfile profile = co_await authorised<AppProfile>(fetch);
    if (home.gone())
        throw ConnectionCancelledException();
    checkAttempt(n);
    if (home.attached()) {
        update([&](HomeFields& f) {
            f.apiStatus = QStringLiteral("доступен");
            applyProfile(f, profile);
        });
        savePreferences();
    }
    markConnectionStage(stage::profileReceived);
    if (m_fields.accessActive)
        co_return true;
    update([](HomeFields& f) { enterPhase(f, ConnectionPhase::Idle); }); // "inactive": access is not active
    showSnack(kAccessPrompt);
    co_return false;
}

QCoro::Task<QList<PreparedVpnCandidate>> LumoraHomeState::prepareCandidates(qint64 n)
{
    // 9.-14. The configuration, its candidates, and their order.
    const HomeGuard home = guard();
    markConnectionStage(stage::fetchingConfig);
    const PreparedVpnConfig prepared = co_await fetchPreparedVpnConfig();
    if (home.gone())
        throw ConnectionCancelledException();
    checkAttempt(n);
    update([](HomeFields& f) { f.trafficCheckText = QStringLiteral("будет проверено после подключения"); });
    markConnectionStage(stage::configReceived);
    const QList<PreparedVpnCandidate> candidates = orderVpnCandidatesForConnection(
        prepared.candidates, m_fields.lastSuccessfulNodeTag, m_fields.selectedServerCode);
    m_lastCandidates = candidates; // a reconnect starts from these
    checkAttempt(n);
    co_return candidates;
}

QCoro::Task<> LumoraHomeState::tryCandidates(qint64 n, QList<PreparedVpnCandidate> candidates)
{
    // 15.-16. One candidate after another, until one connects.
    QString lastFailure;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        checkAttempt(n);
        const CandidateResult result = co_await tryCandidate(n, candidates[i], i > 0);
        if (result.connected)
            co_return;
        lastFailure = result.failure;
        // Shown only if another candidate follows: with three that all fail, it appears after the
        // first and the second, and the third goes on to the exception below.
        if (i + 1 < candidates.size())
            showSnack(kNextServer);
    }
    // The general text covers an empty list, where no candidate ran; otherwise the last
    // candidate's failure is reported.
    throw LumoraApiException(lastFailure.isEmpty() ? QStringLiteral("VPN не запустился") : lastFailure);
}

// Starts and verifies one candidate. It returns a result only when the candidate connected or the
// next one may be tried; a cancel, a foreign VPN or a failed clean-up leaves as an exception and
// so ends the loop in tryCandidates.
QCoro::Task<LumoraHomeState::CandidateResult> LumoraHomeState::tryCandidate(qint64 n, PreparedVpnCandidate candidate,
                                                                             bool later)
{
    const HomeGuard home = guard();
    const QString tag = candidate.tag();
    bool started = false;
    std::exception_ptr failure;
    try {
        update([&](HomeFields& f) { f.connectionStageText = nodeConnectionStage(tag, later); });
        logVpn(QStringLiteral("start: ") + tag);
        // Both callbacks hold the guard instead of this, so the engine can still call them after
        // the home state has gone.
        auto isCancelled = [home, n] { return home.gone() || !home->attemptIsCurrent(n); };
        auto onStage = [home](const QString& s) {
            if (!home.gone())
                home->markConnectionStage(s);
        };
        co_await m_vpnEngine->start(candidate.configJson(), isCancelled, onStage);
        if (home.gone())
            throw ConnectionCancelledException();
        // Tells the clean-up below that start() returned and a tunnel has to be stopped. If
        // start() itself throws, no stop is made here.
        started = true;
        checkAttempt(n);
        co_await verifyStartedTunnel(n);
        if (home.gone())
            throw ConnectionCancelledException();
        // Comes after the verification, so a tunnel that did not pass it is not confirmed.
        m_vpnEngine->confirmConnected();
        // Detached: the tunnel stays up and nothing is saved.
        if (home.attached())
            showConnected(tag);
        co_return CandidateResult{true, QString()};
    } catch (...) {
        // Stored rather than handled here, because C++ allows no co_await inside a handler and the
        // clean-up has to await the stop.
        failure = std::current_exception();
    }
    if (home.gone() || failureMeaning(failure) != FailureMeaning::TryNext)
        std::rethrow_exception(failure);
    // The engine finished its start, so the clean-up is ours.
    std::exception_ptr stopFailure;
    if (started) {
        try {
            co_await m_vpnEngine->stop(true);
        } catch (...) {
            stopFailure = std::current_exception();
        }
    }
    if (home.gone())
        throw ConnectionCancelledException();
    // Asked before the stop's failure is looked at, so a cancel that arrived during the clean-up
    // takes precedence over it.
    checkAttempt(n);
    // A failed clean-up may leave the tunnel half torn down: no next candidate
    // over it; the attempt ends with the stop's failure.
    if (stopFailure)
        std::rethrow_exception(stopFailure);
    const QString text = tag + QStringLiteral(": ") + failureText(failure);
    logVpn(QStringLiteral("start failed: ") + text);
    co_return CandidateResult{false, text};
}

void LumoraHomeState::showConnected(const QString& tag)
{
    update([&](HomeFields& f) {
        enterPhase(f, ConnectionPhase::Connected);
        f.connectionStageText = QStringLiteral("Подключено");
        f.lastError = home_texts::none;
        f.lastSuccessfulNodeTag = tag;
        f.lastConnectedServer = tag;
    });
    savePreferences();
    markConnectionStage(stage::finalConnected);
    showSnack(QStringLiteral("VPN подключён"));
    refreshTrafficDiagnostics();
    sendStats(m_fields.vpnStatus);
    startHealthWatch();
}

// Sorts a failure by its type, which an exception_ptr reveals only when rethrown. The pointer must
// not be null. Types without a handler of their own count as a fault of this one server, so the
// next is tried.
LumoraHomeState::FailureMeaning LumoraHomeState::failureMeaning(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectionCancelledException&) {
        return FailureMeaning::Cancelled;
    } catch (const ForeignVpnActiveException&) {
        // Another VPN stays up whichever server we try.
        return FailureMeaning::EndsAttempt;
    } catch (...) {
        return FailureMeaning::TryNext;
    }
}

void LumoraHomeState::endAttempt(std::exception_ptr failure)
{
    if (failureMeaning(failure) == FailureMeaning::Cancelled) {
        // The operation that superseded the attempt sets the state.
        logVpn(QStringLiteral("connection attempt cancelled"));
        return;
    }
    const QString text = failureText(failure);
    // The user reads the short text; the log keeps the whole one.
    logVpn(QStringLiteral("connection attempt failed: ") + failureLogText(failure));
    update([&](HomeFields& f) {
        enterPhase(f, ConnectionPhase::Failed);
        f.connectionStageText = QStringLiteral("Подключение не удалось");
        f.lastError = text;
    });
    showSnack(QStringLiteral("Ошибка подключения: ") + friendlyError(failure));
}

void LumoraHomeState::finishAttempt(qint64 n)
{
    // A stale attempt clears busy but never connecting.
    update([&](HomeFields& f) {
        f.busy = false;
        // The number protects a newer attempt: if attempt 3 ends after attempt 4 has begun, 4 does
        // not equal 3 and the phase stays Connecting. A phase that is already Connected or Failed
        // is kept as well.
        if (f.connectAttempt == n && connectionState(f).phase == ConnectionPhase::Connecting)
            enterPhase(f, ConnectionPhase::Idle);
    });
}

QCoro::Task<> LumoraHomeState::cancelVpnStart()
{
    const HomeGuard home = guard();
    // Must come before the engine is stopped. The interrupted start then finds its number out of
    // date and ends as cancelled, instead of taking the stop for a server failure and trying the
    // next candidate.
    supersedeAttempt();
    update(showStopping);
    co_await m_vpnEngine->stop(true);
    // Detached or gone, the fields are left alone and no message is shown.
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
    supersedeAttempt();
    update([](HomeFields& f) {
        f.busy = true;
        showStopping(f);
    });
    try {
        co_await m_vpnEngine->stop(false);
        if (home.attached()) {
            // Comes before the statistics, so that they report the status after the stop.
            update(showDisconnected);
            sendStats(m_fields.vpnStatus);
            showSnack(QStringLiteral("VPN отключён"));
        }
    } catch (const std::exception& e) {
        if (!home.gone()) {
            const QString text = failureText(e);
            // The user reads the advice if there is one for this failure, and the plain text
            // otherwise; the log gets the plain text in both cases.
            const QString advice = technicalFailureAdvice(text);
            logVpn(QStringLiteral("stop failed: ") + text);
            showSnack(QStringLiteral("Не удалось отключить VPN: ") + (advice.isEmpty() ? text : advice));
        }
    }
    if (home.attached())
        update([](HomeFields& f) { f.busy = false; });
}

} // namespace lumora
