#include "platform/qsettings_preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace lumora {

namespace {
const QString kOrganization = QStringLiteral("LumoraVPN");
const QString kApplication = QStringLiteral("Lumora VPN");

// Adds no leading zero: 9 gives "9" and 0x1F gives "1F". A caller that needs two digits puts the
// zero in front itself.
void appendHex(QByteArray& out, uint value)
{
    out += QByteArray::number(value, 16).toUpper();
}

// A key or section name: letters, digits, "_", "-" and "." as they are, "/"
// as "\", anything else percent-escaped, as QSettings writes them.
QByteArray iniKey(const QString& key)
{
    QByteArray out;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == u'/') {
            out += '\\';
        } else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
                   || u == u'-' || u == u'.') {
            out += char(u);
        } else if (u <= 0xFF) {
            // Two digits are needed after the percent sign: a space becomes "%20", a tab "%09".
            out += '%';
            if (u < 0x10)
                out += '0';
            appendHex(out, u);
        } else {
            // Works on UTF-16 units with four digits each, so U+0416 becomes "%U0416" and a
            // character outside the basic plane becomes two such escapes, one for each surrogate.
            out += "%U";
            out += QByteArray::number(u, 16).toUpper().rightJustified(4, '0');
        }
    }
    return out;
}

// A text in double quotes with the escapes QSettings reads; other characters as UTF-8.
QByteArray iniQuoted(const QString& text)
{
    auto isHexDigit = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    QByteArray out = "\"";
    bool escapeNextHexDigit = false; // "\x1" followed by "a" would read as "\x1a"
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // Both halves of a surrogate pair have to be converted together, because one half alone
        // has no valid UTF-8 form. The extra increment skips the second half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            escapeNextHexDigit = false;
            out += text.mid(i, 2).toUtf8();
            ++i;
            continue;
        }
        // The flag stays set here, since this escape also ends in hex digits and the next
        // character could extend it. U+0001 followed by "ab" is written as \x1\x61\x62.
        if (escapeNextHexDigit && isHexDigit(u)) {
            out += "\\x";
            appendHex(out, u);
            continue;
        }
        escapeNextHexDigit = false;
        switch (u) {
        case u'\\': out += "\\\\"; break;
        case u'"': out += "\\\""; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                appendHex(out, u);
                escapeNextHexDigit = true;
            } else {
                out += QString(c).toUtf8();
            }
        }
    }
    return out + '"';
}

// A leading "@" marks QSettings' own value forms; a text of ours doubles it.
QByteArray iniText(const QString& text)
{
    if (text.startsWith(u'@'))
        return iniQuoted(QStringLiteral("@") + text);
    return iniQuoted(text);
}

// The stored type picks the form: a bool goes out as a bare word, which readFlag later accepts as
// text, a list as quoted items with commas between them, and everything else as one quoted string.
QByteArray iniValue(const QVariant& value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? "true" : "false";
    if (value.userType() == QMetaType::QStringList) {
        QByteArrayList items;
        for (const QString& item : value.toStringList())
            items.append(iniText(item));
        return items.join(", ");
    }
    return iniText(value.toString());
}
} // namespace

QByteArray iniFileContent(const QMap<QString, QVariant>& values)
{
    // QMap keeps sections and entries sorted, so the same values give the same text.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The last slash divides section from entry: "ui/window/width" becomes entry "width" in
        // section "ui/window", written as [ui\window]. A key without a slash goes to General.
        const qsizetype slash = it.key().lastIndexOf(u'/');
        const QString section = slash < 0 ? QStringLiteral("General") : it.key().left(slash);
        sections[section].insert(slash < 0 ? it.key() : it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    auto writeSection = [&out](const QString& name, const QMap<QString, QVariant>& entries) {
        if (!out.isEmpty())
            out += '\n';
        out += '[' + iniKey(name) + "]\n";
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            out += iniKey(it.key()) + '=' + iniValue(it.value()) + '\n';
    };
    // take removes General from the map while handing over its entries, so the loop below does not
    // write that section a second time.
    if (sections.contains(QStringLiteral("General")))
        writeSection(QStringLiteral("General"), sections.take(QStringLiteral("General")));
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        writeSection(it.key(), it.value());
    return out;
}

QSettingsPreferenceStore::QSettingsPreferenceStore()
{
    // Built on every platform, but outside Windows it serves only to learn which path QSettings
    // would use, and is dropped before readIni opens its own reader there.
    auto native = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
#ifdef Q_OS_WIN
    m_settings = std::move(native);
#else
    m_iniPath = native->fileName(); // an INI file in the user's config folder
    native.reset();
    readIni();
#endif
}

QSettingsPreferenceStore::QSettingsPreferenceStore(const QString& iniPath) : m_iniPath(iniPath)
{
    readIni();
}

void QSettingsPreferenceStore::readIni()
{
    // A file that does not exist yet is no error to QSettings, so a first start gives a usable,
    // empty store. allKeys returns full names such as "section/entry", the shape iniFileContent
    // splits again when saving.
    QSettings reader(m_iniPath, QSettings::IniFormat);
    m_usable = reader.status() == QSettings::NoError;
    for (const QString& key : reader.allKeys())
        m_values.insert(key, reader.value(key));
}

bool QSettingsPreferenceStore::isUsable() const
{
    // The live object reports its present status, while the INI form keeps the result of the one
    // read at construction.
    return m_settings ? m_settings->status() == QSettings::NoError : m_usable;
}

QString QSettingsPreferenceStore::location() const
{
    return m_settings ? m_settings->fileName() : m_iniPath;
}

QVariant QSettingsPreferenceStore::value(const QString& key) const
{
    // An absent key gives an invalid QVariant in both forms, which readText and readFlag turn into
    // nullopt.
    return m_settings ? m_settings->value(key) : m_values.value(key);
}

void QSettingsPreferenceStore::write(const QString& key, const QVariant& value)
{
    if (m_settings) {
        m_settings->setValue(key, value);
        return;
    }
    m_values.insert(key, value);
    m_dirty = true;
}

std::optional<QString> QSettingsPreferenceStore::readText(const QString& key) const
{
    const QVariant v = value(key);
    // Lists are ruled out by type first, because Qt can turn a list of one item into a string and
    // it would then pass for text.
    if (!v.isValid() || v.userType() == QMetaType::QStringList)
        return std::nullopt;
    if (!v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> QSettingsPreferenceStore::readFlag(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.userType() == QMetaType::Bool)
        return v.toBool();
    // INI files and the registry hand flags back as text or numbers.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    // Anything else counts as not set, leaving the choice of a default to the caller: " TRUE " was
    // accepted above, but "yes" or "2" ends here.
    return std::nullopt;
}

void QSettingsPreferenceStore::writeText(const QString& key, const QString& value)
{
    write(key, value);
}

void QSettingsPreferenceStore::writeFlag(const QString& key, bool value)
{
    write(key, value);
}

int QSettingsPreferenceStore::retainOnly(const QStringList& keys)
{
    const QSet<QString> known(keys.cbegin(), keys.cend());
    int dropped = 0;
    if (m_settings) {
        for (const QString& k : m_settings->allKeys()) {
            if (!known.contains(k)) {
                m_settings->remove(k);
                ++dropped;
            }
        }
        return dropped;
    }
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (known.contains(it.key())) {
            ++it;
        } else {
            it = m_values.erase(it);
            ++dropped;
        }
    }
    if (dropped > 0)
        m_dirty = true;
    return dropped;
}

std::optional<FileWriteFailure> QSettingsPreferenceStore::flush()
{
    if (m_settings) {
        m_settings->sync();
        // The false means the disk is not reported as full, since QSettings tells only access and
        // format errors apart.
        if (m_settings->status() != QSettings::NoError)
            return FileWriteFailure{false, QStringLiteral("cannot write the preferences at ") + m_settings->fileName()};
        return std::nullopt;
    }
    if (!m_dirty)
        return std::nullopt;
    // The result is not checked here: if the folder is still absent, writeFileVerified cannot
    // create its file and returns the failure.
    QDir().mkpath(QFileInfo(m_iniPath).absolutePath());
    if (auto failure = writeFileVerified(m_iniPath, iniFileContent(m_values)))
        return failure;
    // Cleared only after a successful write, so after a failure the next flush tries again.
    m_dirty = false;
    return std::nullopt;
}

QCoro::Task<std::shared_ptr<PreferenceStore>> QSettingsPreferenceStoreOpener::open()
{
    auto store = m_iniPath.isEmpty() ? std::make_shared<QSettingsPreferenceStore>()
                                     : std::make_shared<QSettingsPreferenceStore>(m_iniPath);
    // An unreadable store is given up here, before a later flush could replace its file with the
    // incomplete map.
    if (!store->isUsable())
        co_return std::shared_ptr<PreferenceStore>();
    co_return std::shared_ptr<PreferenceStore>(std::move(store));
}

} // namespace lumora
