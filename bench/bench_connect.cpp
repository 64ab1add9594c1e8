// A whole connection attempt and a stop through the controller, against the
// stand-ins with no injected delays: wall time, child processes started, and
// the controller's and engine's own time (this process's CPU time; the rest
// is waiting for child processes, HTTP answers and the documented pauses).
#include "cycle_meter.h"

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

using namespace lumora;
using namespace std::chrono_literals;

namespace {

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
    lumora::bench::CycleMeter meter(dir.path() + "/invocations.log");
    meter.run(state, [&] {
        lumora::test::runTask(home.startVpn(), 60s);
        if (!home.fields().connected)
            state.SkipWithError("the attempt did not connect");
        lumora::test::runTask(home.stopVpn(), 60s);
    });
    // The documented pause of each stop's route clean-up.
    meter.report(state, limits.routeCleanupPause, "own");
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
