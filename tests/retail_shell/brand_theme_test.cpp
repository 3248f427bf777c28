/*
 * Checks how a theme key becomes the retail back office's colours. A key picks a palette, either
 * the built-in blue or one derived from the named theme's primary; apply keeps the key and palette
 * in static state, from which the brand-dependent RetailTheme getters answer. The derivation and
 * the Material scheme are tested without applying a brand, and the last test drives the whole path
 * through the theme provider and a scope around a window. Several tests start from the assumption
 * that corporate blue is applied.
 */
#include "harness.h"
#include "provider/theme_provider.h"
#include "retail/theme/books_material_theme.h"
#include "retail/theme/retail_brand.h"
#include "retail/theme/retail_theme.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"

#include <QPaintEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kBlue = QStringLiteral("corporate_blue");
const QString kNavyGold = QStringLiteral("navy_gold");

double lightness(const QColor& c)
{
    return c.toHsl().lightnessF();
}

// Blue counts as applied before apply is ever called, so applying it reports no change. The test
// therefore needs a process in which no other brand has been applied yet.
TEST(RetailBrand, DefaultKeyFirstAppliedChangesNothing)
{
    EXPECT_EQ(RetailBrand::applied(), kBlue);
    EXPECT_FALSE(RetailBrand::apply(kBlue));
    EXPECT_EQ(RetailTheme::current(), RetailBrandPalette::corporateBlue());
    // The built-in values, role by role in order.
    const std::array<QRgb, 14> expected{0xFF0E1538, 0xFF161F4E, 0xFF3A478F, 0xFFD6DCF6,
                                        0xFF8E99C9, 0xFF2C3AA8, 0xFF232F8C, 0xFFEEF1FE,
                                        0xFF4353D9, 0xFFEDF0F7, 0xFFF4F6FB, 0xFFF7F9FE,
                                        0xFFF1F5FC, 0xFFFBFCFF};
    const auto roles = RetailTheme::current().colours();
    // Values are paired by position, so colours() must keep this order: role 0 is nav and role 1
    // is nav2. rgba() includes alpha, so a role that lost its opacity fails as well.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(roles[i].rgba(), expected[i]) << "role " << i;
    }
}

TEST(RetailBrand, NamedThemeDerivesFromItsPrimaryAndBlueComesBackExactly)
{
    // An unknown key yields the built-in palette without an error, so the test stops here if the
    // theme has gone.
    ASSERT_TRUE(AppThemes::hasTheme(kNavyGold));
    const RetailBrandPalette derived =
        RetailBrandPalette::fromSeed(AppThemes::getTheme(kNavyGold).primary);
    EXPECT_EQ(RetailBrand::paletteFor(kNavyGold), derived);

    EXPECT_TRUE(RetailBrand::apply(kNavyGold));
    EXPECT_EQ(RetailBrand::applied(), kNavyGold);
    EXPECT_EQ(RetailTheme::primary(), derived.primary);
    EXPECT_EQ(RetailTheme::scanBg(), derived.scanBg);
    EXPECT_FALSE(RetailBrand::apply(kNavyGold));

    // Back to blue: the built-in palette, not one derived from the blue theme's own primary.
    EXPECT_TRUE(RetailBrand::apply(kBlue));
    EXPECT_EQ(RetailTheme::current(), RetailBrandPalette::corporateBlue());
    // The blue theme's own primary gives other colours when derived, so blue has to be recognised
    // by its key and kept away from fromSeed.
    EXPECT_NE(RetailBrandPalette::fromSeed(AppThemes::getTheme(kBlue).primary),
              RetailBrandPalette::corporateBlue());
}

TEST(RetailBrand, UnknownKeyGivesBuiltInColoursAndIsRemembered)
{
    ASSERT_TRUE(RetailBrand::apply(kNavyGold));
    // The return value tells whether the key changed, and an unknown key is stored as given, so a
    // second call with it reports no change.
    EXPECT_TRUE(RetailBrand::apply(QStringLiteral("no_such")));
    EXPECT_EQ(RetailBrand::applied(), QStringLiteral("no_such"));
    EXPECT_EQ(RetailTheme::current(), RetailBrandPalette::corporateBlue());
    EXPECT_FALSE(RetailBrand::apply(QStringLiteral("no_such")));
    // The comparison is exact.
    EXPECT_TRUE(RetailBrand::apply(QStringLiteral("Corporate_Blue")));
}

struct SeedCase {
    const char* name;
    QColor seed;
};

class FromSeed : public ::testing::TestWithParam<SeedCase> {};

TEST_P(FromSeed, AccentReadsUnderWhiteAndRolesFollowTheSeedHue)
{
    const QColor seed = GetParam().seed;
    const RetailBrandPalette p = RetailBrandPalette::fromSeed(seed);
    const QColor white(Qt::white);
    const double ratio = contrastRatio(white, p.primary);
    EXPECT_EQ(p.primary.alpha(), 255);
    // A primary at a lightness of 0.05 or less may miss the contrast, which leaves room for the
    // darkening to stop before black; the 1e-6 absorbs rounding.
    EXPECT_TRUE(ratio >= kTextContrast || lightness(p.primary) <= 0.05 + 1e-6)
        << "ratio " << ratio << " lightness " << lightness(p.primary);

    const QColor hslSeed = seed.toHsl();
    const double s = hslSeed.hslSaturationF();
    const double l0 = hslSeed.lightnessF();
    // rgb() drops the alpha, so the translucent navy seed is judged as solid 0x0A1F44, the form in
    // which it is used.
    if (contrastRatio(white, QColor(seed.rgb())) >= kTextContrast) {
        // A seed that already reads is taken as it is, made opaque.
        EXPECT_EQ(p.primary.rgb(), seed.rgb());
    } else {
        // Darkened in steps of 0.02, and stopped at the first step that reads.
        const double l = lightness(p.primary);
        const double steps = (l0 - l) / 0.02;
        EXPECT_NEAR(steps, std::round(steps), 0.05);
        EXPECT_GE(steps, 1);
        // Qt reports a hue of -1 for a grey, which fromHslF does not accept, so it is raised to 0.
        // With hue and saturation fixed, contrast against white falls as lightness rises, so
        // testing one step lighter covers the earlier steps too.
        const QColor oneLighter =
            QColor::fromHslF(std::max(0.0f, hslSeed.hslHueF()), float(s), float(l + 0.02));
        EXPECT_LT(contrastRatio(white, oneLighter), kTextContrast);
    }

    // Fixed lightness per role, the seed's hue, saturation capped.
    const double l2 = lightness(p.primary);
    // For the teal seed the saturation is (165 - 26) / (165 + 26), about 0.73, so nav is capped at
    // 0.6, nav2 at 0.55 and bg at 0.3, while primary700 keeps 0.73.
    const struct {
        QColor colour;
        double sat;
        double light;
    } roles[] = {{p.nav, std::min(s, 0.6), 0.13},
                 {p.nav2, std::min(s, 0.55), 0.19},
                 {p.navText, std::min(s, 0.55), 0.90},
                 {p.primary700, s, l2 - 0.07},
                 {p.brandGradA, s, l2 + 0.08},
                 {p.bg, std::min(s, 0.3), 0.95},
                 {p.rowStripe, std::min(s, 0.6) * 0.9, 0.965},
                 {p.scanBg, std::min(s, 0.6), 0.99}};
    for (const auto& r : roles) {
        const QColor h = r.colour.toHsl();
        // The offset from the primary can leave the valid range: a primary at 0.05 gives
        // primary700 a lightness of -0.02, which the clamp turns into 0.
        EXPECT_NEAR(h.lightnessF(), std::clamp(r.light, 0.0, 1.0), 0.01) << r.colour.name().toStdString();
        // Saturation reads back loosely at extreme lightness; compare where it is meaningful.
        if (r.light > 0.1 && r.light < 0.9 && s > 0.05) {
            // The strict bounds leave out navText at 0.90 and the paler roles, and the grey seed
            // is left out by its saturation of 0. nav and nav2 are compared for the other seeds,
            // primary700 and brandGradA only if they fall in the middle range.
            EXPECT_NEAR(h.hslSaturationF(), r.sat, 0.04) << r.colour.name().toStdString();
            EXPECT_NEAR(h.hslHueF(), hslSeed.hslHueF(), 0.02) << r.colour.name().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, FromSeed,
    ::testing::Values(SeedCase{"pale_yellow", QColor(0xFF, 0xF5, 0x9D)},
                      SeedCase{"dark_navy_with_alpha", QColor(0x0A, 0x1F, 0x44, 0x80)},
                      SeedCase{"grey", QColor(0xC0, 0xC0, 0xC0)},
                      SeedCase{"mid_teal", QColor(0x1A, 0xA5, 0x9A)}),
    [](const ::testing::TestParamInfo<SeedCase>& info) { return std::string(info.param.name); });

TEST(RetailTheme, GrandTotalFollowsThePaletteAndTheCardDoesNot)
{
    const RetailCardBox blueCard = RetailTheme::cardBox();
    ASSERT_TRUE(RetailBrand::apply(kNavyGold));
    const RetailTextStyle total = RetailTheme::grandTotal();
    EXPECT_EQ(total.colour, RetailBrand::paletteFor(kNavyGold).primary700);
    EXPECT_EQ(total.font.family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(total.font.pixelSize(), 30);
    EXPECT_EQ(total.font.weight(), QFont::ExtraBold);
    EXPECT_EQ(total.fontFeatures, QStringList{QStringLiteral("tnum")});

    const RetailCardBox card = RetailTheme::cardBox();
    EXPECT_EQ(card.fill, QColor(Qt::white));
    EXPECT_EQ(card.border, RetailTheme::line());
    EXPECT_EQ(card.border, blueCard.border);
    EXPECT_EQ(card.shadow, QColor(0x10, 0x18, 0x28, 0x0F));
}

TEST(RetailTheme, OutsideTheShellWindowBarsUseTheNavigationColours)
{
    // Corporate blue: nav 0x0E1538, nav2 0x161F4E.
    EXPECT_EQ(RetailTheme::windowHue(), RetailTheme::nav2());
    EXPECT_EQ(RetailTheme::windowTint(), RetailTheme::nav());
    // Worked for the red channel: nav2 has 0x16 = 22, and 22 * 0.72 = 15.84 rounds to 16 = 0x10.
    // For the inactive bar nav has 0x0E = 14, and 14 * 0.42 + 255 * 0.58 = 153.78 rounds to 154 =
    // 0x9A.
    const struct {
        const char* bar;
        QColor got;
        QRgb want;
    } rows[] = {{"edge active (28 % black over nav2)", RetailTheme::windowBarEdgeActive(), 0xFF101638},
                {"inactive (nav at 42 % over white)", RetailTheme::windowBarInactive(), 0xFF9A9DAB},
                {"edge inactive (nav at 58 % over white)", RetailTheme::windowBarEdgeInactive(),
                 0xFF73778C}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.got.rgba(), r.want) << r.bar << " " << r.got.name().toStdString();
    }
    ASSERT_TRUE(RetailBrand::apply(kNavyGold));
    EXPECT_EQ(RetailTheme::windowHue(), RetailBrand::paletteFor(kNavyGold).nav2);
}

TEST(BooksMaterialTheme, SchemeComesFromTheKeysPalette)
{
    const RetailBrandPalette p = RetailBrand::paletteFor(kNavyGold);
    const BooksMaterialTheme t = booksMaterialTheme(kNavyGold);
    const QColor white(Qt::white);
    // The RetailTheme entries are read while blue is applied, so they match only if the navy gold
    // scheme shares its text, error and line colours with blue.
    const struct {
        const char* entry;
        QColor got;
        QColor want;
    } rows[] = {{"primary", t.primary, p.primary},
                {"secondary", t.secondary, p.primary700},
                {"tertiary", t.tertiary, p.brandGradA},
                {"primaryContainer", t.primaryContainer, p.primary50},
                {"onPrimaryContainer", t.onPrimaryContainer, p.primary700},
                {"surfaceContainerHighest", t.surfaceContainerHighest, p.head},
                {"surfaceContainerLow", t.surfaceContainerLow, white},
                {"scaffold", t.scaffoldBackground, p.bg},
                {"appBar", t.appBarBackground, p.primary},
                {"onSurface", t.onSurface, RetailTheme::mainText()},
                {"onSurfaceVariant", t.onSurfaceVariant, RetailTheme::bodyText()},
                {"errorContainer", t.errorContainer, RetailTheme::errorBg()},
                {"outlineVariant", t.outlineVariant, RetailTheme::line()},
                {"onBackground", t.onBackground, QColor(Qt::black)},
                {"palette.Window", t.palette.color(QPalette::Window), p.bg},
                {"palette.Highlight", t.palette.color(QPalette::Highlight), p.primary}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.got, r.want) << r.entry;
    }
    EXPECT_EQ(t.surfaceTint.alpha(), 0);
    EXPECT_TRUE(t.styleSheet.contains(p.primary.name(QColor::HexArgb)));
    // Pure: asking does not apply anything.
    EXPECT_EQ(RetailBrand::applied(), kBlue);
}

// Counts paint events. Qt may merge several update requests into one, so a test should ask for
// none or for more than none, not for an exact number.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(RetailBrandScope, ChangingTheThemeRepaintsEveryWindowOnlyOnChange)
{
    // Another window, not under the scope, that paints from the roles.
    PaintCounter other;
    other.resize(40, 40);
    other.show();
    auto shell = std::make_unique<QWidget>();
    shell->resize(40, 40);
    shell->show();
    // Showing a window paints it too. Those events have to run before the counter is cleared, or
    // they would look like a repaint caused by the scope.
    kbtest::processEvents();
    ThemeProvider& provider = ThemeProvider::instance();
    kbtest::processEvents();
    ASSERT_EQ(provider.currentThemeKey(), kBlue);

    other.paints = 0;
    // Blue is already applied, so wrapping changes no colours and the other window is not
    // repainted, yet the wrapped widget still gets its palette.
    EXPECT_EQ(RetailBrandScope::wrap(shell.get()), shell.get());
    kbtest::processEvents();
    EXPECT_EQ(RetailBrand::applied(), kBlue);
    EXPECT_EQ(other.paints, 0);
    EXPECT_EQ(shell->palette().color(QPalette::Window), RetailTheme::bg());

    kbtest::wait(provider.setTheme(kNavyGold));
    kbtest::processEvents();
    EXPECT_EQ(RetailBrand::applied(), kNavyGold);
    EXPECT_EQ(RetailTheme::primary(), RetailBrand::paletteFor(kNavyGold).primary);
    EXPECT_EQ(shell->palette().color(QPalette::Window), RetailBrand::paletteFor(kNavyGold).bg);
    EXPECT_GT(other.paints, 0);

    // Once the scope's screen is gone, the theme no longer moves the back office's colours.
    shell.reset();
    kbtest::wait(provider.setTheme(kBlue));
    kbtest::processEvents();
    EXPECT_EQ(RetailBrand::applied(), kNavyGold);
}

} // namespace
