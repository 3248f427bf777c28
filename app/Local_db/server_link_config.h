#pragma once

#include "retail/services/http_headers.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The pairing token the server till's database server requires on every request, kept in the
// secure store only. The server till makes it once; a client till stores the same text when it
// is paired. A token found in the preferences (where older tills kept it) moves to the secure
// store on the first read.
class ServerLinkConfig {
public:
    static inline const QString kTokenKey = QStringLiteral("server_access_token");
    static inline const QByteArray kTokenHeader = QByteArrayLiteral("X-DirarIZI-Token");
    // This installation's own id in the server till's list of paired tills (not secret).
    static inline const QString kInstallIdKey = QStringLiteral("lan_install_id");
    // The SHA-256 of the server till's certificate, pinned at pairing beside `server_url`.
    static inline const QString kPinKey = QStringLiteral("server_certificate_sha256");

    static inline const QString kPairAgainText =
        QStringLiteral("Pair this till again: the link to the server till is now encrypted.");
    static inline const QString kCertificateChangedText = QStringLiteral(
        "The server's certificate changed — pair this till again in Database Settings.");

    // The pinned certificate, none when this till was never paired over TLS.
    static std::optional<QString> pin();
    // Whether the saved server link can carry the token: an https URL with a pin. A till paired
    // before the link was encrypted has neither and must be paired again.
    static bool linkIsPinned(const QString& serverUrl);
    // Whether `text` is a SHA-256 in lower-case hex.
    static bool isFingerprint(const QString& text);

    // What keeps the link from working, for the Database Settings page: kPairAgainText,
    // kCertificateChangedText, or empty. Kept in memory; a new pairing clears it.
    static QString linkProblem();
    static void setLinkProblem(const QString& text);

    // The stored token, none when absent, empty or unreadable.
    static QCoro::Task<std::optional<QString>> token();
    // The token header alone, or nothing when there is no token.
    static QCoro::Task<HttpHeaders> authHeaders();
    // The stored token, or a new one stored now; none when it cannot be stored.
    static QCoro::Task<std::optional<QString>> ensureToken();
    // Stores a client till's token; false when the secure store failed.
    static QCoro::Task<bool> storeToken(QString token);
    // 16 random bytes as base64url without padding: 22 characters.
    static QString _generateToken();
    // Whether `text` has the token's form (22 base64url characters).
    static bool isTokenShaped(const QString& text);
    // 16 random bytes made once per installation, in the token's form; none when not saved.
    static QCoro::Task<std::optional<QString>> installId();
};
