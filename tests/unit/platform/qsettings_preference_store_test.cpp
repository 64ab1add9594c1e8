/*
 * Writes and reads real INI files in a temporary folder: texts and flags must survive reopening,
 * flags typed by hand are read leniently, and a path that cannot be read gives no store. The
 * opener returns a coroutine that yields the store or null, while the store can also be
 * constructed directly on a path. A read gives nullopt for an absent key, which callers must keep
 * apart from a stored empty text.
 */
#include "platform/qsettings_preference_store.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::runTask;

TEST(QSettingsPreferenceStore, TextsAndFlagsSurviveReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    {
        auto store = runTask(QSettingsPreferenceStoreOpener(path).open());
        ASSERT_TRUE(store);
        EXPECT_EQ(store->readText(QStringLiteral("deviceId")), std::nullopt);
        EXPECT_EQ(store->readFlag(QStringLiteral("accessActive")), std::nullopt);
        store->writeText(QStringLiteral("deviceId"), QStringLiteral("win-abc"));
        // Comma, semicolon, equals sign, quote and brackets have a meaning in INI files, so they
        // come back intact only if the writer escapes or quotes them.
        store->writeText(QStringLiteral("lastConnectedServer"), QStringLiteral("Германия, =;\"[x]"));
        // Must come back as an empty text; nullopt would say it was never stored.
        store->writeText(QStringLiteral("accessUntil"), QString());
        store->writeFlag(QStringLiteral("accessActive"), true);
        store->writeFlag(QStringLiteral("trialUsed"), false);
        // The values are flushed and the store destroyed before the file is opened again, so the
        // second store can know them only from disk.
        store->flush();
    }
    auto reopened = runTask(QSettingsPreferenceStoreOpener(path).open());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->readText(QStringLiteral("deviceId")), QStringLiteral("win-abc"));
    EXPECT_EQ(reopened->readText(QStringLiteral("lastConnectedServer")), QStringLiteral("Германия, =;\"[x]"));
    EXPECT_EQ(reopened->readText(QStringLiteral("accessUntil")), QString());
    EXPECT_EQ(reopened->readFlag(QStringLiteral("accessActive")), true);
    EXPECT_EQ(reopened->readFlag(QStringLiteral("trialUsed")), false);
}

TEST(QSettingsPreferenceStore, FlagsWrittenByHandAreReadLeniently)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    {
        // The block closes the file, which puts its content on disk before the store reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QSettings keeps keys without a group under [General]. Case does not matter in "False",
        // and "maybe" is neither true nor false, so it reads as nullopt as a flag but stays
        // readable as text.
        file.write("[General]\na=true\nb=1\nc=False\nd=0\ne=maybe\n");
    }
    QSettingsPreferenceStore store(path);
    EXPECT_EQ(store.readFlag(QStringLiteral("a")), true);
    EXPECT_EQ(store.readFlag(QStringLiteral("b")), true);
    EXPECT_EQ(store.readFlag(QStringLiteral("c")), false);
    EXPECT_EQ(store.readFlag(QStringLiteral("d")), false);
    EXPECT_EQ(store.readFlag(QStringLiteral("e")), std::nullopt);
    EXPECT_EQ(store.readText(QStringLiteral("e")), QStringLiteral("maybe"));
}

TEST(QSettingsPreferenceStore, UnreadableStoreDoesNotOpen)
{
    QTemporaryDir dir;
    // A folder where the file should be cannot be read as a store.
    EXPECT_EQ(runTask(QSettingsPreferenceStoreOpener(dir.path()).open()), nullptr);
}
