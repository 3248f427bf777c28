// Actions on saved supplier documents: deleting a bill or order and voiding a bill.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QRegularExpression>

namespace books {

namespace {

// Deletes or voids a document in the shared map returned by purchaseDocuments(), so later reads
// see the change at once. A request that is neither action yields nullopt, which leaves it
// unanswered here. Deleting takes bills and orders alike, while voiding is limited to bills and
// rewrites the stored document in place.
Answer purchaseNotFound()
{
    return Answer::json(
        404, QJsonObject{{QStringLiteral("success"), false},
                         {QStringLiteral("msg"), QStringLiteral("Purchase not found.")}});
}

Answer actionDone(const QString& msg)
{
    return Answer::json(200,
                        QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("msg"), msg}});
}

} // namespace

// An unknown id and a document without payment_lines, such as a demo order, both give an empty
// array, so the caller cannot tell them apart.
QJsonArray BooksBackend::purchasePaymentRows(qint64 id)
{
    const std::optional<QJsonObject> doc = purchaseDocument(id);
    return doc ? doc->value(QStringLiteral("payment_lines")).toArray() : QJsonArray();
}

std::optional<Answer> BooksBackend::purchaseActionAnswer(const QByteArray& method,
                                                         const QString& path, int business)
{
    static const QRegularExpression kDelete(QStringLiteral("^purchases/(\\d+)$"));
    static const QRegularExpression kVoid(QStringLiteral("^purchases/(\\d+)/void$"));
    const QRegularExpressionMatch deleting =
        method == "DELETE" ? kDelete.match(path) : QRegularExpressionMatch();
    const QRegularExpressionMatch voiding =
        method == "POST" ? kVoid.match(path) : QRegularExpressionMatch();
    if (!deleting.hasMatch() && !voiding.hasMatch()) {
        return std::nullopt;
    }
    // A digit string too long for 64 bits converts to 0 and is then looked up as id 0.
    const qint64 id = (deleting.hasMatch() ? deleting : voiding).captured(1).toLongLong();
    QMap<qint64, QJsonObject>& docs = purchaseDocuments();
    auto it = docs.find(id);
    if (business != Catalogue::kBusinessId || it == docs.end()) {
        return purchaseNotFound();
    }
    if (deleting.hasMatch()) {
        docs.erase(it);
        return actionDone(QStringLiteral("Purchase deleted"));
    }
    // A purchase order gets the same 404 as an unknown id. The check sits after the delete branch
    // because orders may be deleted.
    if (it->value(QStringLiteral("type")).toString() != QLatin1String("purchase")) {
        return purchaseNotFound();
    }
    // A void keeps the number and the lines, at zero, paid nothing.
    it->insert(QStringLiteral("final_total"), 0.0);
    // With the rows gone, purchasePaymentRows and paidOn report nothing paid for this bill.
    it->insert(QStringLiteral("payment_lines"), QJsonArray());
    it->insert(QStringLiteral("payment_status"), QStringLiteral("void"));
    it->insert(QStringLiteral("is_void"), 1);
    return actionDone(QStringLiteral("Purchase voided"));
}

} // namespace books
