#pragma once
// A real full disk: a tiny tmpfs mounted over a folder, then filled. Mounting
// needs root (as in the development container and CI); elsewhere the tests
// that need it skip.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

namespace lumora::test {

class TinyDisk {
public:
    // Mounts a tmpfs of this size over `folder` (created when missing).
    explicit TinyDisk(QString folder, int kibibytes = 256) : m_folder(std::move(folder))
    {
        QDir().mkpath(m_folder);
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=%1k").arg(kibibytes), QStringLiteral("tmpfs"), m_folder})
            == 0;
    }
    ~TinyDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return m_mounted; }

    // Fills the disk to the last byte with a file of its own.
    void fill()
    {
        QFile filler(QDir(m_folder).filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
    }
    // Frees the room again.
    void drain() { QFile::remove(QDir(m_folder).filePath(QStringLiteral(".filler"))); }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace lumora::test
