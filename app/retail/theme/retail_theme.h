#pragma once

#include <QColor>

// The back office's palette (the least of it so far: the accent and the window colours).
class RetailTheme {
public:
    static QColor primary();
    // The title-bar colour of windows and movable dialogs.
    static QColor windowHue();
    // The darker edge under a title bar: 28 % black laid over the window hue.
    static QColor windowBarEdgeActive();
};
