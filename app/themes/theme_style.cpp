/*
 * Turns an AppTheme into the application's palette and style sheet and picks text colours by
 * measured contrast. ThemeApplier::apply() looks the theme up, makes it current, then installs
 * themeStyleSheet() and themePalette(), which both draw on textRoles(). That function rests on two
 * tools: readableOn() picks among candidates for text on one fill, and adjustedOn() shifts a
 * colour until it reads on several backgrounds. Before a theme is applied, current() gives
 * corporate blue.
 */
#include "themes/theme_style.h"

#include "platform/platform_services.h"
#include "themes/app_themes.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

#include <algorithm>
#include <cmath>

// Scales the alpha the colour already has: 0.5 on a colour at alpha 0.5 gives 0.25.
QColor withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    out.setAlphaF(c.alphaF() * opacity);
    return out;
}

double relativeLuminance(const QColor& c)
{
    // Undoes the sRGB curve before weighing: the stored value 0.502 of 0x808080 counts as only
    // about 0.216. Alpha plays no part, so a translucent colour has to be blended first.
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

QColor blendOver(const QColor& fg, const QColor& bg)
{
    const QColor b = bg.toRgb();
    const QColor f = fg.toRgb();
    const double a = f.alphaF();
    return QColor::fromRgbF(float(f.redF() * a + b.redF() * (1 - a)),
                            float(f.greenF() * a + b.greenF() * (1 - a)),
                            float(f.blueF() * a + b.blueF() * (1 - a)));
}

// Runs from 1 for equal colours to 21 for black on white, which is 1.05 / 0.05. The foreground is
// blended over the background first, since that mix is what shows on screen.
double contrastRatio(const QColor& fg, const QColor& bg)
{
    const double l1 = relativeLuminance(blendOver(fg, bg));
    const double l2 = relativeLuminance(bg);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

bool isLargeText(const QFont& font)
{
    // 18 pt is 24 px, 14 pt is about 18.7 px.
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    // 14 pt comes to 18.667 px, so the limit 18.66 lets bold 14 pt text pass. pixelSize() is -1
    // for a font set in points, which sends it through the conversion above.
    return px >= 24.0 || (px >= 18.66 && font.weight() >= QFont::Bold);
}

// Tries the preferred colours in the caller's order, skipping invalid ones, then near-black and
// white. If none reaches `minRatio`, pure black or white is returned, whichever contrasts more, so
// a caller gets a colour but no promise of the ratio.
QColor readableOn(const QColor& bg, std::initializer_list<QColor> preferred, double minRatio)
{
    for (const QColor& c : preferred) {
        if (c.isValid() && contrastRatio(c, bg) >= minRatio) {
            return c;
        }
    }
    const QColor black(0x21, 0x21, 0x21);
    const QColor white(Qt::white);
    for (const QColor& c : {black, white}) {
        if (contrastRatio(c, bg) >= minRatio) {
            return c;
        }
    }
    return contrastRatio(Qt::black, bg) >= contrastRatio(Qt::white, bg) ? QColor(Qt::black)
                                                                      : QColor(Qt::white);
}

QColor adjustedOn(const QColor& c, std::initializer_list<QColor> backgrounds, double minRatio)
{
    // The lowest contrast over the backgrounds decides. It starts at 21, the highest ratio
    // possible, so an empty list counts as met and the function returns before it divides by the
    // list's size.
    const auto worst = [&backgrounds](const QColor& fg) {
        double w = 21;
        for (const QColor& bg : backgrounds) {
            w = std::min(w, contrastRatio(fg, bg));
        }
        return w;
    };
    QColor fg = c.toRgb();
    fg.setAlpha(255);
    if (worst(fg) >= minRatio) {
        return fg;
    }
    double light = 0;
    for (const QColor& bg : backgrounds) {
        light += relativeLuminance(bg);
    }
    // At a luminance near 0.18 black and white contrast about equally: 0.23 / 0.05 = 4.6 against
    // 1.05 / 0.23 = 4.57. Above it black has more room, below it white.
    const bool darken = light / double(backgrounds.size()) > 0.18;
    const QColor target = darken ? QColor(Qt::black) : QColor(Qt::white);
    const QColor from = fg;
    // Each step is measured from the starting colour, so step 10 is a quarter of the way: red 200
    // towards black gives 150. The first step that passes is taken, which stays closest to the
    // original; if none passes, the target itself is returned.
    for (int step = 1; step <= 40; ++step) {
        const double k = step / 40.0;
        fg = QColor::fromRgbF(float(from.redF() + (target.redF() - from.redF()) * k),
                              float(from.greenF() + (target.greenF() - from.greenF()) * k),
                              float(from.blueF() + (target.blueF() - from.blueF()) * k));
        if (worst(fg) >= minRatio) {
            return fg;
        }
    }
    return target;
}

namespace {

// A little above the WCAG figures, so antialiased glyphs still measure above them.
constexpr double kTextTarget = kTextContrast + 0.15;
constexpr double kLargeTarget = kLargeContrast + 0.15;

// The background a highlighted row or a dialog header gets: the surface tinted with the primary.
QColor tintedSurface(const AppTheme& t)
{
    return blendOver(withOpacity(t.primary, 0.14), t.dialogBackground());
}

} // namespace

QColor toneTextOnSurfaces(const AppTheme& t, const QColor& tone)
{
    return adjustedOn(tone, {t.surface, t.dialogBackground(), t.pageBackground, t.cardColor(), tintedSurface(t)},
                      kTextTarget);
}

QColor labelOnFill(const QColor& fill, const QColor& preferred)
{
    return readableOn(fill, {preferred, QColor(Qt::white)}, kTextTarget);
}

ThemeTextRoles textRoles(const AppTheme& t)
{
    ThemeTextRoles r;
    // One colour per role has to serve on all five backgrounds. A new kind of surface needs its
    // colour both in this list and in toneTextOnSurfaces().
    const std::initializer_list<QColor> surfaces = {t.surface, t.dialogBackground(), t.pageBackground,
                                                    t.cardColor(), tintedSurface(t)};
    r.onPrimary = readableOn(t.primary, {t.onPrimary, QColor(Qt::white)}, kTextTarget);
    r.onSurface = adjustedOn(t.onSurface, surfaces, kTextTarget);
    // Blended first because adjustedOn() drops alpha and would take the 70 percent colour as full.
    // Text 33 on surface 245 starts at about 97 and then moves only as far as needed.
    r.onSurfaceMuted = adjustedOn(blendOver(withOpacity(t.onSurface, 0.7), t.surface), surfaces, kTextTarget);
    r.accent = adjustedOn(t.primary, surfaces, kTextTarget);
    r.link = r.accent;
    r.outline = adjustedOn(t.outline.isValid() ? t.outline : t.onSurface, surfaces, kLargeTarget);
    // Half-way between the text and its background, then only as far back as stays readable.
    r.disabled = adjustedOn(blendOver(withOpacity(r.onSurface, 0.5), t.surface), surfaces, kTextTarget);
    r.onError = readableOn(t.error, {t.onError, QColor(Qt::white)}, kTextTarget);
    r.errorText = adjustedOn(t.error, surfaces, kTextTarget);
    return r;
}

QPalette themePalette(const AppTheme& t)
{
    const ThemeTextRoles roles = textRoles(t);
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor& c) {
        p.setColor(QPalette::All, role, c);
    };
    set(QPalette::Window, t.pageBackground);
    set(QPalette::WindowText, roles.onSurface);
    set(QPalette::Base, t.surface);
    set(QPalette::AlternateBase, t.surfaceVariant);
    set(QPalette::Text, roles.onSurface);
    set(QPalette::PlaceholderText, roles.onSurfaceMuted);
    set(QPalette::Button, t.surface);
    // Flat and link buttons sit on the surfaces: the primary colour as far as it reads there.
    set(QPalette::ButtonText, roles.accent);
    set(QPalette::BrightText, t.onError);
    set(QPalette::Highlight, t.primary);
    set(QPalette::HighlightedText, roles.onPrimary);
    set(QPalette::ToolTipBase, t.inverseSurface);
    set(QPalette::ToolTipText, t.onInverseSurface);
    set(QPalette::Link, roles.link);
    set(QPalette::LinkVisited, t.onPrimaryContainer);
    set(QPalette::Shadow, t.shadow);
    set(QPalette::Light, t.surface.lighter(110));
    set(QPalette::Midlight, t.surfaceVariant);
    set(QPalette::Mid, t.outlineVariant);
    set(QPalette::Dark, t.outline);
    // Has to follow the calls above: they write all colour groups and would overwrite a disabled
    // colour set earlier.
    const QColor disabledText = roles.disabled;
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

QString themeStyleSheet(const AppTheme& t)
{
    const auto c = [](const QColor& col) { return col.name(QColor::HexArgb); };
    const ThemeTextRoles roles = textRoles(t);
    QString s;
    s += QStringLiteral("QMainWindow, QDialog { background-color: %1; }\n").arg(c(t.pageBackground));
    // No text colour here: the palette's Text and PlaceholderText roles hold (a style-sheet colour
    // would fade the placeholder to half of it).
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1;"
                        " border: 1px solid %2; border-radius: 12px; padding: 4px 8px;"
                        " selection-background-color: %3; selection-color: %4; }\n")
             .arg(c(t.surface), c(roles.outline), c(t.primary), c(roles.onPrimary));
    s += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus"
                        " { border: 2px solid %1; }\n")
             .arg(c(t.primary));
    // This selector weighs as much as the one for focus, so the later rule wins and a focused
    // field with an error keeps the error border.
    s += QStringLiteral("QLineEdit[kbError=\"true\"], QPlainTextEdit[kbError=\"true\"]"
                        " { border: 2px solid %1; }\n")
             .arg(c(t.error));
    s += QStringLiteral("QLineEdit[kbField=\"true\"], QPlainTextEdit[kbField=\"true\"]"
                        " { padding: 12px; }\n");
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px; }\n")
             .arg(c(t.inverseSurface), c(readableOn(t.inverseSurface, {t.onInverseSurface})));
    s += QStringLiteral("QMenu { background-color: %1; color: %2; }\n"
                        "QMenu::item:selected { background-color: %3; }\n")
             .arg(c(t.surface), c(roles.onSurface), c(t.primaryContainer));
    s += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }\n");
    return s;
}

void installFontMapping()
{
    const QString ptSans = QStringLiteral("PT Sans");
    // apply() comes here on each theme change, and this check makes the calls after the first
    // return without touching the substitutions.
    if (QFont::substitute(QStringLiteral("Segoe UI")).compare(ptSans, Qt::CaseInsensitive) == 0) {
        return;
    }
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), ptSans);
    QFont::insertSubstitution(QStringLiteral("PTSans"), ptSans);
}

// A `px` of 16 gives 12 pt. An empty `family` keeps the families of the application font.
QFont kitFont(const QString& family, double px, int weight)
{
    QFont f = QApplication::font();
    if (!family.isEmpty()) {
        f.setFamilies({family});
    }
    // Logical pixels, as the layout rules are written; Qt's point sizes assume 96 dpi.
    f.setPointSizeF(px * 72.0 / 96.0);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

ThemeApplier& ThemeApplier::instance()
{
    static ThemeApplier* applier = [] {
        auto* a = new ThemeApplier();
        platform::onReset([] {
            // Nothing needs undoing when no theme was applied. Otherwise apply() restores the
            // default look and itself sets m_current, so the pointer is cleared after it.
            if (ThemeApplier::instance().m_current) {
                ThemeApplier::apply(AppThemes::corporateBlue().key);
                ThemeApplier::instance().m_current = nullptr;
            }
        });
        return a;
    }();
    return *applier;
}

const AppTheme& ThemeApplier::current()
{
    const AppTheme* t = instance().m_current;
    return t ? *t : AppThemes::corporateBlue();
}

// An unknown key applies corporate blue, and the signal then carries that theme's key, not the one
// asked for. Without a QApplication the styling is skipped, but the current theme still changes
// and the signal is still sent. Applying the same key again repeats all steps.
void ThemeApplier::apply(const QString& key)
{
    installFontMapping();
    ThemeApplier& self = instance();
    const AppTheme& theme = AppThemes::getTheme(key);
    // Set first: kit widgets read current() while the palette change reaches them.
    self.m_current = &theme;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(themeStyleSheet(theme));
        QApplication::setPalette(themePalette(theme));
    }
    emit self.applied(theme.key);
}
