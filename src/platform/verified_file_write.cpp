#include "platform/verified_file_write.h"

#include "platform/owner_only_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

namespace lumora {

namespace {

// Data written but still in the operating system's cache may yet fail to reach the disk.
bool syncToDisk(QFile& file)
{
    const int fd = file.handle();
    if (fd < 0)
        return false;
#ifdef Q_OS_WIN
    return ::_commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

std::filesystem::path nativePath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

#ifdef Q_OS_WIN
QString windowsErrorText(DWORD code)
{
    return QStringLiteral("Windows error %1").arg(code);
}

// Creates the file with its owner-only access list already in place: it never has
// the folder's (which may let others read it) for even a moment.
bool createOwnerOnly(QFile& file, const QString& path, const QString& userSid, QString& error)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring sddl = ownerOnlySddl(userSid).toStdWString();
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        error = QStringLiteral("cannot build its access list (%1)").arg(windowsErrorText(GetLastError()));
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        error = windowsErrorText(createError);
        return false;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        error = QStringLiteral("cannot use the file's handle");
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        error = file.errorString();
        return false;
    }
    return true;
}
#endif

} // namespace

// For 1,000 bytes the limit is 66,536 free bytes. A volume that cannot be examined counts as
// having room, so the failure is not blamed on a full disk.
bool diskLacksRoom(const QString& folder, qint64 needed)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid())
        return false;
    // A little room beyond the content: a file takes whole blocks.
    return storage.bytesAvailable() < needed + 64 * 1024;
}

std::optional<FileWriteFailure> writeFileVerified(const QString& path, const QByteArray& content, FileReaders readers)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString temp = path + QStringLiteral(".new-") + QString::number(QRandomGenerator::global()->generate(), 16);
    auto failure = [&](const QString& what) {
        QFile::remove(temp);
        return FileWriteFailure{diskLacksRoom(folder, content.size()),
                                QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), what)};
    };

    QFile file(temp);
    // Created with its final permissions: no moment in which others may open it.
#ifdef Q_OS_WIN
    std::optional<QString> userSid;
    if (readers == FileReaders::OwnerOnly) {
        userSid = currentUserSid();
        if (!userSid)
            return failure(QStringLiteral("the user this program runs as is unknown (%1)")
                               .arg(windowsErrorText(GetLastError())));
        QString error;
        if (!createOwnerOnly(file, temp, *userSid, error))
            return failure(error);
    } else if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return failure(file.errorString());
    }
#else
    const bool opened = readers == FileReaders::OwnerOnly
                            ? file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                            : file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!opened)
        return failure(file.errorString());
#endif
    const bool written = file.write(content) == content.size() && file.flush() && syncToDisk(file);
    const QString writeError = file.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return failure(writeError);

    // What is on the disk now, not what we meant to write.
    QFile check(temp);
    if (!check.open(QIODevice::ReadOnly))
        return failure(check.errorString());
    const QByteArray onDisk = check.readAll();
    check.close();
    if (onDisk != content)
        return failure(QStringLiteral("the written content reads back differently (%1 of %2 bytes)")
                           .arg(onDisk.size())
                           .arg(content.size()));

#ifdef Q_OS_WIN
    // Who may open it, as the system now holds it, before it takes the old file's place.
    if (userSid) {
        if (const auto fault = ownerOnlyAccessFault(temp, *userSid))
            return failure(*fault);
    }
#endif

    std::error_code error;
    std::filesystem::rename(nativePath(temp), nativePath(path), error); // replaces the old file at once
    if (error)
        return failure(QString::fromLocal8Bit(error.message().c_str()));
    return std::nullopt;
}

} // namespace lumora
