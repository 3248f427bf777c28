// The item 360 sheet's records and actions: full product-360 records set by tests and the demo,
// the active flag of a product and its deletion.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QDate>
#include <QJsonArray>

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>

namespace books {

namespace {

// Answers the requests behind one item's detail sheet and builds a demo record for it.
// itemRecordsAnswer takes the id out of the path with recordId, then replies from state the
// backend keeps: stored sheets, activity flags and the lists of deleted and stocked products. A
// request it does not handle comes back as nullopt, which is distinct from a refusal.
// addDemoProduct360 copies prices from the catalogue's first variation, so the catalogue must be
// filled before it is called.
Answer recordRefusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

Answer recordDone(const QString& msg)
{
    return Answer::json(200,
                        QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("msg"), msg}});
}

// The id between `prefix` and `suffix`, when the path is exactly that and the id an integer.
std::optional<int> recordId(const QString& path, const QString& prefix, const QString& suffix = {})
{
    // Both ends can match and still overlap, as in "qb/records/product/delete", where the length
    // below comes out as 25 - 19 - 7 = -1. mid() then returns the whole rest, "delete", which is
    // no number, so the path is still turned down.
    if (!path.startsWith(prefix) || !path.endsWith(suffix)) {
        return std::nullopt;
    }
    bool ok = false;
    // For "qb/records/product/12/delete" this is mid(19, 2), giving "12". A further segment, as in
    // "12/edit", makes toInt fail.
    const int id = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size()).toInt(&ok);
    return ok && id > 0 ? std::optional<int>(id) : std::nullopt;
}

} // namespace

std::optional<Answer> BooksBackend::itemRecordsAnswer(const QByteArray& method, const QString& path,
                                                      const QHttpServerRequest& request)
{
    if (method == "GET") {
        const std::optional<int> vid = recordId(path, QStringLiteral("product-360/"));
        if (!vid) {
            return std::nullopt;
        }
        // This switch wins over a stored record: for a valid id the reply is a success without a
        // data key.
        if (m_product360WithoutData) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}});
        }
        if (m_product360Records.contains(*vid)) {
            return Answer::json(
                200, QJsonObject{{QStringLiteral("success"), 1},
                                 {QStringLiteral("data"), m_product360Records.value(*vid)}});
        }
        return std::nullopt;
    }
    if (method != "POST") {
        return std::nullopt;
    }
    // A missing or malformed body parses to an empty object, which fails the size test of
    // update-product. The delete route does not read it.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (const std::optional<int> pid = recordId(path, QStringLiteral("update-product/"))) {
        // Only the activity change is answered here; an edit goes on to the catalogue's route.
        if (body.size() != 1 || !body.contains(QStringLiteral("is_inactive"))) {
            return std::nullopt;
        }
        const QJsonValue flag = body.value(QStringLiteral("is_inactive"));
        // JSON true and false pass; 1, 0 and "true" get the 422.
        if (!flag.isBool()) {
            return recordRefusal(422,
                                 QStringLiteral("The is inactive field must be true or false."));
        }
        // A later flag for the same id replaces the earlier one.
        m_productInactive.insert(*pid, flag.toBool());
        return recordDone(flag.toBool() ? QStringLiteral("Product made inactive")
                                        : QStringLiteral("Product made active"));
    }
    if (const std::optional<int> pid =
            recordId(path, QStringLiteral("qb/records/product/"), QStringLiteral("/delete"))) {
        // Checked before the stock, so a second delete of the same product gives 404 and its id is
        // not appended again.
        if (m_deletedProducts.contains(*pid)) {
            return recordRefusal(404, QStringLiteral("Product not found."));
        }
        if (m_stockedProducts.contains(*pid)) {
            return recordRefusal(
                422,
                QStringLiteral("This item still has stock. Adjust it to zero before deleting."));
        }
        m_deletedProducts.append(*pid);
        return recordDone(QStringLiteral("Product deleted"));
    }
    return std::nullopt;
}

void BooksBackend::addDemoProduct360()
{
    // The drip coffee's sheet: a month of sales on most days, the latest bill with a landed
    // cost, two price levels, average costing and FBA stock reported by two storefronts.
    const int variationId = 1;
    if (m_catalogue->variationCount() < variationId) {
        return;
    }
    // Variation ids count from 1 and the catalogue's rows from 0.
    const QJsonObject row = m_catalogue->variation(variationId - 1);
    // Read once, so that the dates in the record count from the same day even if midnight passes
    // meanwhile.
    const QDate today = QDate::currentDate();
    QJsonArray daily;
    double revenue = 0;
    // Oldest day first, so the list is in date order. Days 29, 23, 17, 11 and 5 are skipped, which
    // leaves 25 entries.
    for (int ago = 29; ago >= 0; --ago) {
        if (ago % 6 == 5) {
            continue; // the café's quiet day
        }
        // A fixed pattern from 18 to 40, the same on each run: 28 days ago gives 18 + 196 % 23 =
        // 30.00, and today gives 18.00.
        const double day = 18.0 + (ago * 7) % 23;
        // The total goes into sold_30d, so it agrees with the daily rows: 738.00 over the 25 days.
        revenue += day;
        daily.append(QJsonObject{{QStringLiteral("day"), today.addDays(-ago).toString(Qt::ISODate)},
                                 {QStringLiteral("revenue"), QString::number(day, 'f', 2)}});
    }
    // Some figures depend on each other: 142 units over 30 days is the velocity of 4.73, so a
    // change to one needs a change to the other. Prices are strings while quantities are mostly
    // numbers.
    const QJsonObject data{
        {QStringLiteral("variation_id"), variationId},
        {QStringLiteral("product_id"), row.value(QStringLiteral("product_id"))},
        {QStringLiteral("variation"),
         QJsonObject{{QStringLiteral("default_sell_price"),
                      row.value(QStringLiteral("default_sell_price"))},
                     {QStringLiteral("default_purchase_price"),
                      row.value(QStringLiteral("default_purchase_price"))}}},
        {QStringLiteral("sold_30d"),
         QJsonObject{{QStringLiteral("qty"), 142},
                     {QStringLiteral("velocity_per_day"), "4.73"},
                     {QStringLiteral("days_of_cover"), "5.5"},
                     {QStringLiteral("revenue"), QString::number(revenue, 'f', 2)},
                     {QStringLiteral("invoices"), 118}}},
        {QStringLiteral("daily_30d"), daily},
        {QStringLiteral("last_purchase"),
         QJsonObject{{QStringLiteral("purchase_price"), "1.05"},
                     {QStringLiteral("purchase_price_inc_tax"), "1.10"},
                     {QStringLiteral("landed_cost"), "0.08"},
                     {QStringLiteral("quantity"), 40},
                     {QStringLiteral("transaction_date"), today.addDays(-12).toString(Qt::ISODate)},
                     {QStringLiteral("ref_no"), QStringLiteral("PO-503")},
                     {QStringLiteral("supplier"), QStringLiteral("Coastal Foods")}}},
        {QStringLiteral("price_levels"),
         QJsonArray{QJsonObject{{QStringLiteral("group_name"), QStringLiteral("Staff")},
                                {QStringLiteral("price_inc_tax"), "2.10"}},
                    QJsonObject{{QStringLiteral("group_name"), QStringLiteral("Wholesale")},
                                {QStringLiteral("price_inc_tax"), "1.90"}}}},
        {QStringLiteral("fba"),
         QJsonObject{
             {QStringLiteral("fulfillable"), "12.0"},
             {QStringLiteral("inbound"), 6},
             {QStringLiteral("reserved"), 2},
             {QStringLiteral("unfulfillable"), 1},
             {QStringLiteral("snapshot_date"), today.toString(Qt::ISODate)},
             {QStringLiteral("marketplaces"),
              QJsonArray{QJsonObject{{QStringLiteral("marketplace"), QStringLiteral("Amazon.ca")},
                                     {QStringLiteral("fulfillable"), 12}},
                         QJsonObject{{QStringLiteral("marketplace"), QStringLiteral("Amazon.com")},
                                     {QStringLiteral("fulfillable"), 11}}}}}},
        {QStringLiteral("costing"), QJsonObject{{QStringLiteral("method"), QStringLiteral("avco")},
                                                {QStringLiteral("unit_cost"), "0.98"}}},
    };
    setProduct360Record(variationId, data);
}

} // namespace books
