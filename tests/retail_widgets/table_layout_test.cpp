/*
 * Checks the table's layout and row selection without a widget: how columns share the width, how
 * widths, hidden columns and saved views are turned into text and back, and which rows show in
 * which order. RTablePipeline gets its options by address, so each test keeps them alive in a
 * local made before use. A new query or a changed set of facets shows in the visible rows after
 * _applySort, while a local _toggleSort reorders them at once. The tests then read the result
 * through firstColumn.
 */
#include "retail/widgets/r_data_table.h"

#include <gtest/gtest.h>

namespace {

// A column without a width is flexible and takes a share of the free space in proportion to flex.
RColumn layoutCol(std::optional<double> width, int flex = 1)
{
    RColumn c;
    c.label = QStringLiteral("C");
    c.width = width;
    c.flex = flex;
    return c;
}

// A full-width row is a heading: it carries one content cell and no column cells, so code that
// reads its cells by index has to check the flag first.
RRow cellsRow(const QStringList& texts, bool fullWidth = false)
{
    RRow r;
    r.fullWidth = fullWidth;
    if (fullWidth) {
        r.content = rCellText(texts.value(0));
        return r;
    }
    for (const QString& t : texts) {
        r.cells.append(rCellText(t));
    }
    return r;
}

// Reads the rows in the order shown, with headings in brackets so that they stand out from data.
// The first cell has to hold readable text, as the optional is dereferenced unchecked.
QStringList firstColumn(const RTablePipeline& p)
{
    QStringList out;
    for (int i = 0; i < p.visible().size(); ++i) {
        const RRow& r = p.visibleRow(i);
        out.append(r.fullWidth ? QStringLiteral("[") + *_textOf(*r.content) + QLatin1Char(']')
                               : *_textOf(r.cells.at(0)));
    }
    return out;
}

} // namespace

TEST(TableLayout, ResolveWidths)
{
    const QList<RColumn> cols{layoutCol(100), layoutCol(120), layoutCol(std::nullopt, 1),
                              layoutCol(std::nullopt, 2)};
    // 520 for the columns, after the header's two 12-pixel insets.
    const auto roomy = _resolveWidths(cols, {}, {}, 520 + 24);
    // The fixed columns take 220 of the 520, and the remaining 300 is split 1 to 2.
    EXPECT_EQ(roomy.widths, (QList<double>{100, 120, 100, 200}));
    EXPECT_FALSE(roomy.scrolls);
    const auto tight = _resolveWidths(cols, {}, {}, 250 + 24);
    // Only 30 is left, which would give 10 and 20, so both flexible columns are raised to the
    // minimum of 44. The sum of 308 is more than 250, and the body scrolls.
    EXPECT_EQ(tight.widths, (QList<double>{100, 120, 44, 44}));
    EXPECT_TRUE(tight.scrolls);
    EXPECT_EQ(tight.bodyWidth, 308 + 24);
    // The user's 300 replaces the 120 of column 1, and hidden column 0 takes no space. That leaves
    // 220 to split: 73 1/3 and 146 2/3.
    const auto userAndHidden = _resolveWidths(cols, {{1, 300}}, {0}, 520 + 24);
    EXPECT_EQ(userAndHidden.widths, (QList<double>{0, 300, 73 + 1.0 / 3, 146 + 2.0 / 3}));
    EXPECT_EQ(_resolveWidths(cols, {}, {}, 0).widths, (QList<double>{100, 120, 44, 44}));
}

TEST(TableLayout, StoredWidthsAndHiddenColumns)
{
    // Entries are judged singly. "x" is no index, "abc" no width, and 9 lies past the five
    // columns; these are dropped. A width out of range is kept but clamped, so 2000 becomes 900
    // and, in the next check, 10 becomes 44.
    const auto widths = rParseWidths(QStringLiteral("1:80,x:5,2:abc,3:2000,9:100"), 5);
    EXPECT_EQ(widths, (QMap<int, double>{{1, 80}, {3, 900}}));
    EXPECT_EQ(rParseWidths(QStringLiteral("0:10,1:80:2"), 5), (QMap<int, double>{{0, 44}}));
    EXPECT_EQ(rWidthsText({{0, 120}, {3, 88.5}}), QStringLiteral("0:120.0,3:88.5"));

    QList<RColumn> cols{layoutCol(1), layoutCol(1), layoutCol(1), RColumn::actions()};
    // "x" is not a number, 3 is the actions column, which cannot be hidden, and 7 does not exist.
    EXPECT_EQ(rParseHidden(QStringLiteral("2,x,0,3,7"), cols), (QSet<int>{0, 2}));
    cols.removeLast();
    // Hiding each of the three columns would leave nothing to show, so the whole stored set is
    // ignored.
    EXPECT_TRUE(rParseHidden(QStringLiteral("0,1,2"), cols).isEmpty());
    // A QSet has no fixed order; the indices are written in ascending order so that equal sets
    // give equal text.
    EXPECT_EQ(rHiddenText({5, 2}), QStringLiteral("2,5"));
}

TEST(TableLayout, SavedViewsText)
{
    RViews views;
    const QList<RFilter> overdue{RFilter::freeText(QStringLiteral("late"))};
    EXPECT_TRUE(rPutView(views, QStringLiteral(" Overdue "), overdue));
    EXPECT_TRUE(rPutView(views, QStringLiteral("Acme"), {RFilter::freeText(QStringLiteral("acme"))}));
    // The name equals the trimmed " Overdue ", so this replaces that view's filters and keeps its
    // first place. A blank name is refused.
    EXPECT_TRUE(rPutView(views, QStringLiteral("Overdue"), {RFilter::freeText(QStringLiteral("later"))}));
    EXPECT_FALSE(rPutView(views, QStringLiteral("   "), overdue));
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(views[0].first, QStringLiteral("Overdue"));
    EXPECT_EQ(views[0].second[0].value(), QStringLiteral("later"));

    const auto back = rParseViews(rViewsText(views));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, views); // saved order survives, although "Acme" sorts first
    EXPECT_EQ(rViewsText({}), QStringLiteral("{}"));
    // The stored text is compared as text by whoever reads the store: members in their order.
    const RViews stored{{QStringLiteral("Paid \"big\""),
                         {RFilter(QStringLiteral("amount"), QStringLiteral("Amount"), RFilterOp::greaterThan,
                                  QStringLiteral("100"), RFieldType::number),
                          RFilter::freeText(QStringLiteral("acme"))}}};
    EXPECT_EQ(rViewsText(stored),
              QStringLiteral(R"({"Paid \"big\"":[{"field":"amount","label":"Amount","op":"greaterThan",)"
                             R"("value":"100","type":"number"},)"
                             R"({"field":null,"label":"","op":"contains","value":"acme","type":"text"}]})"));

    QString error;
    // Text that is not JSON gives no result and fills the error, unlike readable JSON with bad
    // parts, which gives what can be used.
    EXPECT_FALSE(rParseViews(QStringLiteral("{nope"), &error));
    EXPECT_FALSE(error.isEmpty());
    const auto partial = rParseViews(QStringLiteral(
        R"({"Bad":[{"op":"between","type":"text","value":"x"}],"Odd \"q\"":[{"field":null,"op":"contains","type":"text","value":"q"}],"N":5})"));
    ASSERT_TRUE(partial);
    // "Bad" loses its only condition to the unknown operator and "N" is not a list, so neither
    // becomes a view.
    ASSERT_EQ(partial->size(), 1);
    EXPECT_EQ(partial->at(0).first, QStringLiteral("Odd \"q\""));
}

TEST(TablePipeline, SortCycleAndMixedKinds)
{
    RDataTableOptions o;
    RColumn c;
    c.label = QStringLiteral("Qty");
    o.columns = {c};
    o.rows = {cellsRow({QStringLiteral("12")}), cellsRow({QStringLiteral("9")}),
              cellsRow({QStringLiteral("\u2014")}), cellsRow({QStringLiteral("100")})};
    RTablePipeline p;
    p.setOptions(&o);
    p._applySort();
    EXPECT_TRUE(p.sortableCols()[0]);
    p._toggleSort(0);
    // The keys compare as numbers; as text, "100" would come first. The dash has no key and stays
    // last in both directions.
    EXPECT_EQ(firstColumn(p), (QStringList{"9", "12", "100", "\u2014"}));
    EXPECT_EQ(p.headingTooltip(0), QStringLiteral("Sorted A\u2192Z \u00b7 click for Z\u2192A"));
    p._toggleSort(0);
    EXPECT_EQ(firstColumn(p), (QStringList{"100", "12", "9", "\u2014"}));
    EXPECT_EQ(p.headingTooltip(0), QStringLiteral("Sorted Z\u2192A \u00b7 click to clear"));
    p._toggleSort(0);
    // The third click clears the sort and brings back the order of the options' rows.
    EXPECT_EQ(firstColumn(p), (QStringList{"12", "9", "\u2014", "100"}));

    RDataTableOptions mixed;
    mixed.columns = {c};
    mixed.rows = {cellsRow({QStringLiteral("Net 30")}), cellsRow({QStringLiteral("12")}),
                  cellsRow({QStringLiteral("7")})};
    p.setOptions(&mixed);
    // With no sorted column, the next toggle counts as a first click and sorts upward.
    p.sortCol.reset();
    p._toggleSort(0);
    // Numbers come before text when a column holds both, and each kind is sorted by its own rule.
    EXPECT_EQ(firstColumn(p), (QStringList{"7", "12", "Net 30"}));
}

TEST(TablePipeline, ServerSortNeverClears)
{
    RDataTableOptions o;
    RColumn c;
    c.label = QStringLiteral("Name");
    o.columns = {c};
    o.rows = {cellsRow({QStringLiteral("b")}), cellsRow({QStringLiteral("a")})};
    QList<QPair<int, bool>> told;
    // With this callback set, sorting is left to the callback's owner: the pipeline reports the
    // column and the direction, true for ascending.
    o.onSort = [&](int i, bool up) { told.append({i, up}); };
    RTablePipeline p;
    p.setOptions(&o);
    p._applySort();
    for (int i = 0; i < 3; ++i) {
        p._toggleSort(0);
        p._applySort();
    }
    // The third click goes back to ascending; there is no cleared state in this mode. The tooltip
    // after the fourth click says the same, offering A to Z where a local sort offers to clear.
    EXPECT_EQ(told, (QList<QPair<int, bool>>{{0, true}, {0, false}, {0, true}}));
    p._toggleSort(0);
    EXPECT_EQ(p.headingTooltip(0), QStringLiteral("Sorted Z\u2192A \u00b7 click for A\u2192Z"));
    p._applySort();
    EXPECT_EQ(firstColumn(p), (QStringList{"b", "a"}));
}

TEST(TablePipeline, SearchChipsHeadingsAndPosition)
{
    RDataTableOptions o;
    RColumn name;
    name.label = QStringLiteral("Customer");
    name.key = QStringLiteral("customer");
    RColumn year;
    year.label = QStringLiteral("Year");
    o.columns = {name, year};
    o.rows.append(cellsRow({QStringLiteral("North")}, true));
    for (int i = 0; i < 20; ++i) {
        // Odd rows are Acme and even ones Beta, and the first ten are from 2026, so a search on
        // both words has a known answer.
        o.rows.append(cellsRow({i % 2 ? QStringLiteral("Acme %1").arg(i) : QStringLiteral("Beta %1").arg(i),
                                i < 10 ? QStringLiteral("2026") : QStringLiteral("2025")}));
    }
    RTablePipeline p;
    p.setOptions(&o);
    p._applySort();
    EXPECT_EQ(p.rowCountText(), QStringLiteral("21 rows"));
    // The row count includes the heading, but the position does not: the heading takes index 0, so
    // index 3 is the third of 20 data rows. The heading itself has no position text.
    EXPECT_EQ(p.positionLabel(3), QStringLiteral("Row 3 of 20"));
    EXPECT_EQ(p.positionLabel(0), QString());
    // The heading is not striped and does not count, so the alternation starts with the first data
    // row.
    EXPECT_EQ(p.stripes().mid(0, 4), (QList<bool>{false, false, true, false}));

    p.query = QStringLiteral("  acme  2026 ");
    p._applySort();
    // Both words have to occur in the row, in any of its cells, which leaves the odd rows below
    // ten. The heading drops out of a filtered list.
    EXPECT_EQ(firstColumn(p), (QStringList{"Acme 1", "Acme 3", "Acme 5", "Acme 7", "Acme 9"}));
    EXPECT_EQ(p.rowCountText(), QStringLiteral("5 rows of 21"));

    p.query.clear();
    EXPECT_TRUE(p._addFacet(RFilter(QStringLiteral("customer"), QStringLiteral("Customer"),
                                    RFilterOp::contains, QStringLiteral("beta 1"), RFieldType::text)));
    // Only the label differs, and labels do not count in equality, so this is a duplicate and is
    // refused.
    EXPECT_FALSE(p._addFacet(RFilter(QStringLiteral("customer"), QString(), RFilterOp::contains,
                                     QStringLiteral("beta 1"), RFieldType::text)));
    p._applySort();
    EXPECT_EQ(firstColumn(p), (QStringList{"Beta 10", "Beta 12", "Beta 14", "Beta 16", "Beta 18"}));
    EXPECT_EQ(p.rowCountText(), QStringLiteral("5 rows of 21"));

    p.facets.clear();
    p._applySort();
    EXPECT_EQ(firstColumn(p).first(), QStringLiteral("[North]"));
    p._toggleSort(0);
    EXPECT_EQ(p.visible().size(), 20); // sorting drops the heading
    // These two clicks go through descending to cleared, which brings the heading back.
    p._toggleSort(0);
    p._toggleSort(0);
    EXPECT_EQ(firstColumn(p).first(), QStringLiteral("[North]"));
}
