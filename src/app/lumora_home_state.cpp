/*
 * Starts the application's services, passes engine events into the shared fields and shuts
 * everything down again. The constructor creates the logger, the client and the engine, then
 * starts the loads without waiting for them. Engine statuses arrive in handleVpnStatus, and field
 * changes meant for the views go through update(), which does nothing after detach(). Operations
 * that wait take a HomeGuard or copy a latch first, since the object may be gone when they resume.
 * A connection attempt carries a number, and stopping it means making that number stale.
 */
#include "app/connection_phase.h"
#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "logging/safe_log_sanitizer.h"
#include "platform/failure.h"
#include "platform/first_answer.h"

#include <QCoroTimer>
#include <QTimer>
#include <QUrl>

namespace lumora {

namespace {
// "" when the task succeeded, otherwise its failure's text.
QCoro::Task<QString> failureOf(QCoro::Task<> task)
{
    // Turning the exception into text lets requestExit wait for the stop with a limit and still
    // tell success from failure.
    QString failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    co_return failure;
}
} // namespace

// The version reading has no wait inside, so it finishes during this call, before the file logger
// exists; its failure is written to the debug output alone.
LumoraHomeState::LumoraHomeState(HomeEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_installedVersionRead(std::make_shared<Latch>()),
      m_started(std::make_shared<Latch>())
{
    // 1. Lifecycle and exit notifications reach us through the window, which
    //    calls onApplicationResumed() and requestExit().
    // 2. The one reading of the installed version.
    readInstalledAppVersion();
    // 3.-5. Logger, service client, engine.
    m_fileLogger = std::make_unique<SafeFileLogger>(524288, 5);
    m_api = std::make_unique<LumoraApiClient>(m_env.apiBaseUrl.isEmpty() ? resolvedApiBaseUrl() : m_env.apiBaseUrl,
                                              m_env.apiLimits);
    // The callbacks hold a plain pointer to this object, so detach() disposes the engine before
    // the object goes.
    m_vpnEngine = std::make_unique<LumoraVpnEngine>([this](const VpnEngineStatus& s) { handleVpnStatus(s); },
                                                    [this](const QString& line) { logVpn(line); },
                                                    m_env.engineLimits);
    m_vpnEngine->setSystemTools(m_env.systemTools);
    // 6. Take over a tunnel an earlier run left running.
    m_vpnEngine->restoreOwnedConnection();
    // 7.-8. The animation clocks.
    m_spin.start();
    m_pulse.start();
    // 9. The loads, none awaited.
    runStartup();
}

LumoraHomeState::~LumoraHomeState()
{
    detach();
}

void LumoraHomeState::detach()
{
    // The destructor calls this too, so a repeated call must do nothing.
    if (m_detached)
        return;
    // Set before the engine is disposed, so a status reported during disposal is dropped by
    // handleVpnStatus.
    m_detached = true;
    if (m_vpnEngine)
        m_vpnEngine->dispose();
    m_spin.dispose();
    m_pulse.dispose();
}

QCoro::Task<> LumoraHomeState::runStartup()
{
    // A local share of the latch: the state may be destroyed while preferences load, and opening
    // the latch must not touch its members.
    auto started = m_started;
    // Neither version load is awaited, so whenStarted() does not depend on their end.
    loadAppVersion();
    loadSingBoxVersion();
    try {
        co_await loadPreferences();
    } catch (...) {
        // Loading handles its own failures; nothing reaches the caller.
    }
    started->open();
}

QCoro::Task<> LumoraHomeState::whenStarted()
{
    auto started = m_started;
    co_await started->wait(std::chrono::milliseconds(-1));
}

void LumoraHomeState::update(const std::function<void(HomeFields&)>& change)
{
    if (!attached())
        return;
    // The whole mutation runs before the signal, so listeners never see half of it. The signal is
    // sent even when no value changed.
    change(m_fields);
    emit changed();
}

void LumoraHomeState::updateLists(const std::function<void(HomeFields&, HomeLists&)>& change)
{
    if (!attached())
        return;
    change(m_fields, m_lists);
    emit changed();
}

QCoro::Task<AppVersion> LumoraHomeState::readInstalledAppVersion()
{
    // Text that does not parse and a failed reading both leave this default value, so waiters get
    // an answer either way.
    AppVersion version;
    try {
        const InstalledVersionText text = readPackageVersion();
        version = AppVersion::tryParse(text.version, text.build).value_or(AppVersion{});
    } catch (const std::exception& e) {
        if (m_env.debugOutput)
            m_env.debugOutput->write(QStringLiteral("[LumoraWindows] package version unavailable: ") + failureText(e));
    }
    // Stored before the latch opens, because those waiting read it as soon as they resume.
    m_installedVersion = version;
    m_installedVersionRead->open();
    co_return version;
}

QCoro::Task<AppVersion> LumoraHomeState::appVersionFuture()
{
    auto read = m_installedVersionRead;
    const HomeGuard home = guard();
    co_await read->wait(std::chrono::milliseconds(-1));
    // The guard is tested first; after destruction m_installedVersion must not be read, and the
    // caller gets a default version.
    co_return !home.gone() && m_installedVersion ? *m_installedVersion : AppVersion{};
}

void LumoraHomeState::logVpn(const QString& text)
{
    // Redacted once, before either output, so both receive the same cleaned text.
    const QString redacted = SafeLogSanitizer::redact(text);
    if (m_env.debugOutput)
        m_env.debugOutput->write(QStringLiteral("[LumoraWindows] ") + redacted);
    if (m_fileLogger)
        m_fileLogger->write(redacted);
}

void LumoraHomeState::handleVpnStatus(const VpnEngineStatus& s)
{
    if (!attached())
        return;
    // The tunnel ended while up and nobody asked for it: the core died.
    const bool dropped = s.state == engine_state::disconnected && m_fields.connected && !m_fields.connecting &&
                         !m_fields.cancelRequested;
    // The drop was judged above from the old fields, because this change may overwrite them.
    update([&](HomeFields& f) {
        f.connectionDuration = s.duration;
        const ConnectionState now = connectionState(f);
        if (s.state == engine_state::connected) {
            // Every second while up: the traffic check's result stays.
            setConnectionState(f, ConnectionState{ConnectionPhase::Connected, false, now.trafficVerified});
        } else if (s.state == engine_state::connecting) {
            enterPhase(f, ConnectionPhase::Connecting);
        } else if (s.state == engine_state::disconnected) {
            // For example, when the first of two candidates fails, its clean-up reports
            // disconnected and the screen keeps showing the attempt. After a cancel the same
            // status leads to Idle.
            if (now.phase == ConnectionPhase::Connecting && !f.cancelRequested) {
                // A failed candidate's clean-up: the attempt goes on with the next.
                enterPhase(f, ConnectionPhase::Connecting);
            } else if (now.phase == ConnectionPhase::Failed && !now.stopping) {
                // A failed attempt's error stays on screen.
            } else {
                enterPhase(f, ConnectionPhase::Idle);
            }
        }
    });
    // Reported after the state change, so receivers of the signal find the new fields.
    if (dropped) {
        const QString last = m_vpnEngine ? m_vpnEngine->lastOutput().trimmed() : QString();
        logVpn(QStringLiteral("VPN dropped while connected; last sing-box output: ") +
               (last.isEmpty() ? QStringLiteral("none") : last));
        showSnack(home_texts::vpnDropped);
        emit vpnDropped(home_texts::vpnDropped);
    }
}

void LumoraHomeState::showSnack(const QString& text)
{
    if (!attached())
        return;
    // Stored before the signal, so a listener that reads currentSnack() gets the new text.
    m_snack = text;
    emit snackChanged(text);
}

QCoro::Task<> LumoraHomeState::openExternal(QString url, QString failureText)
{
    const HomeGuard home = guard();
    bool opened = false;
    const QUrl parsed(url);
    // An address without a scheme, such as "setup/latest", can be a valid QUrl but is not opened.
    // It ends in the same message as a missing opener or a refused opening.
    if (parsed.isValid() && !parsed.scheme().isEmpty() && m_env.urlOpener) {
        auto opener = m_env.urlOpener;
        opened = co_await opener->open(parsed);
    }
    if (!opened && !home.gone())
        showSnack(failureText);
}

void LumoraHomeState::withHaptic(const Action& handler)
{
    if (m_env.haptics)
        m_env.haptics->selectionClick();
    if (handler)
        handler();
}

void LumoraHomeState::onApplicationResumed()
{
    // Only an idle state looks for a tunnel to take over; a running attempt or tunnel is left
    // alone.
    if (!attached() || m_fields.connected || m_fields.connecting)
        return;
    m_vpnEngine->restoreOwnedConnection();
}

QCoro::Task<bool> LumoraHomeState::requestExit()
{
    const HomeGuard home = guard();
    // Comes before the stop, so that a running attempt fails its next check instead of going on to
    // another candidate.
    supersedeAttempt();
    // A stop that fails or hangs must not keep the window open for ever.
    const std::optional<QString> stopFailure =
        co_await answerWithin(failureOf(m_vpnEngine->stop(true)), m_env.limits.exitStopLimit);
    // Logging would touch the destroyed object; the window may close in any case.
    if (home.gone())
        co_return true;
    // No value means the limit passed first, an empty text means the stop succeeded, and other
    // text is its failure.
    if (!stopFailure)
        logVpn(QStringLiteral("exit: VPN stop did not finish in time"));
    else if (!stopFailure->isEmpty())
        logVpn(QStringLiteral("exit: VPN stop failed: ") + *stopFailure);
    co_return true;
}

void LumoraHomeState::resetConnectionTimings()
{
    // Written without update(), so listeners are not notified until the next change.
    m_fields.connectionStartedAt = std::chrono::steady_clock::now();
    m_fields.stageTimings.clear();
}

void LumoraHomeState::markConnectionStage(const QString& stageName)
{
    const auto now = std::chrono::steady_clock::now();
    // Without an earlier reset the first stage becomes the start and is recorded as 0.
    if (!m_fields.connectionStartedAt)
        m_fields.connectionStartedAt = now;
    // Times count from the start of the connection, not from the previous stage: stages reached
    // after 200 ms and 500 ms are stored as 200000 and 500000 microseconds.
    const ConnectionStageTiming timing{
        stageName, std::chrono::duration_cast<std::chrono::microseconds>(now - *m_fields.connectionStartedAt)};
    if (m_env.debugOutput)
        m_env.debugOutput->write(QStringLiteral("[LumoraWindows] stage ") + timing.reportLine());
    if (m_fileLogger)
        m_fileLogger->write(QStringLiteral("stage ") + timing.reportLine());
    update([&](HomeFields& f) {
        f.stageTimings.append(timing);
        // The oldest stages go first, so the list keeps the latest ones.
        while (f.stageTimings.size() > kMaxStageTimings)
            f.stageTimings.removeFirst();
    });
}

void LumoraHomeState::supersedeAttempt()
{
    // A running attempt notices at its next check.
    m_fields.cancelRequested = true;
    // The number protects against a flag cleared later: if attempt 4 was running, the count is now
    // 5 and attemptIsCurrent(4) stays false.
    m_fields.connectAttempt += 1;
}

bool LumoraHomeState::attemptIsCurrent(qint64 n) const
{
    return !m_fields.cancelRequested && m_fields.connectAttempt == n;
}

void LumoraHomeState::checkAttempt(qint64 n) const
{
    // The exception unwinds the attempt from whatever step it is in, so call this after a wait and
    // before acting on its result.
    if (!attemptIsCurrent(n))
        throw ConnectionCancelledException();
}

void LumoraHomeState::sendStats(const QString& vpnStatus)
{
    // Without a token there is no account to report for, so nothing is sent.
    if (m_fields.authToken.isEmpty())
        return;
    m_api->sendDeviceStats(m_fields.authToken, appVersionValue(), m_fields.deviceId, vpnStatus);
}

} // namespace lumora
