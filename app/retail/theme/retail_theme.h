#pragma once

#include <QColor>
#include <QPointF>

// The card frame of the back office: white fill, a 1-pixel border, 10-pixel corners and a
// light shadow.
struct RetailCardBox {
    QColor fill;
    QColor border;
    int borderWidth = 1;
    double radius = 10;
    QColor shadow;
    QPointF shadowOffset;
    double shadowBlur = 0;
};

// The back office's palette, with its colours at start.
class RetailTheme {
public:
    // The accent: selected rows, the sorted heading, active chips and buttons, icons, badges.
    static QColor primary();
    // The lightest tint of the accent: fills of active buttons and chips.
    static QColor primary50();
    // A darker shade of the accent (pressed buttons, accent text on light fills).
    static QColor primary700();
    // The second colour of the highlighted tile's gradient.
    static QColor brandGradA();
    // The alternate row shade.
    static QColor hover();
    // The light background of scan fields, summary boxes and idle chips.
    static QColor scanBg();
    // The page background.
    static QColor bg();
    static RetailCardBox cardBox();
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
    // The second navigation colour: the end of the top bar's gradient.
    static QColor nav2();
    // Secondary text on the navigation colours (status-bar labels, the version).
    static QColor navTextDim();
};
