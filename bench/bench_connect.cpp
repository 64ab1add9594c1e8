// A whole connection attempt and a stop through the controller, against the
// stand-ins with no injected delays: wall time, child processes started, and
// the controller's and engine's own time (this process's CPU time; the rest
// is waiting for child processes, HTTP answers and the documented pauses).
#include "app/lumora_home_state.h"
#include "platform/credential_protector.h"
#include "platform/qsettings_preference_store.h"
#include "sandbox_control.h"
#include "sim_processes.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace lumora;
using namespace std::chrono_literals;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_ConnectAndStop(benchmark::State& state)
{
    QTemporaryDir dir;
    lumora::test::EnvGuard env;
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "USERPROFILE"}) {
        QDir().mkpath(dir.path() + "/" + name);
        env.set(name, dir.path() + "/" + name);
    }
    env.set("LUMORA_SIM_STATE", dir.path() + "/sim");
    env.set("PATH", lumora::test::simToolsDir() + QDir::listSeparator() + qEnvironmentVariable("PATH"));
    simwin::SimState sim(dir.path() + "/sim");
    sim.setDefaultInterfaceDelayMs(0);
    auto sandbox = lumora::test::SandboxProcess::start();

    HomeEnvironment homeEnv;
    homeEnv.apiBaseUrl = sandbox->baseUrl();
    homeEnv.preferences = std::make_shared<QSettingsPreferenceStoreOpener>(dir.path() + "/prefs.ini");
    homeEnv.credentials = std::make_shared<UserCredentialProtector>(dir.path() + "/credential.key");
    homeEnv.probes.telegram = sandbox->url("/probe/telegram");
    homeEnv.probes.youtube = sandbox->url("/probe/youtube/generate_204");
    homeEnv.probes.russianSites = sandbox->url("/probe/wildberries");
    homeEnv.probes.publicIpPrimary = sandbox->url("/probe/ip-primary/");
    homeEnv.probes.publicIpSecondary = sandbox->url("/probe/ip-secondary/ip");
    const EngineLimits limits = homeEnv.engineLimits;
    LumoraHomeState home(homeEnv);
    lumora::test::runTask(home.whenStarted(), 30s);
    sandbox->setAccount({{"token", home.fields().authToken.toStdString()}, {"accessDays", 30}});

    // Count child processes of the measured cycles only.
    env.set("LUMORA_SIM_INVOCATION_LOG", dir.path() + "/invocations.log");
    double wall = 0, cpu = 0;
    int cycles = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds();
        lumora::test::runTask(home.startVpn(), 60s);
        if (!home.fields().connected)
            state.SkipWithError("the attempt did not connect");
        lumora::test::runTask(home.stopVpn(), 60s);
        cpu += cpuSeconds() - c0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wall += seconds;
        state.SetIterationTime(seconds);
        ++cycles;
    }
    QFile log(dir.path() + "/invocations.log");
    log.open(QIODevice::ReadOnly);
    const double children = double(log.readAll().count('\n'));
    // The documented pause of each stop's route clean-up.
    const double pause = std::chrono::duration<double>(limits.routeCleanupPause).count();
    state.counters["children_per_cycle"] = children / std::max(cycles, 1);
    state.counters["cycle_ms"] = 1000 * wall / std::max(cycles, 1);
    state.counters["pauses_ms"] = 1000 * pause;
    state.counters["own_ms"] = 1000 * cpu / std::max(cycles, 1);
    state.counters["own_pct"] = 100 * cpu / std::max(wall, 1e-9);
    home.detach();
    for (const auto& p : simwin::processTable(dir.path() + "/sim", "sing-box.exe"))
        simwin::killProcess(p.pid);
}

} // namespace

BENCHMARK(BM_ConnectAndStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
