#pragma once
// Runs and supervises the sing-box core: launch, readiness, teardown, route
// clean-up, restore of a tunnel left running, foreign-VPN checks.
#include "engine/engine_limits.h"
#include "engine/vpn_engine_status.h"
#include "platform/failure.h"
#include "platform/latch.h"
#include "platform/process_runner.h"
#include "platform/system_tools.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

class EngineGuard;

// A child process of the engine, with a latch that opens when it has ended.
class EngineChild : public ChildProcess {
public:
    Latch ended;
};
using EngineProcess = std::shared_ptr<EngineChild>;

class LumoraVpnEngine : public QObject {
    Q_OBJECT
public:
    using StatusCallback = std::function<void(const VpnEngineStatus&)>;
    using LogCallback = std::function<void(const QString&)>;
    using CancelQuery = std::function<bool()>;
    using StageCallback = std::function<void(const QString&)>;

    LumoraVpnEngine(StatusCallback onStatus, LogCallback onLog, EngineLimits limits = {}, QObject* parent = nullptr);
    ~LumoraVpnEngine() override;

    // Completes when the tunnel is ready for traffic checks; fails otherwise.
    QCoro::Task<> start(QString configJson, CancelQuery isCancelled, StageCallback onStage);
    void confirmConnected();
    QCoro::Task<bool> isAdmin();
    QCoro::Task<> stop(bool silent = false);
    QCoro::Task<> restoreOwnedConnection();
    QCoro::Task<> cleanupTunRoutes(QString name);
    void dispose();

    // Read-only views for the controller, diagnostics and tests.
    const QString& state() const { return m_state; }
    const QString& tunAlias() const { return m_tunAlias; }
    const QString& lastOutput() const { return m_lastOutput; }
    const std::optional<QString>& configPath() const { return m_configPath; }
    bool hasProcess() const { return bool(m_process); }
    bool hasCheckProcess() const { return bool(m_checkProcess); }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    bool durationTimerRunning() const { return m_durationTimer != nullptr; }
    QString durationText() const;
    const EngineLimits& limits() const { return m_limits; }

    // The runtime folder (created when missing) and the config file in it.
    static QString runtimeDir();
    static QString defaultConfigPath();
    // Test seam: the folder treated as the executable's when locating the core.
    void setExecutableDirForLocating(QString dir) { m_executableDir = std::move(dir); }
    // Where the Windows tools are (the system folder unless a development tool says otherwise).
    void setSystemTools(SystemTools tools) { m_tools = std::move(tools); }
    const SystemTools& systemTools() const { return m_tools; }

private:
    friend class EngineGuard;
    EngineGuard guard();
    // Opens when the answer of a running query no longer matters; the query
    // then ends its tool.
    using Abandon = std::shared_ptr<Latch>;

    void setState(const QString& word);
    void emitStatus();
    void startTimer();
    void stopTimer();
    void onStatusTick();
    void stopWatchingRestored();
    QCoro::Task<> checkRestoredCore();
    void log(const QString& line) const;
    QString locateSingBox() const;
    QCoro::Task<> runConfigCheck(QString executable, QString configPath, QString workDir, CancelQuery isCancelled);
    void onCoreExit(EngineChild* child, int code, QString alias);
    QCoro::Task<> cleanupAfterExit(QString alias);
    QCoro::Task<> failureCleanup(EngineProcess launched, QString configPath, QString alias);
    // Steps 1 to 6 of a launch, in the documented order: the rights, the
    // runtime folder, the interface name, other VPNs, our own leftovers ended,
    // other cores. When each step starts is EngineLimits::preLaunch.
    struct PreLaunch {
        QString workDir, path, alias;
    };
    struct PreLaunchStep;
    QCoro::Task<PreLaunch> preLaunch(QString configJson, StageCallback onStage);
    QCoro::Task<> runPreLaunch(const std::vector<PreLaunchStep>& steps, StageCallback onStage);
    QCoro::Task<> requireAdministrator();
    QCoro::Task<> requireNoForeignVpn(QString alias, Abandon abandon);
    QCoro::Task<> requireNoForeignCore(QString path, Abandon abandon);
    // A tool run to its end as runProcess does, or ended once `abandon` opens.
    QCoro::Task<ProcessOutcome> runTool(ProcessSpec spec, Abandon abandon);

    // Readiness and teardown.
    QCoro::Task<> waitForTunnelReady(EngineProcess core, QString name);
    QCoro::Task<> terminateProcess(EngineProcess p);
    QCoro::Task<> stopOwnedProcesses(QString path);
    QCoro::Task<QString> runPowerShell(QString script, Abandon abandon = {});
    QCoro::Task<QString> tunRoutes(QString name);
    QCoro::Task<bool> isOwnedSingBoxRunning(QString path);
    QCoro::Task<bool> tunInterfaceExists(QString name);
    QCoro::Task<bool> waitForTunReleased(QString name);
    QCoro::Task<bool> tunIsReady(QString name);
    QString exitMessage() const;

    // Foreign VPNs.
    QCoro::Task<std::optional<QString>> foreignVpnInterface(QString ownName, Abandon abandon = {});
    QCoro::Task<bool> hasForeignSingBoxProcess(QString configPath, Abandon abandon = {});

    ProcessSpec coreSpec(const QString& executable, const QString& verb, const QString& configPath,
                         const QString& workDir) const;
    static EngineProcess newChild();

    StatusCallback m_onStatus;
    LogCallback m_onLog;
    EngineLimits m_limits;
    EngineProcess m_process;
    EngineProcess m_checkProcess;
    QTimer* m_durationTimer = nullptr;
    std::optional<std::chrono::system_clock::time_point> m_connectedAt;
    std::optional<QString> m_configPath;
    QString m_tunAlias = QStringLiteral("tun0");
    QString m_lastOutput;
    QString m_state = engine_state::disconnected;
    QString m_executableDir;
    SystemTools m_tools = SystemTools::system();
    // A restored tunnel's core has no handle: the status tick looks for it.
    bool m_watchingRestored = false;
    bool m_restoredCheckRunning = false;
    quint64 m_restoredWatchGeneration = 0;
    std::chrono::steady_clock::time_point m_lastRestoredCheck;
};

// The engine went during a wait: the operation ends as a cancelled one.
class EngineGoneException : public ConnectionCancelledException {};

// An engine operation's hold on its engine across waits, and in handlers
// that may run after the engine is gone. The one way the engine's coroutines
// look at themselves after a wait.
class EngineGuard {
public:
    explicit EngineGuard(LumoraVpnEngine* engine) : m_engine(engine) {}
    bool gone() const { return !m_engine; }
    // Throws EngineGoneException when the engine is gone.
    void check() const
    {
        if (!m_engine)
            throw EngineGoneException();
    }
    // Awaits `task`, then checks: the result is only handed back to an engine that is still there.
    template <class T> QCoro::Task<T> after(QCoro::Task<T> task) const { return afterTask(m_engine, std::move(task)); }
    LumoraVpnEngine* operator->() const { return m_engine.data(); }

private:
    template <class T> static QCoro::Task<T> afterTask(QPointer<LumoraVpnEngine> engine, QCoro::Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (!engine)
                throw EngineGoneException();
        } else {
            T value = co_await std::move(task);
            if (!engine)
                throw EngineGoneException();
            co_return value;
        }
    }

    QPointer<LumoraVpnEngine> m_engine;
};

inline EngineGuard LumoraVpnEngine::guard() { return EngineGuard(this); }

} // namespace lumora
