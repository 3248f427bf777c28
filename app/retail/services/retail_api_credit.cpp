#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QJsonObject>> RetailApi::contactCredit(QString contactId,
                                                                std::optional<qint64> excludeTransactionId)
{
    Q_UNUSED(contactId);
    Q_UNUSED(excludeTransactionId);
    co_return RetailResult<QJsonObject>::failure(QStringLiteral("Not built yet."));
}
