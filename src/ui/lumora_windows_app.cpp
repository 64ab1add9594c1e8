#include "ui/lumora_windows_app.h"

#include "app/lumora_home_state.h"
#include "platform/credential_protector.h"
#include "platform/qsettings_preference_store.h"
#include "platform/single_instance.h"
#include "ui/app_icon.h"
#include "ui/desktop_services.h"
#include "ui/lumora_home.h"
#include "ui/paint_kit.h"
#include "ui/theme.h"
#include "ui/ui_texts.h"

#include <QApplication>
#include <QLocale>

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

int LumoraWindowsApp::run(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A second start shows the running window and leaves before it touches the
    // preferences, the log, the runtime folder or the core.
    SingleInstance instance(SingleInstance::userKey());
    if (!instance.claim())
        return 0;
    configure(app);
    LumoraHome home(productionEnvironment());
    QObject::connect(&instance, &SingleInstance::activationRequested, &home, [&home] {
        home.state().logVpn(QStringLiteral("second start: window brought to the front"));
        home.bringToFront();
    });
    home.show();
    return app.exec();
}

} // namespace lumora
