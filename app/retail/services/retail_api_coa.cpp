// Upkeep of the chart of accounts: merging two accounts and making one inactive or active again.
#include "retail/services/retail_api.h"

// The direction matters: the first id is sent as the account to merge from and the second as the
// one to merge into. Both have the same type, so the compiler won't notice a swap.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::mergeAccounts(qint64 fromAccountId,
                                                                qint64 intoAccountId)
{
    QJsonObject body;
    body.insert(QStringLiteral("from_account_id"), fromAccountId);
    body.insert(QStringLiteral("into_account_id"), intoAccountId);
    return postForMap(QStringLiteral("accounting/accounts/merge"), body);
}

QCoro::Task<RetailResult<bool>> RetailApi::setAccountStatus(bool active, qint64 accountId)
{
    QJsonObject body;
    // The inactive state is spelled "deactivated" on the wire, not "inactive".
    body.insert(QStringLiteral("status"),
                active ? QStringLiteral("active") : QStringLiteral("deactivated"));
    return postJson(QStringLiteral("accounting/accounts/") + QString::number(accountId) +
                        QStringLiteral("/status"),
                    body);
}
