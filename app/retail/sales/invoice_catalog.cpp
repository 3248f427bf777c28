#include "retail/sales/invoice_catalog.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/item_active.h"
#include "retail/services/search_match.h"
#include "utils/ordered_json.h"


#include <algorithm>
#include <vector>
#include <cmath>

namespace invoice_catalog {

namespace {

QString text(const Row& row, const char* key)
{
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}

// A whole number read from a value ("12"); none otherwise.
std::optional<qint64> wholeNumber(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return std::nullopt;
    }
    return parseIntText(value.toString());
}

qint64 preferenceId(const QString& key)
{
    const auto& prefs = platform::preferences();
    if (const auto n = prefs.getInt(key)) {
        return *n;
    }
    if (const auto s = prefs.getString(key)) {
        return wholeNumber(*s).value_or(0);
    }
    return 0;
}

// Words of a product name are the pieces between blanks, slashes, parentheses, commas and
// hyphens.
bool isWordBreak(QChar c)
{
    return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('(') || c == QLatin1Char(')') ||
           c == QLatin1Char(',') || c == QLatin1Char('-');
}

bool aWordStartsWith(QStringView name, QStringView query)
{
    for (const QChar c : query) {
        if (isWordBreak(c)) {
            return false; // no word holds a break
        }
    }
    for (qsizetype i = 0; i + query.size() <= name.size(); ++i) {
        if ((i == 0 || isWordBreak(name.at(i - 1))) && !isWordBreak(name.at(i)) &&
            name.mid(i).startsWith(query)) {
            return true;
        }
    }
    return false;
}

} // namespace

QString catalogSql()
{
    // Stock is summed per variation in sub-queries, so a variation stocked in several locations
    // still gives one row.
    return QStringLiteral(
        "SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku,"
        " v.default_sell_price AS default_sell_price, p.id AS product_id, p.name AS name,"
        " p.category_id AS category_id, p.food_type AS food_type,"
        " ifnull(t.id, 0) AS tax_id, ifnull(t.amount, 0) AS tax_pct,"
        " ifnull(p.enable_sr_no, 0) AS enable_sr_no, ifnull(p.enable_weight, 0) AS enable_weight,"
        " ifnull(p.is_inactive, 0) AS is_inactive, ifnull(u.short_name, '') AS unit_name,"
        " v.default_purchase_price AS default_purchase_price,"
        " ifnull((SELECT sum(cast(d.qty_available AS REAL)) FROM variation_location_details d"
        "   WHERE d.variation_id = v.id), 0) AS qty_all,"
        " ifnull((SELECT sum(cast(d.qty_available AS REAL)) FROM variation_location_details d"
        "   WHERE d.variation_id = v.id AND d.location_id = ?2), 0) AS qty_here"
        " FROM variations v"
        " JOIN products p ON p.id = v.product_id"
        " LEFT JOIN tax_rates t ON t.id = p.tax"
        " LEFT JOIN units u ON u.id = p.unit_id"
        " WHERE p.business_id = ?1"
        " AND (v.deleted_at IS NULL OR v.deleted_at = 'null')"
        " AND ifnull(p.not_for_selling, 0) = 0"
        " ORDER BY p.name COLLATE NOCASE, v.name COLLATE NOCASE");
}

Catalog buildCatalog(QList<Row> rows)
{
    Catalog catalog;
    for (const Row& row : rows) {
        const auto id = wholeNumber(row.value(QStringLiteral("var_id")));
        if (!id) {
            continue;
        }
        bool ok = false;
        const double cost = row.value(QStringLiteral("default_purchase_price")).toString().toDouble(&ok);
        if (ok && cost > 0) {
            catalog.costByVariation.insert(*id, cost);
        }
        if (rowSerialTracked(row)) {
            catalog.serialVariations.insert(*id);
        }
    }
    catalog.keys = searchKeysOf(rows);
    catalog.rows = std::move(rows);
    return catalog;
}

QCoro::Task<LoadResult> loadCatalog()
{
    const qint64 bid = preferenceId(QStringLiteral("bid"));
    const qint64 location = preferenceId(QStringLiteral("location_id"));
    LocalDB db;
    const QVariantList args{bid, location};
    auto read = co_await db.getDataTable(catalogSql(), args);
    LoadResult result;
    if (read.failed || !read.error.isEmpty()) {
        result.error = read.error.isEmpty() ? QStringLiteral("the local database failed") : read.error;
        co_return result;
    }
    result.catalog = buildCatalog(std::move(read.value));
    co_return result;
}

int catalogMatchRank(const QString& name, const QString& varName, const QString& sku,
                     const QString& query)
{
    if (sku == query) {
        return 0;
    }
    if (sku.startsWith(query)) {
        return 1;
    }
    if (name.startsWith(query)) {
        return 2;
    }
    if (aWordStartsWith(name, query)) {
        return 3;
    }
    if (varName.startsWith(query)) {
        return 4;
    }
    if (name.contains(query) || varName.contains(query) || sku.contains(query)) {
        return 5;
    }
    return 6;
}

SearchKey searchKeyOf(const Row& row)
{
    SearchKey key;
    const QString name = text(row, "name");
    const QString varName = text(row, "var_name");
    const QString sku = text(row, "sub_sku");
    key.name = name.toLower();
    key.varName = varName.toLower();
    key.sku = sku.toLower();
    key.haystack = searchHaystack(QVariantList{name, varName, sku});
    key.inactive = item_active::itemRowInactive(row);
    return key;
}

QList<SearchKey> searchKeysOf(const QList<Row>& rows)
{
    QList<SearchKey> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) {
        keys.append(searchKeyOf(row));
    }
    return keys;
}

QList<Row> rankCatalogMatches(const QList<Row>& rows, const QList<SearchKey>& keys,
                              const QString& query, bool activeOnly)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty() || keys.size() != rows.size()) {
        return {};
    }
    const QStringList words = searchWords(q);
    struct Hit {
        int rank;
        qsizetype index;
    };
    std::vector<Hit> hits;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const SearchKey& key = keys.at(i);
        if ((activeOnly && key.inactive) || !matchesHaystack(words, key.haystack)) {
            continue;
        }
        hits.push_back({catalogMatchRank(key.name, key.varName, key.sku, q), i});
    }
    std::stable_sort(hits.begin(), hits.end(), [&keys](const Hit& a, const Hit& b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        return keys.at(a.index).name < keys.at(b.index).name;
    });
    QList<Row> out;
    out.reserve(qsizetype(hits.size()));
    for (const Hit& hit : hits) {
        out.append(rows.at(hit.index));
    }
    return out;
}

QList<Row> rankCatalogMatches(const QList<Row>& rows, const QString& query)
{
    if (query.trimmed().isEmpty()) {
        return {};
    }
    return rankCatalogMatches(rows, searchKeysOf(rows), query);
}

QList<Row> searchResults(const QList<Row>& catalog, const QList<SearchKey>& keys,
                         const QString& text)
{
    return rankCatalogMatches(catalog, keys, text, true);
}

QList<Row> searchResults(const QList<Row>& catalog, const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return {};
    }
    return searchResults(catalog, searchKeysOf(catalog), text);
}

std::optional<Row> submittedRow(const QList<Row>& catalog, const QList<Row>& results,
                                int highlight, const QString& boxText)
{
    const QString q = boxText.trimmed().toLower();
    if (q.isEmpty()) {
        return std::nullopt;
    }
    for (const Row& row : catalog) {
        if (text(row, "sub_sku").toLower() == q && !item_active::itemRowInactive(row)) {
            return row;
        }
    }
    if (highlight >= 0 && highlight < results.size()) {
        return results.at(highlight);
    }
    if (!results.isEmpty()) {
        return results.first();
    }
    return std::nullopt;
}

std::optional<Row> rowFor(const QList<Row>& catalog, const QString& variationId)
{
    if (variationId.isEmpty()) {
        return std::nullopt;
    }
    for (const Row& row : catalog) {
        if (text(row, "var_id") == variationId) {
            return row;
        }
    }
    return std::nullopt;
}

int movedHighlight(int highlight, int step, int count)
{
    if (count <= 0) {
        return highlight;
    }
    return std::clamp(highlight + step, 0, count - 1);
}

int scrollToShow(int highlight, int rowHeight, int scroll, int viewHeight, int maxScroll)
{
    const int top = highlight * rowHeight;
    const int bottom = top + rowHeight;
    if (top < scroll) {
        return top;
    }
    if (bottom > scroll + viewHeight) {
        return std::clamp(bottom - viewHeight, 0, std::max(0, maxScroll));
    }
    return scroll;
}

bool isPlainVariation(const QString& varName)
{
    const QString v = varName.trimmed().toLower();
    return v.isEmpty() || v.contains(QStringLiteral("default")) || v == QStringLiteral("dummy");
}

QString lineName(const Row& row)
{
    const QString name = text(row, "name");
    const QString varName = text(row, "var_name");
    if (isPlainVariation(varName)) {
        return name;
    }
    return name + QStringLiteral(" — ") + varName;
}

bool rowSerialTracked(const Row& row)
{
    return text(row, "enable_sr_no").trimmed() == QStringLiteral("1");
}

QVariantMap productRecord(const Row& row)
{
    const QString category = text(row, "category_id");
    const QString price = text(row, "default_sell_price");
    return QVariantMap{
        {QStringLiteral("product_id"), text(row, "product_id")},
        {QStringLiteral("name"), lineName(row)},
        {QStringLiteral("image_url"), QString()},
        {QStringLiteral("variation_id"), text(row, "var_id")},
        {QStringLiteral("category_id"), category.isEmpty() ? QStringLiteral("0") : category},
        {QStringLiteral("food_type"), text(row, "food_type")},
        {QStringLiteral("default_sell_price"), price.isEmpty() ? QStringLiteral("0") : price},
        {QStringLiteral("tax_id"), wholeNumber(row.value(QStringLiteral("tax_id"))).value_or(0)},
        {QStringLiteral("color"), QString()},
    };
}

std::optional<double> gridFixedQty(double before, double cell, double after)
{
    const double want = qtyNormalise(before + cell);
    if (std::abs(after - want) > 0.0001) {
        return want;
    }
    return std::nullopt;
}

QString gridToast(int count)
{
    return QString::number(count) + QStringLiteral(" line") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" added from the grid.");
}

int serialUnits(double quantity)
{
    return quantity > 0 ? static_cast<int>(std::ceil(quantity - 1e-9)) : 0;
}

} // namespace invoice_catalog
