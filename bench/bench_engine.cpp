// A connection cycle (start to ready to stop) against the stand-ins with no
// injected delays: child processes per cycle and the engine's own time, i.e.
// the CPU time of this process against the cycle's wall time (the rest is
// waiting for child processes and the documented pauses).
#include "cycle_meter.h"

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

using namespace lumora;

namespace {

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
    simwin::SimState sim(dir.path() + "/sim");
    sim.setDefaultInterfaceDelayMs(0);

    const EngineLimits limits;
    LumoraVpnEngine engine([](const VpnEngineStatus&) {}, [](const QString&) {}, limits);
    engine.setSystemTools(lumora::test::simSystemTools());
    const QString text = config();
    lumora::bench::CycleMeter meter(dir.path() + "/invocations.log");
    meter.run(state, [&] {
        lumora::test::runTask(engine.start(text, [] { return false; }, [](const QString&) {}));
        lumora::test::runTask(engine.stop(true));
    });
    meter.report(state, limits.routeCleanupPause, "engine_own");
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
