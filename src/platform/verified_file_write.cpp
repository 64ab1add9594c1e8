#include "platform/verified_file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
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

} // namespace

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
    const bool opened = readers == FileReaders::OwnerOnly
                            ? file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                            : file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!opened)
        return failure(file.errorString());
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

    std::error_code error;
    std::filesystem::rename(nativePath(temp), nativePath(path), error); // replaces the old file at once
    if (error)
        return failure(QString::fromLocal8Bit(error.message().c_str()));
    return std::nullopt;
}

} // namespace lumora
