/*
 * Holds the search, filter and display rules of the product list, the stock levels list and the
 * services list, apart from any widget. For products, setRows() prepares each row once, and
 * filtered() then combines search words, ticked facets and the inactive flag into row indexes.
 * Stock is left out of that preparation because it depends on the chosen location, so a
 * ProductListStock is passed in with each query. Stock levels work on plain row maps through
 * StockLevelsRules, where an unknown quantity is kept distinct from zero.
 */
#include "retail/inventory/catalogue_filters.h"

#include "retail/inventory/item_active.h"
#include "retail/services/retail_fmt.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// The order matters: each prepared row stores its facet values by position in this list, and
// ticked() and facetValue() look them up by the same index. Stock is absent because it is worked
// out per query.
const QStringList& facetKeys()
{
    static const QStringList keys{
        QStringLiteral("brand"),   QStringLiteral("category"), QStringLiteral("subcategory"),
        QStringLiteral("variant"), QStringLiteral("tax"),      QStringLiteral("cf1"),
        QStringLiteral("cf2"),     QStringLiteral("cf3"),      QStringLiteral("cf4")};
    return keys;
}

QString filterText(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Expects bare digits, with sign and fraction already taken off. A comma goes in wherever the
// number of digits left is a multiple of three: "1234567" has 7 digits, so commas fall before
// positions 1 and 4, giving "1,234,567".
QString groupedInteger(const QString& digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out.append(QLatin1Char(','));
        }
        out.append(digits.at(i));
    }
    return out;
}

} // namespace

// Returns empty text for placeholder names and otherwise the stored text untouched, spaces and
// case included. Any name containing "default" counts as a placeholder, so "Default Title" gives
// nothing.
QString catalogueVarName(const QString& stored)
{
    const QString t = stored.trimmed().toLower();
    static const QStringList unnamed{QStringLiteral("null"),    QStringLiteral("none"),
                                     QStringLiteral("dummy"),   QStringLiteral("no variation"),
                                     QStringLiteral("default"), QStringLiteral("default/dummy")};
    if (t.isEmpty() || unnamed.contains(t) || t.contains(QStringLiteral("default"))) {
        return {};
    }
    return stored;
}

// "Mug" with "Blue" gives "Mug — Blue", while a blank or default variation leaves "Mug". The
// placeholder test is narrower than in catalogueVarName(): "none" is shown as a name here.
QString stockLevelsDisplayName(const QString& productName, const QString& variationName)
{
    const QString t = variationName.trimmed().toLower();
    if (t.isEmpty() || t.contains(QStringLiteral("default")) || t == QStringLiteral("dummy")) {
        return productName;
    }
    return productName + QStringLiteral(" — ") + variationName;
}

// Rounds to two decimals, drops trailing zeros and groups thousands. 1234.5 becomes "1234.50",
// splits into "1234" and "50", and comes out as "1,234.5"; 3.0 comes out as "3".
QString catalogueNumber(double value)
{
    QString t = QString::number(value, 'f', 2);
    bool negative = t.startsWith(QLatin1Char('-'));
    if (negative) {
        t.remove(0, 1);
    }
    QString whole = t.section(QLatin1Char('.'), 0, 0);
    QString frac = t.section(QLatin1Char('.'), 1);
    while (frac.endsWith(QLatin1Char('0'))) {
        frac.chop(1);
    }
    // A tiny negative such as -0.001 prints as "-0.00", so the sign is dropped once nothing but
    // zero is left.
    if (whole == QLatin1String("0") && frac.isEmpty()) {
        negative = false; // no "-0"
    }
    QString out = groupedInteger(whole);
    if (!frac.isEmpty()) {
        out += QLatin1Char('.') + frac;
    }
    return negative ? QStringLiteral("-") + out : out;
}

std::optional<double> catalogueNumberOf(const QVariant& value)
{
    bool ok = false;
    const double v = filterText(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// The fba map is borrowed, not copied, so it must outlive this object; null means no such figures
// are loaded.
ProductListStock::ProductListStock(QtyAt qtyAt, qint64 chosenLocation, qint64 hereLocation,
                                   const QMap<qint64, qint64>* fba)
    : m_qtyAt(std::move(qtyAt)), m_chosen(chosenLocation), m_here(hereLocation), m_fba(fba)
{
}

// A chosen location of -1 means the FBA figures, where a variation not listed counts as 0.
// Otherwise the lookup's quantity wins, and the row's own quantity is the fallback.
double ProductListStock::liveQty(const _CatalogRow& row) const
{
    if (m_chosen == -1) {
        return m_fba ? double(m_fba->value(row.variationId(), 0)) : 0;
    }
    if (m_qtyAt) {
        if (const std::optional<double> q = m_qtyAt(row.variationId(), m_chosen)) {
            return *q;
        }
    }
    // The row's local quantity belongs to this location only, so for another location without a
    // known figure the answer is 0.
    return m_chosen == m_here ? row.localQty() : 0;
}

// Follows the same steps as liveQty() but gives display text and whether the figure is live. The
// two must change together, or the list would show one quantity and filter on another.
ProductListStock::Shown ProductListStock::qty(const _CatalogRow& row) const
{
    if (m_chosen == -1) {
        const qint64 q = m_fba ? m_fba->value(row.variationId(), 0) : 0;
        return {QString::number(q), true};
    }
    if (m_qtyAt) {
        if (const std::optional<double> q = m_qtyAt(row.variationId(), m_chosen)) {
            return {catalogueNumber(*q), true};
        }
    }
    return {catalogueNumber(m_chosen == m_here ? row.localQty() : 0), false};
}

QColor ProductListStock::colourOf(const Shown& shown)
{
    bool ok = false;
    // The text may hold thousands separators, and "1,250" would not parse with them, making a
    // well-stocked item red.
    const double v = QString(shown.text).remove(QLatin1Char(',')).toDouble(&ok);
    if (!ok || v <= 0) {
        return catalogue_colours::red();
    }
    // Grey marks a positive quantity that came from the fallback rather than from the lookup.
    return shown.live ? catalogue_colours::dark() : catalogue_colours::grey();
}

QString productStockColumnLabel(qint64 chosen, qint64 here, const QMap<qint64, QString>& locations)
{
    if (chosen == -1) {
        return QStringLiteral("Stock · FBA");
    }
    if (chosen == here) {
        return QStringLiteral("Stock here");
    }
    return QStringLiteral("Stock · ") + locations.value(chosen);
}

// Not listed and listed with nothing left are kept apart: a missing variation shows a grey dash, a
// stored 0 a red "0". The last member is true from one unit up.
FbaCell fbaCellOf(const QMap<qint64, qint64>& fba, qint64 variationId)
{
    const auto it = fba.constFind(variationId);
    if (it == fba.constEnd()) {
        return {QStringLiteral("—"), catalogue_colours::grey(), false};
    }
    const qint64 q = it.value();
    return {QString::number(q), q > 0 ? catalogue_colours::dark() : catalogue_colours::red(),
            q >= 1};
}

// Covers the facets that depend on the row alone; "stock" falls through to empty text. For the
// custom fields the digit is taken from the key, so "cf3" reads custom field 3.
QString ProductListFilter::staticFacetValue(const _CatalogRow& row, const QString& key)
{
    if (key == QLatin1String("brand")) {
        return row.brand();
    }
    if (key == QLatin1String("category")) {
        return row.category();
    }
    if (key == QLatin1String("subcategory")) {
        return row.subCategory();
    }
    if (key == QLatin1String("variant")) {
        return row.varName();
    }
    if (key == QLatin1String("tax")) {
        return row.taxName();
    }
    if (key.size() == 3 && key.startsWith(QLatin1String("cf"))) {
        return row.custom(key.at(2).digitValue());
    }
    return {};
}

// Does the per-row work once, so that typing in the search box only compares prepared text. It
// replaces both the rows and the distinct values, so indexes from an earlier filtered() call no
// longer apply.
void ProductListFilter::setRows(const QList<_CatalogRow>& rows)
{
    m_rows.clear();
    m_rows.reserve(rows.size());
    QHash<QString, QSet<QString>> seen;
    QHash<QString, QStringList> kept;
    for (const _CatalogRow& r : rows) {
        Prepared p;
        p.row = r;
        p.displayName = r.displayName();
        p.inactive = item_active::itemRowInactive(r.row());
        // A missing SKU or brand searches as empty, a missing category as "—".
        p.haystack =
            searchHaystack({p.displayName, r.text("sub_sku"), r.text("brand_name"), r.category()});
        p.facets.reserve(facetKeys().size());
        for (const QString& key : facetKeys()) {
            const QString v = staticFacetValue(r, key).trimmed();
            // Appended even when blank, before the skip below; leaving a blank out would shift
            // later values away from their facetKeys() index.
            p.facets.append(v);
            if (v.isEmpty() || v == QStringLiteral("—") ||
                v.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0) {
                continue;
            }
            // The set makes the duplicate test quick, while the list remembers first-seen order.
            QSet<QString>& s = seen[key];
            if (!s.contains(v)) {
                s.insert(v);
                kept[key].append(v);
            }
        }
        m_rows.append(std::move(p));
    }
    m_distinct.clear();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        QStringList values = it.value();
        // Sorted without regard to case. "Red" and "red" remain two values, and being equal here
        // they keep their first-seen order.
        std::stable_sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
            return a.toLower() < b.toLower();
        });
        m_distinct.insert(it.key(), values);
    }
}

QStringList ProductListFilter::distinct(const QString& key) const
{
    return m_distinct.value(key);
}

// Choices come from all prepared rows, inactive ones included, and do not shrink as filters are
// ticked. Stock has two fixed choices, whose texts must match what facetValue() returns.
QList<RFacet> ProductListFilter::facets(const Options& options) const
{
    QList<RFacet> out;
    if (options.brandOn) {
        out.append({QStringLiteral("brand"), QStringLiteral("Brand"), distinct("brand"),
                    QStringLiteral("tag")});
    }
    out.append({QStringLiteral("category"), QStringLiteral("Category"), distinct("category"),
                QStringLiteral("category")});
    if (options.subCategoryOn) {
        out.append({QStringLiteral("subcategory"), QStringLiteral("Sub-category"),
                    distinct("subcategory"), QStringLiteral("chevron_right")});
    }
    out.append({QStringLiteral("variant"), QStringLiteral("Variant"), distinct("variant"),
                QStringLiteral("grid")});
    out.append(
        {QStringLiteral("tax"), QStringLiteral("Tax"), distinct("tax"), QStringLiteral("ticket")});
    out.append({QStringLiteral("stock"),
                QStringLiteral("Stock"),
                {QStringLiteral("In stock"), QStringLiteral("Out of stock")},
                QStringLiteral("box")});
    for (int n = 1; n <= 4; ++n) {
        // A custom field without a label is offered under its number, for example "Attribute 2".
        const QString label = options.customLabels.value(n);
        out.append({QStringLiteral("cf%1").arg(n),
                    label.isEmpty() ? QStringLiteral("Attribute %1").arg(n) : label,
                    distinct(QStringLiteral("cf%1").arg(n)), QStringLiteral("label")});
    }
    return out;
}

// Stock is computed on the spot for the chosen location; the rest is read from the prepared row.
// The index must be within the rows given to setRows().
QString ProductListFilter::facetValue(int i, const QString& key,
                                      const ProductListStock& stock) const
{
    if (key == QLatin1String("stock")) {
        return stock.liveQty(m_rows.at(i).row) > 0 ? QStringLiteral("In stock")
                                                   : QStringLiteral("Out of stock");
    }
    const qsizetype at = facetKeys().indexOf(key);
    return at < 0 ? QString() : m_rows.at(i).facets.at(at);
}

QList<ProductListFilter::Ticked> ProductListFilter::ticked(const RFacetSelection& selections) const
{
    QList<Ticked> out;
    for (auto it = selections.begin(); it != selections.end(); ++it) {
        // A facet with nothing ticked puts no limit on the list. Kept as an entry, its empty set
        // would reject every row.
        if (it.value().isEmpty()) {
            continue;
        }
        Ticked t;
        t.facet = it.key() == QLatin1String("stock") ? -1 : int(facetKeys().indexOf(it.key()));
        if (t.facet < -1) {
            t.facet = -2;
        }
        t.values = QSet<QString>(it.value().begin(), it.value().end());
        out.append(std::move(t));
    }
    return out;
}

// Values within a facet are alternatives, while facets add up: brand A or B ticked together with
// "In stock" keeps rows of either brand that have stock. Both sides hold trimmed text, since the
// choices come from the same prepared values.
bool ProductListFilter::passes(int i, const QList<Ticked>& ticked,
                               const ProductListStock& stock) const
{
    for (const Ticked& t : ticked) {
        QString value;
        if (t.facet == -1) {
            value = facetValue(i, QStringLiteral("stock"), stock);
        } else if (t.facet >= 0) {
            value = m_rows.at(i).facets.at(t.facet);
        }
        if (!t.values.contains(value)) {
            return false;
        }
    }
    return true;
}

bool ProductListFilter::matchesFilters(int i, const RFacetSelection& selections,
                                       const ProductListStock& stock) const
{
    return passes(i, ticked(selections), stock);
}

// Returns indexes into the prepared rows, in their original order. Words and ticked sets are
// worked out once before the loop, and the stock-dependent test comes last so that rows already
// ruled out cost no quantity lookup.
QList<int> ProductListFilter::filtered(const Query& query, const ProductListStock& stock) const
{
    const QStringList words = searchWords(query.search.trimmed());
    const QStringList compact = compactWords(words);
    const QList<Ticked> chosen = ticked(query.selections);
    QList<int> out;
    const int n = size();
    for (int i = 0; i < n; ++i) {
        const Prepared& p = m_rows.at(i);
        if (p.inactive && !query.includeInactive) {
            continue;
        }
        if (!words.isEmpty() && !matchesHaystack(words, compact, p.haystack)) {
            continue;
        }
        if (!chosen.isEmpty() && !passes(i, chosen, stock)) {
            continue;
        }
        out.append(i);
    }
    return out;
}

// Adds up all variations of a product, whatever the current search or filters hide and inactive
// ones too: variations with 3 and 4 give 7. No matching row gives 0.
double ProductListFilter::onHandOf(qint64 productId, const ProductListStock& stock) const
{
    double sum = 0;
    for (const Prepared& p : m_rows) {
        if (p.row.productId() == productId) {
            sum += stock.liveQty(p.row);
        }
    }
    return sum;
}

StockLevelsRules::StockLevelsRules(QtyAt qtyAt, RowsFor rowsFor, qint64 hereLocation)
    : m_qtyAt(std::move(qtyAt)), m_rowsFor(std::move(rowsFor)), m_here(hereLocation)
{
}

// None means the quantity is not known, which isLow() treats differently from 0.
std::optional<double> StockLevelsRules::here(qint64 variationId) const
{
    return m_qtyAt ? m_qtyAt(variationId, m_here) : std::nullopt;
}

// Sums the variation's quantities from the rows lookup. No rows at all gives none rather than 0,
// so "nothing recorded" can be told from "recorded as empty".
std::optional<double> StockLevelsRules::all(qint64 variationId) const
{
    const QList<double> rows = m_rowsFor ? m_rowsFor(variationId) : QList<double>();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    double sum = 0;
    for (const double q : rows) {
        sum += q;
    }
    return sum;
}

// With an alert level of 5, a quantity of 5 is low and 6 is not. With no alert level, or 0, only a
// quantity of zero or less is low. A row whose quantity is unknown is never low.
bool StockLevelsRules::isLow(const QVariantMap& row) const
{
    bool ok = false;
    const qint64 vid = filterText(row.value(QStringLiteral("var_id"))).trimmed().toLongLong(&ok);
    if (!ok) {
        return false;
    }
    const std::optional<double> q = here(vid);
    if (!q) {
        return false;
    }
    const double alert = catalogueNumberOf(row.value(QStringLiteral("alert_quantity"))).value_or(0);
    return *q <= 0 || (alert > 0 && *q <= alert);
}

QString StockLevelsRules::displayName(const QVariantMap& row)
{
    return stockLevelsDisplayName(filterText(row.value(QStringLiteral("pname"))),
                                  filterText(row.value(QStringLiteral("var_name"))));
}

// The price including tax wins whenever it is readable, even if it is 0; the default price is used
// only when the first is missing or not a number. With neither, 0 is formatted.
QString StockLevelsRules::priceText(const QVariantMap& row)
{
    const std::optional<double> inc =
        catalogueNumberOf(row.value(QStringLiteral("sell_price_inc_tax")));
    const std::optional<double> before =
        catalogueNumberOf(row.value(QStringLiteral("default_sell_price")));
    return RetailFmt::money(inc.value_or(before.value_or(0)));
}

// Returns indexes into the rows passed in, so the caller must keep that list unchanged while using
// them.
QList<int> StockLevelsRules::filtered(const QList<QVariantMap>& rows, const QString& search,
                                      bool lowOnly) const
{
    const QStringList words = searchWords(search.trimmed());
    const QStringList compact = compactWords(words);
    QList<int> out;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& row = rows.at(i);
        bool ok = false;
        // Only the success flag matters. A row without a whole-number variation id cannot be
        // matched to any stock figure, so it is left out of the list entirely.
        filterText(row.value(QStringLiteral("var_id"))).trimmed().toLongLong(&ok);
        if (!ok) {
            continue;
        }
        if (!words.isEmpty() &&
            !matchesHaystack(
                words, compact,
                searchHaystack({displayName(row), row.value(QStringLiteral("sub_sku"))}))) {
            continue;
        }
        if (lowOnly && !isLow(row)) {
            continue;
        }
        out.append(i);
    }
    return out;
}

// 13 gives "+ 13.00% tax"; zero or a negative rate reads as no tax.
QString serviceTaxText(double taxPct)
{
    if (taxPct > 0) {
        return QStringLiteral("+ ") + QString::number(taxPct, 'f', 2) + QStringLiteral("% tax");
    }
    return QStringLiteral("no tax");
}

// Zero or less is shown as a dash, as no cost being known, not as a price of nothing.
QString serviceCostText(double cost)
{
    return cost > 0 ? RetailFmt::money(cost) : QStringLiteral("—");
}

QString serviceSubline(const QJsonObject& service)
{
    const auto field = [&service](const char* key) {
        const QString t = service.value(QLatin1String(key)).toVariant().toString();
        // The word "null" stored as text counts as missing, just like a real null.
        return t == QLatin1String("null") ? QString() : t;
    };
    QStringList parts;
    if (const QString sku = field("sku"); !sku.isEmpty()) {
        parts << sku;
    }
    if (const QString cat = field("category_name"); !cat.isEmpty()) {
        parts << cat;
    }
    if (const QString unit = field("unit_name"); !unit.isEmpty()) {
        parts << QStringLiteral("per ") + unit;
    }
    // Only the parts present are joined, so no separator is left dangling: sku "S1" and unit
    // "hour" without a category give "S1  ·  per hour".
    return parts.join(QStringLiteral("  ·  "));
}

// Entries that are not objects are skipped even when the search is blank, so callers may read
// fields from each result. A blank search keeps every object; otherwise name and SKU are searched.
QList<QJsonObject> servicesFiltered(const QJsonArray& services, const QString& search)
{
    const bool all = search.trimmed().isEmpty();
    QList<QJsonObject> out;
    for (const QJsonValue& v : services) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject s = v.toObject();
        if (all || matchesSearch(search, {s.value(QStringLiteral("name")).toVariant(),
                                          s.value(QStringLiteral("sku")).toVariant()})) {
            out.append(s);
        }
    }
    return out;
}
