#include "test_trust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace lumora::testtrust {

bool trustCertificateAuthority(const QByteArray& pem)
{
    const QList<QSslCertificate> added = QSslCertificate::fromData(pem, QSsl::Pem);
    if (added.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Setting any CA list turns off the on-demand loading of the system roots;
    // keep them, so that only the test CA is added.
    QList<QSslCertificate> roots = configuration.caCertificates();
    if (roots.isEmpty())
        roots = QSslConfiguration::systemCaCertificates();
    configuration.setCaCertificates(roots + added);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

bool trustCertificateAuthorityFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!trustCertificateAuthority(file.readAll())) {
        if (error)
            *error = QStringLiteral("no PEM certificate in the file");
        return false;
    }
    return true;
}

} // namespace lumora::testtrust
