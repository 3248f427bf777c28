#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// Runs a database write and hands back its result, logging a failure under the caller's label.
// This form makes one attempt; waiting and retrying while the file is locked come with the
// database facade.
class DatabaseRetryHelper {
public:
    // True for the errors a later attempt may get past: the file was locked by another writer.
    static bool isLockError(const QString& error);

    template <typename T>
    static QCoro::Task<DbResult<T>>
    retryOperation(std::function<QCoro::Task<DbResult<T>>()> operation, QString label)
    {
        DbResult<T> r = co_await operation();
        if (r.failed) {
            logFailure(label, r.error);
        }
        co_return r;
    }

private:
    static void logFailure(const QString& label, const QString& error);
};
