// The register app bar: sizes by window width, the menus' layout, the logo, the order-inbox
// buttons and the back office's cloud terminal chip.

#include "functions/app_bar_functions.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "models/app_state.h"
#include "screens/login.h"
#include "services/beep_service.h"
#include "services/global_pay_cloud_service.h"
#include "ui_widgets/app_bar_widget.h"
#include "ui_widgets/pos_menu_chips.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(AppBar, SizesStepAtTheWidthClasses)
{
    struct Case {
        int width, icon, picture, inboxGap, badgeFont, badgeOffset, terminalGap, catalogueGap;
    };
    // The widths sit on both sides of each step: 1100 still belongs to the narrow class and 1101
    // to the middle one, 1400 is still middle and 1401 is wide. An off-by-one in either comparison
    // fails a row.
    for (const Case& c : {Case{400, 25, 20, 20, 12, -14, 0, 0}, Case{1100, 25, 20, 20, 12, -14, 0, 0},
                          Case{1101, 30, 24, 24, 14, -18, 10, 5}, Case{1400, 30, 24, 24, 14, -18, 10, 5},
                          Case{1401, 34, 28, 26, 16, -20, 35, 10}}) {
        SCOPED_TRACE(c.width);
        const AppBarWidget::Sizes s = AppBarWidget::sizesFor(c.width);
        EXPECT_EQ(s.icon, c.icon);
        EXPECT_EQ(s.picture, c.picture);
        EXPECT_EQ(s.inboxGap, c.inboxGap);
        EXPECT_EQ(s.badgeFont, c.badgeFont);
        EXPECT_EQ(s.badgeOffset, c.badgeOffset);
        EXPECT_EQ(s.terminalGap, c.terminalGap);
        EXPECT_EQ(s.catalogueGap, c.catalogueGap);
    }
    // A bar built in a window takes that window's class.
    QWidget window;
    // Sized before the bar is built, because the checks read its sizes straight after
    // construction. At 1401 the wide row applies: icon 34, picture 28.
    window.resize(1401, 800);
    AppBarWidget* bar = AppBarWidget::homeBar({}, {}, &window);
    EXPECT_EQ(bar->menuButton()->iconSize(), QSize(34, 34));
    EXPECT_EQ(bar->statusPicture()->size(), QSize(28, 28));
}

TEST(AppBar, TheLogoFollowsTheLuminanceOfTheBar)
{
    // Grey 188 lies just above a relative luminance of 0.5, grey 187 just below.
    EXPECT_EQ(Login::logoFor(QColor(188, 188, 188)), QStringLiteral("images/logo.png"));
    // By the sRGB formula, 187 / 255 = 0.733 gives a luminance of about 0.497 and 188 gives about
    // 0.503. For a grey the channel weights add up to 1, so one channel is enough to work it out.
    EXPECT_EQ(Login::logoFor(QColor(187, 187, 187)), QStringLiteral("images/logo-white.png"));
    EXPECT_EQ(Login::logoFor(Qt::white), QStringLiteral("images/logo.png"));
}

TEST(AppBar, TwoMenusOrMoreGiveChipsThatPassTheirId)
{
    QWidget window;
    window.resize(1280, 800);
    // One menu leaves nothing to choose, so no chips are made and the leading area keeps its
    // narrow width of 56.
    const QList<DbRow> one{DbRow{{"id", 4}, {"name", "Lunch"}}};
    AppBarWidget* single = AppBarWidget::homeBar({}, {}, &window, one, 4);
    EXPECT_EQ(single->menuChips(), nullptr);
    EXPECT_EQ(single->leadingWidth(), 56);
    EXPECT_EQ(single->titleSpacing(), 0);

    // The second row has an id but no name. It must still get a chip, with empty text, and pass on
    // its id.
    const QList<DbRow> two{DbRow{{"id", 4}, {"name", "Lunch"}}, DbRow{{"id", 9}}};
    QList<qint64> picked;
    AppBarWidget* bar =
        AppBarWidget::homeBar({}, {}, &window, two, 4, [&](qint64 id) { picked << id; });
    ASSERT_NE(bar->menuChips(), nullptr);
    EXPECT_EQ(bar->leadingWidth(), 100);
    EXPECT_EQ(bar->menuButton()->width(), 100);
    EXPECT_EQ(bar->titleSpacing(), 64);
    const QList<QPushButton*> chips = bar->menuChips()->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[1]->text(), QString()); // a menu without a name
    // Clicks the chip that is not the current menu: 4 was given as current, so receiving 9 shows
    // that the id comes from the chip's own row.
    chips[1]->click();
    EXPECT_EQ(picked, QList<qint64>{9});

    // Without a handler the chips do not react.
    AppBarWidget* inert = AppBarWidget::homeBar({}, {}, &window, two, 4);
    inert->menuChips()->chips()[1]->click();
    // Still the one entry from the earlier bar. The click on a chip without a handler has to be
    // harmless as well as silent.
    EXPECT_EQ(picked.size(), 1);
}

class AppBarInbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1280, 800);
        // The switches live twice, as statics the bar reads when built and as stored values it
        // refreshes from. Both are set here, or the refresh would undo the static. Statics also
        // outlast a test, so each one starts by resetting them.
        CommonFunctions::onlineOrderEnabled = true;
        CommonFunctions::catalogueEnabled = true;
        kbtest::wait(kbtest::prefs().setBool(CommonFunctions::kOnlineOrderEnabledKey, true));
        kbtest::wait(kbtest::prefs().setBool(CommonFunctions::kCatalogueEnabledKey, true));
        AppBarFunctions::onlineOrderCount = 0;
        // Differs from the bell's 0, so a badge wired to the wrong counter is noticed.
        AppBarFunctions::catalogueOrderCount = 3;
    }
    // Sets the stored flag and the running state together, so code reading either one sees the
    // same mode.
    void setRetail(bool on)
    {
        kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isRetail"), on));
        AppState::instance().setRetailMode(on);
    }
    QWidget window;
};

TEST_F(AppBarInbox, RetailHidesTheBellButNotTheCloud)
{
    for (bool retail : {false, true}) {
        SCOPED_TRACE(retail);
        setRetail(retail);
        // Both kinds of bar are built before the loop body runs, under the same mode. The lookups
        // start from the bar, not the window, so one bar's buttons cannot answer for the other's.
        for (AppBarWidget* bar : {AppBarWidget::homeBar({}, {}, &window),
                                  AppBarWidget::widget(&window, QStringLiteral("dsr"))}) {
            EXPECT_EQ(bar->findChild<QToolButton*>(QStringLiteral("onlineOrders")) != nullptr, !retail);
            EXPECT_NE(bar->findChild<QToolButton*>(QStringLiteral("catalogueOrders")), nullptr);
            // The bars are children of the window, which outlives the loop; deleting them here
            // keeps them from piling up across rounds.
            delete bar;
        }
    }
}

TEST_F(AppBarInbox, BadgesShowTheirCountsAndOnlyTheBellClicks)
{
    // Sound is switched on first, so that silence after pressing the cloud is due to the button
    // and not to the setting.
    BeepService::instance().setEnabled(true);
    auto* column = new QVBoxLayout(&window);
    AppBarWidget* bar = AppBarWidget::homeBar({}, {}, &window);
    column->addWidget(bar);
    column->addStretch(1);
    window.show();
    auto* bell = bar->findChild<QToolButton*>(QStringLiteral("onlineOrders"));
    auto* cloud = bar->findChild<QToolButton*>(QStringLiteral("catalogueOrders"));
    ASSERT_TRUE(bell && cloud);
    // A count of 0 still has a badge: the label is looked up and read, not expected to be absent.
    EXPECT_EQ(bell->findChild<QLabel*>(QStringLiteral("orderBadge"))->text(), QStringLiteral("0"));
    EXPECT_EQ(cloud->findChild<QLabel*>(QStringLiteral("orderBadge"))->text(), QStringLiteral("3"));

    // The service is shared by the process and may have counted clicks earlier, so the test
    // compares with a starting value.
    const int before = BeepService::instance().clicks();
    cloud->click();
    EXPECT_EQ(BeepService::instance().clicks(), before);
    // Moves the test clock on so the two presses do not fall at the same instant, and the bell's
    // click is judged on its own.
    kbtest::clock().advance(std::chrono::milliseconds(200));
    bell->click();
    EXPECT_EQ(BeepService::instance().clicks(), before + 1);
}

TEST_F(AppBarInbox, ASwitchTurnedOffKeepsAnEmptyPlace)
{
    // Switched off in the store; the cached switch still says on until the bar's refresh.
    kbtest::wait(kbtest::prefs().setBool(CommonFunctions::kCatalogueEnabledKey, false));
    CommonFunctions::catalogueEnabled = true;
    auto* column = new QVBoxLayout(&window);
    AppBarWidget* bar = AppBarWidget::homeBar({}, {}, &window);
    column->addWidget(bar);
    window.show();
    auto* place = bar->findChild<QWidget*>(QStringLiteral("catalogueOrdersPlace"));
    ASSERT_NE(place, nullptr);
    // The button is there at first, since the cached switch says on, and disappears when the
    // stored value has been read. That happens later than construction, hence the wait.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return !bar->findChild<QToolButton*>(QStringLiteral("catalogueOrders"))->isVisible();
    }));
    // The refresh also writes the stored value back to the static, so a bar built afterwards would
    // start from off.
    EXPECT_FALSE(CommonFunctions::catalogueEnabled);
    // The place keeps the button's width plus the gap of its class, so the neighbours do not move.
    // For this window of 1280 the gap is 24.
    EXPECT_EQ(place->width(), AppBarWidget::kInboxWidth + bar->sizes().inboxGap);
}

TEST(AppBar, TheCloudChipShowsAtOnceAndFollowsTheFreshAnswer)
{
    kbtest::wait(kbtest::prefs().setBool(GlobalPayCloudService::kEnabledKey, true));
    kbtest::wait(kbtest::prefs().setString(GlobalPayCloudService::kDeviceReferenceKey, "DVC-1"));
    // Asking once makes the service keep a positive answer, and confirms that the two stored
    // values are enough to enable it.
    ASSERT_TRUE(kbtest::wait(GlobalPayCloudService::isEnabled()));
    kbtest::wait(kbtest::prefs().setBool(GlobalPayCloudService::kEnabledKey, false));
    // Drops the kept answer, so the chip built next has to learn the new stored value from a fresh
    // check.
    GlobalPayCloudService::forgetKeptAnswer();

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QWidget* chip = AppBarWidget::cloudTerminalButton(&window);
    column->addWidget(chip);
    window.show();
    EXPECT_TRUE(kbtest::waitUntil([&] { return !chip->isVisible(); }));

    kbtest::wait(kbtest::prefs().setBool(GlobalPayCloudService::kEnabledKey, true));
    GlobalPayCloudService::forgetKeptAnswer();
    // Asked after forgetting, so that the answer kept for the second chip is the positive one.
    ASSERT_TRUE(kbtest::wait(GlobalPayCloudService::isEnabled()));
    QWidget* shown = AppBarWidget::cloudTerminalButton(&window);
    column->addWidget(shown);
    // No wait before this check: the chip has to take its state from the kept answer while it is
    // being built.
    EXPECT_FALSE(shown->isHidden());
}

} // namespace
