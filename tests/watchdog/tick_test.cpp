// The tick: how late the event loop ran, and whether the user can have felt it.

#include "watchdog_fixture.h"

#include "platform/app_lifecycle.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>

#include <memory>

namespace {

// One row of the table. The test turns it into a tap, a wait and a stall, then compares what the
// watchdog left behind with the last two fields.
struct TickCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::optional<qint64> tapBeforeStallMs; // none: the user never pressed anything
    // How far past its due time the tick runs. stallFor adds the tick interval itself, so 5'200
    // here blocks the loop for 5,450 ms.
    qint64 latenessMs;
    // The exact kinds in the order they were left; an empty list means the tick must leave no
    // crumb.
    QStringList crumbs;
    bool reported;
};

class TickTable : public WatchdogTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickTable, LateTickLeavesCrumbAndReportsOnlyFeltFreezes)
{
    const TickCase& c = GetParam();
    startPastGrace();
    if (c.tapBeforeStallMs) {
        tap();
        // The wait must be a whole number of 250 ms tick intervals, because stallFor has to start
        // right after a tick.
        clock().advance(std::chrono::milliseconds(*c.tapBeforeStallMs));
    }
    stallFor(c.latenessMs);

    EXPECT_EQ(crumbKinds(), c.crumbs);
    // Stops the test on a wrong count, since the checks below read reports[0].
    ASSERT_EQ(reports.size(), c.reported ? 1 : 0);
    if (c.reported) {
        const QString summary = QStringLiteral("UI thread blocked for %1ms").arg(c.latenessMs);
        EXPECT_EQ(reports[0].message, QStringLiteral("PERFORMANCE HANG: ") + summary);
        EXPECT_EQ(reports[0].context, QStringLiteral("HangWatchdog/UI_FREEZE"));
        EXPECT_EQ(reports[0].additionalData.value(QStringLiteral("elapsed_ms")).toInteger(),
                  c.latenessMs);
        EXPECT_TRUE(kbtest::logged(QStringLiteral("🚨 [HANG_WATCHDOG] UI_FREEZE — ") + summary));
        // Drops the first space-separated field of the line, so the comparison begins at the kind
        // tag.
        EXPECT_EQ(watchdog().breadcrumbs().last().textForm().section(' ', 1),
                  QStringLiteral("[UI_STALL] event loop blocked (%1ms)").arg(c.latenessMs));
    }
}

// The outcomes of a late tick: a stall with a recent tap, a stall with no tap recent enough, and a
// gap long enough to be taken for sleep.
const QStringList kStall{QStringLiteral("UI_STALL")};
const QStringList kIdle{QStringLiteral("IDLE_STALL")};
const QStringList kResume{QStringLiteral("RESUME")};

// Tries the limits from both sides. Lateness must exceed 5,000 ms: 5,000 leaves nothing, 5,001 is
// a stall. A tap 120,000 ms before the stall still counts, 120,250 does not; the step is 250
// because the wait has to end on a tick. Lateness of 60,000 ms is still a freeze, while 70,000 is
// a resume even with a tap 10 s before.
INSTANTIATE_TEST_SUITE_P(
    Watchdog, TickTable,
    ::testing::Values(TickCase{"TapTenSecondsBefore", 10'000, 5'200, kStall, true},
                      TickCase{"TapThreeMinutesBefore", 180'000, 5'200, kIdle, false},
                      TickCase{"TapExactly120SecondsBefore", 120'000, 5'200, kStall, true},
                      TickCase{"TapJustOver120SecondsBefore", 120'250, 5'200, kIdle, false},
                      TickCase{"NeverTapped", std::nullopt, 5'200, kIdle, false},
                      TickCase{"LatenessAtThreshold", 10'000, 5'000, {}, false},
                      TickCase{"JustOverThreshold", 10'000, 5'001, kStall, true},
                      TickCase{"SixtySecondsIsStillAFreeze", 10'000, 60'000, kStall, true},
                      TickCase{"SeventySecondsIsASleep", 10'000, 70'000, kResume, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchdogTest, OnTimeTicksLeaveNothing)
{
    startPastGrace();
    tap();
    clock().advance(10min);
    EXPECT_TRUE(watchdog().breadcrumbs().isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(WatchdogTest, SleepCrumbCarriesItsLateness)
{
    startPastGrace();
    // The loop is blocked for 70,250 ms, but the crumb names only the 70,000 beyond the normal
    // interval.
    stallFor(70'000);
    ASSERT_EQ(crumbLines().size(), 1);
    EXPECT_EQ(crumbLines()[0].section(' ', 1),
              QStringLiteral("[RESUME] process resumed after suspend/sleep (70000ms)"));
}

TEST_F(WatchdogTest, FreezeSoonAfterStartIsOnlyLogged)
{
    // Started directly, not through startPastGrace, to keep the stall inside the grace: 4,500 +
    // 250 + 5,250 ms makes the 10 s. The lateness is over the limit and the tap is recent, so only
    // the grace holds the report back.
    watchdog().startEventLoopMonitor();
    tap();
    clock().advance(4'500ms);
    stallFor(5'250); // ends 10 s after the start

    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("🐢 [HANG_WATCHDOG] (startup grace) UI thread blocked for 5250ms")));
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("🚨")));
}

TEST_F(WatchdogTest, FreezesOfOneKindAreThrottledForTwentySeconds)
{
    startPastGrace();
    tap();
    stallFor(5'200); // reported
    // These 9,750 ms of punctual ticks plus the next block of 5,450 ms make the 15.2 s between the
    // two freezes.
    clock().advance(9'750ms);
    tap();
    stallFor(5'200); // 15.2 s later: throttled
    EXPECT_EQ(reports.size(), 1);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("🐢 [HANG_WATCHDOG] (throttled) UI thread blocked for 5200ms")));

    clock().advance(19'750ms);
    tap();
    // This is also 40.4 s after the reported freeze, so the twenty seconds are over whichever of
    // the two they are counted from.
    stallFor(5'200); // 25.2 s after the throttled one
    EXPECT_EQ(reports.size(), 2);
    // Throttling holds back the report only: the throttled freeze still left its crumb.
    EXPECT_EQ(crumbKinds(), QStringList(3, QStringLiteral("UI_STALL")));
}

TEST_F(WatchdogTest, InTheBackgroundNothingCountsNorTheTimeAway)
{
    AppLifecycle& lifecycle = AppLifecycle::instance();
    // Set before the monitor starts, so that a monitor started while inactive is covered as well
    // as one whose app is hidden later.
    lifecycle.setState(AppLifecycleState::Inactive);
    startPastGrace();
    tap();
    stallFor(6'000); // started while inactive
    lifecycle.setState(AppLifecycleState::Resumed);
    lifecycle.setState(AppLifecycleState::Hidden);
    tap();
    stallFor(6'000);
    EXPECT_TRUE(watchdog().breadcrumbs().isEmpty());
    EXPECT_TRUE(reports.isEmpty());

    // Away for 8 s, then back: the first tick sees no lateness.
    lifecycle.setState(AppLifecycleState::Paused);
    // Eight seconds is over the 5,000 ms limit, so a crumb would appear if the time away counted.
    clock().block(8s);
    lifecycle.setState(AppLifecycleState::Resumed);
    clock().advance(0ms);
    EXPECT_TRUE(watchdog().breadcrumbs().isEmpty());

    // Watching again once resumed.
    clock().advance(250ms);
    // The single interval just run puts the test right after a tick again, as stallFor needs.
    tap();
    stallFor(5'200);
    EXPECT_EQ(crumbKinds(), QStringList{QStringLiteral("UI_STALL")});
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(WatchdogTest, RestartingTheMonitorKeepsOneTick)
{
    watchdog().startEventLoopMonitor();
    clock().advance(1s);
    watchdog().startEventLoopMonitor();
    // Counted from the second start, so the stall is past the grace even if the restart began it
    // anew.
    clock().advance(20s);
    tap();
    stallFor(5'200);
    // A second tick running beside the first would see the stall twice.
    EXPECT_EQ(crumbKinds(), QStringList{QStringLiteral("UI_STALL")});
    // A second report of the same kind would be throttled, so this count alone could not reveal a
    // doubled tick; the crumb list above does.
    EXPECT_EQ(reports.size(), 1);
}

// Pointer presses of every kind stamp the last pointer-down; other pointer events do not.
struct PointerCase {
    const char* name;
    // Builds the event when the test runs. The case holds a function because the table's values
    // are copied and a unique_ptr cannot be.
    std::function<std::unique_ptr<QEvent>()> make;
    bool stamps;
};

class PointerRoute : public WatchdogTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(PointerRoute, OnlyPressesCountAsTheUserWorking)
{
    startPastGrace();
    // A bare QObject does nothing with the event, so a stamp can only come from watching what the
    // application delivers.
    QObject target;
    std::unique_ptr<QEvent> event = GetParam().make();
    QCoreApplication::sendEvent(&target, event.get());
    // Ten seconds is well inside the two-minute limit and the test makes no other tap, so the
    // report depends on this event alone.
    clock().advance(10s);
    stallFor(5'200);
    EXPECT_EQ(reports.size(), GetParam().stamps ? 1 : 0);
}

std::unique_ptr<QEvent> mouseEvent(QEvent::Type type)
{
    // The last button argument is the set still held after the event, which is empty once the left
    // button is released.
    return std::make_unique<QMouseEvent>(
        type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
}

INSTANTIATE_TEST_SUITE_P(
    Watchdog, PointerRoute,
    ::testing::Values(
        PointerCase{"MousePress", [] { return mouseEvent(QEvent::MouseButtonPress); }, true},
        PointerCase{"TouchBegin", [] { return std::make_unique<QTouchEvent>(QEvent::TouchBegin); },
                    true},
        PointerCase{"TabletPress",
                    [] {
                        // The pointing device is looked up inside the function, so only when the
                        // test runs and not while the table is being set up.
                        return std::make_unique<QTabletEvent>(
                            QEvent::TabletPress, QPointingDevice::primaryPointingDevice(),
                            QPointF(2, 2), QPointF(2, 2), 0.5, 0.f, 0.f, 0.f, 0.0, 0.f,
                            Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
                    },
                    true},
        PointerCase{"MouseRelease", [] { return mouseEvent(QEvent::MouseButtonRelease); }, false},
        PointerCase{"MouseMove", [] { return mouseEvent(QEvent::MouseMove); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
