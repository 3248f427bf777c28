/*
 * Turns the products of one category into button records and works out where each button sits on
 * the grid and how large it is. loadQsrProducts runs the query, passes the rows through
 * buildRecords and stores the result in the register state. From such records, computePlacements
 * builds one grid that honours saved cells, while sections builds one grid per price rank. Both
 * fill cells through Occupancy and write the result into the records as `__r`, `__c` and
 * `__double`, which placementRowCount reads back. Geometry then turns rows and columns into
 * rectangles. Apart from the load, the functions work only on their arguments.
 */
#include "tab/qsr_grid.h"

#include "Local_db/local_db.h"
#include "tab/product_record.h"
#include "tab/register_controller.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace qsr_grid {

namespace {

// Saved look of a variation when it is set, else its product's (in SQL, so one row per button).
const QString kQsrProductSql = QStringLiteral(
    "SELECT v.id AS var_id, p.id AS product_id, p.name AS product_name, p.category_id AS cat_id, "
    "p.not_for_selling, p.food_type, p.image, p.type AS product_type, "
    "v.name AS variation_name, v.default_sell_price AS price, p.tax AS tax_id, "
    "CASE WHEN v.color IS NOT NULL AND v.color != '' THEN v.color ELSE p.color END AS color, "
    "CASE WHEN v.font_color IS NOT NULL AND v.font_color != '' THEN v.font_color "
    "ELSE p.font_color END AS font_color, "
    "CASE WHEN v.is_double_size IS NOT NULL AND v.is_double_size >= 0 THEN v.is_double_size "
    "ELSE p.is_double_size END AS is_double_size, "
    "CASE WHEN v.btn_font_size IS NOT NULL AND v.btn_font_size >= 0 THEN v.btn_font_size "
    "ELSE p.btn_font_size END AS btn_font_size, "
    "CASE WHEN v.is_bold IS NOT NULL AND v.is_bold >= 0 THEN v.is_bold ELSE p.is_bold END "
    "AS is_bold, "
    "COALESCE(v.ask_quantity, 0) AS ask_quantity, p.qsr_sort_order AS qsr_sort_order, "
    "COALESCE(v.qsr_grid_row, -1) AS qsr_grid_row, COALESCE(v.qsr_grid_col, -1) AS qsr_grid_col "
    "FROM variations AS v INNER JOIN products AS p ON v.product_id = p.id "
    "WHERE p.business_id = ? AND p.category_id = ? AND p.type != 'modifier' "
    "AND v.deleted_at = 'null' AND p.not_for_selling = 0 "
    "ORDER BY p.qsr_sort_order ASC, p.name ASC");

QString textOrEmpty(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    return registerTextForm(v);
}

// Ids and prices as the register holds them: whole numbers without a fraction.
QString idText(const QVariant& v)
{
    // Doubles lose a zero fraction, so a product id read as 12.0 gives "12" and groups with one
    // read as the integer 12. A price of 12.5 stays "12.5".
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == std::floor(d)) {
            return QString::number(qint64(d));
        }
        return QString::number(d, 'g', 15);
    }
    return v.toString();
}

// Text that is not a number counts as 0, so such a variation sorts among the cheapest.
double priceOf(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0;
}

// The comma keeps cells apart: row 1, column 12 is "1,12" and row 11, column 2 is "11,2".
QString cellKey(int row, int col)
{
    return QString::number(row) + QLatin1Char(',') + QString::number(col);
}

// The occupied cells of one grid and the reading-order fill of its free ones.
class Occupancy {
public:
    // At least one column is needed, or fitsAt would refuse every cell and the search in autoPlace
    // would never end.
    explicit Occupancy(int columns) : m_columns(std::max(1, columns)) {}

    bool isOccupied(int row, int col) const { return m_cells.contains(cellKey(row, col)); }
    // Rows have no upper bound here, so a free cell can be found further down however full the
    // grid is. A double button also needs the cell below its own.
    bool fitsAt(int row, int col, bool isDouble) const
    {
        return row >= 0 && col >= 0 && col < m_columns && !isOccupied(row, col) &&
               (!isDouble || !isOccupied(row + 1, col));
    }
    void occupy(int row, int col, bool isDouble)
    {
        m_cells.insert(cellKey(row, col));
        if (isDouble) {
            m_cells.insert(cellKey(row + 1, col));
        }
    }
    // The first cell from the cursor on that fits; the cursor moves one cell past it.
    QPair<int, int> autoPlace(bool isDouble)
    {
        // The cursor only moves forward, so a cell skipped for a double is not offered again. With
        // 3 columns and (1,0) taken, a double starting at (0,0) finds no room below it and lands
        // on (0,1); the next single goes to (0,2), and (0,0) stays empty.
        int row = m_row;
        int col = m_col;
        while (!fitsAt(row, col, isDouble)) {
            if (++col >= m_columns) {
                col = 0;
                ++row;
            }
        }
        m_col = col + 1;
        m_row = row;
        if (m_col >= m_columns) {
            m_col = 0;
            ++m_row;
        }
        // Nothing is marked as taken here. The caller must call occupy with the result, or the
        // lower half of a double would be offered again when the cursor reaches the next row.
        return {row, col};
    }

private:
    int m_columns;
    QSet<QString> m_cells;
    int m_row = 0;
    int m_col = 0;
};

QVariantMap placed(QVariantMap record, int row, int col, bool isDouble)
{
    record.insert(QStringLiteral("__r"), row);
    record.insert(QStringLiteral("__c"), col);
    record.insert(QStringLiteral("__double"), isDouble);
    return record;
}

// Both halves must be set. The query and buildRecords use -1 for a missing row or column, so a
// half-saved position counts as none.
bool valid(const QPair<int, int>& p)
{
    return p.first >= 0 && p.second >= 0;
}

} // namespace

void Positions::set(const QString& vid, int row, int col)
{
    // The order list gets an id only on its first set. Setting it again moves the cell but keeps
    // its place in the order.
    if (!m_cells.contains(vid)) {
        m_order.append(vid);
    }
    m_cells.insert(vid, {row, col});
}

QString productQuerySql()
{
    return kQsrProductSql;
}

// Doubles are cut toward zero, so 2.9 gives 2. Text must be a whole number after trimming: " 3 "
// gives 3, while "2.0" and empty text give the fallback.
int wholeNumber(const QVariant& v, int fallback)
{
    if (!v.isValid() || v.isNull()) {
        return fallback;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toInt();
    case QMetaType::Double:
        return int(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    default:
        break;
    }
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// Only the value 1 counts as set, as a bool, a number or text. Null, 2 and the text "true" all
// give false.
bool flag(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble() == 1.0;
    default:
        return v.toString().trimmed() == QLatin1String("1");
    }
}

QVariantList buildRecords(const QList<DbRow>& rows, bool priceHigh)
{
    // Rows are counted per product before any label is made, because a label needs to know whether
    // its product has further variations.
    QHash<QString, int> perProduct;
    for (const DbRow& r : rows) {
        ++perProduct[idText(r.value(QStringLiteral("product_id")))];
    }
    // Grouped by product, groups in order of first appearance.
    QStringList groupOrder;
    QHash<QString, QVariantList> groups;
    for (const DbRow& r : rows) {
        const QString productId = idText(r.value(QStringLiteral("product_id")));
        const QString productName = textOrEmpty(r.value(QStringLiteral("product_name")));
        const QString variationName = textOrEmpty(r.value(QStringLiteral("variation_name")));
        QString label = productName;
        // The initial tells buttons of one product apart: "Latte" with "small" and "Large" becomes
        // "Latte S" and "Latte L", provided neither name counts as default-like. A product with a
        // single row keeps its plain name.
        if (perProduct.value(productId) >= 2 && !isDefaultLikeVariation(variationName)) {
            label = productName + QLatin1Char(' ') + variationName.trimmed().left(1).toUpper();
        }
        const QString type = textOrEmpty(r.value(QStringLiteral("product_type")));
        QVariantMap rec;
        rec.insert(QStringLiteral("var_id"), idText(r.value(QStringLiteral("var_id"))));
        rec.insert(QStringLiteral("product_id"), productId);
        rec.insert(QStringLiteral("product_name"), productName);
        rec.insert(QStringLiteral("display_name"), label);
        rec.insert(QStringLiteral("variation_name"), variationName);
        rec.insert(QStringLiteral("cat_id"), idText(r.value(QStringLiteral("cat_id"))));
        rec.insert(QStringLiteral("food_type"), idText(r.value(QStringLiteral("food_type"))));
        rec.insert(QStringLiteral("image"), textOrEmpty(r.value(QStringLiteral("image"))));
        rec.insert(QStringLiteral("price"), idText(r.value(QStringLiteral("price"))));
        rec.insert(QStringLiteral("tax_id"), wholeNumber(r.value(QStringLiteral("tax_id")), 0));
        rec.insert(QStringLiteral("product_type"), type.isEmpty() ? QStringLiteral("single") : type);
        rec.insert(QStringLiteral("color"), textOrEmpty(r.value(QStringLiteral("color"))));
        rec.insert(QStringLiteral("font_color"), textOrEmpty(r.value(QStringLiteral("font_color"))));
        rec.insert(QStringLiteral("is_double"), flag(r.value(QStringLiteral("is_double_size"))));
        rec.insert(QStringLiteral("btn_font_size"),
                   wholeNumber(r.value(QStringLiteral("btn_font_size")), 0));
        rec.insert(QStringLiteral("is_bold"), flag(r.value(QStringLiteral("is_bold"))));
        rec.insert(QStringLiteral("ask_quantity"), flag(r.value(QStringLiteral("ask_quantity"))));
        rec.insert(QStringLiteral("qsr_sort_order"),
                   wholeNumber(r.value(QStringLiteral("qsr_sort_order")), 0));
        rec.insert(QStringLiteral("qsr_grid_row"),
                   wholeNumber(r.value(QStringLiteral("qsr_grid_row")), -1));
        rec.insert(QStringLiteral("qsr_grid_col"),
                   wholeNumber(r.value(QStringLiteral("qsr_grid_col")), -1));
        if (!groups.contains(productId)) {
            groupOrder.append(productId);
        }
        groups[productId].append(rec);
    }

    QVariantList all;
    int maxRank = 0;
    for (const QString& productId : groupOrder) {
        QVariantList group = groups.value(productId);
        // Equal prices keep the order of the query rows, so ranks stay the same between loads of
        // the same rows.
        std::stable_sort(group.begin(), group.end(), [](const QVariant& a, const QVariant& b) {
            return priceOf(a.toMap().value(QStringLiteral("price"))) <
                   priceOf(b.toMap().value(QStringLiteral("price")));
        });
        bool anyNamed = false;
        for (const QVariant& v : group) {
            anyNamed = anyNamed ||
                       !isDefaultLikeVariation(v.toMap().value(QStringLiteral("variation_name")).toString());
        }
        for (int i = 0; i < group.size(); ++i) {
            QVariantMap rec = group.at(i).toMap();
            // The rank is the place within the product's own prices, 0 being the cheapest. Prices
            // of 3, 4 and 5 get 0, 1 and 2, and a product with one variation gets 0. sections
            // groups by this value.
            rec.insert(QStringLiteral("price_rank"), i);
            if (!anyNamed) {
                rec.insert(QStringLiteral("display_name"), rec.value(QStringLiteral("product_name")));
            }
            maxRank = std::max(maxRank, i);
            all.append(rec);
        }
    }

    // With price_high the ranks are mirrored around the highest rank of the whole list, not of
    // each product. If that is 2, ranks 0, 1 and 2 sort as 2, 1 and 0, so a product with one
    // variation lands in the last group, beside the cheapest of the others.
    const auto key = [priceHigh, maxRank](const QVariantMap& r) {
        const int rank = r.value(QStringLiteral("price_rank")).toInt();
        return priceHigh ? maxRank - rank : rank;
    };
    std::stable_sort(all.begin(), all.end(), [&key](const QVariant& av, const QVariant& bv) {
        const QVariantMap a = av.toMap();
        const QVariantMap b = bv.toMap();
        if (key(a) != key(b)) {
            return key(a) < key(b);
        }
        const int sa = wholeNumber(a.value(QStringLiteral("qsr_sort_order")), 0);
        const int sb = wholeNumber(b.value(QStringLiteral("qsr_sort_order")), 0);
        if (sa != sb) {
            return sa < sb;
        }
        return a.value(QStringLiteral("product_name")).toString() <
               b.value(QStringLiteral("product_name")).toString();
    });
    return all;
}

QCoro::Task<void> loadQsrProducts(std::shared_ptr<RegisterController> c, qint64 business,
                                  QString categoryId)
{
    // The ticket is taken before the query is awaited. Another load started meanwhile raises the
    // counter, so the older one sees a mismatch when it resumes and leaves the state alone.
    const quint64 ticket = ++c->state().qsrLoadTicket;
    LocalDB db;
    const QVariantList args{business, categoryId};
    const DbResult<DbRows> rows = co_await db.getDataTable(kQsrProductSql, args);
    if (!rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[QSR] button query failed: ") + rows.error;
    }
    if (ticket != c->state().qsrLoadTicket) {
        co_return; // a later load decides what is shown
    }
    const QVariantList records = buildRecords(rows.value, priceHighFor(c->state()));
    c->update([c, records] { c->state().qsrProducts = records; });
}

// Gives an empty id when nothing valid is selected. The index is checked because it is held apart
// from the category list.
QString currentCatId(const RegisterState& s)
{
    const int i = s.selectedCategoryIndex;
    if (s.categories.isEmpty() || i < 0 || i >= s.categories.size()) {
        return {};
    }
    return idText(s.categories.at(i).value(QStringLiteral("id")));
}

int categoryColumnsForIndex(const RegisterState& s, int index)
{
    int columns = 0;
    if (index >= 0 && index < s.categories.size()) {
        columns = wholeNumber(s.categories.at(index).value(QStringLiteral("qsr_columns")), 0);
    }
    // A stored global count below 1 still gives one column.
    return std::max(1, columns >= 1 ? columns : s.qsrProductColumns);
}

// 0 stands for no row limit, which is how sections reads it.
int categoryRowsForIndex(const RegisterState& s, int index)
{
    if (index < 0 || index >= s.categories.size()) {
        return 0;
    }
    return wholeNumber(s.categories.at(index).value(QStringLiteral("qsr_rows")), 0);
}

bool priceHighFor(const RegisterState& s)
{
    const int i = s.selectedCategoryIndex;
    if (i < 0 || i >= s.categories.size()) {
        return false;
    }
    return s.categories.at(i).value(QStringLiteral("sorting")).toString() ==
           QLatin1String("price_high");
}

// One record with both a row and a column saved is enough.
bool hasCustomLayout(const QVariantList& records)
{
    for (const QVariant& v : records) {
        const QVariantMap r = v.toMap();
        if (wholeNumber(r.value(QStringLiteral("qsr_grid_row")), -1) >= 0 &&
            wholeNumber(r.value(QStringLiteral("qsr_grid_col")), -1) >= 0) {
            return true;
        }
    }
    return false;
}

// An entry in the override wins over the saved cell, even when it holds negative values, which
// computePlacements then treats as no position.
QPair<int, int> preferredPosition(const QVariantMap& record, const Positions* override)
{
    const QString vid = record.value(QStringLiteral("var_id")).toString();
    if (!vid.isEmpty() && override && override->contains(vid)) {
        return override->at(vid);
    }
    return {wholeNumber(record.value(QStringLiteral("qsr_grid_row")), -1),
            wholeNumber(record.value(QStringLiteral("qsr_grid_col")), -1)};
}

QVariantList computePlacements(const QVariantList& records, int columns,
                               const Positions* posOverride, const QString& priorityVid)
{
    columns = std::max(1, columns);
    struct Item {
        QVariantMap record;
        QPair<int, int> pos;
    };
    QList<Item> items;
    items.reserve(records.size());
    for (const QVariant& v : records) {
        const QVariantMap r = v.toMap();
        items.append({r, preferredPosition(r, posOverride)});
    }
    // Buttons are placed in this order, so an earlier one wins a contested cell. The priority
    // button comes first, then those with a position by row and column, then the rest by sort
    // order and name. Placing the rest last keeps them from taking a cell that a positioned button
    // still has to claim.
    std::stable_sort(items.begin(), items.end(), [&priorityVid](const Item& a, const Item& b) {
        if (!priorityVid.isEmpty()) {
            const bool pa = a.record.value(QStringLiteral("var_id")).toString() == priorityVid;
            const bool pb = b.record.value(QStringLiteral("var_id")).toString() == priorityVid;
            if (pa != pb) {
                return pa;
            }
        }
        const bool va = valid(a.pos);
        const bool vb = valid(b.pos);
        if (va != vb) {
            return va;
        }
        if (va && vb && a.pos != b.pos) {
            return a.pos < b.pos;
        }
        const int sa = wholeNumber(a.record.value(QStringLiteral("qsr_sort_order")), 0);
        const int sb = wholeNumber(b.record.value(QStringLiteral("qsr_sort_order")), 0);
        if (sa != sb) {
            return sa < sb;
        }
        return a.record.value(QStringLiteral("display_name")).toString() <
               b.record.value(QStringLiteral("display_name")).toString();
    });

    Occupancy cells(columns);
    QVariantList out;
    out.reserve(items.size());
    for (const Item& item : items) {
        const bool isDouble = flag(item.record.value(QStringLiteral("is_double")));
        QPair<int, int> at = item.pos;
        // A position outside the columns or already taken falls back to the next free cell. If A
        // and B both hold (0,0) in 3 columns and B has priority, B keeps (0,0) and A moves to
        // (0,1). A button moved this way is settled at once, so it can in turn displace one saved
        // at (0,1).
        if (!valid(at) || !cells.fitsAt(at.first, at.second, isDouble)) {
            at = cells.autoPlace(isDouble);
        }
        cells.occupy(at.first, at.second, isDouble);
        out.append(placed(item.record, at.first, at.second, isDouble));
    }
    return out;
}

// The count is at least 1, even for an empty list. A double reaches one row further: at row 2 it
// needs 4 rows, a single there needs 3.
int placementRowCount(const QVariantList& entries)
{
    int rows = 1;
    for (const QVariant& v : entries) {
        const QVariantMap e = v.toMap();
        const int r = e.value(QStringLiteral("__r")).toInt();
        rows = std::max(rows, r + (e.value(QStringLiteral("__double")).toBool() ? 2 : 1));
    }
    return rows;
}

// Spare rows are added before the minimum is applied, so they enlarge the grid only when the total
// exceeds leastRows.
int placedGridRows(const QVariantList& entries, int leastRows, bool arranging)
{
    return std::max(placementRowCount(entries) + (arranging ? kSpareRows : 0), leastRows);
}

QList<Section> sections(const QVariantList& records, int columns, int qsrRows)
{
    columns = std::max(1, columns);
    // Ranks are kept in order of first appearance, so the sections follow the price direction
    // already sorted into the records.
    QList<int> ranks;
    for (const QVariant& v : records) {
        const int rank = v.toMap().value(QStringLiteral("price_rank")).toInt();
        if (!ranks.contains(rank)) {
            ranks.append(rank);
        }
    }
    QList<Section> out;
    for (const int rank : ranks) {
        QVariantList members;
        for (const QVariant& v : records) {
            if (v.toMap().value(QStringLiteral("price_rank")).toInt() == rank) {
                members.append(v);
            }
        }
        // The limit counts buttons, not cells. With 4 columns and 2 rows, 8 of 10 members stay,
        // but doubles among them can still push the section past 2 rows.
        if (qsrRows > 0 && members.size() > columns * qsrRows) {
            members = members.mid(0, columns * qsrRows);
        }
        if (members.isEmpty()) {
            continue;
        }
        Section section;
        section.rank = rank;
        // Each section has its own cells and starts again at (0,0). Saved positions are ignored
        // here.
        Occupancy cells(columns);
        for (const QVariant& v : members) {
            const QVariantMap r = v.toMap();
            const bool isDouble = flag(r.value(QStringLiteral("is_double")));
            const QPair<int, int> at = cells.autoPlace(isDouble);
            cells.occupy(at.first, at.second, isDouble);
            section.entries.append(placed(r, at.first, at.second, isDouble));
        }
        section.rows = placementRowCount(section.entries);
        out.append(section);
    }
    return out;
}

// Width divided by height of a single cell, chosen by window width. The limits matter: 650 already
// gives 2.0, 1100 gives 2.2, and 1400 still gives 2.2.
double cellRatio(int w)
{
    if (w < 650) {
        return 2.2;
    }
    if (w < 1100) {
        return 2.0;
    }
    if (w <= 1400) {
        return 2.2;
    }
    return 2.4;
}

double renderedDoubleHeight(double cellWidth, double rowHeight)
{
    // A double aims at 1.08 times its width but stays between one row plus a gap and the full
    // two-row span, so it cannot cover the row beneath. For a cell 200 wide and rows 100 high, the
    // aim of 216 is held between 100 + kGap and 200 + kGap.
    return std::clamp(1.08 * cellWidth, rowHeight + kGap, 2 * rowHeight + kGap);
}

QRectF Geometry::cell(int row, int col, bool isDouble) const
{
    const double h = isDouble ? renderedDoubleHeight(cellWidth, rowHeight) : rowHeight;
    // Each step includes the gap, so a double starts at the top of its upper row and may end
    // before the bottom of its lower one.
    return {col * (cellWidth + kGap), row * (rowHeight + kGap), cellWidth, h};
}

double Geometry::height(int rows) const
{
    // Gaps lie only between rows, and the max keeps 0 rows from giving a negative height.
    return rows * rowHeight + std::max(0, rows - 1) * kGap;
}

Geometry geometry(double availableWidth, int columns, int windowWidth)
{
    Geometry g;
    g.columns = std::max(1, columns);
    // The gaps between columns come off first and the rest is shared equally. The width stops at 0
    // when the gaps alone exceed the space.
    g.cellWidth = std::max(0.0, (availableWidth - (g.columns - 1) * kGap) / g.columns);
    g.rowHeight = g.cellWidth / cellRatio(windowWidth);
    return g;
}

int productFontSize(int w, int columns)
{
    // Up to 3 columns use the base size, and more columns shrink it. A 1500 wide window with 5
    // columns gives 13 - 2 = 11; a 600 wide one with 6 gives 11 - 3 = 8.
    const int base = w < 650 ? 11 : (w <= 1400 ? 12 : 13);
    int size = base;
    if (columns >= 6) {
        size = base - 3;
    } else if (columns == 5) {
        size = base - 2;
    } else if (columns == 4) {
        size = base - 1;
    }
    return std::max(8, size);
}

} // namespace qsr_grid
