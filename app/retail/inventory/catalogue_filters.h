#pragma once

// What the product list, the stock levels page and the services page decide, without widgets:
// the names worth showing, the search and the facets, the quantity a row shows and its colour,
// what counts as low stock, and the texts of a service card. The screens render these.

#include "retail/inventory/product_list_screen.h"
#include "retail/services/search_match.h"
#include "retail/widgets/r_filter_bar.h"

#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace catalogue_colours {
inline QColor red()
{
    return QColor::fromRgba(0xFFC22F2F);
}
inline QColor grey()
{
    return QColor::fromRgba(0xFF98A0B8);
}
inline QColor dark()
{
    return QColor::fromRgba(0xFF141A2E);
}
} // namespace catalogue_colours

// The product list's variation name: empty for the product's only, unnamed variation (blank,
// "null", "none", "dummy", "no variation", "default/dummy" or anything holding "default", in any
// case), else the stored text as it is.
QString catalogueVarName(const QString& stored);
// The stock levels page's narrower rule: the product name alone when the variation name is blank,
// holds "default" or is "dummy"; else "<product> — <variation>".
QString stockLevelsDisplayName(const QString& productName, const QString& variationName);

// "#,##0.##": grouped, at most two decimals, rounded through fixed-point text.
QString catalogueNumber(double value);
// A value's text read as a number; none when it is missing or no number.
std::optional<double> catalogueNumberOf(const QVariant& value);

// The stock a product list row shows: at the chosen location (FBA for -1), live from the stock
// service when it knows the figure, else this till's local copy (here) or 0 (elsewhere).
class ProductListStock {
public:
    using QtyAt = std::function<std::optional<double>(qint64 variationId, qint64 locationId)>;
    ProductListStock(QtyAt qtyAt, qint64 chosenLocation, qint64 hereLocation,
                     const QMap<qint64, qint64>* fba);

    struct Shown {
        QString text;
        bool live = false;
    };
    double liveQty(const _CatalogRow& row) const;
    Shown qty(const _CatalogRow& row) const;
    // Red at 0 or below; dark when live, grey when not.
    static QColor colourOf(const Shown& shown);

    bool fbaChosen() const { return m_chosen == -1; }

private:
    QtyAt m_qtyAt;
    qint64 m_chosen;
    qint64 m_here;
    const QMap<qint64, qint64>* m_fba;
};

// "Stock · FBA", "Stock here", "Stock · <name>".
QString productStockColumnLabel(qint64 chosen, qint64 here, const QMap<qint64, QString>& locations);
// The FBA cell: the quantity as a whole number, or "—" when the variation has none.
struct FbaCell {
    QString text;
    QColor colour;
    bool strong = false;
};
FbaCell fbaCellOf(const QMap<qint64, qint64>& fba, qint64 variationId);

// The product list's rows prepared once per load (search text, facet values, the inactive flag),
// then filtered and faceted per keystroke over every row.
class ProductListFilter {
public:
    struct Query {
        QString search;
        RFacetSelection selections;
        bool includeInactive = false;
    };
    struct Options {
        bool brandOn = false;
        bool subCategoryOn = false;
        QMap<int, QString> customLabels;
    };

    void setRows(const QList<_CatalogRow>& rows);
    int size() const { return int(m_rows.size()); }
    const _CatalogRow& row(int i) const { return m_rows.at(i).row; }
    QString displayName(int i) const { return m_rows.at(i).displayName; }

    // Positions of the rows that pass the inactive switch, the search and the facets, in order.
    QList<int> filtered(const Query& query, const ProductListStock& stock) const;
    QList<RFacet> facets(const Options& options) const;
    // The trimmed, once-each, case-insensitively sorted values of one facet over all rows.
    QStringList distinct(const QString& key) const;
    QString facetValue(int i, const QString& key, const ProductListStock& stock) const;
    bool matchesFilters(int i, const RFacetSelection& selections,
                        const ProductListStock& stock) const;
    // The on-hand figure of making a product inactive: the live quantity of every loaded row of
    // the product, shown or not.
    double onHandOf(qint64 productId, const ProductListStock& stock) const;

    // The facet values worked out from the row itself (all but "stock").
    static QString staticFacetValue(const _CatalogRow& row, const QString& key);

private:
    struct Prepared {
        _CatalogRow row;
        QString displayName;
        bool inactive = false;
        SearchHaystack haystack;
        QList<QString> facets; // in the order of the facet keys, "stock" left out
    };
    // The ticked values of one facet, worked out once per filtering.
    struct Ticked {
        int facet = -1; // -1: "stock"; -2: a key no row has
        QSet<QString> values;
    };
    QList<Ticked> ticked(const RFacetSelection& selections) const;
    bool passes(int i, const QList<Ticked>& ticked, const ProductListStock& stock) const;
    QList<Prepared> m_rows;
    QHash<QString, QStringList> m_distinct;
};

// The stock levels page: what a row shows and whether it is low, from the stock service's figures.
class StockLevelsRules {
public:
    using QtyAt = std::function<std::optional<double>(qint64 variationId, qint64 locationId)>;
    // The quantities the service holds for a variation, one per location.
    using RowsFor = std::function<QList<double>(qint64 variationId)>;
    StockLevelsRules(QtyAt qtyAt, RowsFor rowsFor, qint64 hereLocation);

    std::optional<double> here(qint64 variationId) const;
    // None when the service holds no row for the variation at any location.
    std::optional<double> all(qint64 variationId) const;
    bool isLow(const QVariantMap& row) const;
    // Rows whose `var_id` reads as an integer, matching the search on the name and the code, and
    // low when `lowOnly`.
    QList<int> filtered(const QList<QVariantMap>& rows, const QString& search, bool lowOnly) const;

    static QString displayName(const QVariantMap& row);
    static QString priceText(const QVariantMap& row);

private:
    QtyAt m_qtyAt;
    RowsFor m_rowsFor;
    qint64 m_here;
};

// The services page's card texts and search.
QString serviceTaxText(double taxPct); // "+ 12.50% tax", "no tax"
QString serviceCostText(double cost);  // the money form, "—" at 0 or below
QString serviceSubline(const QJsonObject& service);
QList<QJsonObject> servicesFiltered(const QJsonArray& services, const QString& search);
