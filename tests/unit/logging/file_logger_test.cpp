/*
 * Checks the rotating log through real files in a folder that the fixture places by way of
 * environment variables. A test seeds old files, queues lines with write(), runs the task from
 * pending() until the queue is on disk and then reads the files back. Reading before that wait
 * would race with the writer; only the test of the destructor leaves it out. The time stamp format
 * is checked separately, without files.
 */
#include "logging/safe_file_logger.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::runTask;

namespace {
class FileLoggerTest : public lumora::test::TempEnvFixture {
protected:
    QString dir() const { return localAppData() + "/LumoraVPN/logs"; }
    QString path(const QString& name) const { return dir() + "/" + name; }
    // A file that is missing or cannot be opened reads as empty, so tests that care about absence
    // ask QFile::exists instead.
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The assertion ends only this helper, not the calling test. The file is closed on return, so
    // the content is on disk before a logger looks at its size.
    void put(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(dir());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QStringList messages(const QString& name) const
    {
        QStringList out;
        for (const QString& line : QString::fromUtf8(read(name)).split("\r\n", Qt::SkipEmptyParts))
            out << line.section(' ', 1);
        return out;
    }
};
} // namespace

// The folder is worked out anew on each call. The removals add up: first LOCALAPPDATA goes, then
// USERPROFILE as well, which leaves the current directory.
TEST_F(FileLoggerTest, FolderFallbacks)
{
    EXPECT_EQ(QDir::fromNativeSeparators(SafeFileLogger::directoryPath()), dir());
    m_env.unset("LOCALAPPDATA");
    EXPECT_EQ(QDir::fromNativeSeparators(SafeFileLogger::directoryPath()),
              userProfile() + "/AppData/Local/LumoraVPN/logs");
    m_env.unset("USERPROFILE");
    EXPECT_EQ(QDir::fromNativeSeparators(SafeFileLogger::directoryPath()),
              QDir::currentPath() + "/AppData/Local/LumoraVPN/logs");
}

TEST_F(FileLoggerTest, WritesRedactedTimestampedLinesInOrderAcrossRotation)
{
    // Exactly 512 KiB, the size at which the next write rotates. The old content must therefore
    // arrive whole in lumora.1.log, with none of the ten lines added to it.
    put("lumora.log", QByteArray(524288, 'x'));
    SafeFileLogger logger;
    for (int i = 0; i < 10; ++i)
        logger.write(QString("line %1 Bearer secret%1 Привет").arg(i));
    runTask(logger.pending());
    EXPECT_EQ(read("lumora.1.log").size(), 524288);
    const QStringList lines = messages("lumora.log");
    ASSERT_EQ(lines.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lines[i], QString("line %1 Bearer [redacted] Привет").arg(i));
    const QByteArray raw = read("lumora.log");
    // The log is UTF-8 without a byte order mark.
    EXPECT_FALSE(raw.startsWith("\xEF\xBB\xBF"));
    // Three or six digits are accepted because the microseconds are left out when they are zero.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?Z ")
                    .match(QString::fromUtf8(raw))
                    .hasMatch());
}

TEST_F(FileLoggerTest, RotationThresholdAndShift)
{
    // One byte below the limit. The size is looked at before a line is written, so "first" is
    // still appended and carries the file past the limit; "second" then finds it too large and
    // rotates.
    put("lumora.log", QByteArray(524287, 'a'));
    // Each old file holds its own number, which makes the shift visible afterwards.
    for (int n = 1; n <= 5; ++n)
        put(QString("lumora.%1.log").arg(n), QByteArray::number(n));
    SafeFileLogger logger;
    logger.write("first");
    runTask(logger.pending());
    EXPECT_EQ(read("lumora.1.log"), "1"); // below the limit: appended, no rotation
    EXPECT_TRUE(read("lumora.log").endsWith(" first\r\n"));
    logger.write("second");
    runTask(logger.pending());
    EXPECT_TRUE(read("lumora.1.log").endsWith(" first\r\n"));
    // File n now holds n - 1: lumora.5.log says 4, and the former fifth file is dropped instead of
    // becoming a sixth.
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ(read(QString("lumora.%1.log").arg(n)), QByteArray::number(n - 1));
    EXPECT_FALSE(QFile::exists(path("lumora.6.log")));
    EXPECT_EQ(messages("lumora.log"), QStringList{"second"});
}

// A runaway line costs one capped line, not the history: before the cap, five
// 5 MB lines pushed every earlier file out of the rotation.
TEST_F(FileLoggerTest, LongLinesAreCutAfterRedaction)
{
    SafeFileLogger logger;
    logger.write("before");
    // 5242880 characters, ten times the rotation limit, so a single uncut line would force a
    // rotation.
    const QString huge = QString(5 << 20, u'y');
    for (int i = 0; i < 5; ++i)
        logger.write(huge);
    // The secret straddles the limit: it is redacted before the line is cut.
    logger.write(QString(8170, u'z') + " Bearer abcdefghijklmnopqrstuvwxyz0123456789");
    runTask(logger.pending());
    // Five lines of about 8 KB and the two others come to roughly 50 KB, far below the limit.
    EXPECT_FALSE(QFile::exists(path("lumora.1.log")));
    const QStringList lines = messages("lumora.log");
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "before");
    // The cut mark counts what was dropped: 5242880 - 8192 = 5234688.
    EXPECT_TRUE(lines[1] == QString(8192, u'y') + QString(" … (%1 bytes cut)").arg((5 << 20) - 8192));
    // Redacted, the line has 8170 + 18 = 8188 characters and fits, so it carries no cut mark.
    // Unredacted it had 8214.
    EXPECT_TRUE(lines[6] == QString(8170, u'z') + " Bearer [redacted]") << lines[6].right(40).toStdString();
    EXPECT_FALSE(read("lumora.log").contains("abcdefghij"));
}

// Each existing file moves up by one and a gap moves with it: 3 becomes 4, and since there was no
// 2, no new 3 appears.
TEST_F(FileLoggerTest, GapsAreCarriedAlong)
{
    put("lumora.log", QByteArray(600000, 'a'));
    put("lumora.3.log", "three");
    SafeFileLogger logger;
    logger.write("x");
    runTask(logger.pending());
    EXPECT_EQ(read("lumora.4.log"), "three");
    EXPECT_FALSE(QFile::exists(path("lumora.3.log")));
    EXPECT_FALSE(QFile::exists(path("lumora.2.log")));
}

TEST_F(FileLoggerTest, LineLostWhileFolderBlockedNextOneWritten)
{
    // A file where the folder should be makes folder creation fail.
    QDir().mkpath(localAppData());
    {
        // The inner scope closes the file before the logger starts, leaving a plain file in the
        // folder's place.
        QFile blocker(localAppData() + "/LumoraVPN");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    SafeFileLogger logger;
    logger.write("lost");
    // The task has to finish even though the line could not be written; otherwise the test would
    // hang here.
    runTask(logger.pending());
    QFile::remove(localAppData() + "/LumoraVPN");
    // The folder is tried again for a later line, but the lost line is not kept for another
    // attempt.
    logger.write("kept");
    runTask(logger.pending());
    EXPECT_EQ(messages("lumora.log"), QStringList{"kept"});
}

TEST_F(FileLoggerTest, WriteReturnsAtOnceAndDestructionFlushes)
{
    {
        // pending() is deliberately not run here, so the line can reach the disk only through the
        // destructor at the end of this scope.
        SafeFileLogger logger;
        logger.write("queued");
        EXPECT_FALSE(QFile::exists(path("lumora.log"))); // nothing written synchronously
    }
    EXPECT_EQ(messages("lumora.log"), QStringList{"queued"});
}

TEST(SafeFileLoggerTimestamp, MicrosecondsOnlyWhenNotZero)
{
    using namespace std::chrono;
    // A whole second, so each fraction below comes from what is added: 123 ms prints three digits,
    // 123456 µs six, and nothing prints .000.
    const system_clock::time_point base{seconds(1798000000)};
    EXPECT_EQ(SafeFileLogger::timestamp(base + milliseconds(123)), "2026-12-23T04:26:40.123Z");
    EXPECT_EQ(SafeFileLogger::timestamp(base + microseconds(123456)), "2026-12-23T04:26:40.123456Z");
    EXPECT_EQ(SafeFileLogger::timestamp(base), "2026-12-23T04:26:40.000Z");
}
