// Engine state, status events and launch.
#include "engine/lumora_vpn_engine.h"
#include "engine/engine_config.h"
#include "engine/engine_failures.h"
#include "engine/engine_texts.h"
#include "platform/app_paths.h"
#include "platform/pending_work.h"
#include "platform/verified_file_write.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumora {


// Launches the sing-box core and keeps the state word, the connection clock and the status events
// in step with it. start runs the pre-launch queries, clears stale routes, writes and checks the
// configuration, runs the core and waits for the tunnel. It succeeds with the state still at
// connecting; confirmConnected must follow to reach connected and start the clock. m_process marks
// the current core, so a late exit of another one is recognised in onCoreExit and ignored.
// Coroutines that use members after a suspension hold a QPointer and test it first, because the
// engine can be destroyed while they wait.
LumoraVpnEngine::LumoraVpnEngine(StatusCallback onStatus, LogCallback onLog, EngineLimits limits, QObject* parent)
    : QObject(parent), m_onStatus(std::move(onStatus)), m_onLog(std::move(onLog)), m_limits(limits)
{
}

LumoraVpnEngine::~LumoraVpnEngine()
{
    // Nothing we started may outlive the engine.
    for (const EngineProcess& p : {m_process, m_checkProcess})
        if (p) {
            // A QPointer to the engine is still set while this body runs, so an exit reported
            // during kill would otherwise reach onCoreExit on an engine being destroyed.
            p->onExit = nullptr;
            p->kill();
        }
}

EngineProcess LumoraVpnEngine::newChild()
{
    // Released objects are deleted from the event loop, never inside their own signal.
    return EngineProcess(new EngineChild, [](EngineChild* c) { c->deleteLater(); });
}

void LumoraVpnEngine::log(const QString& line) const
{
    if (m_onLog)
        m_onLog(line);
}

void LumoraVpnEngine::setState(const QString& word)
{
    // Reports even when the word does not change: stop on an idle engine sends disconnected again.
    m_state = word;
    emitStatus();
}

void LumoraVpnEngine::emitStatus()
{
    if (m_onStatus)
        m_onStatus(VpnEngineStatus{m_state, durationText()});
}

QString LumoraVpnEngine::durationText() const
{
    // The text is computed from the start time on each call, so the timer only triggers reports
    // and a late tick does not make the count drift.
    if (!m_connectedAt)
        return QStringLiteral("00:00:00");
    // The qualification picks the free function; the bare name would find this member, which takes
    // no argument.
    return lumora::durationText(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now() - *m_connectedAt));
}

void LumoraVpnEngine::startTimer()
{
    // A repeated call replaces the timer, so there is at most one and ticks are not doubled.
    stopTimer();
    m_durationTimer = new QTimer(this);
    connect(m_durationTimer, &QTimer::timeout, this, &LumoraVpnEngine::onStatusTick);
    m_durationTimer->start(m_limits.statusTick);
}

void LumoraVpnEngine::onStatusTick()
{
    emitStatus();
    // The look runs without being waited for, and the running flag keeps a slow one from
    // overlapping the next. The interval counts from the end of the last look: with a one-second
    // tick and a five-second interval, about every fifth tick starts one.
    if (m_watchingRestored && !m_restoredCheckRunning
        && std::chrono::steady_clock::now() - m_lastRestoredCheck >= m_limits.restoredCoreCheck)
        checkRestoredCore();
}

void LumoraVpnEngine::stopTimer()
{
    if (m_durationTimer) {
        m_durationTimer->stop();
        // This may be the timer whose timeout is being handled, so its deletion is left to the
        // event loop. The null pointer is what durationTimerRunning reads as stopped.
        m_durationTimer->deleteLater();
        m_durationTimer = nullptr;
    }
}

void LumoraVpnEngine::confirmConnected()
{
    // Only a launch at connecting can be confirmed, so a repeated call cannot restart the clock
    // and a call after a stop changes nothing.
    if (m_state != engine_state::connecting)
        return;
    m_connectedAt = std::chrono::system_clock::now();
    startTimer();
    setState(engine_state::connected);
}

QCoro::Task<bool> LumoraVpnEngine::isAdmin()
{
    // cmd.exe looks in the current folder first for a bare "net".
    const ProcessSpec spec =
        m_tools.spec(SystemTool::Cmd, {QStringLiteral("/c"), m_tools.path(SystemTool::Net) + QStringLiteral(" session")});
    const ProcessOutcome outcome = co_await runProcess(spec);
    // A shell that cannot start says nothing about the rights: pass that on
    // instead of telling an administrator to run as one.
    if (outcome.kind == ProcessOutcome::Kind::FailedToStart)
        throw ProcessStartException(spec.program, outcome.errorText);
    co_return outcome.succeeded();
}

QString LumoraVpnEngine::runtimeDir()
{
    const QString dir = joinPath(roamingAppDataBase(), QStringLiteral("Lumora VPN/runtime"));
    // mkpath also succeeds when the folder exists. Each call can therefore create the folder or
    // throw, including calls that come through defaultConfigPath.
    if (!QDir().mkpath(dir))
        throw FileSystemException(dir, QStringLiteral("cannot create the folder"));
    return dir;
}

QString LumoraVpnEngine::defaultConfigPath() { return joinPath(runtimeDir(), QStringLiteral("lumora-sing-box.json")); }

QString LumoraVpnEngine::locateSingBox() const
{
    const QString exeDir = m_executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_executableDir;
    // The first candidate that is a regular file wins, so the order of the list is the order of
    // preference; a folder of the same name is passed over.
    for (const QString& candidate : singBoxCandidates(QDir::currentPath(), exeDir, packagedAssetDirName()))
        if (QFileInfo(candidate).isFile())
            return candidate;
    throw LumoraApiException(engine_texts::singBoxMissing);
}

ProcessSpec LumoraVpnEngine::coreSpec(const QString& executable, const QString& verb, const QString& configPath,
                                      const QString& workDir) const
{
    ProcessSpec spec;
    spec.program = executable;
    // Both the check and the run are built here, so the configuration is checked with the same
    // working folder and environment it will run with.
    spec.arguments = {verb, QStringLiteral("-c"), configPath};
    spec.workingDirectory = workDir;
    for (const QString& name : singBoxEnvironmentNames())
        spec.extraEnvironment.insert(name, QStringLiteral("true"));
    return spec;
}

QCoro::Task<> LumoraVpnEngine::runConfigCheck(QString executable, QString configPath, QString workDir,
                                              CancelQuery isCancelled)
{
    const EngineGuard engine = guard();
    const EngineLimits limits = m_limits;
    struct Collected {
        QStringList out, err;
        int code = -1;
        bool crashed = false;
    };
    auto collected = std::make_shared<Collected>();
    EngineProcess check = newChild();
    check->onStdoutLine = [collected](const QString& l) { collected->out.append(stripTerminalEscapes(l)); };
    check->onStderrLine = [collected](const QString& l) { collected->err.append(stripTerminalEscapes(l)); };
    check->onExit = [collected, raw = check.get()](int code, bool crashed) {
        collected->code = code;
        collected->crashed = crashed;
        raw->ended.open();
    };
    // Lets go of the check unless stop already has.
    const auto release = [engine, check] {
        if (!engine.gone() && engine->m_checkProcess == check)
            engine->m_checkProcess.reset();
    };
    m_checkProcess = check;
    const bool started = co_await engine.after(check->start(coreSpec(executable, QStringLiteral("check"), configPath, workDir)));
    if (!started) {
        release();
        throw ProcessStartException(executable, check->errorText());
    }
    if (isCancelled()) {
        co_await engine.after(terminateProcess(check));
        release();
        throw ConnectionCancelledException();
    }
    const bool ended = co_await engine.after(check->waitForFinished(limits.configCheck));
    if (!ended) {
        co_await engine.after(terminateProcess(check));
        release();
        throw LumoraApiException(engine_texts::checkUnfinished);
    }
    release();
    co_await engine.after(check->ended.wait(limits.outputAfterExit));
    const QString output = (collected->out.join(u'\n') + u'\n' + collected->err.join(u'\n')).trimmed();
    if (isCancelled())
        throw ConnectionCancelledException();
    int code = collected->code;
    if (collected->crashed && code == 0)
        code = -1;
    if (code != 0) {
        const QString shown = output.size() > 2000 ? output.right(2000) : output;
        throw LumoraApiException(engine_texts::checkFailedPrefix + (shown.isEmpty() ? QString::number(code) : shown));
    }
    log(QStringLiteral("sing-box config check passed"));
}

QCoro::Task<> LumoraVpnEngine::start(QString configJson, CancelQuery isCancelled, StageCallback onStage)
{
    const EngineGuard engine = guard();
    stopWatchingRestored(); // this launch replaces whatever a restore took over

    onStage(engine_texts::stage::rights);
    const PreLaunch pre = co_await engine.after(preLaunch(configJson, onStage));
    const QString workDir = pre.workDir;
    const QString path = pre.path;
    const QString alias = pre.alias;

    onStage(engine_texts::stage::cleanup);
    co_await engine.after(cleanupTunRoutes(alias));

    setState(engine_state::connecting);
    EngineProcess launched;
    std::exception_ptr failure;
    try {
        onStage(engine_texts::stage::writeConfig);
        // A failed write keeps the previous file; the detail goes to the log.
        if (const auto notWritten = writeFileVerified(path, configJson.toUtf8())) {
            log(QStringLiteral("runtime configuration not written: ") + notWritten->detail);
            throw LumoraApiException(notWritten->diskFull ? engine_texts::diskFull : engine_texts::fileNotWritten);
        }

        const QString executable = locateSingBox();
        onStage(engine_texts::stage::checkConfig);
        co_await engine.after(runConfigCheck(executable, path, workDir, isCancelled));
        if (isCancelled())
            throw ConnectionCancelledException();

        onStage(engine_texts::stage::launch);
        launched = newChild();
        EngineChild* raw = launched.get();
        m_lastOutput.clear();
        // The core colours its lines for a terminal; the colours go here,
        // before a line reaches lastOutput, a message or the log.
        launched->onStdoutLine = [engine](const QString& line) {
            if (!engine.gone())
                engine->log(QStringLiteral("sing-box: ") + stripTerminalEscapes(line));
        };
        launched->onStderrLine = [engine](const QString& line) {
            if (engine.gone())
                return;
            engine->m_lastOutput = stripTerminalEscapes(line);
            engine->log(QStringLiteral("sing-box: ") + engine->m_lastOutput);
        };
        launched->onExit = [engine, raw, alias](int code, bool) {
            raw->ended.open();
            if (!engine.gone())
                engine->onCoreExit(raw, code, alias);
        };
        const bool started = co_await engine.after(launched->start(coreSpec(executable, QStringLiteral("run"), path, workDir)));
        if (!started)
            throw ProcessStartException(executable, launched->errorText());
        m_process = launched;
        m_configPath = path;
        if (!launched->isRunning())
            launched->ended.open();

        if (isCancelled())
            throw ConnectionCancelledException();
        onStage(engine_texts::stage::waitInterface);
        co_await engine.after(waitForTunnelReady(launched, alias));
        if (isCancelled())
            throw ConnectionCancelledException();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!engine.gone())
            co_await failureCleanup(launched, path, alias);
        std::rethrow_exception(failure);
    }
    onStage(engine_texts::stage::ready);
}

namespace {
QCoro::Task<> passed() { co_return; }
} // namespace

// What kind of step a launch step is decides when it may start.
enum class PreLaunchKind {
    Query,  // asks and changes nothing: may start early and be ended unanswered
    Action, // changes the system: starts only when every earlier step has passed
    Local,  // no tool: runs when reached
};

struct LumoraVpnEngine::PreLaunchStep {
    PreLaunchKind kind;
    QString stage; // marked when the sequence reaches the step; empty: none
    // Fails to refuse the launch.
    std::function<QCoro::Task<>(Abandon)> run;
};

QCoro::Task<LumoraVpnEngine::PreLaunch> LumoraVpnEngine::preLaunch(QString configJson, StageCallback onStage)
{
    using Kind = PreLaunchKind;
    PreLaunch pre;
    // The queries need the config path at once; a folder that cannot be made
    // is reported at its place in the order, after the rights.
    std::exception_ptr folderFailure;
    try {
        pre.workDir = runtimeDir();
        pre.path = joinPath(pre.workDir, QStringLiteral("lumora-sing-box.json"));
    } catch (...) {
        folderFailure = std::current_exception();
    }
    pre.alias = tunAliasFromConfig(configJson);

    const std::vector<PreLaunchStep> steps = {
        {Kind::Query, {}, [this](Abandon) { return requireAdministrator(); }},
        {Kind::Local, {}, [folderFailure](Abandon) {
             if (folderFailure)
                 std::rethrow_exception(folderFailure);
             return passed();
         }},
        // Kept at once, so that a later stop cleans up this configuration's interface.
        {Kind::Local, {}, [this, alias = pre.alias](Abandon) {
             m_tunAlias = alias;
             return passed();
         }},
        {Kind::Query, engine_texts::stage::running,
         [this, alias = pre.alias](Abandon a) { return requireNoForeignVpn(alias, a); }},
        // Our leftovers go first, so that they are not taken for another VPN.
        {Kind::Action, {}, [this, path = pre.path](Abandon) { return stopOwnedProcesses(path); }},
        {Kind::Query, {}, [this, path = pre.path](Abandon a) { return requireNoForeignCore(path, a); }},
    };
    co_await runPreLaunch(steps, onStage);
    co_return pre;
}

namespace {

// Waits for a step whose answer no longer matters, so that nothing it
// started outlives the launch that gave up on it.
QCoro::Task<> settle(std::optional<QCoro::Task<>>& task)
{
    if (!task)
        co_return;
    try {
        co_await std::move(*task);
    } catch (...) {
    }
    task.reset();
}

} // namespace

// The answers are taken in the steps' order, so the first failure of that
// order wins whenever each step started; no step outlives the sequence.
QCoro::Task<> LumoraVpnEngine::runPreLaunch(const std::vector<PreLaunchStep>& steps, StageCallback onStage)
{
    using Order = EngineLimits::PreLaunchOrder;
    const EngineGuard engine = guard();
    const Order order = m_limits.preLaunch;
    const auto startsEarly = [order](PreLaunchKind kind) {
        return kind != PreLaunchKind::Local
            && (order == Order::AllAtOnce || (order == Order::Overlapped && kind == PreLaunchKind::Query));
    };
    const Abandon abandon = std::make_shared<Latch>();
    std::vector<std::optional<QCoro::Task<>>> running(steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        if (startsEarly(steps[i].kind))
            running[i].emplace(steps[i].run(abandon));

    std::exception_ptr failure;
    for (size_t i = 0; i < steps.size() && !failure; ++i) {
        try {
            if (!steps[i].stage.isEmpty())
                onStage(steps[i].stage);
            if (!running[i])
                running[i].emplace(steps[i].run(abandon));
            co_await std::move(*running[i]);
            engine.check();
        } catch (...) {
            failure = std::current_exception();
        }
        running[i].reset();
    }
    if (!failure)
        co_return;
    // The outcome is decided: the queries still running are ended unanswered.
    if (order != Order::AllAtOnce)
        abandon->open();
    for (auto& task : running)
        co_await settle(task);
    std::rethrow_exception(failure);
}

QCoro::Task<> LumoraVpnEngine::requireAdministrator()
{
    const EngineGuard engine = guard();
    const bool admin = co_await engine.after(isAdmin());
    if (!admin)
        throw LumoraApiException(engine_texts::notAdministrator);
}

QCoro::Task<> LumoraVpnEngine::requireNoForeignVpn(QString alias, Abandon abandon)
{
    const EngineGuard engine = guard();
    const std::optional<QString> foreign = co_await engine.after(foreignVpnInterface(alias, abandon));
    if (foreign)
        throw ForeignVpnActiveException(*foreign);
}

QCoro::Task<> LumoraVpnEngine::requireNoForeignCore(QString path, Abandon abandon)
{
    const EngineGuard engine = guard();
    const bool otherCore = co_await engine.after(hasForeignSingBoxProcess(path, abandon));
    if (otherCore)
        throw LumoraApiException(engine_texts::foreignSingBox);
}

QCoro::Task<ProcessOutcome> LumoraVpnEngine::runTool(ProcessSpec spec, Abandon abandon)
{
    if (!abandon)
        co_return co_await runProcess(spec);
    const EngineLimits limits = m_limits;
    ProcessOutcome outcome;
    outcome.decoding = OutputDecoding::Utf8; // the lines below are decoded already
    if (abandon->isOpen()) {
        outcome.errorText = QStringLiteral("no longer needed");
        co_return outcome;
    }
    struct Collected {
        QStringList out, err;
        int code = -1;
        bool crashed = false;
    };
    auto collected = std::make_shared<Collected>();
    EngineProcess child = newChild();
    child->onStdoutLine = [collected](const QString& l) { collected->out.append(l); };
    child->onStderrLine = [collected](const QString& l) { collected->err.append(l); };
    child->onExit = [collected, raw = child.get()](int code, bool crashed) {
        collected->code = code;
        collected->crashed = crashed;
        raw->ended.open();
    };
    QObject::connect(abandon.get(), &Latch::opened, child.get(), [raw = child.get()] { raw->kill(); });
    const bool started = co_await child->start(spec);
    if (!started) {
        outcome.errorText = child->errorText();
        co_return outcome;
    }
    if (abandon->isOpen())
        child->kill();
    const bool ended = co_await child->waitForFinished(spec.timeout);
    if (!ended) {
        child->kill();
        co_await child->waitForFinished(limits.terminateWait);
        outcome.kind = ProcessOutcome::Kind::TimedOut;
        co_return outcome;
    }
    co_await child->ended.wait(limits.outputAfterExit);
    outcome.kind = collected->crashed ? ProcessOutcome::Kind::Crashed : ProcessOutcome::Kind::Finished;
    outcome.exitCode = collected->code;
    outcome.standardOutput = collected->out.join(u'\n').toUtf8();
    outcome.standardError = collected->err.join(u'\n').toUtf8();
    co_return outcome;
}

QCoro::Task<> LumoraVpnEngine::failureCleanup(EngineProcess launched, QString configPath, QString alias)
{
    const EngineGuard engine = guard();
    try {
        std::exception_ptr failure;
        try {
            if (launched)
                co_await engine.after(terminateProcess(launched));
            co_await engine.after(stopOwnedProcesses(configPath));
        } catch (const EngineGoneException&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log(QStringLiteral("failure clean-up: ") + failureText(failure));
        if (!launched || m_process == launched)
            m_process.reset();
        m_configPath.reset();
        co_await engine.after(cleanupTunRoutes(alias));
        setState(engine_state::disconnected);
    } catch (const EngineGoneException&) {
    }
}

void LumoraVpnEngine::onCoreExit(EngineChild* child, int code, QString alias)
{
    child->ended.open();
    if (m_process.get() != child)
        return; // a process that stop or a newer launch already let go of
    // Process, clock and timer are cleared before the state is reported, so a status callback sees
    // no process and a duration of 00:00:00.
    m_process.reset();
    m_connectedAt.reset();
    stopTimer();
    log(QStringLiteral("sing-box stopped: exit=") + QString::number(code));
    // While start is still waiting at connecting, the opened latch makes waitForTunnelReady fail
    // instead, and failureCleanup reports disconnected and cleans the routes.
    if (m_state == engine_state::connected) {
        setState(engine_state::disconnected);
        cleanupAfterExit(alias);
    }
}

QCoro::Task<> LumoraVpnEngine::cleanupAfterExit(QString alias)
{
    const EngineGuard engine = guard();
    co_await pauseWork(m_limits.routeCleanupPause);
    if (!engine.gone())
        co_await cleanupTunRoutes(alias);
}

} // namespace lumora
