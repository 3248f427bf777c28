#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QStringList>

struct RetailBrandPalette;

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

// A text style: font and colour, plus the OpenType features the text asks for.
struct RetailTextStyle {
    QFont font;
    QColor colour;
    QStringList fontFeatures;
};

// The back office's colours. The fourteen palette roles are process-wide and start at corporate
// blue; only RetailBrand::apply changes them. The fixed colours never change.
class RetailTheme {
public:
    // Darkest navigation colour: start of the top bar's gradient, the status bar.
    static QColor nav();
    // Second navigation colour: end of the top bar's gradient, panel headers.
    static QColor nav2();
    // Borders on navigation-coloured headers.
    static QColor navBorder();
    // Text and icons on the navigation colours.
    static QColor navText();
    // Secondary text on the navigation colours (status-bar labels, the version).
    static QColor navTextDim();
    // The accent: selected rows, the sorted heading, active chips and buttons, links.
    static QColor primary();
    // A darker shade of the accent: grand totals, segment buttons.
    static QColor primary700();
    // The lightest tint of the accent: selected chips and rows.
    static QColor primary50();
    // The bright accent of gradients (figure tiles).
    static QColor brandGradA();
    // The page background.
    static QColor bg();
    // The table and form header strip.
    static QColor head();
    // Row hover highlight.
    static QColor hover();
    // Striped table and report rows.
    static QColor rowStripe();
    // Entry cells and the scan field of document editors.
    static QColor scanBg();

    // Fixed colours, the same under every palette.
    static QColor mainText();
    static QColor bodyText();
    static QColor mutedText();
    static QColor faintText();
    static QColor line();
    static QColor error();
    static QColor errorBg();
    static QColor outline();

    // The card decoration; it does not follow the palette.
    static const RetailCardBox& cardBox();
    // The grand-total text style, in the applied palette's darker accent.
    static RetailTextStyle grandTotal();

    // Window bars: the accent while the back-office shell is open, the navigation colours
    // outside it (for example over the register).
    static QColor windowHue();
    static QColor windowTint();
    // The rule under a focused title bar: 28 % black over the window hue.
    static QColor windowBarEdgeActive();
    // The title bar of a window without focus, and the rule under it.
    static QColor windowBarInactive();
    static QColor windowBarEdgeInactive();

    // The fourteen roles as they stand now.
    static const RetailBrandPalette& current();

private:
    friend class RetailBrand;
    static void assign(const RetailBrandPalette& palette);
};
