// The quick-service buttons of a category: loading from the local database, price ranks and
// order, placement on the grid (saved and automatic), sections and geometry.

#include "harness.h"
#include "register_support.h"
#include "tab/qsr_grid.h"

#include <gtest/gtest.h>

namespace {

using regtest::RegisterTest;
using regtest::addQsrCategories;
using regtest::exec;

// Keeps the order of the records, so a comparison with a list also checks the sorting.
QStringList labels(const QVariantList& records)
{
    QStringList out;
    for (const QVariant& v : records) {
        out << v.toMap().value("display_name").toString();
    }
    return out;
}

class QsrLoad : public RegisterTest {
protected:
    // Selects the category by setting the state directly, so the load under test is the one
    // awaited here. The index has to be set first, as currentCatId() derives the id from it.
    std::shared_ptr<RegisterController> loaded(const QString& category)
    {
        addQsrCategories();
        auto c = shownController();
        loadCatalogue(c);
        const int index = regtest::categoryNames(c->state()).indexOf(category);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_GE(index, 0);
        c->state().selectedCategoryIndex = index;
        c->state().isQsrMode = true;
        kbtest::wait(qsr_grid::loadQsrProducts(c, 1, qsr_grid::currentCatId(c->state())));
        return c;
    }
};

// The 0 means no limit on rows, so no button is cut from a section.
QList<QStringList> sectionLabels(const RegisterState& s)
{
    QList<QStringList> out;
    const int columns = qsr_grid::categoryColumnsForIndex(s, s.selectedCategoryIndex);
    for (const qsr_grid::Section& section : qsr_grid::sections(s.qsrProducts, columns, 0)) {
        out << labels(section.entries);
    }
    return out;
}

TEST_F(QsrLoad, CheapestOfEveryProductFirstThenEachPriceStep)
{
    auto c = loaded("Coffee");
    const RegisterState& s = c->state();
    // Not for selling and deleted variations stay off; labels carry the size's first letter.
    ASSERT_EQ(s.qsrProducts.size(), 4);
    const QList<QStringList> sec = sectionLabels(s);
    ASSERT_EQ(sec.size(), 3);
    // The first section holds the cheapest variation of each product: P S for P, and Q, which has
    // just one. They are compared as a set, because this check is about who belongs to the
    // section.
    EXPECT_EQ(QSet<QString>(sec[0].begin(), sec[0].end()), (QSet<QString>{"Q", "P S"}));
    EXPECT_EQ(sec[1], QStringList{"P M"});
    EXPECT_EQ(sec[2], QStringList{"P L"});

    // Look falls back from the variation to the product; NULL row reads as no position.
    const QVariantMap ps = s.qsrProducts.at(0).toMap();
    EXPECT_EQ(ps.value("display_name").toString(), "P S");
    EXPECT_EQ(ps.value("color").toString(), "#1565C0");
    EXPECT_TRUE(ps.value("is_double").toBool());
    EXPECT_EQ(ps.value("tax_id").toInt(), 2);
    const QVariantMap pm = s.qsrProducts.at(2).toMap();
    EXPECT_EQ(pm.value("color").toString(), "#FFF0A5");
    EXPECT_FALSE(pm.value("is_double").toBool());
    const QVariantMap q = s.qsrProducts.at(1).toMap();
    // The loader turns a NULL row into -1. As 0 it would read as the top row, and
    // hasCustomLayout() below could take the category for an arranged one.
    EXPECT_EQ(q.value("qsr_grid_row").toInt(), -1);
    EXPECT_EQ(q.value("product_type").toString(), "single");
    EXPECT_FALSE(qsr_grid::hasCustomLayout(s.qsrProducts));

    // Highest price rank first: maxRank 2, so Q (rank 0) joins P S in the last section. The
    // catalogue reload of quick-service mode loads the buttons again.
    exec("UPDATE categories SET sorting = 'price_high' WHERE id = 10");
    kbtest::wait(c->fetch());
    const QList<QStringList> high = sectionLabels(c->state());
    ASSERT_EQ(high.size(), 3);
    // The sections are now turned round: rank 2, then rank 1, then rank 0 with both P S and Q.
    EXPECT_EQ(high[0], QStringList{"P L"});
    EXPECT_EQ(high[1], QStringList{"P M"});
    EXPECT_EQ(QSet<QString>(high[2].begin(), high[2].end()), (QSet<QString>{"P S", "Q"}));
}

TEST_F(QsrLoad, TwoDefaultVariationsAreTwoButtonsWithTheProductName)
{
    auto c = loaded("Tea");
    const QVariantList& r = c->state().qsrProducts;
    ASSERT_EQ(r.size(), 2);
    // A default variation adds no size letter, so both buttons carry the bare product name and
    // only the variation id tells them apart.
    EXPECT_EQ(labels(r), (QStringList{"R", "R"}));
    EXPECT_EQ(r.at(0).toMap().value("var_id").toString(), "422"); // the cheaper
    EXPECT_EQ(r.at(0).toMap().value("price_rank").toInt(), 0);
    EXPECT_EQ(r.at(1).toMap().value("price_rank").toInt(), 1);
}

TEST_F(QsrLoad, OnlyTheLatestOfOverlappingLoadsReplacesTheButtons)
{
    auto c = loaded("Coffee");
    // Both loads are under way before either is awaited, since a QCoro task starts running when it
    // is created. Waiting for the second first and the first afterwards means a late result for
    // category 10 has its chance to overwrite. The two R buttons of category 11 must remain.
    auto first = qsr_grid::loadQsrProducts(c, 1, "10");
    auto second = qsr_grid::loadQsrProducts(c, 1, "11");
    kbtest::wait(std::move(second));
    kbtest::wait(std::move(first));
    EXPECT_EQ(labels(c->state().qsrProducts), (QStringList{"R", "R"}));
}

// ---- placement ----

QVariantMap rec(const QString& name, int row = -1, int col = -1, bool isDouble = false,
                int sortOrder = 0)
{
    // Row and column default to -1, which stands for no saved position and leaves the placing to
    // computePlacements().
    return QVariantMap{{"var_id", name},       {"display_name", name},
                       {"qsr_grid_row", row},  {"qsr_grid_col", col},
                       {"is_double", isDouble}, {"qsr_sort_order", sortOrder}};
}

// Reads __r and __c, the cell that computePlacements() chose, and not qsr_grid_row and
// qsr_grid_col, the cell that was asked for.
QMap<QString, QPair<int, int>> cells(const QVariantList& entries)
{
    QMap<QString, QPair<int, int>> out;
    for (const QVariant& v : entries) {
        const QVariantMap e = v.toMap();
        out.insert(e.value("var_id").toString(), {e.value("__r").toInt(), e.value("__c").toInt()});
    }
    return out;
}

using Cells = QMap<QString, QPair<int, int>>;

// One row of the table below: the records, the cell expected for each id in a 3-column grid, and
// the number of rows the grid then needs.
struct PlacementCase {
    const char* name;
    QVariantList records;
    Cells expected;
    int rows;
};

TEST(QsrPlacement, SavedPositionsFirstThenReadingOrder)
{
    // In "double", A covers (0, 0) and (1, 0), B and C fill the first row, and D skips the covered
    // cell to (1, 1). In "two on one cell", Z has the lowest sort order and keeps (0, 1); X and Y
    // tie, so the label puts X first at (0, 0), and Y passes Z to (0, 2). D saved at row 1 with
    // double height covers rows 1 and 2, hence 3 rows. An empty list still counts as one row.
    const QList<PlacementCase> cases{
        {"auto", {rec("A"), rec("B"), rec("C")}, {{"A", {0, 0}}, {"B", {0, 1}}, {"C", {0, 2}}}, 1},
        {"double",
         {rec("A", -1, -1, true), rec("B"), rec("C"), rec("D")},
         {{"A", {0, 0}}, {"B", {0, 1}}, {"C", {0, 2}}, {"D", {1, 1}}},
         2},
        {"saved beside unsaved", {rec("A", 0, 2), rec("B")}, {{"A", {0, 2}}, {"B", {0, 0}}}, 1},
        {"column outside the grid", {rec("A", 0, 5), rec("B")}, {{"A", {0, 0}}, {"B", {0, 1}}}, 1},
        {"two on one cell: sort order then label",
         {rec("Z", 0, 1, false, 0), rec("Y", 0, 1, false, 1), rec("X", 0, 1, false, 1)},
         {{"Z", {0, 1}}, {"X", {0, 0}}, {"Y", {0, 2}}},
         1},
        {"double on the last row grows the grid",
         {rec("A"), rec("B"), rec("C"), rec("D", 1, 0, true)},
         {{"D", {1, 0}}, {"A", {0, 0}}, {"B", {0, 1}}, {"C", {0, 2}}},
         3},
        {"row 40", {rec("A", 40, 1), rec("B")}, {{"A", {40, 1}}, {"B", {0, 0}}}, 41},
        {"none", {}, {}, 1},
    };
    for (const PlacementCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QVariantList placed = qsr_grid::computePlacements(tc.records, 3);
        EXPECT_EQ(cells(placed), tc.expected);
        EXPECT_EQ(qsr_grid::placementRowCount(placed), tc.rows);
    }
}

TEST(QsrPlacement, OverrideAndPriorityWin)
{
    const QVariantList records{rec("A", 0, 0), rec("B", 0, 1)};
    qsr_grid::Positions over;
    // The override holds B alone. It beats B's saved (0, 1), and as the priority id B is placed
    // before A. A finds its cell taken and gets the first free one, (0, 1), which B no longer
    // claims.
    over.set("B", 0, 0);
    // B is asked for A's cell and goes first, so A gives way.
    const QVariantList placed = qsr_grid::computePlacements(records, 3, &over, "B");
    EXPECT_EQ(cells(placed), (Cells{{"B", {0, 0}}, {"A", {0, 1}}}));
    // A has no override, so its own saved position is used. In the next check a row that is not a
    // number counts as no position, and a null override pointer is allowed.
    EXPECT_EQ(qsr_grid::preferredPosition(records.at(0).toMap(), &over), (QPair<int, int>{0, 0}));
    EXPECT_EQ(qsr_grid::preferredPosition(QVariantMap{{"qsr_grid_row", "x"}}, nullptr),
              (QPair<int, int>{-1, -1}));
}

TEST(QsrSections, RowsCapAndPlacedLeastRows)
{
    QVariantList records;
    for (int i = 0; i < 11; ++i) {
        QVariantMap r = rec(QString::number(i));
        // Ten records of rank 0 and one of rank 1 give two sections, the first too large for the
        // limit used below.
        r.insert("price_rank", i < 10 ? 0 : 1);
        records << r;
    }
    const QList<qsr_grid::Section> capped = qsr_grid::sections(records, 4, 2);
    ASSERT_EQ(capped.size(), 2);
    // 4 columns by 2 rows hold 8 buttons, so the last two of the ten are left out. They do not
    // spill into the next section, which keeps its single entry.
    EXPECT_EQ(capped[0].entries.size(), 8);
    EXPECT_EQ(capped[0].rows, 2);
    EXPECT_EQ(capped[1].entries.size(), 1);
    EXPECT_EQ(qsr_grid::sections(records, 4, 0)[0].entries.size(), 10);
    // Without a limit, 10 buttons in 4 columns need 3 rows, the last one half full.
    EXPECT_EQ(qsr_grid::sections(records, 4, 0)[0].rows, 3);

    // The placed grid: one row of buttons in 4 columns still draws the 2 rows asked for, and
    // arranging adds the spare rows below the last used one.
    const QVariantList placed = qsr_grid::computePlacements(records.mid(0, 3), 4);
    EXPECT_EQ(qsr_grid::placementRowCount(placed), 1);
    EXPECT_EQ(qsr_grid::placedGridRows(placed, 2, false), 2);
    EXPECT_EQ(qsr_grid::placedGridRows(placed, 4, false), 4);
    // While arranging, the row in use plus the spare ones outnumber the 2 rows asked for, so the
    // larger number wins.
    EXPECT_EQ(qsr_grid::placedGridRows(placed, 2, true), 1 + qsr_grid::kSpareRows);
    // 11 buttons fill 3 rows. The number asked for is a minimum, so 2 does not cut the grid.
    EXPECT_EQ(qsr_grid::placedGridRows(qsr_grid::computePlacements(records, 4), 2, false), 3);
}

TEST(QsrGeometry, RatiosByWidthAndTheDoubleHeightClamp)
{
    // The pairs pin the edges: 649 and 650 lie on either side of one change, 1400 and 1401 of
    // another. The ratio is width to height, so a larger one gives flatter buttons.
    const QList<QPair<int, double>> ratios{{600, 2.2}, {649, 2.2}, {650, 2.0}, {1000, 2.0},
                                           {1100, 2.2}, {1200, 2.2}, {1400, 2.2}, {1401, 2.4}};
    for (const auto& [w, ratio] : ratios) {
        EXPECT_DOUBLE_EQ(qsr_grid::cellRatio(w), ratio) << w;
    }
    // 3 columns in 612: cells of 200, rows 100 at 1000 wide and about 90.9 at 1200.
    const qsr_grid::Geometry at1000 = qsr_grid::geometry(612, 3, 1000);
    EXPECT_DOUBLE_EQ(at1000.cellWidth, 200);
    EXPECT_DOUBLE_EQ(at1000.rowHeight, 100);
    EXPECT_LT(qsr_grid::geometry(612, 3, 1200).rowHeight, at1000.rowHeight);
    // Row 1, column 2: x = 2 × (200 + 6) = 412 and y = 1 × (100 + 6) = 106.
    EXPECT_EQ(at1000.cell(1, 2, false), QRectF(412, 106, 200, 100));
    // Three rows of 100 with two gaps of 6 between them; no gap follows the last row.
    EXPECT_DOUBLE_EQ(at1000.height(3), 312);
    // 1.08 × width, kept between row + 6 and 2 × row + 6.
    EXPECT_DOUBLE_EQ(qsr_grid::renderedDoubleHeight(200, 100), 206);
    // 108 lies between 86 and 166 and is kept. The case above wants 216 and is cut to 206; the one
    // below wants 108 and is raised to 120 + 6 = 126.
    EXPECT_DOUBLE_EQ(qsr_grid::renderedDoubleHeight(100, 80), 108);
    EXPECT_DOUBLE_EQ(qsr_grid::renderedDoubleHeight(100, 120), 126);
}

TEST_F(RegisterTest, CategoryColumnsAndRowsFallBackToTheGlobalSetting)
{
    auto c = shownController();
    loadCatalogue(c);
    RegisterState& s = c->state();
    // The global column count, used for categories without their own and for an index outside the
    // list. Rows have no such fallback here: a missing or unreadable value gives 0, which
    // sections() takes as no limit.
    s.qsrProductColumns = 5;
    s.categories[1].insert("qsr_columns", 3);
    // Stored as text on purpose next to the number above it: both forms have to be read.
    s.categories[1].insert("qsr_rows", "2");
    s.categories[2].insert("qsr_rows", "x");
    EXPECT_EQ(qsr_grid::categoryColumnsForIndex(s, 0), 5);
    EXPECT_EQ(qsr_grid::categoryColumnsForIndex(s, 1), 3);
    EXPECT_EQ(qsr_grid::categoryColumnsForIndex(s, 99), 5);
    EXPECT_EQ(qsr_grid::categoryRowsForIndex(s, 1), 2);
    EXPECT_EQ(qsr_grid::categoryRowsForIndex(s, 2), 0);
    EXPECT_EQ(qsr_grid::categoryRowsForIndex(s, -1), 0);
    s.qsrProductColumns = 0;
    // Even a global setting of 0 gives one column, so dividing a width by the count stays
    // possible.
    EXPECT_EQ(qsr_grid::categoryColumnsForIndex(s, 0), 1);
    s.selectedCategoryIndex = 7;
    // An index past the end gives an empty id instead of reading outside the list.
    EXPECT_TRUE(qsr_grid::currentCatId(s).isEmpty());
    s.selectedCategoryIndex = 1;
    EXPECT_EQ(qsr_grid::currentCatId(s), "2");
}

} // namespace
