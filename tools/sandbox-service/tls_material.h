#pragma once
// Certificates for the sandbox's HTTPS listener, made fresh at every start: a
// throwaway CA that tests and the demo trust, a server certificate it signs for
// 127.0.0.1 and localhost, and the broken ones a client must refuse.
#include <QByteArray>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <optional>

namespace lumora::sandbox {

struct TlsIdentity {
    QList<QSslCertificate> chain; // leaf first
    QSslKey key;
};

struct TlsMaterial {
    QByteArray caPem;                      // the only certificate a client needs to trust
    QHash<QString, TlsIdentity> identities; // "valid", "expired", "wrong-host", "untrusted"
};

// Empty with *error set when the keys or certificates cannot be made.
std::optional<TlsMaterial> makeTlsMaterial(QString* error);

} // namespace lumora::sandbox
