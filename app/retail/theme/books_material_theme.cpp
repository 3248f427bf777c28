/*
 * Turns a brand key into a complete look: the scheme colours, a QPalette and a style sheet.
 * booksMaterialTheme takes the brand palette for the key, combines it with the tones RetailTheme
 * gives at the time of the call, and then hands the filled colours to the two helpers, which read
 * them back. Accents, containers and the page background follow the brand palette, while text,
 * error and line colours come from RetailTheme. Nothing is stored, so a caller has to ask again
 * after a brand change.
 */
#include "retail/theme/books_material_theme.h"

#include "retail/theme/retail_brand.h"
#include "retail/theme/retail_theme.h"

namespace {

QPalette booksPalette(const BooksMaterialTheme& t, const RetailBrandPalette& p)
{
    QPalette pal;
    // Both groups get the same colours, so a window keeps its look when it loses focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Window, t.scaffoldBackground);
        pal.setColor(group, QPalette::WindowText, t.onSurface);
        pal.setColor(group, QPalette::Base, t.surface);
        // Taken straight from the brand palette because BooksMaterialTheme has no field for the
        // stripe; this is the one use of p here.
        pal.setColor(group, QPalette::AlternateBase, p.rowStripe);
        pal.setColor(group, QPalette::Text, t.onSurface);
        pal.setColor(group, QPalette::PlaceholderText, RetailTheme::mutedText());
        pal.setColor(group, QPalette::Button, t.surfaceContainer);
        pal.setColor(group, QPalette::ButtonText, t.onSurface);
        pal.setColor(group, QPalette::BrightText, t.onPrimary);
        pal.setColor(group, QPalette::Highlight, t.primary);
        pal.setColor(group, QPalette::HighlightedText, t.onPrimary);
        pal.setColor(group, QPalette::Link, t.primary);
        pal.setColor(group, QPalette::LinkVisited, t.secondary);
        pal.setColor(group, QPalette::ToolTipBase, t.inverseSurface);
        pal.setColor(group, QPalette::ToolTipText, t.onInverseSurface);
        pal.setColor(group, QPalette::Light, t.surface);
        pal.setColor(group, QPalette::Midlight, t.outlineVariant);
        pal.setColor(group, QPalette::Mid, t.outline);
        pal.setColor(group, QPalette::Dark, t.outline);
        pal.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 0x40));
    }
    const QColor faint = RetailTheme::faintText();
    // The disabled group is set apart from the loop: the four text roles turn faint, while the
    // grounds below repeat the enabled colours, so a disabled control keeps its background. Roles
    // not named for this group stay as the default QPalette has them.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
        pal.setColor(QPalette::Disabled, role, faint);
    }
    pal.setColor(QPalette::Disabled, QPalette::Window, t.scaffoldBackground);
    pal.setColor(QPalette::Disabled, QPalette::Base, t.surface);
    pal.setColor(QPalette::Disabled, QPalette::Button, t.surfaceContainer);
    pal.setColor(QPalette::Disabled, QPalette::Highlight, t.outlineVariant);
    return pal;
}

QString booksStyleSheet(const BooksMaterialTheme& t)
{
    // HexArgb writes the alpha first and so keeps it in the sheet: opaque white is "#ffffffff".
    const auto c = [](const QColor& col) { return col.name(QColor::HexArgb); };
    QString s;
    // App bars: the accent with white content.
    s += QStringLiteral("QToolBar { background-color: %1; color: %2; border: none; }\n")
             .arg(c(t.appBarBackground), c(t.appBarForeground));
    // Dividers (horizontal and vertical lines) in the line colour.
    s += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; }\n")
             .arg(c(t.divider));
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; }\n")
             .arg(c(t.inverseSurface), c(t.onInverseSurface));
    return s;
}

} // namespace

BooksMaterialTheme booksMaterialTheme(const QString& key)
{
    const RetailBrandPalette p = RetailBrand::paletteFor(key);
    const QColor white(Qt::white);
    BooksMaterialTheme t;
    t.primary = p.primary;
    t.onPrimary = t.onSecondary = t.onTertiary = t.onError = t.onInverseSurface = white;
    // Secondary and tertiary are shades of the accent, not hues of their own. In a palette made
    // from a seed they are a little darker and a little lighter than the primary.
    t.secondary = p.primary700;
    t.tertiary = p.brandGradA;
    t.primaryContainer = t.secondaryContainer = t.tertiaryContainer = t.inversePrimary =
        p.primary50;
    t.onPrimaryContainer = t.onSecondaryContainer = t.onTertiaryContainer = p.primary700;
    t.error = t.onErrorContainer = RetailTheme::error();
    t.errorContainer = RetailTheme::errorBg();
    t.surface = t.background = t.surfaceContainerLowest = t.surfaceContainerLow = white;
    t.surfaceContainer = t.surfaceContainerHigh = t.surfaceContainerHighest = p.head;
    // The main text colour is also the inverse surface, so tooltips show white on it, the reverse
    // of ordinary content.
    t.onSurface = t.inverseSurface = RetailTheme::mainText();
    t.onSurfaceVariant = RetailTheme::bodyText();
    t.outline = RetailTheme::outline();
    t.outlineVariant = RetailTheme::line();
    t.onBackground = QColor(Qt::black);
    t.surfaceTint = QColor(Qt::transparent);
    t.canvas = white;
    t.scaffoldBackground = p.bg;
    t.appBarBackground = p.primary;
    t.appBarForeground = white;
    t.drawerBackground = white;
    t.divider = RetailTheme::line();
    // The palette and the sheet come last because they read the colours set above; built earlier,
    // they would pick up invalid QColor values.
    t.palette = booksPalette(t, p);
    t.styleSheet = booksStyleSheet(t);
    return t;
}
