/*
 * Holds the decisions behind the retry loop: which error texts mean a lock, whether another
 * attempt follows, and how long to wait first. A write that stays locked spends 100 + 150 + 225 +
 * 338 = 813 ms waiting before it is given up.
 */
#include "helpers/database_retry_helper.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDebug>

#include <cmath>

bool DatabaseRetryHelper::isLockError(const QString& error)
{
    return error.contains(QLatin1String("database is locked")) ||
           error.contains(QLatin1String("SQLITE_BUSY")) ||
           error.contains(QLatin1String("sqlite_error: 5"));
}

int DatabaseRetryHelper::waitAfterAttempt(int attempt)
{
    int wait = kFirstWaitMs;
    // Rounding happens at each step, on the already rounded wait: for attempt 4 the values run
    // 100, 150, 225, then 337.5 becomes 338.
    for (int i = 1; i < attempt; ++i) {
        wait = int(std::lround(wait * 1.5));
    }
    return wait;
}

bool DatabaseRetryHelper::shouldRetry(const QString& label, const QString& error, int attempt)
{
    // Checked before the attempt count, so a non-lock error on the last attempt is logged as such.
    if (!isLockError(error)) {
        qWarning().noquote() << "❌ " + label + " failed with non-lock error: " + error;
        return false;
    }
    if (attempt >= kMaxAttempts) {
        qWarning().noquote() << "❌ " + label + " failed after " + QString::number(kMaxAttempts) +
                                    " attempts: " + error;
        return false;
    }
    qInfo().noquote() << QStringLiteral("⏳ %1 locked, retrying in %2ms (attempt %3/%4)")
                             .arg(label)
                             .arg(waitAfterAttempt(attempt))
                             .arg(attempt)
                             .arg(kMaxAttempts);
    return true;
}

QCoro::Task<void> DatabaseRetryHelper::waitBeforeRetry(int ms)
{
    co_await platform::clock().sleep(std::chrono::milliseconds(ms));
}
