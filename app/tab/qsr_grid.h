#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class RegisterController;
struct RegisterState;

// The quick-service button grid worked out without a display: the button records of a category,
// their price ranks and order, where each button sits on the grid, and the grid's geometry.
namespace qsr_grid {

inline constexpr double kGap = 6;    // between buttons, both ways
inline constexpr int kSpareRows = 3; // below the last used row while arranging

// Variation id → [row, column], in the order the entries were set.
class Positions {
public:
    void set(const QString& vid, int row, int col);
    bool contains(const QString& vid) const { return m_cells.contains(vid); }
    QPair<int, int> at(const QString& vid) const { return m_cells.value(vid); }
    const QStringList& order() const { return m_order; }
    bool isEmpty() const { return m_order.isEmpty(); }
    int size() const { return int(m_order.size()); }
    bool operator==(const Positions& o) const
    {
        return m_order == o.m_order && m_cells == o.m_cells;
    }

private:
    QStringList m_order;
    QHash<QString, QPair<int, int>> m_cells;
};

// ---- loading ----
// The rows of the local database for the buttons of a category (bound business and category).
QString productQuerySql();
// The button records of those rows, labelled, ranked by price and sorted for display;
// `priceHigh`: the highest price rank comes first.
QVariantList buildRecords(const QList<DbRow>& rows, bool priceHigh);
// Reads the buttons of `categoryId` and replaces the screen's records when no later load started
// meanwhile.
QCoro::Task<void> loadQsrProducts(std::shared_ptr<RegisterController> c, qint64 business,
                                  QString categoryId);

// ---- the selected category ----
QString currentCatId(const RegisterState& s);
int categoryColumnsForIndex(const RegisterState& s, int index);
int categoryRowsForIndex(const RegisterState& s, int index);
bool priceHighFor(const RegisterState& s);
bool hasCustomLayout(const QVariantList& records);

// ---- placement ----
// Whole numbers of a record read leniently: `fallback` when missing or not a number.
int wholeNumber(const QVariant& v, int fallback);
bool flag(const QVariant& v);
QPair<int, int> preferredPosition(const QVariantMap& record, const Positions* override);
// Copies of the records with `__r`, `__c` and `__double`, in placement order.
QVariantList computePlacements(const QVariantList& records, int columns,
                               const Positions* posOverride = nullptr,
                               const QString& priorityVid = {});
int placementRowCount(const QVariantList& entries);
// Rows the placed grid draws: its placements (with the spare rows while arranging), never fewer
// than the category's row setting.
int placedGridRows(const QVariantList& entries, int leastRows, bool arranging);

// One section of the sectioned grid: its entries placed from row 0, and its row count.
struct Section {
    int rank = 0;
    QVariantList entries;
    int rows = 1;
};
QList<Section> sections(const QVariantList& records, int columns, int qsrRows);

// ---- geometry ----
double cellRatio(int windowWidth);
double renderedDoubleHeight(double cellWidth, double rowHeight);
struct Geometry {
    int columns = 1;
    double cellWidth = 0;
    double rowHeight = 0;
    QRectF cell(int row, int col, bool isDouble) const;
    double height(int rows) const;
};
Geometry geometry(double availableWidth, int columns, int windowWidth);

// The automatic label size for the window's width and the grid's columns.
int productFontSize(int windowWidth, int columns);

} // namespace qsr_grid
