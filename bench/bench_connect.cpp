// A whole connection attempt and a stop through the controller, against the
// stand-ins with no injected delays: wall time, child processes started, and
// the controller's and engine's own time (this process's CPU time; the rest
// is waiting for child processes, HTTP answers and the documented pauses).
// Then the attempt alone under the Windows timing profile (tools as slow to
// start as on a real machine), connecting and refused for want of
// administrator rights, with the steps before a launch started one after the
// other, all at once, and overlapped (queries at once, actions when reached).
//
// One run here (RelWithDebInfo, shared machine at load 11, ratios from that
// run): refused for want of administrator rights, four candidates, one after
// the other 595 ms, all at once (the order before) 8773 ms, overlapped (the
// default) 647 ms, 0.074 of all at once; connecting: 6269, 5153 and 4142 ms.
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
#include <map>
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

using Order = EngineLimits::PreLaunchOrder;

Order orderOf(const benchmark::State& state)
{
    switch (state.range(0)) {
    case 0:
        return Order::OneAfterAnother;
    case 1:
        return Order::AllAtOnce;
    default:
        return Order::Overlapped;
    }
}

// Wall times of the earlier arguments' runs, for the ratios of the later ones.
std::map<std::pair<bool, int>, double> g_attemptMs;

// Argument: when the steps before a launch start (0 one after the other,
// 1 every step at once, 2 the queries at once and the actions when reached).
// `refused`: without administrator rights, so every candidate is refused.
void attemptUnderWindowsTiming(benchmark::State& state, bool refused)
{
    EngineLimits limits;
    limits.preLaunch = orderOf(state);
    ConnectWorld world(limits);
    world.sim->setTimingProfile(lumora::test::windowsTimingProfile());
    world.sim->setAdministrator(!refused);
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
        if (home.fields().connected == refused)
            state.SkipWithError(refused ? "the attempt connected" : "the attempt did not connect");
        if (!refused)
            lumora::test::runTask(home.stopVpn(), 120s); // not timed
    }
    const double attemptMs = totalMs / std::max(attempts, 1);
    state.counters["attempt_ms"] = attemptMs;
    g_attemptMs[{refused, int(state.range(0))}] = attemptMs;
    if (state.range(0) > 0 && g_attemptMs.count({refused, 0}))
        state.counters["vs_one_after_another"] = attemptMs / g_attemptMs[{refused, 0}];
    if (state.range(0) > 1 && g_attemptMs.count({refused, 1}))
        state.counters["vs_all_at_once"] = attemptMs / g_attemptMs[{refused, 1}];
}

void BM_AttemptUnderWindowsTiming(benchmark::State& state) { attemptUnderWindowsTiming(state, false); }
void BM_RefusedAttemptUnderWindowsTiming(benchmark::State& state) { attemptUnderWindowsTiming(state, true); }

} // namespace

BENCHMARK(BM_ConnectAndStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttemptUnderWindowsTiming)
    ->ArgName("order")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedAttemptUnderWindowsTiming)
    ->ArgName("order")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
