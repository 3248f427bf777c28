#pragma once

#include "platform/secure_store.h"

#include <QString>

#include <chrono>

// The secure store on the system keyring (Secret Service on Linux) through QtKeychain, with its
// plain-text fallback off: when no keyring answers, nothing is kept anywhere.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString serviceName,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(60));

    QCoro::Task<SecureStoreResult> read(const QString& key) override;
    QCoro::Task<SecureStoreResult> write(const QString& key, const QString& value) override;
    QCoro::Task<SecureStoreResult> remove(const QString& key) override;

    QString serviceName() const { return m_service; }

private:
    QString m_service;
    std::chrono::milliseconds m_deadline;
};
