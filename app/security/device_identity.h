#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <utility>

// This computer as the sign-in presents it to the books backend.
class DeviceIdentity {
public:
    // The secure-store entry holding the computer's key.
    static inline const QString kDeviceKeyEntry = QStringLiteral("kavro_device_key");

    using Fields = QList<std::pair<QString, QString>>;

    // `device_key` (40 random letters and digits, made once and kept in the secure store),
    // `device_name` (the host name; "Mac" when empty or "localhost") and `device_platform`
    // ("Mac"), in that order. When the store refuses the key, a fresh one is used for this run.
    static QCoro::Task<Fields> signInFields();

    // The name rule on its own.
    static QString deviceName(const QString& hostName);
};
