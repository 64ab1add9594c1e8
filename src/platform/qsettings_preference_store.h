#pragma once
// The per-user preference store over QSettings: the registry key
// HKCU\Software\LumoraVPN\Lumora VPN on Windows, an INI file in the user's
// config folder elsewhere, or an explicit INI file (tests).
#include "platform/platform_services.h"

#include <QSettings>
#include <QString>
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
    QString location() const { return m_settings->fileName(); }

    std::optional<QString> readText(const QString& key) const override;
    std::optional<bool> readFlag(const QString& key) const override;
    void writeText(const QString& key, const QString& value) override;
    void writeFlag(const QString& key, bool value) override;
    void flush() override;

private:
    std::unique_ptr<QSettings> m_settings;
};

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
