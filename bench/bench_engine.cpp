// A connection cycle (start to ready to stop) against the stand-ins with no
// injected delays: child processes per cycle and the engine's own time, i.e.
// the CPU time of this process against the cycle's wall time (the rest is
// waiting for child processes and the documented pauses).
#include "engine/lumora_vpn_engine.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

using namespace lumora;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString config()
{
    nlohmann::ordered_json doc = {
        {"inbounds",
         {{{"type", "tun"}, {"tag", "tun-in"}, {"interface_name", "tun0"}, {"address", {"172.19.0.1/30"}},
           {"stack", "gvisor"}, {"auto_route", true}, {"strict_route", true}, {"endpoint_independent_nat", true}}}},
        {"outbounds",
         {{{"type", "selector"}, {"tag", "select"}, {"outbounds", {"nl-1"}}, {"default", "nl-1"}},
          {{"type", "vless"}, {"tag", "nl-1"}, {"server", "203.0.113.5"}, {"server_port", 443}, {"uuid", "u"}}}}};
    return QString::fromStdString(doc.dump(2));
}

void BM_EngineCycle(benchmark::State& state)
{
    QTemporaryDir dir;
    lumora::test::EnvGuard env;
    env.set("APPDATA", dir.path() + "/AppData/Roaming");
    env.set("LUMORA_SIM_STATE", dir.path() + "/sim");
    env.set("LUMORA_SIM_INVOCATION_LOG", dir.path() + "/invocations.log");
    env.set("PATH", lumora::test::simToolsDir() + QDir::listSeparator() + qEnvironmentVariable("PATH"));
    simwin::SimState sim(dir.path() + "/sim");
    sim.setDefaultInterfaceDelayMs(0);

    const EngineLimits limits;
    LumoraVpnEngine engine([](const VpnEngineStatus&) {}, [](const QString&) {}, limits);
    const QString text = config();
    double wall = 0, cpu = 0;
    int cycles = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds();
        lumora::test::runTask(engine.start(text, [] { return false; }, [](const QString&) {}));
        lumora::test::runTask(engine.stop(true));
        cpu += cpuSeconds() - c0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wall += seconds;
        state.SetIterationTime(seconds);
        ++cycles;
    }
    QFile log(dir.path() + "/invocations.log");
    log.open(QIODevice::ReadOnly);
    const double children = double(log.readAll().count('\n'));
    const double pause = std::chrono::duration<double>(limits.routeCleanupPause).count();
    state.counters["children_per_cycle"] = children / cycles;
    state.counters["cycle_ms"] = 1000 * wall / cycles;
    state.counters["pauses_ms"] = 1000 * pause;
    state.counters["engine_own_ms"] = 1000 * cpu / cycles;
    state.counters["engine_own_pct"] = 100 * cpu / wall;
}

} // namespace

BENCHMARK(BM_EngineCycle)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
