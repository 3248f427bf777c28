// The report viewer against the books stand-in: the period and parameters a run sends, the late
// cash basis, overlapping runs, the body's states; its table's widths, sort, red figures, footer
// and remembered widths.
#include "../retail/books_fixture.h"
#include "platform/fake_clock.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_table.h"
#include "retail/reports/report_viewer.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_page_storage.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using books::Answer;

namespace {

// The key is the label in lower case, so "Amount" gets the key "amount". Tests that name a column
// elsewhere, as in the stored widths, use the label.
QJsonObject col(const QString& label, const QString& format = QStringLiteral("text"))
{
    return {{QStringLiteral("key"), label.toLower()},
            {QStringLiteral("label"), label},
            {QStringLiteral("format"), format}};
}

// Cells are matched to columns by position, so they must be given in the order of the columns.
QJsonObject line(const QJsonArray& cells, const QString& kind = QStringLiteral("detail"))
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("cells"), cells}};
}

// A run's answer: title, columns and rows.
Answer runAnswer(const QString& title, const QJsonArray& columns, const QJsonArray& rows)
{
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("title"), title},
                                                              {QStringLiteral("columns"), columns},
                                                              {QStringLiteral("rows"), rows}}}});
}

// Forty lines "Item 1" … "Item 40" (three of them "Bread") with amounts, then a total.
Answer fortyLines()
{
    QJsonArray rows;
    // Adds up to 1.5 × (1 + … + 40) = 1.5 × 820 = 1230, the figure in the total's row.
    double sum = 0;
    for (int i = 1; i <= 40; ++i) {
        // The number stays in the text, giving "Bread 5", "Bread 17" and "Bread 29", so a search
        // for "bread" has exactly three lines to find.
        const bool bread = i == 5 || i == 17 || i == 29;
        rows.append(line(
            {(bread ? QStringLiteral("Bread %1") : QStringLiteral("Item %1")).arg(i), i * 1.5}));
        sum += i * 1.5;
    }
    // A forty-first row, but of kind total: the footer's count leaves it out and stays at 40.
    rows.append(line({QStringLiteral("Total"), sum}, QStringLiteral("total")));
    return runAnswer(
        QStringLiteral("Forty"),
        {col(QStringLiteral("Name")), col(QStringLiteral("Amount"), QStringLiteral("money"))},
        rows);
}

// The id doubles as the name, and it also picks the backend path, reports/run/ followed by the id,
// under which a test scripts answers and finds the runs sent.
ReportInfo infoOf(const QString& id, ReportDateMode mode = ReportDateMode::range,
                  QStringList filters = {}, bool looksAhead = false)
{
    ReportInfo info;
    info.id = id;
    info.name = id;
    info.dateMode = mode;
    info.filters = std::move(filters);
    info.looksAhead = looksAhead;
    return info;
}

class Viewer : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The preferences are held for the whole process; without this a cash basis fetched by one
        // test would already be known in the next, and the test of its late arrival would have
        // nothing to wait for.
        QbPrefs::forget();
        // The number format is shared in the same way, and the red figures depend on it.
        ReportFormat::current().setValue(ReportFormat());
        // The default periods are worked out from this day, so the dates the tests expect hold
        // only for 15 May 2026.
        kbtest::clock().setWallTime(QDateTime(QDate(2026, 5, 15), QTime(10, 30)));
    }

    void TearDown() override
    {
        // The viewer is destroyed while the backend it sends runs to is still up, and what it
        // queued is handled before the base fixture is taken down.
        viewer.reset();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // Returns once loading has ended, whether the run succeeded or failed, so a caller must check
    // the report or the error itself. The fixture owns the viewer: a second call destroys the
    // first one, and a reference kept from the earlier call must not be used after it.
    ReportViewer& open(const ReportInfo& info, const QJsonObject& params = {})
    {
        viewer = std::make_unique<ReportViewer>(info, params);
        viewer->resize(900, 600);
        viewer->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
        return *viewer;
    }

    // Runs come in the order they were sent, so last() is the newest. The list is empty if the
    // report has not run, and last() must not be called on it then.
    QList<QUrlQuery> sent(const QString& id) const
    {
        QList<QUrlQuery> out;
        for (const auto& e : backend->exchanges(QStringLiteral("reports/run/") + id)) {
            out << QUrlQuery(e.query);
        }
        return out;
    }

    // Decodes percent escapes, so a value compares equal to the plain text it was made from. A
    // missing key gives an empty string, the same as an empty value; use hasQueryItem to tell them
    // apart.
    static QString item(const QUrlQuery& q, const char* key)
    {
        return q.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }

    std::unique_ptr<ReportViewer> viewer;
};

TEST_F(Viewer, TheDefaultPeriodFollowsTheDateMode)
{
    struct Case {
        ReportDateMode mode;
        bool looksAhead;
        const char* start;
        const char* end;
    };
    // From 15 May 2026, a range runs from the first day of the year up to today, an as-of report
    // takes today for both ends, and one that looks ahead runs from today to 10 July, 56 days or
    // eight weeks on.
    const QList<Case> cases{{ReportDateMode::range, false, "2026-01-01", "2026-05-15"},
                            {ReportDateMode::asOf, false, "2026-05-15", "2026-05-15"},
                            {ReportDateMode::range, true, "2026-05-15", "2026-07-10"}};
    for (const Case& c : cases) {
        // The cases share one report id, so the earlier runs are cleared for the count of one to
        // mean this case's run.
        backend->clearExchanges();
        open(infoOf(QStringLiteral("profit_loss"), c.mode, {}, c.looksAhead));
        const QList<QUrlQuery> q = sent(QStringLiteral("profit_loss"));
        ASSERT_EQ(q.size(), 1);
        EXPECT_EQ(item(q[0], "start_date"), QLatin1String(c.start)) << c.end;
        EXPECT_EQ(item(q[0], "end_date"), QLatin1String(c.end));
        EXPECT_TRUE(viewer->report().has_value());
    }
    // A report that takes no dates sends none.
    open(infoOf(QStringLiteral("transaction_history"), ReportDateMode::none));
    const QUrlQuery q = sent(QStringLiteral("transaction_history")).last();
    EXPECT_FALSE(q.hasQueryItem(QStringLiteral("start_date")));
    EXPECT_FALSE(q.hasQueryItem(QStringLiteral("end_date")));
    EXPECT_FALSE(viewer->state()._error.has_value());
}

TEST_F(Viewer, TheWalkInContactIsHeldAndOtherParamsGoOutAsGiven)
{
    const ReportInfo info = infoOf(QStringLiteral("transaction_history"), ReportDateMode::range,
                                   {QStringLiteral("contact")});
    // The contact arrives as text and is held as a number, while "ref", which the viewer has no
    // field for here, must pass through untouched.
    ReportViewer& v = open(info, {{QStringLiteral("contact_id"), QStringLiteral("0")},
                                  {QStringLiteral("ref"), QStringLiteral("X")}});
    // Zero is a real contact, the walk-in customer, so it must not be taken for "none"; an absent
    // contact is an empty optional instead.
    EXPECT_EQ(v.state()._contactId, 0);
    EXPECT_EQ(v.state()._contactName, QStringLiteral("Walk-In Customer"));
    QUrlQuery q = sent(QStringLiteral("transaction_history")).last();
    EXPECT_EQ(item(q, "contact_id"), QStringLiteral("0"));
    EXPECT_EQ(item(q, "ref"), QStringLiteral("X"));

    // A negative contact is no contact: nothing goes out for it.
    backend->clearExchanges();
    ReportViewer& w = open(info, {{QStringLiteral("contact_id"), QStringLiteral("-3")}});
    EXPECT_FALSE(w.state()._contactId.has_value());
    q = sent(QStringLiteral("transaction_history")).last();
    EXPECT_FALSE(q.hasQueryItem(QStringLiteral("contact_id")));
}

TEST_F(Viewer, ABasisParamOfCashBecomesTheViewersBasisAndAccrualStaysAParam)
{
    const ReportInfo info =
        infoOf(QStringLiteral("profit_loss"), ReportDateMode::range, {QStringLiteral("basis")});
    // Cash moves out of the parameters into the viewer's own basis, so it is held in one place,
    // and the run still has to send it.
    ReportViewer& v = open(info, {{QStringLiteral("basis"), QStringLiteral("cash")}});
    EXPECT_EQ(v.state()._basis, QStringLiteral("cash"));
    EXPECT_FALSE(v.state()._params.contains(QStringLiteral("basis")));
    EXPECT_EQ(item(sent(QStringLiteral("profit_loss")).last(), "basis"), QStringLiteral("cash"));

    // An accrual asked for by name is sent, unlike a basis nobody gave, for which the query has no
    // basis item, as the first run of the next test shows.
    ReportViewer& w = open(info, {{QStringLiteral("basis"), QStringLiteral("accrual")}});
    EXPECT_EQ(w.state()._basis, QStringLiteral("accrual"));
    EXPECT_EQ(item(sent(QStringLiteral("profit_loss")).last(), "basis"), QStringLiteral("accrual"));
}

TEST_F(Viewer, ACashBasisPreferenceArrivingLateRunsAgainOnCash)
{
    backend->setReportBasis(QStringLiteral("cash"));
    // The delay lets the first run go out before the preference is known, which is the order this
    // test is about.
    backend->setQbPreferencesDelay(300);
    const ReportInfo info =
        infoOf(QStringLiteral("profit_loss"), ReportDateMode::range, {QStringLiteral("basis")});
    // Built here and not through open(), whose wait could end after the first run, before the
    // preference has arrived.
    viewer = std::make_unique<ReportViewer>(info);
    ASSERT_TRUE(kbtest::waitUntil([&] { return sent(QStringLiteral("profit_loss")).size() == 2; }));
    // The second run has been sent by now but may not have answered; the report read below must be
    // the one it brings.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    const QList<QUrlQuery> q = sent(QStringLiteral("profit_loss"));
    EXPECT_FALSE(q[0].hasQueryItem(QStringLiteral("basis")));
    EXPECT_EQ(item(q[1], "basis"), QStringLiteral("cash"));
    EXPECT_EQ(viewer->state()._basis, QStringLiteral("cash"));
    EXPECT_EQ(viewer->report()->basis, QStringLiteral("cash"));
}

TEST_F(Viewer, OnlyTheLatestOfOverlappingRunsIsShown)
{
    const QJsonArray columns{col(QStringLiteral("Name"))};
    // The title is the only thing that tells the two answers apart.
    const auto titled = [&](const char* title) {
        return runAnswer(QString::fromLatin1(title), columns, {line({QStringLiteral("a")})});
    };
    // Delays in milliseconds, in the order the runs are sent, not the order they answer.
    struct Case {
        int firstMs;
        int secondMs;
    };
    // The first run answering last, then first.
    for (const Case c : {Case{600, 50}, Case{50, 600}}) {
        // Scripted answers are handed out in the order of the requests, so the first run gets
        // "first" however late it arrives.
        backend->script(QStringLiteral("reports/run/profit_loss"),
                        {titled("first").after(c.firstMs), titled("second").after(c.secondMs)});
        viewer = std::make_unique<ReportViewer>(infoOf(QStringLiteral("profit_loss")));
        // Building the viewer has already started one run; this starts the second while the first
        // is still open.
        viewer->_load();
        // The older answer, arriving first, neither shows nor ends the loading.
        QTest::qWait(300);
        // With delays of 50 and 600, at 300 ms the older run has answered and the newer has not,
        // so the viewer must still be loading with nothing shown. With 600 and 50 the newer report
        // is already there, and this check does not apply.
        if (c.firstMs < c.secondMs) {
            EXPECT_TRUE(viewer->state()._loading);
            EXPECT_FALSE(viewer->report().has_value());
        }
        ASSERT_TRUE(kbtest::waitUntil([&] { return viewer->report().has_value(); }));
        // With 600 and 50, the 300 ms already spent and these 500 pass the late answer at 600, so
        // the older report would have replaced the newer one by now if it were let through. In the
        // other case the newer answer has just come in and a short wait is enough.
        QTest::qWait(c.firstMs > c.secondMs ? 500 : 50);
        EXPECT_EQ(viewer->report()->title, QStringLiteral("second")) << c.firstMs;
        EXPECT_FALSE(viewer->state()._loading);
    }
}

TEST_F(Viewer, TheBodyTellsAnEmptyReportANoMatchAndAFailure)
{
    backend->script(QStringLiteral("reports/run/profit_loss"),
                    {runAnswer(QStringLiteral("Empty"), {col(QStringLiteral("Name"))}, {})});
    ReportViewer& v = open(infoOf(QStringLiteral("profit_loss")));
    EXPECT_EQ(v.bodyMessage(), QStringLiteral("Nothing to report for this period."));

    backend->script(QStringLiteral("reports/run/profit_loss"), {fortyLines()});
    ReportViewer& w = open(infoOf(QStringLiteral("profit_loss")));
    EXPECT_TRUE(w.bodyMessage().isEmpty());
    ReportLensState lens;
    lens.query = QStringLiteral("no such line");
    // A sort is set along with the search so that the identity check after the click shows that
    // "Clear search" drops the whole lens, not only its text.
    lens.sortColumn = 1;
    w._setLens(lens);
    EXPECT_EQ(w.bodyMessage(), QStringLiteral("No lines match this search."));
    // The same button serves both messages with a changed text, so this pointer is used again
    // below for "Try again".
    auto* clear = w.findChild<QPushButton*>(QStringLiteral("report-message-action"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Clear search"));
    clear->click();
    EXPECT_TRUE(w.lens().isIdentity());
    EXPECT_TRUE(w.bodyMessage().isEmpty());

    // A failed run after a good one shows the failure; "Try again" brings the table back with
    // the lens kept.
    lens.query = QStringLiteral("Item 3");
    // Takes the sort out again, leaving a lens with a search alone. "Item 3" matches at least one
    // of the forty lines, so the table has something to show when it comes back.
    lens.sortColumn.reset();
    w._setLens(lens);
    backend->setReportRunFault(books::BooksBackend::ReportRunFault::ServerMessage);
    w._load();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !w.state()._loading; }));
    EXPECT_EQ(w.bodyMessage(), QStringLiteral("The report engine is restarting."));
    ASSERT_EQ(clear->text(), QStringLiteral("Try again"));
    // The fault is lifted and a good answer queued before the click, because the click itself
    // starts the new run.
    backend->setReportRunFault(books::BooksBackend::ReportRunFault::None);
    backend->script(QStringLiteral("reports/run/profit_loss"), {fortyLines()});
    clear->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !w.state()._loading; }));
    EXPECT_TRUE(w.bodyMessage().isEmpty());
    EXPECT_EQ(w.lens().query, QStringLiteral("Item 3"));
}

// ---- the table ----

Report reportOf(const QList<std::pair<QString, RFormat>>& columns, const QList<QVariantList>& rows)
{
    Report r;
    for (const auto& [label, format] : columns) {
        ReportColumn c;
        // Same rule as col(): the key is the lower-case label. Here the report is built directly,
        // with no backend or viewer between, so the table's functions are tested on their own.
        c.key = label.toLower();
        c.label = label;
        c.format = format;
        r.columns << c;
    }
    for (const QVariantList& cells : rows) {
        r.rows << ReportRow::of(RRowKind::detail, 0, cells);
    }
    return r;
}

TEST(ReportTableWidths, TextColumnsShrinkToLeaveTheFlexibleColumnRoom)
{
    const auto money = RFormat::money;
    const Report r = reportOf({{QStringLiteral("Name"), RFormat::text},
                               {QStringLiteral("Memo"), RFormat::text},
                               {QStringLiteral("Ref"), RFormat::text},
                               {QStringLiteral("A"), money},
                               {QStringLiteral("B"), money},
                               {QStringLiteral("C"), money},
                               {QStringLiteral("D"), money}},
                              {{QString(200, QLatin1Char('n')), QString(40, QLatin1Char('m')),
                                QStringLiteral("R-12345678"), 1, 2, 3, 4}});
    const QList<int> lengths = reportTextLengths(r);
    // Only the text columns are compared. The 200-character name is cut to 80, so one long cell
    // cannot claim a width without bound; 40 and 10 stand as they are.
    EXPECT_EQ(lengths.mid(0, 3), (QList<int>{80, 40, 10}));
    // 900 wide: 876 available, a limit of 656; Memo 240 and Ref 96 give up 168 between them.
    const QList<std::optional<int>> w = reportColumnWidths(r, lengths, {}, 900 - 24);
    // The four money columns take 4 × 122 = 488, and with Memo and Ref at 240 and 96 that makes
    // 824, which is 168 over 656. Shared by width, Memo gives up 120 and Ref 48; Ref would end at
    // 48 and is held at 56 instead. Name has no value because it is the flexible column and takes
    // what is left, here 876 − 664 = 212.
    const QList<std::optional<int>> expected{std::nullopt, 120, 56, 122, 122, 122, 122};
    EXPECT_EQ(w, expected);
    // Room enough: nothing shrinks; a 200-character cell counts as 80 (240 wide when not flexible).
    EXPECT_EQ(reportColumnWidths(r, lengths, {}, 2000).mid(1, 2),
              (QList<std::optional<int>>{240, 96}));

    // The flexible column dragged: the next text column without a width becomes flexible; when
    // every text column has one, none is; stored widths never shrink.
    std::map<QString, double> stored{{QStringLiteral("Name"), 300}};
    // Widths are stored by label. Name now has one, so Memo loses its 240 and becomes flexible,
    // while Ref keeps its 96.
    EXPECT_EQ(reportColumnWidths(r, lengths, stored, 2000).mid(0, 3),
              (QList<std::optional<int>>{300, std::nullopt, 96}));
    stored = {
        {QStringLiteral("Name"), 300}, {QStringLiteral("Memo"), 200}, {QStringLiteral("Ref"), 90}};
    // The stored widths alone come to 590, and the money columns do not fit in the remaining 10,
    // yet none of the three gives way: a width the user chose is kept.
    EXPECT_EQ(reportColumnWidths(r, lengths, stored, 600).mid(0, 3),
              (QList<std::optional<int>>{300, 200, 90}));
}

TEST(ReportTableCells, NumbersAreWrittenByFormatAndOnlyRealNegativesAreRed)
{
    // This test has no fixture to reset the shared format, so it does so itself, here and at the
    // end.
    ReportFormat::current().setValue(ReportFormat());
    EXPECT_EQ(reportCellDisplay(2.5, RFormat::qty), QStringLiteral("2.5"));
    EXPECT_EQ(reportCellDisplay(10, RFormat::pct), QStringLiteral("10%"));
    // Cut, not rounded: 7.9 gives 7.
    EXPECT_EQ(reportCellDisplay(7.9, RFormat::integer), QStringLiteral("7"));
    // A missing value is written as nothing, not as 0.00.
    EXPECT_EQ(reportCellDisplay(QVariant(), RFormat::money), QString());
    EXPECT_EQ(reportCellDisplay(QStringLiteral("2026-05-01"), RFormat::date),
              QStringLiteral("2026-05-01"));
    // What counts is the figure as written with two decimals: −0.003 becomes 0.00 and stays plain,
    // −0.005 becomes −0.01 and is red. A red zero would puzzle the reader.
    EXPECT_FALSE(reportAmountIsRed(-0.003, RFormat::money));
    EXPECT_TRUE(reportAmountIsRed(-0.005, RFormat::money));
    // Red is for money; a negative quantity keeps the ordinary colour.
    EXPECT_FALSE(reportAmountIsRed(-5, RFormat::qty));
    ReportFormat plain;
    plain.red = false;
    ReportFormat::current().setValue(plain);
    EXPECT_FALSE(reportAmountIsRed(-0.005, RFormat::money));
    // Puts the shared format back, or later tests would run with red switched off.
    ReportFormat::current().setValue(ReportFormat());

    ReportRow flagged = ReportRow::of(RRowKind::total, 0, {QStringLiteral("*** Out of balance")});
    EXPECT_TRUE(reportRowFlagged(flagged));
    // The text is unchanged, so it is the kind of row that decides: the mark counts on a total and
    // not on a subtotal.
    flagged.kind = RRowKind::subtotal;
    EXPECT_FALSE(reportRowFlagged(flagged));
}

TEST_F(Viewer, HeaderClicksSortUpDownThenOffAndTheFooterCountsShownLines)
{
    // Given in the order b, a, so that an ascending sort visibly changes the order. The amounts
    // lie on either side of the point where a negative rounds to zero.
    QJsonArray rows{line({QStringLiteral("b"), -0.003}), line({QStringLiteral("a"), -0.005})};
    backend->script(QStringLiteral("reports/run/profit_loss"),
                    {runAnswer(QStringLiteral("Two"),
                               {col(QStringLiteral("Name")),
                                col(QStringLiteral("Amount"), QStringLiteral("money"))},
                               rows)});
    ReportViewer& v = open(infoOf(QStringLiteral("profit_loss")));
    ReportTableModel* m = v.tableModel();
    ASSERT_EQ(m->rowCount(), 2);
    const QColor red(0xC2, 0x2F, 0x2F);
    EXPECT_NE(m->data(m->index(0, 1), Qt::ForegroundRole).value<QColor>(), red);
    EXPECT_EQ(m->data(m->index(1, 1), Qt::ForegroundRole).value<QColor>(), red);

    QHeaderView* head = v.tableView()->horizontalHeader();
    // The header is a scroll area, so the mouse events go to its viewport. Ten pixels in keeps the
    // click off the section's edge, where a press would start a resize.
    const auto click = [&] {
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                          QPoint(head->sectionViewportPosition(0) + 10, head->height() / 2));
    };
    click();
    EXPECT_EQ(v.lens().sortColumn, 0);
    EXPECT_TRUE(v.lens().sortAscending);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Name ↑"));
    EXPECT_EQ(m->data(m->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("a"));
    click();
    EXPECT_FALSE(v.lens().sortAscending);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Name ↓"));
    EXPECT_EQ(m->data(m->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("b"));
    // The third click ends the cycle. Row b also comes first in the descending sort, so the row
    // order alone proves little here; the lens and the arrow gone from the header show that the
    // sort is off.
    click();
    EXPECT_FALSE(v.lens().sortColumn.has_value());
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name"));
    EXPECT_EQ(m->data(m->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("b"));

    backend->script(QStringLiteral("reports/run/profit_loss"), {fortyLines()});
    ReportViewer& w = open(infoOf(QStringLiteral("profit_loss")));
    auto* footer = w.findChild<QLabel*>(QStringLiteral("report-footer-count"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), QStringLiteral("40 row(s)"));
    ReportLensState lens;
    lens.query = QStringLiteral("bread");
    w._setLens(lens);
    // Searching in lower case finds "Bread", so case does not matter, and neither number counts
    // the total's row.
    EXPECT_EQ(footer->text(), QStringLiteral("3 of 40 row(s)"));
}

TEST_F(Viewer, StoredWidthsAreReadLenientlyAndAnEmptySetRemovesThePreference)
{
    backend->script(QStringLiteral("reports/run/profit_loss"), {fortyLines()});
    // Only the first entry is usable. The others lack a label, a number or a positive width; each
    // is dropped by itself and does not spoil the good one.
    const QStringList stored{QStringLiteral("Name=140"), QStringLiteral("=90"),
                             QStringLiteral("Amount=wide"), QStringLiteral("Amount=-5")};
    // Written and waited for before the viewer is opened, since the viewer has to find the widths
    // when it opens.
    kbtest::wait(
        kbtest::prefs().setStringList(QStringLiteral("report.widths.profit_loss"), stored));
    ReportViewer& v = open(infoOf(QStringLiteral("profit_loss")));
    EXPECT_EQ(v.state()._widthOverrides,
              (std::map<QString, double>{{QStringLiteral("Name"), 140}}));
    // The override must reach the view as well as the state: this is the width the table really
    // draws.
    EXPECT_EQ(v.tableView()->drawnWidths().value(0), 140);

    // A drag of the Amount column's edge is held within 56 to 560 and stored when let go.
    QHeaderView* head = v.tableView()->horizontalHeader();
    // The last pixel of the Amount column, inside the strip where the header takes a press as a
    // resize.
    const int edge = head->sectionViewportPosition(1) + head->sectionSize(1) - 1;
    const int y = head->height() / 2;
    QTest::mousePress(head->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(head->viewport(), QPoint(edge + 1000, y));
    kbtest::processEvents();
    // The pointer asks for far more than the limit, so the width stops at 560 while the button is
    // still down.
    EXPECT_EQ(v.state()._widthOverrides.at(QStringLiteral("Amount")), 560);
    // The preference keeps its old text, bad entries included, during the drag; writing on each
    // move would store every width in between.
    EXPECT_EQ(kbtest::prefs().getStringList(QStringLiteral("report.widths.profit_loss")), stored);
    QTest::mouseRelease(head->viewport(), Qt::LeftButton, {}, QPoint(edge + 1000, y));
    kbtest::processEvents();
    // The list is written from a map ordered by label, so Amount comes before Name whatever was
    // dragged last, and the unusable entries are gone.
    EXPECT_EQ(kbtest::prefs().getStringList(QStringLiteral("report.widths.profit_loss")),
              (QStringList{QStringLiteral("Amount=560"), QStringLiteral("Name=140")}));
    // With the last override removed the preference itself goes, rather than staying behind as an
    // empty list.
    v._resetWidth(QStringLiteral("Amount"));
    v._resetWidth(QStringLiteral("Name"));
    kbtest::processEvents();
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("report.widths.profit_loss")));
}

TEST_F(Viewer, OnlyTheRowsInSightAreWritten)
{
    ReportViewer& v = open(infoOf(QStringLiteral("large_ledger")));
    ASSERT_GT(v.foldedRows().size(), 10000);
    // The model counts its display reads from the start, so only the difference over the repaint
    // says anything about painting.
    const int reads = v.tableModel()->displayReads();
    QTest::qWait(50);
    v.tableView()->viewport()->repaint();
    // The report has more than 10,000 rows, so a repaint that read each of them would go well past
    // 2000.
    EXPECT_LT(v.tableModel()->displayReads() - reads, 2000);
    // Guards the check above: had the repaint read nothing, the upper bound would hold without
    // proving anything.
    EXPECT_GT(v.tableModel()->displayReads(), reads);
}

TEST_F(Viewer, TheSummaryKeyFoldsEverySectionAndTheFoldIsRemembered)
{
    // A dated report goes by month first; the same sections without a date column fold.
    ReportViewer& dated = open(infoOf(QStringLiteral("large_ledger")));
    // On a report with dates the first press groups by month and leaves the sections unfolded, so
    // folding has to be tested on a report without them.
    dated._onSummaryKey();
    EXPECT_TRUE(dated.state()._byMonth);
    EXPECT_FALSE(dated.state()._fold.all);
    const QJsonObject ledger = books::BooksBackend::largeReportData(20000);
    QJsonArray columns = ledger.value(QStringLiteral("columns")).toArray();
    QJsonObject first = columns.at(0).toObject();
    // The first column holds the dates; calling it text leaves the same rows and sections but no
    // date column to group by.
    first.insert(QStringLiteral("format"), QStringLiteral("text"));
    columns.replace(0, first);
    const Answer undated = runAnswer(QStringLiteral("Sales Ledger"), columns,
                                     ledger.value(QStringLiteral("rows")).toArray());
    // Queued twice because the report is opened twice below, and each opening runs it once.
    backend->script(QStringLiteral("reports/run/large_ledger"), {undated, undated});

    ReportViewer& v = open(infoOf(QStringLiteral("large_ledger")));
    const auto all = v.foldedRows().size();
    v._onSummaryKey();
    EXPECT_TRUE(v.state()._fold.all);
    // Folded to less than a tenth: the sections hold many lines each, so this cannot be met by
    // folding just a few of them.
    EXPECT_LT(v.foldedRows().size(), all / 10);
    // Lets the write of the fold go through before the preference is read.
    kbtest::processEvents();
    const std::optional<QString> stored =
        kbtest::prefs().getString(QStringLiteral("report.fold.large_ledger"));
    ASSERT_TRUE(stored.has_value());

    // Opened again, the report comes back folded; the key unfolds it.
    ReportViewer& w = open(infoOf(QStringLiteral("large_ledger")));
    EXPECT_TRUE(w.state()._fold.all);
    EXPECT_LT(w.foldedRows().size(), all / 10);
    // The stored fold is a starting state, not a lock: one press must bring back every row counted
    // before the first fold.
    w._onSummaryKey();
    EXPECT_EQ(w.foldedRows().size(), all);

    // A report without sections runs again instead.
    backend->script(QStringLiteral("reports/run/profit_loss"), {fortyLines(), fortyLines()});
    ReportViewer& flat = open(infoOf(QStringLiteral("profit_loss")));
    // Counted before the key, so that exactly one further run is asked for; the second scripted
    // answer above is meant for it.
    const auto runs = sent(QStringLiteral("profit_loss")).size();
    flat._onSummaryKey();
    EXPECT_TRUE(
        kbtest::waitUntil([&] { return sent(QStringLiteral("profit_loss")).size() == runs + 1; }));
}

TEST_F(Viewer, TheSelectedRowComesBackWhenTheViewerOpensAgainInItsPage)
{
    // The page outlives both viewers, and the storage attached to it is what carries the selection
    // from one to the next.
    QWidget page;
    RPageStorage::attach(&page);
    page.resize(900, 600);
    page.show();
    const auto openIn = [&] {
        backend->script(QStringLiteral("reports/run/profit_loss"), {fortyLines()});
        // The page is the parent and would delete the viewer itself; the explicit deletes below
        // end each viewer while the page is still there.
        auto* v =
            new ReportViewer(infoOf(QStringLiteral("profit_loss")), {}, std::nullopt, {}, &page);
        v->show();
        // Waits for the report and not only for the viewer, since a row can be selected or
        // restored only once there are rows.
        EXPECT_TRUE(kbtest::waitUntil([&] { return v->report().has_value(); }));
        return v;
    };
    ReportViewer* first = openIn();
    first->_select(3);
    delete first;
    ReportViewer* again = openIn();
    EXPECT_EQ(again->state()._selected, 3);
    // The row must also be drawn as selected: its background is the theme's light primary colour,
    // so a restored number that the table ignored would fail here.
    EXPECT_EQ(again->tableModel()
                  ->data(again->tableModel()->index(3, 0), Qt::BackgroundRole)
                  .value<QColor>(),
              RetailTheme::primary50());
    delete again;
}

} // namespace
