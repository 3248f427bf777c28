#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// Awaits `job` run on a short-lived thread of its own, for file work that must not hold up the
// UI thread. The job gets only copies of its data and must not throw; the awaiting coroutine
// resumes on the UI thread with the job's value.
template <typename T> class BackgroundJob {
public:
    explicit BackgroundJob(std::function<T()> job)
        : m_job(std::move(job)), m_shared(std::make_shared<Shared>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> h)
    {
        auto shared = m_shared;
        QObject* resumeOn = QCoreApplication::instance();
        shared->thread = std::thread([shared, job = std::move(m_job), h, resumeOn] {
            shared->value.emplace(job());
            QMetaObject::invokeMethod(resumeOn, [h] { h.resume(); }, Qt::QueuedConnection);
        });
    }

    T await_resume()
    {
        m_shared->thread.join();
        return std::move(*m_shared->value);
    }

private:
    struct Shared {
        std::optional<T> value;
        std::thread thread;
        // A coroutine destroyed unresumed leaves the thread to finish alone.
        ~Shared()
        {
            if (thread.joinable()) {
                thread.detach();
            }
        }
    };

    std::function<T()> m_job;
    std::shared_ptr<Shared> m_shared;
};
