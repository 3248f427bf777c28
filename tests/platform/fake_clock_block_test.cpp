/*
 * Checks that blocking the fake clock moves its time on without running timers, so one due at 250
 * ms fires at 5,000 on the next advance, even of zero.
 */
#include "harness.h"

#include <gtest/gtest.h>

namespace {

TEST(FakeClock, BlockedTimeFiresOverdueTimersLateOnTheNextAdvance)
{
    FakeClock& clock = kbtest::clock();
    QList<qint64> firedAt;
    clock.singleShot(std::chrono::milliseconds(250), nullptr,
                     [&]() { firedAt << clock.monotonicMs(); });
    clock.block(std::chrono::milliseconds(5'000));
    EXPECT_TRUE(firedAt.isEmpty());
    EXPECT_EQ(clock.monotonicMs(), 5'000);
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(firedAt, QList<qint64>({5'000}));
}

} // namespace
