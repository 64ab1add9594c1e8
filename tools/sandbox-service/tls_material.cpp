// Made with libcrypto in process: no `openssl` program on PATH (tests put the
// stand-in Windows tools there), no key files on disk, a few milliseconds.
#include "tls_material.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <QRandomGenerator>
#include <memory>
#include <string>

namespace lumora::sandbox {

namespace {

// One deleter serves all three OpenSSL types: the pointer type picks the matching free function.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

constexpr long kDay = 24 * 60 * 60;

// The strings are borrowed, so whatever owns them must outlive the call to makeCertificate(). By
// default a certificate starts a day in the past, which tolerates a client clock that runs
// slightly behind.
struct Spec {
    const char* commonName;
    const char* altNames; // empty for a CA
    bool ca = false;
    long notBeforeSeconds = -kDay; // relative to now
    long notAfterSeconds = 365 * kDay;
};

Key newKey() { return Key(EVP_EC_gen("P-256")); }

// The context lets the extension code reach both certificates: "hash" reads the subject's public
// key and "keyid" the issuer's key identifier.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext() stores a copy, so the extension is freed here whether or not it was added.
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

// Signed by issuer/issuerKey, or by itself when issuer is null.
Cert makeCertificate(const Spec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    X509* x = cert.get();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), spec.notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(x), spec.notAfterSeconds);
    // The key has to be in place before the extensions, since the subject key identifier is a hash
    // of it.
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lumora sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(spec.commonName), -1, -1, 0);
    // A self-signed certificate takes its own subject as issuer, so the name must be complete by
    // now.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : x;
    bool ok = true;
    if (spec.ca) {
        ok = addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE")
            && addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign")
            && addExtension(x, signer, NID_subject_key_identifier, "hash");
    } else {
        // "keyid:always" fails if the issuer has no subject key identifier; the CA branch adds one
        // for this. The chain stops at the first extension that fails.
        ok = addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE")
            && addExtension(x, signer, NID_key_usage, "critical,digitalSignature")
            && addExtension(x, signer, NID_ext_key_usage, "serverAuth")
            && addExtension(x, signer, NID_subject_alt_name, spec.altNames)
            && addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes after every other change, because the signature covers all the fields set
    // above.
    if (!ok || X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

QByteArray certificatePem(X509* cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    // The pointer leads into the BIO's own memory. QByteArray copies the bytes before the BIO is
    // freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

QByteArray keyPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // Without a cipher the key is written unencrypted, so QSslKey can read it without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

} // namespace

std::optional<TlsMaterial> makeTlsMaterial(QString* error)
{
    // Any failure gives up the whole set, so a caller never gets only some of the identities. The
    // error pointer may be null.
    const auto fail = [error](const char* what) -> std::optional<TlsMaterial> {
        if (error)
            *error = QString::fromLatin1(what);
        return std::nullopt;
    };
    const Key caKey = newKey();
    const Key strangerKey = newKey();
    // All the server certificates share this key; they differ only in dates, names and issuer.
    const Key serverKey = newKey();
    if (!caKey || !strangerKey || !serverKey)
        return fail("cannot make EC keys");

    // A name of this start's own: a process that trusted an earlier sandbox's CA
    // (tests start many) must not take that one, of the same name, as the issuer.
    const std::string run = QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
    const std::string caName = "Lumora sandbox test CA " + run;
    const std::string strangerName = "Untrusted test CA " + run;
    const Cert ca = makeCertificate({caName.c_str(), "", true}, caKey.get(), nullptr, nullptr, 1);
    // A CA nobody is told about: what a captive portal or an interceptor presents.
    const Cert stranger = makeCertificate({strangerName.c_str(), "", true}, strangerKey.get(), nullptr, nullptr, 2);
    if (!ca || !stranger)
        return fail("cannot make the CA certificates");

    const char* loopback = "IP:127.0.0.1,DNS:localhost";
    struct Leaf {
        const char* name;
        Spec spec;
        X509* issuer;
        EVP_PKEY* issuerKey;
    };
    // Each entry after "valid" breaks one thing: the dates, the host name or the issuer. The
    // expired one runs from 30 days ago to one day ago, so its name and signer still pass.
    const Leaf leaves[] = {
        {"valid", {"127.0.0.1", loopback}, ca.get(), caKey.get()},
        {"expired", {"127.0.0.1", loopback, false, -30 * kDay, -kDay}, ca.get(), caKey.get()},
        {"wrong-host", {"api.other-service.test", "DNS:api.other-service.test"}, ca.get(), caKey.get()},
        {"untrusted", {"127.0.0.1", loopback}, stranger.get(), strangerKey.get()},
    };
    TlsMaterial material;
    material.caPem = certificatePem(ca.get());
    // The key goes through PEM into Qt's type, and a backend that cannot use it is noticed here,
    // before any certificate is made for it.
    const QSslKey key(keyPem(serverKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull())
        return fail("the TLS backend cannot read the server key");
    // The leaves get serials 11 to 14, clear of the 1 and 2 used by the two CAs.
    long serial = 10;
    for (const Leaf& leaf : leaves) {
        const Cert cert = makeCertificate(leaf.spec, serverKey.get(), leaf.issuer, leaf.issuerKey, ++serial);
        if (!cert)
            return fail("cannot make a server certificate");
        TlsIdentity identity;
        // The issuer travels with the leaf. For "untrusted" that is the stranger CA, which caPem
        // does not contain, so sending it does not make the chain trusted.
        identity.chain = {QSslCertificate(certificatePem(cert.get())),
                          QSslCertificate(certificatePem(leaf.issuer))};
        identity.key = key;
        material.identities.insert(QString::fromLatin1(leaf.name), identity);
    }
    return material;
}

} // namespace lumora::sandbox
