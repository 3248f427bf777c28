/*
 * Supplies the server till's TLS identity from two stores: the private key in the secure store and
 * the certificate in a PEM file. Since the two are written separately they can fall out of step,
 * so each identity handed out has first gone through identityOf, which proves the halves match.
 * ensureIdentity reads the key, then the file, and falls back to makeAndStore; renewIdentity goes
 * there directly. makeAndStore has makeSelfSigned build the pair in memory with OpenSSL, saves it,
 * and reads it back into Qt's types.
 */
#include "Local_db/lan_tls.h"

#include "platform/app_folders.h"
#include "platform/network_info.h"
#include "platform/platform_services.h"
#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// The free function is a template argument, so the deleter holds no state, and the smart pointers
// below release their object on every early return. It must return void, which is why BioPtr uses
// BIO_free_all: BIO_free returns an int and would not fit.
template <typename T, void (*Free)(T*)> struct SslFree {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, SslFree<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, SslFree<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, SslFree<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, SslFree<BIGNUM, BN_free>>;

// The pointer from BIO_get_mem_data belongs to the BIO; QByteArray copies the bytes, so the result
// outlives it.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? QByteArray(data, int(n)) : QByteArray();
}

// The BIO reads straight from `bytes` without copying, so the array must outlive the returned
// pointer.
BioPtr readBio(const QByteArray& bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Whether the certificate carries the public half of the key.
bool belongTogether(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    BioPtr certBio = readBio(certificatePem);
    BioPtr keyBio = readBio(keyPem);
    if (!certBio || !keyBio) {
        return false;
    }
    // A PEM that does not parse gives a null pointer here and so counts as a mismatch, not as a
    // separate error.
    X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    PkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

// The pair is parsed twice: by OpenSSL to compare the key halves, then by Qt for the types
// Identity holds. QSslKey is told to expect an EC key, so a key of another algorithm comes out
// null and gives no identity.
std::optional<LanTls::Identity> identityOf(const QByteArray& certificatePem,
                                           const QByteArray& keyPem)
{
    if (!belongTogether(certificatePem, keyPem)) {
        return std::nullopt;
    }
    QSslCertificate certificate(certificatePem, QSsl::Pem);
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (certificate.isNull() || key.isNull()) {
        return std::nullopt;
    }
    return LanTls::Identity{certificate, key, LanTls::fingerprint(certificate)};
}

// Stores the key before the certificate. If the second step fails, the new key sits beside an old
// or absent certificate; the next ensureIdentity sees that they do not match and makes a fresh
// pair.
QCoro::Task<LanTls::IdentityResult> makeAndStore()
{
    QString why;
    const std::optional<LanTls::MadePair> made =
        LanTls::makeSelfSigned(platform::networkInfo().hostName(), &why);
    if (!made) {
        co_return LanTls::IdentityResult{std::nullopt,
                                         QStringLiteral("could not make a certificate: ") + why};
    }
    const QString keyName = LanTls::kKeyName;
    const QString keyText = QString::fromLatin1(made->keyPem);
    const SecureStoreResult written = co_await platform::secureStore().write(keyName, keyText);
    if (!written.ok) {
        qWarning().noquote() << "Could not store the database server's key: " + written.error;
        co_return LanTls::IdentityResult{std::nullopt, LanTls::kLockedText};
    }
    const QString path = LanTls::certificatePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write never leaves half a certificate.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(made->certificatePem) < 0 ||
        !file.commit()) {
        co_return LanTls::IdentityResult{
            std::nullopt, QStringLiteral("could not write the certificate: ") + file.errorString()};
    }
    // Built from the same bytes that were just stored, so success also means the pair can be
    // loaded again.
    std::optional<LanTls::Identity> identity = identityOf(made->certificatePem, made->keyPem);
    if (!identity) {
        co_return LanTls::IdentityResult{std::nullopt,
                                         QStringLiteral("the new certificate could not be read")};
    }
    qInfo().noquote() << "🔐 [SERVER] New database server certificate, SHA-256 " +
                             identity->fingerprint;
    co_return LanTls::IdentityResult{identity, {}};
}

} // namespace

std::optional<LanTls::MadePair> LanTls::makeSelfSigned(const QString& hostName, QString* error)
{
    // `error` may be null; the reason is then dropped and only the empty result tells of the
    // failure.
    auto fail = [error](const char* what) {
        if (error) {
            *error = QString::fromLatin1(what);
        }
        return std::optional<MadePair>();
    };
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        return fail("no key");
    }
    X509Ptr cert(X509_new());
    // X.509 versions count from zero: 2 means version 3.
    if (!cert || X509_set_version(cert.get(), 2) != 1) {
        return fail("no certificate");
    }
    BnPtr serial(BN_new());
    // 127 random bits keep the serial positive and within 16 bytes.
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
        return fail("no serial number");
    }
    // Starting an hour in the past lets a client whose clock runs slightly behind accept the
    // certificate. The end is 3650 * 24 * 3600 = 315,360,000 seconds ahead, which fits even a
    // 32-bit long.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(kValidDays) * 24 * 3600)) {
        return fail("no validity");
    }
    // A common name holds at most 64 characters.
    QByteArray subject = hostName.trimmed().left(64).toUtf8();
    if (subject.isEmpty()) {
        subject = "DirarIZI till";
    }
    // This name still belongs to the certificate, so the entry is added in place and must not be
    // freed. Using it as issuer too makes the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(subject.constData()),
                                   int(subject.size()), -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1) {
        return fail("no subject");
    }
    // Signing comes last because the signature covers all the fields set above. X509_sign returns
    // the signature's size, not 1, hence the test against zero.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        return fail("could not sign");
    }
    BioPtr keyOut(BIO_new(BIO_s_mem()));
    BioPtr certOut(BIO_new(BIO_s_mem()));
    if (!keyOut || !certOut ||
        PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1 ||
        PEM_write_bio_X509(certOut.get(), cert.get()) != 1) {
        return fail("could not write PEM");
    }
    return MadePair{bioBytes(certOut.get()), bioBytes(keyOut.get())};
}

QString LanTls::fingerprint(const QSslCertificate& certificate)
{
    // Without this check a null certificate would yield the hash of empty input, which looks like
    // a real fingerprint.
    if (certificate.isNull()) {
        return {};
    }
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

QString LanTls::certificatePath()
{
    return QDir(platform::appFolders().support()).filePath(kCertificateFile);
}

QCoro::Task<LanTls::IdentityResult> LanTls::ensureIdentity()
{
    const QString keyName = kKeyName;
    const SecureStoreResult stored = co_await platform::secureStore().read(keyName);
    // A failed read is not the same as no key: making a new identity here would change the
    // fingerprint that paired clients have pinned.
    if (!stored.ok) {
        qWarning().noquote() << "Could not read the database server's key: " + stored.error;
        co_return IdentityResult{std::nullopt, kLockedText};
    }
    if (stored.value && !stored.value->isEmpty()) {
        QFile file(certificatePath());
        // A certificate is a few hundred bytes; anything far larger is not ours.
        if (file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024) {
            const QByteArray pem = file.readAll();
            std::optional<Identity> identity = identityOf(pem, stored.value->toLatin1());
            if (identity) {
                co_return IdentityResult{identity, {}};
            }
        }
        qWarning().noquote() << "⚠️ [SERVER] The database server's certificate is missing or does "
                                "not match its key: making a new one";
    }
    IdentityResult made = co_await makeAndStore();
    co_return made;
}

// The fingerprint changes, so clients that pinned the earlier certificate no longer match this
// one.
QCoro::Task<LanTls::IdentityResult> LanTls::renewIdentity()
{
    IdentityResult made = co_await makeAndStore();
    co_return made;
}
