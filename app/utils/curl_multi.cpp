/*
 * Runs libcurl transfers on one dedicated thread and lets coroutines await them. perform registers
 * a pending entry, queues the job to the worker and suspends; the worker feeds socket and timer
 * events to the multi handle and posts outcomes back to the owner's thread. There complete resumes
 * the waiter, whichever of result, time limit or abort comes first. m_pending has no lock, so
 * perform, complete and abortAll belong on the owner's thread, while the worker's maps belong on
 * the transfer thread.
 */
#include "utils/curl_multi.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <coroutine>
#include <vector>

CurlJob::CurlJob() : m_easy(curl_easy_init())
{
    if (m_easy) {
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
        // Transfers run off the main thread, where libcurl must not use signals for its timeouts.
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    }
}

CurlJob::~CurlJob()
{
    if (m_easy) {
        curl_easy_cleanup(m_easy);
    }
}

// Lives on the transfer thread and owns the multi handle.
class CurlWorker final : public QObject {
public:
    // The timer is made a child of the worker so that moveToThread takes it along; a timer left on
    // the creating thread could not be started from the transfer thread.
    explicit CurlWorker(CurlMulti* owner) : m_owner(owner), m_timer(new QTimer(this))
    {
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlWorker::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlWorker::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    }

    void start(quint64 id, std::shared_ptr<CurlJob> job)
    {
        CURL* easy = job->easy();
        const CURLMcode added = easy ? curl_multi_add_handle(m_multi, easy) : CURLM_BAD_EASY_HANDLE;
        if (added != CURLM_OK) {
            report(id,
                   CurlOutcome{CURLE_FAILED_INIT, QString::fromUtf8(curl_multi_strerror(added))});
            return;
        }
        // Keeps the job alive while libcurl uses its handle and error buffer. Nothing is missed by
        // storing it after the add, as onTimer just arms a timer and drive runs later from the
        // event loop.
        m_jobs[easy] = {id, std::move(job)};
    }

    void cancel(quint64 id)
    {
        for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
            if (it->second.first == id) {
                // Detach before erasing: the erase may drop the last reference, and the job's
                // destructor then cleans up the handle.
                curl_multi_remove_handle(m_multi, it->first);
                m_jobs.erase(it);
                return;
            }
        }
    }

    void cancelAll()
    {
        for (auto& [easy, entry] : m_jobs) {
            curl_multi_remove_handle(m_multi, easy);
        }
        m_jobs.clear();
    }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL*, curl_socket_t s, int what, void* self, void*)
    {
        auto* w = static_cast<CurlWorker*>(self);
        if (what == CURL_POLL_REMOVE) {
            w->unwatch(s);
        } else {
            w->watch(s, what);
        }
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* self)
    {
        auto* w = static_cast<CurlWorker*>(self);
        // libcurl's own protocol timeouts: real time, like its socket I/O.
        if (timeoutMs < 0) {
            w->m_timer->stop();
        } else {
            // Even a timeout of 0 goes through the event loop, because libcurl must not be driven
            // again from inside its own callback.
            w->m_timer->start(static_cast<int>(timeoutMs));
        }
        return 0;
    }

    // A notifier may be the one whose signal is being delivered: stop it now, delete it later.
    static void retire(QSocketNotifier*& n)
    {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
            n = nullptr;
        }
    }

    QSocketNotifier* notifier(curl_socket_t s, QSocketNotifier::Type type, int flags)
    {
        auto* n = new QSocketNotifier(s, type, this);
        connect(n, &QSocketNotifier::activated, this, [this, s, flags] { drive(s, flags); });
        return n;
    }

    void watch(curl_socket_t s, int what)
    {
        // Brings the notifiers in line with the wanted events: going from read and write to read
        // alone keeps the read notifier and retires the write one.
        Watch& w = m_watches[s];
        if ((what & CURL_POLL_IN) && !w.read) {
            w.read = notifier(s, QSocketNotifier::Read, CURL_CSELECT_IN);
        } else if (!(what & CURL_POLL_IN)) {
            retire(w.read);
        }
        if ((what & CURL_POLL_OUT) && !w.write) {
            w.write = notifier(s, QSocketNotifier::Write, CURL_CSELECT_OUT);
        } else if (!(what & CURL_POLL_OUT)) {
            retire(w.write);
        }
    }

    void unwatch(curl_socket_t s)
    {
        auto it = m_watches.find(s);
        if (it != m_watches.end()) {
            retire(it->second.read);
            retire(it->second.write);
            m_watches.erase(it);
        }
    }

    void drive(curl_socket_t s, int flags)
    {
        int running = 0;
        curl_multi_socket_action(m_multi, s, flags, &running);
        // Results are copied out first because curl_multi_remove_handle invalidates the message
        // that belongs to the handle.
        std::vector<std::pair<CURL*, CURLcode>> finished;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                finished.emplace_back(msg->easy_handle, msg->data.result);
            }
        }
        for (const auto& [easy, code] : finished) {
            auto it = m_jobs.find(easy);
            if (it == m_jobs.end()) {
                continue;
            }
            // A copy, so the job and with it the handle and error buffer outlive the erase and can
            // still be read below.
            const auto [id, job] = it->second;
            m_jobs.erase(it);
            curl_multi_remove_handle(m_multi, easy);
            CurlOutcome outcome{code, {}};
            if (code != CURLE_OK) {
                outcome.error = QString::fromUtf8(curl_easy_strerror(code));
                const QString detail = QString::fromUtf8(job->errorBuffer()).trimmed();
                if (!detail.isEmpty() && detail != outcome.error) {
                    outcome.error += QStringLiteral(": ") + detail;
                }
                // 0 means no response arrived. Otherwise the text ends up as libcurl's message, a
                // colon and the detail if there is one, then for instance "(server answered 503)".
                long answer = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer);
                if (answer > 0) {
                    outcome.error += QStringLiteral(" (server answered %1)").arg(answer);
                }
            }
            report(id, outcome);
        }
    }

    void report(quint64 id, const CurlOutcome& outcome)
    {
        CurlMulti* owner = m_owner;
        // Queued so that m_pending is touched on the owner's thread; the outcome is copied into
        // the call.
        QMetaObject::invokeMethod(
            owner, [owner, id, outcome] { owner->complete(id, outcome); }, Qt::QueuedConnection);
    }

    CurlMulti* m_owner;
    CURLM* m_multi = nullptr;
    QTimer* m_timer;
    std::map<CURL*, std::pair<quint64, std::shared_ptr<CurlJob>>> m_jobs;
    std::map<curl_socket_t, Watch> m_watches;
};

struct CurlMulti::Pending {
    std::coroutine_handle<> waiter;
    CurlOutcome outcome;
    bool done = false;
    int boundTimer = 0;
};

// Holds a plain pointer: g++ 12 mis-counts owning members of a co_await temporary.
struct CurlMulti::Awaiter {
    Pending* pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
    void await_resume() const noexcept {}
};

CurlMulti& CurlMulti::instance()
{
    static CurlMulti* multi = [] {
        auto* m = new CurlMulti;
        // Transfers of a finished test end with it; the thread lives on.
        platform::onReset([m] { m->abortAll(); });
        return m;
    }();
    return *multi;
}

CurlMulti::CurlMulti()
{
    // Must come before the worker, whose constructor already creates a multi handle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("curl transfers"));
    m_worker = new CurlWorker(this);
    m_worker->moveToThread(thread);
    thread->start();
}

QCoro::Task<CurlOutcome> CurlMulti::perform(std::shared_ptr<CurlJob> job,
                                            std::chrono::milliseconds bound)
{
    const quint64 id = m_nextId++;
    auto pending = std::make_shared<Pending>();
    m_pending[id] = pending;
    CurlWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, id, job] { worker->start(id, job); }, Qt::QueuedConnection);
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
    pending->boundTimer = platform::clock().singleShot(bound, this, [this, id, seconds] {
        complete(id, CurlOutcome{CURLE_OPERATION_TIMEDOUT,
                                 QStringLiteral("no answer within %1 seconds").arg(seconds)});
    });
    // The plain pointer stays valid because the local shared pointer lives in the suspended
    // coroutine's frame.
    co_await Awaiter{pending.get()};
    co_return pending->outcome;
}

void CurlMulti::complete(quint64 id, const CurlOutcome& outcome)
{
    auto it = m_pending.find(id);
    // The result and the time limit can both arrive; the later one finds no entry and is dropped.
    if (it == m_pending.end()) {
        return;
    }
    std::shared_ptr<Pending> p = it->second;
    m_pending.erase(it);
    platform::clock().cancel(p->boundTimer);
    if (outcome.code != CURLE_OK) {
        // Timed out or stopped here: make sure the transfer thread lets go of it too.
        CurlWorker* worker = m_worker;
        // Start and cancel are both queued from this thread to the same worker, so a cancel can't
        // overtake its start. An id the worker no longer holds is ignored there.
        QMetaObject::invokeMethod(
            worker, [worker, id] { worker->cancel(id); }, Qt::QueuedConnection);
    }
    p->outcome = outcome;
    p->done = true;
    if (p->waiter) {
        // Clears the waiter before resuming, since the caller's code runs inside this call. The
        // entry is already erased by now, so that code may start a new transfer.
        std::exchange(p->waiter, {}).resume();
    }
}

void CurlMulti::abortAll()
{
    // Takes the first entry afresh each round, because a resumed waiter may add or remove entries.
    while (!m_pending.empty()) {
        complete(m_pending.begin()->first,
                 CurlOutcome{CURLE_ABORTED_BY_CALLBACK, QStringLiteral("stopped")});
    }
}
