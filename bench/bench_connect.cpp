// A whole connection attempt and a stop through the controller, against the
// stand-ins with no injected delays: wall time, child processes started, and
// the controller's and engine's own time (this process's CPU time; the rest
// is waiting for child processes, HTTP answers and the documented pauses).
// Then the attempt alone under the Windows timing profile (tools as slow to
// start as on a real machine), with the pre-launch queries one after the
// other and all at once, side by side.
#include "cycle_meter.h"

#include "app/lumora_home_state.h"
#include "platform/credential_protector.h"
#include "platform/qsettings_preference_store.h"
#include "sandbox_control.h"
#include "sim_processes.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/temp_env.h"
#include "support/windows_timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// A started home state with active access against a fresh sandbox and simulated Windows.
struct ConnectWorld {
    QTemporaryDir dir;
    lumora::test::EnvGuard env;
    std::optional<simwin::SimState> sim;
    std::unique_ptr<lumora::test::SandboxProcess> sandbox;
    std::unique_ptr<LumoraHomeState> home;
    EngineLimits limits;

    explicit ConnectWorld(EngineLimits engineLimits = {}) : limits(engineLimits)
    {
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "USERPROFILE"}) {
            QDir().mkpath(dir.path() + "/" + name);
            env.set(name, dir.path() + "/" + name);
        }
        env.set("LUMORA_SIM_STATE", dir.path() + "/sim");
        sim.emplace(dir.path() + "/sim");
        sim->setDefaultInterfaceDelayMs(0);
        sandbox = lumora::test::SandboxProcess::start();

        HomeEnvironment homeEnv;
        homeEnv.apiBaseUrl = sandbox->baseUrl();
        homeEnv.preferences = std::make_shared<QSettingsPreferenceStoreOpener>(dir.path() + "/prefs.ini");
        homeEnv.credentials = std::make_shared<UserCredentialProtector>(dir.path() + "/credential.key");
        homeEnv.probes.telegram = sandbox->url("/probe/telegram");
        homeEnv.probes.youtube = sandbox->url("/probe/youtube/generate_204");
        homeEnv.probes.russianSites = sandbox->url("/probe/wildberries");
        homeEnv.probes.publicIpPrimary = sandbox->url("/probe/ip-primary/");
        homeEnv.probes.publicIpSecondary = sandbox->url("/probe/ip-secondary/ip");
        homeEnv.engineLimits = limits;
        homeEnv.systemTools = lumora::test::simSystemTools();
        home = std::make_unique<LumoraHomeState>(homeEnv);
        lumora::test::runTask(home->whenStarted(), 30s);
        sandbox->setAccount({{"token", home->fields().authToken.toStdString()}, {"accessDays", 30}});
    }

    ~ConnectWorld()
    {
        home->detach();
        for (const auto& p : simwin::processTable(dir.path() + "/sim", "sing-box.exe"))
            simwin::killProcess(p.pid);
    }
};

void BM_ConnectAndStop(benchmark::State& state)
{
    ConnectWorld world;
    LumoraHomeState& home = *world.home;
    // Count child processes of the measured cycles only.
    world.env.set("LUMORA_SIM_INVOCATION_LOG", world.dir.path() + "/invocations.log");
    lumora::bench::CycleMeter meter(world.dir.path() + "/invocations.log");
    meter.run(state, [&] {
        lumora::test::runTask(home.startVpn(), 60s);
        if (!home.fields().connected)
            state.SkipWithError("the attempt did not connect");
        lumora::test::runTask(home.stopVpn(), 60s);
    });
    // The documented pause of each stop's route clean-up.
    meter.report(state, world.limits.routeCleanupPause, "own");
}

// The attempt's wall time of the run with the queries one after the other,
// for the ratio reported by the run with the queries at once.
double g_inOrderAttemptMs = 0;

// Argument 0: the pre-launch queries one after the other; 1: at once.
void BM_AttemptUnderWindowsTiming(benchmark::State& state)
{
    EngineLimits limits;
    limits.preLaunch = state.range(0) == 1 ? EngineLimits::PreLaunchOrder::AllAtOnce : EngineLimits::PreLaunchOrder::OneAfterAnother;
    ConnectWorld world(limits);
    world.sim->setTimingProfile(lumora::test::windowsTimingProfile());
    LumoraHomeState& home = *world.home;
    double totalMs = 0;
    int attempts = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        lumora::test::runTask(home.startVpn(), 120s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        totalMs += 1000 * seconds;
        ++attempts;
        if (!home.fields().connected)
            state.SkipWithError("the attempt did not connect");
        lumora::test::runTask(home.stopVpn(), 120s); // not timed
    }
    const double attemptMs = totalMs / std::max(attempts, 1);
    state.counters["attempt_ms"] = attemptMs;
    if (state.range(0) == 0)
        g_inOrderAttemptMs = attemptMs;
    else if (g_inOrderAttemptMs > 0)
        state.counters["vs_in_order"] = attemptMs / g_inOrderAttemptMs;
}

} // namespace

BENCHMARK(BM_ConnectAndStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttemptUnderWindowsTiming)
    ->ArgName("together")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
