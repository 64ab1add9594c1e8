// The preference file written through the home state never holds a credential
// in the clear; plain legacy values are upgraded; unreadable ones count as absent.
#include "account_home_fixture.h"

#include "app/preference_keys.h"
#include "logging/safe_file_logger.h"
#include "support/tiny_disk.h"

#include <QDir>
#include <functional>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

class StoredCredentials : public AccountHomeTest {
protected:
    // Joins the text of the files in the log directory so that a test can search or count phrases
    // across them. A missing directory or an unopened file adds nothing. Log writing runs as a
    // task, so callers first wait on fileLogger().pending().
    QString logText() const
    {
        QString all;
        for (const QFileInfo& file : QDir(SafeFileLogger::directoryPath()).entryInfoList(QDir::Files)) {
            QFile f(file.absoluteFilePath());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
};

} // namespace

// The first run obtains a token and a configuration value, the file is then inspected at rest, and
// a second run has to load both back from it.
TEST_F(StoredCredentials, TokenAndConfigurationValueAreStoredOnlyProtected)
{
    LumoraHomeState& state = start();
    // The account is addressed by the token that the start obtained, so this has to follow
    // start().
    sandbox().setAccount({{"token", state.fields().authToken.toStdString()}, {"config", {{"mode", "subscription"}}}});
    const QString value = runTask(state.fetchVpnConfigValue());
    const QString token = state.fields().authToken;
    // An empty string is contained in any text, so the two contains() checks below would mean
    // nothing without these guards.
    ASSERT_FALSE(token.isEmpty());
    ASSERT_FALSE(value.isEmpty());
    stop();

    const QString file = prefsFileText();
    EXPECT_FALSE(file.contains(token));
    EXPECT_FALSE(file.contains(value));
    // Missing clear text would also be true of a file that holds no credentials at all; the prefix
    // shows that each value was written, in protected form.
    for (const char* key : {"authToken", "vpnSubscriptionUrl"})
        EXPECT_TRUE(storedText(key).startsWith(UserCredentialProtector::protectedPrefix())) << key;

    // A new state has only the file to load from, so equal values prove that the protected form
    // opens again.
    LumoraHomeState& again = start();
    EXPECT_EQ(again.fields().authToken, token);
    EXPECT_EQ(again.fields().vpnSubscriptionUrl, value);
}

TEST_F(StoredCredentials, PlainLegacyValuesAreReadAndReplacedAtTheNextSave)
{
    // The token belongs to an existing sandbox account, so the start can use it without
    // registering a device.
    const QString token = sandbox().createAccount({{"accessDays", 10}});
    storePreferences({{"authToken", token}, {"vpnSubscriptionUrl", QStringLiteral("https://legacy.example/sub/1")}});
    LumoraHomeState& state = start();
    EXPECT_EQ(state.fields().authToken, token);
    EXPECT_EQ(state.fields().vpnSubscriptionUrl, QStringLiteral("https://legacy.example/sub/1"));
    // No registration shows that the plain token was accepted as it stood, not replaced by a new
    // one.
    EXPECT_EQ(requestCount("/api/app/register-device"), 0);
    EXPECT_TRUE(state.fields().accessActive);
    // The start's synchronisation saved: both are protected now.
    EXPECT_FALSE(prefsFileText().contains(token));
    EXPECT_FALSE(prefsFileText().contains(QStringLiteral("legacy.example")));
}

TEST_F(StoredCredentials, ValueThatCannotBeOpenedCountsAsAbsentAndIsNeverLogged)
{
    // Protected for another user (a key this one does not have).
    UserCredentialProtector otherUser(root() + "/other/credentials.key");
    const QString foreign = otherUser.protect(QStringLiteral("tok_of_another_user"));
    // Two ways to be unreadable: a complete value made with another key, and one whose body is far
    // too short.
    storePreferences({{"authToken", foreign}, {"vpnSubscriptionUrl", QStringLiteral("lumora-protected:gcm1:AAAA")}});
    LumoraHomeState& state = start();
    EXPECT_NE(state.fields().authToken, QStringLiteral("tok_of_another_user"));
    EXPECT_FALSE(state.fields().authToken.isEmpty()); // registered afresh
    EXPECT_EQ(requestCount("/api/app/register-device"), 1);
    // A new registration replaces the token, but nothing in this start supplies a new
    // configuration value, so it stays empty.
    EXPECT_EQ(state.fields().vpnSubscriptionUrl, QString());
    runTask(state.fileLogger().pending());
    for (const QString& text : {debug->lines.join(u'\n'), logText()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("tok_of_another_user")));
        // Skips the prefix and five more characters, then takes 16 characters of the body. A log
        // line that merely names the format passes, while one that quotes part of the stored value
        // fails.
        EXPECT_FALSE(text.contains(foreign.mid(UserCredentialProtector::protectedPrefix().size() + 5, 16)));
    }
}

// A key file that cannot be used: the start keeps working as before, the stored
// credentials are kept instead of being overwritten with empty values, and the
// reason is logged once per start.
TEST_F(StoredCredentials, UnusableKeyFileKeepsStoredValuesAndIsLoggedOncePerStart)
{
    const QString elsewhere = root() + "/elsewhere/credentials.key";
    struct Case {
        const char* name;
        // Puts the key path into the unusable condition. It returns void because the ASSERT macros
        // used inside need that.
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"a directory", [&] { QDir().mkpath(keyPath()); }},
        {"a symbolic link",
         [&] {
             UserCredentialProtector(elsewhere).protect(QStringLiteral("x")); // a good key, elsewhere
             // Creating a link does not create missing folders, so the parent has to exist first.
             QDir().mkpath(QFileInfo(keyPath()).absolutePath());
             ASSERT_TRUE(QFile::link(elsewhere, keyPath()));
         }},
        {"another owner's file",
         [&] {
             // The result is dropped; the call is there for the key file it leaves at keyPath(),
             // which then changes owner.
             UserCredentialProtector(keyPath()).protect(QStringLiteral("x"));
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(keyPath()).constData(), 65534, 65534), 0);
             }
         }},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "another owner's file" && ::geteuid() != 0)
            continue; // only root can give a file away
        SCOPED_TRACE(c.name);
        // remove() deletes a file or the link itself but fails on a directory; removeRecursively()
        // on the next line covers the directory case.
        QFile::remove(keyPath());
        QDir(keyPath()).removeRecursively();
        QFile::remove(prefsPath());
        // The counts below start from zero for each case, so the log directory has to be emptied
        // before the first run.
        QDir(SafeFileLogger::directoryPath()).removeRecursively();
        sandbox().clearRequests();
        const QString token = sandbox().createAccount({{"accessDays", 10}});
        const QString link = QStringLiteral("https://legacy.example/sub/1");
        storePreferences({{"authToken", token}, {"vpnSubscriptionUrl", link}});
        c.spoil();

        // The log is kept between the two runs, so each phrase is expected once after the first
        // and twice after the second. Several saves per run must not add more lines.
        for (int run = 1; run <= 2; ++run) {
            LumoraHomeState& state = start();
            EXPECT_EQ(state.fields().authToken, token);
            EXPECT_TRUE(state.fields().accessActive);
            state.savePreferences();
            state.savePreferences();
            runTask(state.fileLogger().pending());
            stop();
            // Without a usable key the values cannot be protected, so the file still holds the
            // plain text it was given.
            EXPECT_EQ(storedText("authToken"), token);
            EXPECT_EQ(storedText("vpnSubscriptionUrl"), link);
            EXPECT_EQ(logText().count(QStringLiteral("cannot be used")), run);
            EXPECT_EQ(logText().count(QStringLiteral("authToken: the new value could not be protected")), run);
        }
        EXPECT_EQ(requestCount("/api/app/register-device"), 0);
    }
}

// With the disk full a save must not replace the good preference file (a crash
// after an empty one would lose the token); the user is told once, the log says why.
TEST_F(StoredCredentials, FullDiskKeepsThePreferenceFileAndSaysSo)
{
    // Mounted before start() so that the first, good preference file is already written on the
    // small disk.
    TinyDisk disk(root() + "/prefs");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // Gives an empty array when the file cannot be opened, so the check that the good copy is not
    // empty also covers a missing file.
    auto fileBytes = [this] {
        QFile file(prefsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    LumoraHomeState& state = start();
    const QString token = state.fields().authToken;
    ASSERT_FALSE(token.isEmpty());
    const QByteArray good = fileBytes();
    ASSERT_FALSE(good.isEmpty());

    disk.fill();
    // Changes a field so that the failed saves have something new to write; the same value later
    // shows that the change survived in memory.
    state.update([](HomeFields& f) { f.lastSuccessfulNodeTag = QStringLiteral("FI-Reality-1"); });
    state.savePreferences();
    state.savePreferences();
    EXPECT_EQ(fileBytes(), good);
    // Two saves failed, yet the message is shown once.
    EXPECT_EQ(snacks.count(QStringLiteral("Не удалось сохранить настройки: недостаточно места на диске")), 1);
    runTask(state.fileLogger().pending());
    EXPECT_TRUE(logText().contains(QStringLiteral("preferences not saved: cannot write"))) << logText().toStdString();

    disk.drain();
    // The running state still holds the new tag, so with space available again this save writes
    // it.
    state.savePreferences();
    stop();
    LumoraHomeState& again = start();
    EXPECT_EQ(again.fields().authToken, token);
    EXPECT_EQ(again.fields().lastSuccessfulNodeTag, QStringLiteral("FI-Reality-1"));
    // The one registration belongs to the first start; the second one found its token in the file.
    EXPECT_EQ(requestCount("/api/app/register-device"), 1);
}

// A preference file grown with entries the program never wrote (a 2 MB value,
// random bytes as keys) shrinks to the program's own at the start's save,
// which says so once; the program's entries survive.
TEST_F(StoredCredentials, EntriesTheProgramDoesNotKnowAreDroppedOnce)
{
    const QString token = sandbox().createAccount({{"accessDays", 10}});
    QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
    {
        QFile file(prefsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray junk = "[General]\nauthToken=" + token.toUtf8() + "\nselectedServerCode=FI-Reality\n";
        junk += "padding=" + QByteArray(2 << 20, 'p') + "\n";
        for (int i = 0; i < 50; ++i)
            junk += "\x01\xfe\x80" + QByteArray::number(i) + "\xff=\x7f\x02\n";
        junk += "[Other]\nkey=1\n";
        file.write(junk);
    }
    LumoraHomeState& state = start();
    EXPECT_EQ(state.fields().authToken, token);
    EXPECT_EQ(state.fields().selectedServerCode, QStringLiteral("FI-Reality"));
    stop();
    const QString saved = prefsFileText();
    EXPECT_LT(saved.size(), 4096);
    EXPECT_FALSE(saved.contains(QStringLiteral("padding")));
    EXPECT_FALSE(saved.contains(QStringLiteral("Other")));
    EXPECT_FALSE(saved.contains(u'%')) << saved.toStdString();
    // Every entry the program writes is one it keeps at the next start.
    for (const QString& k : QSettings(prefsPath(), QSettings::IniFormat).allKeys())
        EXPECT_TRUE(key::all().contains(k)) << k.toStdString();

    start();
    EXPECT_EQ(home->fields().selectedServerCode, QStringLiteral("FI-Reality"));
    runTask(home->fileLogger().pending());
    EXPECT_EQ(logText().count(QStringLiteral("unknown entries dropped")), 1);
}
