#pragma once
// Protects credentials for the current user. Windows: DPAPI (CryptProtectData)
// bound to the user's logon credentials. Elsewhere: AES-256-GCM with a random
// per-user key kept in a file that only its owner can read.
// A protected value reads "lumora-protected:<scheme>:<base64>", so a plain
// legacy value is told apart from a protected one.
#include "platform/platform_services.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumora {

class UserCredentialProtector : public CredentialProtector {
public:
    // keyFilePath: where the per-user key lives (not used with DPAPI).
    explicit UserCredentialProtector(QString keyFilePath = defaultKeyFilePath());

    // <user config folder>/LumoraVPN/credentials.key
    static QString defaultKeyFilePath();
    static QString protectedPrefix();

    // Empty when no protection is available (the key cannot be read or made);
    // never the plain text.
    QString protect(const QString& plain) override;
    // The plain text; a value without the prefix is a plain legacy value and
    // comes back unchanged; none when a protected value cannot be opened.
    std::optional<QString> unprotect(const QString& stored) override;
    bool isProtected(const QString& stored) const override;
    QString keyProblem() const override { return m_keyProblem; }

    const QString& keyFilePath() const { return m_keyFilePath; }

private:
    // The key, read or created on first use; empty when unusable.
    const QByteArray& key(bool createWhenMissing);

    QString m_keyFilePath;
    QByteArray m_key;
    QString m_keyProblem;
};

} // namespace lumora
