// The general ledger's read.
#include "retail/services/retail_api.h"

// Reads the general ledger for a date range; dates and limit are sent each time, the account only
// when given.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingGeneralLedger(
    QString startDate, QString endDate, std::optional<qint64> accountId, int limit, QString search)
{
    Query q{{QStringLiteral("start_date"), startDate}, {QStringLiteral("end_date"), endDate}};
    if (accountId) {
        q.append({QStringLiteral("account_id"), QString::number(*accountId)});
    }
    q.append({QStringLiteral("limit"), QString::number(limit)});
    const QString trimmed = search.trimmed();
    // A search of spaces only is trimmed to nothing and left out.
    if (!trimmed.isEmpty()) {
        q.append({QStringLiteral("search"), trimmed});
    }
    return get<QJsonObject>(QStringLiteral("accounting/general-ledger"), asMap, q);
}
