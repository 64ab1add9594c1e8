/*
 * Turns the JSON update manifest into a plain record, tolerating absent fields, and derives the
 * texts and the version comparison from it. Numbers fall back to 0 and the display methods treat
 * that as unknown.
 */
#include "version/app_update_info.h"

namespace lumora {

namespace {
qint64 intMember(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it == json.end() ? 0 : asInt(*it, 0);
}
} // namespace

AppUpdateInfo AppUpdateInfo::fromJson(const Json& json)
{
    AppUpdateInfo info;
    info.version = memberText(json, "version").trimmed();
    info.build = intMember(json, "build");
    // Only an absent or null link passes on to the next one.
    for (const char* key : {"download_url", "portable_url", "installer_url", "exe_url"}) {
        // The first link present wins even if it trims to empty, and an empty one then keeps the
        // update from being offered.
        if (presentMember(json, key)) {
            info.downloadUrl = memberText(json, key).trimmed();
            break;
        }
    }
    info.sha256 = memberText(json, "sha256").trimmed();
    info.sizeBytes = intMember(json, "size_bytes");
    const auto notes = json.find("notes");
    if (notes != json.end() && notes->is_array()) {
        for (const Json& note : *notes) {
            const QString text = textForm(note).trimmed();
            if (!text.isEmpty())
                info.notes.append(text);
        }
    }
    return info;
}

QString AppUpdateInfo::displayVersion() const
{
    QString text = version.isEmpty() ? QStringLiteral("новая версия") : version;
    if (build >= 1)
        text += u'+' + QString::number(build);
    return text;
}

QString AppUpdateInfo::displaySize() const
{
    if (sizeBytes <= 0)
        return {};
    // Counts 1048576 bytes to the megabyte: 15728640 gives "15.0 MB".
    return QString::number(static_cast<double>(sizeBytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

bool AppUpdateInfo::isNewerThan(const AppVersion& installed) const
{
    if (!installed.isKnown())
        return false;
    // The build goes in as text, so 0 lets a suffix in the version count: "1.5.0+7" with build 0
    // compares as build 7.
    const std::optional<AppVersion> offered = AppVersion::tryParse(version, QString::number(build));
    return offered && offered->isNewerThan(installed);
}

} // namespace lumora
