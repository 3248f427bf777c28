/*
 * Grants turns first come, first served, using a busy flag and a deque of suspended coroutine
 * handles. An awaiter takes a free queue at once or parks its handle, and releasing a Turn wakes
 * the front handle through the event loop. Each Turn carries the epoch it was granted in, which
 * releaseTurn compares with the current one.
 */
#include "functions/cart_write_queue.h"

#include "platform/platform_services.h"

#include <QMetaObject>

CartWriteQueue::CartWriteQueue() : m_resumer(std::make_unique<QObject>()) {}

CartWriteQueue::~CartWriteQueue() = default;

CartWriteQueue& CartWriteQueue::instance()
{
    static CartWriteQueue queue;
    static const bool hooked = [] {
        platform::onReset([] { queue.reset(); });
        return true;
    }();
    (void)hooked;
    return queue;
}

CartWriteQueue::Turn::Turn(Turn&& other) noexcept : m_queue(other.m_queue), m_epoch(other.m_epoch)
{
    // The moved-from turn gives up the queue; otherwise both destructors would release the same
    // turn.
    other.m_queue = nullptr;
}

void CartWriteQueue::Turn::release()
{
    if (m_queue) {
        CartWriteQueue* q = m_queue;
        m_queue = nullptr;
        q->releaseTurn(m_epoch);
    }
}

bool CartWriteQueue::TurnAwaiter::await_ready()
{
    if (!m_queue->m_busy) {
        m_queue->m_busy = true;
        return true;
    }
    return false;
}

void CartWriteQueue::TurnAwaiter::await_suspend(std::coroutine_handle<> waiting)
{
    m_queue->m_waiting.push_back(waiting);
}

void CartWriteQueue::releaseTurn(quint64 epoch)
{
    if (epoch != m_epoch) {
        return; // a turn from before a reset
    }
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes straight to the next waiter; the queue stays busy.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QMetaObject::invokeMethod(
        m_resumer.get(), [next] { next.resume(); }, Qt::QueuedConnection);
}

void CartWriteQueue::reset()
{
    // Turns still held from before carry the old epoch, so their release cannot free a later turn.
    ++m_epoch;
    m_busy = false;
    m_waiting.clear();
}
