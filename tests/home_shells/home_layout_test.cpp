// What the two homes show: their start controls and quick actions by mode, sizes, the phone
// bar, pull-to-refresh, the guided tour and the side menu.

#include "database_helper/local_db_engine.h"
#include "dialog/global_pay_cloud_menu_dialog.h"
#include "dialog/global_pay_menu_dialog.h"
#include "drawer/main_drawer.h"
#include "functions/app_bar_functions.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "look_check.h"
#include "home_shells_fixture.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "screens/home_actions.h"
#include "screens/home_life.h"
#include "screens/home_screen.h"
#include "services/global_pay_cloud_service.h"
#include "shell_window.h"
#include "tab/home_tab.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "widgets/onboarding_coach.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Handling one event may post another, so a single pass would not be enough. The fake clock does
// not move here; tick does that.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// The mode is kept both in the preference and in AppState, and the two must agree. The tests set
// it before they build a window, except where the change itself is under test.
void setRetail(bool on)
{
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isRetail"), on));
    AppState::instance().setRetailMode(on);
    settle();
}

// The ids count from 1 in the order of the names. The names are pasted into the SQL, so they must
// not contain an apostrophe.
void loadTypes(const QStringList& names)
{
    hsfix::loadStaff();
    for (int i = 0; i < names.size(); ++i) {
        hsfix::exec(QStringLiteral("INSERT INTO types_of_services (id, name) VALUES (%1, '%2')")
                        .arg(i + 1)
                        .arg(names.at(i)));
    }
}

// Lets the phone home's delayed data load run on the fake clock.
void tick()
{
    kbtest::clock().advance(50ms);
    settle();
}

// Home must be the page that fits the window's width, HomeScreen for narrow windows and HomeTab
// for wide ones. If it is not there, the wait runs out, the expectation fails and null is
// returned, but the calling test goes on.
template <typename Home> Home* homeOf(const hsfix::ShellWindow& w)
{
    Home* home = w.module->findChild<Home*>();
    EXPECT_TRUE(kbtest::waitUntil([&] {
        tick();
        return home && !home->life()->isFetching;
    }));
    return home;
}

// The labels of a row's cards or tiles in layout order.
QStringList labelsOf(QWidget* row)
{
    QList<QWidget*> cards;
    for (QWidget* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Cards and tiles are known by their "label" property; other direct children of the row
        // are passed over.
        if (w->property("label").isValid()) {
            cards << w;
        }
    }
    // Sorting by row first puts a wrapped tile after the full row above it, though its x is
    // smaller. A card without a "row" property counts as row 0, so a single row sorts by x alone.
    std::sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) {
        return std::make_pair(a->property("row").toInt(), a->x()) <
               std::make_pair(b->property("row").toInt(), b->x());
    });
    QStringList out;
    for (QWidget* w : cards) {
        out << w->property("label").toString();
    }
    return out;
}

// isVisible is also false when a parent is hidden, so a label on a hidden page does not count.
bool hasLabel(QWidget* root, const QString& text)
{
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->isVisible() && l->text() == text) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(TabletHome, RetailStartsWithNewSaleAndFourCards)
{
    setRetail(true);
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    ASSERT_NE(home, nullptr);
    ASSERT_NE(home->startControl(), nullptr);
    EXPECT_EQ(home->startControl()->objectName(), QStringLiteral("newSale"));
    EXPECT_EQ(labelsOf(home->quickActionRow()),
              (QStringList{"Held Sales", "Open Drawer", "Cash Pay Out", "Clear Screen"}));
}

TEST(TabletHome, ARestaurantWithoutServiceTypesHasNoServiceModeAndATourOfTwoSteps)
{
    setRetail(false);
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    // No service types were loaded, so there is nothing to start an order with, and the tour is
    // left with two steps.
    EXPECT_EQ(home->startControl(), nullptr);
    EXPECT_FALSE(hasLabel(home, QStringLiteral("Service Mode")));
    EXPECT_EQ(labelsOf(home->quickActionRow()),
              (QStringList{"Resume Order", "View Tables", "Open Drawer", "Cash Pay Out",
                           "Clear Screen"}));
    CoachOverlay* tour = home->showHomeCoachMarks();
    ASSERT_NE(tour, nullptr);
    EXPECT_EQ(tour->countLabel()->text(), QStringLiteral("1 of 2"));
    EXPECT_EQ(tour->nextButton()->text(), QStringLiteral("Next"));
    QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
    EXPECT_EQ(tour->countLabel()->text(), QStringLiteral("2 of 2"));
    EXPECT_EQ(tour->nextButton()->text(), QStringLiteral("Done"));
    // The pointer is taken before the last click because the overlay may delete itself; it then
    // turns null, and either that or a hidden overlay counts as the end of the tour.
    QPointer<CoachOverlay> gone = tour;
    QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { settle(); return gone.isNull() || !gone->isVisible(); }));
}

TEST(TabletHome, ServiceTypesGiveTheServiceModeList)
{
    setRetail(false);
    loadTypes({"Dine-in", "Take Away", "Delivery"});
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    // The service types may arrive after the first load has ended, so the test waits for all three
    // before it looks at the page.
    ASSERT_TRUE(kbtest::waitUntil([&] { settle(); return home->life()->serviceTypeNames.size() == 3; }));
    EXPECT_TRUE(hasLabel(home, QStringLiteral("Service Mode")));
    ASSERT_NE(home->startControl(), nullptr);
    EXPECT_EQ(home->startControl()->objectName(), QStringLiteral("serviceModes"));
}

TEST(TabletHome, GuidedTourWhileFetchingShowsNothing)
{
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    // The fetching state is set by hand and announced with changed(), so that the page takes it up
    // without a real load that could end too early.
    home->life()->isFetching = true;
    emit home->life()->changed();
    settle();
    EXPECT_EQ(home->showHomeCoachMarks(), nullptr);
    // The button is tried as well as the direct call, since both ways must refuse a tour while
    // data is loading.
    QTest::mouseClick(home->findChild<QAbstractButton*>(QStringLiteral("guidedTour")),
                      Qt::LeftButton);
    EXPECT_TRUE(home->window()->findChildren<CoachOverlay*>().isEmpty());
}

TEST(TabletHome, TheColumnIsFullWidthUpTo768AndAtMost75PercentAbove)
{
    hsfix::ShellWindow w(700);
    auto* home = homeOf<HomeTab>(w);
    settle();
    // At 700 wide the column may lose 16 on each side and 20 more, so it must be at least 700 - 32
    // - 20 = 648.
    EXPECT_GE(home->column()->width(), 700 - 2 * 16 - 20);
    w.module->resize(1200, 800);
    settle();
    // 75 percent of 1200 is 900, the upper limit; the lower bound of 850 shows that the column
    // does use the room it is given.
    EXPECT_LE(home->column()->width(), 900);
    EXPECT_GE(home->column()->width(), 850);
}

TEST(TabletHome, BelowNineHundredHighItIsCompact)
{
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    w.module->resize(1000, 850);
    settle();
    EXPECT_TRUE(home->isCompact());
    QLabel* heading = home->findChild<QLabel*>(QStringLiteral("homeHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->font().pixelSize(), 15);
    // Exactly 900 is already the normal size; compact is for heights below it.
    w.module->resize(1000, 900);
    settle();
    EXPECT_FALSE(home->isCompact());
    // The heading is looked up again because a change of size may rebuild the page, and the old
    // pointer might then be dangling.
    heading = home->findChild<QLabel*>(QStringLiteral("homeHeading"));
    EXPECT_EQ(heading->font().pixelSize(), 20);
}

TEST(PhoneHome, RetailSellsWithNewSaleAndPutsClearScreenAlone)
{
    setRetail(true);
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    EXPECT_TRUE(hasLabel(home, QStringLiteral("SELL")));
    EXPECT_EQ(home->sellingArea()->objectName(), QStringLiteral("newSale"));
    EXPECT_EQ(labelsOf(home->quickActions()),
              (QStringList{"Held sales", "Open drawer", "Cash pay out", "Clear screen"}));
    auto* clear = home->quickActions()->findChild<QWidget*>(QStringLiteral("clearScreen"));
    // Three tiles fill row 0, so the fourth starts row 1 at column 0.
    EXPECT_EQ(clear->property("row").toInt(), 1);
    EXPECT_EQ(clear->property("column").toInt(), 0);
    // A third of the row, as in a full row.
    auto* held = home->quickActions()->findChild<QWidget*>(QStringLiteral("heldSales"));
    // One pixel of difference is allowed for rounding when the width is divided by three.
    EXPECT_NEAR(clear->width(), held->width(), 1);
}

TEST(PhoneHome, ServiceTilesTakeTheirColoursByExactName)
{
    setRetail(false);
    // The fourth name differs from the first only in its capital, so it must miss the fixed
    // colours and get the theme's primary one.
    loadTypes({"Dine-in", "Take Away", "Delivery", "dine-in"});
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    // The phone home loads its data after a delay on the fake clock, so this wait has to tick
    // rather than only settle.
    ASSERT_TRUE(kbtest::waitUntil([&] { tick(); return home->life()->serviceTypeNames.size() == 4; }));
    EXPECT_TRUE(hasLabel(home, QStringLiteral("START AN ORDER")));
    const QColor primary = ThemeProvider::instance().currentTheme().primary;
    const QList<QColor> expected{QColor(0xEF, 0x8A, 0x17), QColor(0x1E, 0x88, 0xE5),
                                 QColor(0x43, 0xA0, 0x47), primary};
    for (int i = 0; i < 4; ++i) {
        auto* tile = home->sellingArea()->findChild<QWidget*>(QStringLiteral("serviceTile%1").arg(i));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->property("tileColour").value<QColor>(), expected.at(i)) << i;
    }
    EXPECT_EQ(labelsOf(home->quickActions()),
              (QStringList{"Resume order", "Tables", "Open drawer", "Cash pay out", "Clear screen"}));
}

TEST(PhoneHome, NewSaleKeepsAChosenCustomerAndWritesOnlyTheIndex)
{
    hsfix::loadStaff();
    setRetail(true);
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_name"), QStringLiteral("Gold")));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), QStringLiteral("2")));
    // homeCustomerName is static and may hold a value from an earlier test, so it is compared with
    // its value before the sale and not with a fixed text.
    const QString before = HomeScreen::homeCustomerName;
    kbtest::wait(home->actions()->startRetailSale());
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_name")).value_or(QString()),
              QStringLiteral("Gold"));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_id")).value_or(QString()),
              QStringLiteral("2"));
    // The fallback of -1 tells an index that was never written from the expected 1.
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("index")).value_or(-1), 1);
    EXPECT_EQ(HomeScreen::homeCustomerName, before);
    // With none chosen the walk-in customer comes first.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_name"), QString()));
    // An empty name alone counts as no customer: customer_id still holds "2" at this point and
    // must become "1".
    kbtest::wait(home->actions()->startRetailSale());
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_name")).value_or(QString()),
              QStringLiteral("Walk-In Customer"));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_id")).value_or(QString()),
              QStringLiteral("1"));
}

TEST(PhoneHome, TheBarShowsTerminalsInOrderAndCountersAtZeroAndHidesTheBellInRetail)
{
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isGlobalEnabled"), true));
    // The LAN terminal counts as on only with its address and port.
    const auto terminal = kbtest::wait(LocalDbEngine().insertToDB(
        "INSERT INTO global_payment_setting (id, ipAddress, port) VALUES (1, '10.0.0.5', 8600)",
        {}));
    ASSERT_TRUE(terminal.ok()) << terminal.error.toStdString();
    hsfix::enableMoneris();
    // These switches are static and have to be on before the home is built, as the bar is expected
    // to show both counters from the start.
    CommonFunctions::onlineOrderEnabled = true;
    CommonFunctions::catalogueEnabled = true;
    setRetail(false);
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    // The terminal buttons depend on flags that the load sets, so the test waits for both before
    // it searches the bar.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        tick();
        return HomeLife::globalPayEnabled && HomeLife::monerisEnabled;
    }));
    QWidget* bar = home->topBar();
    // Activating the layout applies pending geometry at once; without it the height and the x
    // positions read below could be out of date.
    bar->layout()->activate();
    EXPECT_EQ(bar->height(), 56);
    auto* global = bar->findChild<QWidget*>(QStringLiteral("globalPayButton"));
    auto* moneris = bar->findChild<QWidget*>(QStringLiteral("monerisButton"));
    ASSERT_TRUE(global && moneris);
    EXPECT_LT(global->x(), moneris->x());
    qobject_cast<QAbstractButton*>(global)->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.module->findChild<GlobalPayMenuDialog*>() != nullptr; }));
    // The menu is closed again so that it does not lie over the page for the rest of the test.
    OverlayLayer::of(w.module->findChild<GlobalPayMenuDialog*>())->closeAll();
    auto* bell = bar->findChild<QWidget*>(QStringLiteral("onlineOrders"));
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->findChild<QLabel*>(QStringLiteral("counter"))->text(), QStringLiteral("0"));

    setRetail(true);
    settle();
    // Retail mode takes away only the online orders; the catalogue counter stays, so both are
    // looked up afresh after the switch.
    EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("onlineOrders")), nullptr);
    EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("catalogueOrders")), nullptr);
}

TEST(PhoneHome, TheCloudTerminalButtonShowsOnlyWhileTheCloudPathIsOnAndOpensItsMenu)
{
    {
        // This window lives in a block of its own, so it is gone before the preferences change and
        // the second one starts with the new values.
        hsfix::ShellWindow w(400);
        auto* home = homeOf<HomeScreen>(w);
        settle();
        EXPECT_FALSE(HomeLife::globalPayCloudEnabled);
        EXPECT_EQ(home->topBar()->findChild<QWidget*>(QStringLiteral("globalPayCloudButton")), nullptr);
    }
    kbtest::wait(kbtest::prefs().setBool(GlobalPayCloudService::kEnabledKey, true));
    kbtest::wait(kbtest::prefs().setString(GlobalPayCloudService::kDeviceReferenceKey, QStringLiteral("GP-T1")));
    // The first window may have left a kept answer behind, so it is dropped after the preferences
    // are written and before the next window asks.
    GlobalPayCloudService::forgetKeptAnswer();
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        tick();
        return home->topBar()->findChild<QWidget*>(QStringLiteral("globalPayCloudButton")) != nullptr;
    }));
    qobject_cast<QAbstractButton*>(home->topBar()->findChild<QWidget*>(QStringLiteral("globalPayCloudButton")))
        ->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.module->findChild<GlobalPayCloudMenuDialog*>() != nullptr; }));
    OverlayLayer::of(w.module->findChild<GlobalPayCloudMenuDialog*>())->closeAll();
}

TEST(PhoneHome, TheLogoFollowsThePrimaryColoursLuminance)
{
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    // The label is looked up on each call, because the bar may be rebuilt when the theme changes.
    const auto logo = [&] {
        return home->topBar()->findChild<QLabel*>(QStringLiteral("phoneLogo"))->property("logoName")
            .toString();
    };
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    // A luminance of 0.5 or more counts as light and takes the normal logo; anything darker takes
    // the white one.
    EXPECT_EQ(logo(), relativeLuminance(theme.primary) >= 0.5 ? QStringLiteral("images/logo.png")
                                                               : QStringLiteral("images/logo-white.png"));
    // A light theme's primary colour.
    QString light;
    // The search stops at the first theme whose primary colour is light enough, whichever that is,
    // so the test does not depend on a theme's name.
    for (const auto& [key, t] : AppThemes::themes()) {
        if (relativeLuminance(t->primary) >= 0.5) {
            light = key;
            break;
        }
    }
    if (light.isEmpty()) {
        GTEST_SKIP() << "no theme with a light primary colour";
    }
    // The theme is changed first and changed() sent afterwards, so that the page draws itself with
    // the new colours.
    kbtest::wait(ThemeProvider::instance().setTheme(light));
    emit home->life()->changed();
    settle();
    EXPECT_EQ(logo(), QStringLiteral("images/logo.png"));
}

TEST(PhoneHome, OfflineTurnsTheConnectionSymbolRed)
{
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    // The flag is shared by the whole program. The test sets it both ways, which checks both
    // colours and leaves it online for the tests that follow.
    OfflineFlag::instance().set(true);
    settle();
    auto* symbol = home->topBar()->findChild<QLabel*>(QStringLiteral("connectionSymbol"));
    EXPECT_EQ(symbol->property("symbolColour").value<QColor>(), QColor(0xE5, 0x39, 0x35));
    OfflineFlag::instance().set(false);
    settle();
    // The symbol is fetched again after the change, since the bar may have replaced the label.
    symbol = home->topBar()->findChild<QLabel*>(QStringLiteral("connectionSymbol"));
    EXPECT_EQ(symbol->property("symbolColour").value<QColor>(), QColor(0x43, 0xA0, 0x47));
}

TEST(PhoneHome, TheSpeedDialsPlaceHoldsAnOverlayAboveTheBody)
{
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    // The widget is made without a parent. Installing it makes the home its parent, and by Qt's
    // rules the home then also deletes it.
    auto* dial = new QWidget;
    home->installSpeedDial(dial);
    settle();
    EXPECT_EQ(home->speedDial(), dial);
    EXPECT_EQ(dial->parentWidget(), home);
    EXPECT_TRUE(dial->isVisible());
    EXPECT_GT(dial->height(), 0);
    EXPECT_TRUE(home->clearScreenAction() != nullptr);
}

// ---------------------------------------------------------------- pull-to-refresh

class PullToRefreshOnHomes : public ::testing::TestWithParam<int> {};

// Both homes go through the same steps, because each offers a scroll area and a HomeLife; only the
// way to reach them differs.
TEST_P(PullToRefreshOnHomes, ADownwardDragOrAWheelPullAtTheTopReloads)
{
    loadTypes({"Dine-in"});
    hsfix::ShellWindow w(GetParam());
    QScrollArea* scroll = nullptr;
    HomeLife* life = nullptr;
    // Widths below 650 get the phone page and the others the tablet page, so the parameter decides
    // which type to look for.
    if (GetParam() < 650) {
        auto* home = homeOf<HomeScreen>(w);
        scroll = home->scrollArea();
        life = home->life();
    } else {
        auto* home = homeOf<HomeTab>(w);
        scroll = home->scrollArea();
        life = home->life();
    }
    ASSERT_TRUE(kbtest::waitUntil([&] { tick(); return life->serviceTypeNames.size() == 1; }));
    // The content fits: nothing scrolls, the pull still counts.
    QWidget* viewport = scroll->viewport();
    // The drag starts at y 10. Moving to 60 is a pull of 50 and must leave the list alone; moving
    // on to 120 makes it 110, which must start the reload before the button is released.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 10));
    QTest::mouseMove(viewport, QPoint(200, 60));
    EXPECT_EQ(life->serviceTypeNames.size(), 1);
    QTest::mouseMove(viewport, QPoint(200, 120));
    EXPECT_TRUE(life->isFetching);
    // The reload empties the list first, so finding one name again later proves that it was loaded
    // anew and not merely kept.
    EXPECT_TRUE(life->serviceTypeNames.isEmpty());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 120));
    ASSERT_TRUE(kbtest::waitUntil([&] { settle(); return !life->isFetching; }));
    EXPECT_EQ(life->serviceTypeNames.size(), 1);

    // Two notches of 120 upwards make the pull. sendEvent delivers each one directly, so the
    // fetching state can be checked right after the loop without a wait.
    for (int notch = 0; notch < 2; ++notch) {
        QWheelEvent wheel(QPointF(200, 50), viewport->mapToGlobal(QPointF(200, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    EXPECT_TRUE(life->isFetching);
    ASSERT_TRUE(kbtest::waitUntil([&] { settle(); return !life->isFetching; }));
}

// 400 lies below the limit of 650 and 1000 above it, so each home runs once.
INSTANTIATE_TEST_SUITE_P(BothHomes, PullToRefreshOnHomes, ::testing::Values(400, 1000));

// ---------------------------------------------------------------- guided tour

TEST(OnboardingCoach, TheCardFollowsTheTargetsSideAndSkipEndsTheTour)
{
    // In a window 1000 wide the targets have their centres at 70, 500 and 930, well inside the
    // left, middle and right parts.
    QWidget window;
    window.resize(1000, 700);
    auto* left = new QWidget(&window);
    left->setGeometry(20, 100, 100, 40);
    auto* middle = new QWidget(&window);
    middle->setGeometry(450, 300, 100, 40);
    auto* right = new QWidget(&window);
    right->setGeometry(880, 500, 100, 40);
    auto* hidden = new QWidget(&window);
    // A child hidden explicitly stays hidden when its window is shown, which makes it a step
    // without a target on screen.
    hidden->hide();
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    // The steps run from right to left, so the card's side has to come from each target's position
    // and not from the step's number.
    QList<CoachStep> steps{
        {right, "Right", "r", CoachStep::Placement::Below, false},
        {hidden, "Hidden", "h", CoachStep::Placement::Below, false},
        {middle, "Middle", "m", CoachStep::Placement::Above, false},
        {left, "Left", "l", CoachStep::Placement::Below, false},
    };
    CoachOverlay* tour = OnboardingCoach::show(&window, steps);
    ASSERT_NE(tour, nullptr);
    settle();
    // Four steps go in and the hidden one is dropped, so the count reads 3 and the step after
    // "Right" is "Middle".
    EXPECT_EQ(tour->stepCount(), 3);
    EXPECT_EQ(tour->cardAlignment(), QStringLiteral("right"));
    EXPECT_EQ(tour->countLabel()->text(), QStringLiteral("1 of 3"));
    // Placement below puts the card's top at or under the lower edge of the highlight; the next
    // step asks for above and is checked the other way round.
    EXPECT_GE(tour->card()->geometry().top(), tour->highlight().bottom());
    tour->next();
    EXPECT_EQ(tour->cardAlignment(), QStringLiteral("centre"));
    EXPECT_LE(tour->card()->geometry().bottom(), tour->highlight().top());
    tour->next();
    EXPECT_EQ(tour->cardAlignment(), QStringLiteral("left"));
    // The last button reads "Done", but the test leaves through Skip, which must end the tour from
    // any step.
    EXPECT_EQ(tour->nextButton()->text(), QStringLiteral("Done"));
    QPointer<CoachOverlay> alive = tour;
    QTest::mouseClick(tour->skipButton(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { settle(); return alive.isNull() || !alive->isVisible(); }));
    // No target on screen: nothing shows.
    EXPECT_EQ(OnboardingCoach::show(&window, {{hidden, "Hidden", "h", CoachStep::Placement::Below,
                                               false}}),
              nullptr);
}

// ---------------------------------------------------------------- side menu

TEST(HomeSideMenu, TheMenuButtonOpensTheDrawerWithTheSettingsAndLogOutLast)
{
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    QTest::mouseClick(home->appBar()->menuButton(), Qt::LeftButton);
    MainDrawer* drawer = home->drawer();
    EXPECT_TRUE(drawer->isOpen());
    const auto entriesTopDown = [drawer] { return drawer->entryLabels(); };
    QStringList entries = entriesTopDown();
    EXPECT_EQ(entries.last(), QStringLiteral("Logout"));
    EXPECT_TRUE(entries.contains(QStringLiteral("Settings")));
    // An entry added later must go above Logout and not simply to the end of the list.
    drawer->addEntry(QStringLiteral("reload"), QStringLiteral("Reload"), QStringLiteral("refresh"),
                     [] {});
    entries = entriesTopDown();
    EXPECT_EQ(entries.last(), QStringLiteral("Logout"));
    EXPECT_TRUE(entries.contains(QStringLiteral("Reload")));
    // A tap on the scrim closes it.
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(drawer->width() - 5, 100));
    EXPECT_FALSE(drawer->isOpen());
    // The picture is compared with the shared flag's present value, so the check holds whether the
    // till is online or not.
    EXPECT_EQ(home->appBar()->statusPicture()->property("pictureName").toString(),
              AppBarWidget::statusPictureFor(OfflineFlag::instance().isOffline()));
}

// ---------------------------------------------------------------- pictures

// Both homes as the program draws them (the theme's palette and style sheet), a tablet home at
// 1280×800 and a phone home at 400×800, with three service types: every text readable and,
// with KB_HOME_SHOTS set to a folder, each written there as a PNG.
TEST(HomeShots, BothHomesAreReadableAtWideAndNarrowWidths)
{
    // Without the variable the texts are still checked and only the writing of pictures is left
    // out.
    const QString shots = qEnvironmentVariable("KB_HOME_SHOTS");
    if (!shots.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(shots));
    }
    // The style is applied before the windows are built, so that the contrast is measured on the
    // colours a user would see.
    ThemeApplier::apply(ThemeProvider::instance().currentThemeKey());
    setRetail(false);
    loadTypes({"Dine-in", "Take Away", "Delivery"});
    QStringList failures;
    for (const int width : {1280, 400}) {
        hsfix::ShellWindow w(width);
        if (width < 650) {
            auto* home = homeOf<HomeScreen>(w);
            ASSERT_TRUE(kbtest::waitUntil([&] { tick(); return home->life()->serviceTypeNames.size() == 3; }));
        } else {
            auto* home = homeOf<HomeTab>(w);
            ASSERT_TRUE(kbtest::waitUntil([&] { tick(); return home->life()->serviceTypeNames.size() == 3; }));
        }
        // This is a wait in real time, which lets pending layout and painting finish before the
        // picture is taken.
        QTest::qWait(50);
        // RGB32 has no transparency, so each pixel read for the contrast is a plain colour.
        const QImage shot = w.module->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // grab() returns device pixels, so this size holds at a pixel ratio of 1.
        EXPECT_EQ(shot.size(), QSize(width, 800));
        // The low contrasts are collected over both widths and reported together at the end, so
        // one run lists them all.
        for (const lookcheck::TextContrast& low : lookcheck::lowContrastTexts(w.module.get(), shot)) {
            // A ratio of 3.2 where 4.5 is needed reads "has 3.20:1, needs 4.5:1".
            failures << QStringLiteral("%1 px: %2 has %3:1, needs %4:1")
                            .arg(width)
                            .arg(low.widget)
                            .arg(low.ratio, 0, 'f', 2)
                            .arg(low.needed, 0, 'f', 1);
        }
        if (!shots.isEmpty()) {
            // With the folder "shots" and a width of 400 the name becomes
            // shots/home_phone_400x800.png.
            const QString name = QStringLiteral("%1/home_%2_%3x800.png")
                                     .arg(shots, width < 650 ? QStringLiteral("phone")
                                                             : QStringLiteral("tablet"))
                                     .arg(width);
            EXPECT_TRUE(shot.save(name)) << name.toStdString();
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}
