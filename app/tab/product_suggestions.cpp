#include "tab/product_suggestions.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QDebug>

#include <limits>

namespace register_search {

namespace {

bool g_singleHit = false;
bool g_indexReady = false;
bool g_indexTried = false;

const bool g_searchResetHooked = [] {
    platform::onReset([] {
        g_singleHit = false;
        g_indexReady = false;
        g_indexTried = false;
    });
    return true;
}();

QString textOrEmpty(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

const QString kColumns = QStringLiteral(
    "SELECT products.name AS name, products.category_id AS category_id, "
    "products.id AS id, products.sku AS sku, MAX(variations.id) AS var_id, "
    "variation_location_details.qty_available AS qty, "
    "variations.default_sell_price AS default_sell_price ");

const QString kJoins = QStringLiteral(
    "JOIN variations ON variations.product_id = products.id "
    "LEFT JOIN variation_location_details "
    "ON variation_location_details.product_id = products.id ");

const QString kGroupAndOrder = QStringLiteral(
    "GROUP BY products.name, products.id, products.sku "
    "ORDER BY products.name, products.id, products.sku");

const QString kLikeFilter = QStringLiteral(
    "(products.name LIKE ? OR CAST(products.sku AS TEXT) LIKE ?)");

// The grouped rows of the products a page selects, in the list's order. A product sold in no
// variation comes back without one (var_id null) rather than not at all, so that its place in
// the order still counts; the list leaves it out, as the whole query's join does.
QString groupedPage(const QString& pageIds)
{
    return kColumns + QStringLiteral("FROM (") + pageIds +
           QStringLiteral(") AS page CROSS JOIN products ON products.id = page.id LEFT ") +
           kJoins + kGroupAndOrder;
}

// Where a page starts: 0 from the first product, 1 after a named one (name, id), 2 after one
// without a name (id); unnamed products come first in the list's order.
QString keysetTerm(int keyset)
{
    switch (keyset) {
    case 1:
        return QStringLiteral(" AND (products.name, products.id) > (?, ?)");
    case 2:
        return QStringLiteral(" AND ((products.name IS NULL AND products.id > ?) OR "
                              "products.name IS NOT NULL)");
    default:
        return {};
    }
}

// The ids of a page's products: those of `source` passing `filter`, of the business and not
// modifiers, in the list's order.
QString pageIds(const QString& source, const QString& filter, int keyset)
{
    return QStringLiteral("SELECT products.id AS id FROM ") + source +
           QStringLiteral(" WHERE products.business_id = ? AND products.type != 'modifier' AND ") +
           filter + keysetTerm(keyset) +
           QStringLiteral(" ORDER BY products.name, products.id LIMIT ?");
}

const QString kSearchFailed = QStringLiteral("the search failed");
const QString kVariationColumn = QStringLiteral("var_id");

QString matchPhrase(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Where the next read starts.
struct Keyset {
    bool started = false;
    QVariant name;
    qint64 id = 0;

    int form() const { return !started ? 0 : (isNull(name) ? 2 : 1); }
    static bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }
    static Keyset of(const DbRow& row)
    {
        return {true, row.value(QStringLiteral("name")),
                row.value(QStringLiteral("id")).toLongLong()};
    }
    void bind(QVariantList& args) const
    {
        if (form() == 1) {
            args << name << id;
        } else if (form() == 2) {
            args << id;
        }
    }
    // Whether a row lies after this point in the list's order (names compared as SQLite's
    // binary collation does: byte by byte in UTF-8).
    bool before(const DbRow& row) const
    {
        if (!started) {
            return true;
        }
        const QVariant rowName = row.value(QStringLiteral("name"));
        const qint64 rowId = row.value(QStringLiteral("id")).toLongLong();
        if (isNull(name)) {
            return !isNull(rowName) || rowId > id;
        }
        if (isNull(rowName)) {
            return false;
        }
        const int order = rowName.toString().toUtf8().compare(name.toString().toUtf8());
        return order > 0 || (order == 0 && rowId > id);
    }
};

bool isExactCode(const DbRow& row, const QString& text)
{
    return textOrEmpty(row.value(QStringLiteral("sku"))).compare(text, Qt::CaseInsensitive) == 0;
}

bool contains(const DbRow& row, const QString& text)
{
    return textOrEmpty(row.value(QStringLiteral("name"))).contains(text, Qt::CaseInsensitive) ||
           textOrEmpty(row.value(QStringLiteral("sku"))).contains(text, Qt::CaseInsensitive);
}

// The rows of the suggestion list: the exact codes when there are any, else every containing
// row. The queries' LIKE is only a first cut (its % and _ match anything); this decides.
DbRows pickRows(const DbRows& rows, const QString& text)
{
    DbRows exact;
    for (const DbRow& row : rows) {
        if (isExactCode(row, text)) {
            exact.append(row);
        }
    }
    if (!exact.isEmpty()) {
        return exact;
    }
    DbRows containing;
    for (const DbRow& row : rows) {
        if (contains(row, text)) {
            containing.append(row);
        }
    }
    return containing;
}

// What one road read for a page.
struct RoadRead {
    DbRows rows;        // the rows that belong to the list, in its order
    QString error;
    bool tooCommon = false; // the indexed road declined: more candidates than its limit
};

// The indexed road's answer: one row at least, each carrying the candidates' count; a page's
// rows carry their product.
RoadRead indexedRead(const DbRows& answer, qint64 candidateLimit)
{
    RoadRead read;
    const qint64 candidates =
        answer.isEmpty() ? 0 : answer.first().value(QStringLiteral("candidates")).toLongLong();
    if (candidates > candidateLimit) {
        read.tooCommon = true;
        return read;
    }
    for (const DbRow& row : answer) {
        if (!Keyset::isNull(row.value(QStringLiteral("id")))) {
            read.rows.append(row);
        }
    }
    return read;
}

// One statement of a road: up to `limit` grouped rows after `from`.
QCoro::Task<RoadRead> readOnce(SearchRoad road, QString text, qint64 business, Keyset from,
                               int limit, qint64 candidateLimit)
{
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    QVariantList args;
    QString sql = CustomerApi::pageSql(road, from.form());
    if (road == SearchRoad::Exact) {
        args << business << text;
    } else if (road == SearchRoad::Walk) {
        args << business << pattern << pattern;
    } else {
        args << matchPhrase(text) << candidateLimit + 1 << business << candidateLimit << pattern
             << pattern;
    }
    from.bind(args);
    args << limit;
    LocalDB db;
    const DbResult<DbRows> got = co_await db.getDataTable(sql, args);
    RoadRead read;
    if (got.failed || !got.error.isEmpty()) {
        read.error = got.error.isEmpty() ? kSearchFailed : got.error;
        co_return read;
    }
    if (road == SearchRoad::Indexed) {
        // One row at least, carrying the candidates' count; a page's rows carry their product.
        read = indexedRead(got.value, candidateLimit);
        co_return read;
    }
    read.rows = got.value;
    co_return read;
}

// Up to `want` rows of the list after `from` by one road: statements follow one another only
// when rows are turned down (the final containment test against what the LIKE let through, or
// a product sold in no variation).
QCoro::Task<RoadRead> readRoad(SearchRoad road, QString text, bool exact, qint64 business,
                               Keyset from, int want, qint64 candidateLimit)
{
    RoadRead out;
    Keyset at = from;
    while (out.rows.size() < want) {
        const int need = want - static_cast<int>(out.rows.size());
        RoadRead got = co_await readOnce(road, text, business, at, need, candidateLimit);
        if (!got.error.isEmpty() || got.tooCommon) {
            co_return got;
        }
        for (const DbRow& row : std::as_const(got.rows)) {
            if (Keyset::isNull(row.value(kVariationColumn))) {
                continue; // sold in no variation
            }
            if (exact ? isExactCode(row, text) : contains(row, text)) {
                out.rows.append(row);
            }
        }
        if (got.rows.size() < need) {
            break;
        }
        at = Keyset::of(got.rows.last());
    }
    co_return out;
}

// The whole containment query, its list sliced after `from` (the road of a file whose search
// indexes are missing).
QCoro::Task<RoadRead> readPlain(QString text, qint64 business, Keyset from, int want)
{
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    LocalDB db;
    QVariantList args;
    args << business << pattern << pattern;
    const DbResult<DbRows> got = co_await db.getDataTable(CustomerApi::likeSql(), args);
    RoadRead out;
    if (got.failed || !got.error.isEmpty()) {
        out.error = got.error.isEmpty() ? kSearchFailed : got.error;
        co_return out;
    }
    const DbRows picked = pickRows(got.value, text);
    for (const DbRow& row : picked) {
        if (out.rows.size() >= want) {
            break;
        }
        if (from.before(row)) {
            out.rows.append(row);
        }
    }
    co_return out;
}

const QString kPresentColumn = QStringLiteral("present");
const QString kInStepColumn = QStringLiteral("in_step");

QString indexPresentSql()
{
    return QStringLiteral("SELECT count(*) AS present FROM sqlite_master WHERE type = 'table' AND "
                          "name = 'product_search'");
}

QString indexInStepSql()
{
    return QStringLiteral("SELECT (SELECT count(*) FROM products) = (SELECT count(*) FROM "
                          "product_search) AS in_step");
}

bool rowFlag(const DbRows& rows, const QString& column)
{
    return !rows.isEmpty() && rows.first().value(column).toLongLong() == 1;
}

// The index filled again from the products.
QList<DbStatement> rebuildSteps()
{
    return {
        {QStringLiteral("DELETE FROM product_search"), {}},
        {QStringLiteral("INSERT INTO product_search(rowid, name, sku) SELECT id, name, "
                        "CAST(sku AS TEXT) FROM products"),
         {}},
        // One segment per trigram: a search reads each trigram's list once.
        {QStringLiteral("INSERT INTO product_search(product_search) VALUES ('optimize')"), {}},
    };
}

} // namespace

Customer Customer::fromJson(const DbRow& row)
{
    Customer c;
    c.name = textOrEmpty(row.value(QStringLiteral("name")));
    c.qty = textOrEmpty(row.value(QStringLiteral("qty")));
    c.sku = textOrEmpty(row.value(QStringLiteral("sku")));
    bool ok = false;
    const QVariant price = row.value(QStringLiteral("default_sell_price"));
    double value = price.isNull() ? 0 : price.toString().trimmed().toDouble(&ok);
    if (!ok) {
        value = 0;
    }
    c.price = QString::number(value, 'f', 2);
    c.categoryId = textOrEmpty(row.value(QStringLiteral("category_id")));
    c.id = textOrEmpty(row.value(QStringLiteral("id")));
    c.varId = textOrEmpty(row.value(QStringLiteral("var_id")));
    return c;
}

bool CustomerApi::singleHit()
{
    return g_singleHit;
}

void CustomerApi::setSingleHit(bool on)
{
    g_singleHit = on;
}

QString CustomerApi::likeSql()
{
    return kColumns + QStringLiteral("FROM products ") + kJoins +
           QStringLiteral("WHERE products.business_id = ? AND products.type != 'modifier' AND ") +
           kLikeFilter + QLatin1Char(' ') + kGroupAndOrder;
}

QString CustomerApi::pageSql(SearchRoad road, int keyset)
{
    switch (road) {
    case SearchRoad::Exact:
        return groupedPage(pageIds(QStringLiteral("products INDEXED BY products_sku_idx"),
                                   QStringLiteral("products.sku = ? COLLATE NOCASE"), keyset));
    case SearchRoad::Walk:
        return groupedPage(pageIds(QStringLiteral("products INDEXED BY products_search_order_idx"),
                                   kLikeFilter, keyset));
    case SearchRoad::Indexed:
        // The candidates are read once, at most one over the limit: past it the statement gives
        // only their count, and the walk serves the text.
        return QStringLiteral(
                   "WITH candidates AS MATERIALIZED (SELECT rowid AS id FROM product_search "
                   "WHERE product_search MATCH ? LIMIT ?) "
                   "SELECT counted.n AS candidates, found.* FROM (SELECT count(*) AS n FROM "
                   "candidates) AS counted LEFT JOIN (") +
               groupedPage(pageIds(
                   QStringLiteral("candidates CROSS JOIN products ON products.id = candidates.id"),
                   QStringLiteral("(SELECT count(*) FROM candidates) <= ? AND ") + kLikeFilter,
                   keyset)) +
               QStringLiteral(") AS found ON 1 ORDER BY found.name, found.id, found.sku");
    default:
        return likeSql();
    }
}

bool CustomerApi::indexReady()
{
    return g_indexReady;
}

void CustomerApi::forgetIndex()
{
    g_indexReady = false;
    g_indexTried = false;
}

QCoro::Task<bool> CustomerApi::ensureIndex()
{
    if (g_indexTried) {
        co_return g_indexReady;
    }
    g_indexTried = true;
    LocalDB db;
    // A file whose index already holds a row per product keeps it (its triggers have followed
    // every change since); a new or partial one is filled again, which on a large catalogue
    // keeps the database busy for seconds.
    bool inStep = false;
    const DbResult<DbRows> present = co_await db.getDataTable(indexPresentSql());
    if (present.ok() && present.error.isEmpty() && rowFlag(present.value, kPresentColumn)) {
        const DbResult<DbRows> counted = co_await db.getDataTable(indexInStepSql());
        inStep = counted.ok() && counted.error.isEmpty() && rowFlag(counted.value, kInStepColumn);
    }
    const QString upsert = QStringLiteral(
        "DELETE FROM product_search WHERE rowid = new.id; "
        "INSERT INTO product_search(rowid, name, sku) VALUES (new.id, new.name, "
        "CAST(new.sku AS TEXT)); ");
    QList<DbStatement> steps{
        {QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS product_search USING fts5(name, sku, "
                        "tokenize = 'trigram')"),
         {}},
        {QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_search_insert AFTER INSERT ON "
                        "products BEGIN ") +
             upsert + QStringLiteral("END"),
         {}},
        {QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_search_update AFTER UPDATE ON "
                        "products BEGIN DELETE FROM product_search WHERE rowid = old.id; ") +
             upsert + QStringLiteral("END"),
         {}},
        {QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_search_delete AFTER DELETE ON "
                        "products BEGIN DELETE FROM product_search WHERE rowid = old.id; END"),
         {}},
    };
    if (!inStep) {
        steps.append(rebuildSteps());
    }
    const DbResult<DbNothing> made = co_await db.runInTransaction(steps);
    if (made.failed || !made.error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[SEARCH] product index not available: ") + made.error;
        co_return false;
    }
    g_indexReady = true;
    co_return true;
}

QList<Customer> CustomerApi::pick(const DbRows& rows, const QString& text)
{
    QList<Customer> out;
    for (const DbRow& row : pickRows(rows, text)) {
        out.append(Customer::fromJson(row));
    }
    return out;
}

QString roadName(SearchRoad road)
{
    switch (road) {
    case SearchRoad::Exact:
        return QStringLiteral("exact code");
    case SearchRoad::Indexed:
        return QStringLiteral("trigram index");
    case SearchRoad::Walk:
        return QStringLiteral("ordered walk");
    case SearchRoad::Plain:
        return QStringLiteral("containment query");
    default:
        return QStringLiteral("none");
    }
}

QCoro::Task<SuggestionPage> CustomerApi::fetchPage(SuggestionCursor from, int pageSize,
                                                   SearchRoad road)
{
    SuggestionPage page;
    const QString text = from.text;
    if (text.size() < kMinimumLength || pageSize < 1) {
        co_return page;
    }
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const Keyset at{from.started, from.lastName, from.lastId};
    const int want = pageSize + 1; // one more tells whether another page follows
    bool exact = from.exact;
    RoadRead read;
    SearchRoad used = SearchRoad::Plain;
    if (road != SearchRoad::Plain) {
        // The exact codes come first: when the text is one, the list is those products only.
        if (!from.started || from.exact) {
            read = co_await readRoad(SearchRoad::Exact, text, true, business, at, want, 0);
            used = SearchRoad::Exact;
            if (!from.started) {
                exact = read.error.isEmpty() && !read.rows.isEmpty();
            }
        }
        if (read.error.isEmpty() && !exact) {
            // A forced road serves every page; otherwise the first page's road serves the
            // later ones, and the first takes the index when it is there.
            const bool forced = road == SearchRoad::Indexed || road == SearchRoad::Walk;
            SearchRoad containment = forced ? road : from.road;
            if (containment != SearchRoad::Indexed && containment != SearchRoad::Walk) {
                containment = g_indexReady ? SearchRoad::Indexed : SearchRoad::Walk;
            }
            // A forced indexed road takes every candidate; the chosen one only a rare text's.
            const qint64 limit = forced ? std::numeric_limits<int>::max() : kIndexedRoadLimit;
            read = co_await readRoad(containment, text, false, business, at, want, limit);
            if (read.tooCommon) {
                containment = SearchRoad::Walk;
                read = co_await readRoad(containment, text, false, business, at, want, limit);
            }
            used = containment;
        }
        if (!read.error.isEmpty()) {
            qInfo().noquote() << QStringLiteral("[SEARCH] %1 failed, reading the whole list: %2")
                                     .arg(roadName(used), read.error);
        }
    }
    if (road == SearchRoad::Plain || !read.error.isEmpty()) {
        read = co_await readPlain(text, business, at, want);
        used = SearchRoad::Plain;
        if (!from.started) {
            exact = !read.rows.isEmpty() && isExactCode(read.rows.first(), text);
        }
        if (!read.error.isEmpty()) {
            page.error = read.error;
            co_return page;
        }
    }
    page.road = used;
    page.more = read.rows.size() > pageSize;
    if (page.more) {
        read.rows.resize(pageSize);
    }
    for (const DbRow& row : std::as_const(read.rows)) {
        page.rows.append(Customer::fromJson(row));
    }
    page.next = from;
    page.next.exact = exact;
    if (!from.started) {
        page.next.road = used == SearchRoad::Exact ? SearchRoad::None : used;
    }
    if (!read.rows.isEmpty()) {
        const Keyset last = Keyset::of(read.rows.last());
        page.next.started = true;
        page.next.lastName = last.name;
        page.next.lastId = last.id;
    }
    co_return page;
}

QCoro::Task<SuggestionPage> CustomerApi::getUserSuggestion(QString text, int pageSize)
{
    SuggestionCursor first;
    first.text = text;
    const SuggestionPage page = co_await fetchPage(first, pageSize);
    // Only an exact code goes in untapped: a part of a name, or a code still being typed key by
    // key, must not add a product nobody chose.
    g_singleHit = !page.more && page.rows.size() == 1 &&
                  page.rows.first().sku.compare(text, Qt::CaseInsensitive) == 0;
    co_return page;
}

QCoro::Task<SuggestionPage> CustomerApi::nextSuggestions(SuggestionCursor after, int pageSize)
{
    if (!after.started) {
        co_return SuggestionPage{};
    }
    co_return co_await fetchPage(after, pageSize);
}

} // namespace register_search
