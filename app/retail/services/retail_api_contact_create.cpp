// Contacts the name fields add on the books backend.
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QJsonObject>> RetailApi::createContact(QJsonObject body)
{
    Q_UNUSED(body);
    co_return RetailResult<QJsonObject>::failure(QStringLiteral("The name could not be saved."));
}
