// The chart of accounts kept for the pickers: its freshness, its one read at a time, forgetting,
// and the deposit and expense orders.
#include "../retail/books_fixture.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"

#include <QJsonArray>

using books::Answer;
using namespace std::chrono_literals;

namespace {

// Checks the picker orders as plain functions, then the cache that holds the chart for them. In
// the cache tests load answers at once from kept rows, even stale ones, and refreshes them behind
// the caller, while fresh waits for a read when they are stale. Forgetting makes the rows stale
// and cuts off a read that is under way. Time is the test clock, moved by hand, and the number of
// requests sent shows when a read really went out.
QJsonObject account(const QJsonValue& id, const QString& name, const QString& type)
{
    return QJsonObject{{"id", id}, {"name", name}, {"account_primary_type", type}};
}

// A row without a name gives an empty entry, so it still shows its place in the order.
QStringList namesOf(const QJsonArray& rows)
{
    QStringList names;
    for (const QJsonValue& r : rows) {
        names << r.toObject().value("name").toString();
    }
    return names;
}

// ---- The orders, without a display

struct RankCase {
    const char* type;
    int deposit;
    int expense;
};

class ChartRankTest : public ::testing::TestWithParam<RankCase> {};

TEST_P(ChartRankTest, RanksThePrimaryType)
{
    const RankCase& c = GetParam();
    const QJsonObject row = account(1, "A", QString::fromUtf8(c.type));
    EXPECT_EQ(ChartForPicking::depositRank(row), c.deposit);
    EXPECT_EQ(ChartForPicking::_rank(row), c.expense);
}

// Deposits put income first, then expenses, then the rest. Expenses put expenses first, then cost
// of goods sold, then assets, then the rest. Case is ignored, and both "expense" and "expenses"
// are accepted.
INSTANTIATE_TEST_SUITE_P(Types, ChartRankTest,
                         ::testing::Values(RankCase{"income", 0, 3}, RankCase{"other_income", 0, 3},
                                           RankCase{"Revenue", 0, 3}, RankCase{"expenses", 1, 0},
                                           RankCase{"Expense", 1, 0},
                                           RankCase{"cost_of_goods_sold", 2, 1},
                                           RankCase{"asset", 2, 2}, RankCase{"assets", 2, 2},
                                           RankCase{"liability", 2, 3}, RankCase{"equity", 2, 3},
                                           RankCase{"", 2, 3}),
                         [](const auto& info) {
                             const std::string t = info.param.type;
                             // The test framework does not allow an empty name, so the empty type
                             // needs one.
                             return t.empty() ? std::string("none") : t;
                         });

TEST(ChartOrderTest, DepositAndExpenseListsLeaveOutAndOrderByRankThenName)
{
    const QJsonArray rows{
        account(12, "Checking", "asset"),
        account("7", "bank", "asset"),
        account(3, "Zeta", "asset"),
        account(4, "Rent", "expenses"),
        account(5, "Sales", "other_income"),
        account(6, "Loan", "liability"),
        account(8, "Cost of sales", "cost_of_goods_sold"),
        account("x", "Odd id", "equity"),
        QJsonObject{{"id", 9}, {"account_primary_type", "income"}}, // no name: reads "null"
    };
    // Excluding 12 takes out Checking. Sales comes before the nameless row because that one sorts
    // as "null", and a capital S precedes a small n.
    EXPECT_EQ(namesOf(ChartForPicking::depositRows(rows, {12})),
              QStringList({"Sales", "", "Rent", "Cost of sales", "Loan", "Odd id", "Zeta", "bank"}));
    // Upper case before lower case; a row whose id is not an integer goes when none is excluded.
    EXPECT_EQ(namesOf(ChartForPicking::expenseRows(rows, std::nullopt)),
              QStringList({"Rent", "Cost of sales", "Checking", "Zeta", "bank", "Loan", "Sales",
                           ""}));
    // The number 7 excludes bank, whose id is the text "7", and with an exclusion given the row
    // with id "x" stays in.
    EXPECT_EQ(namesOf(ChartForPicking::expenseRows(rows, 7)),
              QStringList({"Rent", "Cost of sales", "Checking", "Zeta", "Loan", "Odd id", "Sales",
                           ""}));
}

// ---- The cache against the books stand-in

QJsonObject chartReply(const QJsonArray& rows)
{
    return QJsonObject{{"success", true}, {"data", rows}};
}

const QJsonArray kFirst{account(7, "Checking", "asset"), QJsonValue(5), account("8", "Rent", "expenses")};
// Drops account 8 and adds 9, so looking up those two ids tells which read is in place.
const QJsonArray kSecond{account(7, "Checking", "asset"), account(9, "Fuel", "expenses")};

class ChartForPickingTest : public retailtest::BooksTest {
protected:
    int requests() const
    {
        return static_cast<int>(backend->exchanges(QStringLiteral("accounting/accounts")).size());
    }
    void answers(const QList<Answer>& list)
    {
        backend->script(QStringLiteral("accounting/accounts"), list);
    }
};

TEST_F(ChartForPickingTest, ServesFreshRowsFromMemoryAndRefreshesStaleOnesBehind)
{
    answers({Answer::json(200, chartReply(kFirst)), Answer::json(200, chartReply(kSecond))});
    ChartForPicking chart;
    // Looking up a row before the first read finds nothing and does not wait for one.
    EXPECT_FALSE(chart.rowFor(7));
    const QJsonArray first = kbtest::wait(chart.load());
    EXPECT_EQ(namesOf(first), QStringList({"Checking", "Rent"})); // the non-object is skipped
    ASSERT_EQ(requests(), 1);
    EXPECT_EQ(backend->exchanges(QStringLiteral("accounting/accounts")).first().query,
              "only_active=1&no_balances=1");
    // Ids compare by their text, a number's and a text's alike.
    EXPECT_EQ(chart.rowFor(7)->value("name").toString(), "Checking");
    EXPECT_EQ(chart.rowFor(8)->value("name").toString(), "Rent");
    EXPECT_FALSE(chart.rowFor(70));

    kbtest::clock().advance(10s);
    // Ten seconds after the read the rows still count as fresh, so no second request goes out.
    EXPECT_EQ(namesOf(kbtest::wait(chart.load())), QStringList({"Checking", "Rent"}));
    EXPECT_EQ(requests(), 1);

    kbtest::clock().advance(21s); // 31 s after the read
    // At 31 seconds the caller still gets the old rows at once; the new ones arrive behind it,
    // which the two waits below follow.
    EXPECT_EQ(namesOf(kbtest::wait(chart.load())), QStringList({"Checking", "Rent"}));
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests() == 2; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return chart.rowFor(9).has_value(); }));
    EXPECT_EQ(namesOf(kbtest::wait(chart.load())), QStringList({"Checking", "Fuel"}));
    // The refresh has renewed the time of the rows, so this load needed no third request.
    EXPECT_EQ(requests(), 2);

    // The ordered lists come from the same rows.
    EXPECT_EQ(namesOf(kbtest::wait(chart.forExpenses())), QStringList({"Fuel", "Checking"}));
    EXPECT_EQ(namesOf(kbtest::wait(chart.forDeposits({7}))), QStringList({"Fuel"}));
}

TEST_F(ChartForPickingTest, CallersDuringAReadShareIt)
{
    // The 300 ms delay keeps the one read open while all three callers ask.
    answers({Answer::json(200, chartReply(kFirst)).after(300)});
    ChartForPicking chart;
    QList<QJsonArray> got;
    for (int i = 0; i < 3; ++i) {
        chart.load().then([&got](const QJsonArray& rows) { got << rows; });
    }
    ASSERT_TRUE(kbtest::waitUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(requests(), 1);
    for (const QJsonArray& rows : got) {
        EXPECT_EQ(namesOf(rows), QStringList({"Checking", "Rent"}));
    }
}

TEST_F(ChartForPickingTest, ForgetDuringAReadKeepsNothingOfIt)
{
    answers({Answer::json(200, chartReply(kFirst)).after(300),
             Answer::json(200, chartReply(kSecond))});
    ChartForPicking chart;
    std::optional<QJsonArray> early;
    chart.load().then([&early](const QJsonArray& rows) { early = rows; });
    // The request must be out before forget is called, otherwise there would be no read under way
    // to cut off.
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests() == 1; }));
    chart.forget();
    // Starts a read of its own instead of joining the forgotten one, and its answer comes first
    // because the other is held back for 300 ms.
    const QJsonArray after = kbtest::wait(chart.fresh());
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(namesOf(after), QStringList({"Checking", "Fuel"}));
    // Waits for the late answer, since the checks below prove nothing until it has had its chance
    // to replace the newer rows.
    ASSERT_TRUE(kbtest::waitUntil([&] { return early.has_value(); }));
    // The forgotten read answers its own caller but leaves the newer rows in place.
    EXPECT_FALSE(chart.rowFor(8));
    EXPECT_TRUE(chart.rowFor(9));
    EXPECT_EQ(namesOf(kbtest::wait(chart.load())), QStringList({"Checking", "Fuel"}));
    EXPECT_EQ(requests(), 2);

    // After forget the kept rows still answer load at once, while fresh waits for a read.
    answers({Answer::json(200, chartReply(kFirst))});
    chart.forget();
    EXPECT_EQ(namesOf(kbtest::wait(chart.load())), QStringList({"Checking", "Fuel"}));
    ASSERT_TRUE(kbtest::waitUntil([&] { return chart.rowFor(8).has_value(); }));
    EXPECT_EQ(requests(), 3);
}

TEST_F(ChartForPickingTest, AFailedReadAnswersWhatIsKeptAndIsTriedAgain)
{
    // Used in this order: a failure with nothing kept, a good read, a failure over kept rows, and
    // a success without a list.
    answers({Answer::json(500, QJsonObject{{"msg", "down"}}),
             Answer::json(200, chartReply(kFirst)),
             Answer::json(500, QJsonObject{{"msg", "down"}}),
             Answer::json(200, QJsonObject{{"success", true}})});
    ChartForPicking chart;
    EXPECT_TRUE(kbtest::wait(chart.load()).isEmpty());
    // The empty answer is kept without a time, so the next load asks again behind it.
    EXPECT_TRUE(kbtest::wait(chart.load()).isEmpty());
    ASSERT_TRUE(kbtest::waitUntil([&] { return chart.rowFor(7).has_value(); }));
    EXPECT_EQ(requests(), 2);

    kbtest::clock().advance(31s);
    // When the read fails, fresh falls back to the rows already kept.
    EXPECT_EQ(namesOf(kbtest::wait(chart.fresh())), QStringList({"Checking", "Rent"}));
    EXPECT_EQ(requests(), 3);
    // Still stale after the failure: the next read goes out, and an answer without a list is a
    // success with no rows.
    EXPECT_TRUE(kbtest::wait(chart.fresh()).isEmpty());
    EXPECT_EQ(requests(), 4);
    // Unlike a failure, the empty success is kept with its time, so this load sends nothing
    // although the list is empty.
    EXPECT_TRUE(kbtest::wait(chart.load()).isEmpty());
    EXPECT_EQ(requests(), 4);
}

TEST_F(ChartForPickingTest, AnInstanceDroppedDuringItsReadLeavesTheReadHarmless)
{
    answers({Answer::json(200, chartReply(kFirst)).after(200)});
    std::optional<QJsonArray> got;
    {
        // Leaves scope well before the 200 ms answer arrives, yet its caller must still get the
        // rows.
        ChartForPicking oneOff;
        oneOff.load().then([&got](const QJsonArray& rows) { got = rows; });
    }
    ASSERT_TRUE(kbtest::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(namesOf(*got), QStringList({"Checking", "Rent"}));
}

} // namespace
