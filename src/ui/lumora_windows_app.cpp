#include "ui/lumora_windows_app.h"

#include "app/lumora_home_state.h"
#include "platform/autostart_task.h"
#include "platform/credential_protector.h"
#include "platform/pending_work.h"
#include "platform/qsettings_preference_store.h"
#include "platform/single_instance.h"
#include "ui/app_icon.h"
#include "ui/desktop_services.h"
#include "ui/lumora_home.h"
#include "ui/paint_kit.h"
#include "ui/theme.h"
#include "ui/ui_texts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QLocale>

#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumora {

void LumoraWindowsApp::configure(QApplication& app)
{
    QApplication::setApplicationName(ui_texts::appTitle);
    QApplication::setApplicationDisplayName(ui_texts::appTitle);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    app.setFont(uiFont(theme::bodyPx));
    QApplication::setWindowIcon(lumoraAppIcon());
    // Closing the window ends the application, after the state allowed it.
    app.setQuitOnLastWindowClosed(true);
}

HomeEnvironment LumoraWindowsApp::productionEnvironment()
{
    HomeEnvironment env;
    env.preferences = std::make_shared<QSettingsPreferenceStoreOpener>();
    env.credentials = std::make_shared<UserCredentialProtector>();
    env.urlOpener = std::make_shared<DesktopUrlOpener>();
    env.clipboard = std::make_shared<SystemClipboard>();
    env.haptics = std::make_shared<SilentHaptics>();
    env.debugOutput = std::make_shared<QtDebugOutput>();
    return env;
}

bool LumoraWindowsApp::wantsExitRequest(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exit") == 0)
            return true;
    }
    return false;
}

int LumoraWindowsApp::runExitRequest(int argc, char** argv)
{
    // No window, no preferences, no log: only the request to the running copy.
    QCoreApplication app(argc, argv);
    const SingleInstance::ExitResult result = SingleInstance::requestExit(SingleInstance::userKey());
    const char* said = "";
    switch (result) {
    case SingleInstance::ExitResult::NoneRunning: said = "Lumora VPN is not running"; break;
    case SingleInstance::ExitResult::Ended: said = "Lumora VPN has exited"; break;
    case SingleInstance::ExitResult::StillRunning: said = "Lumora VPN was asked to exit but is still running"; break;
    case SingleInstance::ExitResult::NoAnswer: said = "Lumora VPN is running but did not answer the request to exit"; break;
    }
    std::fprintf(stderr, "%s\n", said);
    return SingleInstance::exitCode(result);
}

int LumoraWindowsApp::run(int argc, char** argv)
{
    int code = 0;
    if (wantsExitRequest(argc, argv)) {
        code = runExitRequest(argc, argv);
    } else {
        QApplication app(argc, argv);
        // A second start shows the running window and leaves before it touches the
        // preferences, the log, the runtime folder or the core.
        SingleInstance instance(SingleInstance::userKey());
        if (instance.claim()) {
            configure(app);
            LumoraHome home(productionEnvironment());
            if (!instance.claimNote().isEmpty())
                home.state().logVpn(instance.claimNote());
            QObject::connect(&instance, &SingleInstance::activationRequested, &home, [&home] {
                home.state().logVpn(QStringLiteral("second start: window brought to the front"));
                home.bringToFront();
            });
            // The same way out as the window's close and the tray's exit: the silent stop first.
            QObject::connect(&instance, &SingleInstance::exitRequested, &home, [&home] {
                home.state().logVpn(QStringLiteral("exit requested by another start (--exit)"));
                home.close();
            });
            // Started at logon: in the tray only, when there is a tray to reach it from.
            const bool autostarted = app.arguments().contains(autostart_task::argument);
            if (autostarted && QSystemTrayIcon::isSystemTrayAvailable())
                home.state().logVpn(QStringLiteral("started at logon: window hidden in the tray"));
            else
                home.show();
            // A window that was never shown does not count as the last one closed.
            QObject::connect(&home, &LumoraHome::exitAccepted, &app, &QCoreApplication::quit, Qt::QueuedConnection);
            code = app.exec();
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(instance.deferNote()));
        }
        // A registry write or a request started before the close ends rather
        // than being cut off.
        PendingWork::settle(HomeLimits().exitSettle);
    } // the tunnel is down, the log closed, the preferences written, Qt's threads joined
    std::fflush(nullptr);
#ifdef Q_OS_WIN
    // What is left is the DLLs' own teardown, which Windows runs after killing
    // every other thread wherever it stood. A system or Qt worker killed while
    // holding the threading runtime's key lock leaves libstdc++'s teardown
    // waiting on it forever: the window is gone and the process never ends.
    // Nothing of ours is left to tear down, so the process ends here.
    ::TerminateProcess(::GetCurrentProcess(), UINT(code));
#endif
    return code;
}

} // namespace lumora
