#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

// Whether the card terminals are set up and switched on, read from the preferences and kept for
// at most 30 s, so asking at every rebuild costs nothing.
class GlobalTerminalService {
public:
    static inline const QString kEnabledKey = QStringLiteral("isGlobalEnabled");
    static constexpr std::chrono::milliseconds kCacheFor{30'000};
    static QCoro::Task<bool> isEnabled();
};
