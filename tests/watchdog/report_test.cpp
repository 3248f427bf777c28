// Timed operations, the report's content and the blocker inference.

#include "watchdog_fixture.h"

#include "platform/frame_timings.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

#include <stdexcept>

namespace {

// Sleeps on the test clock, so it finishes when the test advances the time and not by itself.
QCoro::Task<int> workFor(std::chrono::milliseconds ms, int result)
{
    co_await kbtest::clock().sleep(ms);
    co_return result;
}

// A type of its own lets the catch clauses show that trace() passes on the original exception and
// not a general one.
class PrinterOffline : public std::runtime_error {
public:
    PrinterOffline() : std::runtime_error("printer offline") {}
};

// Throws after a suspension, so the failure arrives while the operation is being awaited and not
// while it is being started.
QCoro::Task<void> failAfter(std::chrono::milliseconds ms)
{
    co_await kbtest::clock().sleep(ms);
    throw PrinterOffline();
}

// The caller's catch-all: which exception, if any, came out of the traced operation.
QCoro::Task<QString> traceFailingPrint()
{
    // Turns each outcome into a different text, so the test can compare one string to learn which
    // branch caught what.
    try {
        co_await HangWatchdog::trace(
            QStringLiteral("print_receipt"), [] { return failAfter(2'500ms); },
            QStringLiteral("printer=kitchen"));
        co_return QStringLiteral("no exception");
    } catch (const PrinterOffline& e) {
        co_return QStringLiteral("PrinterOffline: ") + QString::fromUtf8(e.what());
    } catch (...) {
        co_return QStringLiteral("another exception");
    }
}

const QString kLabel = QStringLiteral("qsr_add_item");
const QString kDetail = QStringLiteral("pid=7 var_id=31");

} // namespace

// Reaches the report step directly, for states the tick and trace never leave it in.
class HangWatchdogProbe {
public:
    // Passes an empty detail and leaves no breadcrumb first, unlike trace(), which records
    // OP_START, or a detected freeze, which records UI_STALL.
    static void report(qint64 elapsedMs, const QString& key, const QString& kind,
                       const QString& summary)
    {
        HangWatchdog::instance().report(elapsedMs, key, kind, summary, QString());
    }
};

namespace {

// --- trace -------------------------------------------------------------------------------------

class TraceTable : public WatchdogTest,
                   public ::testing::WithParamInterface<std::pair<int, bool>> {};

// Both crumbs are left whatever the duration; the duration decides just whether a report follows.
// A slow operation names no likely blocker, as that belongs to freezes.
TEST_P(TraceTable, OperationsFromTwoToSixtySecondsAreReported)
{
    const auto [ms, reported] = GetParam();
    startPastGrace();
    auto task = HangWatchdog::trace(
        kLabel, [ms] { return workFor(std::chrono::milliseconds(ms), 42); }, kDetail);
    // The task is already suspended in its sleep here. Advancing before starting it would leave
    // the sleep without an end.
    clock().advance(std::chrono::milliseconds(ms));
    EXPECT_EQ(kbtest::wait(std::move(task)), 42);

    EXPECT_EQ(crumbKinds(), (QStringList{QStringLiteral("OP_START"), QStringLiteral("OP_END")}));
    const QList<HangBreadcrumb> crumbs = watchdog().breadcrumbs();
    EXPECT_EQ(crumbs[0].text, QStringLiteral("qsr_add_item {pid=7 var_id=31}"));
    EXPECT_FALSE(crumbs[0].elapsedMs.has_value());
    EXPECT_EQ(crumbs[1].text, kLabel);
    EXPECT_EQ(crumbs[1].elapsedMs, ms);
    ASSERT_EQ(reports.size(), reported ? 1 : 0);
    if (reported) {
        const QString summary = QStringLiteral("qsr_add_item took %1ms").arg(ms);
        EXPECT_EQ(reports[0].message, QStringLiteral("PERFORMANCE HANG: ") + summary);
        EXPECT_EQ(reports[0].context, QStringLiteral("HangWatchdog/SLOW_OPERATION"));
        EXPECT_TRUE(reports[0].detail.contains(QStringLiteral("\nDetail: pid=7 var_id=31\n")));
        EXPECT_FALSE(reports[0].detail.contains(QStringLiteral("Likely blocker")));
        EXPECT_FALSE(reports[0].additionalData.contains(QStringLiteral("likely_blocker")));
        EXPECT_TRUE(
            kbtest::logged(QStringLiteral("🚨 [HANG_WATCHDOG] SLOW_OPERATION — ") + summary));
    }
}

// Both limits are inclusive: 2000 and 60000 ms are reported, 1999 and 61000 ms are not.
INSTANTIATE_TEST_SUITE_P(Watchdog, TraceTable,
                         ::testing::Values(std::pair{2'500, true}, std::pair{2'000, true},
                                           std::pair{60'000, true}, std::pair{1'999, false},
                                           std::pair{61'000, false}, std::pair{0, false}));

TEST_F(WatchdogTest, TraceStampsTheStartBeforeTheOperationRuns)
{
    QString lastKindWhenStarted;
    qint64 startedAt = -1;
    // Moves the clock off zero, so the recorded 3000 ms can be told from a start time that was
    // never set.
    clock().advance(3s);
    // The lambda captures locals by reference, so the task has to be awaited before this test
    // returns.
    auto task = HangWatchdog::trace(kLabel, [&] {
        // value(0) yields an empty breadcrumb when the ring is empty, so a missing start crumb
        // fails the comparison instead of the access.
        lastKindWhenStarted = watchdog().breadcrumbs().value(0).kind;
        startedAt = clock().monotonicMs();
        return workFor(500ms, 1);
    });
    clock().advance(500ms);
    kbtest::wait(std::move(task));
    EXPECT_EQ(lastKindWhenStarted, QStringLiteral("OP_START"));
    EXPECT_EQ(startedAt, 3'000);
    EXPECT_EQ(watchdog().breadcrumbs().value(1).elapsedMs, 500);
}

TEST_F(WatchdogTest, FailingOperationLeavesErrorCrumbAndTheSameException)
{
    startPastGrace();
    // 2500 ms is above the slow limit, so this one run covers both the error crumb and the report.
    auto task = traceFailingPrint();
    clock().advance(2'500ms);
    EXPECT_EQ(kbtest::wait(std::move(task)), QStringLiteral("PrinterOffline: printer offline"));

    EXPECT_EQ(crumbKinds(), (QStringList{QStringLiteral("OP_START"), QStringLiteral("OP_ERROR")}));
    // An error crumb holds the label, the exception's text and the elapsed time, but not the
    // detail "printer=kitchen".
    EXPECT_EQ(crumbLines().last().section(' ', 1),
              QStringLiteral("[OP_ERROR] print_receipt error=printer offline (2500ms)"));
    // Slow failures are reported too.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].message, QStringLiteral("PERFORMANCE HANG: print_receipt took 2500ms"));
}

TEST_F(WatchdogTest, ThrottleIsPerKey)
{
    // Three different keys report within seconds of each other, so the hold applies to a key and
    // not to the watchdog as a whole.
    startPastGrace();
    auto first = HangWatchdog::trace(kLabel, [] { return workFor(2'500ms, 1); });
    clock().advance(2'500ms);
    kbtest::wait(std::move(first));
    // Another label and a freeze have keys of their own.
    auto other =
        HangWatchdog::trace(QStringLiteral("open_drawer"), [] { return workFor(2'000ms, 2); });
    clock().advance(2'000ms);
    kbtest::wait(std::move(other));
    tap();
    clock().advance(250ms);
    stallFor(5'200);
    EXPECT_EQ(reports.size(), 3);
    // The same label again within 20 s is held back.
    auto again = HangWatchdog::trace(kLabel, [] { return workFor(3'000ms, 3); });
    // This ends 2000 + 250 + 5450 + 3000 = 10700 ms after the first report for the label, inside
    // the 20 s hold. The attempt is still logged as throttled, so it does not vanish without
    // trace.
    clock().advance(3'000ms);
    kbtest::wait(std::move(again));
    EXPECT_EQ(reports.size(), 3);
    EXPECT_TRUE(
        kbtest::logged(QStringLiteral("🐢 [HANG_WATCHDOG] (throttled) qsr_add_item took 3000ms")));
}

// --- the report -------------------------------------------------------------------------------

TEST_F(WatchdogTest, FreezeReportTextAndData)
{
    // The cart is counted from the stored JSON array, so two products give 2.
    kbtest::wait(kbtest::prefs().setString(
        QStringLiteral("products"),
        QStringLiteral(R"([{"product_name":"Tea"},{"product_name":"Bun"}])")));
    startPastGrace(); // 10:00:20
    // At 3 ms this query is far too short to be blamed, so the report must point outside the app
    // although a database crumb is present.
    HangWatchdog::breadcrumb(QStringLiteral("DB"), QStringLiteral("SELECT * FROM products"), 3);
    // Given without a duration, so its line in the report has no milliseconds in brackets.
    HangWatchdog::breadcrumb(QStringLiteral("WAREHOUSE"), QStringLiteral("reload bins"));
    tap();
    // The clock ends 5450 ms later, which is one 250 ms tick interval plus the 5200 ms by which
    // the tick was late. The report counts just the lateness.
    stallFor(5'200); // 10:00:25.450

    ASSERT_EQ(reports.size(), 1);
    const QStringList expected{
        QStringLiteral("DirarIZI PERFORMANCE / HANG REPORT"),
        QStringLiteral("Kind: UI_FREEZE"),
        QStringLiteral("Summary: UI thread blocked for 5200ms"),
        QStringLiteral("Platform: macos"),
        QStringLiteral("Cart items at stall: 2"),
        QStringLiteral("Slow-op threshold: 2000ms"),
        QStringLiteral("Likely blocker: outside the app's own code: a synchronous native call or "
                       "an operating-system stall; correlate with the last non-database action "
                       "before the freeze"),
        QString(),
        QStringLiteral("--- Recent activity (oldest → newest) ---"),
        QStringLiteral("10:00:20.000 [DB] SELECT * FROM products (3ms)"),
        QStringLiteral("10:00:20.000 [WAREHOUSE] reload bins"),
        QStringLiteral("10:00:25.450 [UI_STALL] event loop blocked (5200ms)"),
    };
    // Comparing the complete list also proves what is absent: no detail line, no slow frame line
    // and no crumb for the tap.
    EXPECT_EQ(reports[0].detail.split(QLatin1Char('\n')), expected);

    const QJsonObject data = reports[0].additionalData;
    EXPECT_EQ(data.value(QStringLiteral("kind")).toString(), QStringLiteral("UI_FREEZE"));
    EXPECT_EQ(data.value(QStringLiteral("elapsed_ms")).toInteger(), 5200);
    EXPECT_EQ(data.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
    EXPECT_EQ(data.value(QStringLiteral("cart_items")).toInteger(), 2);
    // The same instant as the stall crumb, so the data and the activity list can be matched.
    EXPECT_EQ(data.value(QStringLiteral("occurred_at")).toString(),
              QStringLiteral("2026-01-15T10:00:25.450"));
    EXPECT_TRUE(data.value(QStringLiteral("likely_blocker"))
                    .toString()
                    .startsWith(QStringLiteral("outside the app's own code")));
    // Without a slow frame the key is left out, so a reader of the data must not expect a zero.
    EXPECT_FALSE(data.contains(QStringLiteral("last_frame_build_ms")));
    EXPECT_TRUE(data.value(QStringLiteral("reason_hint"))
                    .toString()
                    .contains(QStringLiteral("large raster time means painting")));
}

TEST_F(WatchdogTest, UnreadableCartCountsZeroAndEmptyRingSaysSo)
{
    // Broken cart data must not stop the report; the count falls back to 0.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("products"), QStringLiteral("not json")));
    startPastGrace();
    auto task = HangWatchdog::trace(kLabel, [] { return workFor(2'500ms, 1); });
    clock().advance(2'500ms);
    kbtest::wait(std::move(task));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].detail.contains(QStringLiteral("\nCart items at stall: 0\n")));
    // The hint for a slow operation quotes the threshold, unlike the one for a freeze, which
    // explains frame times.
    EXPECT_TRUE(reports[0]
                    .additionalData.value(QStringLiteral("reason_hint"))
                    .toString()
                    .contains(QStringLiteral("exceeded 2000ms")));
}

TEST_F(WatchdogTest, EmptyRingIsNamedInTheReport)
{
    startPastGrace();
    // 1234 ms is below the slow limit and is reported all the same, so the limits are applied
    // before this step and not in it.
    HangWatchdogProbe::report(1'234, QStringLiteral("probe"), QStringLiteral("UI_FREEZE"),
                              QStringLiteral("probe freeze"));
    ASSERT_EQ(reports.size(), 1);
    // The placeholder is the last line, with nothing after it.
    EXPECT_TRUE(reports[0].detail.endsWith(
        QStringLiteral("--- Recent activity (oldest → newest) ---\n(no breadcrumbs captured)")));
}

// Fails after a short sleep, so the error appears once the report step has already handed over.
QCoro::Task<void> refuseReport(HangReport)
{
    co_await kbtest::clock().sleep(10ms);
    throw std::runtime_error("SMTP server unreachable");
}

TEST_F(WatchdogTest, ReportThatCannotBeHandedOverIsLoggedAndDropped)
{
    HangWatchdog::setReportSink(refuseReport);
    startPastGrace();
    tap();
    stallFor(5'200);
    // Lets the sink's 10 ms sleep run out; until then its exception has not been thrown.
    clock().advance(10ms);
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "⚠️ [HANG_WATCHDOG] failed to enqueue report: SMTP server unreachable")));
    // The watchdog goes on.
    clock().advance(30s);
    tap();
    stallFor(5'200);
    // Crumbs are checked here because the replaced sink hands no report to the fixture.
    EXPECT_EQ(crumbKinds(), QStringList(2, QStringLiteral("UI_STALL")));
}

// --- the ring ---------------------------------------------------------------------------------

TEST_F(WatchdogTest, RingKeepsTheLatestEighty)
{
    // One more than the ring holds, so exactly the first statement must fall out. The list then
    // runs from the oldest, 2, to the newest, 81.
    for (int i = 1; i <= 81; ++i) {
        HangWatchdog::breadcrumb(QStringLiteral("DB"), QStringLiteral("statement %1").arg(i), i);
    }
    const QList<HangBreadcrumb> crumbs = watchdog().breadcrumbs();
    // Stops on a wrong size, since first() and last() need a list that is not empty.
    ASSERT_EQ(crumbs.size(), 80);
    EXPECT_EQ(crumbs.first().text, QStringLiteral("statement 2"));
    EXPECT_EQ(crumbs.last().text, QStringLiteral("statement 81"));
}

// --- blocker inference ------------------------------------------------------------------------

struct BlockerCase {
    // Used as the suffix of the test name, so each case needs a different one.
    const char* name;
    qint64 beforeFrameMs; // stall time before the frame
    qint64 buildMs;       // 0 and 0: no frame
    qint64 rasterMs;
    qint64 afterFrameMs; // stall time after the frame, until the late tick
    QString dbKind;      // empty: no database crumb
    qint64 dbMs;
    // Compared as the beginning of the blocker text, so a case need not spell out the advice that
    // follows.
    QString blamed;
};

class BlockerTable : public WatchdogTest, public ::testing::WithParamInterface<BlockerCase> {};

// One delivery of `type` to `receiver` taking `ms` of the blocked loop.
void deliver(QObject* receiver, QEvent::Type type, qint64 ms)
{
    // The receiver decides the role: a layout request to the child counts as build, an update
    // request to the window as raster.
    QEvent event(type);
    FrameTimings::instance().beginDelivery(receiver, &event);
    kbtest::clock().block(std::chrono::milliseconds(ms));
    FrameTimings::instance().endDelivery();
}

TEST_P(BlockerTable, FreezeBlamesTheLikelyBlocker)
{
    const BlockerCase& c = GetParam();
    // Guards the table: the parts must add up to the 250 ms tick interval plus 5200 ms of
    // lateness, or the freeze would have another length than the one described.
    ASSERT_EQ(c.beforeFrameMs + c.buildMs + c.rasterMs + c.afterFrameMs, 5'450);
    QWidget window;
    QWidget child(&window);
    startPastGrace();
    if (!c.dbKind.isEmpty()) {
        // Two queries are left, the slow one first, so the blame must quote the slowest and not
        // the latest, which took 20 ms.
        HangWatchdog::breadcrumb(c.dbKind, QStringLiteral("SELECT 1"), c.dbMs);
        HangWatchdog::breadcrumb(c.dbKind, QStringLiteral("SELECT 2"), 20);
    }
    tap();
    clock().block(std::chrono::milliseconds(c.beforeFrameMs));
    const bool framed = c.buildMs + c.rasterMs > 0;
    if (framed) {
        // Layout comes first so that its time is waiting when the update request closes the frame.
        deliver(&child, QEvent::LayoutRequest, c.buildMs);
        deliver(&window, QEvent::UpdateRequest, c.rasterMs);
    }
    clock().block(std::chrono::milliseconds(c.afterFrameMs));
    // Adds no time and just lets the overdue tick run, which finds the stall.
    clock().advance(0ms); // the tick, 5200 ms late

    ASSERT_EQ(reports.size(), 1);
    const QString blocker =
        reports[0].additionalData.value(QStringLiteral("likely_blocker")).toString();
    EXPECT_TRUE(blocker.startsWith(c.blamed)) << qPrintable(blocker);
    // The text and the data must carry the same sentence, so the full blocker is looked up here
    // and not the beginning alone.
    EXPECT_TRUE(reports[0].detail.contains(QStringLiteral("\nLikely blocker: ") + blocker + '\n'));
    if (framed) {
        const QString frame =
            QStringLiteral("slow frame build=%1ms raster=%2ms").arg(c.buildMs).arg(c.rasterMs);
        // Each framed case needs build plus raster of at least 300 ms to leave this crumb; the
        // smallest has 120 + 190 = 310.
        EXPECT_TRUE(crumbLines().join('\n').contains(QStringLiteral("[FRAME] ") + frame));
        EXPECT_TRUE(
            reports[0].detail.contains(QStringLiteral("\nLast slow frame: build=%1ms raster=%2ms\n")
                                           .arg(c.buildMs)
                                           .arg(c.rasterMs)));
        EXPECT_EQ(
            reports[0].additionalData.value(QStringLiteral("last_frame_build_ms")).toInteger(),
            c.buildMs);
        EXPECT_EQ(
            reports[0].additionalData.value(QStringLiteral("last_frame_raster_ms")).toInteger(),
            c.rasterMs);
    }
}

// A slow frame 2 s before the tick is blamed first, even over a 900 ms query; raster must exceed
// build to mean painting, so a tie of 200 and 200 goes to building. A frame 4 s old no longer
// counts, and the 700 ms query is blamed. Queries and batches count from 500 ms, so 499 is not
// enough, and a 4000 ms crumb of another kind is ignored. With nothing left, the blame goes
// outside the app.
INSTANTIATE_TEST_SUITE_P(
    Watchdog, BlockerTable,
    ::testing::Values(
        BlockerCase{"RasterHeavyFrameTwoSecondsOld",
                    3'140,
                    120,
                    190,
                    2'000,
                    {},
                    0,
                    QStringLiteral("painting (raster 190ms)")},
        BlockerCase{"BuildHeavyFrame",
                    3'100,
                    200,
                    150,
                    2'000,
                    {},
                    0,
                    QStringLiteral("building or layout on the UI thread (build 200ms)")},
        BlockerCase{"EqualBuildAndRaster",
                    3'050,
                    200,
                    200,
                    2'000,
                    {},
                    0,
                    QStringLiteral("building or layout on the UI thread (build 200ms)")},
        BlockerCase{"FreshFrameBeatsSlowQuery", 3'140, 120, 190, 2'000, QStringLiteral("DB"), 900,
                    QStringLiteral("painting")},
        BlockerCase{"FrameFourSecondsOldAndSlowQuery", 1'140, 120, 190, 4'000, QStringLiteral("DB"),
                    700, QStringLiteral("the database thread (slowest query 700ms)")},
        BlockerCase{"SlowBatchAtThreshold", 5'450, 0, 0, 0, QStringLiteral("DB_BATCH"), 500,
                    QStringLiteral("the database thread (slowest query 500ms)")},
        BlockerCase{"QueriesUnderHalfASecond", 5'450, 0, 0, 0, QStringLiteral("DB"), 499,
                    QStringLiteral("outside the app's own code")},
        BlockerCase{"SlowCrumbOfAnotherKind", 5'450, 0, 0, 0, QStringLiteral("WAREHOUSE"), 4'000,
                    QStringLiteral("outside the app's own code")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
