#pragma once

#include "functions/global_terminal_service.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

// Whether the card terminals are set up and switched on, read from the preferences and kept for
// at most 30 s, so asking at every rebuild costs nothing. The LAN terminal's answer is
// GlobalTerminalService::isEnabled.

class MonerisCloudService {
public:
    static inline const QString kEnabledKey = QStringLiteral("isMonerisEnabled");
    static QCoro::Task<bool> isEnabled();
};
