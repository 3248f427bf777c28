// The phone register's speed dial and the tablet register's action button.

#include "../dialog/dialog_fixture.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "models/app_state.h"
#include "services/beep_service.h"
#include "widgets/active_register_hold.h"
#include "widgets/draggable_speed_dial.h"
#include "widgets/tab_floating_button.h"

#include <QLabel>
#include <QPushButton>

namespace {

using dialogtest::TestWindow;

// Gives an empty string when there is no toast or it has no such label, so a comparison fails with
// a message instead of following a null pointer.
QString toastText()
{
    QWidget* toast = CommonFunctions::currentToast();
    auto* label = toast ? toast->findChild<QLabel*>(QStringLiteral("kb_toast_text")) : nullptr;
    return label ? label->text() : QString();
}

// A cart with one line: what the audit would record.
void storeOneLine()
{
    CartLine l;
    l.cartLineId = 1;
    l.productId = 7;
    l.variationId = 70;
    l.productName = QStringLiteral("Tea");
    l.quantity = 1;
    // The figures agree with each other: a quantity of 1 at 3 gives a line total of 3.
    l.baseUnitPrice = 3;
    l.effectiveUnitPrice = 3;
    l.lineTotal = 3;
    kbtest::wait(CartRuntime::service().replaceLines({l}, 1));
}

// Counts how often the host's clear ran. The counter is shared, so an action still held by a
// widget or a running task keeps it alive after the probe is gone.
struct ClearProbe {
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    // The pointer is taken by value because a coroutine keeps copies of its parameters in its own
    // frame. Were the lambda in action() itself the coroutine, its capture would be lost once the
    // lambda was destroyed.
    static QCoro::Task<void> count(std::shared_ptr<int> runs)
    {
        ++*runs;
        co_return;
    }
    register_actions::ClearAction action() const
    {
        return [runs = runs] { return count(runs); };
    }
};

QStringList labelsOf(const QList<DialAction>& actions)
{
    QStringList labels;
    for (const DialAction& a : actions) {
        labels << a.label;
    }
    return labels;
}

// Returns the labels in the order of the menu's items, which depends on the direction the menu
// opens. labelsOf gives the order of the actions instead.
QStringList drawnLabels(DialMenu* menu)
{
    QStringList labels;
    for (QWidget* item : menu->items()) {
        labels << item->property("dialLabel").toString();
    }
    return labels;
}

} // namespace

TEST(SpeedDial, FirstStartRestsTwelveFromTheRightAndBottom)
{
    TestWindow w(400, 800);
    DraggableSpeedDial dial(nullptr, 0, &w.window);
    // A place is a pair of fractions of the free width and height: 0 is the left or top margin, 1
    // the right or bottom one.
    EXPECT_EQ(dial.place(), (speed_dial::Place{1, 1}));
    // The button is 56 wide with a margin of 12, so its left edge is 400 − 68 = 332 and its top
    // 800 − 68 = 732.
    EXPECT_EQ(dial.buttonRect(), QRectF(400 - 56 - 12, 800 - 56 - 12, 56, 56));
}

TEST(SpeedDial, StoredPlacesAreHeldToTheEdgesAndNeedBothKeys)
{
    kbtest::wait(kbtest::prefs().setDouble(speed_dial::kFxKey, 1.7));
    kbtest::wait(kbtest::prefs().setDouble(speed_dial::kFyKey, -0.2));
    // Each fraction is held to 0..1 on its own: 1.7 becomes 1 and −0.2 becomes 0, which is the top
    // right corner.
    EXPECT_EQ(speed_dial::loadStored(), (speed_dial::Place{1, 0}));
    {
        TestWindow w(400, 800);
        DraggableSpeedDial dial(nullptr, 0, &w.window);
        EXPECT_EQ(dial.buttonRect().topLeft(), QPointF(400 - 56 - 12, 12));
    }
    // The x key is still stored, but one fraction without the other counts as no place at all, and
    // the dial falls back to the bottom right.
    kbtest::wait(kbtest::prefs().remove(speed_dial::kFyKey));
    EXPECT_EQ(speed_dial::loadStored(), std::nullopt);
    TestWindow w(400, 800);
    DraggableSpeedDial dial(nullptr, 0, &w.window);
    EXPECT_EQ(dial.place(), (speed_dial::Place{1, 1}));
}

TEST(SpeedDial, ADragSnapsToTheNearerSideAndIsSaved)
{
    TestWindow w(400, 800);
    DraggableSpeedDial dial(nullptr, 0, &w.window);
    // Free width 400 − 80 = 320: exactly the middle is a left edge of 12 + 160.
    dial.dragStart();
    // dragMove takes a distance, not a position, so the button's present corner is subtracted from
    // the target. From (332, 732) to (172, 300) that is (−160, −432).
    dial.dragMove(QPointF(12 + 160 - dial.buttonRect().left(), 300 - dial.buttonRect().top()));
    dial.dragEnd();
    // 160 of 320 is exactly half, and a tie goes to the right side.
    EXPECT_EQ(dial.place().x, 1);
    // Only x snaps; y keeps the place where the button was let go. The free height is 800 − 80 =
    // 720, so y is 288 / 720 = 0.4.
    EXPECT_DOUBLE_EQ(dial.place().y, (300 - 12) / 720.0);

    dial.dragStart();
    // The snap has put the button back at 332, so the distance is worked out afresh. One pixel
    // short of the middle is enough to send it left, and a y distance of 0 keeps the height.
    dial.dragMove(QPointF(12 + 159 - dial.buttonRect().left(), 0));
    dial.dragEnd();
    EXPECT_EQ(dial.place().x, 0);
    EXPECT_DOUBLE_EQ(dial.place().y, (300 - 12) / 720.0);
    // Saving runs in the background. Waiting for an x of 0 also rules out the 1 that belongs to
    // the first drag.
    ASSERT_TRUE(kbtest::waitUntil([] {
        return kbtest::prefs().getDouble(speed_dial::kFxKey) == 0.0 &&
               kbtest::prefs().getDouble(speed_dial::kFyKey).has_value();
    }));
    EXPECT_DOUBLE_EQ(*kbtest::prefs().getDouble(speed_dial::kFyKey), (300 - 12) / 720.0);

    // Dragged past the edges, it stays inside the margins.
    dial.dragStart();
    dial.dragMove(QPointF(-1000, 5000));
    // Checked before the drag ends, so the margins hold during the move and not only after the
    // snap.
    EXPECT_EQ(dial.buttonRect().topLeft(), QPointF(12, 800 - 56 - 12));
    dial.dragEnd();
    EXPECT_EQ(dial.place(), (speed_dial::Place{0, 1}));
}

TEST(SpeedDial, AnAreaWithNoFreeWidthKeepsTheButtonRight)
{
    // The margins and the button need 80, which leaves 70 − 80 = −10 of free width. No fraction
    // can be taken of that, so x is set to 1. The second call does the same for the height.
    EXPECT_EQ(speed_dial::snap(QPointF(12, 12), QSizeF(70, 800), 0).x, 1);
    EXPECT_EQ(speed_dial::snap(QPointF(12, 12), QSizeF(70, 70), 0), (speed_dial::Place{1, 1}));
}

TEST(SpeedDial, MenuOpensAwayFromTheNearerEdges)
{
    // The fractions are stored before the dial is built, because it takes its place from them when
    // it is created.
    kbtest::wait(kbtest::prefs().setDouble(speed_dial::kFxKey, 0));
    kbtest::wait(kbtest::prefs().setDouble(speed_dial::kFyKey, 0));
    TestWindow w(400, 800);
    DraggableSpeedDial topLeft(nullptr, 0, &w.window);
    topLeft.toggleMenu();
    ASSERT_NE(topLeft.menu(), nullptr);
    EXPECT_FALSE(topLeft.menu()->layoutInfo().opensUp);
    EXPECT_FALSE(topLeft.menu()->layoutInfo().alignRight);
    EXPECT_EQ(drawnLabels(topLeft.menu()).first(), QStringLiteral("Open drawer"));
    EXPECT_EQ(topLeft.menu()->items().first()->geometry().left(), 12);
    // The close button lies exactly over the dial's own button, so a second tap in the same spot
    // closes the menu.
    EXPECT_EQ(topLeft.menu()->closeButton()->geometry(), topLeft.buttonRect().toRect());
    topLeft.toggleMenu();
    EXPECT_FALSE(topLeft.isMenuOpen());

    // The first dial is already built and its menu closed, so only the second one starts from
    // these values.
    kbtest::wait(kbtest::prefs().setDouble(speed_dial::kFxKey, 1));
    kbtest::wait(kbtest::prefs().setDouble(speed_dial::kFyKey, 1));
    DraggableSpeedDial bottomRight(nullptr, 0, &w.window);
    bottomRight.toggleMenu();
    ASSERT_NE(bottomRight.menu(), nullptr);
    EXPECT_TRUE(bottomRight.menu()->layoutInfo().opensUp);
    EXPECT_TRUE(bottomRight.menu()->layoutInfo().alignRight);
    // When the menu opens upwards the items are drawn in reverse, which keeps the first action
    // nearest the button in both directions.
    const QStringList drawn = drawnLabels(bottomRight.menu());
    EXPECT_EQ(drawn.last(), QStringLiteral("Open drawer")); // next to the button
    EXPECT_EQ(drawn.first(), QStringLiteral("Clear"));
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, so 1
    // is added to compare with the edge at 388.
    EXPECT_EQ(bottomRight.menu()->items().last()->geometry().right() + 1, 400 - 12);
    EXPECT_LT(bottomRight.menu()->items().last()->geometry().bottom(),
              bottomRight.buttonRect().top());
    // A tap on the backdrop closes it.
    QTest::mouseClick(bottomRight.menu(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(bottomRight.isMenuOpen());
}

TEST(SpeedDial, RetailModeListsFourEntriesOtherwiseFive)
{
    TestWindow w(400, 800);
    DraggableSpeedDial dial(nullptr, 0, &w.window);
    EXPECT_EQ(labelsOf(dial.actions()),
              (QStringList{"Open drawer", "Cash pay out", "Resume order", "Tables", "Clear"}));
    // The list is worked out at each call, so the same dial follows a change of mode. "Held sales"
    // takes the place of "Resume order" and "Tables".
    AppState::instance().setRetailMode(true);
    EXPECT_EQ(labelsOf(dial.actions()),
              (QStringList{"Open drawer", "Cash pay out", "Held sales", "Clear"}));
}

TEST(SpeedDial, StartingADragClosesTheMenuAndRemovingTheDialRemovesIt)
{
    TestWindow w(400, 800);
    // Declared outside the block so that it outlives the dial. A QPointer turns null when its
    // object is deleted, which is what the last check reads.
    QPointer<DialMenu> menu;
    {
        DraggableSpeedDial dial(nullptr, 0, &w.window);
        dial.toggleMenu();
        ASSERT_TRUE(dial.isMenuOpen());
        dial.dragStart();
        EXPECT_FALSE(dial.isMenuOpen());
        dial.dragEnd();
        dial.toggleMenu();
        menu = dial.menu();
        ASSERT_NE(menu, nullptr);
    }
    // Gives the menu a chance to go if its deletion was put off to the event loop.
    kbtest::processEvents();
    EXPECT_TRUE(menu.isNull());
}

TEST(SpeedDial, ChoosingAnEntryClosesTheMenuFirst)
{
    TestWindow w(400, 800);
    ClearProbe probe;
    DraggableSpeedDial dial(probe.action(), 0, &w.window);
    dial.toggleMenu();
    QWidget* clear = nullptr;
    for (QWidget* item : dial.menu()->items()) {
        if (item->property("dialLabel") == QStringLiteral("Clear")) {
            clear = item;
        }
    }
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(qobject_cast<QPushButton*>(clear), Qt::LeftButton);
    // Read straight after the click with no events processed between, so closing does not wait for
    // the action. The action's own run is polled for below.
    EXPECT_FALSE(dial.isMenuOpen());
    ASSERT_TRUE(kbtest::waitUntil([&] { return *probe.runs == 1; }));
}

TEST(SpeedDial, ClearDuringASplitIsRefusedWithoutAuditOrHostClear)
{
    TestWindow w(400, 800);
    storeOneLine();
    ClearProbe probe;
    DraggableSpeedDial dial(probe.action(), 0, &w.window);
    AppState::instance().setSplitInProgress(true);
    // The cart service is shared and its count runs on, so the checks compare with this starting
    // value and not with zero.
    const int audits = CartRuntime::service().clearAuditsRequested();
    kbtest::wait(dial.handleClear());
    EXPECT_EQ(toastText(), register_actions::kSplitRefusal);
    EXPECT_EQ(*probe.runs, 0);
    EXPECT_EQ(CartRuntime::service().clearAuditsRequested(), audits);

    // The same dial and the same cart line are used again. With the split over, one audit and one
    // host clear follow, so the refusal came from the split alone.
    AppState::instance().setSplitInProgress(false);
    kbtest::wait(dial.handleClear());
    EXPECT_EQ(*probe.runs, 1);
    EXPECT_EQ(CartRuntime::service().clearAuditsRequested(), audits + 1);
}

TEST(TabButton, MainButtonSizeStepsWithTheWindowWidth)
{
    // Each limit is paired with the width just below it, so the table shows that 650, 1100 and
    // 1400 already belong to the larger size.
    const QList<std::pair<int, int>> table{{649, 44},  {650, 48},  {1099, 48},
                                           {1100, 54}, {1399, 54}, {1400, 64}};
    for (const auto& [width, side] : table) {
        EXPECT_EQ(tab_fab::mainButtonSize(width), side) << width;
    }
    TestWindow w(1100, 800);
    TabFloatingButton fab(nullptr, &w.window);
    EXPECT_EQ(fab.mainButtonRect().width(), 54);
    // Centred, its band's bottom H × 0.075 / 2 − 15 above the host's bottom.
    EXPECT_DOUBLE_EQ(fab.mainButtonRect().center().x(), 550);
    // 800 × 0.075 / 2 is 30, less 15 leaves 15, so the bottom edge stands at 785.
    EXPECT_DOUBLE_EQ(fab.mainButtonRect().bottom(), 800 - (800 * 0.075 / 2 - 15));
}

TEST(TabButton, ExpandedFanStandsOnAHalfCircleAndNeverOvershoots)
{
    const double r = tab_fab::kFanRadius;
    // The offsets come out of floating point arithmetic, so points are compared by distance and
    // not for equality.
    const auto near = [](QPointF a, QPointF b) { return QLineF(a, b).length() < 1e-9; };
    // Five actions share the half circle from left to right, 45 degrees apart. Widget y grows
    // downwards, so the middle one at (0, −r) stands straight above the button.
    EXPECT_TRUE(near(tab_fab::actionOffset(0, 5, 1), QPointF(-r, 0)));  // Open
    EXPECT_TRUE(near(tab_fab::actionOffset(2, 5, 1), QPointF(0, -r)));  // Hold
    EXPECT_TRUE(near(tab_fab::actionOffset(4, 5, 1), QPointF(r, 0)));   // Clear
    const QPointF diagonal = tab_fab::actionOffset(1, 5, 1);           // Pay Out
    EXPECT_NEAR(diagonal.x(), -r / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(diagonal.y(), -r / std::sqrt(2.0), 1e-9);
    // The curve overshoots 1 on its way; the actions do not.
    double peak = 0;
    // Samples the curve at 101 points to find its highest value. That value is then used as a
    // progress above 1, and the offset must still be the full radius.
    for (int i = 0; i <= 100; ++i) {
        peak = std::max(peak, tab_fab::expandCurve(i / 100.0));
    }
    EXPECT_GT(peak, 1.0);
    EXPECT_TRUE(near(tab_fab::actionOffset(0, 5, peak), QPointF(-r, 0)));
    // At progress 0 an action lies on the centre of the main button, whatever its index.
    EXPECT_TRUE(near(tab_fab::actionOffset(3, 5, 0), QPointF(0, 0)));

    TestWindow w(1000, 800);
    TabFloatingButton fab(nullptr, &w.window);
    fab.toggleExpand();
    // Takes the fan to its resting place, so the rectangles below are the final ones and not those
    // of a moment on the way.
    fab.finishAnimations();
    const QPointF centre = fab.mainButtonRect().center();
    EXPECT_TRUE(near(fab.actionRect(0).center(), centre + QPointF(-r, 0)));
    EXPECT_EQ(fab.actionRect(0).width(), tab_fab::kActionSize);
    // These positions are the indexes that selectAction takes: 2 is Hold and 4 is Clear in the
    // tests below.
    const QStringList labels{"Open", "Pay Out", "Hold", "Resume", "Clear"};
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(fab.actionButtons().at(i).label, labels.at(i));
    }
}

TEST(TabButton, HoldWithNoRegisterAsksForTheOrderScreen)
{
    TestWindow w(1000, 800);
    TabFloatingButton fab(nullptr, &w.window);
    fab.toggleExpand();
    // No register has published a hold action here, so the button answers with a message. The
    // toast is polled for because the action may finish later than this call.
    fab.selectAction(2);
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return toastText() == QStringLiteral("Open the order screen to hold a sale."); }));
    EXPECT_FALSE(fab.isExpanded());
}

namespace {
QCoro::Task<void> countHold(std::shared_ptr<int> runs)
{
    ++*runs;
    co_return;
}
} // namespace

TEST(TabButton, HoldRunsThePublishedActionUntilItsOwnerWithdrawsIt)
{
    TestWindow w(1000, 800);
    TabFloatingButton fab(nullptr, &w.window);
    auto runs = std::make_shared<int>(0);
    // Only the addresses of these two are used, as marks of who owns the slot. Their values are
    // not read.
    int first = 0, second = 0;
    activeRegisterHold().publish(&first, [runs] { return countHold(runs); });
    fab.toggleExpand();
    fab.selectAction(2);
    ASSERT_TRUE(kbtest::waitUntil([&] { return *runs == 1; }));
    // Another register's withdrawal leaves the slot alone; the owner's empties it.
    activeRegisterHold().withdraw(&second);
    EXPECT_TRUE(activeRegisterHold().isSet());
    // This also leaves the shared slot empty, which the test of a hold without a register depends
    // on.
    activeRegisterHold().withdraw(&first);
    EXPECT_FALSE(activeRegisterHold().isSet());
}

namespace {
QCoro::Task<void> failingClear(std::shared_ptr<int> runs)
{
    ++*runs;
    // The co_return after the throw is not reached, but a co_ keyword is what makes this function
    // a coroutine. Without one it would throw at the call itself and not through the task. The
    // count goes up first, so the test can see that it ran.
    throw std::runtime_error("the host's clear failed");
    co_return;
}
} // namespace

TEST(TabButton, AFailingActionStillFoldsTheFan)
{
    TestWindow w(1000, 800);
    auto runs = std::make_shared<int>(0);
    TabFloatingButton fab([runs] { return failingClear(runs); }, &w.window);
    const int clicks = BeepService::instance().clicks();
    fab.toggleExpand();
    fab.finishAnimations();
    fab.selectAction(4);
    // The fan is folded as soon as an entry is chosen, whatever becomes of the action. The wait
    // below then shows that the failing action did run.
    EXPECT_FALSE(fab.isExpanded());
    ASSERT_TRUE(kbtest::waitUntil([&] { return *runs == 1; }));
    EXPECT_GE(BeepService::instance().clicks(), clicks);
}

TEST(TabButton, ClearDuringASplitIsRefusedWithoutAuditOrHostClear)
{
    TestWindow w(1000, 800);
    storeOneLine();
    ClearProbe probe;
    TabFloatingButton fab(probe.action(), &w.window);
    AppState::instance().setSplitInProgress(true);
    const int audits = CartRuntime::service().clearAuditsRequested();
    // Waits for the whole handler, so the counts below are final and need no polling.
    kbtest::wait(fab.handleClear());
    EXPECT_EQ(toastText(), register_actions::kSplitRefusal);
    EXPECT_EQ(*probe.runs, 0);
    EXPECT_EQ(CartRuntime::service().clearAuditsRequested(), audits);
}

TEST(TabButton, TapsOnTheMainButtonToggleAndFoldedActionsTakeNoTaps)
{
    TestWindow w(1000, 800);
    TabFloatingButton fab(nullptr, &w.window);
    // These points serve both as places in the button widget and in the window, which works
    // because the widget covers the window from its top left corner.
    const QPoint main = fab.mainButtonRect().center().toPoint();
    const QPoint open = (fab.mainButtonRect().center() + QPointF(-90, 0)).toPoint();
    // Folded, the place where "Open" would stand belongs to whatever lies below.
    EXPECT_NE(w.window.childAt(open), &fab);
    QTest::mouseClick(&fab, Qt::LeftButton, {}, main);
    EXPECT_TRUE(fab.isExpanded());
    fab.finishAnimations();
    // Once the fan is open the same point belongs to the button widget, so its clickable area
    // grows with the fan.
    EXPECT_EQ(w.window.childAt(open), &fab);
    QTest::mouseClick(&fab, Qt::LeftButton, {}, main);
    EXPECT_FALSE(fab.isExpanded());
}
