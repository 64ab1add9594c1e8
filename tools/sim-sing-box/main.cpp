// Stand-in for the sing-box core: `check -c FILE` and `run -c FILE` as the
// client relies on them, with per-node behaviours from the simulated state.
#include "core_config.h"
#include "sim_processes.h"
#include "sim_state.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace lumora;
using namespace lumora::simcore;

namespace {

volatile std::sig_atomic_t g_endRequested = 0;

void onEndSignal(int) { g_endRequested = 1; }

void write(FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString stamp(const QElapsedTimer& clock) { return QStringLiteral("[%1]").arg(clock.elapsed() / 1000, 4, 10, QChar(u'0')); }

int fatal(const QString& text)
{
    write(stderr, "FATAL[0000] " + text);
    return 1;
}

int runCore(const QString& path, const Json& doc)
{
    simwin::SimState state;
    const TunInbound tun = tunInbound(doc);
    const QString tag = selectedNodeTag(doc);
    const simwin::NodeBehaviour node = state.nodeBehaviour(tag);
    const long long self = ::getpid();
    QElapsedTimer clock;
    clock.start();

    std::signal(SIGTERM, onEndSignal);
    std::signal(SIGINT, onEndSignal);

    if (const QString problem = startProblem(doc); !problem.isEmpty())
        return fatal("start service: " + problem);

    write(stdout, "INFO" + stamp(clock) + " sing-box started (simulated), config " + path);
    write(stderr, "INFO" + stamp(clock) + " outbound/selector[select]: selected " + tag);

    const int delay = node.interfaceDelayMs >= 0 ? node.interfaceDelayMs : state.defaultInterfaceDelayMs();
    bool created = false;
    const auto removeOwnInterface = [&] {
        if (created)
            state.removeInterface(tun.interfaceName, self);
    };
    for (;;) {
        if (g_endRequested) {
            if (node.ignoreTerminate) {
                g_endRequested = 0;
                write(stderr, "WARN" + stamp(clock) + " end request ignored");
            } else {
                removeOwnInterface();
                write(stderr, "INFO" + stamp(clock) + " sing-box closed");
                return 0;
            }
        }
        const qint64 now = clock.elapsed();
        if (!created && !node.noInterface && now >= delay) {
            if (auto existing = state.interfaceNamed(tun.interfaceName);
                existing && existing->ownerPid != self && simwin::processAlive(existing->ownerPid))
                return fatal("start inbound/tun[tun-in]: configure tun interface: Cannot create a file when that file already exists.");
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
            write(stderr, "INFO" + stamp(clock) + " inbound/tun[tun-in]: started at " + tun.interfaceName);
            write(stdout, "INFO" + stamp(clock) + " sing-box started (" + QString::number(now) + " ms)");
        }
        if (node.exitAfterMs >= 0 && now >= node.exitAfterMs) {
            removeOwnInterface();
            write(stderr, node.lastError.isEmpty() ? "ERROR" + stamp(clock) + " connection lost" : node.lastError);
            return node.exitCode;
        }
        QThread::msleep(10);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int k = 1; k < argc; ++k)
        args.append(QString::fromLocal8Bit(argv[k]));
    simwin::recordInvocation("sing-box.exe " + args.value(0));
    if (args.value(0) == "version") {
        write(stdout, "sing-box version 1.11.4 (simulated)");
        return 0;
    }
    if (args.size() != 3 || (args[0] != "check" && args[0] != "run") || args[1] != "-c")
        return fatal("usage: sing-box check|run -c FILE");

    const QString path = args[2];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fatal("read config at " + path + ": open " + path + ": The system cannot find the file specified.");
    const Json doc = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (doc.is_discarded())
        return fatal("decode config at " + path + ": invalid character in JSON");
    if (const QString problem = checkDocument(doc); !problem.isEmpty())
        return fatal("decode config at " + path + ": " + problem);

    if (args[0] == "check") {
        const simwin::NodeBehaviour node = simwin::SimState().nodeBehaviour(selectedNodeTag(doc));
        if (node.checkDelayMs > 0)
            QThread::msleep(unsigned(node.checkDelayMs));
        if (!node.checkFailure.isEmpty()) {
            write(stderr, node.checkFailure);
            return 1;
        }
        return 0;
    }
    return runCore(path, doc);
}
