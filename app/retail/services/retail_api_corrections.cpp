// The books calls of correcting a saved invoice: the write-off of items removed as damaged.
#include "retail/services/retail_api.h"
#include "retail/services/books_session.h"

#include <QJsonArray>
#include <QJsonObject>

// Posts one stock adjustment to the books and answers with a reference text for it. The body
// carries location, type, direction and the product lines each time, while note, source
// transaction, date, reference, account and origin are added only when given. A failed post passes
// on its message and status; a successful one yields the reference found in the answer.
QCoro::Task<RetailResult<QString>> RetailApi::createStockAdjustment(StockAdjustmentArgs args)
{
    QJsonObject body;
    // A location in the arguments wins; the session's till location is used only when none is
    // given.
    const qint64 location = args.locationId.value_or(BooksSession::tillLocationId());
    body.insert(QStringLiteral("location_id"), location);
    body.insert(QStringLiteral("adjustment_type"), args.adjustmentType);
    body.insert(QStringLiteral("direction"), args.direction);
    if (!args.note.isEmpty()) {
        body.insert(QStringLiteral("additional_notes"), args.note);
    }
    if (!args.sourceTransactionId.trimmed().isEmpty()) {
        body.insert(QStringLiteral("source_transaction_id"), args.sourceTransactionId.trimmed());
    }
    if (args.date) {
        body.insert(QStringLiteral("transaction_date"), args.date->toString(Qt::ISODate));
    }
    if (!args.refNo.isEmpty()) {
        body.insert(QStringLiteral("ref_no"), args.refNo);
    }
    if (args.adjustmentAccountId) {
        body.insert(QStringLiteral("adjustment_account_id"), *args.adjustmentAccountId);
    }
    if (!args.origin.isEmpty()) {
        body.insert(QStringLiteral("origin"), args.origin);
    }
    QJsonArray products;
    for (const QVariantMap& line : args.products) {
        products.append(QJsonObject::fromVariantMap(line));
    }
    body.insert(QStringLiteral("products"), products);
    const QString path = QStringLiteral("stock-adjustments");
    const RetailResult<QJsonObject> sent = co_await postForMap(path, body);
    if (!sent.ok()) {
        co_return RetailResult<QString>::failure(sent.msg().value_or(QString()), sent.status());
    }
    const QJsonObject answer = sent.data().value_or(QJsonObject());
    QString ref = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("ref_no")).toString();
    // The reference is looked for under data first, then under envelope. A missing level reads as
    // an empty object, so neither lookup can fail.
    if (ref.isEmpty()) {
        ref = answer.value(QStringLiteral("envelope")).toObject().value(QStringLiteral("ref_no")).toString();
    }
    // The post has succeeded by now, so a missing reference does not turn it into a failure; the
    // caller still gets a non-empty text.
    if (ref.trimmed().isEmpty()) {
        ref = QStringLiteral("recorded");
    }
    co_return RetailResult<QString>::success(ref);
}
