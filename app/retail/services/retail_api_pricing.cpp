// A contact's open balance, as the sales editor's credit check reads it.
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<double>> RetailApi::contactOpenBalance(QString contactId, bool supplier)
{
    const RetailResult<QMap<QString, double>> balances = co_await contactBalances(supplier);
    if (!balances.ok()) {
        // The failure text passed the closing-date password check when it was made.
        const QString message = balances.msg().value_or(QString());
        co_return RetailResult<double>::failure(message, balances.status());
    }
    const double open = balances.data().value_or(QMap<QString, double>()).value(contactId, 0.0);
    co_return RetailResult<double>::success(open);
}
