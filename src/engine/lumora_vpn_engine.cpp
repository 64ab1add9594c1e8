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


LumoraVpnEngine::LumoraVpnEngine(StatusCallback onStatus, LogCallback onLog, EngineLimits limits, QObject* parent)
    : QObject(parent), m_onStatus(std::move(onStatus)), m_onLog(std::move(onLog)), m_limits(limits)
{
}

LumoraVpnEngine::~LumoraVpnEngine()
{
    // Nothing we started may outlive the engine.
    for (const EngineProcess& p : {m_process, m_checkProcess})
        if (p) {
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
    if (!m_connectedAt)
        return QStringLiteral("00:00:00");
    return lumora::durationText(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now() - *m_connectedAt));
}

void LumoraVpnEngine::startTimer()
{
    stopTimer();
    m_durationTimer = new QTimer(this);
    connect(m_durationTimer, &QTimer::timeout, this, &LumoraVpnEngine::onStatusTick);
    m_durationTimer->start(m_limits.statusTick);
}

void LumoraVpnEngine::onStatusTick()
{
    emitStatus();
    if (m_watchingRestored && !m_restoredCheckRunning
        && std::chrono::steady_clock::now() - m_lastRestoredCheck >= m_limits.restoredCoreCheck)
        checkRestoredCore();
}

void LumoraVpnEngine::stopTimer()
{
    if (m_durationTimer) {
        m_durationTimer->stop();
        m_durationTimer->deleteLater();
        m_durationTimer = nullptr;
    }
}

void LumoraVpnEngine::confirmConnected()
{
    if (m_state != engine_state::connecting)
        return;
    m_connectedAt = std::chrono::system_clock::now();
    startTimer();
    setState(engine_state::connected);
}

QCoro::Task<bool> LumoraVpnEngine::isAdmin()
{
    ProcessSpec spec;
    spec.program = QStringLiteral("cmd.exe");
    spec.arguments = {QStringLiteral("/c"), QStringLiteral("net session")};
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
    if (!QDir().mkpath(dir))
        throw FileSystemException(dir, QStringLiteral("cannot create the folder"));
    return dir;
}

QString LumoraVpnEngine::defaultConfigPath() { return joinPath(runtimeDir(), QStringLiteral("lumora-sing-box.json")); }

QString LumoraVpnEngine::locateSingBox() const
{
    const QString exeDir = m_executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_executableDir;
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
    spec.arguments = {verb, QStringLiteral("-c"), configPath};
    spec.workingDirectory = workDir;
    for (const QString& name : singBoxEnvironmentNames())
        spec.extraEnvironment.insert(name, QStringLiteral("true"));
    return spec;
}

QCoro::Task<> LumoraVpnEngine::runConfigCheck(QString executable, QString configPath, QString workDir,
                                              CancelQuery isCancelled)
{
    QPointer<LumoraVpnEngine> self(this);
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
    m_checkProcess = check;
    const bool started = co_await check->start(coreSpec(executable, QStringLiteral("check"), configPath, workDir));
    if (!self)
        throw ConnectionCancelledException();
    if (!started) {
        if (m_checkProcess == check)
            m_checkProcess.reset();
        throw ProcessStartException(executable, check->errorText());
    }
    if (isCancelled()) {
        co_await terminateProcess(check);
        if (self && m_checkProcess == check)
            m_checkProcess.reset();
        throw ConnectionCancelledException();
    }
    const bool ended = co_await check->waitForFinished(limits.configCheck);
    if (!self)
        throw ConnectionCancelledException();
    if (!ended) {
        co_await terminateProcess(check);
        if (self && m_checkProcess == check)
            m_checkProcess.reset();
        throw LumoraApiException(engine_texts::checkUnfinished);
    }
    if (m_checkProcess == check)
        m_checkProcess.reset();
    co_await check->ended.wait(m_limits.exitOutput);
    if (!self)
        throw ConnectionCancelledException();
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
    QPointer<LumoraVpnEngine> self(this);
    stopWatchingRestored(); // this launch replaces whatever a restore took over
    const auto guard = [&self] {
        if (!self)
            throw ConnectionCancelledException();
    };

    onStage(engine_texts::stage::rights);
    PreLaunch pre;
    if (m_limits.preLaunchTogether)
        pre = co_await preLaunchTogether(configJson, onStage);
    else
        pre = co_await preLaunchInOrder(configJson, onStage);
    guard();
    const QString workDir = pre.workDir;
    const QString path = pre.path;
    const QString alias = pre.alias;

    onStage(engine_texts::stage::cleanup);
    co_await cleanupTunRoutes(alias);
    guard();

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
        co_await runConfigCheck(executable, path, workDir, isCancelled);
        guard();
        if (isCancelled())
            throw ConnectionCancelledException();

        onStage(engine_texts::stage::launch);
        launched = newChild();
        EngineChild* raw = launched.get();
        m_lastOutput.clear();
        // The core colours its lines for a terminal; the colours go here,
        // before a line reaches lastOutput, a message or the log.
        launched->onStdoutLine = [self](const QString& line) {
            if (self)
                self->log(QStringLiteral("sing-box: ") + stripTerminalEscapes(line));
        };
        launched->onStderrLine = [self](const QString& line) {
            if (!self)
                return;
            self->m_lastOutput = stripTerminalEscapes(line);
            self->log(QStringLiteral("sing-box: ") + self->m_lastOutput);
        };
        launched->onExit = [self, raw, alias](int code, bool) {
            raw->ended.open();
            if (self)
                self->onCoreExit(raw, code, alias);
        };
        const bool started = co_await launched->start(coreSpec(executable, QStringLiteral("run"), path, workDir));
        guard();
        if (!started)
            throw ProcessStartException(executable, launched->errorText());
        m_process = launched;
        m_routesClean = false;
        m_configPath = path;
        if (!launched->isRunning())
            launched->ended.open();

        if (isCancelled())
            throw ConnectionCancelledException();
        onStage(engine_texts::stage::waitInterface);
        co_await waitForTunnelReady(launched, alias);
        guard();
        if (isCancelled())
            throw ConnectionCancelledException();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            co_await failureCleanup(launched, path, alias);
        std::rethrow_exception(failure);
    }
    onStage(engine_texts::stage::ready);
}

QCoro::Task<LumoraVpnEngine::PreLaunch> LumoraVpnEngine::preLaunchInOrder(QString configJson, StageCallback onStage)
{
    QPointer<LumoraVpnEngine> self(this);
    const bool admin = co_await isAdmin();
    if (!self)
        throw ConnectionCancelledException();
    if (!admin)
        throw LumoraApiException(engine_texts::notAdministrator);

    PreLaunch pre;
    pre.workDir = runtimeDir();
    pre.path = joinPath(pre.workDir, QStringLiteral("lumora-sing-box.json"));
    m_tunAlias = tunAliasFromConfig(configJson);
    pre.alias = m_tunAlias;

    onStage(engine_texts::stage::running);
    const std::optional<QString> foreign = co_await foreignVpnInterface(pre.alias);
    if (!self)
        throw ConnectionCancelledException();
    if (foreign)
        throw ForeignVpnActiveException(*foreign);
    co_await stopOwnedProcesses(pre.path);
    if (!self)
        throw ConnectionCancelledException();
    const bool foreignCore = co_await hasForeignSingBoxProcess(pre.path);
    if (!self)
        throw ConnectionCancelledException();
    if (foreignCore)
        throw LumoraApiException(engine_texts::foreignSingBox);
    co_return pre;
}

namespace {

// Waits for a query whose answer no longer matters, so that nothing it
// started outlives the launch that gave up on it.
template <class T> QCoro::Task<> settle(std::optional<QCoro::Task<T>>& task)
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

// The four queries before a launch do not depend on each other: the foreign
// core query leaves out our own cores by their command line whether or not
// they have been ended yet. They run at once, and their answers are taken in
// the documented order, so the first failure of that order wins and every
// query has ended before the launch fails.
QCoro::Task<LumoraVpnEngine::PreLaunch> LumoraVpnEngine::preLaunchTogether(QString configJson, StageCallback onStage)
{
    QPointer<LumoraVpnEngine> self(this);
    PreLaunch pre;
    std::exception_ptr failure;
    try {
        pre.workDir = runtimeDir();
        pre.path = joinPath(pre.workDir, QStringLiteral("lumora-sing-box.json"));
    } catch (...) {
        failure = std::current_exception(); // reported after the rights, as in the documented order
    }
    pre.alias = tunAliasFromConfig(configJson);

    std::optional<QCoro::Task<bool>> admin(isAdmin());
    std::optional<QCoro::Task<std::optional<QString>>> foreign(foreignVpnInterface(pre.alias));
    std::optional<QCoro::Task<>> stopOwned;
    std::optional<QCoro::Task<bool>> foreignCore;
    if (!failure) {
        stopOwned.emplace(stopOwnedProcesses(pre.path));
        foreignCore.emplace(hasForeignSingBoxProcess(pre.path));
    }

    bool isAdministrator = false;
    std::exception_ptr adminFailure;
    try {
        isAdministrator = co_await std::move(*admin);
    } catch (...) {
        adminFailure = std::current_exception();
    }
    admin.reset();
    if (!self)
        throw ConnectionCancelledException();
    if (adminFailure || !isAdministrator || failure) {
        co_await settle(foreign);
        co_await settle(stopOwned);
        co_await settle(foreignCore);
        if (adminFailure)
            std::rethrow_exception(adminFailure);
        if (!isAdministrator)
            throw LumoraApiException(engine_texts::notAdministrator);
        std::rethrow_exception(failure);
    }

    m_tunAlias = pre.alias;
    onStage(engine_texts::stage::running);
    const std::optional<QString> foreignName = co_await std::move(*foreign);
    foreign.reset();
    if (!self)
        throw ConnectionCancelledException();
    if (!foreignName) {
        try {
            co_await std::move(*stopOwned);
        } catch (...) {
            failure = std::current_exception();
        }
        stopOwned.reset();
    }
    co_await settle(stopOwned);
    if (failure || foreignName) {
        co_await settle(foreignCore);
        if (foreignName)
            throw ForeignVpnActiveException(*foreignName);
        std::rethrow_exception(failure);
    }
    if (!self)
        throw ConnectionCancelledException();
    const bool otherCore = co_await std::move(*foreignCore);
    if (!self)
        throw ConnectionCancelledException();
    if (otherCore)
        throw LumoraApiException(engine_texts::foreignSingBox);
    co_return pre;
}

QCoro::Task<> LumoraVpnEngine::failureCleanup(EngineProcess launched, QString configPath, QString alias)
{
    QPointer<LumoraVpnEngine> self(this);
    std::exception_ptr failure;
    try {
        if (launched)
            co_await terminateProcess(launched);
        if (!self)
            co_return;
        co_await stopOwnedProcesses(configPath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        log(QStringLiteral("failure clean-up: ") + failureText(failure));
    if (!launched || m_process == launched)
        m_process.reset();
    m_configPath.reset();
    co_await cleanupTunRoutes(alias);
    if (!self)
        co_return;
    setState(engine_state::disconnected);
}

void LumoraVpnEngine::onCoreExit(EngineChild* child, int code, QString alias)
{
    child->ended.open();
    if (m_process.get() != child)
        return; // a process that stop or a newer launch already let go of
    m_process.reset();
    m_connectedAt.reset();
    stopTimer();
    log(QStringLiteral("sing-box stopped: exit=") + QString::number(code));
    if (m_state == engine_state::connected) {
        setState(engine_state::disconnected);
        if (!m_stopping)
            cleanupAfterExit(alias);
    }
}

QCoro::Task<> LumoraVpnEngine::cleanupAfterExit(QString alias)
{
    QPointer<LumoraVpnEngine> self(this);
    co_await pauseWork(m_limits.routeCleanupPause);
    if (self)
        co_await cleanupTunRoutes(alias);
}

} // namespace lumora
