#include "platform/qsettings_preference_store.h"

namespace lumora {

namespace {
const QString kOrganization = QStringLiteral("LumoraVPN");
const QString kApplication = QStringLiteral("Lumora VPN");
} // namespace

QSettingsPreferenceStore::QSettingsPreferenceStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication))
{
}

QSettingsPreferenceStore::QSettingsPreferenceStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

bool QSettingsPreferenceStore::isUsable() const
{
    return m_settings->status() == QSettings::NoError;
}

std::optional<QString> QSettingsPreferenceStore::readText(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid() || value.userType() == QMetaType::QStringList)
        return std::nullopt;
    if (!value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> QSettingsPreferenceStore::readFlag(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    // INI files and the registry hand flags back as text or numbers.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

void QSettingsPreferenceStore::writeText(const QString& key, const QString& value)
{
    m_settings->setValue(key, value);
}

void QSettingsPreferenceStore::writeFlag(const QString& key, bool value)
{
    m_settings->setValue(key, value);
}

void QSettingsPreferenceStore::flush()
{
    m_settings->sync();
}

QCoro::Task<std::shared_ptr<PreferenceStore>> QSettingsPreferenceStoreOpener::open()
{
    auto store = m_iniPath.isEmpty() ? std::make_shared<QSettingsPreferenceStore>()
                                     : std::make_shared<QSettingsPreferenceStore>(m_iniPath);
    if (!store->isUsable())
        co_return std::shared_ptr<PreferenceStore>();
    co_return std::shared_ptr<PreferenceStore>(std::move(store));
}

} // namespace lumora
