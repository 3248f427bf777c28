#pragma once

#include <QObject>
#include <QString>

#include <initializer_list>

struct AppTheme;
class QColor;
class QFont;
class QPalette;

// The application palette and style sheet derived from one theme.
QPalette themePalette(const AppTheme& theme);
QString themeStyleSheet(const AppTheme& theme);

// `c` with its alpha scaled to `opacity` (0..1).
QColor withOpacity(const QColor& c, double opacity);

// Readability of text and icons, by the WCAG 2 contrast formula.
constexpr double kTextContrast = 4.5;  // body text
constexpr double kLargeContrast = 3.0; // text of 18 pt, bold text of 14 pt, icons and outlines
// `fg` painted over the opaque `bg`, as one opaque colour.
QColor blendOver(const QColor& fg, const QColor& bg);
// Relative luminance of `c` (alpha ignored), 0..1.
double relativeLuminance(const QColor& c);
// Contrast ratio (1..21) of `fg` drawn over the opaque `bg`; a translucent `fg` is blended first.
double contrastRatio(const QColor& fg, const QColor& bg);
// Whether a text in `font` counts as large text (the lower threshold applies).
bool isLargeText(const QFont& font);
// The first of `preferred`, then black or white, that reaches `minRatio` on `bg`; the best of
// black and white when none does.
QColor readableOn(const QColor& bg, std::initializer_list<QColor> preferred,
                  double minRatio = kTextContrast);
// `c` itself when it reaches `minRatio` on every colour of `backgrounds`; else `c` darkened (on
// light backgrounds) or lightened (on dark ones) step by step until it does.
QColor adjustedOn(const QColor& c, std::initializer_list<QColor> backgrounds,
                  double minRatio = kTextContrast);

// The theme's text-on-colour roles, each worked out from the theme's own colours.
struct ThemeTextRoles {
    QColor onPrimary;     // text and icons on a primary fill
    QColor onSurface;     // body text on surfaces, dialogs and the page
    QColor onSurfaceMuted; // secondary text on surfaces (still readable)
    QColor accent;        // primary-coloured text on surfaces: text and outlined buttons
    QColor link;          // links on surfaces
    QColor outline;       // outlines of fields and outlined buttons (3:1)
    QColor disabled;      // disabled text on surfaces
    QColor onError;       // text on an error fill
    QColor errorText;     // error-coloured text on surfaces
};
ThemeTextRoles textRoles(const AppTheme& theme);
// Text in the colour `tone` (primary, error, a fixed accent) on the theme's surfaces.
QColor toneTextOnSurfaces(const AppTheme& theme, const QColor& tone);
// The label colour for a fill of `fill`, preferring `preferred`.
QColor labelOnFill(const QColor& fill, const QColor& preferred);

// "Segoe UI" and "PTSans" stand for PT Sans on this platform. Idempotent.
void installFontMapping();
// A font of `family` (empty: the application's) at `px` logical pixels and CSS-style `weight`.
QFont kitFont(const QString& family, double px, int weight);

// Applies the selected theme to the whole application: palette, style sheet, and every open
// screen, overlay and dialog (kit widgets re-read their roles when the palette changes).
class ThemeApplier : public QObject {
    Q_OBJECT
public:
    static ThemeApplier& instance();
    // The theme last applied; "corporate_blue" before the first apply.
    static const AppTheme& current();
    // Resolves `key` through the catalogue (unknown keys give "corporate_blue") and applies it.
    static void apply(const QString& key);

signals:
    void applied(const QString& key);

private:
    ThemeApplier() = default;
    const AppTheme* m_current = nullptr;
};
