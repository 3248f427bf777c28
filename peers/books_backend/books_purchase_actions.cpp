// Actions on saved supplier documents: deleting a bill or order, voiding a bill, and the returns
// made against a bill.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_purchases.h"

#include <QHttpServerRequest>
#include <QRegularExpression>
#include <QUrlQuery>

namespace books {

namespace {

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

// The demo's one return: two croissants of FVB-2201 that arrived crushed.
QJsonObject demoReturn()
{
    const QJsonObject line{{QStringLiteral("variation_id"), purchasedemo::kCroissant},
                           {QStringLiteral("quantity"), 2},
                           {QStringLiteral("reason_code"), QStringLiteral("damaged_in_transit")},
                           {QStringLiteral("reason_note"), QStringLiteral("Box crushed")}};
    return QJsonObject{{QStringLiteral("ref_no"), QStringLiteral("DN-2201-1")},
                       {QStringLiteral("returned_at"), QStringLiteral("2026-01-05 10:30:00")},
                       {QStringLiteral("returned_by"), QStringLiteral("Sam Baker")},
                       {QStringLiteral("final_total"), QStringLiteral("2.48")},
                       {QStringLiteral("lines"), QJsonArray{line}}};
}

QHash<qint64, QJsonArray>& returnsBook(std::optional<QHash<qint64, QJsonArray>>& book)
{
    if (!book) {
        book = QHash<qint64, QJsonArray>{{purchasedemo::kPaidBill, {demoReturn()}}};
    }
    return *book;
}

} // namespace

QJsonArray BooksBackend::purchasePaymentRows(qint64 id)
{
    const std::optional<QJsonObject> doc = purchaseDocument(id);
    return doc ? doc->value(QStringLiteral("payment_lines")).toArray() : QJsonArray();
}

void BooksBackend::addPurchaseReturn(qint64 purchaseId, const QJsonObject& purchaseReturn)
{
    returnsBook(m_purchaseReturns)[purchaseId].append(purchaseReturn);
}

std::optional<Answer> BooksBackend::purchaseActionAnswer(const QByteArray& method,
                                                         const QString& path,
                                                         const QHttpServerRequest& request,
                                                         int business)
{
    static const QRegularExpression kDelete(QStringLiteral("^purchases/(\\d+)$"));
    static const QRegularExpression kVoid(QStringLiteral("^purchases/(\\d+)/void$"));
    if (method == "GET" && path == QStringLiteral("purchase-returns/for-purchase")) {
        const qint64 id =
            request.query().queryItemValue(QStringLiteral("transaction_id")).toLongLong();
        const QJsonArray rows = business == Catalogue::kBusinessId
                                    ? returnsBook(m_purchaseReturns).value(id)
                                    : QJsonArray();
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), rows}});
    }
    const QRegularExpressionMatch deleting =
        method == "DELETE" ? kDelete.match(path) : QRegularExpressionMatch();
    const QRegularExpressionMatch voiding =
        method == "POST" ? kVoid.match(path) : QRegularExpressionMatch();
    if (!deleting.hasMatch() && !voiding.hasMatch()) {
        return std::nullopt;
    }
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
    if (it->value(QStringLiteral("type")).toString() != QLatin1String("purchase")) {
        return purchaseNotFound();
    }
    // A void keeps the number and the lines, at zero, paid nothing.
    it->insert(QStringLiteral("final_total"), 0.0);
    it->insert(QStringLiteral("payment_lines"), QJsonArray());
    it->insert(QStringLiteral("payment_status"), QStringLiteral("void"));
    it->insert(QStringLiteral("is_void"), 1);
    return actionDone(QStringLiteral("Purchase voided"));
}

} // namespace books
