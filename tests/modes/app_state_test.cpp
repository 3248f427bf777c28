/*
 * Checks the process-wide AppState, the helpers that combine its flags or the stored preferences
 * with a window width, and the busy period after a cart tap. Tests drive the singleton through its
 * setters and requests, then read it back or count its changed signal. Expected values assume a
 * start with the flags down and the reload counter at 0, so state carried over from another test
 * would upset them. Preferences, clock, window manager and event loop come from kbtest, which lets
 * a test finish a write, move time or run queued work at a chosen point.
 */
#include "functions/app_fullscreen.h"
#include "harness.h"
#include "models/app_state.h"
#include "my_home_page.h"
#include "utils/app_mode.h"
#include "utils/cart_activity.h"
#include "utils/retail_pos.h"

#include <QMetaObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

// ---- Mode and the shared enumerations ----

struct ModeCase {
    const char* name;
    bool kds, kiosk, qsr, retail;
    AppMode mode;
    const char* text;
};

class ModePrecedence : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModePrecedence, FirstFlagThatHoldsWins)
{
    // Flags are set from the weakest to the strongest, and mode() is read once they are all in
    // place. In QsrOverRetail both retail and qsr are up, and the answer must be qsr.
    const ModeCase& c = GetParam();
    AppState& state = AppState::instance();
    state.setRetailMode(c.retail);
    state.setQsrMode(c.qsr);
    state.setKiosk(c.kiosk);
    // Turning the kitchen display on also drops the kiosk flag, so this call comes last and is
    // made for a true flag alone. It is also why the KdsOverAll row leaves kiosk false.
    if (c.kds) {
        state.setKds(true);
    }
    EXPECT_EQ(state.mode(), c.mode);
    EXPECT_EQ(toText(state.mode()), QString::fromLatin1(c.text));
}

// Each row after Retail raises a stronger flag while retail stays up, so a wrong precedence fails
// under a telling name. GoogleTest accepts only letters, digits and underscores in these names,
// and they must be unique within the table.
INSTANTIATE_TEST_SUITE_P(
    Table, ModePrecedence,
    ::testing::Values(ModeCase{"Nothing", false, false, false, false, AppMode::normal, "AppMode.normal"},
                      ModeCase{"Retail", false, false, false, true, AppMode::retail, "AppMode.retail"},
                      ModeCase{"QsrOverRetail", false, false, true, true, AppMode::qsr, "AppMode.qsr"},
                      ModeCase{"KioskOverQsr", false, true, true, true, AppMode::kiosk, "AppMode.kiosk"},
                      ModeCase{"KdsOverAll", true, false, true, true, AppMode::kds, "AppMode.kds"}),
    [](const auto& info) { return std::string(info.param.name); });

// toText gives the enumeration name, a dot and the value, while enumName gives the value alone.
// The spelling is compared exactly, so renaming an enumerator breaks this test.
TEST(SharedEnums, TextFormIsTheEnumerationAndTheValue)
{
    EXPECT_EQ(toText(CardProcessor::globalPayCloud), QStringLiteral("CardProcessor.globalPayCloud"));
    EXPECT_EQ(toText(CardProcessor::gravity), QStringLiteral("CardProcessor.gravity"));
    EXPECT_EQ(toText(AccountingView::profitLoss), QStringLiteral("AccountingView.profitLoss"));
    EXPECT_EQ(toText(AccountingView::chartOfAccounts),
              QStringLiteral("AccountingView.chartOfAccounts"));
    EXPECT_EQ(enumName(AppMode::kiosk), QStringLiteral("kiosk"));
}

// ---- Full screen follows the kiosk and the kitchen display ----

TEST(AppStateFullScreen, KitchenDisplayAfterKioskStaysFullAndLeavingItEndsIt)
{
    // Full screen handling must be initialised before the flags change, since the window manager's
    // call list is checked from the first switch on.
    kbtest::wait(AppFullscreen::init());
    AppState& state = AppState::instance();
    MemoryWindowManager& wm = kbtest::windowManager();
    state.setRetailMode(true);
    state.setKiosk(true);
    state.setKds(true);
    EXPECT_FALSE(state.isKiosk());
    EXPECT_TRUE(state.isKds());
    EXPECT_TRUE(wm.isFullScreen());
    // Two modes that want full screen were entered in a row, yet one call is expected: going from
    // kiosk to kitchen display must not switch the window off and on again.
    EXPECT_EQ(wm.calls, QStringList{QStringLiteral("fullScreen:on")});

    state.setKds(false);
    // The kiosk flag was lost when the kitchen display came on, so leaving the display falls back
    // to retail and not to the kiosk, and nothing holds full screen any more.
    EXPECT_EQ(state.mode(), AppMode::retail);
    EXPECT_FALSE(wm.isFullScreen());

    // Leaving the kiosk while the kitchen display is on keeps full screen.
    state.setKds(true);
    state.setKiosk(false);
    EXPECT_TRUE(wm.isFullScreen());
}

// ---- Notifications ----

struct NotifyCase {
    const char* name;
    // May be null. Signals caused here are not counted, because the counter is connected
    // afterwards.
    std::function<void(AppState&)> prepare; // before counting
    std::function<void(AppState&)> act;
    // Exact number of changed signals that act must cause, so an extra signal fails as surely as a
    // lost one.
    int notifications;
    std::function<bool(const AppState&)> after;
};

class Notifications : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(Notifications, SettersAndRequestsNotifyConsumersDoNot)
{
    const NotifyCase& c = GetParam();
    AppState& state = AppState::instance();
    // A std::function built from nullptr tests false; calling it would throw
    // std::bad_function_call.
    if (c.prepare) {
        c.prepare(state);
    }
    int count = 0;
    // Sender and context live in the same thread, so the lambda runs inside the emitting call and
    // count is final as soon as act returns.
    QObject::connect(&state, &AppState::changed, &state, [&count] { ++count; });
    c.act(state);
    EXPECT_EQ(count, c.notifications);
    EXPECT_TRUE(c.after(state));
}

// The rows fix three behaviours: setRetailV2 signals on a real change, setQsrMode signals even for
// the same value, and lowering a request flag is silent. A consumer that signalled would wake the
// listeners again for a request already handled.
INSTANTIATE_TEST_SUITE_P(
    Table, Notifications,
    ::testing::Values(
        NotifyCase{"RetailV2Unchanged", nullptr, [](AppState& s) { s.setRetailV2(false); }, 0,
                   [](const AppState& s) { return !s.isRetailV2(); }},
        NotifyCase{"RetailV2Changed", nullptr,
                   [](AppState& s) {
                       s.setRetailV2(true);
                       // The second call finds the flag already up and must stay silent, which
                       // keeps the expected count at 1.
                       s.setRetailV2(true);
                   },
                   1, [](const AppState& s) { return s.isRetailV2(); }},
        NotifyCase{"QsrModeEvenUnchanged", nullptr, [](AppState& s) { s.setQsrMode(false); }, 1,
                   [](const AppState& s) { return !s.isQsr(); }},
        NotifyCase{"SplitInProgress", nullptr, [](AppState& s) { s.setSplitInProgress(true); }, 1,
                   [](const AppState& s) { return s.splitInProgress(); }},
        NotifyCase{"QsrSettingsRaisedThenLoweredQuietly", nullptr,
                   [](AppState& s) {
                       // Raising the saved flag accounts for the single signal; clearing it adds
                       // none.
                       s.refreshQsrSettings();
                       s.clearQsrSettingsSaved();
                   },
                   1, [](const AppState& s) { return !s.qsrSettingsSaved(); }},
        NotifyCase{"RequestsRaise", nullptr,
                   [](AppState& s) {
                       // Four separate requests give four signals: they are not merged, even when
                       // made back to back.
                       s.requestMenuReset();
                       s.requestQsrCartClear();
                       s.requestDeliveryClear();
                       s.requestQsrHardReset();
                   },
                   4,
                   [](const AppState& s) {
                       return s.menuResetRequested() && s.qsrCartClearRequested() &&
                              s.deliveryClearRequested() && s.qsrHardResetRequested();
                   }},
        NotifyCase{"ConsumersLowerQuietly",
                   [](AppState& s) {
                       s.requestMenuReset();
                       s.requestQsrCartClear();
                       s.requestDeliveryClear();
                       s.requestQsrHardReset();
                   },
                   [](AppState& s) {
                       // The flags are lowered in another order than they were raised, so each
                       // consumer has to work independently of the rest.
                       s.consumeQsrCartClear();
                       s.consumeQsrHardReset();
                       s.consumeDeliveryClear();
                       s.clearMenuReset();
                   },
                   0,
                   [](const AppState& s) {
                       return !s.menuResetRequested() && !s.qsrCartClearRequested() &&
                              !s.deliveryClearRequested() && !s.qsrHardResetRequested();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Qt calls directly connected slots in the order of connection. Both entries must end in 1, which
// proves that the flag is set before the signal goes out; a signal sent first would give 0.
TEST(AppStateListeners, RunAtOnceInTheOrderTheySubscribedAndSeeTheNewState)
{
    AppState& state = AppState::instance();
    QStringList heard;
    QObject::connect(&state, &AppState::changed, &state,
                     [&] { heard << QStringLiteral("first:%1").arg(state.menuResetRequested()); });
    QObject::connect(&state, &AppState::changed, &state,
                     [&] { heard << QStringLiteral("second:%1").arg(state.menuResetRequested()); });
    state.requestMenuReset();
    EXPECT_EQ(heard, QStringList({QStringLiteral("first:1"), QStringLiteral("second:1")}));
}

// A register screen that looks at the state when it next rebuilds, comparing the reload counter
// with the value it last acted on.
class RegisterLike {
public:
    // Starting from the current counter means that reloads requested before this object existed
    // are not acted on.
    explicit RegisterLike(AppState& state) : m_seen(state.posCartReloadVersion())
    {
        QObject::connect(&state, &AppState::changed, &m_context, [this, &state] {
            // Several signals before the next event loop pass share one queued look. Without this
            // flag each signal would queue its own.
            if (!m_pending) {
                m_pending = true;
                // The queued call delays the look until events are processed. With m_context as
                // the context object, Qt drops the connection and a look still waiting when this
                // object is destroyed.
                QMetaObject::invokeMethod(&m_context, [this, &state] { look(state); },
                                          Qt::QueuedConnection);
            }
        });
    }
    int reloads = 0;

private:
    // Compares for inequality and then stores the latest counter, so a jump from 0 to 2 counts as
    // one reload and an unrelated signal counts as none.
    void look(const AppState& state)
    {
        // Cleared first, so a change signalled during the look can queue another one.
        m_pending = false;
        if (state.posCartReloadVersion() != m_seen) {
            m_seen = state.posCartReloadVersion();
            ++reloads;
        }
    }
    QObject m_context;
    int m_seen;
    bool m_pending = false;
};

// The counter goes 0, 1, 2 before events run, and the register then reloads once. A menu reset
// leaves it at 2, so nothing happens; the third request makes it 3 and brings the second reload.
TEST(AppStateRequests, TwoCartReloadsBeforeTheRegisterLooksReloadOnce)
{
    AppState& state = AppState::instance();
    RegisterLike reg(state);
    state.requestPosCartReload();
    state.requestPosCartReload();
    EXPECT_EQ(state.posCartReloadVersion(), 2);
    kbtest::processEvents();
    EXPECT_EQ(reg.reloads, 1);
    state.requestMenuReset(); // another notification, no new reload asked
    kbtest::processEvents();
    EXPECT_EQ(reg.reloads, 1);
    state.requestPosCartReload();
    kbtest::processEvents();
    EXPECT_EQ(reg.reloads, 2);
}

// The singleton is a QObject that can be given a parent, and from then on its lifetime is that of
// the parent.
TEST(AppStateOwnership, TheRootViewOwnsTheOneInstance)
{
    AppState* before = &AppState::instance();
    {
        QWidget root;
        // The root widget deletes its children in its destructor, so the instance ends with this
        // block and the old pointer must not be dereferenced after it.
        before->setParent(&root);
        EXPECT_EQ(&AppState::instance(), before);
    }
    // Gone with its owner; the next read makes a fresh one with every flag down.
    AppState& fresh = AppState::instance();
    EXPECT_EQ(fresh.mode(), AppMode::normal);
    EXPECT_EQ(fresh.posCartReloadVersion(), 0);
}

// ---- Layout tests ----

// A widget inside a window of the given logical width.
struct Placed {
    // The window is resized but never shown. The child keeps its own default size, so the width
    // under test can come only from the window.
    explicit Placed(int width)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, 700);
        widget = new QWidget(window.get());
    }
    // Owns the window, which in turn owns the child; widget is a plain pointer that ends with it.
    std::unique_ptr<QWidget> window;
    QWidget* widget;
};

struct QsrCase {
    const char* name;
    // An empty value leaves the key unwritten, which tests an absent preference apart from a
    // stored false.
    std::optional<bool> isQsrMode;
    std::optional<int> width; // none: no widget to read a width from
    bool active;
};

class QsrActive : public ::testing::TestWithParam<QsrCase> {};

// The limit is inclusive: 650 is active and 649 is not. Without a widget there is no width to
// object to, so the preference alone decides, as the NoWidthOn row shows.
TEST_P(QsrActive, PreferenceAndAtLeast650Wide)
{
    const QsrCase& c = GetParam();
    // The write is waited for, so the check below cannot read the store before the value is in it.
    if (c.isQsrMode) {
        kbtest::wait(kbtest::prefs().setBool(HomePageController::kIsQsrModeKey, *c.isQsrMode));
    }
    std::unique_ptr<Placed> placed;
    if (c.width) {
        placed = std::make_unique<Placed>(*c.width);
    }
    EXPECT_EQ(app_mode::qsrActive(kbtest::prefs(), placed ? placed->widget : nullptr), c.active);
}

INSTANTIATE_TEST_SUITE_P(Table, QsrActive,
                         ::testing::Values(QsrCase{"Wide", true, 1280, true},
                                           QsrCase{"Narrow", true, 600, false},
                                           QsrCase{"At650", true, 650, true},
                                           QsrCase{"At649", true, 649, false},
                                           QsrCase{"Unset", std::nullopt, 1280, false},
                                           QsrCase{"Off", false, 1280, false},
                                           QsrCase{"NoWidthOn", true, std::nullopt, true},
                                           QsrCase{"NoWidthUnset", std::nullopt, std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RetailPosCase {
    const char* name;
    bool retail;
    bool qsr;
    int width;
    bool retailPos;
};

class RetailPos : public ::testing::TestWithParam<RetailPosCase> {};

// The expected answer is retail && (!qsr || width < 650). With both flags up, 649 gives true and
// 650 gives false; with retail alone, 1280 still gives true.
TEST_P(RetailPos, RetailFlagAndNoQuickServiceOrNarrowerThan650)
{
    const RetailPosCase& c = GetParam();
    AppState::instance().setRetailMode(c.retail);
    AppState::instance().setQsrMode(c.qsr);
    Placed placed(c.width);
    EXPECT_EQ(retail_pos::isRetailPos(placed.widget), c.retailPos);
}

INSTANTIATE_TEST_SUITE_P(Table, RetailPos,
                         ::testing::Values(RetailPosCase{"BothWide", true, true, 1280, false},
                                           RetailPosCase{"BothNarrow", true, true, 600, true},
                                           RetailPosCase{"BothAt650", true, true, 650, false},
                                           RetailPosCase{"BothAt649", true, true, 649, true},
                                           RetailPosCase{"RetailOnlyWide", true, false, 1280, true},
                                           RetailPosCase{"QsrOnlyNarrow", false, true, 600, false},
                                           RetailPosCase{"Neither", false, false, 600, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first call inside the block answers true for the same flags and width, so the later false
// can come only from the widget being gone. QPointer turns null by itself when the widget is
// deleted.
TEST(RetailPosLayout, WithoutALiveWidgetTheAnswerIsFalse)
{
    AppState::instance().setRetailMode(true);
    QPointer<QWidget> gone;
    {
        Placed placed(600);
        gone = placed.widget;
        EXPECT_TRUE(retail_pos::isRetailPos(gone));
    }
    EXPECT_FALSE(retail_pos::isRetailPos(gone));
}

// Counts its paints.
class PaintCounter final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Asking through isRetailPos also subscribes the widget to later changes, unless false is passed
// as the second argument.
TEST(RetailPosLayout, AListeningWidgetRepaintsOnEveryChange)
{
    PaintCounter listening;
    PaintCounter quiet;
    for (PaintCounter* w : {&listening, &quiet}) {
        w->resize(800, 600);
        w->show();
    }
    kbtest::processEvents();
    retail_pos::isRetailPos(&listening);
    retail_pos::isRetailPos(&listening); // asked again while rebuilding: still one subscription
    retail_pos::isRetailPos(&quiet, false);
    // Showing the widgets has already painted them, so the counts restart here and measure the
    // state change alone.
    listening.paints = 0;
    quiet.paints = 0;

    AppState::instance().setRetailMode(true);
    kbtest::processEvents();
    // At least one, not exactly one, since the window system may ask for further paints. The quiet
    // widget must stay at 0.
    EXPECT_GE(listening.paints, 1);
    EXPECT_EQ(quiet.paints, 0);
}

struct PrefsCase {
    const char* name;
    std::optional<bool> isRetail;
    std::optional<bool> isQsrMode;
    int width;
    bool widgetGone;
    bool retailPos;
};

class RetailPosFromPrefs : public ::testing::TestWithParam<PrefsCase> {};

// The stored flags take the place of those in AppState, with the same width rule behind them.
// RetailNoQsr is true at 1280 because the width matters only when both settings are on.
TEST_P(RetailPosFromPrefs, StoredSettingsThenWidth)
{
    const PrefsCase& c = GetParam();
    if (c.isRetail) {
        kbtest::wait(kbtest::prefs().setBool(HomePageController::kIsRetailKey, *c.isRetail));
    }
    if (c.isQsrMode) {
        kbtest::wait(kbtest::prefs().setBool(HomePageController::kIsQsrModeKey, *c.isQsrMode));
    }
    auto placed = std::make_unique<Placed>(c.width);
    QPointer<QWidget> context(placed->widget);
    if (c.widgetGone) {
        // Deleting the window also deletes the child and clears context, so the call receives a
        // null pointer. The width was 600, which is true in RetailQsrNarrow, but with no widget
        // left the answer must be false.
        placed.reset();
    }
    EXPECT_EQ(kbtest::wait(retail_pos::retailPosFromPrefs(context)), c.retailPos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetailPosFromPrefs,
    ::testing::Values(PrefsCase{"RetailUnset", std::nullopt, std::nullopt, 600, false, false},
                      PrefsCase{"RetailOff", false, false, 600, false, false},
                      PrefsCase{"RetailNoQsr", true, std::nullopt, 1280, false, true},
                      PrefsCase{"RetailQsrOff", true, false, 1280, false, true},
                      PrefsCase{"RetailQsrNarrow", true, true, 600, false, true},
                      PrefsCase{"RetailQsrWide", true, true, 1280, false, false},
                      PrefsCase{"RetailQsrAt650", true, true, 650, false, false},
                      PrefsCase{"RetailQsrWidgetGone", true, true, 600, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Counting the signals shows whether the setter ran: a sync that finds the flag equal to the store
// must not notify.
TEST(SyncRetailMode, SetsTheFlagOnlyWhenTheStoreDiffers)
{
    AppState& state = AppState::instance();
    int notified = 0;
    QObject::connect(&state, &AppState::changed, &state, [&] { ++notified; });
    Placed placed(800);

    retail_pos::syncRetailModeFromPrefs(placed.widget); // absent counts as false: no change
    EXPECT_EQ(notified, 0);

    // Writing the preference changes nothing in AppState by itself; the flag moves at the next
    // sync with a live widget.
    kbtest::wait(kbtest::prefs().setBool(HomePageController::kIsRetailKey, true));
    retail_pos::syncRetailModeFromPrefs(nullptr); // gone: nothing
    EXPECT_FALSE(state.isRetail());
    retail_pos::syncRetailModeFromPrefs(placed.widget);
    // The flag now equals the store, so this repeat leaves the count at 1.
    retail_pos::syncRetailModeFromPrefs(placed.widget);
    EXPECT_TRUE(state.isRetail());
    EXPECT_EQ(notified, 1);

    // With the key removed the setting reads as false again, which differs from the raised flag,
    // so the sync lowers it and the count becomes 2.
    kbtest::wait(kbtest::prefs().remove(HomePageController::kIsRetailKey));
    retail_pos::syncRetailModeFromPrefs(placed.widget);
    EXPECT_FALSE(state.isRetail());
    EXPECT_EQ(notified, 2);
}

// ---- Cart activity ----

TEST(CartActivity, BusyFor1500MsAfterTheLastTap)
{
    EXPECT_FALSE(CartActivity::isBusy()) << "before any tap";
    CartActivity::markInteraction();
    kbtest::clock().advance(1400ms);
    EXPECT_TRUE(CartActivity::isBusy());
    // 1400 + 99 = 1499 ms since the tap, the last busy millisecond. One more reaches 1500, where
    // the period is already over.
    kbtest::clock().advance(99ms);
    EXPECT_TRUE(CartActivity::isBusy());
    kbtest::clock().advance(1ms);
    EXPECT_FALSE(CartActivity::isBusy()) << "at 1.5 s";
    kbtest::clock().advance(100ms);
    EXPECT_FALSE(CartActivity::isBusy()) << "at 1.6 s";

    CartActivity::markInteraction(); // a later tap starts again
    // Setting the wall clock back an hour must not stretch or end the period, so the elapsed time
    // has to come from a clock that such changes leave alone.
    kbtest::clock().setWallTime(kbtest::clock().now().addSecs(-3600));
    EXPECT_TRUE(CartActivity::isBusy()) << "a wall-clock change does not matter";
}

} // namespace
