/*
 * Runs posted jobs one at a time, in posting order, on a single thread that owns the engine
 * session. Results return through reply(), and destruction waits until every queued job has run.
 */
#include "database_helper/engine_thread.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>

EngineThread::EngineThread() : m_replyTo(new QObject)
{
    m_thread = std::thread([this] { loop(); });
}

EngineThread::~EngineThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // Replies still queued for it are dropped with it: their callers belong to a past session.
    delete m_replyTo;
}

void EngineThread::post(std::function<void(EngineSession&)> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_posted.fetch_add(1, std::memory_order_release);
    m_wake.notify_one();
}

void EngineThread::briefSpin(quint64 seen)
{
    constexpr auto kSpin = std::chrono::microseconds(50);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    // Yields for up to 50 microseconds, so a job that follows closely is picked up without a sleep
    // and wake-up.
    while (m_posted.load(std::memory_order_acquire) == seen &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
}

void EngineThread::reply(std::function<void()> fn)
{
    // The queued call runs in the event loop of the thread that constructed this object, where
    // m_replyTo lives.
    QMetaObject::invokeMethod(m_replyTo, std::move(fn), Qt::QueuedConnection);
}

void EngineThread::loop()
{
    EngineSession session;
    for (;;) {
        std::function<void(EngineSession&)> job;
        {
            std::unique_lock lock(m_mutex);
            if (m_jobs.empty() && !m_stopping) {
                const quint64 seen = m_posted.load(std::memory_order_acquire);
                // Released so that post() can add a job during the spin; the wait below checks the
                // queue again under the lock.
                lock.unlock();
                briefSpin(seen);
                lock.lock();
            }
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                break; // stopping, and everything posted has run
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(session);
    }
    // Closed here so the connection ends on the thread that used it.
    session.connection.close();
    session.path.clear();
}
