// Budget versus actual: the fiscal-year labels and periods, the stand-in's comparison of a budget
// with the ledger, and the screen against it (opening year, the budget-year dialog, the tiles and
// verdicts, the latest answer winning, a failed refresh).
#include "ledger_books_fixture.h"

#include "retail/accounting/accounting_page.h"
#include "retail/accounting/budget_vs_actual_screen.h"
#include "retail/accounting/classes_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/reports/report_period.h"
#include "retail/retail_workspace.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QJsonArray>
#include <QLabel>
#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;
using books::Journal;
using books::JournalLine;

namespace {

// Checks the fiscal-year arithmetic as plain functions, then drives the budget screen against a
// backend whose answers the tests set. The fixture drops the cached comparison and fixes the clock
// at 15 February 2027, a day on which an April year and a calendar year carry different numbers. A
// screen test normally settles the start month, opens the screen, waits for its loading flag to
// clear, then sets the next answer and reloads. Results are read from the widgets on show and from
// the requests the backend recorded. One test skips the screen and posts journals to the backend's
// ledger, to check the figures themselves.
TEST(BudgetRules, FiscalYearsFollowTheStartMonth)
{
    struct Case {
        int year;
        int month;
        const char* label;
        QDate start;
        QDate end;
        const char* periodLabel;
    };
    // A fiscal year is named after the calendar year it starts in: 2026 with month 4 runs from 1
    // April 2026 to 31 March 2027. The March case ends on 29 February 2024, so the last day has to
    // come from the calendar. Month 13 is out of range and gives the January year, and a January
    // year has the bare number as its period label.
    for (const Case& c :
         {Case{2026,
               4,
               "FY2026 (Apr 2026 – Mar 2027)",
               {2026, 4, 1},
               {2027, 3, 31},
               "FY Apr 2026–Mar 2027"},
          Case{2026, 1, "FY2026 (Jan 2026 – Dec 2026)", {2026, 1, 1}, {2026, 12, 31}, "2026"},
          Case{2023,
               3,
               "FY2023 (Mar 2023 – Feb 2024)",
               {2023, 3, 1},
               {2024, 2, 29},
               "FY Mar 2023–Feb 2024"},
          Case{2025, 13, "FY2025 (Jan 2025 – Dec 2025)", {2025, 1, 1}, {2025, 12, 31}, "2025"}}) {
        EXPECT_EQ(budgetYearLabel(c.year, c.month), QString::fromUtf8(c.label));
        const ReportPeriod p = ReportPeriod::fiscalYear(c.year, c.month);
        EXPECT_EQ(p.start, c.start) << c.label;
        EXPECT_EQ(p.end, c.end) << c.label;
        EXPECT_EQ(p.label, QString::fromUtf8(c.periodLabel));
    }
    struct Day {
        int month;
        QDate day;
        int year;
    };
    // A day before the start month belongs to the year that began earlier. With an April start 15
    // February 2027 is still in 2026, while 1 April 2027 opens 2027. With a December start 30
    // November 2026 is the last day of 2025.
    for (const Day& d : {Day{4, {2027, 2, 15}, 2026}, Day{4, {2027, 4, 1}, 2027},
                         Day{1, {2026, 12, 15}, 2026}, Day{12, {2026, 11, 30}, 2025}}) {
        EXPECT_EQ(ReportPeriods(d.month).fiscalYearOf(d.day), d.year)
            << d.day.toString().toStdString();
    }
    // The list runs from the year after the given one down to four years before it, newest first.
    EXPECT_EQ(budgetYearChoices(2026), (QList<int>{2027, 2026, 2025, 2024, 2023, 2022}));
    // Zero counts as ahead, and a single cent below it is already behind.
    EXPECT_EQ(budgetVarianceCaption(0), "ahead of budget");
    EXPECT_EQ(budgetVarianceCaption(-0.01), "behind budget");
    // The tone changes at half a cent, with the limit itself included on both sides: 0.004 would
    // print as 0.00 and stays neutral, while 0.005 and -0.005 take a colour.
    EXPECT_EQ(budgetTone(0.004), BudgetTone::neutral);
    EXPECT_EQ(budgetTone(0.005), BudgetTone::good);
    EXPECT_EQ(budgetTone(-0.005), BudgetTone::bad);
}

class BudgetBooks : public journaltest::JournalBooksTest {
protected:
    void SetUp() override
    {
        JournalBooksTest::SetUp();
        // The screen can fall back on a cached comparison, so a copy left by an earlier test could
        // otherwise fill this one.
        ListCache::invalidate(QStringLiteral("acct_bva"));
        // This day is in fiscal 2026 for an April start and in 2027 for a January one, so the year
        // a screen opens on shows which start month it used.
        kbtest::clock().setWallTime(QDateTime(QDate(2027, 2, 15), QTime(10, 0)));
    }

    // Adopts the month as the JSON value a server would send. The assertion ends this helper
    // alone, not the calling test, which carries on with the failure recorded.
    void startMonth(int month)
    {
        kbtest::wait(api().adoptFiscalYearStart(QJsonValue(month)));
        ASSERT_EQ(api().fiscalYearStartMonth(), month);
    }

    // Returns once the first load has ended, so a test can set new answers without the opening
    // request using them up. The screen is given pointers to the fixture's nav and window; held as
    // a local of the test, it is destroyed before them.
    std::unique_ptr<BudgetVsActualScreen> openScreen()
    {
        auto screen = std::make_unique<BudgetVsActualScreen>(&nav, &window);
        screen->resize(1000, 640);
        screen->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !screen->_loading; }));
        return screen;
    }

    // The query of the newest comparison request. With nothing sent it is an empty query, whose
    // values read as empty text, so a comparison fails instead of reading past an empty list.
    QUrlQuery lastQuery()
    {
        const auto sent = backend->exchanges("accounting/budget-vs-actual");
        return sent.isEmpty() ? QUrlQuery() : QUrlQuery(sent.last().query);
    }

    // Ask for the frame again after a load instead of keeping the pointer, because a load can
    // rebuild it.
    AccountingPage* frame(BudgetVsActualScreen& screen)
    {
        return qobject_cast<AccountingPage*>(screen.frame());
    }

    const RDataTableOptions& table(BudgetVsActualScreen& screen)
    {
        QCoreApplication::processEvents(); // a rebuilt frame is shown on the next turn
        auto* t = shown<RDataTable>(&screen, QStringLiteral("budgetTable"));
        EXPECT_NE(t, nullptr);
        // The function returns a reference, so the empty options used when no table is found must
        // outlive the call.
        static const RDataTableOptions none;
        return t ? t->options() : none;
    }

    // A tile that is not on show is recorded as a failure under its object name, and null is
    // returned.
    RStatTile* tile(BudgetVsActualScreen& screen, const char* name)
    {
        QCoreApplication::processEvents(); // a rebuilt frame is shown on the next turn
        RStatTile* found = shown<RStatTile>(&screen, QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Wraps the data in the success envelope. The delay lets an earlier request be answered after
    // a later one.
    static Answer answer(const QJsonObject& data, int delayMs = 0)
    {
        return Answer::json(200, QJsonObject{{"success", 1}, {"data", data}}).after(delayMs);
    }

    // Posts one journal, whose lines give account, debit and credit in cents. A journal the ledger
    // refuses fails here, not later as a puzzling figure.
    void post(const QDate& date, QList<JournalLine> lines)
    {
        Journal j;
        j.kind = "journal";
        j.date = date;
        j.lines = std::move(lines);
        ASSERT_TRUE(backend->ledger().post(j));
    }

    // Belongs to the fixture so that it outlives the screens that point at it.
    RetailNavState nav;
};

TEST_F(BudgetBooks, OpensOnTodaysFiscalYearAndTheDialogOffersNextYearBackToFourYearsAgo)
{
    // The month has to be in place before the screen opens, since the opening year and dates are
    // worked out from it.
    startMonth(4);
    auto screen = openScreen();
    EXPECT_EQ(screen->_fy, 2026);
    EXPECT_EQ(screen->_start, QDateTime(QDate(2026, 4, 1), QTime(0, 0)));
    // The running year is asked up to today, 15 February 2027, and not to its last day, 31 March.
    EXPECT_EQ(screen->_end.date(), QDate(2027, 2, 15));
    EXPECT_EQ(lastQuery().queryItemValue("start_date"), "2026-04-01");
    EXPECT_EQ(lastQuery().queryItemValue("end_date"), "2027-02-15");
    // The budget year travels as a value of its own beside the dates, which is what lets the
    // period change later without it.
    EXPECT_EQ(lastQuery().queryItemValue("financial_year"), "2026");
    EXPECT_TRUE(frame(*screen)->subtitleLabel()->toolTip().endsWith(
        "against the FY2026 (Apr 2026 – Mar 2027) budget"));
    auto* year = qobject_cast<RButton*>(screen->yearButton());
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->label(), "Budget year FY2026");
    // The start month was known: no catalogue request.
    EXPECT_TRUE(backend->exchanges("reports/catalogue").isEmpty());

    // The call stays pending until a year is clicked, so its result is kept and waited for after
    // the click. Waiting here would block with the dialog open.
    auto asking = screen->askYear();
    QList<KitButton*> choices;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Each poll starts from an empty list; otherwise buttons found while the dialog was still
        // filling would be counted twice.
        choices.clear();
        // Counting down puts 2027 at index 0, the current 2026 at 1 and 2024 at 3, the positions
        // used below.
        for (int y = 2027; y >= 2022; --y) {
            if (auto* b = shown<KitButton>(&window, QStringLiteral("budgetYear%1").arg(y))) {
                choices.append(b);
            }
        }
        return choices.size() == 6;
    }));
    EXPECT_EQ(choices.first()->labelWidget()->text(), "FY2027 (Apr 2027 – Mar 2028)");
    for (KitButton* b : choices) {
        // Bold marks the year in force, FY2026 at index 1, and no other.
        EXPECT_EQ(b->labelWidget()->font().bold(), b == choices.at(1))
            << b->objectName().toStdString();
    }
    // FY2024: the whole of that year, asked as 2024.
    choices.at(3)->click();
    kbtest::wait(std::move(asking));
    // The loading flag may still be clear from the previous load, so the wait also asks for the
    // new year in the latest request.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return !screen->_loading && lastQuery().queryItemValue("financial_year") == "2024";
    }));
    EXPECT_EQ(screen->_start.date(), QDate(2024, 4, 1));
    // A finished year is asked to its very end, unlike the running one, which stops at today.
    EXPECT_EQ(screen->_end.date(), QDate(2025, 3, 31));
    EXPECT_EQ(lastQuery().queryItemValue("end_date"), "2025-03-31");
    // A new period keeps the budget year.
    screen->setPeriod(QDate(2024, 6, 1), QDate(2024, 6, 30));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return lastQuery().queryItemValue("start_date") == "2024-06-01"; }));
    EXPECT_EQ(lastQuery().queryItemValue("financial_year"), "2024");
}

TEST_F(BudgetBooks, WhileTheStartMonthIsJanuaryTheCatalogueNamesTheCompanysOwn)
{
    // The month arrives as the text "4" and has to be adopted as the number 4.
    backend->setCatalogueStartMonth(QJsonValue("4"));
    auto screen = openScreen();
    // The opening wait may end on a load for the calendar year, so this one asks for the corrected
    // year as well as a clear loading flag.
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->_fy == 2026 && !screen->_loading; }));
    EXPECT_EQ(backend->exchanges("reports/catalogue").size(), 1);
    EXPECT_EQ(api().fiscalYearStartMonth(), 4);
    EXPECT_EQ(screen->_start.date(), QDate(2026, 4, 1));
    EXPECT_EQ(lastQuery().queryItemValue("financial_year"), "2026");
    EXPECT_EQ(lastQuery().queryItemValue("start_date"), "2026-04-01");
}

TEST_F(BudgetBooks, AFailedOrJanuaryCatalogueLeavesTheCalendarYear)
{
    // Two rounds: a catalogue that fails with 500, and, where the optional is empty, one that
    // answers January.
    for (const std::optional<Answer>& fail :
         {std::optional<Answer>(Answer::json(500, QJsonObject{{"msg", "Down"}})),
          std::optional<Answer>()}) {
        // The counts below are for one round, so the requests of the previous round have to go.
        backend->clearExchanges();
        if (fail) {
            backend->setAnswer("reports/catalogue", *fail);
        } else {
            // The error set in the first round would otherwise answer the second as well.
            backend->clearAnswer("reports/catalogue");
            backend->setCatalogueStartMonth(QJsonValue(1));
        }
        auto screen = openScreen();
        ASSERT_TRUE(kbtest::waitUntil([&] {
            const auto asked = backend->exchanges("reports/catalogue");
            // A status other than 0 means the answer is in, not merely that the request went out.
            return asked.size() == 1 && asked.first().status != 0;
        }));
        // Leaves time for a second comparison request to appear. Without the pause, the count of
        // one below could pass before an unwanted reload was sent.
        QTest::qWait(100);
        EXPECT_EQ(screen->_fy, 2027);
        EXPECT_EQ(screen->_start.date(), QDate(2027, 1, 1));
        EXPECT_EQ(api().fiscalYearStartMonth(), 1);
        EXPECT_EQ(backend->exchanges("accounting/budget-vs-actual").size(), 1);
    }
}

TEST_F(BudgetBooks, TheCatalogueAdoptsItsMonthAndListsOnlyItsReports)
{
    // The month stands beside the list, not inside it. Of the two entries the number 5 is no
    // report and is dropped, which leaves one.
    backend->setAnswer(
        "reports/catalogue",
        Answer::json(200, QJsonObject{{"fy_start_month", 7},
                                      {"data", QJsonArray{QJsonObject{{"id", "pl"}}, 5}}}));
    const auto r = kbtest::wait(api().reportCatalogue());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.data()->size(), 1);
    EXPECT_EQ(api().fiscalYearStartMonth(), 7);
    // A body that is not an object: no reports, the month as it was.
    backend->setAnswer("reports/catalogue", Answer::json(200, QJsonArray{1, 2}));
    const auto bare = kbtest::wait(api().reportCatalogue());
    ASSERT_TRUE(bare.ok());
    EXPECT_TRUE(bare.data()->isEmpty());
    EXPECT_EQ(api().fiscalYearStartMonth(), 7);
}

TEST_F(BudgetBooks, TilesAndVerdictsAreTheBackendsAndNeverTheSign)
{
    startMonth(4);
    // Without a budget the budget and variance tiles show a dash instead of zero, while the actual
    // profit is still given.
    backend->setAnswer("accounting/budget-vs-actual",
                       answer(QJsonObject{{"has_budget", false},
                                          {"totals", QJsonObject{{"actual_profit", 150}}}}));
    auto screen = openScreen();
    EXPECT_EQ(tile(*screen, "budgetTileBudget")->valueText()->text(), "—");
    EXPECT_EQ(tile(*screen, "budgetTileVariance")->valueText()->text(), "—");
    EXPECT_EQ(tile(*screen, "budgetTileVariance")->subText()->text(), "no budget to compare");
    EXPECT_EQ(tile(*screen, "budgetTileActual")->valueText()->text(), RetailFmt::money(150));
    EXPECT_EQ(shown<QWidget>(screen.get(), "budgetUnbudgeted"), nullptr);

    // Covers uneven rows: a budget sent as text, a Rent row without a verdict, an Odd row with an
    // unusable id and actual, and an entry that is not an object.
    const QJsonArray rows{QJsonObject{{"account_id", 18},
                                      {"account", "Sales"},
                                      {"type", "income"},
                                      {"budget", "100"},
                                      {"actual", 120},
                                      {"variance", 20},
                                      {"favourable", true}},
                          QJsonObject{{"account_id", 22},
                                      {"account", "Rent"},
                                      {"type", "expense"},
                                      {"budget", 50},
                                      {"actual", 50},
                                      {"variance", 0}},
                          QJsonObject{{"account_id", "x"},
                                      {"account", "Odd"},
                                      {"type", "other"},
                                      {"actual", "abc"},
                                      {"unbudgeted", true}},
                          QJsonValue("not a row")};
    backend->setAnswer("accounting/budget-vs-actual",
                       answer(QJsonObject{{"rows", rows},
                                          {"totals", QJsonObject{{"budget_profit", 50},
                                                                 {"actual_profit", 49.99},
                                                                 {"profit_variance", -0.01}}},
                                          {"unbudgeted_accounts", 3}}));
    kbtest::wait(screen->_load());
    EXPECT_EQ(tile(*screen, "budgetTileVariance")->subText()->text(), "behind budget");
    QWidget* banner = shown<QWidget>(screen.get(), "budgetUnbudgeted");
    ASSERT_NE(banner, nullptr);
    bool startsWithCount = false;
    for (QLabel* l : banner->findChildren<QLabel*>()) {
        startsWithCount = startsWithCount || l->text().startsWith("3 account(s) had activity");
    }
    // The count is the answer's own 3, although a single row here carries the unbudgeted flag.
    EXPECT_TRUE(startsWithCount);

    const RDataTableOptions& t = table(*screen);
    // Four entries were sent; the one that is plain text makes no row.
    ASSERT_EQ(t.rows.size(), 3);
    struct Expected {
        const char* type;
        const char* verdict;
        int key;
    };
    // A type other than income reads as "Expense", so Odd's "other" does too, and a row without a
    // verdict reads as "Adverse". The verdict column sorts by 1 for favourable and 0 for adverse.
    const QList<Expected> expected{
        {"Income", "Favourable", 1}, {"Expense", "Adverse", 0}, {"Expense", "Adverse", 0}};
    const QColor red = pillColors(RPillKind::overdue).text;
    for (int i = 0; i < 3; ++i) {
        const RRow& r = t.rows.at(i);
        EXPECT_EQ(r.cells.at(1).text, expected[i].type) << i;
        EXPECT_EQ(r.cells.at(5).text, expected[i].verdict) << i;
        EXPECT_EQ(r.sortKeys->at(5).toInt(), expected[i].key) << i;
    }
    // Variance 0 without `favourable`: a red 0.00 and "Adverse".
    EXPECT_EQ(t.rows.at(1).cells.at(4).text, RetailFmt::money(0));
    EXPECT_EQ(t.rows.at(1).cells.at(4).color, red);
    // Odd carries no usable amounts, and the cell still shows zero as money.
    EXPECT_EQ(t.rows.at(2).cells.at(3).text, RetailFmt::money(0));

    // Profit variance 0 reads as ahead of budget.
    backend->setAnswer("accounting/budget-vs-actual",
                       answer(QJsonObject{{"totals", QJsonObject{{"profit_variance", 0}}}}));
    kbtest::wait(screen->_load());
    EXPECT_EQ(tile(*screen, "budgetTileVariance")->subText()->text(), "ahead of budget");
}

TEST_F(BudgetBooks, TheStandInComparesItsBudgetWithTheLedger)
{
    startMonth(4);
    backend->setFiscalYearStartMonth(4);
    post({2026, 5, 3}, {{"Operating Chequing", 80000, 0, {}}, {"Sales", 0, 80000, {}}});
    post({2026, 5, 5}, {{"Rent", 120000, 0, {}}, {"Operating Chequing", 0, 120000, {}}});
    post({2026, 5, 9}, {{"Flyers", 6500, 0, {}}, {"Business Card", 0, 6500, {}}});
    // Whole-year budgets by account id: 3650 for Sales (18) and 7300 for Rent (22). Flyers is left
    // out on purpose and must come back as unbudgeted.
    backend->setBudget(2026, QMap<int, double>{{18, 3650}, {22, 7300}});
    const auto r = kbtest::wait(api().accountingBudgetVsActual("2026-05-01", "2026-05-10", 2026));
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    const QJsonObject data = *r.data();
    QHash<QString, QJsonObject> byName;
    for (const QJsonValue& v : data["rows"].toArray()) {
        byName.insert(v["account"].toString(), v.toObject());
    }
    // Ten days of a 365-day year.
    EXPECT_DOUBLE_EQ(byName["Sales"]["budget"].toDouble(), 100);
    // The 80000 cents credited to Sales read back as 800.
    EXPECT_DOUBLE_EQ(byName["Sales"]["actual"].toDouble(), 800);
    EXPECT_EQ(byName["Sales"]["favourable"], QJsonValue(true));
    // For an expense the variance is budget less actual: Rent's share is 7300 × 10 / 365 = 200,
    // and 200 - 1200 = -1000, so overspending comes out negative.
    EXPECT_DOUBLE_EQ(byName["Rent"]["variance"].toDouble(), -1000);
    EXPECT_EQ(byName["Rent"]["favourable"], QJsonValue(false));
    EXPECT_EQ(byName["Flyers"]["unbudgeted"], QJsonValue(true));
    EXPECT_EQ(data["unbudgeted_accounts"].toInt(), 1);
    // Actual profit is 800 - 1200 - 65 = -465 and budgeted profit is 100 - 200 = -100, which gives
    // -365. Flyers has no budget but still lowers the actual side.
    EXPECT_DOUBLE_EQ(data["totals"]["profit_variance"].toDouble(), 800 - 1200 - 65 - (100 - 200));

    // A budget with no accounts in it counts as no budget.
    backend->setBudget(2025, {});
    const auto none =
        kbtest::wait(api().accountingBudgetVsActual("2025-05-01", "2025-05-10", 2025));
    EXPECT_EQ(none.data()->value("has_budget"), QJsonValue(false));
}

TEST_F(BudgetBooks, TheLatestPeriodWinsOverASlowerEarlierAnswer)
{
    startMonth(4);
    auto screen = openScreen();
    // Set after the opening load, so that load does not use up an answer. The answers go out in
    // request order: May gets the one held back for 400 ms, June the immediate one.
    backend->script("accounting/budget-vs-actual",
                    {answer(QJsonObject{{"note", "old period"}}, 400),
                     answer(QJsonObject{{"note", "new period"}})});
    screen->setPeriod(QDate(2026, 5, 1), QDate(2026, 5, 31));
    screen->setPeriod(QDate(2026, 6, 1), QDate(2026, 6, 30));
    // Waits for the opening request plus the two new ones, and for May's late answer at index 1 to
    // have arrived. Checked any earlier, the test would pass before the old answer had a chance to
    // overwrite the new one.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return backend->exchanges("accounting/budget-vs-actual").size() == 3 &&
               backend->exchanges("accounting/budget-vs-actual").at(1).status == 200;
    }));
    EXPECT_EQ(frame(*screen)->introLabel()->text(), "new period");
    EXPECT_TRUE(frame(*screen)->subtitleLabel()->toolTip().startsWith("2026-06-01 → 2026-06-30"));
}

TEST_F(BudgetBooks, AFailedRefreshOverTheCachedCopyShowsTheStaleBanner)
{
    startMonth(4);
    auto screen = openScreen();
    EXPECT_EQ(frame(*screen)->staleBanner(), nullptr);
    // The opening load has left a good copy in the cache; from here on the request fails.
    backend->setAnswer("accounting/budget-vs-actual",
                       Answer::json(500, QJsonObject{{"msg", "Down"}}));
    kbtest::wait(screen->_load());
    EXPECT_TRUE(screen->_stale);
    ASSERT_NE(frame(*screen)->staleBanner(), nullptr);
    // With a cached copy to show, the failure sets the stale flag and not the error, and the rows
    // stay.
    EXPECT_FALSE(screen->_error.has_value());
    EXPECT_FALSE(table(*screen).rows.isEmpty());
}

TEST_F(BudgetBooks, ARowOpensItsAccountsLedgerOverThePeriod)
{
    startMonth(4);
    auto screen = openScreen();
    // An id that is not a number opens nothing, while the text "22" below is accepted as one.
    screen->_openAccount(QJsonObject{{"account_id", "x"}, {"account", "Odd"}});
    EXPECT_FALSE(nav.isDrilledIn());
    screen->_openAccount(QJsonObject{{"account_id", "22"}});
    ASSERT_TRUE(nav.isDrilledIn());
    EXPECT_EQ(nav.topDrill().title(), "Account");
}

TEST_F(BudgetBooks, TheWorkspaceOpensTheBudgetAndClassesScreensForTheirSubTabs)
{
    startMonth(4);
    // Follows the workspace's own route from sub-tab name to choice to widget. The cast then
    // proves which class was built, and the test owns the widget.
    const RetailScreenChoice budget = RetailWorkspace::_tabScreen(
        RetailModule::accounting, QStringLiteral("budget"), std::nullopt);
    const std::unique_ptr<QWidget> budgetScreen(RetailWorkspace::screenFor(budget, &nav));
    auto* budgetView = qobject_cast<BudgetVsActualScreen*>(budgetScreen.get());
    ASSERT_NE(budgetView, nullptr);
    const RetailScreenChoice classes = RetailWorkspace::_tabScreen(
        RetailModule::accounting, QStringLiteral("classes"), std::nullopt);
    const std::unique_ptr<QWidget> classesScreen(RetailWorkspace::screenFor(classes, &nav));
    auto* classesView = qobject_cast<ClassesScreen*>(classesScreen.get());
    ASSERT_NE(classesView, nullptr);
    // Let their first loads finish before the books go.
    EXPECT_TRUE(kbtest::waitUntil([&] { return !budgetView->_loading && !classesView->_loading; }));
}

} // namespace
