// Tunnel readiness, teardown, route clean-up and restore.
#include "engine/engine_config.h"
#include "engine/engine_failures.h"
#include "engine/engine_scripts.h"
#include "engine/engine_texts.h"
#include "engine/lumora_vpn_engine.h"
#include "platform/app_paths.h"
#include "platform/pending_work.h"

#include <QFile>

namespace lumora {


QString LumoraVpnEngine::exitMessage() const
{
    const QString last = m_lastOutput.trimmed();
    return last.isEmpty() ? engine_texts::exitedAtOnce : engine_texts::exitedPrefix + last;
}

// Races the end of the core against the exit of a PowerShell probe, with a time limit on both. It
// returns normally in one case, a probe that exits with 0 and prints READY while this core is
// still the current one; every other end is an exception. The race state is shared because the
// handlers of the core and the probe can run after this coroutine has finished.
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
        // The first caller fixes the result. If the core ends and the probe exits a moment later,
        // vpnExited stays true and the caller gets the core's exit message.
        if (!race->decided) {
            race->decided = true;
            race->vpnExited = vpn;
        }
        race->done.open();
    };
    // Connected before the state is read, so a core that ends early is caught by one or the other.
    // Both may report it, which decide() tolerates.
    QObject::connect(&core->ended, &Latch::opened, &race->done, [decide] { decide(true); });
    if (core->ended.isOpen() || !core->isRunning())
        decide(true);

    EngineProcess probe = newChild();
    probe->onStdoutLine = [race](const QString& l) { race->out.append(l); };
    probe->onStderrLine = [race](const QString& l) { race->err.append(l); };
    probe->onExit = [race, decide](int code, bool crashed) {
        // A crash that reports code 0 is stored as -1, so it cannot pass the test for success
        // below.
        race->probeCode = crashed && code == 0 ? -1 : code;
        decide(false);
    };
    const ProcessSpec spec = m_tools.spec(SystemTool::PowerShell, powerShellArguments(readinessWaitScript(name)));
    const bool started = co_await engine.after(probe->start(spec));
    if (!started)
        throw ProcessStartException(spec.program, probe->errorText());
    // Not wrapped in after(): if the engine goes during this wait the probe still has to be ended,
    // and after() would throw before that. The limits were copied at the start so that they can
    // still be read here.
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
    // stop() may have cleared m_process during the wait, or a newer launch replaced it. READY
    // would then say nothing about the core this caller launched.
    if (m_process != core)
        throw LumoraApiException(exitMessage());
    const QString output = (race->out.join(u'\n') + u'\n' + race->err.join(u'\n')).trimmed();
    if (race->probeCode == 0 && output.contains(QStringLiteral("READY")))
        co_return;
    throw LumoraApiException(engine_texts::tunnelNotUp);
}

// Returns at once for a null or already ended process. Otherwise it kills the process and waits up
// to terminateWait; an exception on the way counts as "not ended" and leads to the taskkill
// fallback.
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
    // /F forces the end and /T includes the child processes, which the kill above does not reach.
    ProcessSpec spec = m_tools.spec(SystemTool::Taskkill, {QStringLiteral("/PID"), QString::number(p->processId()),
                                                           QStringLiteral("/T"), QStringLiteral("/F")});
    spec.timeout = limits.taskkill;
    co_await runProcess(spec); // failures of the fallback are ignored
}

// A timeout and a failed start become exceptions, but the exit code and a crash are not looked at,
// so callers judge by the text alone. That text is standard output, then standard error, trimmed
// as a whole: "2" with an empty error stream comes back as plain "2".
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

// The whole output has to be a number: "2" gives true, while "0", empty output or an error text
// gives false. A query that timed out or did not start throws instead of answering false.
QCoro::Task<bool> LumoraVpnEngine::isOwnedSingBoxRunning(QString path)
{
    const QString output = co_await runPowerShell(countOwnedProcessesScript(path));
    bool ok = false;
    const long long count = output.toLongLong(&ok);
    co_return ok && count > 0;
}

QCoro::Task<QString> LumoraVpnEngine::tunRoutes(QString name)
{
    co_return co_await runPowerShell(routeListingScript(name));
}

// Doubt counts as present: a timeout, a failed start, a crash or a vanished engine gives true.
// False needs a netsh run that ended with a non-zero code, because cleanupTunRoutes skips its work
// on false.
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

// Goes from cheap checks to changes: the interface must be present and no core of ours may be
// running, since its routes would still be in use. Errors are logged and not passed on, so stop()
// can still reach the disconnected state.
QCoro::Task<> LumoraVpnEngine::cleanupTunRoutes(QString name)
{
    const EngineGuard engine = guard();
    log(QStringLiteral("cleanupTunRoutes started"));
    QString error;
    try {
        const bool present = co_await engine.after(tunInterfaceExists(name));
        if (!present) {
            log(QStringLiteral("cleanupTunRoutes skipped: ") + name + QStringLiteral(" is not present"));
        } else {
            // stop() has already cleared m_configPath when it calls this, so the default path is
            // used then.
            const QString path = m_configPath.value_or(defaultConfigPath());
            const bool ours = co_await engine.after(isOwnedSingBoxRunning(path));
            if (ours) {
                log(QStringLiteral("cleanupTunRoutes skipped: active sing-box detected"));
            } else {
                const QString before = co_await engine.after(tunRoutes(name));
                if (!before.trimmed().isEmpty()) {
                    co_await engine.after(runPowerShell(routeRemovalScript(name)));
                    log(QStringLiteral("removed stale TUN routes"));
                }
                // Listed again because the removal script's own result is not examined; this
                // second listing decides which message is logged.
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
        // No closing log line here, since log() belongs to the engine that is gone.
        co_return;
    } catch (const std::exception& e) {
        error = failureText(e);
    }
    if (!error.isNull())
        log(QStringLiteral("cleanupTunRoutes error: ") + error);
    log(QStringLiteral("cleanupTunRoutes completed"));
}

// The order matters: watching ends first, so that this teardown is not taken for a lost tunnel,
// then the processes end, and the routes come last because their clean-up is skipped while a core
// of ours runs. Exceptions other than the engine's end pass on to the caller.
QCoro::Task<> LumoraVpnEngine::stop(bool silent)
{
    const EngineGuard engine = guard();
    try {
        stopWatchingRestored();
        if (EngineProcess check = m_checkProcess) {
            co_await engine.after(terminateProcess(check));
            // Another check may have been stored during the wait; only the one ended here is
            // dropped.
            if (m_checkProcess == check)
                m_checkProcess.reset();
        }
        if (EngineProcess core = m_process)
            co_await engine.after(terminateProcess(core));
        const QString path = m_configPath.value_or(defaultConfigPath());
        // Finds processes through the config path, which also reaches a restored core that has no
        // handle in m_process. The path is therefore read before m_configPath is cleared.
        co_await engine.after(stopOwnedProcesses(path));
        m_process.reset();
        m_configPath.reset();
        m_connectedAt.reset();
        stopTimer();
        co_await engine.after(pauseWork(m_limits.routeCleanupPause));
        co_await engine.after(cleanupTunRoutes(m_tunAlias));
        setState(engine_state::disconnected);
        if (!silent)
            log(QStringLiteral("VPN stopped"));
    } catch (const EngineGoneException&) {
    }
}

// Takes over a core that is already running with the default config. It needs both a running
// process and a ready interface; without a config file the name stays tun0.
QCoro::Task<> LumoraVpnEngine::restoreOwnedConnection()
{
    const EngineGuard engine = guard();
    if (m_process)
        co_return;
    try {
        const QString path = defaultConfigPath();
        QString name = QStringLiteral("tun0");
        QFile file(path);
        if (file.exists()) {
            // A file we cannot read names no interface we could check.
            if (!file.open(QIODevice::ReadOnly))
                co_return;
            name = tunAliasFromConfig(QString::fromUtf8(file.readAll()));
        }
        const bool running = co_await engine.after(isOwnedSingBoxRunning(path));
        if (!running)
            co_return;
        const bool ready = co_await engine.after(tunIsReady(name));
        if (!ready)
            co_return;
        // A launch that began meanwhile owns the engine now.
        if (m_process || m_state != engine_state::disconnected)
            co_return;
        // Stored so that stop() and checkRestoredCore() can find this core by its path.
        m_configPath = path;
        m_tunAlias = name;
        // The connected time counts from the restore, not from the tunnel's real start.
        m_connectedAt = std::chrono::system_clock::now();
        // Has to come before the flag is set, as it clears it; it also makes any older look still
        // in flight stale.
        stopWatchingRestored();
        m_watchingRestored = true;
        m_lastRestoredCheck = std::chrono::steady_clock::now();
        startTimer();
        setState(engine_state::connected);
        log(QStringLiteral("restored existing Lumora tunnel state"));
    } catch (...) {
        // The callers do not wait for a restore; a failed query changes nothing.
    }
}

void LumoraVpnEngine::stopWatchingRestored()
{
    m_watchingRestored = false;
    m_restoredWatchGeneration += 1; // a look in flight no longer counts
}

// The generation, path and alias are taken before the first wait. If a look starts at generation 4
// and stop() raises it to 5 meanwhile, its answer is dropped and the newer state stays untouched.
QCoro::Task<> LumoraVpnEngine::checkRestoredCore()
{
    const EngineGuard engine = guard();
    const quint64 generation = m_restoredWatchGeneration;
    const QString path = m_configPath.value_or(QString());
    const QString alias = m_tunAlias;
    m_restoredCheckRunning = true;
    bool present = true;
    try {
        present = co_await engine.after(isOwnedSingBoxRunning(path));
        if (present)
            present = co_await engine.after(tunIsReady(alias));
    } catch (const EngineGoneException&) {
        co_return;
    } catch (...) {
        present = true; // a query that failed proves nothing; the next tick looks again
    }
    m_restoredCheckRunning = false;
    m_lastRestoredCheck = std::chrono::steady_clock::now();
    if (present || generation != m_restoredWatchGeneration || !m_watchingRestored || m_process)
        co_return;
    // Gone: the same end as when a core of ours exits by itself.
    stopWatchingRestored();
    m_connectedAt.reset();
    stopTimer();
    log(QStringLiteral("sing-box stopped: restored tunnel is gone"));
    if (m_state == engine_state::connected) {
        setState(engine_state::disconnected);
        // Not awaited: the clean-up runs on by itself. It gets the alias copied at the start, so
        // it concerns the tunnel that was watched.
        cleanupAfterExit(alias);
    }
}

// Does not wait for the teardown. stop() runs up to its first wait within this call, and the rest
// follows only while the engine exists. A restored tunnel has no handle, so it is left running and
// a later restore can pick it up.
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
