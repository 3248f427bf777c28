// `get-hold-sell`: the hold records of one order, as the books keep them. Several records may claim
// the same order (a till stored the hold again under another number); each comes as a row with its
// own id, local number, invoice number and time of change.
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace books {

// Serves the hold records of one order from two stores: rows added here, kept in m_extraHoldRows,
// and the records in m_holdRecords. holdLookupAnswer() checks access and the lookup mode, then
// holdRowsFor() joins the matching rows, the added ones first, and the mode may reshape each
// summary before it is sent. Rows added here may share an order, and get an id only when they
// bring none. The online orders added alongside go into m_sales and play no part in the lookup.
void BooksBackend::addHoldRow(const QJsonObject& row)
{
    QJsonObject r = row;
    if (!r.contains(QStringLiteral("id"))) {
        r.insert(QStringLiteral("id"), ++m_nextHoldRowId);
    }
    m_extraHoldRows.append(r);
}

int BooksBackend::addOnlineOrder(const QJsonObject& sale)
{
    // Works on a copy, and overwrites any source the caller gave.
    QJsonObject order = sale;
    order.insert(QStringLiteral("source"), QStringLiteral("online"));
    m_sales.append(order);
    // The id is the order's position counted from 1, so it must be read after the append: the
    // first sale gets 1.
    const int id = static_cast<int>(m_sales.size());
    m_saleNumbers.insert(id, saleNumberFor(order, id));
    return id;
}

// The total must agree with the line: 2 at 4.50 make 9.00.
int BooksBackend::addDemoOnlineOrder()
{
    return addOnlineOrder(QJsonObject{
        {QStringLiteral("contact_id"), 1},
        {QStringLiteral("payment_status"), QStringLiteral("paid")},
        {QStringLiteral("final_total"), QStringLiteral("9.00")},
        {QStringLiteral("products"),
         QJsonArray{QJsonObject{{QStringLiteral("product_id"), 1},
                                {QStringLiteral("variation_id"), 1},
                                {QStringLiteral("quantity"), 2},
                                {QStringLiteral("unit_price"), QStringLiteral("4.50")}}}}});
}

QList<QJsonObject> BooksBackend::holdRowsFor(const QString& orderId, int business) const
{
    QList<QJsonObject> rows;
    for (const QJsonObject& r : m_extraHoldRows) {
        const QJsonValue b = r.value(QStringLiteral("business_id"));
        // An added row without a business_id matches every business; one that has it must match.
        if (!b.isUndefined() && b.toVariant().toInt() != business) {
            continue;
        }
        // Compared as text, so an order_id stored as the number 15 matches "15" in the query.
        if (r.value(QStringLiteral("order_id")).toVariant().toString() == orderId) {
            rows.append(r);
        }
    }
    // Stored records get no such leniency: a missing business_id reads as 0 and so fails for any
    // real business.
    for (const QJsonObject& r : storedHoldRecords()) {
        if (r.value(QStringLiteral("business_id")).toVariant().toInt() == business &&
            r.value(QStringLiteral("order_id")).toVariant().toString() == orderId) {
            rows.append(r);
        }
    }
    return rows;
}

// The records stored through `store-hold-sell` (one per order, the latest), as rows numbered by
// their order.
QList<QJsonObject> BooksBackend::storedHoldRecords() const
{
    QList<QJsonObject> rows;
    for (auto it = m_holdRecords.cbegin(); it != m_holdRecords.cend(); ++it) {
        QJsonObject row = it.value();
        // The map key replaces any id inside the record; the change is made on a copy.
        row.insert(QStringLiteral("id"), it.key());
        rows.append(row);
    }
    return rows;
}

std::optional<Answer> BooksBackend::holdLookupAnswer(const QByteArray& method, const QString& path,
                                                     const QHttpServerRequest& request)
{
    // No value means the request is not for this lookup, as opposed to an answer that refuses it.
    if (method != "GET" || path != QStringLiteral("get-hold-sell")) {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    const int business = query.queryItemValue(QStringLiteral("business_id")).toInt();
    const QString orderId = query.queryItemValue(QStringLiteral("order_id"), QUrl::FullyDecoded);
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    // An unknown or missing Authorization value finds no businesses and is refused. This comes
    // before the modes, so even a simulated server error is shown only to callers with access.
    if (!m_credentials.value(authorization).contains(business)) {
        return Answer::json(403, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("No access to these books.")}});
    }
    if (m_holdLookupMode == HoldLookupMode::ServerError) {
        return Answer::json(500, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"), QStringLiteral("Server Error")}});
    }
    QJsonArray data;
    if (m_holdLookupMode != HoldLookupMode::Empty) {
        // Each row is a copy, so the reshaping below changes the answer and not the stored
        // records.
        for (QJsonObject row : holdRowsFor(orderId, business)) {
            const QJsonValue summary = row.value(QStringLiteral("hold_sell_json"));
            switch (m_holdLookupMode) {
            case HoldLookupMode::AsText:
                // Only an object is turned into compact JSON text; a summary in another form is
                // sent as it is.
                if (summary.isObject()) {
                    row.insert(QStringLiteral("hold_sell_json"),
                               QString::fromUtf8(QJsonDocument(summary.toObject())
                                                     .toJson(QJsonDocument::Compact)));
                }
                break;
            case HoldLookupMode::AsNumber:
                row.insert(QStringLiteral("hold_sell_json"), 42);
                break;
            case HoldLookupMode::AsList:
                row.insert(QStringLiteral("hold_sell_json"), QJsonArray{summary});
                break;
            default:
                break;
            }
            data.append(row);
        }
    }
    // No matching row is still a success, with an empty list, and looks the same as the Empty
    // mode.
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("data"), data}});
}

} // namespace books
