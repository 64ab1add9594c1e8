// lumora-sandbox --port N [--exit-with-parent] [--ca-out FILE]: the vendor's
// service on loopback for tests and the demo. Prints its HTTPS base URL (when it
// has one) and then its HTTP base URL, one a line; the HTTP line means ready.
#include "sandbox_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

// Exits with 2 for a bad port and 1 when listening or writing the CA file fails; otherwise it runs
// the event loop until the process is ended.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumora VPN sandbox service"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port; 0 picks a free one."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption parentOption(QStringLiteral("exit-with-parent"),
                                    QStringLiteral("End when the starting process ends (tests)."));
    QCommandLineOption caOption(QStringLiteral("ca-out"),
                                QStringLiteral("Write the CA certificate of the HTTPS listener here (PEM)."),
                                QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(parentOption);
    parser.addOption(caOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range is checked before the cast to 16 bits, where 65536 would wrap to 0 and silently
    // pick a free port.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "lumora-sandbox: --port must be a number from 0 to 65535\n");
        return 2;
    }
#ifdef Q_OS_LINUX
    // Asks the kernel to send SIGTERM when the parent dies. Other platforms accept the option but
    // it has no effect there.
    if (parser.isSet(parentOption))
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif

    lumora::sandbox::SandboxServer server;
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "lumora-sandbox: cannot listen: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    // Missing HTTPS is reported but not fatal: plain HTTP is still served, and no CA file is
    // written.
    if (server.httpsBaseUrl().isEmpty()) {
        std::fprintf(stderr, "lumora-sandbox: no HTTPS: %s\n", qPrintable(server.tlsErrorText()));
    } else {
        if (parser.isSet(caOption)) {
            QFile ca(parser.value(caOption));
            // A short write counts as failure too. The file closes at the end of this block,
            // before any URL is printed, so a reader of the output finds it finished.
            if (!ca.open(QIODevice::WriteOnly | QIODevice::Truncate) || ca.write(server.caPem()) != server.caPem().size()) {
                std::fprintf(stderr, "lumora-sandbox: cannot write %s\n", qPrintable(ca.fileName()));
                return 1;
            }
        }
        std::printf("%s\n", qPrintable(server.httpsBaseUrl()));
    }
    std::printf("%s\n", qPrintable(server.baseUrl()));
    // Output to a pipe is normally buffered, and exec() does not return while serving, so without
    // the flush a waiting parent would not see the ready line.
    std::fflush(stdout);
    return app.exec();
}
