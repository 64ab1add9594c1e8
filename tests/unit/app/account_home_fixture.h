/*
 * Runs every test on a home state of its own, while one sandbox process serves the whole suite and
 * is reset before each test. A test first adjusts the limits or writes preferences, because
 * start() hands both to the home state when it constructs it and then waits for the start-up
 * loads. The recording doubles are shared between the fixture and the environment, so what the
 * home state did can still be read after stop(). Teardown destroys the home state before the
 * temporary environment that holds its files.
 */
#pragma once
// A headless home state over the sandbox service, the simulated Windows, a
// temporary preference file and a temporary credential key; recording doubles
// for the URL opener, clipboard, debug output and dialogs.
#include "app/lumora_home_state.h"
#include "platform/credential_protector.h"
#include "platform/failure.h"
#include "platform/qsettings_preference_store.h"
#include "sandbox_control.h"
#include "support/api_failure.h"
#include "support/qt_printers.h"
#include "support/recording_services.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QFile>
#include <QSettings>
#include <QTest>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoroNetworkReply>
#include <gtest/gtest.h>
#include <memory>

namespace lumora::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class AccountHomeTest : public TempEnvFixture {
protected:
    static void SetUpTestSuite() { s_sandbox = SandboxProcess::start(); }
    static void TearDownTestSuite() { s_sandbox.reset(); }

    void SetUp() override
    {
        TempEnvFixture::SetUp();
        // The process outlives the test, so requests, accounts and settings left by the previous
        // one must not leak into this one.
        sandbox().reset();
        // No update offer unless a test publishes a manifest.
        sandbox().setSettings({{"manifest", nullptr}});
        // Only a default: environment() copies the limits when start() runs, so a test may still
        // change them before that call, but not after it.
        limits.paymentPollInterval = 100ms;
    }
    void TearDown() override
    {
        home.reset();
        TempEnvFixture::TearDown();
    }

    static SandboxProcess& sandbox() { return *s_sandbox; }

    QString prefsPath() const { return root() + "/prefs/lumora.ini"; }
    QString keyPath() const { return root() + "/config/LumoraVPN/credentials.key"; }

    HomeEnvironment environment()
    {
        HomeEnvironment env;
        env.systemTools = simSystemTools();
        env.preferences = std::make_shared<QSettingsPreferenceStoreOpener>(prefsPath());
        env.credentials = std::make_shared<UserCredentialProtector>(keyPath());
        env.urlOpener = opener;
        env.clipboard = clipboard;
        env.debugOutput = debug;
        env.dialogs = dialogs;
        env.apiBaseUrl = sandbox().baseUrl();
        env.apiLimits.requestTimeout = 3s;
        env.limits = limits;
        return env;
    }

    // Creates the home state and waits for its start-up loads.
    LumoraHomeState& start()
    {
        // The new state is constructed before the assignment destroys an old one. Call stop()
        // first when a test restarts over the same files, or two states overlap.
        home = std::make_unique<LumoraHomeState>(environment());
        // Connected after construction, so a message emitted inside the constructor is not
        // recorded. The list is not cleared by a restart.
        QObject::connect(home.get(), &LumoraHomeState::snackChanged, [this](const QString& text) { snacks.append(text); });
        runTask(home->whenStarted(), 30s);
        return *home;
    }
    // Destroys the home state, as closing the window does.
    void stop() { home.reset(); }

    // Writes entries into the preference file before a start.
    void storePreferences(const QList<std::pair<QString, QVariant>>& entries)
    {
        QSettings settings(prefsPath(), QSettings::IniFormat);
        for (const auto& [key, value] : entries)
            settings.setValue(key, value);
        settings.sync();
    }
    QString prefsFileText() const
    {
        QFile file(prefsPath());
        // A file that cannot be opened reads as empty, so a check that some text is absent also
        // passes without a file. Pair it with a check on a stored entry.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString storedText(const QString& key) const
    {
        // This is the raw entry: a protected value comes back still protected, with its prefix.
        return QSettings(prefsPath(), QSettings::IniFormat).value(key).toString();
    }

    int requestCount(const QString& path) { return int(sandbox().requests(path).size()); }


    HomeLimits limits;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingDebugOutput> debug = std::make_shared<RecordingDebugOutput>();
    std::shared_ptr<RecordingDialogPresenter> dialogs = std::make_shared<RecordingDialogPresenter>();
    std::unique_ptr<LumoraHomeState> home;
    QStringList snacks;

    static inline std::unique_ptr<SandboxProcess> s_sandbox;
};

// Throws if the JSON value is not a string, which fails the test instead of comparing an empty
// text.
inline QString qs(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

} // namespace lumora::test
