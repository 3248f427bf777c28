/*
 * Drives the register module in a real window and checks which shell it shows, which tab is in
 * front and how deep each tab's page stack is. ShellWindow builds the module at a given width and
 * lets its opening settle; the tests then tap slots, send keys, resize, write preferences or
 * change AppState, and give the event loop one turn before looking. The shells follow the
 * preference `index` and the AppState flags, so a test can steer them without touching a widget.
 * Later tests cover clearing the order, going back, page bars, icon sizes and the frames that
 * stand outside the shells.
 */
#include "functions/common_functions.h"
#include "harness.h"
#include "home_shells_fixture.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "services/beep_service.h"
#include "shell_window.h"
#include "tab/plain_page.h"
#include "tab/register_seams.h"
#include "tab/waiter_picker.h"
#include "admin/admin_embed.h"
#include "screens/home_life.h"
#include "ui_widgets/app_bar_widget.h"
#include "widgets/app_modal.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QPointer>

#include <gtest/gtest.h>

using hsfix::ShellWindow;

namespace {

void setPref(const QString& key, qint64 v)
{
    kbtest::wait(kbtest::prefs().setInt(key, v));
}

// A missing key reads as -99, which no test stores. It stays distinct from -1, which the index
// table does use.
qint64 intPref(const QString& key)
{
    return kbtest::prefs().getInt(key).value_or(-99);
}

QString toastText()
{
    QWidget* toast = CommonFunctions::currentToast();
    if (!toast) {
        return {};
    }
    auto* label = toast->findChild<QLabel*>(QStringLiteral("kb_toast_text"));
    return label ? label->text() : QString();
}

} // namespace

TEST(RegisterShells, SixFiftyIsTheTabletAndCrossingItDiscardsTheOther)
{
    ShellWindow w(650);
    ASSERT_NE(w.tablet(), nullptr);
    EXPECT_EQ(w.phone(), nullptr);
    EXPECT_TRUE(tabNavigator().isAttached());
    // The guarded pointer turns null when the shell is deleted, which tells a discarded shell from
    // one that is only hidden.
    QPointer<DashboardTab> tablet = w.tablet();
    // This page makes the stack two deep, so the depth of 1 at the end shows that the returning
    // tablet shell did not inherit the old stack.
    w.pushOn(1);

    // The limit is exact: 650 is still the tablet and 649 is already the phone.
    w.module->resize(649, 800);
    ShellWindow::turn();
    EXPECT_TRUE(tablet.isNull());
    ASSERT_NE(w.phone(), nullptr);
    EXPECT_FALSE(tabNavigator().isAttached());
    EXPECT_EQ(TabNavigator::tabletState(), nullptr);
    QPointer<DashboardScreen> phone = w.phone();

    w.module->resize(900, 800);
    ShellWindow::turn();
    EXPECT_TRUE(phone.isNull());
    ASSERT_NE(w.tablet(), nullptr);
    // A new shell starts with fresh stacks.
    EXPECT_EQ(w.stack(1)->depth(), 1);
}

// The mounted page and the lit slot are kept apart because the tablet has more slots than pages;
// -1 for lit means that no slot is checked.
struct IndexCase {
    qint64 index;
    int mounted;
    int lit;
};

class TabletIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(TabletIndex, FollowsAnIndexWrittenElsewhereWithinOneTurn)
{
    const IndexCase& c = GetParam();
    ShellWindow w(1000);
    setPref(QStringLiteral("index"), c.index);
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->mountedIndex(), c.mounted);
    EXPECT_EQ(w.tabs()->currentIndex(), c.mounted);
    EXPECT_EQ(w.lit(), c.lit);
}

// Index 2 is the cart slot, which shows page 1 but lights slot 2. Values outside the slots still
// mount the nearest page, 5 giving page 1 and -1 giving page 0, but light nothing.
INSTANTIATE_TEST_SUITE_P(Table, TabletIndex,
                         ::testing::Values(IndexCase{2, 1, 2}, IndexCase{1, 1, 1},
                                           IndexCase{5, 1, -1}, IndexCase{-1, 0, -1},
                                           IndexCase{0, 0, 0}));

TEST(RegisterShells, TabletSlotTapPopsTheShownStackOnly)
{
    ShellWindow w(1000);
    w.pushOn(0);
    // The home is in front at this point, so this tap only switches pages. The two pushes that
    // follow then take stack 1 from depth 1 to 3.
    w.tap(1 + 1); // the cart slot
    ASSERT_EQ(w.tabs()->currentIndex(), 1);
    w.pushOn(1);
    w.pushOn(1);
    ASSERT_EQ(w.stack(1)->depth(), 3);

    // The slot's page is already shown now, so the tap returns its stack to the first page in one
    // go, whatever the depth.
    w.tap(2);
    EXPECT_EQ(w.stack(1)->depth(), 1);
    EXPECT_EQ(w.stack(0)->depth(), 2); // the hidden home keeps its page
    EXPECT_EQ(intPref(QStringLiteral("index")), 2);
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("screen")), QStringLiteral("Cart"));
    EXPECT_EQ(w.lit(), 2);
}

TEST(RegisterShells, TabletBadgeFollowsTotal)
{
    ShellWindow w(1000);
    EXPECT_EQ(w.tablet()->bar()->badge(), QStringLiteral("0"));
    // The badge shows the stored text as it is and follows a change of the preference without a
    // tap.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("total"), QStringLiteral("3")));
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->bar()->badge(), QStringLiteral("3"));
}

TEST(RegisterShells, PhoneTappingTheShownTabTwicePopsOnlyOnTheSecond)
{
    ShellWindow w(400);
    ASSERT_NE(w.phone(), nullptr);
    w.pushOn(1);
    // The click counter belongs to a shared service, so the test compares against its value before
    // the tap instead of a fixed number.
    const int clicks = BeepService::instance().clicks();
    // The phone starts on another tab, so the first tap only brings tab 1 forward and leaves the
    // pushed page in place. The second tap finds the tab shown and pops it.
    w.tap(1);
    EXPECT_EQ(w.phone()->currentIndex(), 1);
    EXPECT_EQ(w.stack(1)->depth(), 2);
    EXPECT_EQ(BeepService::instance().clicks(), clicks + 1);
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("screen")), QStringLiteral("Category"));
    w.tap(1);
    EXPECT_EQ(w.stack(1)->depth(), 1);
}

TEST(RegisterShells, PhonePayHoldWaitsForTheHomeTabThenPopsOnce)
{
    ShellWindow w(400);
    w.pushOn(0);
    w.tap(1);
    // The hold arrives while tab 1 is in front. It has to stay at 1 and leave the home's stack
    // alone until the home is shown; after that it pops the page and falls back to 0, so it cannot
    // pop twice.
    setPref(QStringLiteral("PAY_HOLD"), 1);
    ShellWindow::turn();
    EXPECT_EQ(w.stack(0)->depth(), 2);
    EXPECT_EQ(intPref(QStringLiteral("PAY_HOLD")), 1);

    setPref(QStringLiteral("index"), 0);
    ShellWindow::turn();
    EXPECT_EQ(w.phone()->currentIndex(), 0);
    EXPECT_EQ(w.stack(0)->depth(), 1);
    EXPECT_EQ(intPref(QStringLiteral("PAY_HOLD")), 0);

    // An index outside the tabs changes nothing on the phone.
    setPref(QStringLiteral("index"), 7);
    ShellWindow::turn();
    EXPECT_EQ(w.phone()->currentIndex(), 0);
}

TEST(RegisterShells, PhoneNeverShowsTheTabletScreens)
{
    // Kiosk mode is on before the window opens, and the width of 649 still gives the normal phone
    // register with its three tabs.
    AppState::instance().setKiosk(true);
    ShellWindow w(649);
    ASSERT_NE(w.phone(), nullptr);
    EXPECT_EQ(w.module->placeName(), QStringLiteral("Register"));
    EXPECT_EQ(w.tabs()->count(), 3);
}

struct PrecedenceCase {
    const char* name;
    bool kds;
    bool kiosk;
    bool retailV2;
    bool pickerDue;
    DashboardTab::Shown shown;
};

class TabletPrecedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(TabletPrecedence, FirstMatchWins)
{
    const PrecedenceCase& c = GetParam();
    hsfix::loadStaff();
    ShellWindow w(1000);
    // The waiters load in the background after the window opens, so the test waits for them before
    // it asks for the picker.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !w.tablet()->waiters().isEmpty(); }));
    AppState& state = AppState::instance();
    if (c.retailV2) {
        state.setRetailMode(true);
        state.setRetailV2(true);
    }
    // The flags are set one after another with no turn in between, so the check sees the screen
    // chosen for the final combination.
    WaiterPickerState::instance().setWaiterPickerDue(c.pickerDue);
    if (c.kiosk) {
        state.setKiosk(true);
    }
    if (c.kds) {
        state.setKds(true);
    }
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->shown(), c.shown);
    // Outside the normal pages there is no tab navigator at all, so code that reaches for tabs()
    // has to expect null there.
    EXPECT_EQ(w.tablet()->tabs() != nullptr, c.shown == DashboardTab::Shown::Pages);
    EXPECT_EQ(w.tablet()->bar()->isVisible(), c.shown == DashboardTab::Shown::Pages);
}

// The first three rows leave the picker due, and the first two leave the back office on as well. A
// case therefore passes only when the screen named in it beats the lower ones that are also asked
// for.
INSTANTIATE_TEST_SUITE_P(
    Table, TabletPrecedence,
    ::testing::Values(
        PrecedenceCase{"KitchenDisplay", true, false, true, true, DashboardTab::Shown::Kds},
        PrecedenceCase{"Kiosk", false, true, true, true, DashboardTab::Shown::Kiosk},
        PrecedenceCase{"BackOffice", false, false, true, true, DashboardTab::Shown::RetailShell},
        PrecedenceCase{"Picker", false, false, false, true, DashboardTab::Shown::WaiterPicker},
        PrecedenceCase{"Pages", false, false, false, false, DashboardTab::Shown::Pages}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterShells, KioskSkipsTheModeCheck)
{
    // The count is taken before the window exists, because the opening starts the reset that is
    // waited for below.
    const int resets = CommonFunctions::refreshesFinished();
    ShellWindow w(1000);
    // Opening the home reset the order (and its tab); the mode check itself writes nothing.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Time stands still in this test unless it is moved, so each look moves the clock on by 50
        // ms to let pending delays run out.
        kbtest::clock().advance(std::chrono::milliseconds(50));
        return CommonFunctions::refreshesFinished() > resets;
    }));
    // With the key removed, any write by the mode check would bring it back, and the last line
    // would notice.
    kbtest::wait(kbtest::prefs().remove(QStringLiteral("index")));
    AppState& state = AppState::instance();
    state.setKiosk(true);
    state.refreshQsrSettings();
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->shown(), DashboardTab::Shown::Kiosk);
    // The flag is still up because the mode check that would lower it is skipped under the kiosk.
    // In the next test, without a kiosk, it is lowered.
    EXPECT_TRUE(state.qsrSettingsSaved());
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("index")));
}

TEST(RegisterShells, RetailSwitchedOnAtHomeBringsTheRegisterForwardOnce)
{
    ShellWindow w(1000);
    ASSERT_EQ(w.tablet()->mountedIndex(), 0);
    AppState::instance().setRetailMode(true);
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->mountedIndex(), 1);
    EXPECT_EQ(intPref(QStringLiteral("index")), 1);

    // Going back to the home by hand makes a second move to the register visible. Retail is
    // already on, so adding quick service is no switch from off to on and must not move the page.
    w.tap(0);
    AppState::instance().setQsrMode(true); // still retail-like: no change
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->mountedIndex(), 0);

    // Saved quick-service settings bring it forward again, and the flag is lowered.
    AppState::instance().refreshQsrSettings();
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->mountedIndex(), 1);
    EXPECT_FALSE(AppState::instance().qsrSettingsSaved());
}

TEST(RegisterShells, TabletStartOpensTheRegisterInRetailOrQuickService)
{
    // The mode has to be stored before the window is built, since the start page is chosen while
    // the shell opens.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isQsrMode"), true));
    ShellWindow w(1000);
    EXPECT_TRUE(AppState::instance().isQsr());
    EXPECT_EQ(w.tablet()->mountedIndex(), 1);
    EXPECT_EQ(w.tabs()->currentIndex(), 1);
}

// endsOn is both the page expected in front and the last value expected in `index`.
struct ClearCase {
    const char* name;
    bool retail;
    int endsOn;
};

class TabletClear : public ::testing::TestWithParam<ClearCase> {};

TEST_P(TabletClear, EndsOnTheModesStartPageAfterTheReset)
{
    const ClearCase& c = GetParam();
    hsfix::loadStaff();
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isRetail"), c.retail));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("total"), QStringLiteral("4")));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), QStringLiteral("3")));
    ShellWindow w(1000);
    WaiterPickerState::instance().setWaiterChosen(true);
    // The open register takes the requests at once; one still waiting counts as well.
    bool deliveryTaken = false;
    bool cartTaken = false;
    // The hook is a coroutine, so it ends with co_return even though it only records that it was
    // called.
    register_seams::hooks().resetQsrDeliveryState =
        [&deliveryTaken](register_seams::Controller) -> QCoro::Task<void> {
        deliveryTaken = true;
        co_return;
    };
    register_seams::hooks().resetSplitState = [&cartTaken](register_seams::Controller) {
        cartTaken = true;
    };
    QStringList indexes;
    // Listening to the preference keeps the intermediate values of `index`, which the final value
    // alone would hide. In retail the list starts with 2 and ends with 1; in a restaurant it
    // starts with 2 and ends with 0.
    QObject::connect(&kbtest::prefs(), &PreferenceStore::changed, w.module.get(),
                     [&](const QString& key) {
                         if (key == QLatin1String("index")) {
                             indexes << QString::number(intPref(key));
                         }
                     });
    kbtest::wait(w.tablet()->clear());
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->mountedIndex(), c.endsOn);
    EXPECT_EQ(indexes.first(), QStringLiteral("2")); // it passes the cart slot first
    EXPECT_EQ(indexes.last(), QString::number(c.endsOn));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("total")), QStringLiteral("0"));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_id")), QStringLiteral("1"));
    EXPECT_FALSE(WaiterPickerState::instance().waiterChosen());
    EXPECT_TRUE(AppState::instance().deliveryClearRequested() || deliveryTaken);
    EXPECT_TRUE(AppState::instance().qsrCartClearRequested() || cartTaken);
    EXPECT_EQ(toastText(), QString()); // "Done" is a plain note
}

INSTANTIATE_TEST_SUITE_P(Table, TabletClear,
                         ::testing::Values(ClearCase{"Retail", true, 1},
                                           ClearCase{"Restaurant", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterShells, TabletClearInQuickServiceOnlyAsksTheLayoutToClear)
{
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isQsrMode"), true));
    ShellWindow w(1000);
    // The total is written after the window has opened, because the opening resets the order and
    // would put it back to 0.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("total"), QStringLiteral("4")));
    WaiterPickerState::instance().setWaiterChosen(true);
    bool hardResetTaken = false;
    register_seams::hooks().qsrHardReset = [&hardResetTaken](register_seams::Controller) {
        hardResetTaken = true;
    };
    const qint64 indexBefore = intPref(QStringLiteral("index"));
    kbtest::wait(w.tablet()->clear());
    EXPECT_FALSE(WaiterPickerState::instance().waiterChosen());
    EXPECT_TRUE(AppState::instance().qsrHardResetRequested() || hardResetTaken);
    // In quick service the clearing stops at the hard reset: no delivery request is raised, and
    // the total and the index keep their values.
    EXPECT_FALSE(AppState::instance().deliveryClearRequested());
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("total")), QStringLiteral("4"));
    EXPECT_EQ(intPref(QStringLiteral("index")), indexBefore);
}

TEST(RegisterShells, TabletClearDuringASplitOnlySaysSo)
{
    ShellWindow w(1000);
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("total"), QStringLiteral("4")));
    // A split under way blocks the whole clearing. The total stays at 4, the chosen waiter stays
    // chosen and no reset is requested, so the toast is the only effect.
    AppState::instance().setSplitInProgress(true);
    WaiterPickerState::instance().setWaiterChosen(true);
    kbtest::wait(w.tablet()->clear());
    EXPECT_EQ(toastText(), QStringLiteral("Complete remaining split payments first."));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("total")), QStringLiteral("4"));
    EXPECT_TRUE(WaiterPickerState::instance().waiterChosen());
    EXPECT_FALSE(AppState::instance().qsrHardResetRequested());
}

TEST(RegisterShells, BackPopsTheVisibleTabAndNothingOnItsFirstPage)
{
    ShellWindow w(1000);
    // On the first page the key has nothing to pop, and it must not close the window either.
    QTest::keyClick(w.module.get(), Qt::Key_Escape);
    EXPECT_EQ(w.stack(0)->depth(), 1);
    EXPECT_TRUE(w.module->isVisible());

    w.pushOn(0);
    w.tap(1);
    w.pushOn(1);
    QTest::keyClick(w.module.get(), Qt::Key_Escape);
    EXPECT_EQ(w.stack(1)->depth(), 1);
    EXPECT_EQ(w.stack(0)->depth(), 2);
    // The hidden home still has a page to pop, but only the visible tab counts. That tab is on its
    // first page, so back reports that it did nothing.
    EXPECT_FALSE(w.module->back());
}

TEST(RegisterShells, PhoneBackButtonPopsTheCurrentTab)
{
    ShellWindow w(400);
    w.pushOn(2);
    // The page was pushed while tab 2 was hidden, and this single tap brings the tab forward
    // without popping it.
    w.tap(2);
    QTest::mouseClick(w.module.get(), Qt::BackButton);
    EXPECT_EQ(w.stack(2)->depth(), 1);
    // The second press finds the first page and leaves it, so the depth stays at 1.
    QTest::mouseClick(w.module.get(), Qt::BackButton);
    EXPECT_EQ(w.stack(2)->depth(), 1);
}

TEST(RegisterShells, AScreenInATabPushesOntoItsOwnStack)
{
    ShellWindow w(1000);
    QWidget* home = w.stack(0)->currentScreen();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(&TabNavigator::nearestNavigator(home), w.stack(0));
    TabNavigator::nearestNavigator(home).push([] { return new QWidget; });
    EXPECT_EQ(w.stack(0)->depth(), 2);
    // The root navigator must stay empty; a page pushed there would not belong to the tab.
    EXPECT_EQ(navigatorKey().depth(), 0);
    // Outside any tab: the root navigator.
    QWidget loose;
    EXPECT_EQ(&TabNavigator::nearestNavigator(&loose), &navigatorKey());
}

// A page's bar: its back arrow closes that page only, the Help button is there only with a help
// key and hands that key on, and a page inside the back office's embedded stack gets no bar.
TEST(RegisterShells, APageBarClosesItsPageAndOffersHelpOnlyWithAKey)
{
    ShellWindow w(1000);
    QWidget* home = w.stack(0)->currentScreen();
    ASSERT_NE(home, nullptr);
    // Guarded pointers let the test see whether a page survived: after the upper page is closed,
    // plainBar must still be set before its arrow is clicked.
    QPointer<AppBarWidget> plainBar;
    QPointer<AppBarWidget> helpBar;
    TabNavigator::nearestNavigator(home).push([&] {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        plainBar = AppBarWidget::widget(page);
        column->addWidget(plainBar);
        return page;
    });
    TabNavigator::nearestNavigator(home).push([&] {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        helpBar = AppBarWidget::widget(page, QStringLiteral("dsr"));
        column->addWidget(helpBar);
        return page;
    });
    ASSERT_EQ(w.stack(0)->depth(), 3);
    ASSERT_TRUE(plainBar && helpBar);
    EXPECT_EQ(plainBar->helpButton(), nullptr);
    EXPECT_TRUE(plainBar->helpKey().isEmpty());
    ASSERT_NE(helpBar->helpButton(), nullptr);
    EXPECT_EQ(helpBar->helpKey(), QStringLiteral("dsr"));
    // The expected picture is worked out from the current offline flag, so the check holds both
    // online and offline.
    EXPECT_EQ(helpBar->statusPicture()->property("pictureName").toString(),
              AppBarWidget::statusPictureFor(OfflineFlag::instance().isOffline()));
    // No help topics ship yet: the page's Help button keeps its key and shows nothing.
    EXPECT_FALSE(helpBar->helpButton()->isVisible());
    EXPECT_EQ(w.stack(0)->depth(), 3);

    // The buried page's arrow does not close the page above it.
    QTest::mouseClick(plainBar->backButton(), Qt::LeftButton);
    EXPECT_EQ(w.stack(0)->depth(), 3);
    QTest::mouseClick(helpBar->backButton(), Qt::LeftButton);
    EXPECT_EQ(w.stack(0)->depth(), 2);
    ASSERT_TRUE(plainBar);
    QTest::mouseClick(plainBar->backButton(), Qt::LeftButton);
    EXPECT_EQ(w.stack(0)->depth(), 1);

    auto* inside = new QWidget;
    admin_embed::AdminLevelPage level(QStringLiteral("Settings"), inside);
    // A help key is given here, and the result is still null: being inside the embedded stack
    // outweighs it.
    EXPECT_EQ(AppBarWidget::widget(inside, QStringLiteral("settings")), nullptr);
}

TEST(RegisterShells, TabletIconsStepWithTheWindow)
{
    // The values sit on both sides of each step: up to 1100 the side is 25, from 1101 to 1400 it
    // is 30, and above that 34.
    EXPECT_EQ(shellIconSide(650), 25);
    EXPECT_EQ(shellIconSide(1100), 25);
    EXPECT_EQ(shellIconSide(1101), 30);
    EXPECT_EQ(shellIconSide(1400), 30);
    EXPECT_EQ(shellIconSide(1401), 34);
    ShellWindow w(1000);
    // Resizing an open window from 1000 to 1500 crosses both steps, so the icons must be sized
    // again and not only when the bar is built.
    w.module->resize(1500, 800);
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->bar()->slotButton(0)->iconSize().width(), 34);
}

TEST(RegisterFrames, HeldOrdersAndTablesFollowTheWidthAndEditItemHasItsFrame)
{
    // These two widths are the last phone width and the first tablet width, the same limit the
    // shells use.
    for (const int width : {649, 650}) {
        ResumeScreenModule held;
        held.resize(width, 700);
        held.show();
        ShellWindow::turn();
        const char* shown = width < 650 ? "ResumeScreen" : "ResumeScreenTab";
        EXPECT_NE(held.findChild<QWidget*>(QString::fromLatin1(shown)), nullptr) << width;
        // Exactly one page must exist, so the layout for the other width is not kept beside it.
        EXPECT_EQ(held.findChildren<PlainPage*>().size(), 1) << width;

        SelectTableModule tables;
        tables.resize(width, 700);
        tables.show();
        ShellWindow::turn();
        // The floor plan is expected at both widths, unlike the held orders, whose page changes
        // its name.
        EXPECT_NE(tables.findChild<QWidget*>(QStringLiteral("FloorPlanViewer")), nullptr);
    }
    // The frame is made without a parent, so the test has to own it and delete it.
    std::unique_ptr<QWidget> frame(editItemTabFrame(nullptr));
    // The cast gives null for any other kind of widget, and the assertion stops the test before
    // the pointer is used.
    auto* dialog = qobject_cast<ResponsiveDialog*>(frame.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Edit Item"));
    EXPECT_NE(dialog->closeButton(), nullptr);
    EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("edit_item_TAB")), nullptr);
}
