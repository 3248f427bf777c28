// Held orders at the books: a sale posted with "sub_status" "Hold" is kept as a held sale (its
// number is digits), a PUT of `sell/<id>` replaces it, `store-hold-sell` keeps one hold record per
// `order_id` (the latest), and `change-table-status` is recorded.
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonDocument>

namespace books {

// Held and other sales share one list, m_sales, where the id of a sale is its index plus one;
// whether it is held is read from the sale itself each time. Hold records and table statuses are
// kept apart from that list. holdAnswer takes its two POST routes and returns nullopt for the
// rest, so its caller can tell "not mine" from a refusal.
QString BooksBackend::saleNumberFor(const QJsonObject& sale, int id)
{
    if (sale.value(QStringLiteral("sub_status")).toString() == QLatin1String("Hold")) {
        // Id 7 gives 100007 when held and INV-00007 when not.
        return QString::number(100000 + id);
    }
    return QStringLiteral("INV-%1").arg(id, 5, 10, QLatin1Char('0'));
}

QMap<int, QJsonObject> BooksBackend::heldSales() const
{
    QMap<int, QJsonObject> held;
    for (int i = 0; i < m_sales.size(); ++i) {
        if (m_sales[i].value(QStringLiteral("sub_status")).toString() == QLatin1String("Hold")) {
            // The key is the one-based id, so the sale at index 0 comes out as 1.
            held.insert(i + 1, m_sales[i]);
        }
    }
    return held;
}

std::optional<Answer> BooksBackend::holdAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request)
{
    if (method == "POST" && path == QStringLiteral("store-hold-sell")) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        const QJsonObject record = doc.object();
        const int orderId = record.value(QStringLiteral("order_id")).toInt();
        // toInt gives 0 for a missing or textual order_id, so the test for zero catches those as
        // well, before anything is stored.
        if (!doc.isObject() || orderId <= 0 ||
            !record.value(QStringLiteral("hold_sell_json")).isObject()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("The hold record is incomplete.")}});
        }
        m_holdRecords.insert(orderId, record);
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("msg"), QStringLiteral("Hold stored.")}});
    }
    if (method == "POST" && path == QStringLiteral("change-table-status")) {
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        // A body that is no JSON object becomes an empty object and is still recorded.
        m_tableStatuses.append(body);
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Table status updated")}});
    }
    return std::nullopt;
}

} // namespace books
