/*
 * Checks how the chosen theme is loaded, changed and stored, and how a key leads to its palette. A
 * provider starts on the default key and reads the stored one once events run, so the tests
 * process events before they look at a loaded choice. Stored preferences and the change signal are
 * the two effects they count.
 */
#include "harness.h"
#include "provider/theme_provider.h"
#include "themes/app_themes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(ThemeProvider, FreshStartIsCorporateBlueAndWritesNothing)
{
    ThemeProvider theme;
    QSignalSpy told(&theme, &ThemeProvider::changed);
    EXPECT_EQ(theme.currentThemeKey(), QStringLiteral("corporate_blue"));
    kbtest::processEvents();
    EXPECT_EQ(theme.currentThemeKey(), QStringLiteral("corporate_blue"));
    EXPECT_EQ(&theme.currentTheme(), &AppThemes::corporateBlue());
    // The finished load is announced once even though the key stays the same. Choosing the current
    // key again, further down, neither signals nor writes.
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(kbtest::prefs().writeCount, 0);

    kbtest::wait(theme.setTheme(QStringLiteral("corporate_blue")));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(kbtest::prefs().writeCount, 0);
}

TEST(ThemeProvider, AnUnknownStoredKeyStaysSelectedOnTheDefaultPalette)
{
    // The key has to be stored before the provider exists, since its load reads it.
    kbtest::wait(
        kbtest::prefs().setString(ThemeProvider::kSelectedThemeKey, QStringLiteral("no_such")));
    ThemeProvider theme;
    kbtest::processEvents();
    EXPECT_EQ(theme.currentThemeKey(), QStringLiteral("no_such"));
    EXPECT_TRUE(theme.isThemeSelected(QStringLiteral("no_such")));
    EXPECT_FALSE(theme.isThemeSelected(QStringLiteral("corporate_blue")));
    // The selected key and the palette in use part ways here: the unknown key is kept as the
    // choice, while the colours come from the default.
    EXPECT_EQ(theme.currentTheme().key, QStringLiteral("corporate_blue"));
    EXPECT_EQ(theme.currentTheme().primary, QColor(0x15, 0x65, 0xC0));
}

TEST(ThemeProvider, ANewKeyIsStoredAndListenersToldOnce)
{
    ThemeProvider theme;
    kbtest::processEvents();
    // The spy is attached after the load, so the signal of the load is not counted with that of
    // the new key.
    QSignalSpy told(&theme, &ThemeProvider::changed);
    kbtest::wait(theme.setTheme(QStringLiteral("navy_gold")));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(theme.currentThemeKey(), QStringLiteral("navy_gold"));
    EXPECT_EQ(kbtest::prefs().getString(ThemeProvider::kSelectedThemeKey),
              QStringLiteral("navy_gold"));

    // The next start loads it.
    ThemeProvider next;
    kbtest::processEvents();
    EXPECT_EQ(next.currentThemeKey(), QStringLiteral("navy_gold"));
}

TEST(ThemeProvider, AStoredValueThatIsNoTextFallsBackQuietly)
{
    // A number under a key that should hold text makes the load fail. The default stays, the
    // reason is only logged, and unlike a good load no change is signalled.
    kbtest::wait(kbtest::prefs().setInt(ThemeProvider::kSelectedThemeKey, 7));
    ThemeProvider theme;
    QSignalSpy told(&theme, &ThemeProvider::changed);
    kbtest::processEvents();
    EXPECT_EQ(theme.currentThemeKey(), QStringLiteral("corporate_blue"));
    EXPECT_EQ(told.count(), 0);
    EXPECT_TRUE(
        kbtest::logged(QStringLiteral("Error loading theme: selected_theme does not hold a text")));
}

TEST(AppThemes, CorporateBlueRolesAndUnknownKeys)
{
    const AppTheme& t = AppThemes::corporateBlue();
    EXPECT_EQ(t.key, QStringLiteral("corporate_blue"));
    EXPECT_FALSE(t.dark);
    EXPECT_EQ(t.onPrimary, QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(t.secondary, QColor(0x19, 0x76, 0xD2));
    EXPECT_EQ(t.tertiary, QColor(0x42, 0xA5, 0xF5));
    EXPECT_EQ(t.surface, QColor(0xE3, 0xF2, 0xFD));
    EXPECT_EQ(t.onSurface, QColor(0x21, 0x21, 0x21));
    EXPECT_EQ(t.pageBackground, QColor(0xE1, 0xF5, 0xFE));
    EXPECT_EQ(t.canvas, t.surface);
    EXPECT_EQ(t.appBarBackground, t.primary);
    // Comparing addresses proves that the lookup returns the shared theme itself and not an equal
    // one. Case is ignored, but the trailing space tried below is not trimmed.
    EXPECT_EQ(&AppThemes::getTheme(QStringLiteral("Corporate_Blue")), &t);
    EXPECT_TRUE(AppThemes::hasTheme(QStringLiteral("corporate_blue")));
    EXPECT_FALSE(AppThemes::hasTheme(QStringLiteral("corporate_blue ")));
}

} // namespace
