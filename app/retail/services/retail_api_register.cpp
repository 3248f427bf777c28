// An account's register and the reclassifying of its rows.
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountRegister(qint64 accountId,
                                                                  QString endDate,
                                                                  QString startDate)
{
    Q_UNUSED(accountId);
    Q_UNUSED(endDate);
    Q_UNUSED(startDate);
    co_return RetailResult<QJsonObject>::failure(QStringLiteral("Not ready."));
}

QJsonObject RetailApi::reclassifyBody(std::optional<qint64> accountId,
                                      std::optional<qint64> classId, bool clearClass,
                                      bool clearProject, std::optional<qint64> projectId,
                                      const QList<qint64>& rowIds)
{
    Q_UNUSED(accountId);
    Q_UNUSED(classId);
    Q_UNUSED(clearClass);
    Q_UNUSED(clearProject);
    Q_UNUSED(projectId);
    Q_UNUSED(rowIds);
    return {};
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::reclassifyLedgerRows(
    std::optional<qint64> accountId, std::optional<qint64> classId, bool clearClass,
    bool clearProject, std::optional<qint64> projectId, QList<qint64> rowIds)
{
    Q_UNUSED(accountId);
    Q_UNUSED(classId);
    Q_UNUSED(clearClass);
    Q_UNUSED(clearProject);
    Q_UNUSED(projectId);
    Q_UNUSED(rowIds);
    co_return RetailResult<QJsonObject>::failure(QStringLiteral("Not ready."));
}
