// Deleting and voiding a saved bill.
#include "retail/services/retail_api.h"

#include <QJsonObject>

namespace {

// Only a whole number above 0 enters a path.
std::optional<QString> billPathId(const QString& id)
{
    // Text that is not a number, or one too large for 64 bits, clears `ok`. The path gets the
    // number written out again and not the caller's text, so " 0042 " becomes "42", while "0",
    // "-3" and "12a" give nothing.
    bool ok = false;
    const qint64 n = id.trimmed().toLongLong(&ok);
    return ok && n > 0 ? std::optional<QString>(QString::number(n)) : std::nullopt;
}

} // namespace

QCoro::Task<RetailResult<bool>> RetailApi::deletePurchase(QString id)
{
    const QString fallback = QStringLiteral("That purchase could not be deleted.");
    const std::optional<QString> n = billPathId(id);
    // An unusable id ends here, before any request is sent.
    if (!n) {
        co_return RetailResult<bool>::failure(fallback);
    }
    const QString path = QStringLiteral("purchases/") + *n;
    auto sent = deleteDocument(path, fallback);
    const RetailResult<bool> r = co_await std::move(sent);
    co_return moved(r);
}

QCoro::Task<RetailResult<bool>> RetailApi::voidPurchase(QString id)
{
    const std::optional<QString> n = billPathId(id);
    if (!n) {
        co_return RetailResult<bool>::failure(QStringLiteral("The server refused the change."));
    }
    // Unlike a deletion, voiding is a POST to the bill's own "/void" path, with an empty object as
    // its body.
    const QString path = QStringLiteral("purchases/") + *n + QStringLiteral("/void");
    auto sent = postJson(path, QJsonObject());
    const RetailResult<bool> r = co_await std::move(sent);
    co_return moved(r);
}
