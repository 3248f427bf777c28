#include "helpers/database_retry_helper.h"

#include <QDebug>

bool DatabaseRetryHelper::isLockError(const QString& error)
{
    return error.contains(QLatin1String("database is locked")) ||
           error.contains(QLatin1String("SQLITE_BUSY")) ||
           error.contains(QLatin1String("sqlite_error: 5"));
}

void DatabaseRetryHelper::logFailure(const QString& label, const QString& error)
{
    if (isLockError(error)) {
        qWarning().noquote() << "❌ " + label + " failed after 1 attempts: " + error;
    } else {
        qWarning().noquote() << "❌ " + label + " failed with non-lock error: " + error;
    }
}
