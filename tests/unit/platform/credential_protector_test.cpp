/*
 * Tests how UserCredentialProtector turns credentials into protected text and back, using a
 * 32-byte key kept in a file. The key file appears only when protect first needs it; unprotect
 * never creates one. A protected value that cannot be opened gives nullopt, text without the
 * prefix comes back unchanged, and protect returns an empty text when it cannot get a key. A
 * second instance over the same path plays the next start of the program, so what it can read must
 * have come from the file. Permissions are read with POSIX stat.
 */
#include "platform/credential_protector.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumora;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's key. The folder is
// removed along with the fixture.
class CredentialProtectorTest : public ::testing::Test {
protected:
    // The default name lies two folders deep and neither folder exists at first, so the protector
    // has to create them.
    QString keyPath(const QString& name = QStringLiteral("cfg/LumoraVPN/credentials.key")) const
    {
        return m_dir.filePath(name);
    }
    // Gives the permission bits alone. The failure value 0xFFFF lies outside the 0777 mask, so a
    // missing file cannot pass for one with the expected mode.
    static unsigned mode(const QString& path)
    {
        struct stat info{};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return 0xFFFF;
        return info.st_mode & 0777;
    }

    QTemporaryDir m_dir;
};

// The base64 body of a protected value, and the value rebuilt from a changed body.
QByteArray sealedBytes(const QString& stored)
{
    // The text is prefix, scheme, colon, body. Base64 has no colon in its alphabet, so the last
    // colon is where the body starts, however many come before it.
    const qsizetype at = stored.lastIndexOf(u':');
    return QByteArray::fromBase64(stored.mid(at + 1).toLatin1());
}
QString withSealedBytes(const QString& stored, const QByteArray& bytes)
{
    // Keeps everything up to and including the last colon, so the prefix and scheme stay valid and
    // only the sealed bytes differ.
    const qsizetype at = stored.lastIndexOf(u':');
    return stored.left(at + 1) + QString::fromLatin1(bytes.toBase64());
}

} // namespace

TEST_F(CredentialProtectorTest, RoundTripsCredentialsAndNeverShowsThemInTheClear)
{
    UserCredentialProtector protector(keyPath());
    const QString values[] = {
        QStringLiteral("tok_3f9a0c1d2e4b5a6978"),
        QStringLiteral("https://sub.example.com/s/AbCdEf0123?token=secret"),
        QStringLiteral("{\"outbounds\":[{\"type\":\"vless\",\"uuid\":\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"}],"
                       "\"note\":\"Привет, мир\"}"),
        QStringLiteral("x"),
    };
    for (const QString& plain : values) {
        const QString stored = protector.protect(plain);
        EXPECT_TRUE(stored.startsWith(UserCredentialProtector::protectedPrefix())) << stored.toStdString();
        EXPECT_TRUE(protector.isProtected(stored));
        if (plain.size() > 3) { // a one-letter text may occur in any base64 by chance
            EXPECT_FALSE(stored.contains(plain));
        }
        EXPECT_EQ(protector.unprotect(stored), plain);
        // A fresh nonce every time: equal credentials do not give equal texts.
        EXPECT_NE(protector.protect(plain), stored);
    }
    // Another instance over the same key file (the next start) reads them.
    UserCredentialProtector nextStart(keyPath());
    EXPECT_EQ(nextStart.unprotect(protector.protect(values[0])), values[0]);
}

TEST_F(CredentialProtectorTest, KeyFileIsCreatedReadableOnlyByItsOwner)
{
    UserCredentialProtector protector(keyPath());
    // Constructing the protector must not touch the disk; the key is made by the protect call
    // below.
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    ASSERT_FALSE(protector.protect(QStringLiteral("secret")).isEmpty());
    EXPECT_EQ(mode(keyPath()), 0600u);
    // The folder is closed as well, so that other users cannot list it or reach the file through
    // it.
    EXPECT_EQ(mode(QFileInfo(keyPath()).absolutePath()), 0700u);
    EXPECT_EQ(QFileInfo(keyPath()).size(), 32);
    // No temporary file is left beside the key.
    EXPECT_EQ(QDir(QFileInfo(keyPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(CredentialProtectorTest, KeyFileOpenedToOthersIsClosedAgain)
{
    UserCredentialProtector first(keyPath());
    const QString stored = first.protect(QStringLiteral("secret"));
    // Mode 0644 lets the group and others read the key. The second instance must still use the
    // key, since the value would be lost otherwise, and must also set the mode back to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0644), 0);
    UserCredentialProtector second(keyPath());
    EXPECT_EQ(second.unprotect(stored), QStringLiteral("secret"));
    EXPECT_EQ(mode(keyPath()), 0600u);
}

TEST_F(CredentialProtectorTest, TamperedOrMalformedValuesCountAsAbsent)
{
    UserCredentialProtector protector(keyPath());
    const QString stored = protector.protect(QStringLiteral("tok_3f9a0c1d2e4b5a6978"));
    const QByteArray sealed = sealedBytes(stored);
    // With at least 29 bytes, the offsets 0, 14 and last used below are three different places
    // inside the value.
    ASSERT_GT(sealed.size(), 28);
    // A flipped bit in the nonce, the ciphertext and the tag.
    for (qsizetype at : {qsizetype(0), qsizetype(14), sealed.size() - 1}) {
        QByteArray changed = sealed;
        // XOR with 1 changes the byte whatever its value was, so the altered copy never equals the
        // original.
        changed[at] = char(changed[at] ^ 0x01);
        EXPECT_EQ(protector.unprotect(withSealedBytes(stored, changed)), std::nullopt) << "byte " << at;
    }
    const QString prefix = UserCredentialProtector::protectedPrefix();
    const QString malformed[] = {
        withSealedBytes(stored, sealed.left(sealed.size() - 1)), // truncated tag
        withSealedBytes(stored, sealed.left(10)),                // shorter than nonce and tag
        stored.left(stored.lastIndexOf(u':') + 1) + QStringLiteral("***not base64***"),
        prefix + QStringLiteral("rot13:") + QString::fromLatin1(sealed.toBase64()), // unknown scheme
        prefix,
    };
    // These values still carry the prefix, so isProtected says yes to them. That matters: judged
    // as plain text, they would be returned unchanged and used as a credential, where nullopt
    // makes the caller treat them as absent.
    for (const QString& value : malformed) {
        EXPECT_TRUE(protector.isProtected(value));
        EXPECT_EQ(protector.unprotect(value), std::nullopt) << value.toStdString();
    }
}

TEST_F(CredentialProtectorTest, AnotherKeyOrALostKeyCannotOpenAValue)
{
    UserCredentialProtector mine(keyPath());
    UserCredentialProtector otherUser(keyPath(QStringLiteral("other/credentials.key")));
    const QString stored = mine.protect(QStringLiteral("secret-token"));
    // Without this call otherUser would have no key file, and the failure below would show a
    // missing key instead of a wrong one.
    ASSERT_FALSE(otherUser.protect(QStringLiteral("theirs")).isEmpty()); // it has a key of its own
    EXPECT_EQ(otherUser.unprotect(stored), std::nullopt);

    ASSERT_TRUE(QFile::remove(keyPath()));
    // A new instance cannot hold a key read before the removal, so the result depends on the file
    // alone.
    UserCredentialProtector afterLoss(keyPath());
    EXPECT_EQ(afterLoss.unprotect(stored), std::nullopt);
    // Reading never makes a key.
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
}

TEST_F(CredentialProtectorTest, CorruptKeyFileIsReplacedAndItsValuesAreLost)
{
    UserCredentialProtector first(keyPath());
    const QString stored = first.protect(QStringLiteral("secret"));
    {
        // The block closes the file before the next instance reads it; until then the five bytes
        // could still sit in QFile's buffer.
        QFile file(keyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("short");
    }
    UserCredentialProtector second(keyPath());
    // Five bytes cannot be a 32-byte key, so the old value is unreadable even though the value
    // itself is intact.
    EXPECT_EQ(second.unprotect(stored), std::nullopt);
    // Only protect writes a new key. The file then grows from 5 bytes to 32 and gets its closed
    // mode again.
    const QString again = second.protect(QStringLiteral("secret"));
    EXPECT_EQ(second.unprotect(again), QStringLiteral("secret"));
    EXPECT_EQ(QFileInfo(keyPath()).size(), 32);
    EXPECT_EQ(mode(keyPath()), 0600u);
}

TEST_F(CredentialProtectorTest, PlainLegacyValuesAndEmptyValues)
{
    UserCredentialProtector protector(keyPath());
    EXPECT_FALSE(protector.isProtected(QStringLiteral("tok_legacy")));
    // Text without the prefix is handed back as it stands, so settings stored unprotected remain
    // readable.
    EXPECT_EQ(protector.unprotect(QStringLiteral("tok_legacy")), QStringLiteral("tok_legacy"));
    // Empty text gives empty text, which is also what protect returns on failure. A caller can
    // tell the two apart only by looking at what it passed in.
    EXPECT_EQ(protector.protect(QString()), QString());
    // The optional here holds an empty text; it is not nullopt, which would mean an unreadable
    // value.
    EXPECT_EQ(protector.unprotect(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(keyPath())); // nothing to protect, no key made
}

TEST_F(CredentialProtectorTest, WithoutAUsableKeyNothingIsStoredInTheClear)
{
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    // Opening for writing is what creates the file.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The key's folder would have to live under a plain file.
    UserCredentialProtector protector(m_dir.filePath(QStringLiteral("blocker/LumoraVPN/credentials.key")));
    // The failure shows as an empty text, never as the credential itself, so storing the result
    // cannot leak it.
    EXPECT_EQ(protector.protect(QStringLiteral("secret")), QString());
    // A key file that is not a regular file is never used or replaced.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("dirkey/credentials.key")));
    // Here mkpath has made a folder at the key's own path, so the path exists but cannot hold a
    // key.
    UserCredentialProtector onDirectory(m_dir.filePath(QStringLiteral("dirkey/credentials.key")));
    EXPECT_EQ(onDirectory.protect(QStringLiteral("secret")), QString());
}

TEST(CredentialProtectorDefaults, KeyLivesUnderTheUsersConfigFolder)
{
    // Only the end is compared, because the start of the path depends on the user running the
    // test.
    EXPECT_TRUE(UserCredentialProtector::defaultKeyFilePath().endsWith(QStringLiteral("LumoraVPN/credentials.key")));
}
