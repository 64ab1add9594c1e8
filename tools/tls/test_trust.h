#pragma once
// Trust for the sandbox's throwaway certificate authority, for tests and the
// demo only: lumora-vpn never links this, so nothing in the product can be
// told to trust another CA.
#include <QByteArray>
#include <QString>

namespace lumora::testtrust {

// Adds the PEM certificates to the process-wide default TLS configuration, on
// top of the system's roots; every request made afterwards trusts them.
// False when the text holds no certificate.
bool trustCertificateAuthority(const QByteArray& pem);

// The same from a PEM file; false with *error set when it cannot be used.
bool trustCertificateAuthorityFile(const QString& path, QString* error);

} // namespace lumora::testtrust
