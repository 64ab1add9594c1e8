// The preference file written through the home state never holds a credential
// in the clear; plain legacy values are upgraded; unreadable ones count as absent.
#include "account_home_fixture.h"

#include "logging/safe_file_logger.h"

#include <QDir>

using namespace lumora;
using namespace lumora::test;

namespace {

class StoredCredentials : public AccountHomeTest {
protected:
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

TEST_F(StoredCredentials, TokenAndConfigurationValueAreStoredOnlyProtected)
{
    LumoraHomeState& state = start();
    sandbox().setAccount({{"token", state.fields().authToken.toStdString()}, {"config", {{"mode", "subscription"}}}});
    const QString value = runTask(state.fetchVpnConfigValue());
    const QString token = state.fields().authToken;
    ASSERT_FALSE(token.isEmpty());
    ASSERT_FALSE(value.isEmpty());
    stop();

    const QString file = prefsFileText();
    EXPECT_FALSE(file.contains(token));
    EXPECT_FALSE(file.contains(value));
    for (const char* key : {"authToken", "vpnSubscriptionUrl"})
        EXPECT_TRUE(storedText(key).startsWith(UserCredentialProtector::protectedPrefix())) << key;

    LumoraHomeState& again = start();
    EXPECT_EQ(again.fields().authToken, token);
    EXPECT_EQ(again.fields().vpnSubscriptionUrl, value);
}

TEST_F(StoredCredentials, PlainLegacyValuesAreReadAndReplacedAtTheNextSave)
{
    const QString token = sandbox().createAccount({{"accessDays", 10}});
    storePreferences({{"authToken", token}, {"vpnSubscriptionUrl", QStringLiteral("https://legacy.example/sub/1")}});
    LumoraHomeState& state = start();
    EXPECT_EQ(state.fields().authToken, token);
    EXPECT_EQ(state.fields().vpnSubscriptionUrl, QStringLiteral("https://legacy.example/sub/1"));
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
    storePreferences({{"authToken", foreign}, {"vpnSubscriptionUrl", QStringLiteral("lumora-protected:gcm1:AAAA")}});
    LumoraHomeState& state = start();
    EXPECT_NE(state.fields().authToken, QStringLiteral("tok_of_another_user"));
    EXPECT_FALSE(state.fields().authToken.isEmpty()); // registered afresh
    EXPECT_EQ(requestCount("/api/app/register-device"), 1);
    EXPECT_EQ(state.fields().vpnSubscriptionUrl, QString());
    runTask(state.fileLogger().pending());
    for (const QString& text : {debug->lines.join(u'\n'), logText()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("tok_of_another_user")));
        EXPECT_FALSE(text.contains(foreign.mid(UserCredentialProtector::protectedPrefix().size() + 5, 16)));
    }
}
