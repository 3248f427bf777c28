/*
 * Drives the shared fake clock by hand and checks which timers run, in what order and at what
 * reading. Time stands still until a test advances it, so nothing here really waits; callbacks and
 * coroutine sleeps run inside advance(). Monotonic and wall time move together there, but setting
 * the wall time leaves the monotonic count alone.
 */
#include "harness.h"

#include <gtest/gtest.h>

namespace {

// The clock and the list are held by reference across the await, so both must outlive the
// coroutine.
QCoro::Task<void> sleepThenRecord(Clock& clock, int ms, QList<int>& order)
{
    co_await clock.sleep(std::chrono::milliseconds(ms));
    order << ms;
}

TEST(FakeClock, SleepsFireInTimeOrderAndNoneEarly)
{
    FakeClock& clock = kbtest::clock();
    QList<int> order;
    auto a = sleepThenRecord(clock, 300, order);
    auto b = sleepThenRecord(clock, 100, order);
    auto c = sleepThenRecord(clock, 200, order);

    clock.advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(order.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(order, QList<int>({100}));
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_EQ(order, QList<int>({100, 200}));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(order, QList<int>({100, 200, 300}));
}

TEST(FakeClock, OneAdvanceFiresAllInOrderEachAtItsOwnTime)
{
    FakeClock& clock = kbtest::clock();
    const qint64 start = clock.monotonicMs();
    QList<qint64> seenAt;
    for (int ms : {300, 100, 200}) {
        clock.singleShot(std::chrono::milliseconds(ms), nullptr,
                         [&]() { seenAt << clock.monotonicMs() - start; });
    }
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(seenAt, QList<qint64>({100, 200, 300}));
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(FakeClock, CancelledAndOrphanedTimersDoNotFire)
{
    FakeClock& clock = kbtest::clock();
    int fired = 0;
    const int id = clock.singleShot(std::chrono::milliseconds(10), nullptr, [&]() { ++fired; });
    // The owner is destroyed before its timer is due, and the timer must lapse with it without a
    // call to cancel().
    auto* owner = new QObject;
    clock.singleShot(std::chrono::milliseconds(10), owner, [&]() { ++fired; });
    clock.cancel(id);
    delete owner;
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, 0);
}

TEST(FakeClock, TimerSetByATimerFiresWithinTheSameAdvance)
{
    FakeClock& clock = kbtest::clock();
    QList<qint64> at;
    // The inner timer counts from 100, the reading while the outer one runs, and not from the
    // advance's end at 200, so it falls due at 150.
    clock.singleShot(std::chrono::milliseconds(100), nullptr, [&]() {
        at << clock.monotonicMs();
        clock.singleShot(std::chrono::milliseconds(50), nullptr,
                         [&]() { at << clock.monotonicMs(); });
    });
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(at, QList<qint64>({100, 150}));
    EXPECT_EQ(clock.monotonicMs(), 200);
}

TEST(FakeClock, WallTimeMovesWithAdvanceAndCanBeSet)
{
    FakeClock& clock = kbtest::clock();
    const QDateTime start = clock.now();
    clock.advance(std::chrono::minutes(59));
    EXPECT_EQ(start.secsTo(clock.now()), 59 * 60);
    const qint64 mono = clock.monotonicMs();
    clock.setWallTime(start.addDays(-1));
    EXPECT_EQ(clock.now(), start.addDays(-1));
    EXPECT_EQ(clock.monotonicMs(), mono);
}

} // namespace
