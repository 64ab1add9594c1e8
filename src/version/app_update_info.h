#pragma once
// The update manifest record and its display forms.
#include "platform/json_values.h"
#include "version/app_version.h"

#include <QString>
#include <QStringList>

namespace lumora {

struct AppUpdateInfo {
    QString version;
    qint64 build = 0;
    QString downloadUrl;
    QString sha256;
    qint64 sizeBytes = 0;
    QStringList notes;

    static AppUpdateInfo fromJson(const Json& json);

    // "1.5.0+20", or "новая версия" for an empty version.
    QString displayVersion() const;
    // "15.0 MB", or empty when the size is unknown.
    QString displaySize() const;
    // Newer than the installed version; never when that was not read or the
    // manifest's version does not parse.
    bool isNewerThan(const AppVersion& installed) const;
    // Newer and downloadable: the condition for offering an update.
    bool offersUpdateOver(const AppVersion& installed) const { return isNewerThan(installed) && !downloadUrl.isEmpty(); }

    friend bool operator==(const AppUpdateInfo&, const AppUpdateInfo&) = default;
};

} // namespace lumora
