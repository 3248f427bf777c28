#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>

class QSocketNotifier;

struct CurlOutcome {
    CURLcode code = CURLE_OK;
    QString error; // libcurl's text and detail when code != CURLE_OK

    bool ok() const { return code == CURLE_OK; }
};

// Runs libcurl transfers on the Qt event loop: libcurl's multi interface driven by socket
// notifiers and a timer, so nothing blocks the UI thread. One instance for the process.
class CurlMulti final : public QObject {
public:
    static CurlMulti& instance();
    ~CurlMulti() override;

    // Runs `easy` to the end. After `bound` of the platform clock's time the transfer is dropped
    // and reported as timed out. The caller keeps `easy` and what it points to alive until the
    // task completes.
    QCoro::Task<CurlOutcome> perform(CURL* easy, std::chrono::milliseconds bound);

    int activeTransfers() const { return static_cast<int>(m_transfers.size()); }

private:
    struct Transfer;
    struct Watch;
    struct Awaiter;

    CurlMulti();
    static int onSocket(CURL* easy, curl_socket_t s, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t s, int what);
    void unwatch(curl_socket_t s);
    void drive(curl_socket_t s, int flags);
    void collectFinished();
    void finish(CURL* easy, CURLcode code, const QString& detail);
    void abortAll();

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    std::map<CURL*, std::shared_ptr<Transfer>> m_transfers;
    std::map<curl_socket_t, std::unique_ptr<Watch>> m_watches;
};
