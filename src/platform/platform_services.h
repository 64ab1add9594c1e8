#pragma once
// The seam to the operating system's small services. Each has a production
// implementation; tests use temporary stores and recording doubles.
#include "platform/verified_file_write.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>
#include <memory>
#include <optional>

namespace lumora {

// The per-user key-value preference store.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<QString> readText(const QString& key) const = 0;
    virtual std::optional<bool> readFlag(const QString& key) const = 0;
    virtual void writeText(const QString& key, const QString& value) = 0;
    virtual void writeFlag(const QString& key, bool value) = 0;
    // Forgets every entry not named in `keys` (gone from the store at the next
    // flush); answers how many were forgotten.
    virtual int retainOnly(const QStringList& keys)
    {
        Q_UNUSED(keys);
        return 0;
    }
    // Pushes pending writes to disk; answers why that failed. A failed write
    // leaves what was stored before in place, and the writes stay pending.
    virtual std::optional<FileWriteFailure> flush() = 0;
};

// Protects credentials for the current user (DPAPI on Windows; authenticated
// encryption with a per-user key file elsewhere).
class CredentialProtector {
public:
    virtual ~CredentialProtector() = default;
    // The protected, recognisable form; never the plain text.
    virtual QString protect(const QString& plain) = 0;
    // The plain text of a protected value; none when it cannot be decrypted.
    virtual std::optional<QString> unprotect(const QString& stored) = 0;
    virtual bool isProtected(const QString& stored) const = 0;
    // Why protection is unavailable (an unusable key file, for the log); empty
    // when it works or has not been needed yet.
    virtual QString keyProblem() const { return {}; }
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the system's default handler took the URL.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void selectionClick() = 0;
};

class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    virtual void write(const QString& line) = 0;
};

// Opens the preference store; null when it cannot be opened.
class PreferenceStoreOpener {
public:
    virtual ~PreferenceStoreOpener() = default;
    virtual QCoro::Task<std::shared_ptr<PreferenceStore>> open() = 0;
};

} // namespace lumora
