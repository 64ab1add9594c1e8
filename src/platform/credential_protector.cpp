/*
 * Seals credential strings for storage and opens them again. protect() produces the prefix, a
 * scheme tag and Base64 text; unprotect() peels these off in reverse and hands back text without
 * the prefix unchanged. On Windows DPAPI seals the bytes and manages the key. Elsewhere
 * AES-256-GCM is used with a 32-byte key that key() reads from a file, caches in m_key and, for
 * protect() alone, creates when needed. Failure shows as an empty string from protect() and as
 * nullopt from unprotect().
 */
#include "platform/credential_protector.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dpapi.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {

const QString kPrefix = QStringLiteral("lumora-protected:");
// The scheme tag follows the prefix and names the way the value was sealed, so a build can refuse
// a value that it has no means to open.
const QString kDpapiScheme = QStringLiteral("dpapi1:");
const QString kGcmScheme = QStringLiteral("gcm1:");

std::optional<QByteArray> decodeBase64(const QString& text)
{
    // Strict decoding makes a damaged value fail here instead of having its bad characters
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

#ifdef Q_OS_WIN

// Not a secret: it only keeps other programs' DPAPI blobs from passing as ours.
const QByteArray kEntropy = QByteArrayLiteral("LumoraVPN credential v1");

// The blob only borrows the bytes, so the array must outlive it. The const_cast is there because
// DATA_BLOB has no const pointer; DPAPI does not write to its inputs.
DATA_BLOB blobOf(const QByteArray& bytes)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()));
    return blob;
}

std::optional<QByteArray> dpapiProtect(const QByteArray& plain)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt. Without the local
    // machine flag, the blob is bound to the current Windows user.
    if (!CryptProtectData(&in, L"Lumora VPN", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    // DPAPI allocates the output and leaves it to the caller to release with LocalFree, after the
    // copy above.
    LocalFree(out.pbData);
    return result;
}

std::optional<QByteArray> dpapiUnprotect(const QByteArray& sealed)
{
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    // The entropy must equal the one given when sealing, or the call fails.
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    // Wipes DPAPI's plaintext buffer before its memory goes back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

#else

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Binds every sealed value to its scheme and version.
const QByteArray kAad = QByteArrayLiteral("lumora-protected:gcm1");

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// nonce || ciphertext || tag
std::optional<QByteArray> gcmSeal(const QByteArray& key, const QByteArray& plain)
{
    // Each seal needs a fresh nonce, because repeating one under the same key breaks GCM. It is no
    // secret and is stored in front of the ciphertext for gcmOpen().
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    QByteArray cipher(plain.size() + kTagBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    int len = 0;
    int finalLen = 0;
    // The order matters: choose the cipher, set the nonce length, then set key and nonce. The call
    // with a null output feeds in the associated data, which must precede the plaintext, and the
    // tag exists only after the final step.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &len, bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + len, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + len + finalLen) != 1)
        return std::nullopt;
    // GCM does not pad, so the ciphertext is as long as the plaintext: 10 bytes give 12 + 10 + 16
    // = 38 bytes in all.
    cipher.resize(len + finalLen + kTagBytes);
    return nonce + cipher;
}

std::optional<QByteArray> gcmOpen(const QByteArray& key, const QByteArray& sealed)
{
    // Keeps the slices below from going negative: anything under 28 bytes cannot hold both nonce
    // and tag.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray nonce = sealed.left(kNonceBytes);
    const QByteArray cipher = sealed.mid(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    QByteArray tag = sealed.right(kTagBytes);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    QByteArray plain(cipher.size() + kTagBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int len = 0;
    int finalLen = 0;
    // The same sequence as in gcmSeal(), but the expected tag is set before the final step, which
    // compares it. A wrong key or a change to the nonce, ciphertext or associated data fails
    // there.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &len, bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + len, &finalLen) != 1) {
        // The bytes decrypted so far have not passed the tag check, so they are wiped and not
        // returned.
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
        return std::nullopt;
    }
    plain.resize(len + finalLen);
    return plain;
}

// Missing and Replaceable both let key() create a file, the latter over an existing one of the
// wrong length. Unusable means that the file is left alone and the reason reported.
enum class KeyFileState { Usable, Missing, Replaceable, Unusable };

struct KeyFileRead {
    KeyFileState state = KeyFileState::Missing;
    QByteArray key;
    QString problem; // why an unusable file cannot be used
};

// Reads the key file: a regular file of ours holding exactly the key.
KeyFileRead readKeyFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link;
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT)
            return {KeyFileState::Missing, {}, {}};
        return {KeyFileState::Unusable, {},
                error == ELOOP ? QStringLiteral("it is a symbolic link") : QString::fromLocal8Bit(::strerror(error))};
    }
    struct stat info{};
    // Checks the open descriptor and not the path, so the file examined is the very one read
    // below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        const bool regular = S_ISREG(info.st_mode);
        ::close(fd);
        return {KeyFileState::Unusable, {},
                regular ? QStringLiteral("it belongs to another user") : QStringLiteral("it is not a regular file")};
    }
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR); // only its owner may read it
    // One byte more than a key, so that a file that is too long shows up: a 33-byte file gives
    // total 33 and not 32.
    QByteArray key(kKeyBytes + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < key.size()) {
        const ssize_t n = ::read(fd, key.data() + total, static_cast<size_t>(key.size() - total));
        // A signal may interrupt the read before any data arrives; that is retried, while 0 marks
        // the end of the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    if (total != kKeyBytes) {
        OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
        return {KeyFileState::Replaceable, {}, {}};
    }
    key.resize(kKeyBytes);
    return {KeyFileState::Usable, key, {}};
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    // write() may accept only part of the data, so the loop goes on from the first unwritten byte.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Creates the key file atomically with mode 0600: the key is written to a
// private temporary file that is then linked (or, when replacing an unusable
// file, renamed) into place, so no reader ever sees a partial key. When another
// process created the key first, its key wins.
QByteArray createKeyFile(const QString& path, bool replace)
{
    const QFileInfo info(path);
    QDir dir = info.dir();
    // The mode 0700 is set only on a folder made here; an existing folder keeps its permissions.
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return {};
        ::chmod(QFile::encodeName(dir.absolutePath()).constData(), S_IRWXU);
    }
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    // Gives each attempt its own temporary name, so that two processes creating a key at once do
    // not meet on one file.
    QByteArray suffix(8, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char*>(suffix.data()), static_cast<int>(suffix.size())) != 1)
        return {};
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray temp = target + ".tmp-" + suffix.toHex();
    // O_EXCL fails if the name already exists, so the key goes only into a file made by this call.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return {};
    // Synced before it gets its final name, so that a crash is unlikely to leave that name on an
    // incomplete key.
    const bool written = writeAll(fd, key) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        return {};
    }
    // rename() swaps the new file over the old one in one step. link() below refuses an existing
    // target instead, which is how the first creator wins.
    if (replace) {
        if (::rename(temp.constData(), target.constData()) != 0) {
            ::unlink(temp.constData());
            return {};
        }
        return key;
    }
    const bool linked = ::link(temp.constData(), target.constData()) == 0;
    // Taken before unlink(), which could change errno and hide the EEXIST tested below.
    const int linkError = errno;
    ::unlink(temp.constData());
    if (linked)
        return key;
    // This key never reached the final name, so it is wiped; values sealed with it could not be
    // opened later.
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    if (linkError == EEXIST) {
        const KeyFileRead existing = readKeyFile(path);
        if (existing.state == KeyFileState::Usable)
            return existing.key;
    }
    return {};
}

#endif

} // namespace

// Only stores the path; no key file is opened here.
UserCredentialProtector::UserCredentialProtector(QString keyFilePath) : m_keyFilePath(std::move(keyFilePath)) {}

QString UserCredentialProtector::defaultKeyFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("LumoraVPN/credentials.key"));
}

QString UserCredentialProtector::protectedPrefix()
{
    return kPrefix;
}

// Looks at the prefix alone; whether the rest can be decoded and opened is found out in
// unprotect().
bool UserCredentialProtector::isProtected(const QString& stored) const
{
    return stored.startsWith(kPrefix);
}

#ifdef Q_OS_WIN

const QByteArray& UserCredentialProtector::key(bool)
{
    return m_key; // DPAPI keeps the key
}

QString UserCredentialProtector::protect(const QString& plain)
{
    if (plain.isEmpty())
        return {};
    QByteArray utf8 = plain.toUtf8();
    const auto sealed = dpapiProtect(utf8);
    // Wiped before the result is checked, so the UTF-8 copy is cleared on failure too.
    SecureZeroMemory(utf8.data(), static_cast<SIZE_T>(utf8.size()));
    if (!sealed)
        return {};
    return kPrefix + kDpapiScheme + QString::fromLatin1(sealed->toBase64());
}

std::optional<QString> UserCredentialProtector::unprotect(const QString& stored)
{
    if (!isProtected(stored))
        return stored;
    const QString body = stored.mid(kPrefix.size());
    // A value sealed under another scheme, such as "gcm1:", ends here with nullopt.
    if (!body.startsWith(kDpapiScheme))
        return std::nullopt;
    const auto sealed = decodeBase64(body.mid(kDpapiScheme.size()));
    if (!sealed)
        return std::nullopt;
    const auto plain = dpapiUnprotect(*sealed);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

#else

const QByteArray& UserCredentialProtector::key(bool createWhenMissing)
{
    // Once loaded, the key stays for the life of the object, and later changes to the file are not
    // noticed.
    if (!m_key.isEmpty())
        return m_key;
    const KeyFileRead read = readKeyFile(m_keyFilePath);
    if (read.state == KeyFileState::Usable) {
        m_key = read.key;
    } else if (read.state == KeyFileState::Unusable) {
        m_keyProblem = QStringLiteral("credential key file %1 cannot be used: %2").arg(m_keyFilePath, read.problem);
    } else if (createWhenMissing) {
        // The second argument is true only for a file of the wrong length, which is then
        // overwritten. On failure m_key stays empty, so the next call tries again.
        m_key = createKeyFile(m_keyFilePath, read.state == KeyFileState::Replaceable);
        if (m_key.isEmpty())
            m_keyProblem = QStringLiteral("credential key file %1 cannot be created").arg(m_keyFilePath);
    }
    return m_key;
}

QString UserCredentialProtector::protect(const QString& plain)
{
    if (plain.isEmpty())
        return {};
    // May create the key file, as there is nothing yet that depends on an older key.
    const QByteArray& k = key(true);
    if (k.isEmpty())
        return {};
    QByteArray utf8 = plain.toUtf8();
    const auto sealed = gcmSeal(k, utf8);
    OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
    if (!sealed)
        return {};
    return kPrefix + kGcmScheme + QString::fromLatin1(sealed->toBase64());
}

std::optional<QString> UserCredentialProtector::unprotect(const QString& stored)
{
    if (!isProtected(stored))
        return stored;
    const QString body = stored.mid(kPrefix.size());
    if (!body.startsWith(kGcmScheme))
        return std::nullopt;
    const auto sealed = decodeBase64(body.mid(kGcmScheme.size()));
    if (!sealed)
        return std::nullopt;
    // Must not create a key: a new random one could not open a value that was sealed earlier, so
    // without a usable file the answer is nullopt.
    const QByteArray& k = key(false);
    if (k.isEmpty())
        return std::nullopt;
    auto plain = gcmOpen(k, *sealed);
    if (!plain)
        return std::nullopt;
    // Decoded into its own string first, because the byte buffer is wiped on the next line.
    const QString text = QString::fromUtf8(*plain);
    OPENSSL_cleanse(plain->data(), static_cast<size_t>(plain->size()));
    return text;
}

#endif

} // namespace lumora
