#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "logging/safe_log_sanitizer.h"
#include "platform/failure.h"

#include <QCoroTimer>
#include <QTimer>
#include <QUrl>

namespace lumora {

namespace {
// Awaits a task and reports whether it finished within the limit; the task
// keeps running on its own if it did not.
QCoro::Task<bool> finishesWithin(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<Latch>();
    auto failed = std::make_shared<std::exception_ptr>();
    [](QCoro::Task<> t, std::shared_ptr<Latch> l, std::shared_ptr<std::exception_ptr> f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *f = std::current_exception();
        }
        l->open();
    }(std::move(task), done, failed);
    const bool finished = co_await done->wait(limit);
    if (finished && *failed)
        std::rethrow_exception(*failed);
    co_return finished;
}
} // namespace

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
    m_vpnEngine = std::make_unique<LumoraVpnEngine>([this](const VpnEngineStatus& s) { handleVpnStatus(s); },
                                                    [this](const QString& line) { logVpn(line); },
                                                    m_env.engineLimits);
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
    if (m_detached)
        return;
    m_detached = true;
    if (m_vpnEngine)
        m_vpnEngine->dispose();
    m_spin.dispose();
    m_pulse.dispose();
}

QCoro::Task<> LumoraHomeState::runStartup()
{
    QPointer<LumoraHomeState> self(this);
    auto started = m_started;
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
    if (m_detached)
        return;
    change(m_fields);
    emit changed();
}

void LumoraHomeState::updateLists(const std::function<void(HomeFields&, HomeLists&)>& change)
{
    if (m_detached)
        return;
    change(m_fields, m_lists);
    emit changed();
}

QCoro::Task<AppVersion> LumoraHomeState::readInstalledAppVersion()
{
    AppVersion version;
    try {
        const InstalledVersionText text = readPackageVersion();
        version = AppVersion::tryParse(text.version, text.build).value_or(AppVersion{});
    } catch (const std::exception& e) {
        if (m_env.debugOutput)
            m_env.debugOutput->write(QStringLiteral("[LumoraWindows] package version unavailable: ") + failureText(e));
    }
    m_installedVersion = version;
    m_installedVersionRead->open();
    co_return version;
}

QCoro::Task<AppVersion> LumoraHomeState::appVersionFuture()
{
    auto read = m_installedVersionRead;
    QPointer<LumoraHomeState> self(this);
    co_await read->wait(std::chrono::milliseconds(-1));
    co_return self && self->m_installedVersion ? *self->m_installedVersion : AppVersion{};
}

void LumoraHomeState::logVpn(const QString& text)
{
    const QString redacted = SafeLogSanitizer::redact(text);
    if (m_env.debugOutput)
        m_env.debugOutput->write(QStringLiteral("[LumoraWindows] ") + redacted);
    if (m_fileLogger)
        m_fileLogger->write(redacted);
}

void LumoraHomeState::handleVpnStatus(const VpnEngineStatus& s)
{
    if (m_detached)
        return;
    // The tunnel ended while up and nobody asked for it: the core died.
    const bool dropped = s.state == engine_state::disconnected && m_fields.connected && !m_fields.connecting &&
                         !m_fields.cancelRequested;
    update([&](HomeFields& f) {
        f.connectionDuration = s.duration;
        if (s.state == engine_state::connected) {
            f.connected = true;
            f.connecting = false;
            f.vpnStatus = status::connected;
        } else if (s.state == engine_state::connecting) {
            f.connected = false;
            f.connecting = true;
            f.vpnStatus = status::connecting;
        } else if (s.state == engine_state::disconnected) {
            if (f.connecting && !f.cancelRequested) {
                f.connected = false;
                f.vpnStatus = status::connecting;
            } else if (f.vpnStatus == status::error) {
                // A failed attempt's error stays on screen.
            } else {
                f.connected = false;
                f.connecting = false;
                f.trafficVerified = false;
                f.vpnStatus = f.accessActive ? status::idle : status::inactive;
            }
        }
    });
    if (dropped) {
        const QString last = m_vpnEngine ? m_vpnEngine->lastOutput().trimmed() : QString();
        logVpn(QStringLiteral("VPN dropped while connected; last sing-box output: ") +
               (last.isEmpty() ? QStringLiteral("none") : last));
        showSnack(texts::vpnDropped);
        emit vpnDropped(texts::vpnDropped);
    }
}

void LumoraHomeState::showSnack(const QString& text)
{
    if (m_detached)
        return;
    m_snack = text;
    emit snackChanged(text);
}

QCoro::Task<> LumoraHomeState::openExternal(QString url, QString failureText)
{
    QPointer<LumoraHomeState> self(this);
    bool opened = false;
    const QUrl parsed(url);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && m_env.urlOpener) {
        auto opener = m_env.urlOpener;
        opened = co_await opener->open(parsed);
    }
    if (!opened && self)
        self->showSnack(failureText);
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
    if (m_detached || m_fields.connected || m_fields.connecting)
        return;
    m_vpnEngine->restoreOwnedConnection();
}

QCoro::Task<bool> LumoraHomeState::requestExit()
{
    QPointer<LumoraHomeState> self(this);
    m_fields.cancelRequested = true;
    m_fields.connectAttempt += 1;
    try {
        // A stop that fails or hangs must not keep the window open for ever.
        const bool finished =
            co_await finishesWithin(m_vpnEngine->stop(true), m_env.limits.exitStopLimit);
        if (!finished && self)
            self->logVpn(QStringLiteral("exit: VPN stop did not finish in time"));
    } catch (const std::exception& e) {
        if (self)
            self->logVpn(QStringLiteral("exit: VPN stop failed: ") + failureText(e));
    }
    co_return true;
}

void LumoraHomeState::resetConnectionTimings()
{
    m_fields.connectionStartedAt = std::chrono::steady_clock::now();
    m_fields.stageTimings.clear();
}

void LumoraHomeState::markConnectionStage(const QString& stageName)
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_fields.connectionStartedAt)
        m_fields.connectionStartedAt = now;
    const ConnectionStageTiming timing{
        stageName, std::chrono::duration_cast<std::chrono::microseconds>(now - *m_fields.connectionStartedAt)};
    if (m_env.debugOutput)
        m_env.debugOutput->write(QStringLiteral("[LumoraWindows] stage ") + timing.reportLine());
    if (m_fileLogger)
        m_fileLogger->write(QStringLiteral("stage ") + timing.reportLine());
    update([&](HomeFields& f) {
        f.stageTimings.append(timing);
        while (f.stageTimings.size() > kMaxStageTimings)
            f.stageTimings.removeFirst();
    });
}

bool LumoraHomeState::attemptIsCurrent(qint64 n) const
{
    return !m_fields.cancelRequested && m_fields.connectAttempt == n;
}

void LumoraHomeState::checkAttempt(qint64 n) const
{
    if (!attemptIsCurrent(n))
        throw ConnectionCancelledException();
}

void LumoraHomeState::sendStats(const QString& vpnStatus)
{
    if (m_fields.authToken.isEmpty())
        return;
    m_api->sendDeviceStats(m_fields.authToken, appVersionValue(), m_fields.deviceId, vpnStatus);
}

} // namespace lumora
