#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>

struct CurlOutcome {
    CURLcode code = CURLE_OK;
    QString error; // libcurl's text and detail when code != CURLE_OK

    bool ok() const { return code == CURLE_OK; }
};

// One libcurl transfer and everything its options point to; freed on the transfer thread when
// libcurl is done with it.
class CurlJob {
public:
    CurlJob();
    virtual ~CurlJob();
    CurlJob(const CurlJob&) = delete;
    CurlJob& operator=(const CurlJob&) = delete;

    CURL* easy() const { return m_easy; }
    char* errorBuffer() { return m_errorBuffer; }

private:
    CURL* m_easy = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};

class CurlWorker;

// Runs libcurl transfers through its multi interface, driven by socket notifiers and a timer on
// one transfer thread of its own: libcurl waits for some protocol replies (the answer to a
// message's end in SMTP) inside its own calls, and that must never stall the UI thread. Results
// come back on the UI thread. One instance for the process.
class CurlMulti final : public QObject {
public:
    static CurlMulti& instance();

    // Runs `job` to the end. After `bound` of the platform clock's time the transfer is dropped
    // and reported as timed out.
    QCoro::Task<CurlOutcome> perform(std::shared_ptr<CurlJob> job, std::chrono::milliseconds bound);

    int activeTransfers() const { return static_cast<int>(m_pending.size()); }

private:
    struct Pending;
    struct Awaiter;
    friend class CurlWorker;

    CurlMulti();
    void complete(quint64 id, const CurlOutcome& outcome);
    void abortAll();

    CurlWorker* m_worker = nullptr;
    quint64 m_nextId = 1;
    std::map<quint64, std::shared_ptr<Pending>> m_pending;
};
