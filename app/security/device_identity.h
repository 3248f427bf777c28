#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// This computer as the sign-in presents it to the books backend.
class DeviceIdentity {
public:
    // The secure-store entry holding the computer's key.
    static inline const QString kDeviceKeyEntry = QStringLiteral("kavro_device_key");
    // The preference where a computer may still hold its key; moved to the secure store.
    static inline const QString kFallbackKey = QStringLiteral("kavro_device_key_fallback");
    // A stored key at least this long is used as it is.
    static constexpr int kUsableLength = 32;

    using Fields = QList<std::pair<QString, QString>>;

    // The computer's key: known in memory after the first call; else the stored key, else the
    // fallback (moved into the secure store), else a new one. When the store refuses a new key
    // it lives in memory for this run only. Overlapping first calls give the same key.
    static QCoro::Task<QString> key();
    // 40 letters and digits from the system's secure generator.
    static QString _random();
    // The cleaned host name; "Mac" when empty or "localhost".
    static QString name();

    // `device_key`, `device_name` and `device_platform` ("Mac"), in that order.
    static QCoro::Task<Fields> signInFields();

    // The name rule on its own.
    static QString deviceName(const QString& hostName);
};

// A short-lived proof, taken while the old session is valid, that this computer passed two-step
// sign-in; the next sign-in under another login may share that verification. Memory only.
class CompanySwitchProof {
public:
    static constexpr qint64 kLifetimeSeconds = 840;

    struct Pair {
        QString proof;
        QString username;
    };

    // Asks the backend, with the session being left, for a proof. Never fails: the earlier
    // proof is dropped first, and nothing is kept unless the answer carries one.
    static QCoro::Task<void> take();
    // The proof and its user name while it lasts, and only for another login than its own.
    static std::optional<Pair> forSignIn(const QString& username);
    static void clear();
};
