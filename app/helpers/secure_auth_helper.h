#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The session credential ("<token_type> <access_token>") lives in the secure store under
// `secure_auth_token`, never in the preferences. No stored credential means nobody is signed in.
// The last credential read or saved is also held in memory for the request code.
class SecureAuthHelper {
public:
    static inline const QString kTokenKey = QStringLiteral("secure_auth_token");
    static inline const QString kUsernameKey = QStringLiteral("secure_username");
    static inline const QString kPasswordKey = QStringLiteral("secure_password");

    // The stored credential; none when absent, empty or unreadable.
    static QCoro::Task<std::optional<QString>> getToken();
    static QCoro::Task<bool> saveToken(QString token);
    static QCoro::Task<bool> clearToken();

    // The remembered sign-in pair; none when absent, empty or unreadable.
    static QCoro::Task<std::optional<QString>> getSavedUsername();
    static QCoro::Task<std::optional<QString>> getSavedPassword();

    // The credential held in memory (none before the first read or save, and after clear).
    static std::optional<QString> memoryToken();
};
