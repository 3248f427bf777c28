/*
 * Asks the books for the next invoice number, for one location if given, and leaves reading the
 * answer to InvoiceHeaderRules::nextNumberOf().
 */
#include "retail/sales/invoice_header_rules.h"
#include "retail/services/retail_api.h"

// A successful result can still hold nullopt, so callers must check both levels.
QCoro::Task<RetailResult<std::optional<QString>>> RetailApi::nextInvoiceNumber(
    std::optional<int> locationId)
{
    std::optional<Query> query;
    if (locationId) {
        query = Query{{QStringLiteral("location_id"), QString::number(*locationId)}};
    }
    const std::function<std::optional<QString>(const QJsonValue&)> parse =
        [](const QJsonValue& body) { return InvoiceHeaderRules::nextNumberOf(body); };
    const QString path = QStringLiteral("qb/next-invoice-number");
    RetailResult<std::optional<QString>> result =
        co_await get<std::optional<QString>>(path, parse, query);
    co_return result;
}
