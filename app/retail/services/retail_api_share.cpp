// The online link of an invoice, as the books make it.
#include "retail/services/retail_api.h"

#include <QJsonObject>

// A failed post keeps the backend's message and status; a blank message becomes "No link.".
QCoro::Task<RetailResult<QString>> RetailApi::invoiceUrl(QString invoiceNumber)
{
    const QString noLink = QStringLiteral("No link.");
    const QString path = QStringLiteral("get-invoice-url");
    QJsonObject body;
    body.insert(QStringLiteral("invoice_number"), invoiceNumber);
    const RetailResult<QJsonObject> posted = co_await postForMap(path, body);
    if (!posted.ok()) {
        const QString msg = posted.msg().value_or(QString()).trimmed();
        RetailResult<QString> failed =
            RetailResult<QString>::failure(msg.isEmpty() ? noLink : msg, posted.status());
        co_return failed;
    }
    // data() is read only after ok() has been checked. A missing envelope converts to an empty
    // object, so it ends in the same empty link as a missing or non-text url.
    const QJsonValue url =
        posted.data()->value(QStringLiteral("envelope")).toObject().value(QStringLiteral("url"));
    const QString link = url.isString() ? url.toString().trimmed() : QString();
    // The word "null" sent as text counts as no link.
    if (link.isEmpty() || link == QStringLiteral("null")) {
        RetailResult<QString> failed = RetailResult<QString>::failure(noLink);
        co_return failed;
    }
    RetailResult<QString> ok = RetailResult<QString>::success(link);
    co_return ok;
}
