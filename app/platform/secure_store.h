#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// The secure credential store (the system keychain). Text values under a key; every call is
// awaitable and ends within its deadline. Secrets never go anywhere else when it fails.
struct SecureStoreResult {
    bool ok = false;
    std::optional<QString> value; // reads only: none when the key is absent
    QString error;                // set when !ok

    static SecureStoreResult success(std::optional<QString> v = std::nullopt)
    {
        return {true, std::move(v), {}};
    }
    static SecureStoreResult failure(QString e) { return {false, std::nullopt, std::move(e)}; }
};

class SecureStore {
public:
    virtual ~SecureStore() = default;

    static inline const QString kUnavailableText = QStringLiteral(
        "No secure credential store is available on this computer; nothing was saved.");
    static inline const QString kTimeoutText =
        QStringLiteral("The secure credential store did not answer in time.");

    virtual QCoro::Task<SecureStoreResult> read(const QString& key) = 0;
    virtual QCoro::Task<SecureStoreResult> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<SecureStoreResult> remove(const QString& key) = 0;
};
