/*
 * Keeps monotonic time as a plain counter and derives wall time by adding an offset, so moving the
 * counter moves both. Timers and sleeps share one queue: m_pending holds the callbacks by id and
 * m_order sorts them by due time, so an entry must enter and leave both together. Callbacks run
 * inside advance, on its caller's stack.
 */
#include "platform/fake_clock.h"

#include <coroutine>

FakeClock::FakeClock(QDateTime start) : m_wallOffsetMs(start.toMSecsSinceEpoch()) {}

QDateTime FakeClock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

qint64 FakeClock::nowMs() const
{
    return m_monotonic + m_wallOffsetMs;
}

qint64 FakeClock::monotonicMs() const
{
    return m_monotonic;
}

namespace {
struct FakeSleepAwaiter {
    FakeClock* clock;
    std::chrono::milliseconds ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        clock->singleShot(ms, nullptr, [h]() { h.resume(); });
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<void> FakeClock::sleep(std::chrono::milliseconds ms)
{
    co_await FakeSleepAwaiter{this, ms};
}

int FakeClock::singleShot(std::chrono::milliseconds ms, QObject* context,
                          std::function<void()> fn)
{
    const int id = m_nextId++;
    // A negative delay counts as zero; such a timer still waits for the next advance, and
    // advance(0) is enough to fire it.
    const qint64 due = m_monotonic + std::max<qint64>(0, ms.count());
    // The QPointer is null both for a timer set without an object and for one whose object has
    // died; hasContext tells them apart.
    m_pending.emplace(id, Pending{due, QPointer<QObject>(context), context != nullptr,
                                  std::move(fn)});
    m_order.emplace(std::make_pair(due, id), id);
    return id;
}

void FakeClock::cancel(int id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end()) {
        return;
    }
    m_order.erase(std::make_pair(it->second.dueMonotonic, id));
    m_pending.erase(it);
}

void FakeClock::advance(std::chrono::milliseconds ms)
{
    const qint64 target = m_monotonic + std::max<qint64>(0, ms.count());
    // A callback may set new timers; keep taking the earliest one that is due.
    while (!m_order.empty() && m_order.begin()->first.first <= target) {
        const auto [key, id] = *m_order.begin();
        m_order.erase(m_order.begin());
        // The entry leaves both maps before its callback runs, so the callback may set or cancel
        // timers, even its own id.
        auto node = m_pending.extract(id);
        // After a block the due time can lie in the past: a timer due at 50 and reached at 80 sees
        // 80.
        m_monotonic = std::max(m_monotonic, key.first);
        Pending& p = node.mapped();
        if (p.hasContext && !p.context) {
            continue;
        }
        p.fn();
    }
    m_monotonic = target;
}

void FakeClock::block(std::chrono::milliseconds ms)
{
    m_monotonic += std::max<qint64>(0, ms.count());
}

void FakeClock::setWallTime(const QDateTime& t)
{
    // With the counter at 500 and a wall time of 10000 the offset becomes 9500; due times are
    // monotonic and do not shift.
    m_wallOffsetMs = t.toMSecsSinceEpoch() - m_monotonic;
}
