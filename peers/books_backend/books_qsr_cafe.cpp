// The quick-service demo café: the Harbour Bean menu under business 3, sold from the
// quick-service grid. Its answers are the first café's, moved to business 3, with a look of its
// own: coloured buttons, a double-height button, and a category with saved positions. The café
// also has its modifier sets: "Milk" for the coffees and "Tea Extras" for the teas, both offering
// an "Oat" option, so two lines of different drinks carry options of the same name.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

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
// The modifier sets are products of their own; each option is one of their variations. The
// coffees' products name set 900 already; the teas are moved to 901.
constexpr int kMilkSet = 900;
constexpr int kTeaExtrasSet = 901;

struct ModifierOption {
    int set;
    int variationId;
    const char* name;
    const char* price;
};

constexpr ModifierOption kModifierOptions[] = {
    {kMilkSet, 9001, "Oat", "0.60"},       {kMilkSet, 9002, "Almond", "0.70"},
    {kMilkSet, 9003, "Soy", "0.50"},       {kTeaExtrasSet, 9011, "Oat", "0.60"},
    {kTeaExtrasSet, 9012, "Honey", "0.40"}, {kTeaExtrasSet, 9013, "Vanilla", "0.50"},
};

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
        // The teas share one colour from their products, and their own add-ins.
        p.insert(QStringLiteral("color"), QStringLiteral("#2E7D32"));
        p.insert(QStringLiteral("font_color"), QStringLiteral("white"));
        p.insert(QStringLiteral("modifiers"),
                 QJsonArray{QJsonArray{QJsonObject{{"product_id", kTeaExtrasSet}, {"name", "Tea Extras"}}}});
    }
    return p;
}

QJsonObject modifierSetProduct(int set, const QString& name)
{
    const QString updatedAt = Catalogue::kUpdatedAt;
    return QJsonObject{
        {"id", set},
        {"business_id", kQsrCafe},
        {"name", name},
        {"sku", QStringLiteral("MOD%1").arg(set)},
        {"type", "modifier"},
        {"food_type", "veg"},
        {"unit", QJsonObject{{"id", 1}, {"short_name", "Pc(s)"}}},
        {"enable_weight", 0},
        {"brand_id", QJsonValue::Null},
        {"category", QJsonValue::Null},
        {"sub_category_id", QJsonValue::Null},
        {"product_tax", QJsonValue::Null},
        {"tax_type", "exclusive"},
        {"warranty_id", QJsonValue::Null},
        {"not_for_selling", 0},
        {"is_inactive", 0},
        {"enable_stock", 0},
        {"image", QJsonValue::Null},
        {"product_description", QJsonValue::Null},
        {"product_variations", QJsonArray{QJsonObject{{"id", set},
                                                      {"name", "DUMMY"},
                                                      {"product_id", set},
                                                      {"is_dummy", 1},
                                                      {"updated_at", updatedAt}}}},
        {"modifiers", QJsonArray{}},
        {"updated_at", updatedAt}};
}

QJsonObject modifierOptionVariation(const ModifierOption& o)
{
    const QString updatedAt = Catalogue::kUpdatedAt;
    return QJsonObject{{"variation_id", o.variationId},
                       {"product_id", o.set},
                       {"product_variation_id", o.set},
                       {"variation_name", QString::fromUtf8(o.name)},
                       {"sub_sku", QStringLiteral("MOD%1-%2").arg(o.set).arg(o.variationId)},
                       {"food_type", QJsonValue::Null},
                       {"default_sell_price", QString::fromLatin1(o.price)},
                       {"sell_price_inc_tax", QString::fromLatin1(o.price)},
                       {"default_purchase_price", "0.00"},
                       {"dpp_inc_tax", "0.00"},
                       {"deleted_at", QJsonValue::Null},
                       {"updated_at", updatedAt},
                       {"variation_location_details", QJsonArray{}}};
}

// The last page of the product or variation list also carries the modifier sets' records.
QJsonValue withModifierSets(const QString& path, const QJsonValue& answer)
{
    const bool products = path == QStringLiteral("product");
    if ((!products && path != QStringLiteral("variation")) || !answer.isObject()) {
        return answer;
    }
    QJsonObject top = answer.toObject();
    const QJsonObject meta = top.value(QStringLiteral("meta")).toObject();
    if (!top.value(QStringLiteral("data")).isArray() || meta.isEmpty() ||
        meta.value(QStringLiteral("current_page")).toInt() != meta.value(QStringLiteral("last_page")).toInt()) {
        return answer;
    }
    QJsonArray rows = top.value(QStringLiteral("data")).toArray();
    QJsonArray added;
    if (products) {
        added.append(modifierSetProduct(kMilkSet, QStringLiteral("Milk")));
        added.append(modifierSetProduct(kTeaExtrasSet, QStringLiteral("Tea Extras")));
    } else {
        for (const ModifierOption& o : kModifierOptions) {
            added.append(modifierOptionVariation(o));
        }
    }
    for (const QJsonValue& row : std::as_const(added)) {
        rows.append(row);
    }
    top.insert(QStringLiteral("data"), rows);
    QJsonObject counted = meta;
    counted.insert(QStringLiteral("total"), meta.value(QStringLiteral("total")).toInt() + int(added.size()));
    top.insert(QStringLiteral("meta"), counted);
    return top;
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
    QJsonValue out = withModifierSets(path, moved(answer));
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
