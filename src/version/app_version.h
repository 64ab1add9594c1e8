#pragma once
// A version value major.minor.patch+build.
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>

namespace lumora {

struct AppVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    qint64 build = 0;

    // The version text "1.2.3" or "1.2.3+4", and a separate build-number text
    // that wins when it is a positive number.
    static std::optional<AppVersion> tryParse(const QString& version, const QString& build);

    int compareTo(const AppVersion& other) const;
    bool isNewerThan(const AppVersion& other) const { return compareTo(other) > 0; }
    // Any of the four numbers above 0: the version was actually read.
    bool isKnown() const { return major > 0 || minor > 0 || patch > 0 || build > 0; }
    QString versionName() const;
    QString display() const;

    friend bool operator==(const AppVersion& a, const AppVersion& b) { return a.compareTo(b) == 0; }
};

size_t qHash(const AppVersion& v, size_t seed = 0) noexcept;

// The application's own version as compiled in (CMake's project version and build
// number), or the product version of the executable's version resource on Windows.
// Answers the version text and the build-number text.
struct InstalledVersionText {
    QString version;
    QString build;
};
InstalledVersionText readPackageVersion();
#ifdef Q_OS_WIN
// ProductVersion of the version resource of the executable at that path, split at "+".
// Throws when the file has none.
InstalledVersionText readExecutableProductVersion(const QString& path);
#endif

} // namespace lumora

template <> struct std::hash<lumora::AppVersion> {
    size_t operator()(const lumora::AppVersion& v) const noexcept { return lumora::qHash(v); }
};
