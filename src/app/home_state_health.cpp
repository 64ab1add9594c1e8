// The tunnel's health while connected, and bringing a lost tunnel back.
#include "app/connection_phase.h"
#include "app/core_control_client.h"
#include "app/lumora_home_state.h"
#include "engine/engine_failures.h"
#include "platform/failure.h"
#include "platform/pending_work.h"

#include <QCoroTimer>

namespace lumora {

namespace {
// The direct outbound our rules always have; the core probes the internet through it.
const QString kDirectOutbound = QStringLiteral("direct");
} // namespace

// Both clocks are read as one pair, so an injected clock replaces the steady and the system time
// together.
HealthInstant LumoraHomeState::healthNow() const
{
    if (m_env.healthClock)
        return m_env.healthClock();
    return HealthInstant{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

// Begins a new watch with a new monitor and no rate base, so nothing measured in an earlier
// connection counts in this one. Without an attached home only the stopping takes effect.
void LumoraHomeState::startHealthWatch()
{
    stopHealthWatch();
    if (!attached())
        return;
    m_health = TunnelHealthMonitor(m_env.healthLimits);
    m_health.start(healthNow());
    m_rateBase.reset();
    m_healthTimer = new QTimer(this);
    // Taken after stopHealthWatch() has raised the counter. If that made it 5, this watch's looks
    // and probes carry 5; the next stop makes it 6, and a result still on its way with 5 is
    // dropped.
    const quint64 generation = m_healthGeneration;
    connect(m_healthTimer, &QTimer::timeout, this, [this, generation] {
        // A reading may take longer than the sample interval. Ticks that fall into it are skipped,
        // so two looks never overlap.
        if (!m_healthLookRunning)
            healthLook(generation);
    });
    m_healthTimer->start(m_env.healthLimits.sampleInterval);
}

void LumoraHomeState::stopHealthWatch()
{
    m_healthGeneration += 1; // a look or probe in flight no longer counts
    if (m_healthTimer) {
        m_healthTimer->stop();
        // healthLook() can get here from inside this timer's own timeout signal, so the timer must
        // not be deleted on the spot.
        m_healthTimer->deleteLater();
        m_healthTimer = nullptr;
    }
    m_rateBase.reset();
    if (m_fields.trafficKnown)
        update([](HomeFields& f) {
            f.trafficKnown = false;
            f.downRate = f.upRate = f.downTotal = f.upTotal = 0;
        });
}

// One tick of the watch: reads the core's byte counters, turns them into the rates on screen, then
// lets the monitor decide whether to do nothing, probe or reconnect.
QCoro::Task<> LumoraHomeState::healthLook(quint64 generation)
{
    const HomeGuard home = guard();
    if (connectionState(m_fields).phase != ConnectionPhase::Connected) {
        stopHealthWatch();
        co_return;
    }
    m_healthLookRunning = true;
    std::optional<TrafficTotals> totals;
    // With no control API or a failed reading, totals stays empty. The monitor still gets to see
    // that below, while the figures on screen are left as they were.
    if (const std::optional<CoreControlApi> api = m_vpnEngine->controlApi())
        totals = co_await readCoreTotals(*api, m_env.healthLimits.controlRequest);
    // The object may be destroyed during the await. The guard is a local, so it is asked before
    // any member is touched.
    if (home.gone())
        co_return;
    // Cleared before the generation check: the flag is shared by successive watches, and an
    // outdated look that returned with it set would make the new watch skip all its ticks.
    m_healthLookRunning = false;
    if (generation != m_healthGeneration || !home.attached())
        co_return;

    const HealthInstant now = healthNow();
    // Counters that went backwards belong to a restarted core and give no rate. With a base of
    // 1000 bytes down, a reading of 5000 two seconds later shows 2000 a second; a reading of 300
    // shows 0 and becomes the next base.
    if (totals) {
        // Bytes a second since the last reading of this core.
        const bool fresh = m_rateBase && totals->up >= m_rateBase->up && totals->down >= m_rateBase->down;
        const double seconds = std::chrono::duration<double>(now.steady - m_rateBaseAt).count();
        const TrafficTotals base = fresh ? *m_rateBase : *totals;
        const TrafficTotals current = *totals;
        update([&](HomeFields& f) {
            f.trafficKnown = true;
            f.downTotal = current.down;
            f.upTotal = current.up;
            f.downRate = fresh && seconds > 0 ? qint64((current.down - base.down) / seconds) : 0;
            f.upRate = fresh && seconds > 0 ? qint64((current.up - base.up) / seconds) : 0;
        });
        // Base and time move only with a successful reading, so after a missed one the next rate
        // is the average over the longer gap.
        m_rateBase = totals;
        m_rateBaseAt = now.steady;
    }
    switch (m_health.observe(now, totals)) {
    case HealthAction::Probe:
        // Not awaited: the look ends here, and the probe hands its result to the monitor itself
        // through probeFinished().
        healthProbe(generation);
        break;
    case HealthAction::Lost:
        recoverTunnel();
        break;
    case HealthAction::Nothing:
        break;
    }
}

// Both requests are under way before the first is awaited, so a probe takes as long as the slower
// one, not the sum. One answer is enough to call the tunnel reachable.
QCoro::Task<> LumoraHomeState::healthProbe(quint64 generation)
{
    const HomeGuard home = guard();
    auto telegram = checkReachable(m_env.probes.telegram);
    auto youtube = checkReachable(m_env.probes.youtube);
    const bool telegramOk = co_await std::move(telegram);
    const bool youtubeOk = co_await std::move(youtube);
    // startHealthWatch() replaces m_health, so a late result from an earlier watch would otherwise
    // be counted against the new tunnel.
    if (!home.attached() || generation != m_healthGeneration)
        co_return;
    const bool reachable = telegramOk || youtubeOk;
    if (!reachable)
        logVpn(QStringLiteral("tunnel health probe: neither Telegram nor YouTube answered"));
    m_health.probeFinished(healthNow(), reachable);
}

void LumoraHomeState::onSystemEvent(const QString& what)
{
    if (!attached() || connectionState(m_fields).phase != ConnectionPhase::Connected || !m_healthTimer)
        return;
    logVpn(QStringLiteral("system event: ") + what + QStringLiteral("; the tunnel is checked again shortly"));
    m_health.systemEvent(healthNow());
}

// While the core runs, it is asked to probe through its direct outbound, because the question is
// whether the network works without the tunnel.
QCoro::Task<bool> LumoraHomeState::machineOnline(bool coreRunning)
{
    if (coreRunning) {
        if (const std::optional<CoreControlApi> api = m_vpnEngine->controlApi())
            co_return co_await coreDelayProbe(*api, kDirectOutbound, m_env.probes.youtube,
                                              m_env.healthLimits.coreDelayProbe);
    }
    // No core: our own requests go out directly.
    co_return co_await checkReachable(m_env.probes.russianSites);
}

// Sleeps for the given time, or less if attempt n is superseded or the home is destroyed. It
// returns normally in each case, so the caller has to check the guard and then the attempt
// afterwards.
QCoro::Task<> LumoraHomeState::pauseAttempt(qint64 n, std::chrono::milliseconds duration)
{
    const PendingWork work;
    QTimer pause;
    pause.setSingleShot(true);
    // Every stop, cancel and exit supersedes the attempt and then shows it.
    connect(this, &LumoraHomeState::changed, &pause, [this, n, &pause] {
        // Starting a running timer again replaces its interval, so the wait ends on the next pass
        // of the event loop.
        if (!attemptIsCurrent(n))
            pause.start(0);
    });
    // The timer lives in this coroutine, not in the home, and would otherwise keep waiting after
    // it. The handler touches only the timer, since the home is already being torn down.
    connect(this, &QObject::destroyed, &pause, [&pause] { pause.start(0); });
    pause.start(duration);
    co_await pause;
}

// Returns true only if the machine was found offline at least once. Checks giving offline,
// offline, online mean one log line, two pauses and true; online at the first check returns false
// at once and leaves the screen alone.
QCoro::Task<bool> LumoraHomeState::waitWhileOffline(qint64 n, bool coreRunning)
{
    const HomeGuard home = guard();
    bool waited = false;
    while (true) {
        const bool online = co_await machineOnline(coreRunning);
        if (home.gone())
            throw ConnectionCancelledException();
        checkAttempt(n);
        if (online)
            break;
        if (!waited) {
            logVpn(QStringLiteral("the machine is offline: waiting for the network"));
            update([](HomeFields& f) { f.waitingForNetwork = true; });
            waited = true;
        }
        co_await pauseAttempt(n, m_env.healthLimits.offlinePoll);
        if (home.gone())
            throw ConnectionCancelledException();
        checkAttempt(n);
    }
    if (waited) {
        logVpn(QStringLiteral("the network is back"));
        update([](HomeFields& f) { f.waitingForNetwork = false; });
    }
    co_return waited;
}

// Takes over a connection the engine has restored: it is shown as connected only after a request
// got through, and is stopped otherwise.
QCoro::Task<> LumoraHomeState::restoreTunnel()
{
    const HomeGuard home = guard();
    co_await m_vpnEngine->restoreOwnedConnection();
    // The user may have acted during the await. The take-over goes on only if the engine is still
    // connecting without a process and the screen shows an idle-handed Connecting, not a busy
    // attempt.
    if (!home.attached() || m_vpnEngine->hasProcess() || m_vpnEngine->state() != engine_state::connecting ||
        connectionState(m_fields).phase != ConnectionPhase::Connecting || m_fields.busy)
        co_return;
    // The take-over is an attempt of its own: a cancel or the exit supersede it.
    m_fields.connectAttempt += 1;
    const qint64 n = m_fields.connectAttempt;
    m_fields.cancelRequested = false;
    update([](HomeFields& f) { f.connectionStageText = home_texts::checkingRestored; });
    auto telegram = checkReachable(m_env.probes.telegram);
    auto youtube = checkReachable(m_env.probes.youtube);
    const bool telegramOk = co_await std::move(telegram);
    const bool youtubeOk = co_await std::move(youtube);
    if (!home.attached() || !attemptIsCurrent(n))
        co_return;
    if (m_vpnEngine->state() != engine_state::connecting)
        co_return; // its core ended meanwhile: the engine said so
    if (telegramOk || youtubeOk) {
        logVpn(QStringLiteral("restored tunnel carries traffic"));
        m_vpnEngine->confirmConnected();
        // Nothing saved: the preferences may not even be loaded yet.
        update([](HomeFields& f) {
            enterPhase(f, ConnectionPhase::Connected);
            f.connectionStageText = QStringLiteral("Подключено");
        });
        refreshTrafficDiagnostics();
        // Started after the phase is Connected, since a look that finds any other phase ends the
        // watch.
        startHealthWatch();
        co_return;
    }
    logVpn(QStringLiteral("restored tunnel carries no traffic: stopped"));
    try {
        co_await m_vpnEngine->stop(true);
    } catch (const std::exception& e) {
        // A failed stop is only logged; the screen still returns to Idle below.
        if (!home.gone())
            logVpn(QStringLiteral("restored tunnel stop failed: ") + failureText(e));
    }
    // An attempt started while the engine was stopping owns the fields now, and resetting them to
    // Idle would wipe its state.
    if (!home.attached() || !attemptIsCurrent(n))
        co_return;
    update([](HomeFields& f) {
        enterPhase(f, ConnectionPhase::Idle);
        f.connectionStageText = home_texts::preparingConnection;
        f.connectionDuration = QStringLiteral("00:00:00");
    });
    showSnack(home_texts::restoredTunnelSilent);
}

// Waits out a network outage with the old core still up, then stops the core and tries the nodes
// round after round. There is no limit on rounds: it ends with a connection or with an exception,
// such as the one for a superseded attempt.
QCoro::Task<> LumoraHomeState::recoverTunnel()
{
    const HomeGuard home = guard();
    stopHealthWatch();
    if (!home.attached() || connectionState(m_fields).phase != ConnectionPhase::Connected)
        co_return;
    // A reconnect is an attempt of its own: a stop, a cancel or the exit supersede it.
    m_fields.connectAttempt += 1;
    const qint64 n = m_fields.connectAttempt;
    m_fields.cancelRequested = false;
    // Copied before the first await, so the log, the node order and showConnected() all name the
    // node that was in use at the loss.
    const QString lostTag = m_fields.lastSuccessfulNodeTag;
    update([](HomeFields& f) {
        f.busy = true;
        enterPhase(f, ConnectionPhase::Reconnecting);
        f.reconnectRound = 1;
        f.connectionStageText = home_texts::preparingConnection;
    });
    resetConnectionTimings();
    logVpn(QStringLiteral("tunnel lost: no probe answered through ") + lostTag + QStringLiteral("; reconnecting"));
    showSnack(home_texts::tunnelLost);

    std::exception_ptr failure;
    try {
        // An offline machine is no node's fault: wait for its network with the
        // core still up, then see whether the tunnel came back with it.
        if (co_await waitWhileOffline(n, true)) {
            auto telegram = checkReachable(m_env.probes.telegram);
            auto youtube = checkReachable(m_env.probes.youtube);
            const bool telegramOk = co_await std::move(telegram);
            const bool youtubeOk = co_await std::move(youtube);
            if (home.gone())
                throw ConnectionCancelledException();
            checkAttempt(n);
            // An answer alone proves nothing: if the core has ended, the requests go out directly
            // and succeed without a tunnel.
            if ((telegramOk || youtubeOk) && m_vpnEngine->hasProcess()) {
                logVpn(QStringLiteral("the tunnel carries traffic again"));
                showConnected(lostTag);
                // This return bypasses the end of the method, so the attempt is finished here.
                finishAttempt(n);
                co_return;
            }
        }
        co_await m_vpnEngine->stop(true);
        if (home.gone())
            throw ConnectionCancelledException();
        checkAttempt(n);

        // If this list is empty, the first round tries nothing and goes straight on to fetching
        // the configuration.
        QList<PreparedVpnCandidate> candidates = m_lastCandidates;
        // The order is set again each round because the list may have been fetched anew: with C
        // lost, A, B, C becomes C, A, B.
        for (int round = 1;; ++round) {
            // The node that was lost first, then the usual order.
            for (qsizetype i = 0; i < candidates.size(); ++i)
                if (candidates[i].tag() == lostTag && i > 0)
                    candidates.move(i, 0);
            update([&](HomeFields& f) { f.reconnectRound = round; });
            logVpn(QStringLiteral("reconnect round ") + QString::number(round));
            bool connected = false;
            for (qsizetype i = 0; i < candidates.size() && !connected; ++i) {
                checkAttempt(n);
                // A node that failed may have failed because the network went:
                // then wait for it rather than blame the next node too.
                if (i > 0)
                    co_await waitWhileOffline(n, false);
                const CandidateResult result = co_await tryCandidate(n, candidates[i], i > 0);
                if (home.gone())
                    throw ConnectionCancelledException();
                connected = result.connected;
            }
            if (connected)
                break;
            checkAttempt(n);
            // Every node failed: the network, or the configuration.
            co_await waitWhileOffline(n, false);
            try {
                // The list is replaced only when the fetch succeeds. After a failure the next
                // round uses the nodes already known; a cancellation is passed on, as it must end
                // the whole reconnect.
                candidates = co_await prepareCandidates(n);
                if (home.gone())
                    throw ConnectionCancelledException();
            } catch (...) {
                if (failureMeaning(std::current_exception()) == FailureMeaning::Cancelled)
                    throw;
                logVpn(QStringLiteral("reconnect: configuration not fetched again: ") +
                       failureText(std::current_exception()));
            }
            co_await pauseWork(m_env.healthLimits.reconnectPause(round));
            if (home.gone())
                throw ConnectionCancelledException();
            checkAttempt(n);
        }
    } catch (...) {
        // Kept rather than handled here, so that the guard is asked before endAttempt() and
        // finishAttempt() use the object.
        failure = std::current_exception();
    }
    if (home.gone())
        co_return;
    if (failure)
        endAttempt(failure);
    finishAttempt(n);
}

} // namespace lumora
