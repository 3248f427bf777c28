#pragma once

#include <QCoroTask>
#include <QString>

// The cloud card terminal's switch for the signed-in user.
class GlobalPayCloudService {
public:
    static inline const QString kEnabledKey = QStringLiteral("isGlobalCloudEnabled");
    // Followed by the user id: each user's own switch.
    static inline const QString kUserSwitchPrefix = QStringLiteral("isGlobalCloudEnabled:u");

    // `isGlobalCloudEnabled` becomes the signed-in user's own switch (false for a user id below
    // 1 or an unset switch).
    static QCoro::Task<void> applyForSignedInUser();

    // Restores this till's cloud device reference from the relay when none is saved. The relay
    // is not reached in this version: nothing is sent and the answer is false.
    static QCoro::Task<bool> restoreFromServer();
};
