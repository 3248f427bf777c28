#include "utils/curl_multi.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QSocketNotifier>

#include <coroutine>
#include <vector>

struct CurlMulti::Transfer {
    CURL* easy = nullptr;
    std::coroutine_handle<> waiter;
    CurlOutcome outcome;
    bool done = false;
    int boundTimer = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

struct CurlMulti::Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct CurlMulti::Awaiter {
    std::shared_ptr<Transfer> transfer;
    bool await_ready() const noexcept { return transfer->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { transfer->waiter = h; }
    void await_resume() const noexcept {}
};

namespace {

// A notifier may be the one whose signal is being delivered: stop it now, delete it later.
void retireNotifier(QSocketNotifier*& n)
{
    if (n) {
        n->setEnabled(false);
        n->deleteLater();
        n = nullptr;
    }
}

} // namespace

CurlMulti& CurlMulti::instance()
{
    static CurlMulti* multi = [] {
        auto* m = new CurlMulti;
        // Transfers of a finished test end with it; the handle itself lives on.
        platform::onReset([m] { m->abortAll(); });
        return m;
    }();
    return *multi;
}

CurlMulti::CurlMulti()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    abortAll();
    curl_multi_cleanup(m_multi);
}

QCoro::Task<CurlOutcome> CurlMulti::perform(CURL* easy, std::chrono::milliseconds bound)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->easy = easy;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const CURLMcode added = curl_multi_add_handle(m_multi, easy);
    if (added != CURLM_OK) {
        co_return CurlOutcome{CURLE_FAILED_INIT, QString::fromUtf8(curl_multi_strerror(added))};
    }
    m_transfers[easy] = transfer;
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
    transfer->boundTimer = platform::clock().singleShot(bound, this, [this, easy, seconds] {
        finish(easy, CURLE_OPERATION_TIMEDOUT,
               QStringLiteral("no answer within %1 seconds").arg(seconds));
    });
    co_await Awaiter{transfer};
    co_return transfer->outcome;
}

int CurlMulti::onSocket(CURL*, curl_socket_t s, int what, void* self, void*)
{
    auto* multi = static_cast<CurlMulti*>(self);
    if (what == CURL_POLL_REMOVE) {
        multi->unwatch(s);
    } else {
        multi->watch(s, what);
    }
    return 0;
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* self)
{
    auto* multi = static_cast<CurlMulti*>(self);
    // libcurl's own protocol timeouts: real time, like its socket I/O.
    if (timeoutMs < 0) {
        multi->m_timer.stop();
    } else {
        multi->m_timer.start(static_cast<int>(timeoutMs));
    }
    return 0;
}

void CurlMulti::watch(curl_socket_t s, int what)
{
    auto& w = m_watches[s];
    if (!w) {
        w = std::make_unique<Watch>();
    }
    const bool wantRead = what & CURL_POLL_IN;
    const bool wantWrite = what & CURL_POLL_OUT;
    if (wantRead && !w->read) {
        w->read = new QSocketNotifier(s, QSocketNotifier::Read, this);
        connect(w->read, &QSocketNotifier::activated, this,
                [this, s] { drive(s, CURL_CSELECT_IN); });
    } else if (!wantRead) {
        retireNotifier(w->read);
    }
    if (wantWrite && !w->write) {
        w->write = new QSocketNotifier(s, QSocketNotifier::Write, this);
        connect(w->write, &QSocketNotifier::activated, this,
                [this, s] { drive(s, CURL_CSELECT_OUT); });
    } else if (!wantWrite) {
        retireNotifier(w->write);
    }
}

void CurlMulti::unwatch(curl_socket_t s)
{
    auto it = m_watches.find(s);
    if (it == m_watches.end()) {
        return;
    }
    retireNotifier(it->second->read);
    retireNotifier(it->second->write);
    m_watches.erase(it);
}

void CurlMulti::drive(curl_socket_t s, int flags)
{
    int running = 0;
    curl_multi_socket_action(m_multi, s, flags, &running);
    collectFinished();
}

void CurlMulti::collectFinished()
{
    std::vector<std::pair<CURL*, CURLcode>> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
            finished.emplace_back(msg->easy_handle, msg->data.result);
        }
    }
    for (const auto& [easy, code] : finished) {
        finish(easy, code, QString());
    }
}

void CurlMulti::finish(CURL* easy, CURLcode code, const QString& detail)
{
    auto it = m_transfers.find(easy);
    if (it == m_transfers.end()) {
        return;
    }
    std::shared_ptr<Transfer> t = it->second;
    m_transfers.erase(it);
    platform::clock().cancel(t->boundTimer);
    curl_multi_remove_handle(m_multi, easy);

    t->outcome.code = code;
    if (code != CURLE_OK) {
        QString text = QString::fromUtf8(curl_easy_strerror(code));
        const QString more = detail.isEmpty() ? QString::fromUtf8(t->errorBuffer) : detail;
        if (!more.isEmpty() && more != text) {
            text += QStringLiteral(": ") + more.trimmed();
        }
        t->outcome.error = text;
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    t->done = true;
    if (t->waiter) {
        std::exchange(t->waiter, {}).resume();
    }
}

void CurlMulti::abortAll()
{
    while (!m_transfers.empty()) {
        finish(m_transfers.begin()->first, CURLE_ABORTED_BY_CALLBACK,
               QStringLiteral("stopped"));
    }
}
