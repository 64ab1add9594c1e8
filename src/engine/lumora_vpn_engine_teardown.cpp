// Tunnel readiness, teardown, route clean-up and restore.
#include "engine/engine_config.h"
#include "engine/engine_failures.h"
#include "engine/engine_scripts.h"
#include "engine/engine_texts.h"
#include "engine/lumora_vpn_engine.h"
#include "platform/app_paths.h"
#include "platform/pending_work.h"
#include "platform/process_exit_watch.h"

#include <QFile>

namespace lumora {


QString LumoraVpnEngine::exitMessage() const
{
    const QString last = m_lastOutput.trimmed();
    return last.isEmpty() ? engine_texts::exitedAtOnce : engine_texts::exitedPrefix + last;
}

// Before this run launched or restored anything, the interface is the one of
// the last configuration: after the program and its core both died, its
// routes are still there under that name.
QString LumoraVpnEngine::teardownAlias() const
{
    if (m_tunAliasChosen)
        return m_tunAlias;
    try {
        QFile file(defaultConfigPath());
        if (file.open(QIODevice::ReadOnly))
            return tunAliasFromConfig(QString::fromUtf8(file.readAll()));
    } catch (...) {
        // No runtime folder: no configuration left either.
    }
    return m_tunAlias;
}

QCoro::Task<> LumoraVpnEngine::waitForTunnelReady(EngineProcess core, QString name)
{
    const EngineGuard engine = guard();
    const EngineLimits limits = m_limits;
    struct Race {
        Latch done;
        bool decided = false;
        bool vpnExited = false;
        int probeCode = -1;
        QStringList out, err;
    };
    auto race = std::make_shared<Race>();
    const auto decide = [race](bool vpn) {
        if (!race->decided) {
            race->decided = true;
            race->vpnExited = vpn;
        }
        race->done.open();
    };
    QObject::connect(&core->ended, &Latch::opened, &race->done, [decide] { decide(true); });
    if (core->ended.isOpen() || !core->isRunning())
        decide(true);

    EngineProcess probe = newChild();
    probe->onStdoutLine = [race](const QString& l) { race->out.append(l); };
    probe->onStderrLine = [race](const QString& l) { race->err.append(l); };
    probe->onExit = [race, decide](int code, bool crashed) {
        race->probeCode = crashed && code == 0 ? -1 : code;
        decide(false);
    };
    const ProcessSpec spec = m_tools.spec(SystemTool::PowerShell, powerShellArguments(readinessWaitScript(name)));
    const bool started = co_await engine.after(probe->start(spec));
    if (!started)
        throw ProcessStartException(spec.program, probe->errorText());
    const bool finished = co_await race->done.wait(limits.readinessWait);
    if (!finished) {
        if (engine.gone()) {
            // The engine went during the wait: end the probe without touching it.
            probe->kill();
            co_await probe->waitForFinished(limits.terminateWait);
            throw EngineGoneException();
        }
        co_await terminateProcess(probe);
        throw LumoraApiException(engine_texts::readinessUnfinished);
    }
    engine.check();
    if (race->vpnExited) {
        co_await engine.after(terminateProcess(probe));
        throw LumoraApiException(exitMessage());
    }
    if (m_process != core)
        throw LumoraApiException(exitMessage());
    const QString output = (race->out.join(u'\n') + u'\n' + race->err.join(u'\n')).trimmed();
    if (race->probeCode == 0 && output.contains(QStringLiteral("READY")))
        co_return;
    throw LumoraApiException(engine_texts::tunnelNotUp);
}

QCoro::Task<> LumoraVpnEngine::terminateProcess(EngineProcess p)
{
    if (!p)
        co_return;
    const EngineLimits limits = m_limits;
    bool ended = false;
    try {
        if (!p->isRunning())
            co_return;
        // An immediate end of that one process: a console program such as the
        // core ignores a polite request.
        p->kill();
        ended = co_await p->waitForFinished(limits.terminateWait);
    } catch (...) {
        ended = false;
    }
    if (ended)
        co_return;
    ProcessSpec spec = m_tools.spec(SystemTool::Taskkill, {QStringLiteral("/PID"), QString::number(p->processId()),
                                                           QStringLiteral("/T"), QStringLiteral("/F")});
    spec.timeout = limits.taskkill;
    co_await runProcess(spec); // failures of the fallback are ignored
}

QCoro::Task<QString> LumoraVpnEngine::runPowerShell(QString script, Abandon abandon)
{
    ProcessSpec spec = m_tools.spec(SystemTool::PowerShell, powerShellArguments(script));
    spec.timeout = m_limits.powerShell;
    spec.decoding = OutputDecoding::ConsoleCodePage;
    const ProcessOutcome outcome = co_await runTool(spec, abandon);
    if (outcome.kind == ProcessOutcome::Kind::TimedOut)
        throw TimeoutException(QStringLiteral("PowerShell"));
    if (outcome.kind == ProcessOutcome::Kind::FailedToStart)
        throw ProcessStartException(spec.program, outcome.errorText);
    co_return (outcome.outputText() + u'\n' + outcome.errorOutputText()).trimmed();
}

QCoro::Task<> LumoraVpnEngine::stopOwnedProcesses(QString path)
{
    co_await runPowerShell(stopOwnedProcessesScript(path));
}

QCoro::Task<OwnedCores> LumoraVpnEngine::ownedSingBoxProcesses(QString path)
{
    const QString output = co_await runPowerShell(countOwnedProcessesScript(path));
    co_return ownedCoresFromOutput(output).value_or(OwnedCores{});
}

QCoro::Task<bool> LumoraVpnEngine::isOwnedSingBoxRunning(QString path)
{
    const OwnedCores owned = co_await ownedSingBoxProcesses(path);
    co_return owned.count > 0;
}

QCoro::Task<QString> LumoraVpnEngine::tunRoutes(QString name)
{
    co_return co_await runPowerShell(routeListingScript(name));
}

QCoro::Task<bool> LumoraVpnEngine::tunInterfaceExists(QString name)
{
    const EngineGuard engine = guard();
    ProcessSpec spec = m_tools.spec(SystemTool::Netsh, {QStringLiteral("interface"), QStringLiteral("show"),
                                                        QStringLiteral("interface"), QStringLiteral("name=") + name});
    spec.timeout = m_limits.netsh;
    spec.decoding = OutputDecoding::ConsoleCodePage;
    const ProcessOutcome outcome = co_await runProcess(spec);
    if (engine.gone())
        co_return true;
    if (outcome.kind == ProcessOutcome::Kind::TimedOut) {
        log(QStringLiteral("TUN presence check timed out: ") + name);
        co_return true;
    }
    if (outcome.kind == ProcessOutcome::Kind::FailedToStart || outcome.kind == ProcessOutcome::Kind::Crashed) {
        log(QStringLiteral("TUN presence check skipped: ") + outcome.errorText);
        co_return true;
    }
    co_return outcome.exitCode == 0;
}

QCoro::Task<bool> LumoraVpnEngine::waitForTunReleased(QString name)
{
    const QString output = co_await runPowerShell(releaseWaitScript(name));
    co_return output.endsWith(QStringLiteral("RELEASED"));
}

QCoro::Task<bool> LumoraVpnEngine::tunIsReady(QString name)
{
    const QString output = co_await runPowerShell(readinessOnceScript(name));
    co_return output.endsWith(QStringLiteral("READY"));
}

QCoro::Task<> LumoraVpnEngine::cleanupTunRoutes(QString name)
{
    const EngineGuard engine = guard();
    // Two clean-ups side by side would remove routes under each other's queries;
    // the later one waits for the running one, which is bounded by its own limits.
    if (const std::shared_ptr<Latch> running = m_routeCleanup) {
        co_await running->wait(std::chrono::milliseconds(-1));
        co_return;
    }
    const auto done = std::make_shared<Latch>();
    m_routeCleanup = done;
    struct Finish {
        QPointer<LumoraVpnEngine> self;
        std::shared_ptr<Latch> done;
        ~Finish()
        {
            if (self && self->m_routeCleanup == done)
                self->m_routeCleanup.reset();
            done->open();
        }
    } finish{this, done};
    log(QStringLiteral("cleanupTunRoutes started"));
    QString error;
    bool clean = true;
    try {
        const bool present = co_await engine.after(tunInterfaceExists(name));
        if (!present) {
            log(QStringLiteral("cleanupTunRoutes skipped: ") + name + QStringLiteral(" is not present"));
        } else {
            const QString path = m_configPath.value_or(defaultConfigPath());
            const bool ours = co_await engine.after(isOwnedSingBoxRunning(path));
            if (ours) {
                clean = false;
                log(QStringLiteral("cleanupTunRoutes skipped: active sing-box detected"));
            } else {
                const QString before = co_await engine.after(tunRoutes(name));
                if (!before.trimmed().isEmpty()) {
                    co_await engine.after(runPowerShell(routeRemovalScript(name)));
                    log(QStringLiteral("removed stale TUN routes"));
                }
                const QString after = co_await engine.after(tunRoutes(name));
                if (!after.trimmed().isEmpty())
                    log(QStringLiteral("TUN routes remain: ") + QString::number(routeLineCount(after)));
                else
                    log(QStringLiteral("no stale TUN routes found"));
                const bool released = co_await engine.after(waitForTunReleased(name));
                log(released ? QStringLiteral("TUN interface released") : QStringLiteral("TUN interface release timed out"));
            }
        }
    } catch (const EngineGoneException&) {
        co_return;
    } catch (const std::exception& e) {
        error = failureText(e);
    }
    if (!error.isNull())
        log(QStringLiteral("cleanupTunRoutes error: ") + error);
    m_routesClean = clean && error.isNull() && !m_process;
    log(QStringLiteral("cleanupTunRoutes completed"));
}

QCoro::Task<> LumoraVpnEngine::stop(bool silent)
{
    const EngineGuard engine = guard();
    struct Stopping {
        QPointer<LumoraVpnEngine> self;
        ~Stopping()
        {
            if (self)
                --self->m_stopping;
        }
    } stopping{this};
    ++m_stopping;
    // Nothing of ours to end: the routes need no clean-up if one already finished
    // since the last core ran (one still running is waited for instead).
    const bool idle = !m_process && !m_checkProcess && m_state == engine_state::disconnected;
    try {
        stopWatchingRestored();
        if (EngineProcess check = m_checkProcess) {
            co_await engine.after(terminateProcess(check));
            if (m_checkProcess == check)
                m_checkProcess.reset();
        }
        if (EngineProcess core = m_process)
            co_await engine.after(terminateProcess(core));
        const QString path = m_configPath.value_or(defaultConfigPath());
        co_await engine.after(stopOwnedProcesses(path));
        m_process.reset();
        m_configPath.reset();
        m_controlApi.reset();
        m_connectedAt.reset();
        stopTimer();
        if (!idle || !m_routesClean) {
            co_await engine.after(pauseWork(m_limits.routeCleanupPause));
            // The exit handler's clean-up may have finished during the pause.
            if (!idle || !m_routesClean)
                co_await engine.after(cleanupTunRoutes(teardownAlias()));
        }
        setState(engine_state::disconnected);
        if (!silent)
            log(QStringLiteral("VPN stopped"));
    } catch (const EngineGoneException&) {
    }
}

QCoro::Task<> LumoraVpnEngine::restoreOwnedConnection()
{
    const EngineGuard engine = guard();
    if (m_process)
        co_return;
    try {
        const QString path = defaultConfigPath();
        QString name = QStringLiteral("tun0");
        std::optional<CoreControlApi> api;
        QFile file(path);
        if (file.exists()) {
            // A file we cannot read names no interface we could check.
            if (!file.open(QIODevice::ReadOnly))
                co_return;
            const QString text = QString::fromUtf8(file.readAll());
            name = tunAliasFromConfig(text);
            api = controlApiFromConfig(text);
        }
        const OwnedCores owned = co_await engine.after(ownedSingBoxProcesses(path));
        if (owned.count < 1 || owned.pids.isEmpty())
            co_return;
        const bool ready = co_await engine.after(tunIsReady(name));
        if (!ready)
            co_return;
        // A launch that began meanwhile owns the engine now.
        if (m_process || m_state != engine_state::disconnected)
            co_return;
        // Watched through its handle: its end is noticed at once, without a
        // child process of ours asking for it. One that cannot be opened (it
        // ended meanwhile) is nothing to take over.
        stopWatchingRestored();
        auto watch = std::make_unique<ProcessExitWatch>();
        if (!watch->watch(owned.pids.first())) {
            log(QStringLiteral("restored core not watched: ") + watch->errorText());
            co_return;
        }
        connect(watch.get(), &ProcessExitWatch::exited, this, &LumoraVpnEngine::onRestoredCoreExit);
        m_restoredWatch = std::move(watch);
        m_configPath = path;
        m_tunAlias = name;
        m_routesClean = false;
        m_tunAliasChosen = true;
        m_controlApi = api;
        // Connecting until the controller has proven that it carries traffic
        // (confirmConnected), or stops it.
        setState(engine_state::connecting);
        log(QStringLiteral("restored existing Lumora tunnel state"));
    } catch (...) {
        // The callers do not wait for a restore; a failed query changes nothing.
    }
}

void LumoraVpnEngine::stopWatchingRestored()
{
    m_restoredWatch.reset();
}

void LumoraVpnEngine::onRestoredCoreExit()
{
    const QString alias = m_tunAlias;
    if (m_restoredWatch)
        m_restoredWatch.release()->deleteLater(); // never inside its own signal
    if (m_process)
        return; // a launch of ours replaced it
    // Gone: the same end as when a core of ours exits by itself.
    m_connectedAt.reset();
    m_configPath.reset();
    m_controlApi.reset();
    stopTimer();
    log(QStringLiteral("sing-box stopped: restored tunnel is gone"));
    if (m_state != engine_state::disconnected) {
        setState(engine_state::disconnected);
        if (!m_stopping)
            cleanupAfterExit(alias);
    }
}

void LumoraVpnEngine::dispose()
{
    stopWatchingRestored();
    stopTimer();
    if (m_process || m_checkProcess) {
        auto task = stop(true);
        Q_UNUSED(task);
    }
}

} // namespace lumora
