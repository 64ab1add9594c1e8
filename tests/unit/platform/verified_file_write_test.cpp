// A file is replaced only by content proven on disk: with the disk full (a real
// tiny tmpfs) or a file-size limit, the old file stays whole.
#include "platform/qsettings_preference_store.h"
#include "platform/verified_file_write.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/tiny_disk.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace lumora;
using lumora::test::TinyDisk;

namespace {

// The "<missing>" text tells a file that cannot be opened from one that is empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden files are listed too, so a temporary file left behind under a dot name is noticed.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(VerifiedFileWrite, WritesAndReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.json"));
    // The function returns nullopt on success and a description of the failure otherwise.
    ASSERT_EQ(writeFileVerified(path, "first"), std::nullopt);
    ASSERT_EQ(writeFileVerified(path, "second, longer"), std::nullopt);
    EXPECT_EQ(contentOf(path), "second, longer");
    // Empty content is a valid write: the file stays and is empty, with no tail of the longer
    // text.
    ASSERT_EQ(writeFileVerified(path, QByteArray()), std::nullopt);
    EXPECT_EQ(contentOf(path), QByteArray());
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("a.json")});
}

TEST(VerifiedFileWrite, FullDiskKeepsTheOldFile)
{
    QTemporaryDir dir;
    // Mounting needs rights that an ordinary test run lacks, so the test is skipped there; the
    // file-size test below covers a failed write without them.
    TinyDisk disk(dir.filePath(QStringLiteral("disk")));
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = dir.filePath(QStringLiteral("disk/lumora-sing-box.json"));
    ASSERT_EQ(writeFileVerified(path, "{\"good\": true}"), std::nullopt);
    disk.fill();

    // Ten bytes would fit in the space the old file already holds. That even this write fails
    // shows the new content goes to a file of its own first, which is why the old one survives.
    for (const int size : {10, 64 * 1024}) {
        const auto failure = writeFileVerified(path, QByteArray(size, 'n'));
        ASSERT_TRUE(failure.has_value()) << size;
        EXPECT_TRUE(failure->diskFull) << size;
        EXPECT_TRUE(failure->detail.contains(QStringLiteral("lumora-sing-box.json"))) << failure->detail.toStdString();
        EXPECT_EQ(contentOf(path), "{\"good\": true}") << size;
    }
    // Two failed writes have left no partial file, which would keep using up the full disk.
    EXPECT_EQ(filesIn(dir.filePath(QStringLiteral("disk"))),
              (QStringList{QStringLiteral(".filler"), QStringLiteral("lumora-sing-box.json")}));

    // Once there is room, the same path can be written again with no other step.
    disk.drain();
    EXPECT_EQ(writeFileVerified(path, "{\"new\": 1}"), std::nullopt);
    EXPECT_EQ(contentOf(path), "{\"new\": 1}");
}

// The same fault without root: a file-size limit makes the write fail part-way.
TEST(VerifiedFileWrite, FailedWriteUnderAFileSizeLimitKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    ASSERT_EQ(writeFileVerified(path, "[General]\nx=1\n"), std::nullopt);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the function can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // back without special rights. At 4096 bytes, the 64 KiB write gets started and then fails.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failure = writeFileVerified(path, QByteArray(64 * 1024, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are restored before the checks, because a failing ASSERT leaves
    // the test at once and later tests would inherit the small limit.
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(failure.has_value());
    // The disk has room; only the limit was hit, so the failure must not be reported as a full
    // disk.
    EXPECT_FALSE(failure->diskFull);
    EXPECT_EQ(contentOf(path), "[General]\nx=1\n");
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("prefs.ini")});
}

// The store writes its INI file itself; QSettings must read every value back.
TEST(QSettingsPreferenceStoreFile, ValuesReadBackByQSettings)
{
    // Each text is hard for INI in its own way. Outer spaces are trimmed unless quoted, a comma
    // would make a list, and a leading @ marks a typed value. After the bell character comes "a1":
    // written as a bare hex escape, \x7 would run on into these digits and read as \x7a1. The
    // emoji takes two UTF-16 units.
    const QMap<QString, QVariant> values = {
        {QStringLiteral("plain"), QStringLiteral("win-abc")},
        {QStringLiteral("cyrillic"), QStringLiteral("Германия, =;\"[x]")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("spaces"), QStringLiteral("  padded  ")},
        {QStringLiteral("escapes"), QStringLiteral("back\\slash \"quoted\" tab\tline\nreturn\r")},
        {QStringLiteral("control"), QStringLiteral("bell\u0007a1 nul\u0000b")},
        {QStringLiteral("atSign"), QStringLiteral("@Variant(not really)")},
        {QStringLiteral("atAlone"), QStringLiteral("@")},
        {QStringLiteral("emoji"), QStringLiteral("😀 ok")},
        {QStringLiteral("protected"), QStringLiteral("lumora-protected:gcm1:AAECAwQ+/w==")},
        {QStringLiteral("flagOn"), true},
        {QStringLiteral("flagOff"), false},
        {QStringLiteral("last_windows_update_check_at"), QStringLiteral("2026-12-15T10:00:00.000")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    ASSERT_EQ(writeFileVerified(path, iniFileContent(values)), std::nullopt);
    QSettings reader(path, QSettings::IniFormat);
    ASSERT_EQ(reader.status(), QSettings::NoError);
    // An equal count shows that no key was dropped, split in two or added.
    EXPECT_EQ(reader.allKeys().size(), values.size());
    // An INI file holds only text, so a flag is compared as "true" or "false".
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(reader.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
}

TEST(QSettingsPreferenceStoreFile, FlushOnAFullDiskKeepsTheFileAndTheValues)
{
    QTemporaryDir dir;
    TinyDisk disk(dir.filePath(QStringLiteral("prefs")));
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = dir.filePath(QStringLiteral("prefs/lumora.ini"));
    QSettingsPreferenceStore store(path);
    store.writeText(QStringLiteral("authToken"), QStringLiteral("stored"));
    ASSERT_EQ(store.flush(), std::nullopt);
    // Keeps the exact bytes, since a file with the same values but rewritten would also mean that
    // the failed flush had touched it.
    const QByteArray good = contentOf(path);

    disk.fill();
    // The write changes the store in memory; only flush meets the full disk.
    store.writeText(QStringLiteral("last_windows_update_check_at"), QStringLiteral("2026-12-15T10:00:00.000"));
    const auto failure = store.flush();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->diskFull);
    EXPECT_EQ(contentOf(path), good);
    // The failed flush must not drop the pending value, so the running program goes on reading it.
    EXPECT_EQ(store.readText(QStringLiteral("last_windows_update_check_at")), QStringLiteral("2026-12-15T10:00:00.000"));

    // Nothing is lost: the next flush with room writes what is pending.
    disk.drain();
    // The value is not written again, so this flush can save it only if the store still counts it
    // as pending after the failure.
    EXPECT_EQ(store.flush(), std::nullopt);
    QSettingsPreferenceStore reopened(path);
    EXPECT_EQ(reopened.readText(QStringLiteral("authToken")), QStringLiteral("stored"));
    EXPECT_EQ(reopened.readText(QStringLiteral("last_windows_update_check_at")),
              QStringLiteral("2026-12-15T10:00:00.000"));
}
