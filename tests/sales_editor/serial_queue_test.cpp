// The editor's refresh queue: tasks run one after another in the order added, a failing task
// does not stop the next, and its own caller receives the failure.
#include "harness.h"
#include "retail/sales/serial_queue.h"

#include <gtest/gtest.h>

#include <QCoroTimer>

#include <stdexcept>

namespace {

// A task that notes its start and end around one turn of the event loop.
QCoro::Task<void> noted(QStringList* log, QString name, bool fail)
{
    log->append(name + QStringLiteral(" start"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    log->append(name + QStringLiteral(" end"));
    if (fail) {
        throw std::runtime_error("refresh failed");
    }
}

} // namespace

TEST(SerialQueueTest, RunsInOrderAndGoesOnAfterAFailure)
{
    SerialQueue queue;
    QStringList log;
    bool firstFailed = false;
    bool secondDone = false;
    auto first = [&]() -> QCoro::Task<void> {
        try {
            SerialQueue::Job job = [&] { return noted(&log, QStringLiteral("a"), true); };
            co_await queue.add(job);
        } catch (const std::runtime_error&) {
            firstFailed = true;
        }
    };
    auto second = [&]() -> QCoro::Task<void> {
        SerialQueue::Job job = [&] { return noted(&log, QStringLiteral("b"), false); };
        co_await queue.add(job);
        secondDone = true;
    };
    first();
    second();
    EXPECT_TRUE(queue.busy());
    ASSERT_TRUE(kbtest::waitUntil([&] { return secondDone; }));
    EXPECT_TRUE(firstFailed);
    EXPECT_EQ(log, (QStringList{"a start", "a end", "b start", "b end"}));
    EXPECT_FALSE(queue.busy());
}
