#pragma once
// The application controller: owns every run-time field, the logger, the API
// client and the engine; every user action is one of its operations. It holds
// no widget; views render from fields() and listen to changed().
#include "api/api_envelope.h"
#include "api/app_profile.h"
#include "api/lumora_api_client.h"
#include "app/animation_clock.h"
#include "app/dialog_model.h"
#include "app/home_environment.h"
#include "app/home_fields.h"
#include "app/tunnel_health_monitor.h"
#include "config/prepared_vpn_config.h"
#include "config/server_catalogue.h"
#include "engine/lumora_vpn_engine.h"
#include "logging/safe_file_logger.h"
#include "version/app_version.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace lumora {

// Fields that are not plain values of the table (they hold richer types).
struct HomeLists {
    QList<TariffPlan> tariffs = defaultTariffs();
    QList<ServerOption> serverOptions = builtInServerOptions();
};

class HomeGuard;

class LumoraHomeState : public QObject {
    Q_OBJECT
public:
    explicit LumoraHomeState(HomeEnvironment environment, QObject* parent = nullptr);
    ~LumoraHomeState() override;

    // ---- state ----
    const HomeFields& fields() const { return m_fields; }
    const HomeLists& lists() const { return m_lists; }
    // One state change: apply the mutation, then one changed() notification.
    // Does nothing once detached.
    void update(const std::function<void(HomeFields&)>& change);
    void updateLists(const std::function<void(HomeFields&, HomeLists&)>& change);
    bool attached() const { return !m_detached; }
    // Taken by an operation before it waits: the state may be destroyed or
    // detached meanwhile.
    HomeGuard guard();
    // Teardown: unregister, dispose the engine and the clocks; nothing is applied afterwards.
    void detach();

    const AnimationClock& spin() const { return m_spin; }
    const AnimationClock& pulse() const { return m_pulse; }
    LumoraApiClient& api() { return *m_api; }
    LumoraVpnEngine& vpnEngine() { return *m_vpnEngine; }
    SafeFileLogger& fileLogger() { return *m_fileLogger; }
    const HomeEnvironment& environment() const { return m_env; }
    // The one reading of the installed version, shared by its consumers.
    QCoro::Task<AppVersion> appVersionFuture();
    // Completes once the start-up loads (preferences, sync, update check start) are done.
    QCoro::Task<> whenStarted();
    // The message shown now ("" when none); a new one replaces it.
    const QString& currentSnack() const { return m_snack; }

    // ---- entry, lifecycle (lumora_home_state.cpp) ----
    void logVpn(const QString& text);
    void handleVpnStatus(const VpnEngineStatus& status);
    void showSnack(const QString& text);
    QCoro::Task<> openExternal(QString url, QString failureText);
    void onApplicationResumed();
    // The window asks whether it may close: cancel, silent stop (bounded), then yes.
    QCoro::Task<bool> requestExit();
    void withHaptic(const Action& handler);

    // ---- preferences (home_state_preferences.cpp) ----
    QCoro::Task<> loadPreferences();
    void savePreferences();
    std::shared_ptr<PreferenceStore> prefs() const { return m_prefs; }

    // ---- start with Windows (home_state_autostart.cpp) ----
    // The logon task of this user for this executable.
    AutostartTask autostartTask() const;
    // At every start: our Run-key values go, the task is made to match the switch.
    QCoro::Task<> reconcileAutostart();
    // The settings switches; each change is stored at once.
    QCoro::Task<> setStartWithWindows(bool on);
    void setConnectOnStart(bool on);
    // Once the account is synchronised: connect when asked to and access is active.
    void connectIfAskedOnStart();

    // ---- stage timings (lumora_home_state.cpp) ----
    void resetConnectionTimings();
    void markConnectionStage(const QString& stage);

    // ---- connection flow (home_state_connection.cpp) ----
    QCoro::Task<> toggleVpn();
    QCoro::Task<> startVpn();
    QCoro::Task<> stopVpn();
    QCoro::Task<> cancelVpnStart();

    // ---- tunnel verification (home_state_verification.cpp) ----
    QCoro::Task<> verifyStartedTunnel(qint64 attempt);
    // Answers ok and the one-line text.
    QCoro::Task<std::pair<bool, QString>> verifyVpnTraffic();
    QCoro::Task<> refreshTrafficDiagnostics();
    QCoro::Task<bool> checkReachable(QString url);
    QCoro::Task<QString> fetchPublicIp();

    // ---- tunnel health and recovery (home_state_health.cpp) ----
    // Resume from sleep, session unlock or a network change: the tunnel is
    // probed again after a pause, never restarted for that alone.
    void onSystemEvent(const QString& what);
    // Takes over a tunnel an earlier run left running, once it proved to carry
    // traffic; one that carries nothing is stopped silently.
    QCoro::Task<> restoreTunnel();
    const TunnelHealthMonitor& healthMonitor() const { return m_health; }
    bool healthWatchRunning() const { return m_healthTimer != nullptr; }

    // ---- configuration and servers (home_state_config.cpp) ----
    QCoro::Task<QString> fetchVpnConfigValue();
    QCoro::Task<PreparedVpnConfig> fetchPreparedVpnConfig();
    void applyDiscoveredNodes(const QList<PreparedVpnCandidate>& candidates);
    ServerOption selectedServerOption() const;

    // ---- account (home_state_account.cpp) ----
    QCoro::Task<QString> ensureApiToken();
    // One authorised request with the stored token. When the service no longer
    // knows that token, it is forgotten and the device registers again, once
    // per user action, and the request runs once more with the new token.
    // Throws ConnectionCancelledException when the state went meanwhile.
    template <class T> QCoro::Task<T> authorised(std::function<QCoro::Task<T>(QString token)> request);
    // A user action begins: a refused token may be renewed once more.
    void beginUserAction() { m_tokenRenewed = false; }
    // Copies the profile into the fields (inside the caller's state change).
    void applyProfile(HomeFields& f, const AppProfile& profile) const;
    QCoro::Task<> syncWithApi();
    QCoro::Task<> buyTariff(TariffPlan plan);
    QCoro::Task<> pollProfileAfterPayment();
    // Fetches the token, runs the call, and applies and saves the profile it answers
    // while attached; the failure's text, if any. The caller checks that it still exists.
    // Pass a named object: GCC 12 destroys the captures of a lambda written inside a
    // co_await expression twice (a freed QString here).
    using ProfileCall = std::function<QCoro::Task<AppProfile>(QString token)>;
    QCoro::Task<std::optional<QString>> applyProfileCall(ProfileCall call);
    QCoro::Task<> activateTrial();
    QCoro::Task<> linkTelegramAccess(QString code);
    void showTariffDialog();
    void showTelegramCodeDialog();

    // ---- versions and updates (home_state_versions.cpp) ----
    QCoro::Task<> loadAppVersion();
    QCoro::Task<> loadSingBoxVersion();
    QString appVersionUi() const;
    QString appVersionValue() const;
    QCoro::Task<> checkForUpdates();
    void showVersionDialog();
    void showUpdateDialog(const AppUpdateInfo& info);

    // ---- settings, diagnostics, reserve (home_state_diagnostics.cpp) ----
    void showSettingsDialog();
    void showServerSelector();
    void handleVersionTap();
    QCoro::Task<> refreshDiagnosticsStatus();
    void showTechnicalDiagnosticsDialog();
    QString buildDiagnosticsReport() const;
    void copyDiagnosticsReport();
    QString diagnosticConfigText() const;
    void showReserveConnectionDialog();
    QCoro::Task<> copyReserveConnection();

signals:
    void changed();
    void snackChanged(const QString& text);
    // The tunnel ended by itself while connected; the text says so (also shown as a message).
    void vpnDropped(const QString& text);

private:
    QCoro::Task<AppVersion> readInstalledAppVersion();
    QCoro::Task<> runStartup();
    // A stop, a cancel or the exit makes the running attempt stale.
    void supersedeAttempt();
    bool attemptIsCurrent(qint64 n) const;
    void checkAttempt(qint64 n) const;
    // The steps of startVpn (home_state_connection.cpp).
    struct CandidateResult {
        bool connected = false;
        QString failure; // "tag: text" when the next candidate is to be tried
    };
    enum class FailureMeaning { Cancelled, EndsAttempt, TryNext };
    qint64 beginAttempt();
    // False at the access gate: access is not active.
    QCoro::Task<bool> confirmAccess(qint64 n);
    QCoro::Task<QList<PreparedVpnCandidate>> prepareCandidates(qint64 n);
    QCoro::Task<> tryCandidates(qint64 n, QList<PreparedVpnCandidate> candidates);
    QCoro::Task<CandidateResult> tryCandidate(qint64 n, PreparedVpnCandidate candidate, bool later);
    void showConnected(const QString& tag);
    // The one place that says what a failure means for the attempt.
    static FailureMeaning failureMeaning(std::exception_ptr failure);
    void endAttempt(std::exception_ptr failure);
    void finishAttempt(qint64 n);
    void sendStats(const QString& vpnStatus);
    // The health watch while connected (home_state_health.cpp).
    HealthInstant healthNow() const;
    void startHealthWatch();
    void stopHealthWatch();
    QCoro::Task<> healthLook(quint64 generation);
    QCoro::Task<> healthProbe(quint64 generation);
    QCoro::Task<> recoverTunnel();
    // The machine's own network: through the core's direct outbound while it
    // runs, else the sites reached directly. Waits while it is down; false
    // when it never was.
    QCoro::Task<bool> waitWhileOffline(qint64 n, bool coreRunning);
    QCoro::Task<bool> machineOnline(bool coreRunning);
    // A pause that a stop, a cancel or the exit end at once.
    QCoro::Task<> pauseAttempt(qint64 n, std::chrono::milliseconds duration);
    // Once per start: why credentials cannot be protected or opened.
    void logCredentialKeyProblem();
    void flushPreferences(PreferenceStore& store);

    HomeEnvironment m_env;
    HomeFields m_fields;
    HomeLists m_lists;
    bool m_detached = false;
    std::unique_ptr<SafeFileLogger> m_fileLogger;
    std::unique_ptr<LumoraApiClient> m_api;
    std::unique_ptr<LumoraVpnEngine> m_vpnEngine;
    AnimationClock m_spin{std::chrono::seconds(96), AnimationClock::Mode::Forward};
    AnimationClock m_pulse{std::chrono::milliseconds(2400), AnimationClock::Mode::ForwardAndBack};
    std::shared_ptr<PreferenceStore> m_prefs;
    QString m_persistedDeviceId; // the identifier last written to the registry and its file
    std::optional<AppVersion> m_installedVersion;
    std::shared_ptr<Latch> m_installedVersionRead;
    std::shared_ptr<Latch> m_started;
    QString m_snack;
    bool m_credentialKeyProblemLogged = false;
    bool m_tokenRenewed = false; // in the current user action
    bool m_preferencesWriteFailed = false;
    QSet<QString> m_unprotectedLogged; // credential keys whose failed protection is logged
    TunnelHealthMonitor m_health;
    QTimer* m_healthTimer = nullptr;
    quint64 m_healthGeneration = 0;
    bool m_healthLookRunning = false;
    std::optional<TrafficTotals> m_rateBase;
    std::chrono::steady_clock::time_point m_rateBaseAt;
    // The candidates of the last configuration, for a reconnect.
    QList<PreparedVpnCandidate> m_lastCandidates;
    // The settings dialog on screen, which the unlocking version tap closes.
    QPointer<DialogSession> m_settingsDialog;
};

// An operation's hold on its home state across waits, and in handlers that
// may run after the window closed.
class HomeGuard {
public:
    explicit HomeGuard(LumoraHomeState* home) : m_home(home) {}
    // Destroyed: nothing of it may be touched any more.
    bool gone() const { return !m_home; }
    // Still on screen: field changes, messages and dialogs still apply.
    bool attached() const { return m_home && m_home->attached(); }
    LumoraHomeState* operator->() const { return m_home.data(); }
    LumoraHomeState& operator*() const { return *m_home; }

private:
    QPointer<LumoraHomeState> m_home;
};

inline HomeGuard LumoraHomeState::guard() { return HomeGuard(this); }

template <class T> QCoro::Task<T> LumoraHomeState::authorised(std::function<QCoro::Task<T>(QString token)> request)
{
    const HomeGuard home = guard();
    const QString token = co_await ensureApiToken();
    if (home.gone())
        throw ConnectionCancelledException();
    try {
        T answer = co_await request(token);
        co_return answer;
    } catch (const ApiUnauthorizedException&) {
        if (home.gone() || !home.attached() || m_tokenRenewed)
            throw;
    }
    m_tokenRenewed = true;
    // Another action may have renewed it meanwhile; then its token is used.
    if (m_fields.authToken == token) {
        update([](HomeFields& f) { f.authToken.clear(); });
        savePreferences();
    }
    const QString renewed = co_await ensureApiToken();
    if (home.gone())
        throw ConnectionCancelledException();
    T answer = co_await request(renewed);
    co_return answer;
}

} // namespace lumora
