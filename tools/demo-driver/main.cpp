// lumora-vpn-demo [--drive] [--screenshots DIR] [--report FILE]
// The application's window, built exactly as lumora-vpn builds it, with the
// service and probe addresses of the demo (see demo_settings.h). With --drive
// it clicks through the window by itself and exits 0 only when every step
// happened; otherwise a person uses it. SIGINT/SIGTERM close the window the
// normal way, which stops the tunnel first.
#include "demo_output.h"
#include "demo_settings.h"
#include "signal_closer.h"
#include "status_recorder.h"
#include "window_driver.h"
#include "test_trust.h"

#include "ui/lumora_home.h"
#include "ui/lumora_windows_app.h"
#include "app/home_environment.h"
#include "platform/pending_work.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace lumora;

// Returns 2 when a setting is missing or the CA cannot be trusted. After that the result is the
// event loop's own code, or 0 or 1 under --drive. The application object is declared first, so it
// is destroyed after the other locals.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    LumoraWindowsApp::configure(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumora VPN demo: the window against the sandbox service"));
    parser.addHelpOption();
    const QCommandLineOption driveOption(QStringLiteral("drive"), QStringLiteral("Click through the window by itself."));
    const QCommandLineOption shotsOption(QStringLiteral("screenshots"), QStringLiteral("Folder for screenshots."),
                                         QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption reportOption(QStringLiteral("report"), QStringLiteral("File for the copied report."),
                                          QStringLiteral("FILE"), QStringLiteral("diagnostics-report.txt"));
    parser.addOption(driveOption);
    parser.addOption(shotsOption);
    parser.addOption(reportOption);
    // Handles --help and unknown options by itself: it prints and ends the process, so nothing
    // below runs.
    parser.process(app);

    const demo::DemoSettings settings = demo::demoSettingsFromEnvironment();
    if (!settings.missing.isEmpty()) {
        std::fprintf(stderr, "lumora-vpn-demo: not set: %s (scripts/run sets them)\n",
                     qPrintable(settings.missing.join(QStringLiteral(", "))));
        return 2;
    }
    // Done before the window exists, so the trust is in place for its first https request. An
    // empty path skips it.
    if (!settings.caFile.isEmpty()) {
        QString error;
        if (!testtrust::trustCertificateAuthorityFile(settings.caFile, &error)) {
            std::fprintf(stderr, "lumora-vpn-demo: cannot trust %s: %s\n", qPrintable(settings.caFile), qPrintable(error));
            return 2;
        }
        demo::say(QStringLiteral("trusting the sandbox's CA from %1").arg(settings.caFile));
    }
    // Starts from the production values and replaces three members; whatever else the environment
    // holds stays as in production.
    HomeEnvironment environment = LumoraWindowsApp::productionEnvironment();
    environment.apiBaseUrl = settings.apiBaseUrl;
    environment.probes = settings.probes;
    environment.systemTools = SystemTools::inFolder(settings.systemFolder);
    // One arg() call fills all the places in a single pass, so a percent sequence inside an
    // address is not taken for a placeholder.
    demo::say(QStringLiteral("service %1; probes %2, %3, %4, %5, %6")
                  .arg(settings.apiBaseUrl, settings.probes.telegram, settings.probes.youtube, settings.probes.russianSites,
                       settings.probes.publicIpPrimary, settings.probes.publicIpSecondary));

    auto home = std::make_unique<LumoraHome>(std::move(environment));
    home->resize(1280, 800);
    home->show();
    auto* status = new demo::StatusRecorder(*home);

    const bool drive = parser.isSet(driveOption);
    QDir shots(parser.value(shotsOption));
    shots.mkpath(QStringLiteral("."));
    demo::WindowDriver driver(*home, *status, shots, parser.value(reportOption));
    // Stays false unless the whole drive succeeds, so a window closed before or during the drive
    // gives exit code 1.
    bool driven = false;

    // The driver is interrupted before the close, so that its waits end instead of running to
    // their limits. The null check covers a signal handled after home.reset().
    demo::SignalCloser closer([&](int sig) {
        demo::say(QStringLiteral("signal %1: closing the window (the tunnel stops first)").arg(sig));
        driver.interrupt();
        if (home)
            home->close();
    });
    QObject::connect(home.get(), &LumoraHome::exitRequested, [] { demo::say(QStringLiteral("window closing: stopping first")); });

    if (drive) {
        // Queued for the event loop, so the drive begins once app.exec() runs. run() blocks inside
        // this callback and keeps events flowing through its own waits.
        QTimer::singleShot(0, home.get(), [&] {
            driven = driver.run();
            demo::say(QStringLiteral("closing the window"));
            home->close();
        });
    }
    const int rc = app.exec();
    // Everything the summary needs is copied here, before home.reset() destroys the window that
    // the driver refers to.
    const bool closedCleanly = home->exitAllowed();
    const QStringList shotPaths = driver.screenshots();
    const auto seen = status->seen();
    home.reset();
    // As the product's exit: a request still running (the statistics sent at the stop)
    // ends before the application object, whose threads it uses, is destroyed.
    PendingWork::settle(HomeLimits().exitSettle);

    demo::say(QStringLiteral("window closed%1").arg(closedCleanly ? QStringLiteral(" after the stop") : QStringLiteral(" WITHOUT the stop")));
    demo::say(QStringLiteral("statuses seen (%1):").arg(seen.size()));
    for (const auto& [title, subtitle] : seen)
        demo::say(QStringLiteral("    %1 | %2").arg(title, subtitle));
    if (!shotPaths.isEmpty())
        demo::say(QStringLiteral("screenshots (%1) in %2").arg(shotPaths.size()).arg(shots.absolutePath()));
    if (!drive)
        return rc;
    // Groups as (driven && closedCleanly) ? 0 : 1: a drive that passed every step still returns 1
    // if the window closed without the stop.
    return driven && closedCleanly ? 0 : 1;
}
