#include "../retail/books_fixture.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/accounting_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"

#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

using books::Answer;

namespace {

const QString kBs = QStringLiteral("accounting/balance-sheet");
const QString kPl = QStringLiteral("accounting/profit-loss");

// Wraps figures in the envelope the backend sends; the screen's data member then holds what was
// inside "data".
QJsonObject answerOf(const QJsonObject& data)
{
    return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
}

// Searches the whole tree below the widget and gives null when no label has that name, so callers
// check for null before using it.
QLabel* labelNamed(const QWidget* w, const QString& name)
{
    return w->findChild<QLabel*>(name);
}

bool showsText(const QWidget* w, const QString& text)
{
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if the screen were shown. Plain isVisible
        // would be false for a screen that is not on display.
        if (label->isVisibleTo(w) && label->text() == text) {
            return true;
        }
    }
    return false;
}

// The screen's button of that name in its current frame (an old frame waits for deletion).
QPushButton* button(AccountingScreen& screen, const QString& name)
{
    // Pending events run first because an old frame still holds a button of the same name, which
    // findChild could return instead. For the same reason a button pointer should not be kept
    // across a click that rebuilds the screen.
    kbtest::processEvents();
    return screen.findChild<QPushButton*>(name);
}

class StatementsTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // Waiting here means no restore of the list cache is still running when a test builds its
        // screen.
        kbtest::wait(ListCache::restore());
    }

    // A path other than the balance sheet's is read as profit and loss. A failed call is recorded
    // as a test failure but still returns an empty object, so the figures read from it are 0 and
    // the test goes on.
    QJsonObject get(const QString& path, const QString& from, const QString& to)
    {
        const auto r = kbtest::wait(path == kBs ? api().accountingBalanceSheet(from, to)
                                                : api().accountingProfitLoss(from, to));
        EXPECT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        return r.data().value_or(QJsonObject());
    }

    // Counts from the start of the test across loads, so callers wait for running totals: 1 after
    // opening, 3 after one comparing load, 5 after two.
    int requests(const QString& path) const
    {
        return static_cast<int>(backend->exchanges(path).size());
    }

    // An exchange is open while closedAt is 0. With no exchanges yet this is true at once, so
    // callers pair it with the loading flag or a request count.
    bool settled(const QString& path) const
    {
        for (const books::Exchange& e : backend->exchanges(path)) {
            if (e.closedAt == 0) {
                return false;
            }
        }
        return true;
    }

    // Screens keep a pointer to this; as a member of the fixture it outlives the screens, which
    // are local to the test bodies.
    RetailNavState nav;
};

// A value that is not an array sums to 0, and a row without a balance adds 0.
double sum(const QJsonValue& rows)
{
    double total = 0;
    for (const QJsonValue& r : rows.toArray()) {
        total += r[QStringLiteral("balance")].toDouble();
    }
    return total;
}

TEST_F(StatementsTest, TheStandInsStatementsComeFromTheBooksAndAgree)
{
    backend->addDemoBooks(QDate(2026, 1, 15));
    const QJsonObject sheet = get(kBs, QStringLiteral("2025-01-01"), QStringLiteral("2026-01-15"));
    const double a = sheet[QStringLiteral("assets_total")].toDouble();
    const double l = sheet[QStringLiteral("liabilities_total")].toDouble();
    const double e = sheet[QStringLiteral("equity_total")].toDouble();
    EXPECT_TRUE(sheet[QStringLiteral("balanced")].toBool());
    EXPECT_GT(a, 0);
    // Amounts are added up as doubles, so sums are compared with a small tolerance instead of
    // exactly.
    EXPECT_NEAR(a, l + e, 0.001);
    EXPECT_NEAR(sum(sheet[QStringLiteral("assets")]), a, 0.001);
    EXPECT_NEAR(sum(sheet[QStringLiteral("equity")]), e, 0.001);
    EXPECT_EQ(sheet[QStringLiteral("fy_start_month")].toInt(), 4);

    // Over all of history the profit equals the earnings the sheet carries in equity.
    const QJsonObject all = get(kPl, QStringLiteral("2000-01-01"), QStringLiteral("2026-01-15"));
    const double net = all[QStringLiteral("net_profit")].toDouble();
    EXPECT_NEAR(net, all[QStringLiteral("income_total")].toDouble() -
                         all[QStringLiteral("expense_total")].toDouble(), 0.001);
    EXPECT_NEAR(sum(all[QStringLiteral("income")]), all[QStringLiteral("income_total")].toDouble(),
                0.001);
    double earnings = 0;
    for (const QJsonValue& r : sheet[QStringLiteral("equity")].toArray()) {
        // The earnings row has a text id, so it is found by that and not by its place in the list.
        if (r[QStringLiteral("id")] == QStringLiteral("net_income")) {
            earnings = r[QStringLiteral("balance")].toDouble();
        }
    }
    EXPECT_NEAR(earnings, net, 0.001);
    // Without this check a missing earnings row would leave earnings at 0 and still agree with a
    // profit of 0.
    EXPECT_NE(net, 0);

    // Two halves of a year add up to the whole year.
    const double first = get(kPl, "2025-01-01", "2025-06-30")[QStringLiteral("net_profit")].toDouble();
    // The halves meet between 30 June and 1 July, and both dates of a range count. A day counted
    // twice or left out would show as a difference from the year.
    const double second = get(kPl, "2025-07-01", "2025-12-31")[QStringLiteral("net_profit")].toDouble();
    const double year = get(kPl, "2025-01-01", "2025-12-31")[QStringLiteral("net_profit")].toDouble();
    EXPECT_NEAR(first + second, year, 0.001);

    // One location's sheet is stated without a verdict; bad dates are refused.
    backend->setBooksLocation(2);
    EXPECT_TRUE(get(kBs, "2025-01-01", "2026-01-15")[QStringLiteral("balanced")].isNull());
    // The start lies after the end here. The API is called directly because the get helper would
    // record the refusal as a failure.
    const auto refused = kbtest::wait(api().accountingProfitLoss("2025-02-01", "2025-01-01"));
    EXPECT_FALSE(refused.ok());
}

TEST_F(StatementsTest, TheBalanceSheetShowsTheBooksVerdictAndTiles)
{
    // The books are built for the test clock's current day because the screen is left to choose
    // its own range.
    backend->addDemoBooks(kbtest::clock().now().date());
    AccountingScreen screen(AccountingView::balanceSheet, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading && settled(kBs); }));
    ASSERT_FALSE(screen.error);
    const double a = screen.data[QStringLiteral("assets_total")].toDouble();
    // The expected sentence is built from the figure the screen received, so the test does not
    // depend on the demo amounts.
    EXPECT_TRUE(showsText(&screen, QStringLiteral("Balanced — assets ") + RetailFmt::money(a) +
                                       QStringLiteral(" = liabilities + equity")));
    EXPECT_TRUE(showsText(&screen, QStringLiteral("ASSETS")));
    EXPECT_TRUE(showsText(&screen, RetailFmt::money(a)));
    auto* table = screen.findChild<RDataTable*>(QStringLiteral("bs-table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->options().subtitle, QStringLiteral("As at 2026-01-15"));
    EXPECT_FALSE(table->options().rows.isEmpty());
    // The answer's financial year start is adopted.
    ASSERT_TRUE(kbtest::waitUntil([&] { return api().fiscalYearStartMonth() == 4; }));
}

TEST_F(StatementsTest, ANetLossIsRedAndCollapseAllFoldsBothSections)
{
    const QJsonObject one{{"id", 1}, {"name", "Sales"}, {"balance", 10}, {"sub_type", "income"}};
    const QJsonObject two{{"id", 2}, {"name", "Rent"}, {"balance", 1244.5}, {"sub_type", "rent"}};
    // The figures are made to agree: 10 of income less 1244.5 of expense is -1234.5.
    backend->setAnswer(kPl, Answer::json(200, answerOf(QJsonObject{{"income", QJsonArray{one}},
                                                                   {"expense", QJsonArray{two}},
                                                                   {"income_total", 10},
                                                                   {"expense_total", 1244.5},
                                                                   {"net_profit", -1234.5}})));
    AccountingScreen screen(AccountingView::profitLoss, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading; }));
    EXPECT_TRUE(showsText(&screen, QStringLiteral("NET LOSS")));
    // The tile shows the size of the loss without a sign, because its title already says it is a
    // loss; the result row further down keeps the minus.
    EXPECT_TRUE(showsText(&screen, RetailFmt::money(1234.5)));
    ASSERT_NE(labelNamed(&screen, "pl-result-label"), nullptr);
    EXPECT_EQ(labelNamed(&screen, "pl-result-label")->text(), "Loss for the period");
    EXPECT_EQ(labelNamed(&screen, "pl-result")->text(), RetailFmt::money(-1234.5));
    EXPECT_TRUE(labelNamed(&screen, "pl-result")->styleSheet().contains(r_kit::danger().name()));

    QPushButton* fold = button(screen, QStringLiteral("accountingFold"));
    ASSERT_NE(fold, nullptr);
    EXPECT_TRUE(fold->text().endsWith("Collapse all"));
    fold->click();
    // The set holds the section keys, the same texts that the fold rows carry.
    EXPECT_EQ(screen.folded, (QSet<QString>{"Income", "Expense"}));
    fold = button(screen, QStringLiteral("accountingFold"));
    auto* table = screen.findChild<RDataTable*>(QStringLiteral("pl-table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->options().rows.size(), 2); // one row per section
    EXPECT_TRUE(fold->text().endsWith("Expand all"));
    fold->click();
    // Expanding empties the set, so any group folded by hand would open as well.
    EXPECT_TRUE(screen.folded.isEmpty());
}

TEST_F(StatementsTest, ThePreviousPeriodIsReadAlongsideAndShownAgainstIt)
{
    backend->addDemoBooks(QDate(2024, 4, 15));
    AccountingScreen screen(AccountingView::profitLoss, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading && settled(kPl); }));
    // The screen keeps its range as date-times, hence startOfDay. The members are set directly, so
    // nothing reloads until _load is called.
    screen._start = QDate(2024, 3, 1).startOfDay();
    screen._end = QDate(2024, 3, 31).startOfDay();
    screen.compare = StatementCompare::previousPeriod;
    kbtest::wait(screen._load());
    // The comparison is a separate request, and its figures may arrive after the load itself has
    // finished.
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled(kPl) && !screen.prior.isEmpty(); }));
    QStringList queries;
    for (const books::Exchange& e : backend->exchanges(kPl)) {
        queries << e.query;
    }
    // March has 31 days, so the period before runs from 30 January to 29 February 2024. The
    // opening load's query is in the list too, so the text is looked for among them.
    EXPECT_TRUE(queries.contains("start_date=2024-01-30&end_date=2024-02-29")) << queries.join(' ').toStdString();
    EXPECT_TRUE(screen._comparing());
    EXPECT_TRUE(button(screen, QStringLiteral("accountingCompare"))->text().endsWith("Prior period"));
    auto* table = screen.findChild<RDataTable*>(QStringLiteral("pl-table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->options().subtitle,
              QStringLiteral("2024-03-01 to 2024-03-31 · against 2024-01-30 → 2024-02-29"));
    EXPECT_EQ(table->options().columns.size(), 5);
    EXPECT_NE(labelNamed(&screen, "pl-against"), nullptr);

    // Back to no comparison: the columns go.
    screen.compare = StatementCompare::none;
    kbtest::wait(screen._load());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading; }));
    // The earlier figures must go as well as the columns, or they would be left over for a
    // statement that is no longer compared.
    EXPECT_TRUE(screen.prior.isEmpty());
    kbtest::processEvents();
    table = screen.findChild<RDataTable*>(QStringLiteral("pl-table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->options().columns.size(), 2);
}

TEST_F(StatementsTest, AnOlderComparisonAnswerLandingLastIsDropped)
{
    // The net profit serves as a mark that tells which answer the screen kept.
    const auto pl = [](double net) {
        return Answer::json(200, answerOf(QJsonObject{{"income", QJsonArray{}},
                                                      {"expense", QJsonArray{}},
                                                      {"net_profit", net}}));
    };
    // Without a comparison one read; then each load sends the statement and its comparison,
    // and the first comparing load's answers come last.
    backend->script(kPl, {pl(5), pl(111).after(600), pl(111).after(600), pl(222), pl(222)});
    AccountingScreen screen(AccountingView::profitLoss, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading && settled(kPl); }));
    screen.compare = StatementCompare::previousYear;
    // Started without waiting, because both loads have to be under way at once for their answers
    // to overtake one another.
    diagnostics::safeRun([&screen] { return screen._load(); });
    // The script hands out answers in the order of the requests. The second load must not begin
    // before the first has sent its two, or it would be given the delayed answers.
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests(kPl) == 3; }));
    screen._start = QDate(2025, 1, 1).startOfDay();
    diagnostics::safeRun([&screen] { return screen._load(); });
    // Waiting until all five are closed lets the late 111 answers arrive. Checking sooner would
    // pass even if they were about to overwrite the 222.
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests(kPl) == 5 && settled(kPl); }));
    kbtest::processEvents();
    EXPECT_EQ(screen.prior[QStringLiteral("net_profit")].toDouble(), 222);
    EXPECT_EQ(screen.data[QStringLiteral("net_profit")].toDouble(), 222);
}

TEST_F(StatementsTest, AFailedComparisonReadShowsTheStatementAlone)
{
    // The opening load takes the first answer. The comparing load then sends two requests and gets
    // a 500 for both.
    backend->script(kPl, {Answer::json(200, answerOf(QJsonObject{{"net_profit", 1}})),
                          Answer::json(500, QJsonObject{{"success", false}}),
                          Answer::json(500, QJsonObject{{"success", false}})});
    AccountingScreen screen(AccountingView::profitLoss, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading && settled(kPl); }));
    screen.compare = StatementCompare::previousYear;
    // A prior figure is planted so that the empty check below shows the load cleared it, and not
    // that it was empty from the start.
    screen.prior = QJsonObject{{"net_profit", 9}};
    kbtest::wait(screen._load());
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests(kPl) == 3 && settled(kPl); }));
    kbtest::processEvents();
    // The comparison read failed: no prior figures, no comparison columns, no message.
    EXPECT_TRUE(screen.prior.isEmpty());
    EXPECT_FALSE(screen._comparing());
    // The button still names the comparison that was chosen, even though no comparison is shown.
    EXPECT_TRUE(button(screen, QStringLiteral("accountingCompare"))->text().endsWith("Last year"));
}

} // namespace
