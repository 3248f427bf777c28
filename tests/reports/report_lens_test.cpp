// The report lens (search, conditions, grouping, sorting, filtered totals), the section fold,
// and what typed filter values mean.
#include "harness.h"
#include "retail/reports/report_lens.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Starts from a default state and applies only the edit, so each test names just the members it is
// about and leaves the rest at their defaults.
ReportLensState lensWith(const std::function<void(ReportLensState&)>& edit)
{
    ReportLensState s;
    edit(s);
    return s;
}

// The last member is true for any format other than text and date, so the money, integer and qty
// columns built here carry it and the others do not.
ReportColumn col(const QString& key, const QString& label, RFormat format = RFormat::text)
{
    return ReportColumn{key, label, format, format != RFormat::text && format != RFormat::date};
}

// 40 sales in two regions: the first 12 are milk, even ones bakery and odd ones dairy; the
// report's own totals add up.
Report sales()
{
    // Tests index into this layout. Row 0 is the North heading, 1 to 20 its lines, 21 its
    // subtotal, 22 the South heading, 23 to 42 its lines, 43 its subtotal, 44 a blank and 45 the
    // grand total, 46 rows in all.
    Report r;
    r.id = QStringLiteral("sales");
    r.columns = {col("item", "Item"), col("cat", "Category"), col("date", "Date", RFormat::date),
                 col("amt", "Amount", RFormat::money), col("qty", "Qty", RFormat::integer)};
    double total = 0;
    qint64 qty = 0;
    for (int region = 0; region < 2; ++region) {
        r.rows.append(ReportRow::of(RRowKind::section, 0, {region == 0 ? "North" : "South"}));
        double sub = 0;
        for (int k = 0; k < 20; ++k) {
            // Runs from 0 to 39 across both regions, so the twelve milk lines all fall in North
            // and a milk search leaves South with nothing.
            const int i = region * 20 + k;
            const QString item =
                i < 12 ? QStringLiteral("Milk 2L #%1").arg(i) : QStringLiteral("Bread #%1").arg(i);
            // Quarters are exact in binary, so the running sums carry no rounding: 40 × 10.25 +
            // 780 gives a grand total of exactly 1190. The add-up test relies on this when it
            // shifts the total by thousandths.
            const double amount = 10 + i + 0.25;
            r.rows.append(ReportRow::of(RRowKind::detail, 1,
                                        {item, i % 2 ? "Dairy" : "Bakery",
                                         QDate(2024, 1, 1 + i % 28).toString(Qt::ISODate), amount,
                                         qint64(i)}));
            sub += amount;
            total += amount;
            qty += i;
        }
        // The quantity cell is left empty here, so quantities are totalled only on the grand total
        // row, where they come to 780.
        r.rows.append(
            ReportRow::of(RRowKind::subtotal, 1, {QStringLiteral("Total"), {}, {}, sub, {}}));
    }
    r.rows.append(ReportRow::of(RRowKind::blank, 0, {}));
    r.rows.append(
        ReportRow::of(RRowKind::grandTotal, 0, {QStringLiteral("TOTAL"), {}, {}, total, qty}));
    return r;
}

// Reduces rows to their first cells so that a whole result can be compared as one list. A row with
// no cells becomes "<blank>", which keeps spacer rows visible in the expected order.
QStringList firstCells(const QList<ReportRow>& rows)
{
    QStringList out;
    for (const ReportRow& r : rows) {
        out.append(r.cells.isEmpty() ? QStringLiteral("<blank>") : r.cells.first().toString());
    }
    return out;
}

RFilter equals(const QString& field, const QString& label, const QString& value,
               RFieldType type = RFieldType::text)
{
    return RFilter(field, label, RFilterOp::equals, value, type);
}

TEST(ReportLens, TheEmptyLensChangesNothing)
{
    const Report r = sales();
    const ReportLensResult res = applyReportLens(r, ReportLensState{});
    EXPECT_EQ(res.rows.size(), r.rows.size());
    // The counts cover detail lines only: 40 of the 46 rows, leaving out headings, subtotals, the
    // spacer and the grand total.
    EXPECT_EQ(res.shownCount, 40);
    EXPECT_EQ(res.totalCount, 40);
    EXPECT_TRUE(res.unsummedColumns.isEmpty());
    // A query of spaces is no query.
    EXPECT_EQ(
        applyReportLens(r, lensWith([&](ReportLensState& s) { s.query = QStringLiteral("   "); }))
            .rows.size(),
        r.rows.size());
}

TEST(ReportLens, ASearchKeepsItsSectionsAndTotalsWhatIsShown)
{
    const Report r = sales();
    // Letter case and extra spaces in the query must not matter: this has to find the same lines
    // as "milk 2l".
    ReportLensResult res = applyReportLens(
        r, lensWith([&](ReportLensState& s) { s.query = QStringLiteral("  MILK   2l "); }));
    EXPECT_EQ(res.shownCount, 12);
    EXPECT_EQ(res.totalCount, 40);
    // One heading, twelve lines, then a spacer and a fresh total. The South heading goes because
    // nothing under it matched, and the report's own subtotal and grand total rows are not carried
    // over, since they would count hidden lines.
    ASSERT_EQ(res.rows.size(), 1 + 12 + 2);
    EXPECT_EQ(res.rows.first().cells.first(), "North");
    const ReportRow& total = res.rows.last();
    EXPECT_EQ(total.kind, RRowKind::grandTotal);
    EXPECT_EQ(total.cells[0], "TOTAL OF 12 SHOWN");
    // The matches are i = 0 to 11, which sum to 66, so the amounts come to 120 + 66 + 3 = 189 and
    // the quantities to 66. A text column gets a null cell in the total row.
    EXPECT_DOUBLE_EQ(total.cells[3].toDouble(), 12 * 10 + 66 + 12 * 0.25);
    EXPECT_DOUBLE_EQ(total.cells[4].toDouble(), 66);
    EXPECT_TRUE(total.cells[1].isNull());
    EXPECT_EQ(res.rows[res.rows.size() - 2].kind, RRowKind::blank);

    // The section's name finds the lines under it; every line found reads "TOTAL".
    res = applyReportLens(r,
                          lensWith([&](ReportLensState& s) { s.query = QStringLiteral("south"); }));
    EXPECT_EQ(res.shownCount, 20);
    EXPECT_EQ(res.rows.first().cells.first(), "South");
    // Each amount is at least 10.25, so this filter is active yet hides no line. The total then
    // drops the "OF n SHOWN" wording.
    ReportLensState all;
    all.filters = {RFilter(QStringLiteral("amt"), QStringLiteral("Amount"), RFilterOp::greaterThan,
                           QStringLiteral("0"), RFieldType::number)};
    EXPECT_EQ(applyReportLens(r, all).rows.last().cells.first(), "TOTAL");

    // Nothing found: no rows at all, no total.
    res = applyReportLens(r, lensWith([&](ReportLensState& s) {
                              s.filters = {equals("cat", "Category", "Frozen")};
                          }));
    EXPECT_TRUE(res.rows.isEmpty());
    EXPECT_EQ(res.shownCount, 0);
}

// Guards against search text prepared for one report being reused for a copy of it. The original
// is searched before the copy is edited and again afterwards, so a result leaking in either
// direction would change a count.
TEST(ReportLens, ACopyWithOtherRowsIsSearchedAfresh)
{
    const Report original = sales();
    const auto cheese = lensWith([](ReportLensState& s) { s.query = QStringLiteral("cheese"); });
    EXPECT_EQ(applyReportLens(original, cheese).shownCount, 0);
    Report copy = original;
    // Row 0 is the North heading, so row 1 is the first detail line. Writing to the copy leaves
    // the original's rows as they were.
    copy.rows[1].cells[0] = QStringLiteral("Cheese wedge");
    EXPECT_EQ(applyReportLens(copy, cheese).shownCount, 1);
    EXPECT_EQ(applyReportLens(original, cheese).shownCount, 0);
    // Amounts are searched as they are displayed. Only the line with i = 2 shows 12.25, from 10 +
    // 2 + 0.25.
    const auto amount = lensWith([](ReportLensState& s) { s.query = QStringLiteral("12.25"); });
    EXPECT_EQ(applyReportLens(copy, amount).shownCount, 1);
    // Cells are read again under new formats: a whole-number column shows 12.
    copy.columns[3].format = RFormat::integer;
    EXPECT_EQ(applyReportLens(copy, amount).shownCount, 0);
}

// A filtered total is given only for columns whose own figures add up to the report's stated
// total. The first three cases probe the allowance on a total of 1190, where 0.011 passes and
// 0.012 does not; the last one has exact figures but signed totals.
TEST(ReportLens, TotalsThatDoNotAddUpAreNotRecomputed)
{
    struct Case {
        double totalOffBy;
        bool signedTotals;
        bool summed;
    };
    for (const Case& c : {Case{0.0, false, true}, Case{0.011, false, true},
                          Case{0.012, false, false}, Case{0.0, true, false}}) {
        Report r = sales();
        r.rows.last().cells[3] = r.rows.last().cells[3].toDouble() + c.totalOffBy;
        r.signedTotals = c.signedTotals;
        const ReportLensResult res = applyReportLens(
            r, lensWith([&](ReportLensState& s) { s.query = QStringLiteral("milk"); }));
        // Column 3 is the amount and column 4 the quantity. Only the amount's total is shifted, so
        // a refusal there must not spread to the quantity.
        EXPECT_EQ(res.unsummedColumns.contains(3), !c.summed) << c.totalOffBy;
        // Quantities still add up unless the report signs its own totals.
        EXPECT_EQ(res.unsummedColumns.contains(4), c.signedTotals);
        // Signed totals leave no column to total; otherwise the quantities are.
        const bool hasTotal = res.rows.last().kind == RRowKind::grandTotal;
        EXPECT_EQ(hasTotal, !c.signedTotals);
        if (hasTotal) {
            // When the amount is refused the total row still appears for the quantities, with the
            // amount cell left null rather than filled with a doubtful figure.
            EXPECT_EQ(!res.rows.last().cells.value(3).isNull(), c.summed) << c.totalOffBy;
        }
    }
    // A money column off by more than the allowance on a large total is still not re-summed.
    Report big;
    big.columns = {col("a", "Account"), col("m", "Amount", RFormat::money)};
    big.rows = {ReportRow::of(RRowKind::detail, 0, {"x", 1e9}),
                ReportRow::of(RRowKind::detail, 0, {"y", 1e9}),
                ReportRow::of(RRowKind::total, 0, {"Total", 2e9 + 2.5})};
    EXPECT_TRUE(honestlySummable(big).isEmpty());
    big.rows.last().cells[1] = 2e9 + 1.0;
    EXPECT_EQ(honestlySummable(big), QSet<int>{1});
}

TEST(ReportLens, ASortAloneSortsEachRunInPlace)
{
    Report r;
    r.columns = {col("n", "Name"), col("v", "Value", RFormat::money)};
    // Three runs sit here: p, q, r, s under the heading, then z, then y. The subtotal ends the
    // first run, and the change of depth from 1 to 2 separates z from y.
    r.rows = {ReportRow::of(RRowKind::section, 0, {"A"}),
              ReportRow::of(RRowKind::detail, 1, {"p", 10}),
              ReportRow::of(RRowKind::detail, 1, {"q", 9.5}),
              ReportRow::of(RRowKind::detail, 1, {"r", {}}),
              ReportRow::of(RRowKind::detail, 1, {"s", 10}),
              ReportRow::of(RRowKind::subtotal, 1, {"Total A", 29.5}),
              ReportRow::of(RRowKind::detail, 1, {"z", 1}),
              ReportRow::of(RRowKind::detail, 2, {"y", 0})};
    ReportLensResult res =
        applyReportLens(r, lensWith([&](ReportLensState& s) { s.sortColumn = 1; }));
    // Values compare as numbers, so 9.5 comes before 10, which text order would reverse. The tied
    // p and s keep their order and the empty r goes last. Had z and y been one run, y with 0 would
    // have moved ahead of z with 1.
    EXPECT_EQ(firstCells(res.rows), (QStringList{"A", "q", "p", "s", "r", "Total A", "z", "y"}));
    res = applyReportLens(r, lensWith([&](ReportLensState& s) {
                              s.sortColumn = 1;
                              s.sortAscending = false;
                          }));
    // Descending keeps equal values in report order and the blank at the bottom.
    EXPECT_EQ(firstCells(res.rows), (QStringList{"A", "p", "s", "q", "r", "Total A", "z", "y"}));
    EXPECT_EQ(res.shownCount, 6);

    // Sorting a filtered view flattens it to the matches.
    const Report flat = sales();
    res = applyReportLens(flat, lensWith([&](ReportLensState& s) {
                              // Words are matched separately: "milk #1" is not a continuous piece
                              // of "Milk 2L #1", yet finds it, along with #10 and #11. Their
                              // amounts are 11.25, 20.25 and 21.25, hence the order 11, 10, 1 when
                              // descending.
                              s.query = QStringLiteral("milk #1");
                              s.sortColumn = 3;
                              s.sortAscending = false;
                          }));
    EXPECT_EQ(firstCells(res.rows).mid(0, 4),
              (QStringList{"Milk 2L #11", "Milk 2L #10", "Milk 2L #1", "<blank>"}));
    // These lines had depth 1 under their region. With the headings gone they move to depth 0, so
    // nothing looks nested under a missing parent.
    EXPECT_EQ(res.rows.first().depth, 0);
}

TEST(ReportLens, GroupingByADateOrdersGroupsByDateWithNoneLast)
{
    Report r;
    r.columns = {col("n", "Name"), col("d", "Date", RFormat::date),
                 col("v", "Value", RFormat::money)};
    // Lines b and d hold the same day written in two ways, and must land in one group. The values
    // 1, 2, 4 and 8 make any wrong grouping show up as a different sum.
    r.rows = {ReportRow::of(RRowKind::detail, 0, {"a", "2024-02-10", 1.0}),
              ReportRow::of(RRowKind::detail, 0, {"b", "5 Jan 2024", 2.0}),
              ReportRow::of(RRowKind::detail, 0, {"c", {}, 4.0}),
              ReportRow::of(RRowKind::detail, 0, {"d", "2024-01-05", 8.0}),
              ReportRow::of(RRowKind::total, 0, {"Total", {}, 15.0})};
    const ReportLensResult res =
        applyReportLens(r, lensWith([&](ReportLensState& s) { s.groupBy = QStringLiteral("d"); }));
    // Ordering the headings as text would put "10 Feb" before "5 Jan", so this order shows that
    // groups follow the date itself. No line is hidden, so the last row reads plain "TOTAL".
    EXPECT_EQ(firstCells(res.rows),
              (QStringList{"5 Jan 2024  (2)", "b", "d", "Total 5 Jan 2024", "<blank>",
                           "10 Feb 2024  (1)", "a", "Total 10 Feb 2024", "<blank>", "(none)  (1)",
                           "c", "Total (none)", "<blank>", "TOTAL"}));
    EXPECT_EQ(res.rows[1].depth, 1);
    // Row 3 is the January group's total, 2 + 8 = 10.
    EXPECT_DOUBLE_EQ(res.rows[3].cells[2].toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(res.rows.last().cells[2].toDouble(), 15.0);
    EXPECT_EQ(describeReportLens(
                  r, lensWith([&](ReportLensState& s) { s.groupBy = QStringLiteral("d"); })),
              "Filtered: grouped by Date");
}

TEST(ReportLens, FieldsCellTextsAndValues)
{
    Report r;
    r.columns = {col("k", "Name"),
                 col("k", "Other"),
                 col("x", " "),
                 col("m", "Money", RFormat::money),
                 col("i", "Count", RFormat::integer),
                 col("q", "Qty", RFormat::qty)};
    r.rows = {ReportRow::of(RRowKind::section, 0, {"Top"}),
              ReportRow::of(RRowKind::detail, 1, {" b ", {}, {}, 12.5, -3.9, 3.0}),
              ReportRow::of(RRowKind::detail, 1, {"a", {}, {}, qint64(12), qint64(7), 2.25}),
              ReportRow::of(RRowKind::detail, 1, {"B", {}, {}, {}, {}, qint64(4)}),
              ReportRow::of(RRowKind::detail, 1, {"b", {}})};
    QStringList keys;
    for (const ReportField& f : reportFields(r)) {
        keys.append(f.key);
    }
    // Two columns share the key "k", so each is addressed by position as "#0" and "#1" instead.
    // The column with a blank label offers no field, and "__section" is added after the columns
    // for the heading a line sits under.
    EXPECT_EQ(keys, (QStringList{"#0", "#1", "m", "i", "q", "__section"}));
    EXPECT_EQ(groupableFields(r).size(), 3);
    struct Cell {
        int row;
        int column;
        const char* text;
    };
    // The less obvious cases: text is trimmed, -3.9 in a whole-number column is cut towards zero
    // to -3 rather than floored to -4, a qty shows "3.0" for a double but "4" for an integer, and
    // a row too short to reach the column reads as empty.
    for (const Cell& c :
         {Cell{1, 0, "b"}, Cell{1, 3, "12.50"}, Cell{1, 4, "-3"}, Cell{1, 5, "3.0"},
          Cell{2, 3, "12.00"}, Cell{2, 5, "2.25"}, Cell{3, 5, "4"}, Cell{4, 3, ""}}) {
        EXPECT_EQ(reportCellText(r, r.rows[c.row], c.column), c.text) << c.row << "," << c.column;
    }
    // Values are counted after trimming, so " b " and "b" make two, while "B" stays apart because
    // case counts here. The most frequent value comes first. For the section field the count is
    // the number of lines under the heading.
    EXPECT_EQ(reportFieldValues(r, QStringLiteral("#0")),
              (QList<ReportFieldValue>{{2, "b"}, {1, "a"}, {1, "B"}}));
    EXPECT_EQ(reportFieldValues(r, QStringLiteral("__section")),
              (QList<ReportFieldValue>{{4, "Top"}}));
    EXPECT_TRUE(reportFieldValues(r, QStringLiteral("nope")).isEmpty());
}

TEST(ReportLens, DescriptionsAndStoredForm)
{
    const Report r = sales();
    ReportLensState lens;
    // The filters are interleaved on purpose. Two values for one field read as "or", while free
    // texts read as "and" and are brought together although the amount filter stands between them.
    // The groups follow the order in which they first appear.
    lens.filters = {equals("cat", "Category", "Bakery"), equals("cat", "Category", "Dairy"),
                    RFilter::freeText(QStringLiteral("milk")),
                    RFilter(QStringLiteral("amt"), QStringLiteral("Amount"), RFilterOp::greaterThan,
                            QStringLiteral("20"), RFieldType::number),
                    RFilter::freeText(QStringLiteral("2l"))};
    lens.query = QStringLiteral(" fresh ");
    lens.groupBy = QStringLiteral("cat");
    lens.sortColumn = 3;
    EXPECT_EQ(describeReportLens(r, lens),
              "Filtered: Category is Bakery or Dairy · \"milk\" and \"2l\" · Amount more than 20 · "
              "\"fresh\" · grouped by Category");
    const QJsonObject stored = lens.toJson();
    // The typed query is left out of the stored form, so it comes back empty while filters,
    // grouping and sorting survive the round trip.
    EXPECT_FALSE(stored.contains("query"));
    const auto back = ReportLensState::fromJson(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->filters, lens.filters);
    EXPECT_EQ(back->groupBy, lens.groupBy);
    EXPECT_EQ(back->sortColumn, 3);
    EXPECT_TRUE(back->sortAscending);
    EXPECT_TRUE(back->query.isEmpty());

    // Reading is lenient about the sort column: a numeric string is accepted, and an unusable one
    // just means no sorting. A value that is not an object, or filters that are not a list, fail
    // the whole read, the latter with an error message.
    EXPECT_EQ(ReportLensState::fromJson(QJsonObject{{"sort", "3"}})->sortColumn, 3);
    EXPECT_FALSE(ReportLensState::fromJson(QJsonObject{{"sort", "x"}})->sortColumn);
    EXPECT_FALSE(
        ReportLensState::fromJson(QJsonObject{{"sort", 1}, {"asc", false}})->sortAscending);
    EXPECT_FALSE(ReportLensState::fromJson(QJsonArray{}));
    QString error;
    EXPECT_FALSE(ReportLensState::fromJson(QJsonObject{{"filters", 3}}, &error));
    EXPECT_FALSE(error.isEmpty());
    // copyWith tells a cleared member from an untouched one.
    ReportLensState::Changes clearGroup;
    // Assigning an empty optional records a change to "no grouping". The sort column is not
    // mentioned in the changes, so it keeps its 3.
    clearGroup.groupBy = std::optional<QString>();
    const ReportLensState cleared = lens.copyWith(clearGroup);
    EXPECT_FALSE(cleared.groupBy);
    EXPECT_EQ(cleared.sortColumn, 3);
}

TEST(ReportFold, CollapsedSectionsHideWhatIsUnderThem)
{
    const QList<ReportRow> rows{ReportRow::of(RRowKind::section, 0, {"Bakery  (12)"}),
                                ReportRow::of(RRowKind::detail, 1, {"a"}),
                                ReportRow::of(RRowKind::detail, 1, {"b"}),
                                ReportRow::of(RRowKind::detail, 1, {"c"}),
                                ReportRow::of(RRowKind::blank, 1, {}),
                                ReportRow::of(RRowKind::subtotal, 1, {"Total Bakery"}),
                                ReportRow::of(RRowKind::subtotal, 0, {"Same depth"}),
                                ReportRow::of(RRowKind::section, 0, {"Dairy"}),
                                ReportRow::of(RRowKind::section, 1, {"Milk"}),
                                ReportRow::of(RRowKind::detail, 2, {"m"}),
                                ReportRow::of(RRowKind::section, 0, {"Frozen"}),
                                ReportRow::of(RRowKind::section, 1, {"Milk"}),
                                ReportRow::of(RRowKind::detail, 2, {"ice"}),
                                ReportRow::of(RRowKind::grandTotal, 0, {"TOTAL"})};
    // A toggle flips a section away from the fold's default. The default here is expanded, so this
    // collapses Bakery; the fold made by allSections(true) below is collapsed, so there the same
    // call opens a section.
    const ReportFold bakery = ReportFold{}.toggle(QStringLiteral("Bakery"));
    QList<FoldedRow> out = foldReportRows(rows, bakery);
    // Five rows vanish: a, b, c, the blank and the subtotal at depth 1. The subtotal at depth 0
    // stays, because only rows deeper than the heading belong to it. The hidden count is 4, as the
    // blank is not counted.
    ASSERT_EQ(out.size(), rows.size() - 5);
    EXPECT_TRUE(out[0].collapsed);
    EXPECT_EQ(out[0].path, "Bakery");
    EXPECT_EQ(out[0].hiddenCount, 4);
    EXPECT_EQ(out[1].row.cells.first(), "Same depth");

    // Another count in the heading is the same section.
    QList<ReportRow> recounted = rows;
    recounted[0].cells[0] = QStringLiteral("Bakery  (9)");
    EXPECT_TRUE(foldReportRows(recounted, bakery)[0].collapsed);

    // The same label under two parents folds apart.
    out = foldReportRows(rows, ReportFold{}.toggle(QStringLiteral("Dairy \u203a Milk")));
    QStringList shown;
    for (const FoldedRow& f : out) {
        shown.append(f.row.cells.value(0).toString());
    }
    EXPECT_EQ(shown.mid(7), (QStringList{"Dairy", "Milk", "Frozen", "Milk", "ice", "TOTAL"}));

    // Everything collapsed but one: a grand total always shows.
    out = foldReportRows(rows, ReportFold::allSections(true).toggle(QStringLiteral("Frozen")));
    shown.clear();
    for (const FoldedRow& f : out) {
        shown.append(f.row.cells.value(0).toString());
    }
    EXPECT_EQ(shown,
              (QStringList{"Bakery  (12)", "Same depth", "Dairy", "Frozen", "Milk", "TOTAL"}));
    // Dairy hides the nested Milk heading as well as the line m, so headings do count as hidden
    // rows. Opening Frozen does not open the Milk inside it, which still follows the collapsed
    // default.
    EXPECT_EQ(out[2].hiddenCount, 2);
    EXPECT_TRUE(out[4].collapsed);

    // Without sections nothing folds.
    EXPECT_EQ(foldReportRows(rows.mid(1, 3), ReportFold::allSections(true)).size(), 3);
}

TEST(ReportFold, StoredForm)
{
    ReportFold f = ReportFold::allSections(false);
    // One more section than the stored form keeps: 301 are flipped in memory and 300 are written,
    // which bounds the size of what is saved.
    for (int i = 0; i < 301; ++i) {
        f = f.toggle(QStringLiteral("s%1").arg(i));
    }
    EXPECT_EQ(f.toJson().value("flipped").toArray().size(), 300);
    // Only a real JSON true counts; the string "true" is read as false, unlike the sort column of
    // a lens, which accepts a numeric string. An array in place of the object gives a default
    // fold, but a "flipped" that is not a list fails the read.
    EXPECT_FALSE(ReportFold::fromJson(QJsonObject{{"all", "true"}})->all);
    EXPECT_TRUE(ReportFold::fromJson(QJsonObject{{"all", true}})->all);
    EXPECT_EQ(ReportFold::fromJson(QJsonArray{}), ReportFold{});
    EXPECT_FALSE(ReportFold::fromJson(QJsonObject{{"flipped", "x"}}));
    EXPECT_EQ(ReportFold::fromJson(f.toJson())->flipped.size(), 300);
}

TEST(ReportTyping, NumbersAndDatesMeanWhatWasTyped)
{
    struct Number {
        const char* text;
        std::optional<double> value;
    };
    // An empty value means the text is not a number. Brackets make it negative, and surrounding
    // spaces and a leading plus are accepted. Commas are taken as thousands separators only where
    // they fit, so "1,250" is 1250 but "1,2,3" is refused. Trailing letters reject the whole text
    // instead of yielding its leading digits.
    for (const Number& n :
         {Number{"12", 12}, Number{"1,250", 1250}, Number{"(40)", -40}, Number{"-3.5", -3.5},
          Number{" +7 ", 7}, Number{".5", 0.5}, Number{"5/3/2024", {}}, Number{"abc", {}},
          Number{"12abc", {}}, Number{"1,2,3", {}}, Number{"1.2.3", {}}, Number{"-", {}},
          Number{"$12", {}}, Number{"", {}}}) {
        EXPECT_EQ(reportTypedNumber(QString::fromUtf8(n.text)), n.value) << n.text;
    }
    struct Day {
        const char* text;
        bool monthFirst;
        QDate day;
    };
    // The month-first flag matters only for an all-figures date such as 5/3/2024, which is 5 March
    // or 3 May. Year-first dates and named months read the same either way. A day that does not
    // exist, 31 February, is refused and not rolled over into March.
    for (const Day& d :
         {Day{"5/3/2024", false, {2024, 3, 5}}, Day{"5/3/2024", true, {2024, 5, 3}},
          Day{"2024-03-05", true, {2024, 3, 5}}, Day{"5 Mar 2024", true, {2024, 3, 5}},
          Day{"Mar 5, 2024", false, {2024, 3, 5}}, Day{"31/2/2024", false, {}},
          Day{"12", false, {}}, Day{"hello world", false, {}}}) {
        // No result is turned into an invalid QDate, which equals the one that the empty braces
        // build in the table, so refusals and dates share one comparison.
        EXPECT_EQ(reportLooseDate(QString::fromUtf8(d.text), d.monthFirst).value_or(QDate()), d.day)
            << d.text << " " << d.monthFirst;
    }
}

} // namespace
