#pragma once

#include <QColor>

// The back office's palette (the least of it so far: the accent and the window colours).
class RetailTheme {
public:
    static QColor primary();
    // The lightest tint of the accent: fills of active buttons and chips.
    static QColor primary50();
    // The table header strip and footer.
    static QColor head();
    // Striped table rows.
    static QColor rowStripe();
    // The title-bar colour of windows and movable dialogs.
    static QColor windowHue();
    // The darker edge under a title bar: 28 % black laid over the window hue.
    static QColor windowBarEdgeActive();
    // The darkest navigation colour: status rows and the start of the top bar (corporate blue
    // until a palette applies).
    static QColor nav();
    // Text and icons on the navigation colours.
    static QColor navText();
};
