#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// Runs a database write and retries it while the file is locked by another writer: at most
// five attempts, waiting 100, 150, 225 and 338 ms between them on the app's clock (on the event
// loop, so other statements go on meanwhile). Any other failure, and a lock that outlasts the
// attempts, is handed back unchanged.
class DatabaseRetryHelper {
public:
    static constexpr int kMaxAttempts = 5;
    static constexpr int kFirstWaitMs = 100;

    // True for the errors a later attempt may get past: the file was locked by another writer.
    static bool isLockError(const QString& error);
    // The wait after `attempt` (1-based) failed: the previous one times 1.5, rounded half away
    // from zero.
    static int waitAfterAttempt(int attempt);

    template <typename T>
    static QCoro::Task<DbResult<T>>
    retryOperation(std::function<QCoro::Task<DbResult<T>>()> operation, QString label)
    {
        for (int attempt = 1;; ++attempt) {
            DbResult<T> r = co_await operation();
            if (!r.failed || !shouldRetry(label, r.error, attempt)) {
                co_return r;
            }
            co_await waitBeforeRetry(waitAfterAttempt(attempt));
        }
    }

private:
    // Logs the failure of `attempt`; true when another attempt follows.
    static bool shouldRetry(const QString& label, const QString& error, int attempt);
    static QCoro::Task<void> waitBeforeRetry(int ms);
};
