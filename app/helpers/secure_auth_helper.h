#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The sign-in credentials: the session credential and the remembered sign-in pair live only in
// the secure store and in memory; the preferences hold the remember-me choice alone. Failures of
// the store are logged (never with a secret) and never raised.
//
// The session credential ("<token_type> <access_token>") lives in the secure store under
// `secure_auth_token`, never in the preferences. No stored credential means nobody is signed in.
// The last credential read or saved is also held in memory for the request code.
class SecureAuthHelper {
public:
    static inline const QString kTokenKey = QStringLiteral("secure_auth_token");
    static inline const QString kUsernameKey = QStringLiteral("secure_username");
    static inline const QString kPasswordKey = QStringLiteral("secure_password");

    // The stored credential; none when absent, empty or unreadable.
    static inline const QString kRememberMeKey = QStringLiteral("remember_me");

    static QCoro::Task<std::optional<QString>> getToken();
    // Stores the credential and makes it the one in memory, also when the store refuses it (the
    // session then works for this run only). True when it was stored.
    static QCoro::Task<bool> saveToken(QString token);
    static QCoro::Task<bool> clearToken();

    // The remembered sign-in pair; none when absent, empty or unreadable.
    static QCoro::Task<std::optional<QString>> getSavedUsername();
    static QCoro::Task<std::optional<QString>> getSavedPassword();
    static QCoro::Task<void> saveCredentials(QString username, QString password);
    static QCoro::Task<void> clearCredentials();
    static QCoro::Task<void> setRememberMe(bool enabled);
    static bool isRememberMeEnabled();

    // At start-up: the stored credential becomes the one in memory, so restarted services send
    // it. After a sign-out (`is_logout` true) nothing is restored and the entry is deleted again.
    static QCoro::Task<void> restoreSession();

    // The credential held in memory (none before the first read or save, and after clear).
    static std::optional<QString> memoryToken();
};
