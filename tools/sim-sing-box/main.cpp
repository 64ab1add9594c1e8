// Stand-in for the sing-box core: `check -c FILE` and `run -c FILE` as the
// client relies on them, with per-node behaviours from the simulated state.
#include "control_api.h"
#include "core_config.h"
#include "sim_processes.h"
#include "sim_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <memory>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::simcore;

namespace {

volatile std::sig_atomic_t g_endRequested = 0;
volatile std::sig_atomic_t g_nodeGone = 0;

void onEndSignal(int) { g_endRequested = 1; }
// lumora-simctl node-die: the node went away and the core ends with its error.
void onNodeGone(int) { g_nodeGone = 1; }

void write(FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The real core colours the level word of each line for a terminal, even when
// its output is a pipe: "\x1b[36mINFO\x1b[0m[0000] text".
QString coloured(const QString& line)
{
    static const QRegularExpression level(QStringLiteral("^(TRACE|DEBUG|INFO|WARN|ERROR|FATAL|PANIC)\\["));
    const QRegularExpressionMatch m = level.match(line);
    if (!m.hasMatch())
        return line;
    const QString word = m.captured(1);
    const char* colour = word == "INFO" ? "36" : word == "WARN" ? "33" : word == "DEBUG" || word == "TRACE" ? "37" : "31";
    return QStringLiteral("\x1b[%1m").arg(QLatin1String(colour)) + word + QStringLiteral("\x1b[0m") + line.mid(word.size());
}

void logLine(FILE* stream, const QString& line) { write(stream, coloured(line)); }

QString stamp(const QElapsedTimer& clock) { return QStringLiteral("[%1]").arg(clock.elapsed() / 1000, 4, 10, QChar(u'0')); }

int fatal(const QString& text)
{
    logLine(stderr, "FATAL[0000] " + text);
    return 1;
}

// A child that holds this process at its exit once it is killed, until the
// child itself is ended: a core that outlives a kill for as long as a
// driver keeps it, which only ending the whole tree resolves.
void holdExitWithChild()
{
    const pid_t core = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return;
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2})
        ::dup2(null, fd);
    if (::ptrace(PTRACE_SEIZE, core, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) != 0)
        ::_exit(1);
    for (;;) {
        int status = 0;
        if (::waitpid(core, &status, __WALL) < 0)
            ::_exit(0);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            ::_exit(0);
        if (!WIFSTOPPED(status))
            continue;
        if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            unsigned long exitStatus = 0;
            ::ptrace(PTRACE_GETEVENTMSG, core, nullptr, &exitStatus);
            if (WIFSIGNALED(int(exitStatus)) && WTERMSIG(int(exitStatus)) == SIGKILL)
                ::pause(); // held at its exit until we are ended
            ::ptrace(PTRACE_CONT, core, nullptr, nullptr);
            continue;
        }
        // Any other stop: let the signal through.
        const long signal = (status >> 16) != 0 ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, core, nullptr, reinterpret_cast<void*>(signal));
    }
}

int runCore(int argc, char** argv, const QString& path, const Json& doc)
{
    QCoreApplication app(argc, argv);
    simwin::SimState state;
    const TunInbound tun = tunInbound(doc);
    const QString tag = selectedNodeTag(doc);
    const simwin::NodeBehaviour node = state.nodeBehaviour(tag);
    const long long self = ::getpid();
    QElapsedTimer clock;
    clock.start();

    // A console program on Windows ignores a polite close request: only a
    // kill ends it, and a killed core leaves its interface and routes behind.
    // Ctrl+C in its console still closes it cleanly.
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, onEndSignal);
    std::signal(SIGUSR1, onNodeGone);

    if (node.survivesKill)
        holdExitWithChild();
    state.clearTunnelTraffic(self); // counters start at zero with the core

    logLine(stdout, "INFO" + stamp(clock) + " sing-box started (simulated), config " + path);
    logLine(stderr, "INFO" + stamp(clock) + " outbound/selector[select]: selected " + tag);

    const ControlApiOptions apiOptions = controlApiOptions(doc);
    std::unique_ptr<ControlApiServer> api;
    const int delay = node.interfaceDelayMs >= 0 ? node.interfaceDelayMs : state.defaultInterfaceDelayMs();
    bool created = false;
    const auto removeOwnInterface = [&] {
        if (created)
            state.removeInterface(tun.interfaceName, self);
        state.clearTunnelTraffic(self);
    };
    // One step every 10 ms; the control API is served between the steps.
    const auto step = [&]() -> std::optional<int> {
        if (g_endRequested) {
            removeOwnInterface();
            logLine(stderr, "INFO" + stamp(clock) + " sing-box closed");
            return 0;
        }
        const qint64 now = clock.elapsed();
        if (!created && !node.noInterface && now >= delay) {
            if (auto existing = state.interfaceNamed(tun.interfaceName);
                existing && existing->ownerPid != self && simwin::processAlive(existing->ownerPid))
                return fatal("start inbound/tun[tun-in]: configure tun interface: Cannot create a file when that file already exists.");
            // The control API listens once the inbounds have started, as the real core's does.
            if (!apiOptions.controller.isEmpty()) {
                api = std::make_unique<ControlApiServer>(apiOptions, doc, self);
                if (const QString problem = api->listen(); !problem.isEmpty())
                    return fatal("start service: start clash-api: external controller listen error: " + problem);
            }
            simwin::SimInterface x;
            x.name = tun.interfaceName;
            x.ownerPid = self;
            x.address = tun.address;
            x.nodeTag = tag;
            x.carriesTraffic = !node.noTraffic;
            if (!node.noRoutes)
                x.routes = tunRoutes(tun);
            state.putInterface(x);
            created = true;
            logLine(stderr, "INFO" + stamp(clock) + " inbound/tun[tun-in]: started at " + tun.interfaceName);
            if (api)
                logLine(stderr, "INFO" + stamp(clock) + " clash-api: restful api listening at " + api->listeningAddress());
            logLine(stdout, "INFO" + stamp(clock) + " sing-box started (" + QString::number(now) + " ms)");
        }
        if (g_nodeGone || (node.exitAfterMs >= 0 && now >= node.exitAfterMs)) {
            removeOwnInterface();
            logLine(stderr, node.lastError.isEmpty() ? "ERROR" + stamp(clock) + " connection lost" : node.lastError);
            return node.exitCode;
        }
        return std::nullopt;
    };
    int code = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        try {
            if (const std::optional<int> done = step()) {
                code = *done;
                tick.stop();
                app.exit(code);
            }
        } catch (const std::exception& e) {
            code = fatal(QString::fromUtf8(e.what()));
            tick.stop();
            app.exit(code);
        }
    });
    tick.start(10);
    app.exec();
    api.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int k = 1; k < argc; ++k)
        args.append(QString::fromLocal8Bit(argv[k]));
    simwin::recordInvocation("sing-box.exe " + args.value(0));
    if (args.value(0) == "version") {
        write(stdout, "sing-box version 1.13.2 (simulated)");
        return 0;
    }
    if (args.size() != 3 || (args[0] != "check" && args[0] != "run") || args[1] != "-c")
        return fatal("usage: sing-box check|run -c FILE");

    const QString path = args[2];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fatal("read config at " + path + ": open " + path + ": The system cannot find the file specified.");
    const QByteArray content = file.readAll();
    {
        // What the real core refuses, with its own words; `run` refuses it too.
        const simwin::SimState state;
        const CheckEnvironment env = checkEnvironment(state);
        const CheckOutcome outcome =
            args[0] == "check" ? checkConfiguration(content, path, env) : runConfiguration(content, path, env);
        for (const QString& line : outcome.lines)
            logLine(stderr, line);
        if (outcome.stage == CheckStage::Panic) {
            write(stderr, "panic: " + outcome.fatal + "\n\ngoroutine 1 [running]:");
            return 2;
        }
        if (outcome.stage != CheckStage::Passed)
            return fatal(outcome.fatal);
    }
    Json doc = Json::parse(content.toStdString(), nullptr, false, /*ignore_comments=*/true);
    if (!doc.is_object())
        doc = Json::object();

    if (args[0] == "check") {
        const simwin::SimState state;
        simwin::applyStartDelay(state, "sing-box.exe check");
        const simwin::NodeBehaviour node = state.nodeBehaviour(selectedNodeTag(doc));
        if (node.checkDelayMs > 0)
            QThread::msleep(unsigned(node.checkDelayMs));
        if (!node.checkFailure.isEmpty()) {
            logLine(stderr, node.checkFailure);
            return 1;
        }
        return 0;
    }
    return runCore(argc, argv, path, doc);
}
