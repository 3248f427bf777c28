// Opening and deleting sales documents.
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QJsonObject>> RetailApi::documentById(qint64 id)
{
    (void)id;
    co_return RetailResult<QJsonObject>::failure(QStringLiteral("That document could not be opened."));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::expense(qint64 id)
{
    (void)id;
    co_return RetailResult<QJsonObject>::failure(QStringLiteral("That expense could not be loaded."));
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteInvoice(QString id)
{
    (void)id;
    co_return RetailResult<bool>::failure(QStringLiteral("The invoice was not deleted."));
}
