/*
 * Parses, orders, prints and hashes four-part version values, and reads the application's own
 * version as two texts that suit the parser. On Windows these come from the running executable's
 * version resource, elsewhere from build-time macros. Parsing answers nullopt for bad text, while
 * a missing version resource throws.
 */
#include "version/app_version.h"
#include "lumora/build_config.h"

#include <QHashFunctions>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QDir>
#include <stdexcept>
#include <windows.h>
#endif

namespace lumora {

namespace {
// An empty, non-numeric or overflowing text gives nullopt, which keeps "no number" apart from a
// real 0.
std::optional<qint64> readInteger(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<AppVersion> AppVersion::tryParse(const QString& version, const QString& build)
{
    // ECMAScript semantics: \d is ASCII digits only, \s includes the Unicode spaces.
    static const QString space = QStringLiteral(
        "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");
    // The arg() call fills both %1 places with the whitespace class. The anchors demand the whole
    // text: " 1.2.3+4 " matches, while "1.2" and "v1.2.3" do not.
    static const QRegularExpression pattern(QStringLiteral("^%1*([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:\\+([0-9]+))?%1*$").arg(space));
    const auto match = pattern.match(version);
    if (!match.hasMatch())
        return std::nullopt;
    AppVersion v;
    bool ok1 = false, ok2 = false, ok3 = false;
    v.major = match.captured(1).toLongLong(&ok1);
    v.minor = match.captured(2).toLongLong(&ok2);
    v.patch = match.captured(3).toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt; // beyond 64 bits
    const std::optional<qint64> p = readInteger(build);
    std::optional<qint64> q;
    if (match.hasCaptured(4)) {
        bool ok = false;
        const qint64 value = match.captured(4).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        q = value;
    }
    // A positive separate build wins, then the suffix, then a separate build that is not positive.
    // For "1.2.3+4", build "7" gives 7 and build "0" gives 4; with neither number the field stays
    // 0.
    if (p && *p > 0)
        v.build = *p;
    else if (q)
        v.build = *q;
    else if (p)
        v.build = *p;
    return v;
}

int AppVersion::compareTo(const AppVersion& other) const
{
    const qint64 mine[] = {major, minor, patch, build};
    const qint64 theirs[] = {other.major, other.minor, other.patch, other.build};
    // The first differing part decides, so 1.10.0 is above 1.9.9 and the build matters only when
    // the other three are equal.
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}

QString AppVersion::versionName() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString AppVersion::display() const { return versionName() + u'+' + QString::number(build); }

size_t qHash(const AppVersion& v, size_t seed) noexcept
{
    // Hashes the same four fields that equality compares, so equal versions have equal hashes.
    return qHashMulti(seed, v.major, v.minor, v.patch, v.build);
}

#ifdef Q_OS_WIN
InstalledVersionText readExecutableProductVersion(const QString& path)
{
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size > 0) {
        QByteArray data(int(size), '\0');
        if (GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
            wchar_t* value = nullptr;
            UINT length = 0;
            // Only the 040904b0 string table is searched; a product version stored under another
            // table ends in the throw below. The value points into data, so it is copied to a
            // QString while that buffer lives.
            if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                               reinterpret_cast<void**>(&value), &length) && value && length > 0) {
                const QString product = QString::fromWCharArray(value).trimmed();
                const qsizetype plus = product.indexOf(u'+');
                if (plus < 0)
                    return {product, QString()};
                // "1.2.3+4" splits into "1.2.3" and "4", without the plus sign.
                return {product.left(plus), product.mid(plus + 1)};
            }
        }
    }
    throw std::runtime_error("no product version in the executable's version resource");
}
#endif

InstalledVersionText readPackageVersion()
{
#ifdef Q_OS_WIN
    // The product version of our own executable's version resource, "1.2.3+4".
    return readExecutableProductVersion(QCoreApplication::applicationFilePath());
#else
    return {QStringLiteral(LUMORA_APP_VERSION_TEXT), QStringLiteral(LUMORA_BUILD_NUMBER_TEXT)};
#endif
}

} // namespace lumora
