#pragma once
// The root: the application's title "Lumora VPN", US English as its only
// locale, the UI font, and one page, the home window.
#include "app/home_environment.h"

class QApplication;

namespace lumora {

class LumoraWindowsApp {
public:
    // Creates the application, shows the home window and runs until it closes.
    // With `--exit`: asks the running copy to exit the normal way instead, and
    // returns 0 once none runs (SingleInstance::exitCode).
    static int run(int argc, char** argv);
    static bool wantsExitRequest(int argc, char** argv);
    static int runExitRequest(int argc, char** argv);
    // Title, locale and font on an existing application object.
    static void configure(QApplication& app);
    // The production services: per-user preferences, protected credentials,
    // the system URL handler and clipboard, no haptics, debug output.
    static HomeEnvironment productionEnvironment();
};

} // namespace lumora
