#pragma once

#include <QCoroTask>

// Switches the main window into and out of full screen. Nothing is remembered across starts.
// Every operation completes when done and never fails outwards: failures are logged.
class AppFullscreen {
public:
    // Makes window control ready. After a failure every later set() and toggle() does nothing.
    static QCoro::Task<void> init();
    static QCoro::Task<void> set(bool on);
    static QCoro::Task<void> toggle();

    static bool ready();
};
