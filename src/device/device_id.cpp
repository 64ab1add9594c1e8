/*
 * Finds or creates the identifier that stands for this Windows machine. resolveWindowsDeviceId
 * tries the machine GUID, then the stored copies, then the value from the preferences, and last
 * makes a new random one. Whatever it picks goes through persistWindowsDeviceId to the registry
 * and a file, which readPersistedWindowsDeviceId consults on a later run if the GUID cannot be
 * read. The registry is reached by running reg and parsing its printed output.
 */
#include "device/device_id.h"
#include "platform/app_paths.h"
#include "platform/process_runner.h"
#include "platform/verified_file_write.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace lumora {

namespace {
const QString kDeviceKey = QStringLiteral("HKCU\\Software\\LumoraVPN");
const QString kDeviceValue = QStringLiteral("DeviceId");
const QString kMachineKey = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Cryptography");
const QString kMachineValue = QStringLiteral("MachineGuid");

// 32 hex digits are the first 16 bytes of the 32-byte digest.
QString first32HexOfSha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}
} // namespace

bool isUsableWindowsDeviceId(const QString& text)
{
    // The 16 to 96 characters are counted after "windows_". A GUID-based identifier has 32 there
    // and a local one 38, "local_" plus 32. The match ignores outer blanks, so callers clean the
    // text before they store or return it.
    static const QRegularExpression pattern(QStringLiteral("^windows_[A-Za-z0-9_-]{16,96}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

QString cleanWindowsDeviceId(const QString& value) { return value.trimmed(); }

std::optional<QString> deviceIdFromMachineGuid(const QString& guid)
{
    // Case and outer blanks are levelled first, so the same GUID printed differently hashes to the
    // same identifier. Changing the hashed prefix below would change the identifier of each
    // machine that uses this path.
    const QString normalized = guid.trimmed().toLower();
    if (normalized.isEmpty())
        return std::nullopt;
    return QStringLiteral("windows_") + first32HexOfSha256(QStringLiteral("lumora:windows-machine:v1:") + normalized);
}

QString newWindowsDeviceId()
{
    // QRandomGenerator::system() draws from the operating system's secure source.
    QByteArray bytes(12, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // Twelve bytes become exactly 16 base64 characters. The time is hashed along with them, so the
    // result differs on each call and must be stored to stay stable.
    const QString random = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString source = QStringLiteral("lumora:windows-local:v1:%1:%2")
                               .arg(QDateTime::currentMSecsSinceEpoch())
                               .arg(random);
    return QStringLiteral("windows_local_") + first32HexOfSha256(source);
}

QString windowsDeviceStorePath()
{
    const QString base = environmentFolder("PROGRAMDATA");
    if (base.isEmpty())
        return QString();
    return joinPath(base, QStringLiteral("LumoraVPN/device.id"));
}

QString registryValueFromRegOutput(const QString& output, const QString& name)
{
    static const QRegularExpression runs(QStringLiteral("\\s+"));
    for (const QString& raw : output.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        // The size test below comes before the index, so a line that is just the name is not read
        // past its end. The blank required after the name keeps "DeviceId" from matching a value
        // called "DeviceIdOld".
        const QString line = raw.trimmed();
        // reg prints the name as it is stored, in whatever letter case.
        if (!line.startsWith(name, Qt::CaseInsensitive) || line.size() == name.size() || !line[name.size()].isSpace())
            continue;
        // A line such as "DeviceId REG_SZ abc" splits into name, type and data. Data from the
        // third part on is joined again with single spaces, so longer runs of blanks inside it
        // shrink. This relies on a name without blanks.
        const QStringList parts = line.split(runs, Qt::SkipEmptyParts);
        if (parts.size() < 3)
            continue;
        return parts.mid(2).join(u' ').trimmed();
    }
    return QString();
}

QCoro::Task<QString> readWindowsRegistryValue(QString key, QString name, SystemTools tools, DeviceIdLimits limits)
{
    ProcessSpec spec = tools.spec(SystemTool::Reg, {QStringLiteral("query"), key, QStringLiteral("/v"), name});
    spec.timeout = limits.regTimeout;
    spec.decoding = OutputDecoding::ConsoleCodePage;
    const ProcessOutcome outcome = co_await runProcess(spec);
    // A failed run gives an empty string, the same result as a value that is not there, so callers
    // need one test for both.
    if (!outcome.succeeded())
        co_return QString();
    co_return registryValueFromRegOutput(outcome.outputText(), name);
}

QCoro::Task<> persistWindowsDeviceId(QString id, SystemTools tools, DeviceIdLimits limits)
{
    // An identifier of the wrong form is dropped before either store is touched, so it cannot
    // replace a good one.
    const QString clean = cleanWindowsDeviceId(id);
    if (!isUsableWindowsDeviceId(clean))
        co_return;
    // "/f" overwrites without asking; otherwise reg would wait for an answer when the value
    // already exists.
    ProcessSpec spec = tools.spec(SystemTool::Reg, {QStringLiteral("add"), kDeviceKey, QStringLiteral("/v"), kDeviceValue,
                                                    QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
                                                    clean, QStringLiteral("/f")});
    spec.timeout = limits.regTimeout;
    // The outcome is not looked at, so the file below is written whether or not the registry took
    // the value.
    co_await runProcess(spec);

    const QString path = windowsDeviceStorePath();
    if (path.isEmpty())
        co_return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written whole or not at all: a crash or a full disk never leaves half an identifier.
    writeFileVerified(path, (clean + u'\n').toUtf8());
}

QCoro::Task<QString> readPersistedWindowsDeviceId(SystemTools tools, DeviceIdLimits limits)
{
    // The registry copy wins; the file is read when that copy is missing or malformed.
    const QString fromRegistry = cleanWindowsDeviceId(co_await readWindowsRegistryValue(kDeviceKey, kDeviceValue, tools, limits));
    if (isUsableWindowsDeviceId(fromRegistry))
        co_return fromRegistry;
    const QString path = windowsDeviceStorePath();
    if (path.isEmpty())
        co_return QString();
    QFile file(path);
    // An identifier is short; a huge file there is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        co_return QString();
    // Cleaning removes the line end that persistWindowsDeviceId appends.
    const QString fromFile = cleanWindowsDeviceId(QString::fromUtf8(file.readAll()));
    co_return isUsableWindowsDeviceId(fromFile) ? fromFile : QString();
}

QCoro::Task<QString> resolveWindowsDeviceId(QString fromPreferences, SystemTools tools, DeviceIdLimits limits)
{
    const auto machine = deviceIdFromMachineGuid(co_await readWindowsRegistryValue(kMachineKey, kMachineValue, tools, limits));
    if (machine) {
        // Stored again on each run, so that a later run that cannot read the GUID finds the same
        // identifier.
        co_await persistWindowsDeviceId(*machine, tools, limits);
        co_return *machine;
    }
    const QString persisted = co_await readPersistedWindowsDeviceId(tools, limits);
    if (!persisted.isEmpty()) {
        // Writing back refills a store that has lost its copy: a value found just in the file
        // returns to the registry.
        co_await persistWindowsDeviceId(persisted, tools, limits);
        co_return persisted;
    }
    // The preference value is the last one tried, and a malformed one gives way to a new
    // identifier.
    QString id = cleanWindowsDeviceId(fromPreferences);
    if (!isUsableWindowsDeviceId(id))
        id = newWindowsDeviceId();
    co_await persistWindowsDeviceId(id, tools, limits);
    co_return id;
}

} // namespace lumora
