// lumora-tls-check PLUGIN_ROOT: loads Qt's TLS backends from PLUGIN_ROOT only
// (its tls/ folder, as Qt looks beside an application) and prints what it
// found. Exit 0 only when a backend that can speak TLS is there.
#include <QCoreApplication>
#include <QSslSocket>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: lumora-tls-check PLUGIN_ROOT\n");
        return 2;
    }
    // Only the given folder: the system's plugin folder must not stand in for it.
    QCoreApplication::setLibraryPaths({args.at(1)});
    const QStringList backends = QSslSocket::availableBackends();
    const bool supported = QSslSocket::supportsSsl();
    std::printf("backends: %s\nactive: %s\nsupports TLS: %s\nlibrary: %s\n",
                qPrintable(backends.join(QStringLiteral(", "))), qPrintable(QSslSocket::activeBackend()),
                supported ? "yes" : "no", qPrintable(QSslSocket::sslLibraryVersionString()));
    return supported ? 0 : 1;
}
