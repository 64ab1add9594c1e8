// Whole connection flows: the real controller and engine against the simulated
// Windows (real processes) and the sandbox service (real HTTP), no mocks.
#include "unit/app/home_fixture.h"
#include "app/status_texts.h"
#include "config/vpn_candidates.h"
#include "engine/engine_config.h"
#include "support/windows_timing.h"
#include "support/tiny_disk.h"
#include "test_trust.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>

using namespace lumora;
using namespace lumora::test::flow;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Stage names in the order a first-candidate success records them. The first five come once per
// attempt; the sixth to the fourteenth repeat for each candidate tried, and the fifteenth is added
// on success. Tests compare against this list whole or take its beginning, so its order matters.
const QStringList kFifteenStages = {
    "нажали Подключить", "проверка доступа", "получение профиля", "получение VPN-конфигурации",
    "VPN-конфигурация получена", "проверка прав VPN", "проверка запущенных подключений",
    "очистка старого подключения", "запись конфигурации", "проверка конфигурации", "запуск подключения",
    "ожидание сетевого интерфейса", "туннель готов к проверке трафика", "проверка реального трафика",
    "финальный статус подключено"};

class ConnectionFlowTest : public HomeFixture {
protected:
    // A started home state whose account has active access and the default subscription.
    LumoraHomeState& activeHome(HomeEnvironment env)
    {
        LumoraHomeState& h = create(std::move(env));
        // Connected before start-up is awaited, so messages shown during that wait are recorded
        // too. Tests that call create() directly get no recording unless they connect it
        // themselves.
        QObject::connect(&h, &LumoraHomeState::snackChanged, [this](const QString& t) { snacks << t; });
        runTask(h.whenStarted(), 30s);
        EXPECT_FALSE(h.fields().authToken.isEmpty());
        // The account is addressed by the client's token, which is known once start-up has
        // finished; granting access any earlier would have no token to name.
        sandbox->setAccount({{"token", h.fields().authToken.toStdString()}, {"accessDays", 30}});
        return h;
    }
    LumoraHomeState& activeHome() { return activeHome(environment()); }

    // Windows tools as slow to start as on a real machine, and the engine with
    // its documented limits: each limit must still leave room.
    LumoraHomeState& activeHomeUnderWindowsTiming()
    {
        // The slow tool timings are in place before the home state exists, so start-up runs under
        // them as well as the attempt.
        sim->setTimingProfile(lumora::test::windowsTimingProfile());
        sim->setScriptTimeScale(1.0);
        HomeEnvironment env = environment();
        // Default-constructed limits replace whatever the fixture's environment carries, so the
        // slow tools are measured against the engine's own values.
        env.engineLimits = EngineLimits{};
        return activeHome(std::move(env));
    }

    // Reads the stages the home state holds now, oldest first. The history is bounded, so after
    // several candidates the early stages may be gone.
    QStringList stageNames() const
    {
        QStringList names;
        for (const auto& t : home->fields().stageTimings)
            names << t.stage;
        return names;
    }
    // Collects the vpn_status values in the order the sandbox received them. Parsing runs with
    // exceptions off: a malformed body becomes a discarded value, fails is_object() and is
    // skipped, as is a report without a status.
    QStringList statsSent()
    {
        QStringList statuses;
        for (const auto& r : sandbox->requests("/api/app/device-stats")) {
            const Json body = Json::parse(r.value("body", std::string("{}")), nullptr, false);
            if (body.is_object() && body.contains("vpn_status"))
                statuses << QString::fromStdString(body["vpn_status"].get<std::string>());
        }
        return statuses;
    }
    // An earlier run's core, still running with our runtime configuration and its routes up.
    void startEarlierRunsCore(qint64& pid)
    {
        // The helper returns void because the ASSERT macros need that, so the pid goes out through
        // the reference. A failed ASSERT leaves just this helper, which is why callers test
        // HasFatalFailure() before going on.
        QFile doc(SandboxProcess::defaultSubscriptionPath());
        ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
        const auto candidates = buildWindowsVpnCandidates(QString::fromUtf8(doc.readAll()));
        ASSERT_FALSE(candidates.isEmpty());
        const QString runtime = appData() + "/Lumora VPN/runtime";
        QDir().mkpath(runtime);
        const QString configPath = QDir::toNativeSeparators(runtime + "/lumora-sing-box.json");
        QFile config(configPath);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(candidates.first().configJson().toUtf8());
        // Closing flushes the buffered text; the core started below must find the complete
        // configuration.
        config.close();
        const QString core = lumora::test::binDir() + "/data/lumora_assets/third_party/sing-box/sing-box.exe";
        // Started as the client starts it: with the deprecated-feature switches it sets.
        QProcess earlier;
        earlier.setProgram(core);
        earlier.setArguments({"run", "-c", configPath});
        earlier.setWorkingDirectory(runtime);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : singBoxEnvironmentNames())
            env.insert(name, "true");
        earlier.setProcessEnvironment(env);
        // Detached, because a QProcess that owns its child kills it when destroyed, and this
        // object goes away when the helper returns. The core has to outlive it and be found by the
        // client.
        ASSERT_TRUE(earlier.startDetached(&pid));
        // Routes show that the tunnel is really up. Returning earlier would let the client start
        // beside a core that is still coming up, which is a different situation from the one
        // tested.
        ASSERT_TRUE(waitUntil([&] { return routesLeft(); }, 10s));
    }

    bool routesLeft() const
    {
        for (const auto& iface : sim->interfaces())
            if (!iface.routes.isEmpty())
                return true;
        return false;
    }
    // Both conditions are polled for up to 5 s, since processes and routes may disappear slightly
    // after the stop has returned. Any sing-box.exe in the process table counts, whoever started
    // it.
    void expectNothingLeft()
    {
        EXPECT_TRUE(waitUntil([&] { return simwin::processTable(simState(), "sing-box.exe").isEmpty(); }, 5s));
        EXPECT_TRUE(waitUntil([&] { return !routesLeft(); }, 5s)) << "routes left on our interface";
    }
    // Checks the common end state of a failed attempt. The first argument need only occur within
    // lastError, which can carry a node tag and technical detail; the second must equal the
    // shortened text and also end the last snack. It relies on snacks being recorded, as
    // activeHome() arranges.
    void expectFailedWith(const QString& lastErrorPart, const QString& shortText)
    {
        const HomeFields& f = home->fields();
        EXPECT_FALSE(f.connected);
        EXPECT_FALSE(f.connecting);
        EXPECT_FALSE(f.busy);
        EXPECT_EQ(f.vpnStatus, "error");
        EXPECT_EQ(f.connectionStageText, "Подключение не удалось");
        EXPECT_TRUE(f.lastError.contains(lastErrorPart)) << f.lastError.toStdString();
        EXPECT_EQ(diagnosticLastError(f.lastError), shortText);
        EXPECT_EQ(snacks.last(), "Ошибка подключения: " + shortText);
        EXPECT_EQ(home->vpnEngine().state(), "DISCONNECTED");
    }

    // The service, the subscription and every probe on the sandbox's HTTPS listener.
    HomeEnvironment httpsEnvironment()
    {
        const QString https = sandbox->httpsBaseUrl();
        EXPECT_FALSE(https.isEmpty()) << "the sandbox has no HTTPS listener";
        // The sandbox's authority must be trusted before a home state is created from this
        // environment, because registration at start-up already goes over TLS.
        EXPECT_TRUE(testtrust::trustCertificateAuthority(QByteArray::fromStdString(sandbox->tls().at("ca_pem").get<std::string>())));
        HomeEnvironment env = environment();
        env.apiBaseUrl = https;
        env.probes.telegram = https + "/probe/telegram";
        env.probes.youtube = https + "/probe/youtube/generate_204";
        env.probes.russianSites = https + "/probe/wildberries";
        env.probes.publicIpPrimary = https + "/probe/ip-primary/";
        env.probes.publicIpSecondary = https + "/probe/ip-secondary/ip";
        return env;
    }

    // Messages in the order they were shown. Tests use last() for the final outcome and count()
    // for how often the next-server message appeared.
    QStringList snacks;
};

} // namespace

TEST_F(ConnectionFlowTest, SuccessOnTheFirstCandidateThenStop)
{
    LumoraHomeState& h = activeHomeUnderWindowsTiming();
    runTask(h.startVpn(), 120s);
    // This reference follows the live state: the checks after toggleVpn() read the same f and
    // expect the values of a stopped tunnel.
    const HomeFields& f = h.fields();
    EXPECT_TRUE(f.connected);
    EXPECT_FALSE(f.connecting);
    EXPECT_FALSE(f.busy);
    EXPECT_EQ(f.vpnStatus, "connected");
    EXPECT_EQ(f.connectionStageText, "Подключено");
    EXPECT_EQ(f.lastError, "нет");
    EXPECT_EQ(f.lastSuccessfulNodeTag, "DE-Reality-1");
    EXPECT_EQ(f.lastConnectedServer, "DE-Reality-1");
    // Equality of the whole list also catches a stage that is repeated, missing or out of order,
    // which a contains() check would miss.
    EXPECT_EQ(stageNames(), kFifteenStages);
    EXPECT_TRUE(snacks.contains("VPN подключён"));
    EXPECT_EQ(h.vpnEngine().state(), "CONNECTED");
    EXPECT_EQ(statusTitle(f), "VPN подключён");
    EXPECT_TRUE(debug->contains("start: DE-Reality-1"));
    EXPECT_TRUE(debug->contains("initial tunnel traffic check passed"));

    // The background check fills the three texts and marks the tunnel verified.
    ASSERT_TRUE(waitUntil([&] { return h.fields().trafficVerified; }, 10s));
    EXPECT_EQ(f.ipBeforeVpn, "не получен");
    EXPECT_TRUE(f.ipAfterVpn.startsWith("198.51.100.")) << f.ipAfterVpn.toStdString();
    EXPECT_EQ(f.trafficCheckText, "до: не получен; после: " + f.ipAfterVpn +
                                      "; Telegram: да; YouTube: да; российские сайты: да");
    EXPECT_TRUE(statusSubtitle(f).startsWith("Подключение проверено: "));
    EXPECT_TRUE(waitUntil([&] { return statsSent().contains("connected"); }, 5s));
    EXPECT_TRUE(debug->contains("post-connect traffic check: до: не получен"));

    // Counts change notifications that arrive while the engine already reports DISCONNECTED.
    // Without at least one, a listener that reads the engine on changed() would keep showing the
    // tunnel as up.
    int disconnectedEvents = 0;
    QObject::connect(&h, &LumoraHomeState::changed, [&] {
        if (h.vpnEngine().state() == "DISCONNECTED")
            ++disconnectedEvents;
    });
    // Pressed while connected, the toggle stops the tunnel; pressed during an attempt it cancels,
    // as the cancellation test uses it.
    runTask(h.toggleVpn(), 120s);
    EXPECT_FALSE(f.connected);
    EXPECT_EQ(f.vpnStatus, "idle");
    EXPECT_EQ(f.connectionDuration, "00:00:00");
    EXPECT_EQ(snacks.last(), "VPN отключён");
    EXPECT_TRUE(debug->contains("VPN stopped"));
    // A lower bound, because several fields change during a stop and each may bring its own
    // notification.
    EXPECT_GE(disconnectedEvents, 1);
    EXPECT_TRUE(waitUntil([&] { return statsSent().contains("idle"); }, 5s));
    EXPECT_EQ(h.vpnEngine().state(), "DISCONNECTED");
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, WholeFlowOverHttps)
{
    LumoraHomeState& h = activeHome(httpsEnvironment());
    runTask(h.startVpn(), 60s);
    EXPECT_TRUE(h.fields().connected);
    EXPECT_EQ(h.fields().vpnStatus, "connected");
    ASSERT_TRUE(waitUntil([&] { return h.fields().trafficVerified; }, 10s));
    EXPECT_TRUE(h.fields().ipAfterVpn.startsWith("198.51.100.")) << h.fields().ipAfterVpn.toStdString();
    EXPECT_TRUE(waitUntil([&] { return statsSent().contains("connected"); }, 5s));

    // Registration, profile, configuration, subscription, probes and statistics: all over TLS.
    QStringList paths;
    // The request list is not cleared after start-up, so registration is covered by the scheme
    // check along with the requests of the attempt.
    for (const Json& r : sandbox->requests()) {
        const QString path = QString::fromStdString(r.at("path").get<std::string>());
        paths << path;
        EXPECT_EQ(r.at("scheme"), "https") << path.toStdString();
    }
    for (const char* expected : {"/api/app/register-device", "/api/app/profile", "/api/app/vpn/config",
                                 "/probe/telegram", "/probe/youtube/generate_204", "/api/app/device-stats"})
        EXPECT_TRUE(paths.contains(expected)) << expected;
    // The subscription path continues after /sub/ with a part the test does not fix, so a prefix
    // match is used in place of an exact one.
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const QString& p) { return p.startsWith("/sub/"); }));
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, UntrustedCertificateStopsTheAttemptBeforeTheTokenLeaves)
{
    LumoraHomeState& h = activeHome(httpsEnvironment());
    // The switch comes after start-up, which needs a trusted connection to obtain the token. From
    // here on, a new connection meets the untrusted certificate.
    sandbox->presentCertificate("untrusted");
    sandbox->clearRequests();
    // Taken before the attempt, so that the later comparison counts connections opened during it.
    const auto connectionsBefore = sandbox->tls().at("connections").get<qint64>();
    runTask(h.startVpn(), 60s);

    const HomeFields& f = h.fields();
    EXPECT_FALSE(f.connected);
    EXPECT_EQ(f.vpnStatus, "error");
    EXPECT_TRUE(f.lastError.startsWith("Ошибка сети: ")) << f.lastError.toStdString();
    ASSERT_FALSE(snacks.isEmpty());
    EXPECT_TRUE(snacks.last().startsWith("Ошибка подключения: ")) << snacks.last().toStdString();
    // Requests that start-up left in flight may still arrive, over connections
    // made before the switch; none came over one that presented the untrusted certificate.
    for (const Json& r : sandbox->requests())
        EXPECT_NE(r.value("certificate", std::string()), "untrusted") << "reached the service: " << r.at("path");
    // Guards the loop above against passing for the wrong reason: with no request at all it would
    // have nothing to reject. A higher count shows that the sandbox was contacted again after the
    // switch.
    EXPECT_GT(sandbox->tls().at("connections").get<qint64>(), connectionsBefore);
    EXPECT_TRUE(simwin::processTable(simState(), "sing-box.exe").isEmpty());
}

TEST_F(ConnectionFlowTest, FirstNodeWithoutTrafficSecondGood)
{
    simwin::NodeBehaviour silent;
    // The node passes its configuration check and starts, then carries no traffic, so the failure
    // comes at the last step before success and a running core has to be taken down.
    silent.noTraffic = true;
    sim->setNodeBehaviour("DE-Reality-1", silent);
    LumoraHomeState& h = activeHomeUnderWindowsTiming();
    runTask(h.startVpn(), 180s);
    EXPECT_TRUE(h.fields().connected);
    EXPECT_EQ(h.fields().lastSuccessfulNodeTag, "FI-Reality-1");
    // 5 + 9 for the first node + 10 for the second = 24 recorded, 18 kept.
    const QStringList names = stageNames();
    ASSERT_EQ(names.size(), 18);
    // With 24 stages recorded and 18 kept, the oldest 6 are dropped: the five that open the
    // attempt and the first node's rights check. The list therefore begins with the first node's
    // second stage, the seventh entry of kFifteenStages.
    EXPECT_EQ(names.first(), "проверка запущенных подключений");
    EXPECT_EQ(names.last(), "финальный статус подключено");
    EXPECT_TRUE(snacks.contains("Подключение не запустилось, пробуем следующий сервер…"));
    EXPECT_TRUE(debug->contains("start failed: DE-Reality-1: VPN-сервер запустился, но не передаёт трафик"));
    // The first node was stopped silently before the second started.
    EXPECT_FALSE(debug->contains("VPN stopped"));
    runTask(h.stopVpn(), 120s);
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, EveryNodeFailingEndsWithTheLastFailure)
{
    simwin::NodeBehaviour badCheck;
    // Each node fails at a different depth: this one at the configuration check, before any core
    // runs; the next exits 300 ms after starting without an interface; the last two start but pass
    // no traffic.
    badCheck.checkFailure = "FATAL[0000] decode config: outbounds[2]: unknown field";
    sim->setNodeBehaviour("DE-Reality-1", badCheck);
    simwin::NodeBehaviour crash;
    crash.exitAfterMs = 300;
    crash.noInterface = true;
    crash.lastError = "FATAL[0001] start service: tun: operation not permitted";
    sim->setNodeBehaviour("FI-Reality-1", crash);
    simwin::NodeBehaviour silent;
    silent.noTraffic = true;
    sim->setNodeBehaviour("US-Reality-1", silent);
    sim->setNodeBehaviour("SE-Reality-1", silent);
    LumoraHomeState& h = activeHome();
    runTask(h.startVpn(), 90s);
    // The final error names the fourth node, so earlier failures do not stay in lastError; they
    // remain in the log, as checked below.
    expectFailedWith("SE-Reality-1: VPN-сервер запустился", "VPN-сервер запустился, но не передаёт трафик");
    // The message is shown between candidates and not after the last one, so four failing nodes
    // give 4 - 1 = 3.
    EXPECT_EQ(snacks.count("Подключение не запустилось, пробуем следующий сервер…"), 3);
    EXPECT_TRUE(debug->contains("start failed: DE-Reality-1: sing-box config check failed: "));
    EXPECT_TRUE(debug->contains("start failed: FI-Reality-1: "));
    expectNothingLeft();
}

// A started candidate fails its traffic check and the silent stop after it fails
// too: the tunnel may be half torn down, so no next candidate is tried over it.
TEST_F(ConnectionFlowTest, FailedSilentStopAfterAStartedCandidateEndsTheAttempt)
{
    simwin::NodeBehaviour silent;
    silent.noTraffic = true;
    sim->setNodeBehaviour("DE-Reality-1", silent);
    HomeEnvironment env = environment();
    // Shorter than the 5 s hang injected below, so the stop runs into the limit after 2 s and
    // reports a timeout.
    env.engineLimits.powerShell = 2s;
    LumoraHomeState& h = activeHome(std::move(env));
    // Once the tunnel is up, ending our processes hangs past the PowerShell limit.
    bool armed = false;
    QObject::connect(&h, &LumoraHomeState::changed, [&] {
        if (!armed && stageNames().contains("туннель готов к проверке трафика")) {
            armed = true;
            simwin::ToolFault hang;
            hang.hangSeconds = 5;
            sim->setFault("powershell.exe/stop-owned", hang);
        }
    });
    runTask(h.startVpn(), 60s);
    // If the stage was never reached, the fault was never set and the failure checked below would
    // have another cause.
    ASSERT_TRUE(armed);
    const HomeFields& f = h.fields();
    EXPECT_FALSE(f.connected);
    EXPECT_FALSE(f.connecting);
    EXPECT_FALSE(f.busy);
    EXPECT_EQ(f.vpnStatus, "error");
    EXPECT_EQ(f.connectionStageText, "Подключение не удалось");
    // The user reads what to do; the technical text stays in lastError for the log and the report.
    EXPECT_EQ(f.lastError, "TimeoutException: PowerShell timed out");
    EXPECT_EQ(snacks.last(), "Ошибка подключения: Windows не ответила вовремя, попробуйте ещё раз через минуту");
    EXPECT_TRUE(debug->contains("TimeoutException: PowerShell timed out"));
    // The second node must not be started, and the next-server message checked below must not
    // appear either.
    EXPECT_FALSE(debug->contains("start: FI-Reality-1"));
    EXPECT_FALSE(snacks.contains("Подключение не запустилось, пробуем следующий сервер…"));

    // With the fault gone, a stop requested by the user has to clear what the failed one left,
    // even though the attempt already ended in an error.
    sim->clearFault("powershell.exe/stop-owned");
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

// A full disk must not leave an empty runtime configuration behind (every
// server would then fail its check and the service would get the blame).
TEST_F(ConnectionFlowTest, FullDiskKeepsTheRuntimeConfigurationAndSaysWhy)
{
    // Mounted before anything is written under this folder, because a mount made later would hide
    // the files already there.
    lumora::test::TinyDisk disk(appData() + "/Lumora VPN");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString runtime = appData() + "/Lumora VPN/runtime";
    QDir().mkpath(runtime);
    QFile config(runtime + "/lumora-sing-box.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Stands for the configuration of a previous run. Its exact bytes are compared at the end, so
    // truncating the file before a failed write would be noticed.
    config.write("{\"previous\": true}");
    config.close();
    LumoraHomeState& h = activeHome();
    // Filled after start-up, so whatever the client stores while registering still fits and the
    // attempt's own write is the one that fails.
    disk.fill();

    runTask(h.startVpn(), 60s);
    expectFailedWith("Недостаточно места на диске", "Недостаточно места на диске: файл подключения не записан");
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), "{\"previous\": true}");
    config.close();
    EXPECT_TRUE(debug->contains("runtime configuration not written: cannot write"));
    // The attempt must end at the write. A check run now would read the previous configuration and
    // judge the wrong file.
    EXPECT_FALSE(debug->contains("sing-box config check"));
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, WithoutAdministratorRightsEveryCandidateFailsQuickly)
{
    sim->setAdministrator(false);
    LumoraHomeState& h = activeHome();
    runTask(h.startVpn(), 60s);
    expectFailedWith("администратора", "запустите Lumora VPN от имени администратора");
    // Missing rights do not end the attempt at once: all four candidates are tried, which gives
    // three messages between them. The 60 s limit of runTask bounds the total time.
    EXPECT_EQ(snacks.count("Подключение не запустилось, пробуем следующий сервер…"), 3);
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, AnotherVpnAdapterEndsTheAttemptAtTheFirstCandidate)
{
    simwin::SimAdapter wg;
    wg.name = "WireGuard Tunnel";
    wg.kind = "Unknown";
    wg.description = "WireGuard Tunnel";
    wg.ipv4 = "10.66.0.2";
    // Added before the home state is created, so the foreign adapter is present from start-up on
    // and not just when the attempt looks for it.
    sim->addAdapter(wg);
    LumoraHomeState& h = activeHome();
    runTask(h.startVpn(), 60s);
    const QString sentence = h.fields().lastError;
    EXPECT_TRUE(sentence.contains("Другой VPN уже подключён")) << sentence.toStdString();
    // This error is already a sentence for the user, so shortening must return it unchanged, and
    // the snack shows it whole.
    EXPECT_EQ(diagnosticLastError(sentence), sentence);
    EXPECT_EQ(snacks.last(), "Ошибка подключения: " + sentence);
    EXPECT_FALSE(snacks.contains("Подключение не запустилось, пробуем следующий сервер…"));
    EXPECT_EQ(h.fields().vpnStatus, "error");
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, InactiveAccessFetchesNoConfiguration)
{
    // Created directly, without activeHome(), so the account is never given access days; the snack
    // recording therefore has to be connected here.
    LumoraHomeState& h = create();
    QObject::connect(&h, &LumoraHomeState::snackChanged, [this](const QString& t) { snacks << t; });
    runTask(h.whenStarted(), 30s);
    // Drops what start-up requested, so the final check speaks about this attempt alone.
    sandbox->clearRequests();
    runTask(h.startVpn(), 30s);
    const HomeFields& f = h.fields();
    EXPECT_FALSE(f.connecting);
    EXPECT_FALSE(f.busy);
    EXPECT_EQ(f.vpnStatus, "inactive");
    // Missing access is not an error: lastError stays at its neutral text and the status is
    // "inactive", not "error".
    EXPECT_EQ(f.lastError, "нет");
    // The attempt stops after the third stage, the profile request, which is where access is found
    // to be missing.
    EXPECT_EQ(stageNames(), kFifteenStages.mid(0, 3));
    EXPECT_EQ(snacks.last(), "Активируйте 3 дня бесплатно, выберите тариф или введите код из Telegram");
    EXPECT_TRUE(sandbox->requests("/api/app/vpn/config").empty());
}

TEST_F(ConnectionFlowTest, CancelAtEachPointLeavesNothingBehind)
{
    // arrange slows one step, and stageReached names the stage during which the cancel must
    // arrive. The points stop the attempt at the second, fourth, tenth, twelfth and fourteenth
    // entries of kFifteenStages.
    struct Point {
        const char* name;
        std::function<void()> arrange;
        QString stageReached;
    };
    // Each delay has to outlast the time between the stage appearing and the toggle being pressed.
    // If it is too short, the step finishes and the cancel lands in a later one.
    const Point points[] = {
        {"profile request",
         [this] { sandbox->injectFault({{"path", "/api/app/profile"}, {"delayMs", 2500}}); },
         "проверка доступа"},
        {"configuration download",
         [this] { sandbox->injectFault({{"path", "/sub/"}, {"delayMs", 2500}}); },
         "получение VPN-конфигурации"},
        {"check",
         [this] {
             simwin::NodeBehaviour slow;
             slow.checkDelayMs = 4000;
             sim->setNodeBehaviour("DE-Reality-1", slow);
         },
         "проверка конфигурации"},
        {"readiness wait",
         [this] {
             simwin::NodeBehaviour slow;
             slow.interfaceDelayMs = 3000;
             sim->setNodeBehaviour("DE-Reality-1", slow);
         },
         "ожидание сетевого интерфейса"},
        {"verification",
         [this] {
             // Both probes are held back, so a quick answer from one of them cannot complete the
             // verification before the cancel.
             sandbox->injectFault({{"path", "/probe/telegram"}, {"delayMs", 1500}});
             sandbox->injectFault({{"path", "/probe/youtube/generate_204"}, {"delayMs", 1500}});
         },
         "проверка реального трафика"},
    };
    // One home state serves all the points, so anything a cancelled attempt leaves in it would
    // disturb the next attempt.
    LumoraHomeState& h = activeHome();
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        sandbox->clearFaults();
        // An empty behaviour resets the node; otherwise the slow check would still apply while the
        // interface wait is being tested.
        sim->setNodeBehaviour("DE-Reality-1", {});
        p.arrange();
        // The task is kept and not awaited, so the attempt proceeds while waitUntil watches for
        // its stage.
        auto attempt = h.startVpn();
        ASSERT_TRUE(waitUntil([&] { return stageNames().contains(p.stageReached); }, 20s));
        runTask(h.toggleVpn(), 30s); // pressed while connecting: cancels
        // The cancelled attempt must itself come to an end before the fields are checked and the
        // next point starts.
        runTask(std::move(attempt), 30s);
        EXPECT_EQ(snacks.last(), "Подключение отменено");
        EXPECT_FALSE(h.fields().connected);
        EXPECT_FALSE(h.fields().connecting);
        EXPECT_FALSE(h.fields().busy);
        // Either status can be right: when the profile request is the step cancelled, access may
        // not be known yet.
        EXPECT_EQ(h.fields().vpnStatus, h.fields().accessActive ? "idle" : "inactive");
        EXPECT_EQ(h.fields().connectionStageText, "Готовим подключение…");
        EXPECT_TRUE(debug->contains("connection attempt cancelled"));
        expectNothingLeft();
    }
    sandbox->clearFaults();
}

TEST_F(ConnectionFlowTest, CancelFollowedAtOnceByANewStart)
{
    LumoraHomeState& h = activeHome();
    // Limited to one use, so the first attempt is held in its profile request while the second
    // gets its answer without delay.
    sandbox->injectFault({{"path", "/api/app/profile"}, {"delayMs", 1500}, {"times", 1}});
    auto first = h.startVpn();
    ASSERT_TRUE(waitUntil([&] { return stageNames().contains("проверка доступа"); }, 10s));
    // Neither the cancel nor the first attempt is awaited before the second start, so all three
    // overlap. The new attempt must survive the old one's clean-up.
    auto cancel = h.cancelVpnStart();
    auto second = h.startVpn();
    runTask(std::move(second), 60s);
    runTask(std::move(cancel), 30s);
    runTask(std::move(first), 30s);
    EXPECT_TRUE(debug->contains("connection attempt cancelled"));
    // Checked after all three tasks have ended, so a late cancel that reset the new attempt's
    // state would show up here.
    EXPECT_TRUE(h.fields().connected);
    EXPECT_FALSE(h.fields().busy);
    runTask(h.stopVpn(), 30s);
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, CoreDyingWhileConnectedIsReported)
{
    LumoraHomeState& h = activeHome();
    QStringList dropped;
    QObject::connect(&h, &LumoraHomeState::vpnDropped, [&](const QString& t) { dropped << t; });
    runTask(h.startVpn(), 60s);
    ASSERT_TRUE(h.fields().connected);
    // Killing the processes directly bypasses the client, which has to notice the exit by itself.
    for (const auto& p : simwin::processTable(simState(), "sing-box.exe"))
        simwin::killProcess(p.pid);
    ASSERT_TRUE(waitUntil([&] { return !h.fields().connected; }, 10s));
    EXPECT_EQ(h.fields().vpnStatus, "idle");
    EXPECT_EQ(h.vpnEngine().state(), "DISCONNECTED");
    // Said once, with the core's last words in the log.
    EXPECT_EQ(snacks.last(), "VPN-подключение прервалось, трафик больше не защищён. Нажмите Подключить");
    // Comparing with a one-element list requires that the signal came exactly once and carried the
    // same text as the snack.
    EXPECT_EQ(dropped, QStringList{snacks.last()});
    EXPECT_TRUE(debug->contains("VPN dropped while connected; last sing-box output: "));
    // Needed for the next check: with empty output it would search for the bare prefix, which the
    // line above has already found.
    EXPECT_FALSE(h.vpnEngine().lastOutput().isEmpty());
    EXPECT_TRUE(debug->contains("last sing-box output: " + h.vpnEngine().lastOutput().trimmed()));
    expectNothingLeft();

    // A stop asked for by the user is not a drop.
    runTask(h.startVpn(), 60s);
    ASSERT_TRUE(h.fields().connected);
    runTask(h.stopVpn(), 30s);
    EXPECT_EQ(snacks.last(), "VPN отключён");
    // The count still stands at 1 from the killed core, so the requested stop added no second drop
    // signal.
    EXPECT_EQ(dropped.size(), 1);
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, ExitRequestDuringAnAttemptIsSilentAndLeavesNothing)
{
    simwin::NodeBehaviour slow;
    // Three seconds without an interface keep the attempt in its waiting stage long enough for the
    // exit request to arrive there.
    slow.interfaceDelayMs = 3000;
    sim->setNodeBehaviour("DE-Reality-1", slow);
    LumoraHomeState& h = activeHome();
    auto attempt = h.startVpn();
    ASSERT_TRUE(waitUntil([&] { return stageNames().contains("ожидание сетевого интерфейса"); }, 20s));
    EXPECT_TRUE(runTask(h.requestExit(), 30s));
    runTask(std::move(attempt), 30s);
    EXPECT_FALSE(debug->contains("VPN stopped"));
    EXPECT_TRUE(debug->contains("connection attempt cancelled"));
    expectNothingLeft();
}

TEST_F(ConnectionFlowTest, TunnelLeftByAnEarlierRunIsRestoredAtStart)
{
    // An earlier run's core still running with our runtime configuration.
    qint64 pid = 0;
    // The core must be running before create(), since start-up is when the client looks for a
    // tunnel to restore.
    startEarlierRunsCore(pid);
    if (HasFatalFailure())
        return;

    LumoraHomeState& h = create();
    // No startVpn() has been called, so the connected state can come from the restored tunnel
    // alone.
    ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 20s));
    EXPECT_EQ(h.vpnEngine().state(), "CONNECTED");
    runTask(h.whenStarted(), 30s);
    EXPECT_EQ(h.fields().vpnStatus, "connected"); // loading the preferences keeps it
    runTask(h.stopVpn(), 30s);
    // The client did not launch this process, yet its stop has to end it; the pid pins the check
    // to that very core.
    EXPECT_FALSE(simwin::processAlive(pid));
    expectNothingLeft();
}

// No process handle tells the engine that a restored core ended: the status
// tick looks for it, and its death ends the tunnel as an owned core's exit does.
TEST_F(ConnectionFlowTest, RestoredTunnelWhoseCoreDiesIsNoticed)
{
    qint64 pid = 0;
    startEarlierRunsCore(pid);
    if (HasFatalFailure())
        return;

    HomeEnvironment env = environment();
    // The shorter interval lets the 3000 ms wait below span about two checks, and the 10 s limit
    // after the kill several more.
    env.engineLimits.restoredCoreCheck = std::chrono::milliseconds(1500);
    LumoraHomeState& h = create(std::move(env));
    ASSERT_TRUE(waitUntil([&] { return h.fields().connected; }, 20s));
    runTask(h.whenStarted(), 30s);
    // While the core lives the tunnel stays up.
    QTest::qWait(3000);
    EXPECT_TRUE(h.fields().connected);

    simwin::killProcess(pid); // a hard kill leaves the routes behind
    // Nothing but the periodic check can reveal the death, so the wait has to be longer than one
    // interval of 1500 ms.
    ASSERT_TRUE(waitUntil([&] { return !h.fields().connected; }, 10s));
    EXPECT_EQ(h.fields().vpnStatus, h.fields().accessActive ? "idle" : "inactive");
    EXPECT_EQ(h.fields().connectionDuration, "00:00:00");
    EXPECT_EQ(h.vpnEngine().state(), "DISCONNECTED");
    // A timer left running would keep counting the duration of a tunnel that has ended.
    EXPECT_FALSE(h.vpnEngine().durationTimerRunning());
    // The killed core could not remove its routes, so this passes when the client clears them
    // after noticing the death.
    expectNothingLeft();
}
