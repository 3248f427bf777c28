#include "tab/product_suggestions.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QDebug>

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

// The columns and grouping both queries share; `filter` narrows the products.
QString suggestionQuery(const QString& filter)
{
    return QStringLiteral(
               "SELECT products.name AS name, products.category_id AS category_id, "
               "products.id AS id, products.sku AS sku, MAX(variations.id) AS var_id, "
               "variation_location_details.qty_available AS qty, "
               "variations.default_sell_price AS default_sell_price "
               "FROM products JOIN variations ON variations.product_id = products.id "
               "LEFT JOIN variation_location_details "
               "ON variation_location_details.product_id = products.id "
               "WHERE products.business_id = ? AND products.type != 'modifier' AND %1 "
               "GROUP BY products.name, products.id, products.sku "
               "ORDER BY products.name, products.id, products.sku")
        .arg(filter);
}

const QString kLikeFilter = QStringLiteral(
    "(products.name LIKE ? OR CAST(products.sku AS TEXT) LIKE ?)");

// The trigram index only narrows the candidates; the containment test still decides, so an entry
// the index kept from an earlier name never adds a row.
const QString kIndexedFilter =
    QStringLiteral("products.id IN (SELECT rowid FROM product_search WHERE product_search "
                   "MATCH ?) AND ") +
    kLikeFilter;

QString matchPhrase(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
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
    return suggestionQuery(kLikeFilter);
}

QString CustomerApi::indexedSql()
{
    return suggestionQuery(kIndexedFilter);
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
        {QStringLiteral("DELETE FROM product_search"), {}},
        {QStringLiteral("INSERT INTO product_search(rowid, name, sku) SELECT id, name, "
                        "CAST(sku AS TEXT) FROM products"),
         {}},
    };
    LocalDB db;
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
    QList<Customer> all;
    for (const DbRow& row : rows) {
        all.append(Customer::fromJson(row));
    }
    QList<Customer> exact;
    for (const Customer& c : all) {
        if (c.sku.compare(text, Qt::CaseInsensitive) == 0) {
            exact.append(c);
        }
    }
    if (!exact.isEmpty()) {
        return exact;
    }
    QList<Customer> containing;
    for (const Customer& c : all) {
        if (c.name.contains(text, Qt::CaseInsensitive) || c.sku.contains(text, Qt::CaseInsensitive)) {
            containing.append(c);
        }
    }
    return containing;
}

QCoro::Task<QList<Customer>> CustomerApi::getUserSuggestion(QString text)
{
    if (text.size() < kMinimumLength) {
        co_return QList<Customer>{};
    }
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    LocalDB db;
    DbResult<DbRows> rows;
    if (g_indexReady) {
        const QString sql = indexedSql();
        const QVariantList args{business, matchPhrase(text), pattern, pattern};
        rows = co_await db.getDataTable(sql, args);
    }
    if (!g_indexReady || rows.failed || !rows.error.isEmpty()) {
        const QString sql = likeSql();
        const QVariantList args{business, pattern, pattern};
        rows = co_await db.getDataTable(sql, args);
    }
    if (rows.failed) {
        co_return QList<Customer>{};
    }
    const QList<Customer> out = pick(rows.value, text);
    // Only an exact code goes in untapped: a part of a name, or a code still being typed key by
    // key, must not add a product nobody chose.
    g_singleHit = out.size() == 1 && out.first().sku.compare(text, Qt::CaseInsensitive) == 0;
    co_return out;
}

} // namespace register_search
