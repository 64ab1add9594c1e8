// The tunnel's health watch, measured against the stand-ins: while connected
// and healthy for a minute, the child processes the client started (goal 0)
// and this process's CPU share (goal under 0.5 % of one core), for a tunnel we
// started and for one taken over from an earlier run (watched through its
// process handle where it used to be polled by PowerShell); then, under the
// Windows timing profile, the time from a node's stall to the first reachable
// probe through the tunnel it was replaced by.
#include "cycle_meter.h"

#include "api/http_exchange.h"
#include "app/lumora_home_state.h"
#include "config/vpn_candidates.h"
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
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>

using namespace lumora;
using namespace std::chrono_literals;

namespace {

struct HealthWorld {
    QTemporaryDir dir;
    lumora::test::EnvGuard env;
    std::optional<simwin::SimState> sim;
    std::unique_ptr<lumora::test::SandboxProcess> sandbox;
    std::unique_ptr<LumoraHomeState> home;

    HealthWorld()
    {
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "USERPROFILE"}) {
            QDir().mkpath(dir.path() + "/" + name);
            env.set(name, dir.path() + "/" + name);
        }
        env.set("LUMORA_SIM_STATE", dir.path() + "/sim");
        sim.emplace(dir.path() + "/sim");
        sim->setAdministrator(true);
        sim->setDefaultInterfaceDelayMs(0);
        sandbox = lumora::test::SandboxProcess::start();
    }
    void createHome()
    {
        HomeEnvironment homeEnv;
        homeEnv.apiBaseUrl = sandbox->baseUrl();
        homeEnv.preferences = std::make_shared<QSettingsPreferenceStoreOpener>(dir.path() + "/prefs.ini");
        homeEnv.credentials = std::make_shared<UserCredentialProtector>(dir.path() + "/credential.key");
        homeEnv.probes.telegram = sandbox->url("/probe/telegram");
        homeEnv.probes.youtube = sandbox->url("/probe/youtube/generate_204");
        homeEnv.probes.russianSites = sandbox->url("/probe/wildberries");
        homeEnv.probes.publicIpPrimary = sandbox->url("/probe/ip-primary/");
        homeEnv.probes.publicIpSecondary = sandbox->url("/probe/ip-secondary/ip");
        homeEnv.systemTools = lumora::test::simSystemTools();
        home = std::make_unique<LumoraHomeState>(homeEnv);
        lumora::test::runTask(home->whenStarted(), 30s);
        sandbox->setAccount({{"token", home->fields().authToken.toStdString()}, {"accessDays", 30}});
    }
    // An earlier run's core for the first node, with our runtime configuration.
    void startEarlierRunsCore()
    {
        QFile doc(lumora::test::SandboxProcess::defaultSubscriptionPath());
        doc.open(QIODevice::ReadOnly);
        const auto candidates = buildWindowsVpnCandidates(QString::fromUtf8(doc.readAll()));
        const QString runtime = dir.path() + "/APPDATA/Lumora VPN/runtime";
        QDir().mkpath(runtime);
        const QString configPath = QDir::toNativeSeparators(runtime + "/lumora-sing-box.json");
        QFile config(configPath);
        config.open(QIODevice::WriteOnly);
        config.write(candidates.first().configJson().toUtf8());
        config.close();
        const QString core = lumora::test::binDir() + "/data/lumora_assets/third_party/sing-box/sing-box.exe";
        QProcess::startDetached(core, {"run", "-c", configPath}, runtime);
        QTest::qWait(1500);
    }
    ~HealthWorld()
    {
        if (home)
            home->detach();
        for (const auto& p : simwin::processTable(dir.path() + "/sim", "sing-box.exe"))
            simwin::killProcess(p.pid);
    }
};

// Some traffic of the machine's own through the tunnel, as a browser makes.
class TrafficSource {
public:
    explicit TrafficSource(QString url) : m_url(std::move(url))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            HttpRequestSpec spec;
            spec.method = "GET";
            spec.url = QUrl(m_url);
            spec.limit = 2s;
            sendHttpExchange(spec);
        });
        m_timer.start(500);
    }

private:
    QString m_url;
    QTimer m_timer;
};

// Argument: 0 a tunnel we started, 1 one taken over at start.
void BM_ConnectedAndHealthy(benchmark::State& state)
{
    HealthWorld world;
    if (state.range(0) == 1)
        world.startEarlierRunsCore();
    world.createHome();
    LumoraHomeState& home = *world.home;
    if (state.range(0) == 0)
        lumora::test::runTask(home.startVpn(), 60s);
    for (int i = 0; i < 100 && !home.fields().connected; ++i)
        QTest::qWait(100);
    if (!home.fields().connected) {
        state.SkipWithError("not connected");
        return;
    }
    QTest::qWait(2000); // the post-connect check's requests are not part of the minute
    const QString log = world.dir.path() + "/invocations.log";
    world.env.set("LUMORA_SIM_INVOCATION_LOG", log);
    lumora::bench::CycleMeter meter(log);
    meter.run(state, [&] { QTest::qWait(60 * 1000); });
    if (!home.fields().connected)
        state.SkipWithError("the tunnel went down");
    meter.report(state, 0ms, "client");
    state.counters["health_watch"] = home.healthWatchRunning() ? 1 : 0;
}

void BM_StallToReachableProbeUnderWindowsTiming(benchmark::State& state)
{
    HealthWorld world;
    world.sim->setTimingProfile(lumora::test::windowsTimingProfile());
    world.createHome();
    LumoraHomeState& home = *world.home;
    for (auto _ : state) {
        lumora::test::runTask(home.startVpn(), 120s);
        if (!home.fields().connected) {
            state.SkipWithError("not connected");
            return;
        }
        const QString lost = home.fields().lastSuccessfulNodeTag;
        TrafficSource traffic(world.sandbox->url("/probe/download?bytes=20000"));
        QTest::qWait(3000);
        const auto t0 = std::chrono::steady_clock::now();
        world.sim->setNodeStalled(lost, true);
        double lostMs = 0;
        while (home.fields().connected && std::chrono::steady_clock::now() - t0 < 120s)
            QTest::qWait(50);
        lostMs = 1000 * std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Connected again means a probe through the new tunnel answered.
        while (!home.fields().connected && std::chrono::steady_clock::now() - t0 < 240s)
            QTest::qWait(50);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.counters["stall_to_lost_ms"] = lostMs;
        state.counters["stall_to_reachable_ms"] = 1000 * seconds;
        state.counters["recovery_share"] = (1000 * seconds - lostMs) / (1000 * seconds);
        world.sim->setNodeStalled(lost, false);
        lumora::test::runTask(home.stopVpn(), 120s);
    }
}

} // namespace

BENCHMARK(BM_ConnectedAndHealthy)->ArgName("restored")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallToReachableProbeUnderWindowsTiming)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
