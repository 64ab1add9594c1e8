#pragma once
// The per-user preference store over QSettings: the registry key
// HKCU\Software\LumoraVPN\Lumora VPN on Windows, an INI file in the user's
// config folder elsewhere, or an explicit INI file (tests).
#include "platform/platform_services.h"

#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace lumora {

class QSettingsPreferenceStore : public PreferenceStore {
public:
    // The application's per-user store.
    QSettingsPreferenceStore();
    // An INI file at this path.
    explicit QSettingsPreferenceStore(const QString& iniPath);

    // False when the store could not be read (access or format error).
    bool isUsable() const;
    QString location() const;

    std::optional<QString> readText(const QString& key) const override;
    std::optional<bool> readFlag(const QString& key) const override;
    void writeText(const QString& key, const QString& value) override;
    void writeFlag(const QString& key, bool value) override;
    int retainOnly(const QStringList& keys) override;
    std::optional<FileWriteFailure> flush() override;

private:
    void readIni();
    QVariant value(const QString& key) const;
    void write(const QString& key, const QVariant& value);

    // The registry: QSettings reads and writes it directly.
    std::unique_ptr<QSettings> m_settings;
    // An INI file: read once through QSettings, then kept here and written whole
    // by flush, so that a failed write never replaces the file (QSettings' own
    // save commits even after a failed write, on Qt 6.4).
    QString m_iniPath;
    QMap<QString, QVariant> m_values;
    bool m_usable = true;
    bool m_dirty = false;
};

// The INI text of these values, as QSettings reads it back (Qt 6).
QByteArray iniFileContent(const QMap<QString, QVariant>& values);

class QSettingsPreferenceStoreOpener : public PreferenceStoreOpener {
public:
    // Opens the application's per-user store.
    QSettingsPreferenceStoreOpener() = default;
    // Opens an INI file at this path.
    explicit QSettingsPreferenceStoreOpener(QString iniPath) : m_iniPath(std::move(iniPath)) {}

    // Null when the store cannot be read.
    QCoro::Task<std::shared_ptr<PreferenceStore>> open() override;

private:
    QString m_iniPath;
};

} // namespace lumora
