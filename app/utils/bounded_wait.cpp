/*
 * Races a piece of work against a timer, both settling one shared object. The work runs in a
 * detached coroutine that holds its own reference to the race, so it can finish after the waiter
 * has gone on. Work that finishes without suspending settles the race before untilSettled is
 * reached, and the wait ends at once.
 */
#include "utils/bounded_wait.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

BoundedWaitRace::BoundedWaitRace(std::chrono::milliseconds limit)
{
    m_timer = platform::clock().singleShot(limit, this, [this] {
        m_timer = 0;
        if (!settled()) {
            m_timedOut = true;
            emit settledNow();
        }
    });
}

BoundedWaitRace::~BoundedWaitRace()
{
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
    }
}

void BoundedWaitRace::finish()
{
    // Work that ends after the limit still lands here; it must not signal again, and timedOut
    // stays true.
    const bool wasSettled = settled();
    m_finished = true;
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
        m_timer = 0;
    }
    if (!wasSettled) {
        emit settledNow();
    }
}

QCoro::Task<void> BoundedWaitRace::untilSettled()
{
    while (!settled()) {
        // The clock's timer settles the race; the long backstop only guards a clock that was
        // swapped away under a running wait.
        co_await qCoro(this, &BoundedWaitRace::settledNow, std::chrono::hours(24));
    }
}

namespace bounded_wait_detail {

QCoro::Task<void> runBoundedVoid(QCoro::Task<void> work, std::shared_ptr<BoundedWaitRace> race)
{
    co_await std::move(work);
    race->finish();
}

} // namespace bounded_wait_detail

QCoro::Task<bool> waitAtMost(QCoro::Task<void> work, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<BoundedWaitRace>(limit);
    bounded_wait_detail::runBoundedVoid(std::move(work), race); // runs on by itself
    co_await race->untilSettled();
    co_return !race->timedOut();
}
