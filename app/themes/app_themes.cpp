/*
 * Builds the catalogue of colour themes and looks themes up by key. A light theme starts as a
 * ThemeRow of eight colours, from which lightThemeFrom() derives further roles; corporate blue
 * replaces part of that result with fixed colours, and stone gray, the dark theme, is written out
 * in full. Each theme accessor keeps its theme in a function-local static, so the address never
 * changes. themes() collects those addresses in catalogue order, and the lookups by key walk that
 * list.
 */
#include "themes/app_themes.h"

namespace {

// Splits 0xRRGGBB into its bytes and leaves the colour opaque: 0x1565C0 gives red 21, green 101,
// blue 192.
QColor hex(unsigned rgb)
{
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// `a` moved towards `b` by `t` (0..1), opaque.
QColor blendTowards(const QColor& a, const QColor& b, double t)
{
    // Each channel is mixed alone and rounded to the nearest whole number: 10 moved towards 255 by
    // 0.75 is 193.75, so 194.
    auto mix = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor::fromRgb(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// Dark text on light colours, white text on dark ones.
QColor readableOn(const QColor& c, const QColor& darkText)
{
    // Weighs the stored channel values directly, without undoing the sRGB curve, so this is a
    // quick brightness measure and not the luminance used for contrast ratios. 0x80DEEA comes to
    // about 0.80 and gets the dark text; 0x5A7FC0 comes to about 0.49 and gets white.
    const double lum = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    return lum > 0.6 ? darkText : QColor(Qt::white);
}

// Rows are filled by position and the eight colours share one type, so two swapped values still
// compile and end up in the wrong roles. Keep this order in step with the rows below. `canvas`
// tells whether the theme's canvas is its surface colour.
struct ThemeRow {
    const char* key;
    const char* label;
    unsigned primary, onPrimary, secondary, onSecondary, tertiary, surface, onSurface, page;
    bool canvas;
};

struct ErrorRoles {
    unsigned error, onError, container, onContainer;
};

// The roles a row leaves open, in keeping with its main colours: containers are light tints of
// their colour with a deep shade of it for text, the neutral roles come from the surface pair.
AppTheme lightThemeFrom(const ThemeRow& r, const ErrorRoles& e)
{
    // Later lines read colours already stored in `t`, so the assignments from the row have to stay
    // ahead of the blends. `appBarElevation` and `components` stay unset, which makes cardColor()
    // and dialogBackground() return the surface.
    const QColor white(Qt::white), black(Qt::black);
    AppTheme t;
    t.key = QString::fromLatin1(r.key);
    t.label = QString::fromUtf8(r.label);
    t.dark = false;
    t.primary = hex(r.primary);
    t.onPrimary = hex(r.onPrimary);
    t.secondary = hex(r.secondary);
    t.onSecondary = hex(r.onSecondary);
    t.tertiary = hex(r.tertiary);
    t.surface = hex(r.surface);
    t.onSurface = hex(r.onSurface);
    t.pageBackground = hex(r.page);
    // When this is skipped the canvas stays unset and canvasColor() returns `background`, which is
    // white for these themes.
    if (r.canvas) {
        t.canvas = t.surface;
    }
    // A container keeps a quarter of its colour and takes the rest from white: 0x0A1F44 becomes
    // 194, 199, 208. The text on it keeps 55 percent of the primary, or half of the secondary or
    // tertiary, and takes the rest from black.
    t.primaryContainer = blendTowards(t.primary, white, 0.75);
    t.onPrimaryContainer = blendTowards(t.primary, black, 0.45);
    t.secondaryContainer = blendTowards(t.secondary, white, 0.75);
    t.onSecondaryContainer = blendTowards(t.secondary, black, 0.5);
    t.onTertiary = readableOn(t.tertiary, t.onSurface);
    t.tertiaryContainer = blendTowards(t.tertiary, white, 0.75);
    t.onTertiaryContainer = blendTowards(t.tertiary, black, 0.5);
    t.error = hex(e.error);
    t.onError = hex(e.onError);
    t.errorContainer = hex(e.container);
    t.onErrorContainer = hex(e.onContainer);
    t.surfaceVariant = blendTowards(t.surface, t.primary, 0.12);
    // These three slide from the text colour towards the surface. With text 33 and surface 245 on
    // each channel, as in light grey, onSurfaceVariant is 75, outline 171 and outlineVariant 203.
    t.onSurfaceVariant = blendTowards(t.onSurface, t.surface, 0.2);
    t.outline = blendTowards(t.onSurface, t.surface, 0.65);
    t.outlineVariant = blendTowards(t.onSurface, t.surface, 0.8);
    t.shadow = black;
    t.scrim = black;
    // The usual pair turned round: the text colour, a fifth darker, becomes the ground and the
    // surface colour the text on it.
    t.inverseSurface = blendTowards(t.onSurface, black, 0.2);
    t.onInverseSurface = t.surface;
    t.inversePrimary = blendTowards(t.primary, white, 0.45);
    t.background = white;
    t.onBackground = black;
    t.appBarBackground = t.primary;
    t.appBarForeground = t.onPrimary;
    return t;
}

// Used where a row names no other set. kWarmSoftError and kPaleError below differ only in their
// first value, the error colour itself.
constexpr ErrorRoles kStandardError{0xD32F2F, 0xFFFFFF, 0xFFEBEE, 0xB71C1C};
constexpr ErrorRoles kBurgundyError{0xDC143C, 0xFFFFFF, 0xFFE4E1, 0x8B0000};
constexpr ErrorRoles kWarmSoftError{0xE57373, 0xFFFFFF, 0xFFCDD2, 0xD32F2F};
constexpr ErrorRoles kPaleError{0xEF9A9A, 0xFFFFFF, 0xFFCDD2, 0xD32F2F};

// The default argument lets a table row leave out the error set, and the type of `row` is what
// turns the braces of a table row into a ThemeRow.
AppTheme buildLight(const ThemeRow& row, const ErrorRoles& e = kStandardError)
{
    return lightThemeFrom(row, e);
}

// Starts from the derived theme and then overwrites the containers, neutrals and inverse roles, so
// the order matters. The error, shadow, background and app bar roles keep what lightThemeFrom()
// gave them.
AppTheme buildCorporateBlue()
{
    AppTheme t = lightThemeFrom({"corporate_blue", "Corporate Blue", 0x1565C0, 0xFFFFFF, 0x1976D2,
                                 0xFFFFFF, 0x42A5F5, 0xE3F2FD, 0x212121, 0xE1F5FE, true},
                                kStandardError);
    t.primaryContainer = hex(0xBBDEFB);
    t.onPrimaryContainer = hex(0x0D47A1);
    t.secondaryContainer = hex(0xE3F2FD);
    t.onSecondaryContainer = hex(0x1565C0);
    t.onTertiary = hex(0xFFFFFF);
    t.tertiaryContainer = hex(0xE1F5FE);
    t.onTertiaryContainer = hex(0x0D47A1);
    t.surfaceVariant = hex(0xBBDEFB);
    t.onSurfaceVariant = hex(0x424242);
    t.outline = hex(0xBDBDBD);
    t.outlineVariant = hex(0xD1D5DB);
    t.inverseSurface = hex(0x303030);
    t.onInverseSurface = hex(0xFFFFFF);
    t.inversePrimary = hex(0x90CAF9);
    return t;
}

// Nothing is derived here, so a colour role added to AppTheme needs its own line or stays an
// invalid QColor. `canvas` is left unset, and because `dark` is true canvasColor() then gives
// 0x303030 and not `background`.
AppTheme buildStoneGray()
{
    AppTheme t;
    t.key = QStringLiteral("stone_gray");
    t.label = QStringLiteral("Stone Gray Dark");
    t.dark = true;
    t.primary = hex(0xB0B8C0);
    t.onPrimary = hex(0x1A1D21);
    t.primaryContainer = hex(0x2F3237);
    t.onPrimaryContainer = hex(0xE1E3E6);
    t.secondary = hex(0x9BA3AB);
    t.onSecondary = hex(0x1A1D21);
    t.secondaryContainer = hex(0x393E44);
    t.onSecondaryContainer = hex(0xD4D7DB);
    t.tertiary = hex(0xC4C9CE);
    t.onTertiary = hex(0x1A1D21);
    t.tertiaryContainer = hex(0x414448);
    t.onTertiaryContainer = hex(0xE8EAED);
    t.error = hex(0xFF6B6B);
    t.onError = hex(0x1A1D21);
    t.errorContainer = hex(0x5D2A2A);
    t.onErrorContainer = hex(0xFFB3B3);
    t.surface = hex(0x36393F);
    t.onSurface = hex(0xDCDDDE);
    t.surfaceVariant = hex(0x40444B);
    t.onSurfaceVariant = hex(0xB9BBBE);
    t.outline = hex(0x72767D);
    t.outlineVariant = hex(0x4F545C);
    t.shadow = hex(0x000000);
    t.scrim = hex(0x000000);
    t.inverseSurface = hex(0xDCDDDE);
    t.onInverseSurface = hex(0x2F3136);
    t.inversePrimary = hex(0x5A6066);
    t.background = hex(0x121212);
    t.onBackground = hex(0xFFFFFF);
    t.pageBackground = hex(0x2F3136);
    t.appBarBackground = hex(0x36393F);
    t.appBarForeground = hex(0xDCDDDE);
    // A stored 0 is not the same as the unset value that the light themes have.
    t.appBarElevation = 0;
    t.appBarTransparentTint = true;
    // Once `components` is set, cardColor() and dialogBackground() read from it: a dialog gets
    // 0x40444B, lighter than the surface 0x36393F, while the card equals the surface.
    AppThemeComponents c;
    c.card = hex(0x36393F);
    c.cardElevation = 2;
    c.dialogBackground = hex(0x40444B);
    c.bottomNavBackground = hex(0x36393F);
    c.bottomNavSelected = hex(0xB0B8C0);
    c.bottomNavUnselected = hex(0x6B7078);
    c.bottomNavFixed = true;
    c.navBarBackground = hex(0x36393F);
    c.navBarIndicator = hex(0x40444B);
    t.components = c;
    return t;
}

} // namespace

// Defines one accessor per table row. The arguments are variadic because braces do not shield
// commas from the preprocessor: a row arrives as many arguments and __VA_ARGS__ puts it together
// again. The static inside is built once, on the first call.
#define KB_LIGHT_THEME(member, ...)                                                                \
    const AppTheme& AppThemes::member()                                                            \
    {                                                                                              \
        static const AppTheme theme = buildLight(__VA_ARGS__);                                     \
        return theme;                                                                              \
    }

// clang-format off
KB_LIGHT_THEME(navyGold, {"navy_gold", "Navy & Gold", 0x0A1F44, 0xFFFFFF, 0xF2C94C, 0x2A3F64, 0x5A7FC0, 0xF9F4E6, 0x212121, 0xF6F0E0, true})
KB_LIGHT_THEME(tealCharcoal, {"teal_charcoal", "Teal & Charcoal", 0x00796B, 0xFFFFFF, 0x333333, 0xFFFFFF, 0x4DB6AC, 0xE8F6F3, 0x212121, 0xE0F2F1, true})
KB_LIGHT_THEME(slateOlive, {"slate_olive", "Slate Olive", 0x525564, 0xFFFFFF, 0x6B7A47, 0xFFFFFF, 0x8B956D, 0xFAFAFA, 0x2F3136, 0xF5F6F2, false})
KB_LIGHT_THEME(coralSunset, {"coral_sunset", "Coral Sunset", 0xFF7F50, 0xFFFFFF, 0xFFAB40, 0x3E2723, 0xFF8A80, 0xFFFAF5, 0x3E2723, 0xFFF8F5, false})
KB_LIGHT_THEME(sagePearl, {"sage_pearl", "Sage & Pearl", 0x8A9A5B, 0xFFFFFF, 0xFBFCF8, 0x3E4A2B, 0xD4D6C8, 0xFBFCF8, 0x3E4A2B, 0xF8F9F6, false})
KB_LIGHT_THEME(terracottaWarm, {"terracotta_warm", "Terracotta Warm", 0xE2725B, 0xFFFFFF, 0xD2B48C, 0x3E2723, 0xDEB887, 0xFFF8F5, 0x3E2723, 0xF8F5F0, false})
KB_LIGHT_THEME(emeraldLuxe, {"emerald_luxe", "Emerald Luxe", 0x50C878, 0xFFFFFF, 0xFFD700, 0x3E2723, 0x66BB6A, 0xF0FDF4, 0x1B5E20, 0xF1F8E9, false})
KB_LIGHT_THEME(warmTaupe, {"warm_taupe", "Warm Taupe", 0x8B7D6B, 0xFFFFFF, 0xA68B5B, 0xFFFFFF, 0xB5A597, 0xFCFBF9, 0x3E2723, 0xF8F6F4, false})
KB_LIGHT_THEME(turquoiseMint, {"turquoise_mint", "Turquoise Mint", 0x40E0D0, 0x003D36, 0x98FB98, 0x003D36, 0x7FFFD4, 0xF0FCFC, 0x003D36, 0xF0FFF0, false})
KB_LIGHT_THEME(mauveElegance, {"mauve_elegance", "Mauve Elegance", 0xE0B0FF, 0x4A148C, 0xD8BFD8, 0x4A148C, 0xDDA0DD, 0xFCF8FF, 0x4A148C, 0xF8F5F8, false})
KB_LIGHT_THEME(burgundyWineTheme, {"burgundy_wine", "Burgundy Wine", 0x722F37, 0xFFFFFF, 0x8B0000, 0xFFFFFF, 0xB22222, 0xF8F0F0, 0x2D1B1C, 0xF5E6E8, true}, kBurgundyError)
KB_LIGHT_THEME(lightGrey, {"light_grey", "Light Grey", 0x616161, 0xFFFFFF, 0x9E9E9E, 0x212121, 0x757575, 0xF5F5F5, 0x212121, 0xF0F0F0, true})
KB_LIGHT_THEME(silverGrey, {"silver_grey", "Silver Grey", 0x8E9AA6, 0xFFFFFF, 0xC0C0C0, 0x212121, 0xA8B2BD, 0xF2F3F5, 0x212121, 0xECEFF1, true})
KB_LIGHT_THEME(navyBlue, {"navy_blue", "Navy Blue", 0x0D47A1, 0xFFFFFF, 0x1565C0, 0xFFFFFF, 0x1976D2, 0xE3F2FD, 0x212121, 0xE1F5FE, true})
KB_LIGHT_THEME(coffeeBrown, {"coffee_brown", "Coffee Brown", 0x5D4037, 0xFFFFFF, 0x8D6E63, 0xFFFFFF, 0xA1887F, 0xF3E5AB, 0x212121, 0xEFEBE9, true})
KB_LIGHT_THEME(sunsetOrange, {"sunset_orange", "Sunset Orange", 0xFF5722, 0xFFFFFF, 0xFF8A65, 0x000000, 0xFFAB40, 0xFFF3E0, 0x212121, 0xFFF8E1, false})
KB_LIGHT_THEME(deepPurple, {"deep_purple", "Deep Purple", 0x673AB7, 0xFFFFFF, 0x9C27B0, 0xFFFFFF, 0xBA68C8, 0xF8F5FF, 0x212121, 0xF8F5FF, false})
KB_LIGHT_THEME(forestSage, {"forest_sage", "Forest Sage", 0x4CAF50, 0xFFFFFF, 0x66BB6A, 0x000000, 0x81C784, 0xF8FFF8, 0x212121, 0xF1F8E9, false})
KB_LIGHT_THEME(roseGold, {"rose_gold", "Rose Gold", 0xE91E63, 0xFFFFFF, 0xFFB74D, 0x000000, 0xF48FB1, 0xFFF8F8, 0x212121, 0xFFF0F5, false})
KB_LIGHT_THEME(oceanBreeze, {"ocean_breeze", "Ocean Breeze", 0x00BCD4, 0x000000, 0x4FC3F7, 0x000000, 0x80DEEA, 0xF0FCFF, 0x212121, 0xE1F5FE, false})
KB_LIGHT_THEME(lavenderMist, {"lavender_mist", "Lavender Mist", 0x9575CD, 0xFFFFFF, 0xB39DDB, 0x000000, 0xD1C4E9, 0xFCFAFF, 0x212121, 0xFAF8FF, false})
KB_LIGHT_THEME(coolMint, {"cool_mint", "Cool Mint", 0x00E676, 0x000000, 0x4DB6AC, 0x000000, 0x69F0AE, 0xF8FFF8, 0x212121, 0xF0FFF4, false})
KB_LIGHT_THEME(dustyRose, {"dusty_rose", "Dusty Rose", 0xAD1457, 0xFFFFFF, 0xEC407A, 0xFFFFFF, 0xF8BBD9, 0xFFF8F8, 0x212121, 0xFEF7FF, false})
KB_LIGHT_THEME(midnightBlue, {"midnight_blue", "Midnight Blue", 0x1A237E, 0xFFFFFF, 0x3F51B5, 0xFFFFFF, 0x5C6BC0, 0xF8F9FF, 0x212121, 0xF3F4FF, false})
KB_LIGHT_THEME(softPeach, {"soft_peach", "Soft Peach", 0xFFAB91, 0x3E2723, 0xFCC02D, 0x3E2723, 0xF8BBD0, 0xFFF8F5, 0x3E2723, 0xFFFDE7, false}, kWarmSoftError)
KB_LIGHT_THEME(powderBlue, {"powder_blue", "Powder Blue", 0x90CAF9, 0x0D47A1, 0xB39DDB, 0x4A148C, 0xA5D6A7, 0xF8FBFF, 0x0D47A1, 0xF3F8FF, false}, kPaleError)
KB_LIGHT_THEME(gentleLavender, {"gentle_lavender", "Gentle Lavender", 0xCE93D8, 0x4A148C, 0xB0BEC5, 0x263238, 0xF8BBD0, 0xFAF8FF, 0x4A148C, 0xFCF8FF, false}, kPaleError)
KB_LIGHT_THEME(creamVanilla, {"cream_vanilla", "Cream Vanilla", 0xF0E68C, 0x3E2723, 0xDDBEA9, 0x3E2723, 0xE6D7C5, 0xFFFBF5, 0x3E2723, 0xFFFAF0, false}, kWarmSoftError)
// clang-format on
#undef KB_LIGHT_THEME

const AppTheme& AppThemes::corporateBlue()
{
    static const AppTheme theme = buildCorporateBlue();
    return theme;
}

const AppTheme& AppThemes::stoneGray()
{
    static const AppTheme theme = buildStoneGray();
    return theme;
}

const QList<std::pair<QString, const AppTheme*>>& AppThemes::themes()
{
    static const QList<std::pair<QString, const AppTheme*>> all = [] {
        // This order is the one that themes() and keys() hand out. A theme with an accessor but no
        // entry here is not found by key, and getTheme() gives corporate blue instead.
        const AppTheme* ordered[] = {
            &navyGold(),       &tealCharcoal(),      &slateOlive(),     &coralSunset(),
            &sagePearl(),      &terracottaWarm(),    &emeraldLuxe(),    &warmTaupe(),
            &turquoiseMint(),  &mauveElegance(),     &burgundyWineTheme(), &lightGrey(),
            &silverGrey(),     &corporateBlue(),     &navyBlue(),       &coffeeBrown(),
            &sunsetOrange(),   &deepPurple(),        &forestSage(),     &roseGold(),
            &oceanBreeze(),    &lavenderMist(),      &stoneGray(),      &coolMint(),
            &dustyRose(),      &midnightBlue(),      &softPeach(),      &powderBlue(),
            &gentleLavender(), &creamVanilla(),
        };
        QList<std::pair<QString, const AppTheme*>> list;
        for (const AppTheme* t : ordered) {
            list.append({t->key, t});
        }
        return list;
    }();
    return all;
}

// Compares the whole key, case included, in a linear walk. "navy_gold" finds its theme, while the
// label "Navy & Gold" ends in the fallback. The reference stays valid until the program ends, so
// its address may be kept.
const AppTheme& AppThemes::getTheme(const QString& key)
{
    for (const auto& [k, theme] : themes()) {
        if (k == key) {
            return *theme;
        }
    }
    return corporateBlue();
}

// getTheme() does not tell a hit from its fallback; this does.
bool AppThemes::hasTheme(const QString& key)
{
    for (const auto& entry : themes()) {
        if (entry.first == key) {
            return true;
        }
    }
    return false;
}

// An unknown key gives corporate blue's primary, 0x1565C0, and not an invalid colour.
QColor AppThemes::getThemePreviewColor(const QString& key)
{
    return getTheme(key).primary;
}

// Builds a new list on each call, in the order of themes(), so an index fits both.
QStringList AppThemes::keys()
{
    QStringList out;
    for (const auto& entry : themes()) {
        out.append(entry.first);
    }
    return out;
}
