#pragma once

// Runs asynchronous tasks strictly one after another, in the order they were added. A task
// starts only when every task added before it has ended (a failure of an earlier task is
// ignored here); nothing is merged, so ten adds run ten tasks. The caller of `add` receives its
// own task's failure.

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class SerialQueue {
public:
    using Job = std::function<QCoro::Task<void>()>;

    // Queues `task` behind the current tail and returns its completion.
    QCoro::Task<void> add(Job task);
    // Whether a task is queued or running.
    bool busy() const { return m_tail && !m_tail->done; }

    // The end of one queued step; waiters resume in the order they began to wait.
    struct Step {
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
        void finish();
    };

private:
    std::shared_ptr<Step> m_tail;
};
