// The posting map: the ledger accounts the journal editor and the purchase forms post to.
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QJsonObject>> RetailApi::postingMap()
{
    RetailResult<QJsonObject> result =
        co_await get<QJsonObject>(QStringLiteral("accounting/posting-map"), asMap);
    co_return result;
}
