#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include "retail/services/search_match.h"

#include <optional>
#include <vector>

// The sales editor's in-memory copy of the sellable catalogue: one row per variation, read by
// one bound query of the till's local database, searched in memory on every keystroke.
namespace invoice_catalog {

using Row = QVariantMap;

// A row's lower-cased search texts, made once per load so a keystroke reads no map.
struct SearchKey {
    QString name;
    QString varName;
    QString sku;
    SearchHaystack haystack; // name, variation name and SKU
    bool inactive = false;
    // The row's place when the list is sorted by `name` (equal names share one), so ranking
    // breaks ties on a number; set by `searchKeysOf`.
    qsizetype nameOrder = 0;
};
SearchKey searchKeyOf(const Row& row);
QList<SearchKey> searchKeysOf(const QList<Row>& rows);

// The editor's catalogue as one load builds it.
struct Catalog {
    QList<Row> rows;                       // product name, then variation name, ignoring case
    QList<SearchKey> keys;                 // one per row, in the same order
    QHash<qint64, double> costByVariation; // purchase prices above 0 only
    QSet<qint64> serialVariations;         // variations of serial-tracked products
};

// The SQL of the catalogue query; binds the business id, then the till's location.
QString catalogSql();
// Runs the query for the business and location from the preference store; on failure the
// error text ("" on success) and no rows.
struct LoadResult {
    std::optional<Catalog> catalog;
    QString error;
};
QCoro::Task<LoadResult> loadCatalog();
// Builds the cost and serial indexes for rows read.
Catalog buildCatalog(QList<Row> rows);

// How well one row matches, 0 (the SKU is the query) to 6 (matched word by word only); all
// arguments lower-case.
int catalogMatchRank(const QString& name, const QString& varName, const QString& sku,
                     const QString& query);
// The matching rows, best first; ties by lower-cased product name.
QList<Row> rankCatalogMatches(const QList<Row>& rows, const QString& query);
// The same over rows whose search keys were made beforehand (`keys` parallel to `rows`);
// `activeOnly` leaves inactive rows out.
QList<Row> rankCatalogMatches(const QList<Row>& rows, const QList<SearchKey>& keys,
                              const QString& query, bool activeOnly = false);
// `rankCatalogMatches` keystroke after keystroke over one catalogue: a text that extends the
// last one (once trimmed and lower-cased) is ranked over the rows the last one matched only,
// since every row a longer text matches was matched by the shorter one. `forget` when the rows
// or their keys change.
class CatalogSearch {
public:
    QList<Row> rank(const QList<Row>& rows, const QList<SearchKey>& keys, const QString& query,
                    bool activeOnly = false);
    void forget();

private:
    QString m_query; // the last text, trimmed and lower-cased; empty: nothing to narrow
    bool m_activeOnly = false;
    const SearchKey* m_keys = nullptr;
    qsizetype m_size = 0;
    std::vector<qsizetype> m_matched; // rows the last text matched, in catalogue order
};

// The active rows ranked for the box text (empty text: none).
QList<Row> searchResults(const QList<Row>& catalog, const QString& text);
QList<Row> searchResults(const QList<Row>& catalog, const QList<SearchKey>& keys,
                         const QString& text);

// Enter in the search box: the exact SKU scan first (active rows, catalogue order), else the
// highlighted result, else the first; none when nothing is taken.
std::optional<Row> submittedRow(const QList<Row>& catalog, const QList<Row>& results,
                                int highlight, const QString& text);
// The first row whose var_id is the id (inactive rows too).
std::optional<Row> rowFor(const QList<Row>& catalog, const QString& variationId);

// The highlight moved by `step`, clamped to the results; -1 stays -1 with no results.
int movedHighlight(int highlight, int step, int count);
// The scroll position that keeps the highlighted row (rows of `rowHeight`) in view.
int scrollToShow(int highlight, int rowHeight, int scroll, int viewHeight, int maxScroll);
constexpr int kResultRowHeight = 37;

// The line's name: the product alone for a default, dummy or blank variation, else
// "product — variation".
QString lineName(const Row& row);
// Whether a variation name leaves the line named after the product alone.
bool isPlainVariation(const QString& varName);
// The register's product record for the row.
QVariantMap productRecord(const Row& row);
bool rowSerialTracked(const Row& row);

// Grid entry: the quantity the last line of the variation should have after an add, given its
// quantity before (0 when none) and the cell's; none when the cart already holds it.
std::optional<double> gridFixedQty(double before, double cell, double after);
// "2 lines added from the grid."
QString gridToast(int count);
// How many single-unit lines a serial-tracked cell adds.
int serialUnits(double quantity);

} // namespace invoice_catalog
