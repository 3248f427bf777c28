#include "retail/sales/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
#include <utility>

namespace {

struct StepAwaiter {
    std::shared_ptr<SerialQueue::Step> step;
    bool await_ready() const noexcept { return !step || step->done; }
    void await_suspend(std::coroutine_handle<> h) { step->waiters.push_back(h); }
    void await_resume() const noexcept {}
};

// Marks the step done when the task leaves, also by a failure.
struct FinishOnExit {
    std::shared_ptr<SerialQueue::Step> step;
    ~FinishOnExit() { step->finish(); }
};

} // namespace

void SerialQueue::Step::finish()
{
    if (done) {
        return;
    }
    done = true;
    auto resume = std::move(waiters);
    waiters.clear();
    // Resumed on the next turn of the event loop, never from inside the task that ended.
    for (auto h : resume) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<void> SerialQueue::add(Job task)
{
    auto before = m_tail;
    auto mine = std::make_shared<Step>();
    m_tail = mine;
    FinishOnExit finish{mine};
    StepAwaiter previous{before};
    co_await previous;
    co_await task();
}
