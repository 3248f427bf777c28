// The quick-service demo café: the Harbour Bean menu under business 3, sold from the
// quick-service grid. Its answers are the first café's, moved to business 3, with a look of its
// own: coloured buttons, a double-height button, and a category with saved positions.

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace books {

namespace {

constexpr int kFirstCafe = 1;
// Product ids of the menu (books_catalogue.cpp): Americano 2, Cappuccino 4, Latte 5, the teas
// 8 to 13, the cold drinks 14 to 20.
constexpr int kAmericano = 2;
constexpr int kCappuccino = 4;
constexpr int kLatte = 5;
constexpr int kColdDrinksCategory = 3;
// The cold drinks' first variation: the 35 variations of products 1 to 13 come before it.
constexpr int kFirstColdDrinkVariation = 36;

int numberOf(const QJsonValue& v)
{
    return v.isString() ? v.toString().toInt() : v.toInt();
}

QJsonObject lookOfCategory(QJsonObject c)
{
    const int id = numberOf(c.value(QStringLiteral("id")));
    if (id == 1) {
        c.insert(QStringLiteral("qsr_columns"), 4);
    } else if (id == kColdDrinksCategory) {
        c.insert(QStringLiteral("color"), QStringLiteral("#00838F"));
        c.insert(QStringLiteral("font_color"), QStringLiteral("white"));
        c.insert(QStringLiteral("qsr_columns"), 4);
    }
    c.insert(QStringLiteral("sorting"), QString()); // price ranks from the lowest
    return c;
}

QJsonObject lookOfProduct(QJsonObject p)
{
    const int id = numberOf(p.value(QStringLiteral("id")));
    if (id >= 8 && id <= 13) {
        // The teas share one colour from their products.
        p.insert(QStringLiteral("color"), QStringLiteral("#2E7D32"));
        p.insert(QStringLiteral("font_color"), QStringLiteral("white"));
    }
    return p;
}

QJsonObject lookOfVariation(QJsonObject v)
{
    const int product = numberOf(v.value(QStringLiteral("product_id")));
    const int id = numberOf(v.value(QStringLiteral("variation_id")));
    const QString size = v.value(QStringLiteral("variation_name")).toString();
    if (product == kLatte) {
        v.insert(QStringLiteral("color"), size == QLatin1String("Large") ? QStringLiteral("#4E342E")
                                                                         : QStringLiteral("#6F4E37"));
        v.insert(QStringLiteral("is_bold"), 1);
    } else if (product == kAmericano) {
        v.insert(QStringLiteral("color"), QStringLiteral("#1565C0"));
    } else if (product == kCappuccino && size == QLatin1String("Small")) {
        v.insert(QStringLiteral("color"), QStringLiteral("#FFB300"));
        v.insert(QStringLiteral("is_double_size"), 1);
        v.insert(QStringLiteral("btn_font_size"), 16);
    }
    if (product >= 14 && product <= 20) {
        // The cold drinks were arranged by hand: right to left, three to a row, the first
        // column left free.
        const int k = id - kFirstColdDrinkVariation;
        v.insert(QStringLiteral("qsr_grid_row"), k / 3);
        v.insert(QStringLiteral("qsr_grid_col"), 3 - k % 3);
    }
    return v;
}

// Every record of business 1 in `value` becomes the café's, with its look.
QJsonValue moved(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) {
            out.append(moved(item));
        }
        return out;
    }
    if (!value.isObject()) {
        return value;
    }
    QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        it.value() = moved(it.value());
    }
    if (o.contains(QStringLiteral("business_id")) &&
        numberOf(o.value(QStringLiteral("business_id"))) == kFirstCafe) {
        o.insert(QStringLiteral("business_id"), kQsrCafe);
    }
    if (o.contains(QStringLiteral("variation_id")) && o.contains(QStringLiteral("variation_name"))) {
        o = lookOfVariation(o);
    } else if (o.contains(QStringLiteral("category_type")) && o.contains(QStringLiteral("qsr_columns"))) {
        o = lookOfCategory(o);
    } else if (o.contains(QStringLiteral("sku")) && o.contains(QStringLiteral("product_variations"))) {
        o = lookOfProduct(o);
    }
    return o;
}

} // namespace

QJsonValue asQsrCafe(const QString& path, const QJsonValue& answer)
{
    QJsonValue out = moved(answer);
    if (path == QStringLiteral("business-details") && out.isObject()) {
        QJsonObject top = out.toObject();
        QJsonObject data = top.value(QStringLiteral("data")).toObject();
        data.insert(QStringLiteral("id"), kQsrCafe);
        data.insert(QStringLiteral("name"), QStringLiteral("Latte Lane Café"));
        top.insert(QStringLiteral("data"), data);
        out = top;
    } else if (path == QStringLiteral("qsr-settings") && out.isObject()) {
        QJsonObject top = out.toObject();
        QJsonObject data = top.value(QStringLiteral("data")).toObject();
        data.insert(QStringLiteral("is_qsr_enabled"), 1);
        data.insert(QStringLiteral("show_search"), 0);
        data.insert(QStringLiteral("show_food_dots"), 1);
        top.insert(QStringLiteral("data"), data);
        out = top;
    }
    return out;
}

Answer asQsrCafe(const QString& path, const Answer& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    if (doc.isNull()) {
        return answer;
    }
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    Answer out = Answer::json(answer.status, asQsrCafe(path, value));
    out.delayMs = answer.delayMs;
    out.drop = answer.drop;
    out.headers = answer.headers;
    return out;
}

} // namespace books
