// The viewer's reshaped views against the books stand-in: last year's run and what becomes of
// late or refused answers, the column chooser and its stored choice, account numbers, by month
// and the two charts.
#include "../retail/books_fixture.h"
#include "platform/fake_clock.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_month_bars.h"
#include "retail/reports/report_viewer.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using books::Answer;

namespace {

// The run path for the id that info() gives. Requests for other ids do not pass through it, so
// sent() does not list them and answers scripted here do not serve them.
const QString kPath = QStringLiteral("reports/run/sales_summary");

// The key is the label in lower case, so "Memo" is stored under "memo" when the chooser hides it.
// The format decides how the viewer treats the column: a "money" column can be compared with last
// year or charted, and a "date" column can be summarised by month.
QJsonObject col(const QString& label, const QString& format = QStringLiteral("text"))
{
    return {{QStringLiteral("key"), label.toLower()},
            {QStringLiteral("label"), label},
            {QStringLiteral("format"), format}};
}

// Cells go by position and must follow the order of the columns given to answerOf().
QJsonObject line(const QJsonArray& cells)
{
    return {{QStringLiteral("kind"), QStringLiteral("detail")}, {QStringLiteral("cells"), cells}};
}

// Wraps a report in the envelope the server uses: a success flag, then the report under "data".
// `meta` carries extras such as the chart's column positions and is empty by default.
Answer answerOf(const QJsonArray& columns, const QJsonArray& rows, const QJsonObject& meta = {})
{
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("title"), "Sales"},
                                                              {QStringLiteral("columns"), columns},
                                                              {QStringLiteral("rows"), rows},
                                                              {QStringLiteral("meta"), meta}}}});
}

// One account with an amount.
Answer amounts(double amount)
{
    // One row with the figure in cell 1. With last year shown, last year's figure comes in cell 2
    // and the change in cell 3, the positions the tests below read.
    return answerOf(
        {col(QStringLiteral("Account")), col(QStringLiteral("Amount"), QStringLiteral("money"))},
        {line({QStringLiteral("Sales"), amount})});
}

// A line a day from `first` for `days` days: date, memo, amount.
Answer daily(const QDate& first, int days, const QJsonObject& meta = {})
{
    // Each line carries 10, and the day count sets how many rows and months there are. Six days
    // from 15 January end on the 20th and stay in one month, while 61 days give 61 labels.
    QJsonArray rows;
    for (int i = 0; i < days; ++i) {
        rows.append(line({first.addDays(i).toString(Qt::ISODate), QStringLiteral("day"), 10}));
    }
    return answerOf({col(QStringLiteral("Date"), QStringLiteral("date")),
                     col(QStringLiteral("Memo")),
                     col(QStringLiteral("Amount"), QStringLiteral("money"))},
                    rows, meta);
}

// The id must agree with the end of kPath, or the scripted answers are not the ones the viewer
// gets. Tests that want another report change the id afterwards.
ReportInfo info(ReportDateMode mode = ReportDateMode::range, QStringList filters = {})
{
    ReportInfo i;
    i.id = QStringLiteral("sales_summary");
    i.name = QStringLiteral("Sales");
    i.dateMode = mode;
    i.filters = std::move(filters);
    return i;
}

// Whole days at both ends: the range runs from midnight on the first day to the last second of the
// last, so a single day is a valid period too.
ReportRange period(const QDate& from, const QDate& to)
{
    return {QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59, 59))};
}

// Holds one viewer at a time over the scripted backend. A test scripts its answers first, then
// opens the viewer or triggers the run that takes them, since answers are handed out in the order
// of the requests.
class ViewerViews : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        QbPrefs::forget();
        // The report format is shared by the whole process, so a format set elsewhere would carry
        // over into these tests without this reset.
        ReportFormat::current().setValue(ReportFormat());
        // A fixed moment keeps the tests from depending on the day they are run, above all those
        // that open a report without a period.
        kbtest::clock().setWallTime(QDateTime(QDate(2026, 5, 15), QTime(10, 30)));
    }

    void TearDown() override
    {
        // The viewer goes first, then the events it left behind are run, and the base fixture is
        // torn down last. In another order the viewer would outlive what the fixture gives it.
        viewer.reset();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // Builds and shows a viewer, then waits for its first run to end. The reference is good until
    // the next call or TearDown, because the viewer held before is destroyed when the new one is
    // assigned.
    ReportViewer& open(const ReportInfo& i, std::optional<ReportRange> range = {})
    {
        viewer = std::make_unique<ReportViewer>(i, QJsonObject{}, range);
        viewer->resize(900, 600);
        viewer->show();
        // An EXPECT, because the ASSERT macros can't be used in a function that returns a value.
        // After a timeout the test therefore goes on with a viewer that is still loading.
        EXPECT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
        return *viewer;
    }

    // The list is built anew at each call, oldest request first, so last() is the latest run and
    // the size tells how many runs have been asked for.
    QList<QUrlQuery> sent() const
    {
        QList<QUrlQuery> out;
        for (const auto& e : backend->exchanges(kPath)) {
            out << QUrlQuery(e.query);
        }
        return out;
    }

    // A missing key gives an empty string, the same as an empty value. Where absence itself
    // matters, a test has to ask hasQueryItem() instead.
    static QString item(const QUrlQuery& q, const char* key)
    {
        return q.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }

    // Gives an empty string when no snack bar is up or it has no text label, so a comparison with
    // the expected message fails rather than crashes.
    QString snackText() const
    {
        QWidget* snack = OverlayLayer::of(viewer.get())->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    // Reads the report as it is shown, after last year's columns are added or hidden ones taken
    // out, not the columns of the server's answer. A report must have been loaded.
    QStringList shownLabels() const
    {
        QStringList out;
        for (const ReportColumn& c : viewer->report()->columns) {
            out << c.label;
        }
        return out;
    }

    // Empty until open() is called, so the helpers that read it may be used only after that.
    std::unique_ptr<ReportViewer> viewer;
};

} // namespace

TEST_F(ViewerViews, LastYearIsAskedForTheSamePeriodOneYearBackWithTheSameParameters)
{
    // The first answer is for the run on opening, the second for the run that the new basis
    // starts. Last year's answer is scripted later, with another figure, so that the two can't be
    // mixed up.
    backend->script(kPath, {amounts(120), amounts(120)});
    ReportViewer& v = open(info(ReportDateMode::range, {QStringLiteral("basis")}),
                           period(QDate(2025, 4, 1), QDate(2026, 3, 31)));
    // Changed after opening, so last year's request has to take the parameters now in force and
    // not those the viewer began with.
    v._setBasis(QStringLiteral("cash"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !v.state()._loading; }));
    backend->script(kPath, {amounts(100)});
    ASSERT_TRUE(v._canPrior());
    v._togglePrior();
    // The switch is on as soon as it is pressed, before last year's figures are there. The next
    // line therefore waits for the report and not for the switch.
    EXPECT_TRUE(v.state()._showPrior);
    ASSERT_TRUE(kbtest::waitUntil([&] { return v.state()._priorReport.has_value(); }));
    // Last year's run is the latest request, and both of its dates are one year before the period
    // on screen.
    const QUrlQuery q = sent().last();
    EXPECT_EQ(item(q, "start_date"), QStringLiteral("2024-04-01"));
    EXPECT_EQ(item(q, "end_date"), QStringLiteral("2025-03-31"));
    EXPECT_EQ(item(q, "basis"), QStringLiteral("cash"));
    // This period runs over New Year, so the heading names both months. One figure column gets
    // last year's column and a change beside it.
    EXPECT_EQ(shownLabels(), (QStringList{QStringLiteral("Account"), QStringLiteral("Amount"),
                                          QStringLiteral("Amount (Apr 2024 \u2013 Mar 2025)"),
                                          QStringLiteral("Change")}));
    // Cell 3 is this year less last year: 120 − 100 = 20.
    EXPECT_EQ(v.report()->rows[0].cells.value(3).toDouble(), 20.0);

    // A new period runs this year, then last year again, ending on 28 February for a leap day.
    const qsizetype asked = sent().size();
    // This year's run is asked first and takes 50, and last year's follows and takes 40.
    backend->script(kPath, {amounts(50), amounts(40)});
    v._setRange(period(QDate(2024, 1, 1), QDate(2024, 2, 29)));
    // Both conditions are needed: the count shows that the two new requests have been made, so a
    // last-year report left from the old period can't end the wait early.
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return sent().size() == asked + 2 && v.state()._priorReport; }));
    EXPECT_EQ(item(sent().last(), "start_date"), QStringLiteral("2023-01-01"));
    // 29 February 2024 has no counterpart in 2023, so the end moves to the last day of that
    // February and not into March.
    EXPECT_EQ(item(sent().last(), "end_date"), QStringLiteral("2023-02-28"));
    // January to February lies within one calendar year, so the year alone is the heading, unlike
    // the April to March period above.
    EXPECT_EQ(shownLabels().value(2), QStringLiteral("Amount (2023)"));

    // Off: this year alone again, nothing more asked.
    v._togglePrior();
    // Checked without waiting: switching off takes effect at once, because this year's figures are
    // already held.
    EXPECT_FALSE(v.state()._showPrior);
    EXPECT_FALSE(v.state()._priorReport.has_value());
    EXPECT_EQ(shownLabels().size(), 2);
    EXPECT_EQ(sent().size(), asked + 2);
}

// Last year's run may fail without harm to the report itself: the switch goes back, the message is
// shown and the two original columns remain.
TEST_F(ViewerViews, ARefusedLastYearTurnsTheComparisonOffWithItsMessage)
{
    backend->script(kPath, {amounts(120)});
    ReportViewer& v = open(info(), period(QDate(2025, 1, 1), QDate(2025, 12, 31)));
    // Set after the viewer has opened, so the fault meets last year's run and not this year's.
    backend->setReportRunFault(books::BooksBackend::ReportRunFault::ServerMessage);
    v._togglePrior();
    // The switch goes on at once when pressed, so this waits until the refusal has turned it off
    // again.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !v.state()._showPrior; }));
    EXPECT_EQ(snackText(), QStringLiteral("The report engine is restarting."));
    EXPECT_FALSE(v.state()._priorReport.has_value());
    EXPECT_EQ(shownLabels().size(), 2);
    EXPECT_FALSE(v.state()._error.has_value()); // this year's figures stay on screen
}

TEST_F(ViewerViews, ALastYearAnswerForAnEarlierPeriodOrAfterSwitchingOffIsDropped)
{
    // The first period's last year answers late, after the period changed and the new period's
    // last year has arrived.
    backend->script(kPath, {amounts(120), amounts(111).after(700), amounts(60), amounts(50)});
    // The answers are taken in the order asked: 120 on opening, 111 for the last year of the full
    // period, then 60 for the half year and 50 for its last year. The 111 is held back for 700 ms.
    ReportViewer& v = open(info(), period(QDate(2025, 1, 1), QDate(2025, 12, 31)));
    v._togglePrior();
    // The period changes while the 111 is still on its way, which leaves two last-year answers
    // outstanding, the newer one due first.
    v._setRange(period(QDate(2025, 1, 1), QDate(2025, 6, 30)));
    ASSERT_TRUE(kbtest::waitUntil([&] { return v.state()._priorReport.has_value(); }));
    // Longer than the 700 ms delay, so the late answer has had its chance to overwrite the right
    // one.
    QTest::qWait(900);
    ASSERT_TRUE(v.state()._priorReport.has_value());
    // Still the half year's figures: 50 in last year's column and 60 − 50 = 10 as the change. Had
    // the late answer been taken, they would be 111 and −51.
    EXPECT_EQ(v.report()->rows[0].cells.value(2).toDouble(), 50.0);
    EXPECT_EQ(v.report()->rows[0].cells.value(3).toDouble(), 10.0);

    // Switched off before last year answers: the answer changes nothing.
    v._togglePrior();
    backend->script(kPath, {amounts(99).after(300)});
    // Switched on to send the request, then off again while its answer is still 300 ms away.
    v._togglePrior();
    v._togglePrior();
    EXPECT_FALSE(v.state()._showPrior);
    // Outlasts the 300 ms delay, so the 99 has arrived before the state is checked.
    QTest::qWait(500);
    EXPECT_FALSE(v.state()._priorReport.has_value());
    EXPECT_EQ(shownLabels().size(), 2);
}

TEST_F(ViewerViews, TheColumnChooserHidesColumnsStoresThemAndDropsASortPastTheEnd)
{
    // Six columns, so that hiding two of them takes the last position from 5 to 4 and then to 3,
    // past the sort at 4.
    const QJsonArray columns{col(QStringLiteral("Name")),
                             col(QStringLiteral("Memo")),
                             col(QStringLiteral("Ref")),
                             col(QStringLiteral("Qty"), QStringLiteral("qty")),
                             col(QStringLiteral("Amount"), QStringLiteral("money")),
                             col(QStringLiteral("Tax"), QStringLiteral("money"))};
    backend->script(kPath, {answerOf(columns, {line({"a", "m", "r", 1, 2, 3})})});
    ReportViewer& v = open(info());
    ReportLensState lens;
    // Counted from zero among the columns shown: with all six on screen, 4 is Amount.
    lens.sortColumn = 4;
    v._setLens(lens);

    // Opens the chooser and triggers the entry with this text, or none if no text matches. It
    // returns the entries as they were offered, which must be read before the chooser is opened
    // again. Without a menu it returns an empty list, and the size check after the first call then
    // stops the test.
    const auto choose = [&](const QString& text) {
        v._chooseColumns(nullptr);
        QMenu* menu = v.columnsMenu();
        EXPECT_NE(menu, nullptr);
        if (!menu) {
            return QList<QAction*>();
        }
        const QList<QAction*> actions = menu->actions();
        for (QAction* a : actions) {
            if (a->text() == text) {
                a->trigger();
                break;
            }
        }
        return actions;
    };
    const QList<QAction*> first = choose(QStringLiteral("Memo"));
    // A disabled heading, then every column but the first, ticked while shown.
    ASSERT_EQ(first.size(), 6);
    // The six entries are the heading and five columns. Name, the first column, is not offered,
    // and nothing is hidden yet, so there is no entry to show all.
    EXPECT_EQ(first[0]->text(), QStringLiteral("Show these columns"));
    EXPECT_FALSE(first[0]->isEnabled());
    EXPECT_EQ(first[1]->text(), QStringLiteral("Memo"));
    EXPECT_EQ(v.state()._lens.sortColumn, 4); // five columns left: still there

    choose(QStringLiteral("Ref"));
    EXPECT_EQ(shownLabels(), (QStringList{QStringLiteral("Name"), QStringLiteral("Qty"),
                                          QStringLiteral("Amount"), QStringLiteral("Tax")}));
    // Four columns are left, at positions 0 to 3, so a sort at 4 has no column and is cleared.
    EXPECT_FALSE(v.state()._lens.sortColumn.has_value());
    // The choice is stored under the report's id as column keys, not labels. The write may come
    // after the menu action, hence the wait.
    ASSERT_TRUE(kbtest::waitUntil([] {
        return kbtest::prefs().getStringList(QStringLiteral("report.cols.sales_summary")) ==
               QStringList{QStringLiteral("memo"), QStringLiteral("ref")};
    }));

    // The menu now ticks off the hidden ones and offers them all back.
    v._chooseColumns(nullptr);
    // Position 0 is the heading, followed by Memo, Ref and Qty. Entry 1 is therefore a hidden
    // column and entry 3 a shown one.
    const QList<QAction*> now = v.columnsMenu()->actions();
    EXPECT_FALSE(now[1]->isChecked());
    EXPECT_TRUE(now[3]->isChecked());
    // Offered now that something is hidden, as the last entry. The first menu had no such entry.
    EXPECT_EQ(now.last()->text(), QStringLiteral("Show all columns"));
    v.columnsMenu()->close();
    choose(QStringLiteral("Show all columns"));
    EXPECT_EQ(shownLabels().size(), 6);
    // With nothing hidden the stored key is removed, not kept with an empty list.
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return !kbtest::prefs().contains(QStringLiteral("report.cols.sales_summary")); }));
}

TEST_F(ViewerViews, AccountNumbersAreRememberedAndAskedFor)
{
    ReportInfo financial = info();
    financial.category = QStringLiteral("Financial statements");
    // One answer for opening and one for the run that the switch starts.
    backend->script(kPath, {amounts(1), amounts(1)});
    ReportViewer& v = open(financial);
    // While the switch is off the parameter is left out altogether, not sent as 0.
    EXPECT_FALSE(sent().last().hasQueryItem(QStringLiteral("account_numbers")));
    v._toggleAcctNumbers();
    ASSERT_TRUE(kbtest::waitUntil([&] { return sent().size() == 2 && !v.state()._loading; }));
    EXPECT_EQ(item(sent().last(), "account_numbers"), QStringLiteral("1"));
    // This key holds no report id, unlike the one for the hidden columns.
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("report_account_numbers")), true);
}

TEST_F(ViewerViews, ByMonthShowsItsChartUpTo36MonthsAndMonthsDrillWithinThePeriod)
{
    // A start in the middle of a month, to show that a month's drill is cut to the period.
    const QDate from(2023, 1, 15);
    backend->script(kPath, {daily(from, 6)});
    ReportViewer& v = open(info(), period(from, QDate(2026, 1, 20)));
    ASSERT_TRUE(v._canSummarise());
    v._onSummaryKey();
    ASSERT_TRUE(v.state()._byMonth);
    // The date column becomes the month column, and the memo column, which can't be summed, shows
    // how many lines were gathered.
    EXPECT_EQ(v.report()->columns[0].label, QStringLiteral("Month"));
    EXPECT_EQ(v.report()->rows[0].cells.value(1).toString(), QStringLiteral("6 entries"));
    // Opening January leads to the same report for that month alone. The month would start on the
    // 1st, but the period starts on the 15th, so the drill does too, and it ends on the 31st.
    const ReportDrill drill = *v.report()->rows[0].drill;
    EXPECT_EQ(drill.report, QStringLiteral("sales_summary"));
    EXPECT_EQ(drill.params->value(QStringLiteral("start_date")).toString(),
              QStringLiteral("2023-01-15"));
    EXPECT_EQ(drill.params->value(QStringLiteral("end_date")).toString(),
              QStringLiteral("2023-01-31"));
    ReportMonthBars* chart = v.monthChartView();
    ASSERT_NE(chart, nullptr);
    EXPECT_FALSE(chart->isHidden());
    EXPECT_EQ(chart->height(), 128);
    // The six lines from 15 to 20 January fall in one month and give the chart a single label.
    EXPECT_EQ(chart->months(), QStringList{QStringLiteral("Jan 2023")});
    // Escape steps back out of the summary, and the chart goes with it.
    EXPECT_TRUE(v._stepBack());
    EXPECT_TRUE(chart->isHidden());

    // 37 months summarised: the summary without its chart; 36: with it.
    for (const auto& [days, shown] : {std::pair{37, false}, std::pair{36, true}}) {
        // Here `days` counts months: one line on the first of each, so 37 reaches from January
        // 2023 to January 2026 and 36 stops at December 2025.
        QJsonArray rows;
        for (int m = 0; m < days; ++m) {
            rows.append(line({QDate(2023, 1, 1).addMonths(m).toString(Qt::ISODate), "x", 1}));
        }
        backend->script(kPath, {answerOf({col(QStringLiteral("Date"), QStringLiteral("date")),
                                          col(QStringLiteral("Memo")),
                                          col(QStringLiteral("Amount"), QStringLiteral("money"))},
                                         rows)});
        // Runs the report again in the same viewer, after the new answer is scripted, so the chart
        // pointer taken above can still be used.
        v._load();
        ASSERT_TRUE(kbtest::waitUntil([&] { return !v.state()._loading; }));
        v._toggleByMonth();
        // One line for each month, so the summary is complete in both passes and the limit touches
        // the chart alone.
        EXPECT_EQ(v.report()->detailRowCount(), days);
        EXPECT_EQ(!chart->isHidden(), shown) << days;
        // Switched off again, because the next pass toggles once more and has to end with the
        // summary on.
        v._toggleByMonth();
    }
}

TEST_F(ViewerViews, TheReportsOwnChartIsDrawnUpTo60Labels)
{
    // Columns are named by position: the labels come from column 0, the date, and the bars from
    // column 2, the amount.
    const QJsonObject chart{
        {QStringLiteral("chart"),
         QJsonObject{{QStringLiteral("label"), 0}, {QStringLiteral("series"), QJsonArray{2}}}}};
    for (const auto& [days, shown] : {std::pair{61, false}, std::pair{1, true}}) {
        // 61 labels are one too many, while a single label is enough for a chart.
        backend->script(kPath, {daily(QDate(2026, 1, 1), days, chart)});
        ReportViewer& v = open(info());
        // The report keeps its chart in both passes, so a hidden graph comes from the number of
        // labels and not from a chart that was lost.
        ASSERT_TRUE(v.report()->chart.has_value());
        ReportMonthBars* graph = v.graphView();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(!graph->isHidden(), shown) << days;
        if (shown) {
            EXPECT_EQ(graph->height(), 230);
            EXPECT_EQ(graph->names(), QStringList{QStringLiteral("Amount")});
            // Reshaped figures lose the chart: it names columns by position.
            v._toggleByMonth();
            EXPECT_TRUE(graph->isHidden());
        }
    }
}

TEST_F(ViewerViews, TheStandInsDatedFiguresDifferFromLastYearAndChartByCategory)
{
    // Nothing is scripted in this test, so the figures are those the backend makes for the dates
    // asked.
    ReportInfo categories = info();
    categories.id = QStringLiteral("sales_by_category");
    ReportViewer& v = open(categories, period(QDate(2026, 1, 1), QDate(2026, 3, 31)));
    ASSERT_TRUE(v.report().has_value());
    ASSERT_FALSE(v.graphView()->isHidden());
    // In this graph months() holds the labels of the bars, here the five categories.
    EXPECT_EQ(v.graphView()->months().size(), 5);
    EXPECT_EQ(v.graphView()->names(),
              (QStringList{QStringLiteral("Sales"), QStringLiteral("Gross profit")}));
    v._togglePrior();
    ASSERT_TRUE(kbtest::waitUntil([&] { return v.state()._priorReport.has_value(); }));
    // Category by category, last year's figure is there and is another one.
    const Report& shown = *v.report();
    // Two figure columns, so each is followed by its own last year and no change is added. Last
    // year's sales stand at position 2.
    ASSERT_EQ(shown.columns.value(2).label, QStringLiteral("Sales (2025)"));
    // The two years must differ in each row. A backend that ignored the dates would give equal
    // figures and make the comparison look as if it did nothing.
    for (const ReportRow& r : shown.rows) {
        EXPECT_GT(r.cells.value(2).toDouble(), 0) << r.cells.value(0).toString().toStdString();
        EXPECT_NE(r.cells.value(1).toDouble(), r.cells.value(2).toDouble());
    }

    ReportInfo days = info();
    days.id = QStringLiteral("daily_sales");
    // Opening the second report destroys the first viewer, so `v` and `shown` must not be used
    // from here on.
    ReportViewer& d = open(days, period(QDate(2026, 1, 1), QDate(2026, 3, 31)));
    // One line a day: 31 + 28 + 31 = 90, which become three months once summarised.
    EXPECT_EQ(d.report()->detailRowCount(), 90);
    d._toggleByMonth();
    EXPECT_EQ(d.report()->detailRowCount(), 3);
    EXPECT_EQ(d.report()->rows[0].cells.value(1).toString(), QStringLiteral("31 entries"));
    EXPECT_EQ(d.monthChartView()->months(),
              (QStringList{QStringLiteral("Jan 2026"), QStringLiteral("Feb 2026"),
                           QStringLiteral("Mar 2026")}));
}
