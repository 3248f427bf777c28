/*
 * Reads one account's ledger and the cash flow statement for a span of dates, each as a map. Both
 * only build a query and hand it to the shared get.
 */
#include "retail/services/retail_api.h"

// The end date comes before the start date here, while accountingCashFlow takes the start first.
// Both are plain strings, so swapped arguments still compile.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingLedger(qint64 accountId,
                                                                   QString endDate,
                                                                   QString startDate)
{
    // The id enters the path only as an integer.
    const QString path = QStringLiteral("accounting/ledger/") + QString::number(accountId);
    const Query query{{QStringLiteral("start_date"), startDate},
                      {QStringLiteral("end_date"), endDate},
                      {QStringLiteral("group_receipts"), QStringLiteral("1")}};
    return get<QJsonObject>(path, asMap, query);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingCashFlow(QString startDate,
                                                                     QString endDate)
{
    const Query query{{QStringLiteral("start_date"), startDate},
                      {QStringLiteral("end_date"), endDate}};
    return get<QJsonObject>(QStringLiteral("accounting/cash-flow"), asMap, query);
}
