#pragma once
// Folders the application reads from the environment, with their fallbacks.
#include <QString>

namespace lumora {

// The named environment variable, trimmed; "" when unset or blank.
QString environmentFolder(const char* name);

// APPDATA, else USERPROFILE + "\AppData\Roaming", else current dir + the same.
QString roamingAppDataBase();
// LOCALAPPDATA, else USERPROFILE + "\AppData\Local", else current dir + the same.
QString localAppDataBase();

// Joins path pieces with the native separator.
QString joinPath(const QString& base, const QString& relative);

// <folder of the executable>/data/<packaged-asset folder>.
QString packagedAssetDir();
// The packaged-asset folder's name, without any path.
QString packagedAssetDirName();
// A file inside the packaged-asset folder, by its relative path ("assets/x.png").
QString packagedAssetPath(const QString& relative);

} // namespace lumora
