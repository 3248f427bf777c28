#pragma once

#include <QTimer>

#include <coroutine>

// `co_await EventLoopYield{};` lets the events already queued (timers, input, painting) run before
// a long piece of work on the UI thread goes on. The coroutine resumes from the event loop.
struct EventLoopYield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QTimer::singleShot(0, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
