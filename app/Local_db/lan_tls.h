#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// The TLS identity of the server till's database server: an ECDSA P-256 key made on this till,
// kept in the secure store only, and a self-signed certificate for it (ten years, the till's
// host name as subject) kept as a PEM file beside the data. Client tills trust no authority for
// it: they pin the certificate's SHA-256 once the pairing proof has tied it to the token.
class LanTls {
public:
    static inline const QString kKeyName = QStringLiteral("database_server_tls_key");
    static inline const QString kCertificateFile = QStringLiteral("database_server_certificate.pem");
    static inline const QString kLockedText =
        QStringLiteral("The secure store is locked: the database server cannot start.");
    static constexpr int kValidDays = 3650;

    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
        QString fingerprint;
    };
    struct IdentityResult {
        std::optional<Identity> identity;
        QString error; // when there is none
    };
    struct MadePair {
        QByteArray certificatePem;
        QByteArray keyPem;
    };

    // A new key pair and its self-signed certificate; none with the reason when OpenSSL fails.
    static std::optional<MadePair> makeSelfSigned(const QString& hostName, QString* error);
    // Lower-case hex SHA-256 of the certificate's DER form; empty for a null certificate.
    static QString fingerprint(const QSslCertificate& certificate);
    // Where the certificate lives: the application support folder.
    static QString certificatePath();

    // The stored identity; when there is none (or the certificate no longer matches the key) a
    // new one is made and stored first. Fails with kLockedText when the secure store fails.
    static QCoro::Task<IdentityResult> ensureIdentity();
    // Makes and stores a new identity whatever is stored.
    static QCoro::Task<IdentityResult> renewIdentity();
};
