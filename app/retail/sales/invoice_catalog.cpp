/*
 * Loads the sellable variations of one business from the local database into memory and answers
 * the editor's product search from that copy. `loadCatalog` runs the query and hands the rows to
 * `buildCatalog`, which adds the cost and serial indexes and one search key per row. Keys and rows
 * are matched by position, so they must keep the same length and order. A search filters the keys,
 * ranks and orders the hits as indexes, and copies out rows only at the end. `CatalogSearch` also
 * remembers the last matches, so further typing scans fewer rows. The remaining functions choose a
 * row, move the highlight and shape a row into line names, records and quantities.
 */
#include "retail/sales/invoice_catalog.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/item_active.h"
#include "retail/services/search_match.h"
#include "utils/ordered_json.h"


#include <algorithm>
#include <array>
#include <numeric>
#include <vector>
#include <cmath>

namespace invoice_catalog {

namespace {

// A missing key and a null value both give empty text, and the lookup never adds the key to the
// row.
QString text(const Row& row, const QString& key)
{
    const auto it = row.constFind(key);
    return it == row.cend() || it->isNull() ? QString() : it->toString();
}

QString text(const Row& row, const char* key)
{
    return text(row, QString::fromLatin1(key));
}

// A whole number read from a value ("12"); none otherwise.
std::optional<qint64> wholeNumber(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::LongLong) { // as the database gives ids: no text to read
        return value.toLongLong();
    }
    return parseIntText(value.toString());
}

// The preference may be stored as a number or as text; the number is tried first. With neither
// readable the result is 0, so the query still runs, bound to 0.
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

// Tests each place where a word begins. In "red wine-glass" the query "gl" matches at index 9,
// just after the hyphen. A query that itself holds a break, such as "wine-g", is refused here and
// can still rank as a plain substring.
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

// The left joins keep variations that have no tax, unit or stock, and `ifnull` turns their gaps
// into 0 or empty text. A variation stocked only elsewhere has a null `qty_here` sum, which also
// becomes 0. A deletion mark holding the text 'null' counts as not deleted. Inactive products stay
// in, since the search filters them later. The final `v.id` keeps the order fixed between equal
// names.
QString catalogSql()
{
    // Stock is summed per variation once, in one grouped pass over the stock table joined to
    // the variations, so a variation stocked in several locations still gives one row.
    return QStringLiteral(
        "SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku,"
        " v.default_sell_price AS default_sell_price, p.id AS product_id, p.name AS name,"
        " p.category_id AS category_id, p.food_type AS food_type,"
        " ifnull(t.id, 0) AS tax_id, ifnull(t.amount, 0) AS tax_pct,"
        " ifnull(p.enable_sr_no, 0) AS enable_sr_no, ifnull(p.enable_weight, 0) AS enable_weight,"
        " ifnull(p.is_inactive, 0) AS is_inactive, ifnull(u.short_name, '') AS unit_name,"
        " v.default_purchase_price AS default_purchase_price,"
        " ifnull(s.qty_all, 0) AS qty_all, ifnull(s.qty_here, 0) AS qty_here"
        " FROM variations v"
        " JOIN products p ON p.id = v.product_id"
        " LEFT JOIN tax_rates t ON t.id = p.tax"
        " LEFT JOIN units u ON u.id = p.unit_id"
        " LEFT JOIN (SELECT d.variation_id AS variation_id,"
        "   sum(cast(d.qty_available AS REAL)) AS qty_all,"
        "   sum(CASE WHEN d.location_id = ?2 THEN cast(d.qty_available AS REAL) END) AS qty_here"
        "   FROM variation_location_details d GROUP BY d.variation_id) s"
        "   ON s.variation_id = v.id"
        " WHERE p.business_id = ?1"
        " AND (v.deleted_at IS NULL OR v.deleted_at = 'null')"
        " AND ifnull(p.not_for_selling, 0) = 0"
        " ORDER BY p.name COLLATE NOCASE, v.name COLLATE NOCASE, v.id");
}

Catalog buildCatalog(QList<Row> rows)
{
    Catalog catalog;
    for (const Row& row : rows) {
        const auto id = wholeNumber(row.value(QStringLiteral("var_id")));
        // A row without a readable id is left out of the two indexes only; it stays in `rows` and
        // still gets a search key.
        if (!id) {
            continue;
        }
        bool ok = false;
        const QVariant price = row.value(QStringLiteral("default_purchase_price"));
        // A double is taken directly and the comma expression marks it as read; anything else goes
        // through text, where blank or malformed input leaves `ok` false and no cost is stored.
        const double cost = price.typeId() == QMetaType::Double ? (ok = true, price.toDouble())
                                                                : price.toString().toDouble(&ok);
        if (ok && cost > 0) {
            catalog.costByVariation.insert(*id, cost);
        }
        if (rowSerialTracked(row)) {
            catalog.serialVariations.insert(*id);
        }
    }
    // The keys must be made before the next line moves the rows away.
    catalog.keys = searchKeysOf(rows);
    catalog.rows = std::move(rows);
    return catalog;
}

QCoro::Task<LoadResult> loadCatalog()
{
    const qint64 bid = preferenceId(QStringLiteral("bid"));
    const qint64 location = preferenceId(QStringLiteral("location_id"));
    LocalDB db;
    // The order is fixed by the SQL: ?1 is the business, ?2 the location.
    const QVariantList args{bid, location};
    auto read = co_await db.getDataTable(catalogSql(), args);
    LoadResult result;
    if (read.failed || !read.error.isEmpty()) {
        // A failure without a message gets a stock one, so a failed load never returns with an
        // empty error.
        result.error = read.error.isEmpty() ? QStringLiteral("the local database failed") : read.error;
        co_return result;
    }
    result.catalog = buildCatalog(std::move(read.value));
    co_return result;
}

// The tests run from strongest to weakest and the first that holds decides. For the name "blue
// mug", "blue" gives 2, "mug" gives 3 and "ue m" gives 5, provided the SKU does not match better.
// "mug blue" appears nowhere as one piece, so it falls through to 6.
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
    key.name = text(row, QStringLiteral("name")).toLower();
    key.varName = text(row, QStringLiteral("var_name")).toLower();
    key.sku = text(row, QStringLiteral("sub_sku")).toLower();
    key.haystack = searchHaystack(QVariantList{key.name, key.varName, key.sku});
    key.inactive = item_active::itemRowInactive(row);
    return key;
}

// Makes the keys in row order, then numbers the names through a sorted list of positions, so the
// keys themselves never move and stay parallel to `rows`. The names "cup", "cup", "mug" get the
// orders 0, 0, 1.
QList<SearchKey> searchKeysOf(const QList<Row>& rows)
{
    QList<SearchKey> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) {
        keys.append(searchKeyOf(row));
    }
    // The catalogue usually comes in name order already; else sort a list of places.
    std::vector<qsizetype> byName(size_t(keys.size()));
    std::iota(byName.begin(), byName.end(), qsizetype(0));
    const auto nameLess = [&keys](qsizetype a, qsizetype b) {
        return keys.at(a).name < keys.at(b).name;
    };
    // The query's NOCASE folds ASCII letters only, while `toLower` folds accented ones too, so
    // rows sorted by the database can still be out of order here.
    if (!std::is_sorted(byName.begin(), byName.end(), nameLess)) {
        std::stable_sort(byName.begin(), byName.end(), nameLess);
    }
    qsizetype order = 0;
    for (size_t n = 0; n < byName.size(); ++n) {
        if (n > 0 && nameLess(byName[n - 1], byName[n])) {
            ++order;
        }
        keys[byName[n]].nameOrder = order;
    }
    return keys;
}

namespace {

constexpr size_t kRanks = 7; // `catalogMatchRank` gives 0 to 6

// The rows among `candidates` (every row when null) that match `q` (trimmed, lower-case),
// best first; those that match also go to `matched` in catalogue order.
std::vector<qsizetype> rankedIndexes(const QList<SearchKey>& keys, const QString& q,
                                     bool activeOnly, const std::vector<qsizetype>* candidates,
                                     std::vector<qsizetype>& matched)
{
    const QStringList words = searchWords(q);
    const QStringList compact = compactWords(words);
    struct Hit {
        int rank;
        qsizetype order;
        qsizetype index;
    };
    std::vector<Hit> hits;
    matched.clear();
    const qsizetype count = candidates ? qsizetype(candidates->size()) : keys.size();
    for (qsizetype n = 0; n < count; ++n) {
        // `candidates` holds row indexes in ascending order. Because `matched` is filled in the
        // order they are visited, it is ascending too and can serve as the next search's
        // candidates.
        const qsizetype i = candidates ? (*candidates)[size_t(n)] : n;
        const SearchKey& key = keys.at(i);
        if ((activeOnly && key.inactive) || !matchesHaystack(words, compact, key.haystack)) {
            continue;
        }
        matched.push_back(i);
        hits.push_back({catalogMatchRank(key.name, key.varName, key.sku, q), key.nameOrder, i});
    }
    // Rank, then name, then catalogue order. The hits come in catalogue order, so one counting
    // pass groups them by rank keeping that order, and a rank's group needs sorting only where
    // the catalogue is not in name order.
    std::array<size_t, kRanks + 1> start{};
    // Each rank is counted one slot higher, so that the running sum leaves `start[r]` at the first
    // place of rank r and `start[r + 1]` just past its last. Hits of ranks 0, 2 and 2 give 0, 1,
    // 1, 3 and then 3 to the end, so rank 2 fills places 1 and 2.
    for (const Hit& hit : hits) {
        ++start[size_t(hit.rank) + 1];
    }
    for (size_t r = 1; r <= kRanks; ++r) {
        start[r] += start[r - 1];
    }
    std::vector<Hit> byRank(hits.size());
    // A separate copy is advanced while placing hits, because `start` is needed unchanged for the
    // group bounds below.
    std::array<size_t, kRanks + 1> next = start;
    for (const Hit& hit : hits) {
        byRank[next[size_t(hit.rank)]++] = hit;
    }
    // The index breaks ties between equal names, so the order is total and the unstable
    // `std::sort` still gives one fixed result.
    const auto byName = [](const Hit& a, const Hit& b) {
        return a.order != b.order ? a.order < b.order : a.index < b.index;
    };
    for (size_t r = 0; r < kRanks; ++r) {
        const auto from = byRank.begin() + qsizetype(start[r]);
        const auto to = byRank.begin() + qsizetype(start[r + 1]);
        if (!std::is_sorted(from, to, byName)) {
            std::sort(from, to, byName);
        }
    }
    std::vector<qsizetype> out;
    out.reserve(byRank.size());
    for (const Hit& hit : byRank) {
        out.push_back(hit.index);
    }
    return out;
}

// Rows are implicitly shared maps, so each append copies a reference rather than the row's
// contents.
QList<Row> rowsAt(const QList<Row>& rows, const std::vector<qsizetype>& indexes)
{
    QList<Row> out;
    out.reserve(qsizetype(indexes.size()));
    for (const qsizetype i : indexes) {
        out.append(rows.at(i));
    }
    return out;
}

} // namespace

QList<Row> rankCatalogMatches(const QList<Row>& rows, const QList<SearchKey>& keys,
                              const QString& query, bool activeOnly)
{
    const QString q = query.trimmed().toLower();
    // Keys of another length cannot belong to these rows, so the answer is empty rather than rows
    // picked by the wrong index.
    if (q.isEmpty() || keys.size() != rows.size()) {
        return {};
    }
    std::vector<qsizetype> matched;
    return rowsAt(rows, rankedIndexes(keys, q, activeOnly, nullptr, matched));
}

// Gives the same result as the keyed `rankCatalogMatches`, but may scan only the previous matches.
// After "mu", the text "mug" is narrowed; "cup", a shortened text, a change of `activeOnly` or
// another key list starts again from every row.
QList<Row> CatalogSearch::rank(const QList<Row>& rows, const QList<SearchKey>& keys,
                               const QString& query, bool activeOnly)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty() || keys.size() != rows.size()) {
        forget();
        return {};
    }
    // Each word of the last text is a word of this one or the start of one, so whatever this
    // text matches the last one matched too; except a last word all punctuation, which matches
    // nothing as punctuation-free text while its longer form may.
    bool narrow = !m_query.isEmpty() && m_activeOnly == activeOnly && m_keys == keys.constData() &&
                  m_size == keys.size() && q.startsWith(m_query);
    if (narrow) {
        const QStringList lastWords = searchWords(m_query);
        narrow = !lastWords.isEmpty() && !compactWords({lastWords.last()}).first().isEmpty();
    }
    // The new matches need their own vector: `rankedIndexes` clears its output first, and
    // `m_matched` may be the very list it is reading.
    std::vector<qsizetype> matched;
    const std::vector<qsizetype> ranked =
        rankedIndexes(keys, q, activeOnly, narrow ? &m_matched : nullptr, matched);
    m_query = q;
    m_activeOnly = activeOnly;
    // Only the address and size identify the key list. Keys changed in place, or a new list of
    // equal size at the same address, would look the same, which is why callers must call `forget`
    // on a change.
    m_keys = keys.constData();
    m_size = keys.size();
    m_matched = std::move(matched);
    return rowsAt(rows, ranked);
}

// `m_activeOnly` can keep its value, since an empty `m_query` alone rules out narrowing.
void CatalogSearch::forget()
{
    m_query.clear();
    m_keys = nullptr;
    m_size = 0;
    m_matched.clear();
}

QList<Row> rankCatalogMatches(const QList<Row>& rows, const QString& query)
{
    // Checked here as well so that blank text does not cost building a key for every row.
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
    // The whole catalogue is searched, not just the results, so an exact SKU wins over the
    // highlighted row even when `results` does not contain it.
    for (const Row& row : catalog) {
        if (text(row, "sub_sku").toLower() == q && !item_active::itemRowInactive(row)) {
            return row;
        }
    }
    // A highlight of -1 or one past the end of the list falls through to the first result.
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
    // Ids are compared as text, so a `var_id` held as the integer 12 matches "12".
    for (const Row& row : catalog) {
        if (text(row, "var_id") == variationId) {
            return row;
        }
    }
    return std::nullopt;
}

int movedHighlight(int highlight, int step, int count)
{
    // `std::clamp` needs its upper bound not below the lower one, so an empty list must return
    // first. With 5 results, -1 moved by 1 gives 0, and 4 moved by 1 stays at 4.
    if (count <= 0) {
        return highlight;
    }
    return std::clamp(highlight + step, 0, count - 1);
}

// Scrolls no further than needed, and not at all when the row is fully in view. With rows of 37,
// highlight 5 spans 185 to 222; in a view of 200 at scroll 0 the result is 22, which puts the
// row's bottom at the view's bottom.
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
    // "default" counts anywhere in the name, while "dummy" must be the whole name.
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
    // Compared as text, so the integer 1 and the text "1" both count.
    return text(row, QStringLiteral("enable_sr_no")).trimmed() == QStringLiteral("1");
}

// Ids and the price go in as text, while `tax_id` goes in as a number. A blank category or price
// becomes "0", and an unreadable tax id becomes 0.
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

// With 2 before and 3 in the cell, the line should hold 5 (if normalising leaves that as it is).
// An `after` of 3 returns 5 as the correction; an `after` of 5 returns none. The tolerance keeps
// floating-point noise from counting as a difference.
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
    // A part unit still needs its own line, so 2.5 gives 3. Taking off 1e-9 first stops a tiny
    // excess over 2 from rounding up to 3. Zero and negative quantities give none.
    return quantity > 0 ? static_cast<int>(std::ceil(quantity - 1e-9)) : 0;
}

} // namespace invoice_catalog
