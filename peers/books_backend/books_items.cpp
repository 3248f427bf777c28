// The item catalogue's operations of business 1: services, units, categories, the products the
// back office creates and edits, the FBA quantities and the business locations.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cmath>

namespace books {

// Plays the item catalogue for one business: it lists and adds units and categories, creates and
// edits products, lists services and keeps business locations. What is added or edited lives in a
// book made on first use and is laid over the catalogue's fixed rows at each request; new products
// go into the catalogue's own added lists. itemsAnswer is the entry for requests, and both it and
// addDemoServices build products through serviceRecords. Product ids must stay consecutive,
// because the catalogue finds an added product by its distance from the fixed count.
struct BooksBackend::ItemsBook {
    // Set by addDemoServices so that a second call adds nothing.
    bool demo = false;
    QJsonArray units;                 // added to the catalogue's
    QJsonArray categories;            // added to the catalogue's
    // Holds whole records, not changes: an entry here hides the catalogue's location with the same
    // id.
    QMap<int, QJsonObject> locations; // edited or added, by id
    // Keyed by variation id; the ids are strings because JSON object keys have to be.
    QJsonObject fba{{QStringLiteral("1"), 24}, {QStringLiteral("2"), 12}, {QStringLiteral("5"), 3}};
    // The three counters only go up, and an id is taken once a request has passed its checks, so a
    // refused request uses none.
    int nextUnit = 100;
    int nextCategory = 100;
    int nextLocation = 100;
};

namespace {

QString itemsNow()
{
    // Qt gives milliseconds, and the literal 000 pads them to six digits, as in 12:30:05.045000Z.
    // The Z is literal too, so the time has to be taken in UTC.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

Answer itemsRefusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

Answer itemsDone(const QString& msg, const QJsonObject& extra = {})
{
    QJsonObject body{{QStringLiteral("success"), 1}, {QStringLiteral("msg"), msg}};
    // Extra keys go in last and would replace success or msg if they had the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        body.insert(it.key(), it.value());
    }
    return Answer::json(200, body);
}

double itemsNumber(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double d = v.toVariant().toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// Reads an id sent as 7 or "7". Going through text makes 2.5 fail instead of being cut to 2. The
// result 0 stands for missing or unreadable, which is why create-product-v2 tests for less than 1.
int itemsId(const QJsonValue& v)
{
    bool ok = false;
    const int id = v.toVariant().toString().trimmed().toInt(&ok);
    return ok ? id : 0;
}

// Amounts are kept as strings with four decimals: 45 becomes "45.0000".
QString itemsMoney(double v)
{
    return QString::number(v, 'f', 4);
}

// Numbers come out as their text; null and missing values come out empty, so isEmpty() on the
// result covers absent and blank fields alike.
QString itemsText(const QJsonValue& v)
{
    return v.isString() ? v.toString().trimmed() : v.toVariant().toString().trimmed();
}

// The `data` list of a catalogue answer ({data: [...]}) or its `result` list ([{result: [...]}]).
QJsonArray itemsRows(const std::optional<QJsonValue>& answer)
{
    // No answer from the catalogue counts as an empty list, so callers can append to the result
    // without a check.
    if (!answer) {
        return {};
    }
    if (answer->isObject()) {
        return answer->toObject().value(QStringLiteral("data")).toArray();
    }
    // first() on an empty array gives an undefined value, and the conversions after it turn that
    // into an empty list.
    return answer->toArray().first().toObject().value(QStringLiteral("result")).toArray();
}

std::optional<QJsonObject> rowWithId(const QJsonArray& rows, int id)
{
    // The first match wins. In the merged lists the catalogue's rows come before the book's, so on
    // equal ids the catalogue's row is found. Ids have to be JSON numbers, as toInt() reads a
    // string as 0.
    for (const QJsonValue& v : rows) {
        if (v.toObject().value(QStringLiteral("id")).toInt() == id) {
            return v.toObject();
        }
    }
    return std::nullopt;
}

} // namespace

// Makes the book on first use, so callers need no set-up step. The book is shared by the demo, the
// setters and the request handler.
BooksBackend::ItemsBook& BooksBackend::itemsBook()
{
    if (!m_itemsBook) {
        m_itemsBook = std::make_shared<ItemsBook>();
    }
    return *m_itemsBook;
}

void BooksBackend::setFbaByVariation(const QJsonObject& map)
{
    // Replaces the whole map, default quantities included; nothing is merged.
    itemsBook().fba = map;
}

void BooksBackend::failItemsPath(const QString& path, const QString& msg)
{
    setAnswer(path, itemsRefusal(500, msg));
}

void BooksBackend::hangItemsPath(const QString& path, int delayMs)
{
    // The reply given to after() is a success with an empty message and no data, not a refusal.
    setAnswer(path, itemsDone(QString()).after(delayMs));
}

std::optional<QJsonObject> BooksBackend::itemsLocation(int id) const
{
    // This method is const and cannot call itemsBook(), so it tests the pointer itself and does
    // not create a book. The book comes first because it holds the edited version of a location.
    if (m_itemsBook && m_itemsBook->locations.contains(id)) {
        return m_itemsBook->locations.value(id);
    }
    return rowWithId(itemsRows(m_catalogue->json(QStringLiteral("business-locations-all"), {},
                                                 Catalogue::kBusinessId)),
                     id);
}

namespace {

// The product and its one variation as the catalogue keeps them, from a create body.
std::pair<QJsonObject, QJsonObject> serviceRecords(const QJsonObject& body, const QJsonArray& units,
                                                   const QJsonArray& categories,
                                                   const QJsonArray& taxes, int productId,
                                                   int variationId)
{
    const int unitId = itemsId(body.value(QStringLiteral("unit_id")));
    const int categoryId = itemsId(body.value(QStringLiteral("category_id")));
    const int taxId = itemsId(body.value(QStringLiteral("tax")));
    // A blank tax_type counts as exclusive. Any other text is stored as sent, but just "inclusive"
    // changes the calculation below.
    const QString taxType = itemsText(body.value(QStringLiteral("tax_type"))).isEmpty()
                                ? QStringLiteral("exclusive")
                                : itemsText(body.value(QStringLiteral("tax_type")));
    // An unknown tax id gives a rate of 0 and so a factor of 1, which makes the prices with and
    // without tax equal.
    const double rate = itemsNumber(
        rowWithId(taxes, taxId).value_or(QJsonObject()).value(QStringLiteral("amount")));
    const double factor = 1 + rate / 100.0;
    // The price `tax_type` names is the one meant; the other follows from the rate.
    double dsp = itemsNumber(body.value(QStringLiteral("single_dsp")));
    double dspInc = itemsNumber(body.value(QStringLiteral("single_dsp_inc_tax")));
    double dpp = itemsNumber(body.value(QStringLiteral("single_dpp")));
    double dppInc = itemsNumber(body.value(QStringLiteral("single_dpp_inc_tax")));
    // With a rate of 5 the factor is 1.05. Exclusive: a single_dsp of 45 gives 47.25 with tax, and
    // the single_dsp_inc_tax that was sent is overwritten. Inclusive: a single_dsp_inc_tax of
    // 47.25 gives 45 before tax, and single_dsp is overwritten. Purchase prices go the same way.
    if (taxType == QLatin1String("inclusive")) {
        dsp = dspInc / factor;
        dpp = dppInc / factor;
    } else {
        dspInc = dsp * factor;
        dppInc = dpp * factor;
    }
    // An id without a matching row is no error here: the product keeps the id, and its unit or
    // category object simply lacks the name.
    const QJsonObject unit = rowWithId(units, unitId).value_or(QJsonObject());
    const QJsonObject category = rowWithId(categories, categoryId).value_or(QJsonObject());
    const QString now = itemsNow();
    // An explicit null keeps the key in the record. A missing value would be undefined, and
    // QJsonObject leaves out keys with undefined values.
    const QJsonValue description = body.contains(QStringLiteral("product_description"))
                                       ? body.value(QStringLiteral("product_description"))
                                       : QJsonValue(QJsonValue::Null);
    // The code is built from the id, so product 12 gets SRV00012. The single entry in
    // product_variations reuses the product's id as its own, and the variation's
    // product_variation_id below has to point to that same number.
    QJsonObject product{
        {"id", productId},
        {"business_id", Catalogue::kBusinessId},
        {"name", itemsText(body.value(QStringLiteral("name")))},
        {"sku", QStringLiteral("SRV%1").arg(productId, 5, 10, QLatin1Char('0'))},
        {"type", "single"},
        {"food_type", QJsonValue::Null},
        {"unit",
         QJsonObject{{"id", unitId}, {"short_name", unit.value(QStringLiteral("short_name"))}}},
        {"unit_id", unitId},
        {"enable_weight", 0},
        {"brand_id", QJsonValue::Null},
        {"category",
         QJsonObject{{"id", categoryId}, {"name", category.value(QStringLiteral("name"))}}},
        {"category_id", categoryId},
        {"sub_category_id", QJsonValue::Null},
        {"product_tax", QJsonObject{{"id", taxId}}},
        {"tax", taxId},
        {"tax_type", taxType},
        {"warranty_id", QJsonValue::Null},
        {"not_for_selling", 0},
        {"is_inactive", 0},
        {"enable_stock", itemsId(body.value(QStringLiteral("enable_stock")))},
        {"image", QJsonValue::Null},
        {"product_description", description},
        {"product_variations", QJsonArray{QJsonObject{{"id", productId},
                                                      {"name", "DUMMY"},
                                                      {"product_id", productId},
                                                      {"is_dummy", 1},
                                                      {"updated_at", now}}}},
        {"modifiers", QJsonArray{}},
        {"updated_at", now}};
    // sub_sku repeats the product's sku, since the product has just this one variation.
    QJsonObject variation{{"variation_id", variationId},
                          {"product_id", productId},
                          {"product_variation_id", productId},
                          {"variation_name", "DUMMY"},
                          {"sub_sku", product.value(QStringLiteral("sku"))},
                          {"food_type", QJsonValue::Null},
                          {"default_sell_price", itemsMoney(dsp)},
                          {"sell_price_inc_tax", itemsMoney(dspInc)},
                          {"default_purchase_price", itemsMoney(dpp)},
                          {"dpp_inc_tax", itemsMoney(dppInc)},
                          {"deleted_at", QJsonValue::Null},
                          {"updated_at", now},
                          {"variation_location_details", QJsonArray{}}};
    // The pair belongs together: addProduct and updateAddedProduct store the two halves at the
    // same index of two lists.
    return {product, variation};
}

// A service row of GET `services`.
QJsonObject serviceRow(const QJsonObject& p, const QJsonObject& v, const QJsonArray& taxes)
{
    const int taxId = itemsId(p.value(QStringLiteral("tax")));
    const QJsonObject tax = rowWithId(taxes, taxId).value_or(QJsonObject());
    // The tax percentage is looked up at each listing and not stored with the product; an unknown
    // tax shows as 0. unit_name carries the unit's short name.
    return QJsonObject{
        {"id", p.value(QStringLiteral("id"))},
        {"name", p.value(QStringLiteral("name"))},
        {"sku", p.value(QStringLiteral("sku"))},
        {"category_id", p.value(QStringLiteral("category_id"))},
        {"category_name",
         p.value(QStringLiteral("category")).toObject().value(QStringLiteral("name"))},
        {"unit_id", p.value(QStringLiteral("unit_id"))},
        {"unit_name",
         p.value(QStringLiteral("unit")).toObject().value(QStringLiteral("short_name"))},
        {"tax_rate_id", taxId},
        {"tax_pct", tax.isEmpty() ? QJsonValue(0) : tax.value(QStringLiteral("amount"))},
        {"default_sell_price", v.value(QStringLiteral("default_sell_price"))},
        {"default_purchase_price", v.value(QStringLiteral("default_purchase_price"))},
        {"product_description", p.value(QStringLiteral("product_description"))}};
}

} // namespace

void BooksBackend::addDemoServices()
{
    ItemsBook& book = itemsBook();
    if (book.demo) {
        return;
    }
    // Set before anything is added, so repeated calls cannot duplicate the unit, the category or
    // the services.
    book.demo = true;
    // The ids are held in variables because the services below refer to them, and they depend on
    // what was added before. On a fresh book both are 100.
    const int hour = book.nextUnit++;
    book.units.append(QJsonObject{{"id", hour},
                                  {"business_id", Catalogue::kBusinessId},
                                  {"short_name", "Hour"},
                                  {"actual_name", "Hour"},
                                  {"allow_decimal", 1},
                                  {"base_unit_id", QJsonValue::Null},
                                  {"base_unit_multiplier", QJsonValue::Null},
                                  {"deleted_at", QJsonValue::Null},
                                  {"updated_at", Catalogue::kUpdatedAt}});
    const int services = book.nextCategory++;
    book.categories.append(QJsonObject{{"id", services},
                                       {"business_id", Catalogue::kBusinessId},
                                       {"name", "Services"},
                                       {"category_type", "product"},
                                       {"parent_id", 0},
                                       {"deleted_at", QJsonValue::Null},
                                       {"updated_at", Catalogue::kUpdatedAt}});
    struct DemoService {
        const char* name;
        double rate;
        double cost;
        const char* description;
    };
    const DemoService demo[] = {
        {"Barista training", 45.0, 20.0, "Hands-on espresso and milk steaming, per hour"},
        {"Espresso machine descaling", 60.0, 15.0, ""},
        {"Event catering set-up", 35.0, 18.0, "Per hour on site"},
    };
    for (const DemoService& d : demo) {
        // The body has the shape that create-product-v2 takes, so the demo goes through the same
        // price calculation. As the tax type is exclusive, the two inc_tax values are recalculated
        // from the rate of tax 1.
        QJsonObject body{{"name", QString::fromUtf8(d.name)},
                         {"type", "single"},
                         {"enable_stock", 0},
                         {"unit_id", hour},
                         {"category_id", services},
                         {"tax", 1},
                         {"tax_type", "exclusive"},
                         {"single_dsp", d.rate},
                         {"single_dsp_inc_tax", d.rate},
                         {"single_dpp", d.cost},
                         {"single_dpp_inc_tax", d.cost}};
        // An empty description is left out, so that serviceRecords stores null and not an empty
        // string.
        if (*d.description) {
            body.insert("product_description", QString::fromUtf8(d.description));
        }
        QJsonArray units = itemsRows(m_catalogue->json(QStringLiteral("unit"), {}, 1));
        // The demo's own unit and category exist in the book alone, so without these appended rows
        // serviceRecords would find no names for them.
        for (const QJsonValue& u : book.units) {
            units.append(u);
        }
        QJsonArray cats = itemsRows(m_catalogue->json(QStringLiteral("taxonomy"), {}, 1));
        for (const QJsonValue& c : book.categories) {
            cats.append(c);
        }
        const QJsonArray taxes = itemsRows(m_catalogue->json(QStringLiteral("tax"), {}, 1));
        // Worked out anew on each pass because each addProduct uses up an id. With 10 fixed
        // products and 2 added ones the next id is 13, which addedProduct() maps back to index 2.
        const int productId = m_catalogue->productCount() + m_catalogue->addedCount() + 1;
        const int variationId = m_catalogue->variationCount() + m_catalogue->addedCount() + 1;
        const auto [p, v] = serviceRecords(body, units, cats, taxes, productId, variationId);
        m_catalogue->addProduct(p, v);
    }
}

std::optional<Answer> BooksBackend::itemsAnswer(const QByteArray& method, const QString& path,
                                                const QHttpServerRequest& request, int business)
{
    static const QStringList paths{QStringLiteral("services"),
                                   QStringLiteral("unit"),
                                   QStringLiteral("taxonomy"),
                                   QStringLiteral("create-product-v2"),
                                   QStringLiteral("amazon-accounting/fba-by-variation"),
                                   QStringLiteral("business-location")};
    const bool ours = paths.contains(path) || path.startsWith(QStringLiteral("update-product/")) ||
                      path.startsWith(QStringLiteral("business-location/"));
    // Other paths and other businesses are left unanswered here, before the book is touched.
    if (!ours || business != Catalogue::kBusinessId) {
        return std::nullopt;
    }
    ItemsBook& book = itemsBook();
    // An unreadable body becomes an empty object, so it ends in the same refusals as missing
    // fields do.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    // Fixed rows first, then the added ones. These are copies for this request; a new unit or
    // category has to be appended to the book to be seen by the next one.
    QJsonArray units = itemsRows(m_catalogue->json(QStringLiteral("unit"), {}, business));
    for (const QJsonValue& u : book.units) {
        units.append(u);
    }
    QJsonArray categories = itemsRows(m_catalogue->json(QStringLiteral("taxonomy"), {}, business));
    for (const QJsonValue& c : book.categories) {
        categories.append(c);
    }
    const QJsonArray taxes = itemsRows(m_catalogue->json(QStringLiteral("tax"), {}, business));

    if (path == QLatin1String("unit")) {
        if (method == "GET") {
            return Answer::json(200, QJsonObject{{"data", units}});
        }
        if (method != "POST") {
            return std::nullopt;
        }
        const QString name = itemsText(body.value(QStringLiteral("actual_name")));
        if (name.isEmpty()) {
            return itemsRefusal(422, QStringLiteral("The unit needs a name."));
        }
        // Built after the name check. The same object is stored and sent back, so the client
        // learns the new id from data.
        const QJsonObject unit{
            {"id", book.nextUnit++},
            {"business_id", business},
            {"actual_name", name},
            {"short_name", itemsText(body.value(QStringLiteral("short_name")))},
            {"allow_decimal", body.value(QStringLiteral("allow_decimal")).toBool() ? 1 : 0},
            {"deleted_at", QJsonValue::Null},
            {"updated_at", itemsNow()}};
        book.units.append(unit);
        return itemsDone(QStringLiteral("Unit added"), QJsonObject{{"data", unit}});
    }
    if (path == QLatin1String("taxonomy")) {
        if (method == "GET") {
            return Answer::json(200, QJsonObject{{"data", categories}});
        }
        if (method != "POST") {
            return std::nullopt;
        }
        const QString name = itemsText(body.value(QStringLiteral("name")));
        if (name.isEmpty()) {
            return itemsRefusal(422, QStringLiteral("The category needs a name."));
        }
        // A missing or unreadable parent_id is stored as 0, the value the demo's top category has
        // too.
        const QJsonObject category{{"id", book.nextCategory++},
                                   {"business_id", business},
                                   {"name", name},
                                   {"category_type", "product"},
                                   {"parent_id", itemsId(body.value(QStringLiteral("parent_id")))},
                                   {"deleted_at", QJsonValue::Null},
                                   {"updated_at", itemsNow()}};
        book.categories.append(category);
        return itemsDone(QStringLiteral("Category added"), QJsonObject{{"data", category}});
    }
    if (path == QLatin1String("services") && method == "GET") {
        QJsonArray rows;
        // Goes through added products only; the catalogue's fixed ones are not listed as services.
        // Ids follow on from the fixed count, so index 0 is productCount() + 1.
        for (int i = 0; i < m_catalogue->addedCount(); ++i) {
            const int id = m_catalogue->productCount() + i + 1;
            const std::optional<QJsonObject> p = m_catalogue->addedProduct(id);
            // A service is an added product whose enable_stock is 0; one that keeps stock is
            // passed over.
            if (!p || p->value(QStringLiteral("enable_stock")).toInt() != 0) {
                continue;
            }
            rows.append(
                serviceRow(*p, m_catalogue->addedVariationOf(id).value_or(QJsonObject()), taxes));
        }
        return Answer::json(200, QJsonObject{{"success", 1}, {"data", rows}});
    }
    if (path == QLatin1String("create-product-v2") && method == "POST") {
        if (itemsText(body.value(QStringLiteral("name"))).isEmpty()) {
            return itemsRefusal(422, QStringLiteral("The product needs a name."));
        }
        // Stops at the first field that is missing or not a positive integer and names it, as in
        // "The unit_id field is required." Whether the id exists is not tested.
        for (const char* key : {"unit_id", "category_id", "tax"}) {
            if (itemsId(body.value(QLatin1String(key))) < 1) {
                return itemsRefusal(
                    422, QStringLiteral("The %1 field is required.").arg(QString::fromLatin1(key)));
            }
        }
        // The id has to be exactly the next one, since addProduct appends and later look-ups turn
        // the id back into a list index.
        const int productId = m_catalogue->productCount() + m_catalogue->addedCount() + 1;
        const int variationId = m_catalogue->variationCount() + m_catalogue->addedCount() + 1;
        const auto [p, v] = serviceRecords(body, units, categories, taxes, productId, variationId);
        m_catalogue->addProduct(p, v);
        return itemsDone(QStringLiteral("Product added"), QJsonObject{{"product_id", productId}});
    }
    if (path.startsWith(QStringLiteral("update-product/")) && method == "POST") {
        // 15 is the length of "update-product/". Text that is no integer gives 0, which
        // addedProduct() does not find, so it ends in the 404 below, as do the catalogue's fixed
        // products.
        const int id = itemsId(path.mid(15));
        const std::optional<QJsonObject> p = m_catalogue->addedProduct(id);
        if (!p) {
            return itemsRefusal(404, QStringLiteral("Product not found."));
        }
        QJsonObject merged = *p;
        // The edit is turned into a full create body, sent fields first and stored ones as
        // fallback, so that serviceRecords can work out names and prices as it does for a new
        // product.
        QJsonObject create{{"name", body.contains(QStringLiteral("name"))
                                        ? body.value(QStringLiteral("name"))
                                        : p->value(QStringLiteral("name"))},
                           {"enable_stock", p->value(QStringLiteral("enable_stock"))},
                           {"tax_type", p->value(QStringLiteral("tax_type"))}};
        for (const char* key : {"unit_id", "category_id", "tax"}) {
            create.insert(QLatin1String(key), body.contains(QLatin1String(key))
                                                  ? body.value(QLatin1String(key))
                                                  : p->value(QLatin1String(key)));
        }
        // Gives the fallback prices and the variation id, which has to survive the edit.
        const QJsonObject oldVariation = m_catalogue->addedVariationOf(id).value_or(QJsonObject());
        create.insert("single_dsp", body.contains(QStringLiteral("single_dsp"))
                                        ? body.value(QStringLiteral("single_dsp"))
                                        : oldVariation.value(QStringLiteral("default_sell_price")));
        create.insert("single_dsp_inc_tax", body.value(QStringLiteral("single_dsp_inc_tax")));
        // An edit calls this field purchase_price, while serviceRecords reads single_dpp.
        create.insert("single_dpp",
                      body.contains(QStringLiteral("purchase_price"))
                          ? body.value(QStringLiteral("purchase_price"))
                          : oldVariation.value(QStringLiteral("default_purchase_price")));
        // One figure fills both purchase fields, and serviceRecords keeps the one that tax_type
        // names. With a rate of 5, a purchase_price of 10 on an exclusive product gives 10.0000
        // and 10.5000.
        create.insert("single_dpp_inc_tax", create.value(QStringLiteral("single_dpp")));
        if (body.contains(QStringLiteral("product_description"))) {
            create.insert("product_description", body.value(QStringLiteral("product_description")));
        }
        const auto [np, nv] =
            serviceRecords(create, units, categories, taxes, id,
                           oldVariation.value(QStringLiteral("variation_id")).toInt());
        // The sku is skipped so that the stored code stays, whatever serviceRecords builds from
        // the id.
        for (auto it = np.begin(); it != np.end(); ++it) {
            if (it.key() != QLatin1String("sku")) {
                merged.insert(it.key(), it.value());
            }
        }
        QJsonObject variation = nv;
        // Keeps the variation's code equal to the product's stored one, in place of the rebuilt
        // code.
        variation.insert(QStringLiteral("sub_sku"), merged.value(QStringLiteral("sku")));
        m_catalogue->updateAddedProduct(id, merged, variation);
        return itemsDone(QStringLiteral("Product updated"));
    }
    if (path == QLatin1String("amazon-accounting/fba-by-variation") && method == "GET") {
        return Answer::json(200, QJsonObject{{"success", 1}, {"data", book.fba}});
    }
    if (path == QLatin1String("business-location") && method == "GET") {
        // A map by id does two jobs: an edited location replaces the catalogue's, and the rows
        // come out in id order. With 1 and 2 in the catalogue and 2 and 100 in the book, the list
        // is 1, the edited 2, then 100.
        QMap<int, QJsonObject> all;
        for (const QJsonValue& v :
             itemsRows(m_catalogue->json(QStringLiteral("business-locations-all"), {}, business))) {
            all.insert(v.toObject().value(QStringLiteral("id")).toInt(), v.toObject());
        }
        for (auto it = book.locations.begin(); it != book.locations.end(); ++it) {
            all.insert(it.key(), it.value());
        }
        QJsonArray rows;
        for (const QJsonObject& o : all) {
            rows.append(o);
        }
        return Answer::json(200, QJsonObject{{"success", true}, {"data", rows}});
    }
    // The fields a client may set, shared by adding and editing. location_id is not among them, so
    // an edit cannot change it.
    static const QStringList fields{"name",     "landmark", "city",   "state",
                                    "zip_code", "country",  "mobile", "email"};
    if (path == QLatin1String("business-location") && method == "POST") {
        if (itemsText(body.value(QStringLiteral("name"))).isEmpty()) {
            return itemsRefusal(422, QStringLiteral("The name field is required."));
        }
        const int id = book.nextLocation++;
        QJsonObject location{{"id", id},
                             {"business_id", business},
                             {"is_active", 1},
                             {"deleted_at", QJsonValue::Null},
                             {"updated_at", itemsNow()}};
        const QString code = itemsText(body.value(QStringLiteral("location_id")));
        // Without a code from the client one is made from the id, padded to four digits: 100 gives
        // BL0100.
        location.insert("location_id", code.isEmpty()
                                           ? QStringLiteral("BL%1").arg(id, 4, 10, QLatin1Char('0'))
                                           : code);
        // Fields that were not sent are stored as empty strings, so a new location has all eight
        // keys.
        for (const QString& f : fields) {
            location.insert(f, body.value(f).toString());
        }
        book.locations.insert(id, location);
        return itemsDone(QStringLiteral("Location added"), QJsonObject{{"data", location}});
    }
    if (path.startsWith(QStringLiteral("business-location/")) &&
        path.endsWith(QStringLiteral("/update")) && method == "POST") {
        // For "business-location/7/update" section 1 is "7". Unreadable text gives 0, which is
        // then looked up like any other id.
        const int id = itemsId(path.section(QLatin1Char('/'), 1, 1));
        std::optional<QJsonObject> location = itemsLocation(id);
        if (!location) {
            return itemsRefusal(404, QStringLiteral("Location not found."));
        }
        // An edit may leave the name out, but may not blank it.
        if (body.contains(QStringLiteral("name")) &&
            itemsText(body.value(QStringLiteral("name"))).isEmpty()) {
            return itemsRefusal(422, QStringLiteral("The name field is required."));
        }
        // The code is kept: it is not edited after a location is made.
        for (const QString& f : fields) {
            // Fields that were not sent keep their value, unlike on adding, where they become
            // empty.
            if (body.contains(f)) {
                location->insert(f, body.value(f).toString());
            }
        }
        location->insert(QStringLiteral("updated_at"), itemsNow());
        // The full record goes into the book even if it came from the catalogue; from now on this
        // copy is the one that is read.
        book.locations.insert(id, *location);
        return itemsDone(QStringLiteral("Location updated"), QJsonObject{{"data", *location}});
    }
    // Reached when the path belongs here but the method does not fit it.
    return std::nullopt;
}

// ---- the catalogue's side ----

int Catalogue::addProduct(QJsonObject product, QJsonObject variation)
{
    // Both lists grow together, so one index serves a product and its variation. The id is taken
    // as given, and the caller must have chosen the next free one.
    m_addedProducts.append(product);
    m_addedVariations.append(variation);
    return product.value(QStringLiteral("id")).toInt();
}

std::optional<QJsonObject> Catalogue::addedProduct(int id) const
{
    // With 10 fixed products id 12 is index 1. Fixed ids give a negative index and ids not yet
    // used run past the end; both return nullopt.
    const int i = id - m_productCount - 1;
    if (i < 0 || i >= int(m_addedProducts.size())) {
        return std::nullopt;
    }
    return m_addedProducts.at(i);
}

std::optional<QJsonObject> Catalogue::addedVariationOf(int productId) const
{
    // The argument is the product's id, not the variation's.
    const int i = productId - m_productCount - 1;
    if (i < 0 || i >= int(m_addedVariations.size())) {
        return std::nullopt;
    }
    return m_addedVariations.at(i);
}

bool Catalogue::updateAddedProduct(int id, const QJsonObject& productFields,
                                   const QJsonObject& variationFields)
{
    const int i = id - m_productCount - 1;
    if (i < 0 || i >= int(m_addedProducts.size())) {
        return false;
    }
    // Both records are replaced whole, not merged, so the caller has to pass complete ones.
    // itemsAnswer does so by starting from the stored product.
    m_addedProducts[i] = productFields;
    m_addedVariations[i] = variationFields;
    return true;
}

} // namespace books
