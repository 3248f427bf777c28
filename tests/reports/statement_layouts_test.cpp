// Statement layouts: the two lists, what the view-as menu offers, the dates carried across a
// switch, and the layout remembered per business and user.
#include "../retail/books_fixture.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_viewer.h"
#include "retail/reports/statement_layouts.h"

#include <gtest/gtest.h>

namespace {

using M = ReportDateMode;

// Keeps the order of the layouts, so comparing the result with a QStringList checks both which ids
// are present and how they are sorted.
QStringList idsOf(const QList<StatementLayout>& layouts)
{
    QStringList out;
    for (const StatementLayout& l : layouts) {
        out << l.id;
    }
    return out;
}

// Covers whole days, from midnight of `start` to 23:59:59 of `end`. The end carries no
// milliseconds, so an expected range compares equal only if its end is built from the same time of
// day.
ReportRange days(QDate start, QDate end)
{
    return ReportRange{start.startOfDay(), QDateTime(end, QTime(23, 59, 59))};
}

TEST(StatementLayouts, KindsDateModesAndTheOfferedList)
{
    // These counts pin the two tables. Adding or removing a layout means changing them, and for a
    // balance sheet also the 11 expected at the end of this test.
    EXPECT_EQ(StatementLayouts::profitLoss().size(), 12);
    EXPECT_EQ(StatementLayouts::balanceSheet().size(), 11);
    EXPECT_EQ(StatementLayouts::kindOf("budget_vs_actual"), StatementKind::profitLoss);
    EXPECT_EQ(StatementLayouts::kindOf("gifi_schedule_100"), StatementKind::balanceSheet);
    // An id in neither table gives an empty optional, which is how callers tell an ordinary report
    // from a statement.
    EXPECT_FALSE(StatementLayouts::kindOf("abc_analysis"));
    EXPECT_FALSE(StatementLayouts::switchable("transaction_history"));
    // Every balance-sheet layout takes one date except the two by period.
    for (const StatementLayout& l : StatementLayouts::balanceSheet()) {
        const bool period = l.id == "balance_sheet_by_month" || l.id == "balance_sheet_by_quarter";
        EXPECT_EQ(l.dateMode, period ? M::range : M::asOf) << l.id.toStdString();
    }
    EXPECT_EQ(StatementLayouts::find("profit_loss_percent_of_income")->label,
              "Common-size (% of income)");

    // Monthly stands before the standard layout here on purpose: the expected menu has them the
    // other way round, so its order can't come from the catalogue. `pl_by_class` is missing here
    // and still offered because it is the current layout.
    const QStringList catalogue{"balance_sheet", "profit_loss_monthly", "profit_loss",
                                "abc_analysis"};
    // The menu keeps the list's order, the catalogue's layouts and the current one.
    EXPECT_EQ(idsOf(StatementLayouts::offered(StatementKind::profitLoss, catalogue, "pl_by_class")),
              QStringList({"profit_loss", "profit_loss_monthly", "pl_by_class"}));
    EXPECT_EQ(
        idsOf(StatementLayouts::offered(StatementKind::balanceSheet, catalogue, "balance_sheet")),
        QStringList({"balance_sheet"}));
    // An empty catalogue counts as not known yet rather than as offering nothing, so the whole
    // table comes back.
    EXPECT_EQ(StatementLayouts::offered(StatementKind::balanceSheet, {}, "balance_sheet").size(),
              11);
}

TEST(StatementLayouts, CarryRangeAcrossDateModes)
{
    // `from` and `to` are the date modes on either side of the switch, `fiscal` is the month the
    // business year starts in, and `what` names the case when it fails.
    struct Case {
        const char* what;
        ReportRange range;
        M from;
        int fiscal;
        M to;
        ReportRange expected;
    };
    const ReportRange asOfFeb = days(QDate(2025, 2, 15), QDate(2025, 2, 15));
    const ReportRange q1 = days(QDate(2025, 1, 1), QDate(2025, 3, 31));
    const QDateTime feb15End(QDate(2025, 2, 15), QTime(23, 59, 59));
    const QDateTime apr10End(QDate(2025, 4, 10), QTime(23, 59, 59));
    // A single date grows into the fiscal year up to that date. With an April year, 15 Feb 2025
    // lies before April, so the period starts on 1 Apr 2024, while 10 Apr 2025 starts on 1 Apr
    // 2025. Month 13 falls back to January and gives 1 Jan 2025. In the other direction both ends
    // become the period's last moment, and a layout without dates leaves the range as it was.
    const QList<Case> cases{
        {"as of 15 Feb, April year, to a period", asOfFeb, M::asOf, 4, M::range,
         ReportRange{QDate(2024, 4, 1).startOfDay(), feb15End}},
        {"as of 10 Apr, April year, to a period", days(QDate(2025, 4, 10), QDate(2025, 4, 10)),
         M::asOf, 4, M::range, ReportRange{QDate(2025, 4, 1).startOfDay(), apr10End}},
        {"a month outside 1-12 counts as January", asOfFeb, M::asOf, 13, M::range,
         ReportRange{QDate(2025, 1, 1).startOfDay(), feb15End}},
        {"a period to one date keeps its last day", q1, M::range, 4, M::asOf,
         ReportRange{q1.end, q1.end}},
        {"period to period", q1, M::range, 4, M::range, q1},
        {"to no dates", q1, M::range, 4, M::none, q1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatementLayouts::carryRange(c.range, c.from, c.fiscal, c.to), c.expected)
            << c.what;
    }
}

TEST(StatementLayouts, TheRememberedLayoutIsPerKindBusinessAndUser)
{
    PreferenceStore& prefs = kbtest::prefs();
    // The business and user ids are part of the preference key, so they must be set before
    // anything is remembered: 3 and 42 give the ending `_3_42`.
    kbtest::wait(prefs.setInt("bid", 3));
    kbtest::wait(prefs.setInt("logged_user_id", 42));
    const QString plKey = "report_layout_profitLoss_3_42";
    EXPECT_EQ(StatementLayouts::_key(prefs, StatementKind::profitLoss), plKey);

    kbtest::wait(StatementLayouts::remember(StatementKind::profitLoss, "profit_loss_monthly"));
    EXPECT_EQ(prefs.getString(plKey), QString("profit_loss_monthly"));
    EXPECT_EQ(kbtest::wait(StatementLayouts::remembered(StatementKind::profitLoss)),
              QString("profit_loss_monthly"));
    // The kind is part of the key too, so a profit and loss choice leaves the balance sheet
    // without one.
    EXPECT_FALSE(kbtest::wait(StatementLayouts::remembered(StatementKind::balanceSheet)));
    // The menu opens the remembered layout unless the catalogue no longer lists it.
    EXPECT_EQ(kbtest::wait(StatementLayouts::resolveMenuReport("profit_loss", {})),
              "profit_loss_monthly");
    EXPECT_EQ(kbtest::wait(StatementLayouts::resolveMenuReport(
                  "profit_loss", {"profit_loss", "profit_loss_monthly"})),
              "profit_loss_monthly");
    // The remembered monthly layout is not in this catalogue, so the menu falls back to the id it
    // was asked for.
    EXPECT_EQ(kbtest::wait(StatementLayouts::resolveMenuReport("profit_loss",
                                                               {"profit_loss", "balance_sheet"})),
              "profit_loss");
    // Only the standard id is redirected. A layout asked for by its own id opens as asked, even
    // while another one is remembered.
    EXPECT_EQ(kbtest::wait(StatementLayouts::resolveMenuReport("profit_loss_detail", {})),
              "profit_loss_detail");

    // Another user of this computer has a choice of their own.
    kbtest::wait(prefs.setInt("logged_user_id", 7));
    // The user id is read at the time of the call, so changing the preference is enough to switch
    // to a key with nothing stored.
    EXPECT_FALSE(kbtest::wait(StatementLayouts::remembered(StatementKind::profitLoss)));
    // Back to the first user, whose choice is still stored, so that the removal below acts on
    // `plKey`.
    kbtest::wait(prefs.setInt("logged_user_id", 42));

    // Choosing the standard layout again removes the key.
    kbtest::wait(StatementLayouts::remember(StatementKind::profitLoss, "profit_loss"));
    EXPECT_FALSE(prefs.contains(plKey));
    EXPECT_EQ(kbtest::wait(StatementLayouts::resolveMenuReport("profit_loss", {})), "profit_loss");

    // What is stored under a key but is no layout of its kind, or is the base, counts for nothing.
    for (const char* stored : {"balance_sheet_detail", "profit_loss", "no_such_layout"}) {
        // Written straight to the store, because the point is how reading treats a value that
        // `remember` would not have left there.
        kbtest::wait(prefs.setString(plKey, QString::fromLatin1(stored)));
        EXPECT_FALSE(kbtest::wait(StatementLayouts::remembered(StatementKind::profitLoss)))
            << stored;
        EXPECT_EQ(kbtest::wait(StatementLayouts::resolveMenuReport("profit_loss", {})),
                  "profit_loss");
    }
}

// ---- the layouts the books stand-in runs

class LayoutRuns : public retailtest::BooksTest {
protected:
    // Posts a balanced entry, receivable against sales, so one call moves both the profit and loss
    // and the balance sheet. The amount is in cents while reports show units: 12000 appears as
    // 120.0. The assertion leaves only this helper, so a refused posting fails the test without
    // stopping it.
    void post(const QDate& date, qint64 cents)
    {
        books::Journal j;
        j.kind = QStringLiteral("journal");
        j.date = date;
        j.memo = QStringLiteral("Counter sale");
        books::JournalLine debit;
        debit.account = QStringLiteral("Accounts Receivable");
        debit.debit = cents;
        books::JournalLine credit;
        credit.account = QStringLiteral("Sales");
        credit.credit = cents;
        j.lines = {debit, credit};
        ASSERT_TRUE(backend->ledger().post(j));
    }
    // An empty `start` becomes no start date at all, which is how layouts with a single date are
    // run. A failed run is recorded as a test failure and yields an empty report, in which `rowOf`
    // finds nothing.
    Report run(const QString& id, const QString& start, const QString& end)
    {
        const std::optional<QString> from =
            start.isEmpty() ? std::nullopt : std::optional<QString>(start);
        // The service takes the end date before the start date, the reverse of this helper's own
        // order.
        const auto r = kbtest::wait(api().runReport(id, end, from, std::nullopt, {}));
        EXPECT_TRUE(r.ok()) << id.toStdString() << ": "
                            << r.msg().value_or(QString()).toStdString();
        return r.data().value_or(Report());
    }
    // The cells of the first row whose first cell is `label`.
    static QVariantList rowOf(const Report& r, const QString& label)
    {
        for (const ReportRow& row : r.rows) {
            if (!row.cells.isEmpty() && row.cells.first().toString() == label) {
                return row.cells;
            }
        }
        // No such row gives an empty list, which tests use to show that a row is absent. Reading
        // `value(1)` from it gives an invalid variant that converts to 0.0.
        return {};
    }
};

// Being listed does not mean a layout can be run here, so a failed run is simply left out. The
// exact lists at the end catch a layout that stops or starts working, and they follow catalogue
// order.
TEST_F(LayoutRuns, TheCatalogueOffersThreeRunnableLayoutsOfEachStatement)
{
    const auto catalogue = kbtest::wait(api().reportCatalogue());
    ASSERT_TRUE(catalogue.ok());
    QMap<StatementKind, QStringList> runnable;
    for (const QJsonValue& v : *catalogue.data()) {
        const ReportInfo info = ReportInfo::fromJson(v);
        const auto kind = StatementLayouts::kindOf(info.id);
        if (!kind) {
            continue;
        }
        // The catalogue dates each layout as the layout table does.
        EXPECT_EQ(info.dateMode, StatementLayouts::find(info.id)->dateMode)
            << info.id.toStdString();
        // Only a period layout gets a start date; the others are run with the end date alone.
        const QString start = info.dateMode == M::range ? QStringLiteral("2026-01-01") : QString();
        const auto r = kbtest::wait(api().runReport(
            info.id, QStringLiteral("2026-03-31"),
            start.isEmpty() ? std::nullopt : std::optional<QString>(start), std::nullopt, {}));
        if (r.ok()) {
            runnable[*kind] << info.id;
        }
    }
    EXPECT_EQ(runnable.value(StatementKind::profitLoss),
              QStringList({"profit_loss", "profit_loss_detail", "income_statement_fs"}));
    EXPECT_EQ(runnable.value(StatementKind::balanceSheet),
              QStringList({"balance_sheet", "balance_sheet_detail", "balance_sheet_by_month"}));
}

TEST_F(LayoutRuns, EveryLayoutAgreesWithTheStandardStatement)
{
    // The statements below run from 1 February to 31 March, so the 50.00 of January and the 9.00
    // of April fall outside and only the 120.00 of 5 March counts.
    post(QDate(2026, 1, 20), 5000);
    post(QDate(2026, 3, 5), 12000);
    post(QDate(2026, 4, 2), 900); // after the period
    const Report standard = run("profit_loss", "2026-02-01", "2026-03-31");
    const Report detail = run("profit_loss_detail", "2026-02-01", "2026-03-31");
    const double sales = rowOf(standard, "Sales").value(1).toDouble();
    EXPECT_DOUBLE_EQ(sales, 120.0);
    // The one posting of the period under its account, then the account's total.
    EXPECT_EQ(rowOf(detail, "2026-03-05 \u00b7 Counter sale").value(1).toDouble(), 120.0);
    // The January posting must not be listed, or the detail would no longer add up to the standard
    // figure.
    EXPECT_TRUE(rowOf(detail, "2026-01-20 \u00b7 Counter sale").isEmpty());
    EXPECT_DOUBLE_EQ(rowOf(detail, "Total Sales").value(1).toDouble(), sales);
    EXPECT_EQ(rowOf(detail, "Net Profit"), rowOf(standard, "Net Profit"));

    const Report fs = run("income_statement_fs", "2026-02-01", "2026-03-31");
    EXPECT_DOUBLE_EQ(rowOf(fs, "Sales").value(1).toDouble(), sales);
    // The amount of this row is 120.00, so the 100.0 in the third cell is a share of revenue, not
    // money.
    EXPECT_DOUBLE_EQ(rowOf(fs, "Total Revenue").value(2).toDouble(), 100.0);

    // The period stops in mid-March, yet the month still gets its column. That column must then
    // equal a balance sheet as of 15 March.
    const Report byMonth = run("balance_sheet_by_month", "2026-01-01", "2026-03-15");
    QStringList labels;
    for (const ReportColumn& c : byMonth.columns) {
        labels << c.label;
    }
    EXPECT_EQ(labels, QStringList({"Account", "Jan 2026", "Feb 2026", "Mar 2026"}));
    const Report sheet = run("balance_sheet", "", "2026-03-15");
    const double receivable = rowOf(sheet, "Accounts Receivable").value(1).toDouble();
    const QVariantList months = rowOf(byMonth, "Accounts Receivable");
    // The label and three months make four cells. Stopping here keeps the indexed reads below
    // within the list.
    ASSERT_EQ(months.size(), 4);
    EXPECT_DOUBLE_EQ(months.at(3).toDouble(), receivable);
    // Balances accumulate, so the January posting is in both months and cancels out. The
    // difference is March's 120.00, whatever the account held before.
    EXPECT_DOUBLE_EQ(months.at(3).toDouble() - months.at(2).toDouble(), 120.0);
    EXPECT_EQ(rowOf(run("balance_sheet_detail", "", "2026-03-15"), "Total Accounts Receivable")
                  .value(1)
                  .toDouble(),
              receivable);
}

TEST_F(LayoutRuns, AStatementsViewerReadsTheCatalogueForItsLayoutsOnce)
{
    // The cache is shared by the whole process, so it is emptied first; otherwise a catalogue left
    // by another test would hide the request being counted.
    ReportCentreCache::instance().setAll({});
    ReportInfo other;
    other.id = QStringLiteral("abc_analysis");
    // A report that is no statement has no layouts to offer, so it must finish loading without
    // asking for the catalogue.
    auto ranking = std::make_unique<ReportViewer>(other);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !ranking->state()._loading; }));
    EXPECT_TRUE(backend->exchanges(QStringLiteral("reports/catalogue")).isEmpty());

    ReportInfo statement;
    statement.id = QStringLiteral("balance_sheet");
    statement.dateMode = M::asOf;
    auto viewer = std::make_unique<ReportViewer>(statement);
    // Waiting for the cache itself, not for the viewer's run, makes sure the second viewer opens
    // with the catalogue already present.
    ASSERT_TRUE(kbtest::waitUntil([] { return !ReportCentreCache::instance().all().isEmpty(); }));
    EXPECT_TRUE(ReportCentreCache::instance().find(QStringLiteral("balance_sheet_by_month")));
    auto again = std::make_unique<ReportViewer>(statement);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !again->state()._loading; }));
    // Counted only after the second viewer has loaded, so a repeated request made while it opened
    // would show up here.
    EXPECT_EQ(backend->exchanges(QStringLiteral("reports/catalogue")).size(), 1);
    // Leaves the shared cache empty for whichever test runs next.
    ReportCentreCache::instance().setAll({});
}

} // namespace
