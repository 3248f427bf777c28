// Estimates, pending invoices and sales orders: drafts kept by `sell` that post nothing, and
// POST `sales-orders` for a named customer.
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace books {

namespace {

// Stores draft sales and sales orders and gives each its number, without posting to the ledger. A
// draft is already in `m_sales` when `draftAnswer` derives its number from the id, records it and
// shapes the reply; a sales order is validated, numbered and appended within `salesOrderAnswer`.
// Order ids follow the size of `m_salesOrders`, so demo orders and posted orders share one
// sequence. `addDemoEstimates` goes through the same numbering to seed one of each.
QString textOf(const QJsonValue& value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

Answer refused(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), 0},
                                            {QStringLiteral("msg"), msg}});
}

} // namespace

// Reads only a stated status and compares it exactly; a sale without one is not a draft here.
bool BooksBackend::isDraftSale(const QJsonObject& sale)
{
    return sale.value(QStringLiteral("status")).toString() == QLatin1String("draft");
}

// Has a lasting effect besides the reply: it records the draft's number under the sale's id. The
// reply's shape follows `m_draftForm`, so a caller can be exercised against several forms of the
// same success.
Answer BooksBackend::draftAnswer(int id, const QJsonObject& sale)
{
    // Going through text accepts both 1 and "1" as the quotation flag.
    const bool estimate = textOf(sale.value(QStringLiteral("is_quotation"))) == QLatin1String("1");
    // The id is padded to five digits: sale 12 becomes EST-00012 as an estimate and PND-00012
    // otherwise.
    const QString number =
        QStringLiteral("%1-%2").arg(estimate ? QStringLiteral("EST") : QStringLiteral("PND"))
            .arg(id, 5, 10, QLatin1Char('0'));
    // Recorded before the reply is chosen, so the draft has its number even when the reply does
    // not carry it.
    m_saleNumbers.insert(id, number);
    const QJsonObject withNumber{{QStringLiteral("id"), id}, {QStringLiteral("invoice_no"), number}};
    switch (m_draftForm) {
    case DraftAnswerForm::dataList:
        break;
    case DraftAnswerForm::bareList:
        return Answer::json(201, QJsonArray{withNumber});
    case DraftAnswerForm::refNoOnly:
        return Answer::json(201, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("data"),
                                              QJsonArray{QJsonObject{
                                                  {QStringLiteral("id"), id},
                                                  {QStringLiteral("ref_no"), number}}}}});
    // A success status with a plain-text body: the draft is stored, yet the client finds no JSON
    // to read an id from.
    case DraftAnswerForm::undecodable:
        return Answer::text(201, "Draft stored", "text/plain");
    }
    return Answer::json(201, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"), QStringLiteral("Draft saved.")},
                                         {QStringLiteral("data"), QJsonArray{withNumber}}});
}

// Checks run in a fixed order: path, credentials, customer, products, then each product line.
// Nothing is stored until they have all passed, so a refused order uses up no id.
std::optional<Answer> BooksBackend::salesOrderAnswer(const QByteArray& method,
                                                     const QString& path,
                                                     const QHttpServerRequest& request)
{
    if (method != "POST" || path != QStringLiteral("sales-orders")) {
        return std::nullopt;
    }
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    // An unknown Authorization value yields an empty entry, whose default of 0 reads as no access,
    // the same as a stored 0.
    if (m_credentials.value(authorization).value(0, 0) == 0) {
        return Answer::json(401, QJsonObject{{QStringLiteral("message"),
                                              QStringLiteral("Unauthenticated.")}});
    }
    const QJsonDocument doc = QJsonDocument::fromJson(request.body());
    const QJsonObject order = doc.object();
    // The customer may come as a number or as text; null, a missing field and blanks all end up
    // empty and are refused.
    const QString contact = textOf(order.value(QStringLiteral("contact_id"))).trimmed();
    if (contact.isEmpty()) {
        return refused(422, QStringLiteral("A sales order needs a customer."));
    }
    const QJsonArray products = order.value(QStringLiteral("products")).toArray();
    if (products.isEmpty()) {
        return refused(422, QStringLiteral("A sales order needs at least one product."));
    }
    for (const QJsonValue& line : products) {
        // Stricter than the customer field: a variation sent as the text "1" is refused, as is a
        // line that is not an object.
        if (!line.toObject().value(QStringLiteral("variation_id")).isDouble()) {
            return refused(422, QStringLiteral("Each product needs its variation."));
        }
    }
    // The first order gets id 9301 and reference SO-0101, since 9301 - 9300 + 100 is 101, padded
    // to four digits.
    const qint64 id = 9300 + m_salesOrders.size() + 1;
    const QString refNo =
        QStringLiteral("SO-%1").arg(id - 9300 + 100, 4, 10, QLatin1Char('0'));
    QJsonObject kept = order;
    // These inserts replace fields of the same name in the request, so a client cannot choose its
    // own id, reference or status.
    kept.insert(QStringLiteral("id"), id);
    kept.insert(QStringLiteral("ref_no"), refNo);
    kept.insert(QStringLiteral("status"), QStringLiteral("ordered"));
    m_salesOrders.append(kept);
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"),
                                          QStringLiteral("Sales order created.")},
                                         {QStringLiteral("data"),
                                          QJsonObject{{QStringLiteral("id"), id},
                                                      {QStringLiteral("ref_no"), refNo}}}});
}

void BooksBackend::addDemoEstimates()
{
    // An estimate for Avery Chen, kept as a draft sale, with a site photo and a drawing.
    const QJsonObject estimate{
        {"contact_id", "2"},
        {"location_id", "1"},
        {"status", "draft"},
        {"is_quotation", 1},
        {"sub_status", "quotation"},
        {"payment_status", "due"},
        {"transaction_date", "2026-12-10 09:30:00"},
        {"final_total", "22.50"},
        {"products", QJsonArray{QJsonObject{{"product_id", 1}, {"variation_id", 1},
                                            {"quantity", 5}, {"unit_price", 4.5}}}},
        {"payments", QJsonArray{}}};
    // The append must come first: the id is the list size after it, and the number and both
    // attachments hang on that id.
    m_sales.append(estimate);
    const int id = static_cast<int>(m_sales.size());
    // Called only to record the estimate's number; the reply is dropped.
    draftAnswer(id, estimate);
    attachDemoFile(1, QStringLiteral("transaction"), id, QStringLiteral("site-photo.png"));
    attachDemoFile(1, QStringLiteral("transaction"), id, QStringLiteral("counter-drawing.pdf"));

    // An open sales order for Noah Tremblay, nothing delivered yet.
    const qint64 orderId = 9300 + m_salesOrders.size() + 1;
    const QJsonObject order{
        {"id", orderId},
        {"type", "sales_order"},
        {"status", "ordered"},
        {"ref_no", QStringLiteral("SO-%1").arg(orderId - 9300 + 100, 4, 10, QLatin1Char('0'))},
        {"contact_id", 5},
        {"contact", QJsonObject{{"id", 5}, {"name", "Noah Tremblay"}}},
        {"transaction_date", "2026-12-11 15:00:00"},
        {"final_total", "13.50"},
        {"sell_lines",
         QJsonArray{QJsonObject{{"id", orderId * 10 + 1}, {"variation_id", 1},
                                {"quantity", "3.0000"}, {"so_quantity_invoiced", "0.0000"},
                                {"unit_price", "4.50"}, {"unit_price_before_discount", "4.50"}}}}};
    m_salesOrders.append(order);
    // The order is kept in two places: the list that numbers orders, and the stored sales, where
    // it can be looked up as a document.
    addStoredSale(order);
}

} // namespace books
