/*
 * Gives each test its own simulated Windows and sandbox process, so nothing carries over between
 * tests. A test takes environment(), adjusts it if needed and passes it to create(), which
 * constructs the home state but does not wait for its start-up. Teardown destroys the home state,
 * checks that no core process is left, and only then stops the sandbox and the temporary
 * environment.
 */
#pragma once
// A home state wired to real parts: the simulated Windows, the sandbox service
// over loopback, a temporary preference file, and recording doubles for what a
// person would see (messages, opened links, clipboard, debug output).
#include "app/lumora_home_state.h"
#include "platform/credential_protector.h"
#include "platform/qsettings_preference_store.h"
#include "sandbox_control.h"
#include "sim_processes.h"
#include "sim_state.h"
#include "support/recording_services.h"
#include "support/run_task.h"
#include "support/sim_leftovers.h"
#include "support/temp_env.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace lumora::test::flow {

using lumora::test::runTask;
using lumora::test::SandboxProcess;
using lumora::test::TempEnvFixture;
using lumora::test::waitUntil;

using lumora::test::CountingHaptics;
using lumora::test::RecordingClipboard;
using lumora::test::RecordingDebugOutput;
using lumora::test::RecordingUrlOpener;

class HomeFixture : public TempEnvFixture {
protected:
    void SetUp() override
    {
        TempEnvFixture::SetUp();
        // Built here rather than as a plain member, because the temporary environment has to be
        // set up first.
        sim.emplace(simState());
        sim->setAdministrator(true);
        sim->setScriptTimeScale(0.05);
        sandbox = SandboxProcess::start();
        // A fatal failure here skips the test body, but TearDown() still runs. It copes with that
        // because resetting an empty pointer does nothing.
        ASSERT_TRUE(sandbox);
    }

    void TearDown() override
    {
        // Must come first: the check below looks for cores that outlived the home state, so a
        // state still alive could make a running core look like a leftover. The check allows up to
        // 5 s.
        home.reset();
        lumora::test::expectNoCoreLeft(simState(), std::chrono::seconds(5));
        sandbox.reset();
        TempEnvFixture::TearDown();
    }

    // The environment with short limits; callers may adjust it before create().
    HomeEnvironment environment()
    {
        HomeEnvironment env;
        env.systemTools = simSystemTools();
        // Needs the running sandbox, so environment() can only be called after SetUp() has
        // succeeded.
        env.apiBaseUrl = sandbox->baseUrl();
        env.urlOpener = opener;
        env.clipboard = clipboard;
        env.haptics = haptics;
        env.debugOutput = debug;
        env.dialogs = dialogs;
        env.preferences = std::make_shared<QSettingsPreferenceStoreOpener>(root() + "/prefs.ini");
        env.credentials = std::make_shared<UserCredentialProtector>(root() + "/credential.key");
        env.apiLimits.requestTimeout = std::chrono::seconds(3);
        env.configLimits.subscriptionDownload = std::chrono::seconds(3);
        env.engineLimits.routeCleanupPause = std::chrono::milliseconds(10);
        env.engineLimits.readinessWait = std::chrono::seconds(4);
        env.deviceIdLimits.regTimeout = std::chrono::seconds(2);
        env.limits.probeTimeout = std::chrono::seconds(2);
        env.limits.publicIpTimeout = std::chrono::seconds(2);
        env.limits.paymentPollInterval = std::chrono::milliseconds(100);
        env.limits.exitStopLimit = std::chrono::seconds(5);
        // All probes point at the sandbox, so the traffic and address checks do not depend on the
        // real sites and a test can decide how each one answers.
        env.probes.telegram = sandbox->url("/probe/telegram");
        env.probes.youtube = sandbox->url("/probe/youtube/generate_204");
        env.probes.russianSites = sandbox->url("/probe/wildberries");
        env.probes.publicIpPrimary = sandbox->url("/probe/ip-primary/");
        env.probes.publicIpSecondary = sandbox->url("/probe/ip-secondary/ip");
        return env;
    }

    LumoraHomeState& create(HomeEnvironment env)
    {
        // The old state, if any, is destroyed only after the new one is constructed. Reset home
        // first to restart without an overlap.
        home = std::make_unique<LumoraHomeState>(std::move(env));
        return *home;
    }
    // Repeated calls use the same doubles and the same preference and key paths, so a restarted
    // state finds the files of the one before.
    LumoraHomeState& create() { return create(environment()); }

    std::optional<simwin::SimState> sim;
    std::unique_ptr<SandboxProcess> sandbox;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<CountingHaptics> haptics = std::make_shared<CountingHaptics>();
    std::shared_ptr<RecordingDebugOutput> debug = std::make_shared<RecordingDebugOutput>();
    std::shared_ptr<RecordingDialogPresenter> dialogs = std::make_shared<RecordingDialogPresenter>();
    std::unique_ptr<LumoraHomeState> home;
};

} // namespace lumora::test::flow
