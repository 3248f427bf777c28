// The quick-service register's step back through recent sales: the location's sale list newest
// first, one page at a time (`sell?location_id=L&order_by_date=desc&per_page=1&page=N`, with the
// sale's lines and its modifier lines), and a customer's name by id (GET `contactapi/<id>`).

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_editor_customer.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

QJsonObject saleLine(int id, int product, int variation, const QJsonValue& quantity, double price)
{
    const QString unit = QString::number(price, 'f', 4);
    return QJsonObject{{"id", id},
                       {"product_id", product},
                       {"variation_id", variation},
                       {"quantity", quantity},
                       {"unit_price_before_discount", unit},
                       {"unit_price_inc_tax", unit},
                       {"tax_id", QJsonValue::Null},
                       {"sell_line_note", QJsonValue::Null},
                       {"line_discount_type", "fixed"},
                       {"line_discount_amount", "0.0000"},
                       {"children_type", ""},
                       {"parent_sell_line_id", QJsonValue::Null}};
}

QJsonObject modifierLine(int id, int parent, int set, int option, double price)
{
    QJsonObject line = saleLine(id, set, option, "1.0000", price);
    line.insert("children_type", "modifier");
    line.insert("parent_sell_line_id", parent);
    return line;
}

QJsonObject recentSale(int id, int contact, const QJsonArray& lines)
{
    return QJsonObject{{"id", id},
                       {"location_id", 1},
                       {"invoice_no", QStringLiteral("INV-%1").arg(id)},
                       {"flutter_invoice_no", QStringLiteral("K9Z-%1").arg(id)},
                       {"contact_id", contact},
                       {"types_of_service_id", 2},
                       {"shipping_charges", "0.0000"},
                       {"tip", "0.0000"},
                       {"sell_lines", lines}};
}

} // namespace

void BooksBackend::addRecentSale(int business, const QJsonObject& sale)
{
    m_recentSales[business].prepend(sale);
}

void BooksBackend::addDemoRecentSales()
{
    // Oldest first: a walk-in's two Americanos, a named customer's Latte with two milks and a
    // tip, then a delivery of two Espressos.
    addRecentSale(kQsrCafe, recentSale(5101, 0, QJsonArray{saleLine(1, 2, 4, "2.0000", 3.25)}));
    QJsonObject named = recentSale(
        5102, 2,
        QJsonArray{saleLine(11, 5, 12, "1.0000", 5.0), modifierLine(12, 11, 900, 9001, 0.6),
                   modifierLine(13, 11, 900, 9002, 0.7)});
    named.insert("tip", "3.5000");
    addRecentSale(kQsrCafe, named);
    QJsonObject delivery = recentSale(5103, 3, QJsonArray{saleLine(21, 3, 7, "2.0000", 2.95)});
    delivery.insert("types_of_service_id", 3);
    delivery.insert("shipping_charges", "2.5000");
    delivery.insert("address", "18 Harbour Street");
    addRecentSale(kQsrCafe, delivery);
}

std::optional<Answer> BooksBackend::recentSalesAnswer(const QByteArray& method, const QString& path,
                                                      const QHttpServerRequest& request, int business)
{
    if (method != "GET" || business == 0) {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    // The register's step back asks for one whole sale of its location at a time; the back
    // office's sale lists (with `fields`, or pages of many) are answered elsewhere.
    const bool registerHistory = query.hasQueryItem(QStringLiteral("order_by_date")) &&
                                 query.hasQueryItem(QStringLiteral("location_id")) &&
                                 query.queryItemValue(QStringLiteral("per_page")) == QLatin1String("1") &&
                                 !query.hasQueryItem(QStringLiteral("fields"));
    if (path == QStringLiteral("sell") && registerHistory) {
        const QString location = query.queryItemValue(QStringLiteral("location_id"));
        QJsonArray matching;
        for (const QJsonObject& sale : m_recentSales.value(business)) {
            if (QString::number(sale.value("location_id").toInt()) == location) {
                matching.append(sale);
            }
        }
        const int perPage = 1;
        const int page = std::max(1, query.queryItemValue(QStringLiteral("page")).toInt());
        QJsonArray data;
        for (qsizetype i = qsizetype(page - 1) * perPage; i < matching.size() && data.size() < perPage; ++i) {
            data.append(matching.at(i));
        }
        return Answer::json(200, QJsonObject{{"data", data},
                                             {"meta", QJsonObject{{"current_page", page},
                                                                  {"per_page", perPage},
                                                                  {"total", matching.size()}}}});
    }
    if (path.startsWith(QStringLiteral("contactapi/"))) {
        bool whole = false;
        const int id = path.mid(11).toInt(&whole);
        // Contact ids start at 1 (the walk-in customer); contacts added later carry their own.
        const bool cafeContacts = business == Catalogue::kBusinessId || business == kQsrCafe;
        const std::optional<QJsonObject> found =
            whole && cafeContacts ? m_catalogue->contactById(id) : std::nullopt;
        if (!found) {
            return Answer::json(404, QJsonObject{{"error", true}, {"msg", "Contact not found."}});
        }
        return Answer::json(200, QJsonObject{{"data", QJsonArray{contactWithCurrency(*found)}}});
    }
    return std::nullopt;
}

} // namespace books
