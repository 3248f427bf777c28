// Reshaping a report on the client: last year beside this year, by month, without columns; the
// bar chart's geometry; last year's dates and heading; the charts' figures.
#include "retail/reports/report_month_bars.h"
#include "retail/reports/report_reshape.h"
#include "retail/reports/report_views.h"
#include "retail/theme/retail_theme.h"

#include <gtest/gtest.h>

namespace {

// The key is the label in lower case, and formats other than text and date are aligned right, as
// figures are.
ReportColumn column(const QString& label, RFormat format = RFormat::text)
{
    ReportColumn c;
    c.key = label.toLower();
    c.label = label;
    c.format = format;
    c.alignRight = format != RFormat::text && format != RFormat::date;
    return c;
}

// Cells go by column position and may be fewer than the columns. A blank row has none.
ReportRow row(RRowKind kind, int depth, QVariantList cells)
{
    return ReportRow::of(kind, depth, std::move(cells));
}

ReportRow detail(int depth, QVariantList cells)
{
    return row(RRowKind::detail, depth, std::move(cells));
}

// The mode can be any, in spite of the name, with a period as the default.
ReportInfo rangeInfo(const QString& id, ReportDateMode mode = ReportDateMode::range)
{
    ReportInfo info;
    info.id = id;
    info.dateMode = mode;
    return info;
}

// First cells of the rows, in order.
QStringList labels(const Report& r)
{
    // A row without cells appears as "<blank>", so that its place in the order can be checked as
    // well and first() isn't called on an empty list.
    QStringList out;
    for (const ReportRow& x : r.rows) {
        out << (x.cells.isEmpty() ? QStringLiteral("<blank>") : x.cells.first().toString());
    }
    return out;
}

QStringList columnLabels(const Report& r)
{
    QStringList out;
    for (const ReportColumn& c : r.columns) {
        out << c.label;
    }
    return out;
}

} // namespace

// The cases share a few reports and change one thing at a time, so each refusal has a single
// cause: the dates, the id, the number of figures or what the lines open.
TEST(ReportReshape, PriorYearIsOfferedOnlyForDatedReportsWithOneToFourFigures)
{
    // One figure that counts, the money column. The percentage beside it doesn't count, which the
    // percentage-only report below shows.
    Report one;
    one.columns = {column(QStringLiteral("Name")), column(QStringLiteral("Amount"), RFormat::money),
                   column(QStringLiteral("Share"), RFormat::pct)};
    one.rows = {detail(0, {QStringLiteral("a"), 1, 50})};
    Report five = one;
    // Replaces the columns with a name and five money columns, one more than can be compared. The
    // row is left as it was.
    five.columns = {column(QStringLiteral("Name"))};
    for (int i = 0; i < 5; ++i) {
        five.columns << column(QStringLiteral("M%1").arg(i), RFormat::money);
    }
    Report percentOnly = one;
    percentOnly.columns = {column(QStringLiteral("Name")),
                           column(QStringLiteral("Share"), RFormat::pct)};
    // The same columns as the accepted report, but its line opens a document, which is enough to
    // refuse the comparison.
    Report opensDocuments = one;
    ReportDrill toDocument;
    toDocument.document = 7;
    opensDocuments.rows[0].drill = toDocument;

    // `what` names the failing case in the output. `report` points at the locals above, which must
    // outlive the list.
    struct Case {
        const char* what;
        ReportInfo info;
        const Report* report;
        bool offered;
    };
    // The first case is the accepted one, and the others put a different id, date mode or report
    // in its place. An as-of report is accepted as well, since it has a date to move back.
    const QList<Case> cases{
        {"one money column", rangeInfo(QStringLiteral("profit_loss")), &one, true},
        {"as of", rangeInfo(QStringLiteral("balance_sheet"), ReportDateMode::asOf), &one, true},
        {"no dates", rangeInfo(QStringLiteral("item_list"), ReportDateMode::none), &one, false},
        {"ytd in the id", rangeInfo(QStringLiteral("sales_ytd")), &one, false},
        {"its own comparison", rangeInfo(QStringLiteral("pl_prev_year")), &one, false},
        {"a custom report", rangeInfo(QStringLiteral("custom_12")), &one, false},
        {"five money columns", rangeInfo(QStringLiteral("profit_loss")), &five, false},
        {"a percentage is no figure", rangeInfo(QStringLiteral("profit_loss")), &percentOnly,
         false},
        {"lines open documents", rangeInfo(QStringLiteral("profit_loss")), &opensDocuments, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canComparePriorYear(c.info, *c.report), c.offered) << c.what;
    }
}

TEST(ReportReshape, PriorYearAddsItsColumnsAndAChangeOnlyBesideASingleFigure)
{
    Report now;
    now.columns = {column(QStringLiteral("Account")),
                   column(QStringLiteral("Amount"), RFormat::money)};
    now.rows = {detail(0, {QStringLiteral("Sales"), 100})};
    // A chart names its columns by position, and the added columns shift those positions, so the
    // merged report must come out without it.
    now.chart = ReportChart{0, {1}};
    // A copy keeps the columns alike on both sides, so that only the figure differs.
    Report before = now;
    before.rows = {detail(0, {QStringLiteral("Sales"), 80.5})};
    const Report single = withPriorYear(now, before, QStringLiteral("2024"));
    EXPECT_EQ(columnLabels(single),
              (QStringList{QStringLiteral("Account"), QStringLiteral("Amount"),
                           QStringLiteral("Amount (2024)"), QStringLiteral("Change")}));
    // The added keys are made from the figure's own key with "_py" for last year and "_chg" for
    // the change, so they stay distinct from the original.
    EXPECT_EQ(single.columns[2].key, QStringLiteral("amount_py"));
    EXPECT_EQ(single.columns[3].key, QStringLiteral("amount_chg"));
    // The change takes the format and alignment of the figure it is worked out from.
    EXPECT_EQ(single.columns[3].format, RFormat::money);
    EXPECT_TRUE(single.columns[3].alignRight);
    // 100 − 80.5 = 19.5, and the label is taken once, not once for each year.
    EXPECT_EQ(single.rows[0].cells, (QVariantList{QStringLiteral("Sales"), 100, 80.5, 19.5}));
    EXPECT_FALSE(single.chart.has_value());
    EXPECT_EQ(now.columns.size(), 2); // the input is not changed

    // Two to four figures: a prior column after each, no change; cell drills follow their column.
    Report two;
    // A text column stands between the two figures, to show that last year's column goes right
    // after its own figure and not at the end.
    two.columns = {column(QStringLiteral("Item")), column(QStringLiteral("Qty"), RFormat::qty),
                   column(QStringLiteral("Memo")), column(QStringLiteral("Sales"), RFormat::money)};
    two.rows = {detail(0, {QStringLiteral("Bread"), 3, QStringLiteral("m"), 9})};
    ReportDrill drill;
    drill.product = 4;
    // On Sales, column 3. Qty's last-year column goes in before it, so the drill has to move to
    // column 4 or it would sit on Memo.
    two.rows[0].cellDrills.insert(3, drill);
    Report twoBefore = two;
    twoBefore.rows = {detail(0, {QStringLiteral("Bread"), 2, QStringLiteral("x"), 6})};
    const Report pair = withPriorYear(two, twoBefore, QStringLiteral("2024"));
    EXPECT_EQ(columnLabels(pair),
              (QStringList{QStringLiteral("Item"), QStringLiteral("Qty"),
                           QStringLiteral("Qty (2024)"), QStringLiteral("Memo"),
                           QStringLiteral("Sales"), QStringLiteral("Sales (2024)")}));
    // Memo keeps this year's "m". Last year's "x" is dropped, because text columns aren't
    // compared.
    EXPECT_EQ(pair.rows[0].cells,
              (QVariantList{QStringLiteral("Bread"), 3, 2, QStringLiteral("m"), 9, 6}));
    EXPECT_EQ(pair.rows[0].cellDrills.keys(), QList<int>{4});
}

// Rows are matched by their label within a section, as a label alone may occur in several. Lines
// that last year alone has are placed in their section if this year has it, and at the end if not.
TEST(ReportReshape, PriorYearMatchesRowsBySectionAndPlacesLastYearsOnlyRows)
{
    // A heading has a label and no amount, so it has one cell where the lines and totals have two.
    const auto section = [](const char* label) {
        return row(RRowKind::section, 0, {QString::fromUtf8(label)});
    };
    const auto line = [](const char* label, QVariant amount) {
        return detail(1, {QString::fromUtf8(label), amount});
    };
    const auto total = [](const char* label, QVariant amount) {
        return row(RRowKind::total, 0, {QString::fromUtf8(label), amount});
    };
    Report now;
    now.subtitle = QStringLiteral("1 Jan 2025 \u2013 31 Dec 2025");
    now.columns = {column(QStringLiteral("Account")),
                   column(QStringLiteral("Amount"), RFormat::money)};
    // Income exists in both years and Expenses only in this one, so both a matched and an
    // unmatched section are covered. The blank row must keep its place.
    now.rows = {section("Income"),          line("Sales", 100),          line("Fees", 10),
                total("Total Income", 110), row(RRowKind::blank, 0, {}), section("Expenses"),
                line("Rent", 50),           total("Total Expenses", 50)};
    Report before = now;
    // Without a subtitle on last year's side, the merged one can come only from this year.
    before.subtitle.reset();
    // Set after the copy, on last year's side: if either run was cut short, the merged report
    // can't be complete and has to say so.
    before.truncated = true;
    // "Rent" under another section is another row; the second "Sales" is never shown.
    before.rows = {
        section("Income"),         line("Sales", 80),
        line("Grants", 5),         line("Sales", 999),
        total("Total Income", 85), section("Other"),
        line("Rent", 7),           line("Old stock", 3),
        total("Total Other", 10),  row(RRowKind::grandTotal, 0, {QStringLiteral("Net"), 1})};
    const Report merged = withPriorYear(now, before, QStringLiteral("2024"));
    // Grants comes after this year's Income lines and before their total. Rent and Old stock
    // belong to a section this year lacks, so they go to the end, without that section's heading
    // or total. Last year's grand total isn't carried over either.
    EXPECT_EQ(labels(merged),
              (QStringList{"Income", "Sales", "Fees", "Grants", "Total Income", "<blank>",
                           "Expenses", "Rent", "Total Expenses", "Rent", "Old stock"}));
    // An invalid value, which marks a side that has no such row. It is not zero, though the change
    // treats it as zero.
    const QVariant none;
    // The first of last year's two Sales lines is taken: 100 − 80 = 20. The 999 is left out.
    EXPECT_EQ(merged.rows[1].cells, (QVariantList{"Sales", 100, 80, 20}));
    // No Fees last year: the cell stays empty and the change is the whole 10. Grants below is the
    // reverse, with 0 − 5 = −5.
    EXPECT_EQ(merged.rows[2].cells, (QVariantList{"Fees", 10, none, 10}));
    EXPECT_EQ(merged.rows[3].cells, (QVariantList{"Grants", none, 5, -5}));
    EXPECT_EQ(merged.rows[3].depth, 1);
    EXPECT_EQ(merged.rows[4].cells, (QVariantList{"Total Income", 110, 85, 25}));
    // Expenses has no total last year, and the total of another section is not used in its place.
    EXPECT_EQ(merged.rows[8].cells, (QVariantList{"Total Expenses", 50, none, 50}));
    // Last year's Rent stood under Other, so it isn't set against the 50 under Expenses and comes
    // as a row of its own: 0 − 7 = −7.
    EXPECT_EQ(merged.rows[9].cells, (QVariantList{"Rent", none, 7, -7}));
    EXPECT_EQ(merged.subtitle, QStringLiteral("1 Jan 2025 \u2013 31 Dec 2025 \u00b7 with 2024"));
    EXPECT_TRUE(merged.truncated);
    // Without a subtitle of its own, only what was added.
    now.subtitle.reset();
    // The separating dot is used only between two parts, so nothing comes before "with 2024" here.
    EXPECT_EQ(withPriorYear(now, before, QStringLiteral("2024")).subtitle,
              QStringLiteral("with 2024"));
}

TEST(ReportReshape, ByMonthSumsCountsAndKeepsTheClosingBalance)
{
    Report bank;
    bank.subtitle = QStringLiteral("Chequing");
    // The last column is a balance by its label, whatever the case of the letters. A balance can't
    // be added up over a month, so the month takes the last one.
    bank.columns = {column(QStringLiteral("Date"), RFormat::date), column(QStringLiteral("Memo")),
                    column(QStringLiteral("Amount"), RFormat::money),
                    column(QStringLiteral("Running BALANCE"), RFormat::money)};
    // The rows are out of date order, one date has a time, one has spaces round it and one can't
    // be read. The subtotal divides the lines into two groups, and months are gathered within a
    // group, not across it.
    bank.rows = {
        row(RRowKind::section, 0, {QStringLiteral("Bank")}),
        detail(1, {QStringLiteral("2024-03-05"), QStringLiteral("a"), 10, 110}),
        detail(2, {QStringLiteral("2024-03-20T10:00:00"), QStringLiteral("b"), 5.5, 115.5}),
        detail(1, {QStringLiteral("5 March"), QStringLiteral("undated"), 1000, 0}),
        detail(1, {QStringLiteral("2024-01-02"), QStringLiteral("c"), 1, 101}),
        detail(1, {QStringLiteral(" 2024-03-31 "), QStringLiteral("d"), QVariant(), 117}),
        row(RRowKind::subtotal, 0, {QStringLiteral("Total Bank"), 1016.5}),
        detail(0, {QStringLiteral("2024-02-10"), QStringLiteral("e"), 4, QVariant()})};
    // Records the months in the order the drills are asked for: January, March, then February from
    // the second group.
    QList<std::pair<QDate, QDate>> asked;
    // Called for each month line with the first and last day of the month. The result becomes that
    // line's drill.
    const Report months = summariseByMonth(bank, [&](const QDate& first, const QDate& last) {
        asked.append({first, last});
        ReportDrill d;
        d.report = QStringLiteral("bank");
        d.params = QJsonObject{{QStringLiteral("start_date"), first.toString(Qt::ISODate)}};
        return std::optional<ReportDrill>(d);
    });
    // The line with the unreadable date keeps its own row ahead of the months. January comes
    // before March although its line came later, and February stays below the subtotal, in its own
    // group.
    EXPECT_EQ(labels(months),
              (QStringList{"Bank", "5 March", "Jan 2024", "Mar 2024", "Total Bank", "Feb 2024"}));
    const QVariant none;
    // A single line reads "1 entry", in the singular.
    EXPECT_EQ(months.rows[2].cells, (QVariantList{"Jan 2024", "1 entry", 1, 101}));
    // 10 + 5.5 and an empty amount make 15.5, and the balance is the 117 of the last March line,
    // not a sum of the three. The empty amount still counts as an entry.
    EXPECT_EQ(months.rows[3].cells, (QVariantList{"Mar 2024", "3 entries", 15.5, 117}));
    // The month is at depth 1, though one of the lines gathered in it is at 2.
    EXPECT_EQ(months.rows[3].depth, 1);
    // The one line has no balance, so the month's balance is empty and not zero.
    EXPECT_EQ(months.rows[5].cells, (QVariantList{"Feb 2024", "1 entry", 4, none}));
    // Whole months are handed out, even where the lines cover a part of one. Cutting them to the
    // report's period is left to the caller.
    EXPECT_EQ(asked.at(1), std::make_pair(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    // The last day is taken from the calendar, so February 2024 ends on the 29th.
    EXPECT_EQ(asked.at(2), std::make_pair(QDate(2024, 2, 1), QDate(2024, 2, 29)));
    ASSERT_TRUE(months.rows[3].drill.has_value());
    EXPECT_EQ(months.rows[3].drill->params->value(QStringLiteral("start_date")).toString(),
              QStringLiteral("2024-03-01"));
    EXPECT_EQ(months.columns[0].label, QStringLiteral("Month"));
    // The column keeps its key under the new label. Its format becomes text, because "Mar 2024" is
    // no longer a date to be formatted.
    EXPECT_EQ(months.columns[0].key, QStringLiteral("date"));
    EXPECT_EQ(months.columns[0].format, RFormat::text);
    EXPECT_EQ(months.subtitle, QStringLiteral("Chequing \u00b7 Summary by month"));

    // A report without a date column, or with no detail rows, is not summarised.
    Report plain;
    plain.columns = {column(QStringLiteral("Name")),
                     column(QStringLiteral("Amount"), RFormat::money)};
    plain.rows = {detail(0, {QStringLiteral("x"), 1})};
    EXPECT_FALSE(canSummariseByMonth(plain));
    // Nothing is gathered, so the report comes back as it was and the empty function does no harm.
    EXPECT_EQ(labels(summariseByMonth(plain, {})), labels(plain));
    Report headingsOnly = bank;
    // The date column alone isn't enough: there must be a detail line to gather.
    headingsOnly.rows = {row(RRowKind::section, 0, {QStringLiteral("Bank")})};
    EXPECT_FALSE(canSummariseByMonth(headingsOnly));
    EXPECT_TRUE(canSummariseByMonth(bank));
}

TEST(ReportReshape, MonthLabelsReadOnlyAYearAndAMonth)
{
    // A key that isn't a year and a month from 01 to 12 comes back as it is, the empty one too.
    // The year is read as a number, so "0999" loses its leading zero.
    const QList<std::pair<const char*, const char*>> cases{
        {"2024-03", "Mar 2024"}, {"2024-12", "Dec 2024"}, {"0999-01", "Jan 999"},
        {"2024-13", "2024-13"},  {"2024-00", "2024-00"},  {"2024", "2024"},
        {"abcd-01", "abcd-01"},  {"2024-1x", "2024-1x"},  {"", ""}};
    for (const auto& [key, label] : cases) {
        EXPECT_EQ(monthLabel(QString::fromLatin1(key)), QString::fromLatin1(label)) << key;
    }
}

TEST(ReportReshape, WithoutColumnsKeepsTheRestAndTheirDrills)
{
    Report r;
    r.columns = {column(QStringLiteral("Name")), column(QStringLiteral("Memo")),
                 column(QStringLiteral("Qty"), RFormat::qty),
                 column(QStringLiteral("Amount"), RFormat::money)};
    ReportDrill toMemo;
    toMemo.journal = 1;
    ReportDrill toAmount;
    toAmount.journal = 2;
    // A full row, one with fewer cells than columns and a blank one, since each has to be handled
    // in its own way.
    r.rows = {detail(0, {QStringLiteral("a"), QStringLiteral("m"), 2, 9.5}),
              detail(0, {QStringLiteral("short")}), row(RRowKind::blank, 0, {})};
    // One drill on the column to be hidden and one on a column behind it, which moves from 3 to 2.
    r.rows[0].cellDrills = {{1, toMemo}, {3, toAmount}};
    r.chart = ReportChart{0, {3}};

    // Columns are hidden by key, so "memo" and not "Memo".
    const Report shown = withoutColumns(r, {QStringLiteral("memo")});
    EXPECT_EQ(columnLabels(shown), (QStringList{QStringLiteral("Name"), QStringLiteral("Qty"),
                                                QStringLiteral("Amount")}));
    EXPECT_EQ(shown.rows[0].cells, (QVariantList{QStringLiteral("a"), 2, 9.5}));
    // Memo's drill goes with its column, and the one on Amount follows its column to position 2.
    EXPECT_EQ(shown.rows[0].cellDrills.keys(), QList<int>{2});
    EXPECT_EQ(shown.rows[0].cellDrills.value(2), toAmount);
    // The short row is filled up with empty values to the three columns left, while the blank row
    // below stays without cells.
    EXPECT_EQ(shown.rows[1].cells, (QVariantList{QStringLiteral("short"), QVariant(), QVariant()}));
    EXPECT_TRUE(shown.rows[2].cells.isEmpty());
    // Its series was column 3, a position that no longer exists, so the chart is dropped.
    EXPECT_FALSE(shown.chart.has_value());

    // Every key, or none the report has: unchanged, its chart kept.
    for (const QSet<QString>& hidden :
         {QSet<QString>{QStringLiteral("name"), QStringLiteral("memo"), QStringLiteral("qty"),
                        QStringLiteral("amount")},
          QSet<QString>{QStringLiteral("gone")}, QSet<QString>{}}) {
        // Hiding all the columns would leave nothing to show, so such a choice is ignored, as are
        // keys the report doesn't have.
        const Report same = withoutColumns(r, hidden);
        EXPECT_EQ(columnLabels(same), columnLabels(r));
        EXPECT_EQ(same.chart, r.chart);
    }
}

TEST(ReportMonthBarsGeometry, TheZeroLineSplitsTheSpanAndBarsKeepTheirWidthAndGap)
{
    // +100 and −50 over a 300-high plot (314 less the labels): the zero line at two thirds.
    ReportBarsGeometry g = reportBarsGeometry(QSizeF(200, 314), 2, {{100, -50}});
    // The labels take 14 of the 314. The values span 150, from −50 to 100, so the zero line lies
    // at 300 × 100 / 150 = 200.
    EXPECT_DOUBLE_EQ(g.plotHeight, 300);
    EXPECT_DOUBLE_EQ(g.zeroY, 200);
    ASSERT_EQ(g.bars.size(), 2);
    // One series: at most 22 wide with its gap, centred in its group of 100.
    EXPECT_DOUBLE_EQ(g.bar, 22);
    // Each label has 200 / 2 = 100 of the width. A place of 22 centred in it starts at (100 − 22)
    // / 2 = 39, and the bar fills 20 of it, leaving a gap of 2.
    EXPECT_EQ(g.bars[0].rect, QRectF(39, 0, 20, 200));
    // A negative bar starts at the zero line and goes down: 300 × 50 / 150 = 100.
    EXPECT_EQ(g.bars[1].rect, QRectF(139, 200, 20, 100));

    // Two series: neighbours 2 apart; a series shorter than the labels draws nothing there.
    g = reportBarsGeometry(QSizeF(200, 114), 2, {{10, 20}, {5}});
    // Two labels with two series would make four bars, but the second series has no value for the
    // second label.
    ASSERT_EQ(g.bars.size(), 3);
    // QRectF's right edge is left plus width, so this is the true gap, without the one-pixel
    // offset that QRect has.
    EXPECT_DOUBLE_EQ(g.bars[1].rect.left() - g.bars[0].rect.right(), 2);
    EXPECT_EQ(g.bars[2].group, 1);
    EXPECT_EQ(g.bars[2].series, 0);
    EXPECT_DOUBLE_EQ(g.zeroY, 100); // all positive: the bottom of the plot

    // Many series in a narrow chart share all of a group but 6.
    g = reportBarsGeometry(QSizeF(60, 114), 2, {{1, 1}, {1, 1}, {1, 1}});
    // 60 / 2 = 30 for each label. Less 6, the remaining 24 are shared by three series, which gives
    // 8 each, well under the limit of 22.
    EXPECT_DOUBLE_EQ(g.group, 30);
    EXPECT_DOUBLE_EQ(g.bar, 8);

    // All zeros: a span of 1, no bar has a length, the zero line on top.
    g = reportBarsGeometry(QSizeF(200, 114), 3, {{0, 0, 0}});
    // The span would be 0 here, and the heights are worked out by dividing by it, so it is held at
    // 1.
    EXPECT_DOUBLE_EQ(g.span, 1);
    EXPECT_DOUBLE_EQ(g.zeroY, 0);
    EXPECT_TRUE(g.bars.isEmpty());

    // Three colours are used in turn, so the fourth series has the first one's colour again.
    EXPECT_EQ(reportBarsColour(0), RetailTheme::primary());
    EXPECT_EQ(reportBarsColour(1), QColor(0xE0, 0xA0, 0x30));
    EXPECT_EQ(reportBarsColour(2), QColor(0x0E, 0x98, 0x88));
    EXPECT_EQ(reportBarsColour(3), reportBarsColour(0));
}

TEST(ReportPriorYear, LastYearsDatesAndHeading)
{
    // 29 February goes back to the 28th when the year before isn't a leap year. Other days keep
    // their day and month.
    EXPECT_EQ(reportYearBack(QDate(2024, 2, 29)), QDate(2023, 2, 28));
    EXPECT_EQ(reportYearBack(QDate(2026, 3, 31)), QDate(2025, 3, 31));
    struct Case {
        ReportDateMode mode;
        QDate start;
        QDate end;
        const char* label;
    };
    // The dates are this year's and the label names last year's. A period within one calendar year
    // gives the year alone, one across New Year gives both months, and an as-of report gives its
    // single day.
    const QList<Case> cases{
        {ReportDateMode::range, QDate(2025, 1, 1), QDate(2025, 12, 31), "2024"},
        {ReportDateMode::range, QDate(2025, 4, 1), QDate(2026, 3, 31), "Apr 2024 \u2013 Mar 2025"},
        {ReportDateMode::range, QDate(2024, 1, 1), QDate(2024, 2, 29), "2023"},
        {ReportDateMode::asOf, QDate(2025, 3, 31), QDate(2025, 3, 31), "31 Mar 2024"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reportPriorLabel(c.mode, c.start, c.end), QString::fromUtf8(c.label)) << c.label;
    }
}

TEST(ReportCharts, TheMonthChartAndTheReportChartStopAtTheirLimits)
{
    // Builds two detail lines for each month and then two rows that must not count, over columns
    // of which only some can be charted.
    const auto byMonth = [](int months) {
        Report r;
        r.columns = {column(QStringLiteral("Month")),
                     column(QStringLiteral("Balance"), RFormat::money),
                     column(QStringLiteral("Sales"), RFormat::money),
                     column(QStringLiteral("Count"), RFormat::integer),
                     column(QStringLiteral("Cost"), RFormat::money),
                     column(QStringLiteral("Tax"), RFormat::money)};
        for (int i = 0; i < months; ++i) {
            const QString m = QStringLiteral("M%1").arg(i);
            // Sales differ by month, so that a value read from the wrong month would show.
            r.rows << detail(0, {m, 1000, 10 + i, 3, 4, 99});
            // The second line of the same month has to be added to the first, and its "n/a" can't
            // be added at all.
            r.rows << detail(0, {m, 1000, 1, 3, QStringLiteral("n/a"), 99});
        }
        // A line without a month. If it were taken as one, 36 months would become 37 and the chart
        // would be refused.
        r.rows << detail(0, {QString(), 1000, 5000, 1, 1, 1});
        // A total already contains the lines above it, so it isn't a detail row and has no part in
        // the bars.
        r.rows << row(RRowKind::total, 0, {QStringLiteral("M0"), 0, 7777, 0, 0, 0});
        return r;
    };
    const std::optional<ReportBarsData> chart = reportMonthChart(byMonth(36));
    ASSERT_TRUE(chart.has_value());
    EXPECT_EQ(chart->height, 128);
    EXPECT_EQ(chart->months.size(), 36);
    // Sales and Cost: the balance skipped, a month's rows added up, a text adding nothing.
    EXPECT_EQ(chart->names, (QStringList{QStringLiteral("Sales"), QStringLiteral("Cost")}));
    // The second month, M1: 10 + 1 from its first line and 1 from its second make 12. Its cost is
    // 4 and a text, so 4.
    EXPECT_DOUBLE_EQ(chart->series[0][1], 12);
    EXPECT_DOUBLE_EQ(chart->series[1][1], 4);
    // One month past the limit gives no chart at all, not one cut to 36.
    EXPECT_FALSE(reportMonthChart(byMonth(37)).has_value());
    Report noMonth = byMonth(2);
    // The summary is known by the exact heading "Month". In lower case it isn't recognised,
    // although the figures are the same.
    noMonth.columns[0].label = QStringLiteral("month");
    EXPECT_FALSE(reportMonthChart(noMonth).has_value());

    // Rows at even positions have no figure and those at odd positions have 5.5, to show what an
    // empty value becomes.
    const auto labelled = [](int rows) {
        Report r;
        r.columns = {column(QStringLiteral("Category")),
                     column(QStringLiteral("Sales"), RFormat::money)};
        for (int i = 0; i < rows; ++i) {
            r.rows << detail(0, {QStringLiteral("C%1").arg(i), i % 2 ? QVariant(5.5) : QVariant()});
        }
        return r;
    };
    // Column 1 exists and column 9 doesn't, as a report's chart may name a column it lacks.
    const ReportChart asked{0, {1, 9}};
    const std::optional<ReportBarsData> graph = reportGraph(labelled(60), asked);
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(graph->height, 230);
    // The missing column still takes its place as a series, with an empty name and zeros, so names
    // and series stay in step.
    EXPECT_EQ(graph->names, (QStringList{QStringLiteral("Sales"), QString()}));
    // An empty figure counts as 0 and keeps its label, so the bars stay under the right
    // categories.
    EXPECT_EQ(graph->series[0].mid(0, 2), (QList<double>{0, 5.5}));
    EXPECT_EQ(graph->series[1].mid(0, 2), (QList<double>{0, 0}));
    // One to 60 labels make a graph. With none there is nothing to draw, and with 61 there are too
    // many.
    EXPECT_TRUE(reportGraph(labelled(1), asked).has_value());
    EXPECT_FALSE(reportGraph(labelled(61), asked).has_value());
    EXPECT_FALSE(reportGraph(labelled(0), asked).has_value());
}
