#pragma once

#include "database_helper/local_db_engine.h"

#include <QCoroTask>

#include <chrono>

// The till's printers and the books backend. The download brings the printers the backend holds
// for the till's business location into the till's own `printers` table (never through a
// server till), matched by connection type and name; it never touches a row edited here and not
// yet pushed (`is_offline` 1), never deletes and never changes `is_default`. One download runs at
// a time in the process: a call while one runs returns at once. A client till downloads none:
// its printers are the server till's.
class SyncPrinters {
public:
    // The download request's time limit: a request that hangs must not hold back every later
    // download.
    static constexpr std::chrono::milliseconds kRequestLimit{20'000};

    explicit SyncPrinters(LocalDbEngine engine = LocalDbEngine()) : m_engine(engine) {}

    // Completes without a value; a failure ends the run with one "[SYNC_PRINTER]" log line.
    QCoro::Task<void> getPrinter();
    // The upload of the printers added, edited or deleted here (`is_offline` 1), one row at a
    // time, each by its rowid: a known printer to `update-printer/<id>`, a new one to
    // `store-printer` under the row's own Idempotency-Key (`upload_key`, kept until the id is
    // stored). The mark is cleared only while `updated_at` still holds the value that was sent,
    // so a change made during the request is sent by the next run. One upload runs at a time.
    QCoro::Task<void> sendPrinter();

    static bool downloading();
    static bool uploading();

private:
    LocalDbEngine m_engine;
};
