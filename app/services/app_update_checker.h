#pragma once

#include <QCoroTask>

class QWidget;

// Checks with the books backend whether this version may still run.
class AppUpdateChecker {
public:
    // True when a forced update is required: the app then stays where it is under the
    // forced-update dialog. Never blocks the start on a network failure.
    static QCoro::Task<bool> enforce(QWidget* context);
};
