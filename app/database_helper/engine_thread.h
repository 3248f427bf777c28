#pragma once

#include "database_helper/db_result.h"
#include "database_helper/sqlite_connection.h"

#include <QString>

#include <atomic>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

// What the engine thread owns: the one connection of the process and the path it is open on.
struct EngineSession {
    SqliteConnection connection;
    QString path;
};

// One worker thread that runs every open, statement and close in the order they were posted.
// Built and destroyed on the UI thread; destruction runs what is queued, closes the connection
// and joins the thread. Results return through queued calls to a QObject of the UI thread.
class EngineThread {
public:
    EngineThread();
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void post(std::function<void(EngineSession&)> job);
    // Queues `fn` to run on the UI thread.
    void reply(std::function<void()> fn);

private:
    void loop();
    // Busy-waits a short while for a job posted after the `seen`th: a caller awaiting statements
    // one after another posts the next within microseconds of the reply, sooner than a sleeping
    // thread wakes.
    void briefSpin(quint64 seen);

    QObject* m_replyTo;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(EngineSession&)>> m_jobs;
    bool m_stopping = false;
    std::atomic<quint64> m_posted{0};
    std::thread m_thread;
};

// Awaits one job on the engine thread; the coroutine resumes on the UI thread with its result.
template <typename T> class EngineCall {
public:
    EngineCall(EngineThread& thread, std::function<DbResult<T>(EngineSession&)> job)
        : m_thread(&thread), m_job(std::move(job)), m_out(std::make_shared<DbResult<T>>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> h)
    {
        EngineThread* thread = m_thread;
        auto out = m_out;
        auto job = std::move(m_job);
        thread->post([thread, out, job, h](EngineSession& session) {
            try {
                *out = job(session);
            } catch (const std::exception& e) {
                *out = DbResult<T>::failure(QString::fromUtf8(e.what()));
            } catch (...) {
                *out = DbResult<T>::failure(
                    QStringLiteral("unexpected failure in the database engine"));
            }
            thread->reply([h] { h.resume(); });
        });
    }

    DbResult<T> await_resume() { return std::move(*m_out); }

private:
    EngineThread* m_thread;
    std::function<DbResult<T>(EngineSession&)> m_job;
    std::shared_ptr<DbResult<T>> m_out;
};
