/*
 * Fetches the consolidated day for one date, passed on exactly as given.
 */
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QJsonObject>> RetailApi::consolidatedDay(QString day)
{
    const Query query{{QStringLiteral("date"), day}};
    return get<QJsonObject>(QStringLiteral("accounting/consolidated-day"), asMap, query);
}
