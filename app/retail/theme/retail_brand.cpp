/*
 * Finds the palette of a theme key and puts it on screen. paletteFor takes the built-in palette or
 * derives one from the theme's primary colour, and apply hands it to RetailTheme when the key
 * differs from the process-wide applied one. A RetailBrandScope lives as a child object of the
 * widget it styles. On each ThemeProvider change it applies the selected key, restyles its widget
 * and, if the key was new, queues a repaint of the application's windows.
 */
#include "retail/theme/retail_brand.h"

#include "platform/reset_value.h"
#include "provider/theme_provider.h"
#include "retail/theme/books_material_theme.h"
#include "retail/theme/retail_theme.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Back to corporate blue at every platform reset, like every process-wide value.
QString& appliedBrandKey()
{
    static ResetValue<QString> key(RetailBrand::kDefaultKey);
    return *key;
}

// Offsets in fromSeed can leave the range, as 0.04 - 0.07 does, and QColor gives an invalid colour
// for such input.
double unit(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

QColor hsl(double hue, double saturation, double lightness)
{
    return QColor::fromHslF(float(unit(hue)), float(unit(saturation)), float(unit(lightness)),
                            1.0f);
}

} // namespace

const RetailBrandPalette& RetailBrandPalette::corporateBlue()
{
    static const RetailBrandPalette p{
        QColor(0x0E, 0x15, 0x38), QColor(0x16, 0x1F, 0x4E), QColor(0x3A, 0x47, 0x8F),
        QColor(0xD6, 0xDC, 0xF6), QColor(0x8E, 0x99, 0xC9), QColor(0x2C, 0x3A, 0xA8),
        QColor(0x23, 0x2F, 0x8C), QColor(0xEE, 0xF1, 0xFE), QColor(0x43, 0x53, 0xD9),
        QColor(0xED, 0xF0, 0xF7), QColor(0xF4, 0xF6, 0xFB), QColor(0xF7, 0xF9, 0xFE),
        QColor(0xF1, 0xF5, 0xFC), QColor(0xFB, 0xFC, 0xFF)};
    return p;
}

RetailBrandPalette RetailBrandPalette::fromSeed(const QColor& seed)
{
    const QColor seedHsl = seed.toHsl();
    // An achromatic seed has no hue (-1): red's hue with no saturation draws the same greys.
    const double hue = std::max(0.0, double(seedHsl.hslHueF()));
    const double s = seedHsl.hslSaturationF();
    double l = seedHsl.lightnessF();

    QColor primary = seed.toRgb();
    primary.setAlpha(255);
    // Darken in small steps until white text on the accent reads, but never past near-black.
    while (contrastRatio(QColor(Qt::white), primary) < kTextContrast && l > 0.05) {
        // A seed of lightness 0.60 is tried at 0.58, 0.56 and so on. One that passes at the start
        // keeps its exact RGB; the lightness limit ends the loop in any case, with l still above
        // 0.03.
        l -= 0.02;
        primary = hsl(hue, s, l);
    }
    // Read back from the finished accent, so the shades on either side follow the darkened colour,
    // not the seed: at 0.45, primary700 gets 0.38 and brandGradA 0.53.
    const double l2 = primary.toHsl().lightnessF();
    // The saturation limits are caps, not fixed values: a seed at 0.9 is toned down to 0.6 here,
    // while a grey seed stays grey throughout.
    const double s60 = std::min(s, 0.6);

    RetailBrandPalette p;
    p.nav = hsl(hue, s60, 0.13);
    p.nav2 = hsl(hue, std::min(s, 0.55), 0.19);
    p.navBorder = hsl(hue, std::min(s, 0.45), 0.40);
    p.navText = hsl(hue, std::min(s, 0.55), 0.90);
    p.navTextDim = hsl(hue, std::min(s, 0.35), 0.68);
    p.primary = primary.toRgb();
    p.primary700 = hsl(hue, s, l2 - 0.07);
    p.primary50 = hsl(hue, s60, 0.96);
    p.brandGradA = hsl(hue, s, l2 + 0.08);
    p.bg = hsl(hue, std::min(s, 0.3), 0.95);
    p.head = hsl(hue, std::min(s, 0.35), 0.97);
    p.hover = hsl(hue, s60, 0.98);
    p.rowStripe = hsl(hue, s60 * 0.9, 0.965);
    p.scanBg = hsl(hue, s60, 0.99);
    // hsl gives colours in the HSL spec. They are converted because QColor's equality compares the
    // spec too, and the built-in palette is in RGB.
    for (QColor* c : {&p.nav, &p.nav2, &p.navBorder, &p.navText, &p.navTextDim, &p.primary700,
                      &p.primary50, &p.brandGradA, &p.bg, &p.head, &p.hover, &p.rowStripe,
                      &p.scanBg}) {
        *c = c->toRgb();
    }
    return p;
}

std::array<QColor, 14> RetailBrandPalette::colours() const
{
    return {nav, nav2,  navBorder, navText, navTextDim, primary,   primary700,
            primary50, brandGradA, bg,      head,       hover,     rowStripe,  scanBg};
}

RetailBrandPalette RetailBrand::paletteFor(const QString& key)
{
    // The built-in values, not a palette derived from the corporate-blue theme's own primary.
    if (key == kDefaultKey || !AppThemes::hasTheme(key)) {
        // Unknown keys end here as well, so getTheme is asked only for keys that hasTheme
        // confirms.
        return RetailBrandPalette::corporateBlue();
    }
    return RetailBrandPalette::fromSeed(AppThemes::getTheme(key).primary);
}

bool RetailBrand::apply(const QString& key)
{
    // The false for an unchanged key is what keeps build from queuing a repaint of everything when
    // no colour has changed.
    if (key == appliedBrandKey()) {
        return false;
    }
    appliedBrandKey() = key;
    RetailTheme::assign(paletteFor(key));
    return true;
}

QString RetailBrand::applied()
{
    return appliedBrandKey();
}

QWidget* RetailBrandScope::wrap(QWidget* child)
{
    if (child) {
        // The scope is parented to the child and is deleted with it, so no pointer is kept. A null
        // child gets no scope.
        new RetailBrandScope(child);
    }
    return child;
}

QString RetailBrandScope::selectedKey()
{
    return ThemeProvider::instance().currentThemeKey();
}

RetailBrandScope::RetailBrandScope(QWidget* child) : QObject(child), m_child(child)
{
    connect(&ThemeProvider::instance(), &ThemeProvider::changed, this, &RetailBrandScope::build);
    // Styles the child at once instead of waiting for the first theme change.
    build();
}

void RetailBrandScope::build()
{
    const QString key = selectedKey();
    const bool changed = RetailBrand::apply(key);
    // Done even when apply returned false: the applied key is shared, so another scope may have
    // set it first while this child still wears the old look.
    if (m_child) {
        // The books side's screens are drawn with the brand's material look.
        const BooksMaterialTheme theme = booksMaterialTheme(key);
        // The sheet first: a new sheet re-polishes and would put back the palette it found.
        m_child->setStyleSheet(theme.styleSheet);
        m_child->setPalette(theme.palette);
    }
    // Of several scopes answering one theme change, only the first sees changed as true, so one
    // repaint serves them all.
    if (changed && !m_repaintQueued) {
        // After the current event: every window built before the change paints again.
        m_repaintQueued = true;
        QTimer::singleShot(0, this, &RetailBrandScope::repaintAll);
    }
}

void RetailBrandScope::repaintAll()
{
    // Cleared before the early return, so that a later change can queue a repaint again.
    m_repaintQueued = false;
    if (!m_child) {
        return;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        window->update();
        // Updating a window need not repaint the opaque children that cover it, so each descendant
        // is asked as well.
        const QList<QWidget*> below = window->findChildren<QWidget*>();
        for (QWidget* w : below) {
            w->update();
        }
    }
}
