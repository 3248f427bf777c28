// Estimates, pending invoices and sales orders on the books.
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QString>> RetailApi::createQuotation(bool, std::optional<qint64>, double,
                                                              double, double)
{
    lastQuotationId.reset();
    co_return RetailResult<QString>::failure(QStringLiteral("Quotation failed: not ready"));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::createSalesOrder(QString, QJsonArray, double,
                                                                   double)
{
    co_return RetailResult<QJsonObject>::failure(
        QStringLiteral("Network error — sales order NOT created: not ready"));
}
