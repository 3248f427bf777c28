/*
 * Holds the application's colour themes to literal values and checks that switching theme reaches
 * widgets already on screen. The expected colours sit in a table whose row order is also the
 * expected order of the theme list, so one index selects both a row and a theme. Separate tests
 * cover the colours that table leaves out, the fallback for unknown keys and the error colours
 * that groups of themes share. The dialog test applies three themes in turn through state that
 * belongs to the whole application, so each step depends on the one before it. The last test
 * checks that two font names resolve to PT Sans.
 */
#include "dialog_fixture.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"

#include <QColor>
#include <QFontInfo>
#include <QLabel>
#include <QPalette>

namespace {

// A "#RRGGBB" string gives a colour with alpha 255, and QColor's equality compares alpha too. A
// match against this result therefore also proves that the theme's colour is opaque.
QColor hex(const char* s)
{
    return QColor(QString::fromLatin1(s));
}

// One theme's expected values, kept as plain literals so that nothing here is computed from the
// themes under test. The initialisers are positional: two colours swapped in a row still compile
// and show up only as failed comparisons.
struct CatalogueRow {
    const char* key;
    const char* label;
    bool dark;
    const char* primary;
    const char* onPrimary;
    const char* secondary;
    const char* onSecondary;
    const char* tertiary;
    const char* surface;
    const char* onSurface;
    // Compared with the theme's `pageBackground`, which is a different role from `background`: a
    // light theme has a white `background` whatever stands here.
    const char* page;
    // Says whether the theme sets its optional canvas colour. The colour itself needs no column,
    // because a canvas that is present must equal the row's surface: corporate_blue has "#E3F2FD"
    // for both.
    bool canvas;
};

// The catalogue in its order.
const CatalogueRow kCatalogue[] = {
    {"navy_gold", "Navy & Gold", false, "#0A1F44", "#FFFFFF", "#F2C94C", "#2A3F64", "#5A7FC0", "#F9F4E6", "#212121", "#F6F0E0", true},
    {"teal_charcoal", "Teal & Charcoal", false, "#00796B", "#FFFFFF", "#333333", "#FFFFFF", "#4DB6AC", "#E8F6F3", "#212121", "#E0F2F1", true},
    {"slate_olive", "Slate Olive", false, "#525564", "#FFFFFF", "#6B7A47", "#FFFFFF", "#8B956D", "#FAFAFA", "#2F3136", "#F5F6F2", false},
    {"coral_sunset", "Coral Sunset", false, "#FF7F50", "#FFFFFF", "#FFAB40", "#3E2723", "#FF8A80", "#FFFAF5", "#3E2723", "#FFF8F5", false},
    {"sage_pearl", "Sage & Pearl", false, "#8A9A5B", "#FFFFFF", "#FBFCF8", "#3E4A2B", "#D4D6C8", "#FBFCF8", "#3E4A2B", "#F8F9F6", false},
    {"terracotta_warm", "Terracotta Warm", false, "#E2725B", "#FFFFFF", "#D2B48C", "#3E2723", "#DEB887", "#FFF8F5", "#3E2723", "#F8F5F0", false},
    {"emerald_luxe", "Emerald Luxe", false, "#50C878", "#FFFFFF", "#FFD700", "#3E2723", "#66BB6A", "#F0FDF4", "#1B5E20", "#F1F8E9", false},
    {"warm_taupe", "Warm Taupe", false, "#8B7D6B", "#FFFFFF", "#A68B5B", "#FFFFFF", "#B5A597", "#FCFBF9", "#3E2723", "#F8F6F4", false},
    {"turquoise_mint", "Turquoise Mint", false, "#40E0D0", "#003D36", "#98FB98", "#003D36", "#7FFFD4", "#F0FCFC", "#003D36", "#F0FFF0", false},
    {"mauve_elegance", "Mauve Elegance", false, "#E0B0FF", "#4A148C", "#D8BFD8", "#4A148C", "#DDA0DD", "#FCF8FF", "#4A148C", "#F8F5F8", false},
    {"burgundy_wine", "Burgundy Wine", false, "#722F37", "#FFFFFF", "#8B0000", "#FFFFFF", "#B22222", "#F8F0F0", "#2D1B1C", "#F5E6E8", true},
    {"light_grey", "Light Grey", false, "#616161", "#FFFFFF", "#9E9E9E", "#212121", "#757575", "#F5F5F5", "#212121", "#F0F0F0", true},
    {"silver_grey", "Silver Grey", false, "#8E9AA6", "#FFFFFF", "#C0C0C0", "#212121", "#A8B2BD", "#F2F3F5", "#212121", "#ECEFF1", true},
    {"corporate_blue", "Corporate Blue", false, "#1565C0", "#FFFFFF", "#1976D2", "#FFFFFF", "#42A5F5", "#E3F2FD", "#212121", "#E1F5FE", true},
    {"navy_blue", "Navy Blue", false, "#0D47A1", "#FFFFFF", "#1565C0", "#FFFFFF", "#1976D2", "#E3F2FD", "#212121", "#E1F5FE", true},
    {"coffee_brown", "Coffee Brown", false, "#5D4037", "#FFFFFF", "#8D6E63", "#FFFFFF", "#A1887F", "#F3E5AB", "#212121", "#EFEBE9", true},
    {"sunset_orange", "Sunset Orange", false, "#FF5722", "#FFFFFF", "#FF8A65", "#000000", "#FFAB40", "#FFF3E0", "#212121", "#FFF8E1", false},
    {"deep_purple", "Deep Purple", false, "#673AB7", "#FFFFFF", "#9C27B0", "#FFFFFF", "#BA68C8", "#F8F5FF", "#212121", "#F8F5FF", false},
    {"forest_sage", "Forest Sage", false, "#4CAF50", "#FFFFFF", "#66BB6A", "#000000", "#81C784", "#F8FFF8", "#212121", "#F1F8E9", false},
    {"rose_gold", "Rose Gold", false, "#E91E63", "#FFFFFF", "#FFB74D", "#000000", "#F48FB1", "#FFF8F8", "#212121", "#FFF0F5", false},
    {"ocean_breeze", "Ocean Breeze", false, "#00BCD4", "#000000", "#4FC3F7", "#000000", "#80DEEA", "#F0FCFF", "#212121", "#E1F5FE", false},
    {"lavender_mist", "Lavender Mist", false, "#9575CD", "#FFFFFF", "#B39DDB", "#000000", "#D1C4E9", "#FCFAFF", "#212121", "#FAF8FF", false},
    {"stone_gray", "Stone Gray Dark", true, "#B0B8C0", "#1A1D21", "#9BA3AB", "#1A1D21", "#C4C9CE", "#36393F", "#DCDDDE", "#2F3136", false},
    {"cool_mint", "Cool Mint", false, "#00E676", "#000000", "#4DB6AC", "#000000", "#69F0AE", "#F8FFF8", "#212121", "#F0FFF4", false},
    {"dusty_rose", "Dusty Rose", false, "#AD1457", "#FFFFFF", "#EC407A", "#FFFFFF", "#F8BBD9", "#FFF8F8", "#212121", "#FEF7FF", false},
    {"midnight_blue", "Midnight Blue", false, "#1A237E", "#FFFFFF", "#3F51B5", "#FFFFFF", "#5C6BC0", "#F8F9FF", "#212121", "#F3F4FF", false},
    {"soft_peach", "Soft Peach", false, "#FFAB91", "#3E2723", "#FCC02D", "#3E2723", "#F8BBD0", "#FFF8F5", "#3E2723", "#FFFDE7", false},
    {"powder_blue", "Powder Blue", false, "#90CAF9", "#0D47A1", "#B39DDB", "#4A148C", "#A5D6A7", "#F8FBFF", "#0D47A1", "#F3F8FF", false},
    {"gentle_lavender", "Gentle Lavender", false, "#CE93D8", "#4A148C", "#B0BEC5", "#263238", "#F8BBD0", "#FAF8FF", "#4A148C", "#FCF8FF", false},
    {"cream_vanilla", "Cream Vanilla", false, "#F0E68C", "#3E2723", "#DDBEA9", "#3E2723", "#E6D7C5", "#FFFBF5", "#3E2723", "#FFFAF0", false},
};

// The parameter is an index into `kCatalogue` and into the application's theme list alike, so a
// failing case number leads straight to its row: case 13 is corporate_blue.
class CatalogueTest : public ::testing::TestWithParam<int> {};

TEST_P(CatalogueTest, ThemeHoldsItsRowInCatalogueOrder)
{
    const CatalogueRow& row = kCatalogue[GetParam()];
    const QString key = QString::fromLatin1(row.key);
    // `value()` yields an empty string when the index is past the end, so a list that is too short
    // fails here instead of reading out of range. Being an assertion, it also ends the case before
    // the colours are compared with the wrong theme.
    ASSERT_EQ(AppThemes::keys().value(GetParam()), key);
    EXPECT_TRUE(AppThemes::hasTheme(key));
    const AppTheme& t = AppThemes::getTheme(key);
    // Compares addresses, not colours: lookup by key and lookup by position must lead to the same
    // object, not to two equal copies.
    EXPECT_EQ(&t, AppThemes::themes()[GetParam()].second);
    EXPECT_EQ(t.key, key);
    EXPECT_EQ(t.label, QString::fromUtf8(row.label));
    EXPECT_EQ(t.dark, row.dark);
    EXPECT_EQ(t.primary, hex(row.primary));
    EXPECT_EQ(t.onPrimary, hex(row.onPrimary));
    EXPECT_EQ(t.secondary, hex(row.secondary));
    EXPECT_EQ(t.onSecondary, hex(row.onSecondary));
    EXPECT_EQ(t.tertiary, hex(row.tertiary));
    EXPECT_EQ(t.surface, hex(row.surface));
    EXPECT_EQ(t.onSurface, hex(row.onSurface));
    EXPECT_EQ(t.pageBackground, hex(row.page));
    EXPECT_EQ(t.canvas.has_value(), row.canvas);
    // The canvas is an optional, so it is read only for rows that expect one.
    if (row.canvas) {
        EXPECT_EQ(*t.canvas, t.surface);
    }
    // The preview colour is looked up by key alone, and must agree with the primary colour of the
    // full theme.
    EXPECT_EQ(AppThemes::getThemePreviewColor(key), hex(row.primary));
    EXPECT_EQ(t.shadow, QColor(Qt::black));
    EXPECT_EQ(t.scrim, QColor(Qt::black));
    // Light themes derive these roles by one rule: the app bar repeats the primary pair, the
    // background is white with black on it, and there are no component overrides. The dark theme
    // departs from it, for instance with an app bar of "#36393F" against a primary of "#B0B8C0",
    // so its values are spelled out in a test of their own.
    if (!row.dark) {
        EXPECT_EQ(t.appBarBackground, t.primary);
        EXPECT_EQ(t.appBarForeground, t.onPrimary);
        EXPECT_EQ(t.background, QColor(Qt::white));
        EXPECT_EQ(t.onBackground, QColor(Qt::black));
        EXPECT_FALSE(t.components.has_value());
    }
    // Every role is set and opaque, the chosen ones included.
    for (const QColor& c : {t.primaryContainer, t.onPrimaryContainer, t.secondaryContainer,
                            t.onSecondaryContainer, t.onTertiary, t.tertiaryContainer,
                            t.onTertiaryContainer, t.surfaceVariant, t.onSurfaceVariant, t.outline,
                            t.outlineVariant, t.inverseSurface, t.onInverseSurface, t.inversePrimary}) {
        // A default-constructed QColor is invalid, so this catches a role that was never assigned.
        // These roles have no column in the table, which is why only their presence and opacity
        // are checked here.
        EXPECT_TRUE(c.isValid());
        EXPECT_EQ(c.alpha(), 255);
    }
}

// The range is half open and gives the indices 0 to 29, one for each row. It has to change
// together with the table: a larger bound would index past the last row, while a smaller one would
// leave rows without a case.
INSTANTIATE_TEST_SUITE_P(All, CatalogueTest, ::testing::Range(0, 30));

TEST(Themes, CatalogueHasExactlyTheThirtyKeys)
{
    QStringList expected;
    // Walks the table itself rather than a fixed count, so a row added there without a matching
    // theme fails here even when the parameter range was not extended.
    for (const CatalogueRow& r : kCatalogue) {
        expected.append(QString::fromLatin1(r.key));
    }
    // List equality covers length and order as well as content, so a missing, additional or
    // swapped key fails.
    EXPECT_EQ(AppThemes::keys(), expected);
    EXPECT_EQ(AppThemes::keys().first(), QStringLiteral("navy_gold"));
    EXPECT_EQ(AppThemes::keys().last(), QStringLiteral("cream_vanilla"));
}

TEST(Themes, UnknownKeysResolveToTheCorporateBlueInstance)
{
    // Each key is a near miss: none at all, different capitals, "grey" for "gray", and a leading
    // space. Lookup must therefore match exactly, without trimming or folding case.
    for (const QString& key : {QString(), QStringLiteral("Corporate_Blue"),
                               QStringLiteral("stone_grey"), QStringLiteral(" corporate_blue")}) {
        SCOPED_TRACE(key.toStdString());
        // The fallback has to be the shared instance itself, since equal colours in another object
        // would not satisfy an address comparison.
        EXPECT_EQ(&AppThemes::getTheme(key), &AppThemes::corporateBlue());
        EXPECT_FALSE(AppThemes::hasTheme(key));
        EXPECT_EQ(AppThemes::getThemePreviewColor(key), hex("#1565C0"));
    }
    // The named accessors and the lookup by key must also hand out the same objects.
    EXPECT_EQ(&AppThemes::getTheme(QStringLiteral("corporate_blue")), &AppThemes::corporateBlue());
    EXPECT_EQ(&AppThemes::getTheme(QStringLiteral("navy_gold")), &AppThemes::navyGold());
    EXPECT_EQ(&AppThemes::getTheme(QStringLiteral("burgundy_wine")), &AppThemes::burgundyWineTheme());
}

TEST(Themes, CorporateBlueAndStoneGrayInFull)
{
    const AppTheme& c = AppThemes::corporateBlue();
    const AppTheme& s = AppThemes::stoneGray();
    // Pairs one role of both themes, so that a single loop can check the light and the dark one.
    // The name serves only to label a failure.
    struct Role {
        const char* name;
        QColor corporate, stone;
    };
    const Role roles[] = {
        {"primaryContainer", c.primaryContainer, s.primaryContainer},
        {"onPrimaryContainer", c.onPrimaryContainer, s.onPrimaryContainer},
        {"secondaryContainer", c.secondaryContainer, s.secondaryContainer},
        {"onSecondaryContainer", c.onSecondaryContainer, s.onSecondaryContainer},
        {"onTertiary", c.onTertiary, s.onTertiary},
        {"tertiaryContainer", c.tertiaryContainer, s.tertiaryContainer},
        {"onTertiaryContainer", c.onTertiaryContainer, s.onTertiaryContainer},
        {"error", c.error, s.error},
        {"onError", c.onError, s.onError},
        {"errorContainer", c.errorContainer, s.errorContainer},
        {"onErrorContainer", c.onErrorContainer, s.onErrorContainer},
        {"surfaceVariant", c.surfaceVariant, s.surfaceVariant},
        {"onSurfaceVariant", c.onSurfaceVariant, s.onSurfaceVariant},
        {"outline", c.outline, s.outline},
        {"outlineVariant", c.outlineVariant, s.outlineVariant},
        {"inverseSurface", c.inverseSurface, s.inverseSurface},
        {"onInverseSurface", c.onInverseSurface, s.onInverseSurface},
        {"inversePrimary", c.inversePrimary, s.inversePrimary},
        {"background", c.background, s.background},
        {"onBackground", c.onBackground, s.onBackground},
        {"appBarBackground", c.appBarBackground, s.appBarBackground},
        {"appBarForeground", c.appBarForeground, s.appBarForeground},
    };
    // Matched to `roles` by position, with corporate blue first and stone gray second. Index 7,
    // for example, is "error" in `roles` and {"#D32F2F", "#FF6B6B"} here. Inserting or moving a
    // role means doing the same in this table, or every later pair is compared with the wrong
    // colour.
    const char* expected[][2] = {
        {"#BBDEFB", "#2F3237"}, {"#0D47A1", "#E1E3E6"}, {"#E3F2FD", "#393E44"}, {"#1565C0", "#D4D7DB"},
        {"#FFFFFF", "#1A1D21"}, {"#E1F5FE", "#414448"}, {"#0D47A1", "#E8EAED"}, {"#D32F2F", "#FF6B6B"},
        {"#FFFFFF", "#1A1D21"}, {"#FFEBEE", "#5D2A2A"}, {"#B71C1C", "#FFB3B3"}, {"#BBDEFB", "#40444B"},
        {"#424242", "#B9BBBE"}, {"#BDBDBD", "#72767D"}, {"#D1D5DB", "#4F545C"}, {"#303030", "#DCDDDE"},
        {"#FFFFFF", "#2F3136"}, {"#90CAF9", "#5A6066"}, {"#FFFFFF", "#121212"}, {"#000000", "#FFFFFF"},
        {"#1565C0", "#36393F"}, {"#FFFFFF", "#DCDDDE"},
    };
    // The bound comes from `roles` alone, so `expected` must have at least as many entries.
    for (size_t i = 0; i < std::size(roles); ++i) {
        SCOPED_TRACE(roles[i].name);
        EXPECT_EQ(roles[i].corporate, hex(expected[i][0]));
        EXPECT_EQ(roles[i].stone, hex(expected[i][1]));
    }
    EXPECT_EQ(*c.canvas, hex("#E3F2FD"));
    EXPECT_FALSE(s.canvas.has_value());
    EXPECT_EQ(s.appBarElevation, 0.0);
    EXPECT_TRUE(s.appBarTransparentTint);
    // Must stop the test when it fails, because the lines below read through the optional.
    ASSERT_TRUE(s.components.has_value());
    EXPECT_EQ(s.components->card, hex("#36393F"));
    EXPECT_EQ(s.components->cardElevation, 2.0);
    EXPECT_EQ(s.components->dialogBackground, hex("#40444B"));
    EXPECT_EQ(s.components->bottomNavBackground, hex("#36393F"));
    EXPECT_EQ(s.components->bottomNavSelected, hex("#B0B8C0"));
    EXPECT_EQ(s.components->bottomNavUnselected, hex("#6B7078"));
    EXPECT_TRUE(s.components->bottomNavFixed);
    EXPECT_EQ(s.components->navBarBackground, hex("#36393F"));
    EXPECT_EQ(s.components->navBarIndicator, hex("#40444B"));
}

TEST(Themes, OnlyStoneGrayIsDark)
{
    QStringList dark;
    // Goes over the application's own list rather than the expected table, so a dark theme that
    // the table does not know would be found as well.
    for (const auto& [key, theme] : AppThemes::themes()) {
        if (theme->dark) {
            dark.append(key);
        }
    }
    EXPECT_EQ(dark, QStringList{QStringLiteral("stone_gray")});
}

TEST(Themes, ErrorGroups)
{
    // Themes that share one set of error colours. The four strings stand in the order in which
    // they are compared: error, onError, errorContainer, onErrorContainer.
    struct Group {
        QStringList keys;
        const char* roles[4];
    };
    const Group groups[] = {
        {{"burgundy_wine"}, {"#DC143C", "#FFFFFF", "#FFE4E1", "#8B0000"}},
        {{"soft_peach", "cream_vanilla"}, {"#E57373", "#FFFFFF", "#FFCDD2", "#D32F2F"}},
        {{"powder_blue", "gentle_lavender"}, {"#EF9A9A", "#FFFFFF", "#FFCDD2", "#D32F2F"}},
        {{"stone_gray"}, {"#FF6B6B", "#1A1D21", "#5D2A2A", "#FFB3B3"}},
    };
    for (const QString& key : AppThemes::keys()) {
        SCOPED_TRACE(key.toStdString());
        // Stays null for a theme that belongs to no group, which then gets the standard colours. A
        // new theme is thus held to the standard set until it is entered in a group.
        const char* const* want = nullptr;
        // The loop variable has to be a reference. `want` keeps pointing at the group's array
        // after the loop, and with a copy it would point at something already destroyed.
        for (const Group& g : groups) {
            if (g.keys.contains(key)) {
                want = g.roles;
            }
        }
        static const char* standard[4] = {"#D32F2F", "#FFFFFF", "#FFEBEE", "#B71C1C"};
        if (!want) {
            want = standard;
        }
        const AppTheme& t = AppThemes::getTheme(key);
        EXPECT_EQ(t.error, hex(want[0]));
        EXPECT_EQ(t.onError, hex(want[1]));
        EXPECT_EQ(t.errorContainer, hex(want[2]));
        EXPECT_EQ(t.onErrorContainer, hex(want[3]));
    }
}

TEST(ThemeApplier, AChangeRecoloursAnOpenDialog)
{
    dialogtest::TestWindow w;
    // Sets a known starting theme before any widget is built, because the current theme is shared
    // state and the first colour check relies on corporate blue.
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
    // The label is given a function from theme to style rather than a finished style, so its
    // colour can be worked out again for the next theme. The title checks below depend on this.
    auto* title = new ThemedLabel(QStringLiteral("Title"), [](const AppTheme& t) {
        return DialogTextStyles::getTitle(t);
    });
    auto* content = new QWidget;
    // The lambda is called on the spot to set one option inside the argument list. Being primary
    // matters: the checks expect the theme's primary colour as fill and its onPrimary colour on
    // the label.
    auto* confirm = DialogComponents::button([] {}, QStringLiteral("Save"), [] { ButtonOptions o; o.isPrimary = true; return o; }());
    confirm->setParent(content);
    title->setParent(content);
    auto task = showOverlayDialog(&w.window, new ResponsiveDialog(content, QStringLiteral("Edit")));
    ASSERT_NE(w.top(), nullptr);
    EXPECT_EQ(confirm->fillColor(), hex("#1565C0"));

    ThemeApplier::apply(QStringLiteral("stone_gray"));
    // From here on the widgets are the same objects as before, so the new colours can only come
    // from recolouring them, not from building the dialog again.
    EXPECT_EQ(&ThemeApplier::current(), &AppThemes::stoneGray());
    // This is the page colour in stone gray's row, not its surface colour "#36393F".
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), hex("#2F3136"));
    // The style sheet writes colours with alpha first and in lower case, so "#36393F" has to be
    // looked for as "#ff36393f".
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#ff36393f")));
    EXPECT_EQ(confirm->fillColor(), hex("#B0B8C0"));
    EXPECT_EQ(confirm->labelWidget()->palette().color(QPalette::WindowText), hex("#1A1D21"));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), hex("#DCDDDE"));

    // An unknown key recolours to corporate blue rather than leaving the old theme.
    ThemeApplier::apply(QStringLiteral("no_such_theme"));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), hex("#212121"));
    EXPECT_EQ(confirm->fillColor(), hex("#1565C0"));
    // The dialog is closed before its task is awaited, since the task belongs to a dialog that is
    // still open until then.
    w.top()->pop();
    kbtest::wait(std::move(task));
}

TEST(Fonts, SegoeUiAndPtSansNamesMapToPtSans)
{
    installFontMapping();
    for (const QString& family : {QStringLiteral("Segoe UI"), QStringLiteral("PTSans")}) {
        SCOPED_TRACE(family.toStdString());
        // `QFont::substitute` returns the name it was given when no substitution exists, so
        // without the mapping "Segoe UI" would come back unchanged and fail. The comparison
        // ignores case.
        EXPECT_EQ(QFont::substitute(family).compare(QStringLiteral("PT Sans"), Qt::CaseInsensitive), 0);
        // Resolves to the installed face, not to some other fallback.
        EXPECT_EQ(QFontInfo(QFont(family)).family(), QStringLiteral("PT Sans"));
    }
}

} // namespace
