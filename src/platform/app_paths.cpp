/*
 * Builds the application's data and asset paths. Environment folders win when set, otherwise
 * withProfileFallback() builds one under the user profile or the current directory; joinPath()
 * does the joining.
 */
#include "platform/app_paths.h"
#include "lumora/build_config.h"

#include <QCoreApplication>
#include <QDir>

namespace lumora {

QString environmentFolder(const char* name)
{
    return qEnvironmentVariable(name).trimmed();
}

QString joinPath(const QString& base, const QString& relative)
{
    QString rel = QDir::fromNativeSeparators(relative);
    // Leading slashes are dropped so that the piece always lands under the base: "a" and "/b" give
    // a, separator, b.
    while (rel.startsWith(u'/'))
        rel.remove(0, 1);
    QString b = QDir::fromNativeSeparators(base);
    // An empty base gets no slash, which would turn a relative result into a rooted one.
    if (!b.isEmpty() && !b.endsWith(u'/'))
        b += u'/';
    return QDir::toNativeSeparators(b + rel);
}

static QString withProfileFallback(const char* primary, const QString& underProfile)
{
    // A variable holding only blanks is trimmed to empty and so also takes the fallback.
    const QString direct = environmentFolder(primary);
    if (!direct.isEmpty())
        return direct;
    QString profile = environmentFolder("USERPROFILE");
    if (profile.isEmpty())
        profile = QDir::currentPath();
    return joinPath(profile, underProfile);
}

QString roamingAppDataBase() { return withProfileFallback("APPDATA", "AppData/Roaming"); }

QString localAppDataBase() { return withProfileFallback("LOCALAPPDATA", "AppData/Local"); }

QString packagedAssetDirName() { return QStringLiteral(LUMORA_DATA_DIRNAME); }

QString packagedAssetDir()
{
    return joinPath(QCoreApplication::applicationDirPath(), "data/" + packagedAssetDirName());
}

QString packagedAssetPath(const QString& relative) { return joinPath(packagedAssetDir(), relative); }

} // namespace lumora
