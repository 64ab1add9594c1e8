#pragma once
// The real window offscreen over real parts: the simulated Windows, a
// temporary preference file and credential key, optionally the sandbox
// service; recording doubles only for what leaves the machine (links,
// clipboard, haptics, debug output).
#include "app/lumora_home_state.h"
#include "platform/credential_protector.h"
#include "platform/qsettings_preference_store.h"
#include "sandbox_control.h"
#include "sim_processes.h"
#include "sim_state.h"
#include "support/qt_printers.h"
#include "support/recording_services.h"
#include "support/run_task.h"
#include "support/sim_leftovers.h"
#include "support/temp_env.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_overlay.h"
#include "ui/lumora_home.h"
#include "ui/lumora_windows_app.h"
#include "ui/main_screen.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "ui/widget_dialog_presenter.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace lumora::test {

using namespace std::chrono_literals;

// Every widget of type T under `root`, in creation order.
template <class T> QList<T*> widgetsOf(QWidget* root) { return root ? root->findChildren<T*>() : QList<T*>(); }

class UiFixture : public TempEnvFixture {
protected:
    // With the sandbox service behind the window (otherwise a closed port).
    bool withSandbox = false;

    void SetUp() override
    {
        TempEnvFixture::SetUp();
        LumoraWindowsApp::configure(*qApp);
        sim.emplace(simState());
        sim->setAdministrator(true);
        sim->setScriptTimeScale(0.05);
        if (withSandbox) {
            sandbox = SandboxProcess::start();
            ASSERT_TRUE(sandbox);
        }
    }

    void TearDown() override
    {
        home.reset();
        expectNoCoreLeft(simState(), 5s);
        sandbox.reset();
        TempEnvFixture::TearDown();
    }

    HomeEnvironment environment()
    {
        HomeEnvironment env;
        env.systemTools = simSystemTools();
        env.preferences = std::make_shared<QSettingsPreferenceStoreOpener>(root() + "/prefs.ini");
        env.credentials = std::make_shared<UserCredentialProtector>(root() + "/credentials.key");
        env.apiBaseUrl = sandbox ? sandbox->baseUrl() : QStringLiteral("http://127.0.0.1:9");
        env.urlOpener = opener;
        env.clipboard = clipboard;
        env.haptics = haptics;
        env.debugOutput = debug;
        env.apiLimits.requestTimeout = 3s;
        env.configLimits.subscriptionDownload = 3s;
        env.engineLimits.routeCleanupPause = 10ms;
        env.engineLimits.readinessWait = 4s;
        env.deviceIdLimits.regTimeout = 2s;
        env.limits.probeTimeout = 2s;
        env.limits.publicIpTimeout = 2s;
        env.limits.paymentPollInterval = 100ms;
        env.limits.diagnosticsAdminCheck = 2s;
        env.limits.exitStopLimit = 5s;
        if (sandbox) {
            env.probes.telegram = sandbox->url("/probe/telegram");
            env.probes.youtube = sandbox->url("/probe/youtube/generate_204");
            env.probes.russianSites = sandbox->url("/probe/wildberries");
            env.probes.publicIpPrimary = sandbox->url("/probe/ip-primary/");
            env.probes.publicIpSecondary = sandbox->url("/probe/ip-secondary/ip");
        }
        return env;
    }

    // The window at this size, shown offscreen, its start-up loads finished.
    LumoraHome& createHome(QSize size = QSize(1280, 800))
    {
        home = std::make_unique<LumoraHome>(environment());
        home->resize(size);
        home->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(home.get()));
        runTask(home->state().whenStarted(), 20s);
        return *home;
    }

    // A window whose main area (below the header, inside the margins) has this size.
    static QSize windowForContent(QSizeF content)
    {
        const int m = theme::windowMargin;
        return QSize(int(content.width()) + 2 * m, int(content.height()) + 2 * m + theme::headerHeight);
    }

    MainScreen& screen() const { return *home->mainScreen(); }
    LumoraHomeState& state() const { return home->state(); }
    DialogOverlay* topDialog() const { return home ? home->dialogs().topOverlay() : nullptr; }
    QString topTitle() const { return topDialog() ? topDialog()->frame()->title() : QString(); }

    // Waits until the top dialog has this title (or none is open, for an empty title).
    bool waitForDialog(const QString& title, std::chrono::milliseconds limit = 10s)
    {
        return waitUntil([&] { return topTitle() == title; }, limit);
    }

    std::optional<simwin::SimState> sim;
    std::unique_ptr<SandboxProcess> sandbox;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<CountingHaptics> haptics = std::make_shared<CountingHaptics>();
    std::shared_ptr<RecordingDebugOutput> debug = std::make_shared<RecordingDebugOutput>();
    std::unique_ptr<LumoraHome> home;
};

} // namespace lumora::test
