/*
 * Checks how the backend's statement JSON becomes table rows and a verdict, by calling plain
 * functions on values without a screen or a backend. One helper builds account objects and another
 * reduces the resulting lines to short texts, so that the order, nesting and folding of a whole
 * table can be compared in one expectation. Later tests add figures of a prior period, the columns
 * they bring, and the sentence that says whether a balance sheet balances. Expected amounts go
 * through the same money formatter as the code, so its format is not fixed here.
 */
#include "retail/accounting/statement_view.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

namespace {

// The id is a JSON value so that a test can pass a number or a text. The two type keys are left
// out when empty, so such an account has no key at all rather than an empty one.
QJsonObject account(const QJsonValue& id, const QString& name, double balance,
                    const QString& subType = {}, const QString& detailType = {})
{
    QJsonObject a{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("balance"), balance}};
    if (!subType.isEmpty()) {
        a.insert(QStringLiteral("sub_type"), subType);
    }
    if (!detailType.isEmpty()) {
        a.insert(QStringLiteral("detail_type"), detailType);
    }
    return a;
}

// "fold:<key>" or "<depth>:<name>", one per line, in table order.
QStringList shape(const QList<StatementLine>& lines)
{
    QStringList out;
    for (const StatementLine& l : lines) {
        // A fold row is named by its key because that is the text the set of folded rows holds; an
        // account row shows its depth, which tells whether it sits under a group.
        out << (l.fold ? QStringLiteral("fold:") + l.key
                       : QString::number(l.depth) + QLatin1Char(':') + l.label);
    }
    return out;
}

// Savings is kept apart from Checking so that grouping has to bring them together. Receivable is
// alone in its type, and the last two have no type and share the group Other.
const QJsonArray kAssets{
    account(1, "Checking", 100, "cash_and_cash_equivalents", "bank_accounts"),
    account(2, "Receivable", 40, "accounts_receivable"),
    account(3, "Savings", 60, "cash_and_cash_equivalents", "bank_accounts"),
    account(4, "Float", 5),
    account(5, "Petty", 7)};

TEST(StatementSection, GroupsAccountsAndFlattensOneAccountGroups)
{
    const QList<StatementLine> lines = statementSection("Assets", kAssets, {}, {});
    EXPECT_EQ(shape(lines), (QStringList{"fold:Assets", "fold:Assets/Bank Accounts", "2:Checking",
                                         "2:Savings", "1:Receivable", "fold:Assets/Other",
                                         "2:Float", "2:Petty"}));
    // The section and group rows add up the listed balances, whatever the backend's totals say.
    EXPECT_DOUBLE_EQ(lines.at(0).figure, 212);
    // Checking 100 and Savings 60 make 160, Float 5 and Petty 7 make 12, and with Receivable 40
    // the section comes to 212.
    EXPECT_DOUBLE_EQ(lines.at(1).figure, 160);
    EXPECT_DOUBLE_EQ(lines.at(5).figure, 12);
}

TEST(StatementSection, FoldingASectionOrAGroupHidesWhatIsUnderIt)
{
    // A group's key is the section's key, a slash and the group's label. Folding the section hides
    // the group's own row too, though its key stays in the set.
    EXPECT_EQ(shape(statementSection("Assets", kAssets, {}, {"Assets", "Assets/Other"})),
              (QStringList{"fold:Assets"}));
    // Unfolding the section shows the groups as they were folded before.
    const QList<StatementLine> lines = statementSection("Assets", kAssets, {}, {"Assets/Other"});
    EXPECT_EQ(shape(lines), (QStringList{"fold:Assets", "fold:Assets/Bank Accounts", "2:Checking",
                                         "2:Savings", "1:Receivable", "fold:Assets/Other"}));
    EXPECT_TRUE(lines.last().folded);
    EXPECT_FALSE(lines.first().folded);
}

TEST(StatementSection, AnEmptyOrMalformedListGivesNoRows)
{
    EXPECT_TRUE(statementSection("Equity", QJsonArray{}, {}, {}).isEmpty());
    // A number in place of the list is treated like an empty list: there is not even a section
    // row.
    EXPECT_TRUE(statementSection("Equity", QJsonValue(5), {}, {}).isEmpty());
    // A bad element inside a good list is skipped by itself, and the account after it still gets
    // its row.
    EXPECT_EQ(shape(statementSection("Equity", QJsonArray{7, account(9, "Capital", 1)}, {}, {})),
              (QStringList{"fold:Equity", "1:Capital"}));
}

TEST(StatementSection, PriorFiguresMatchIdsByTheirText)
{
    // The id is the number 12 in one answer and the text "12" in the other.
    const QJsonObject prior{
        {QStringLiteral("assets"),
         QJsonArray{account("12", "Checking", 80), account(13, "Gone", 999)}},
        {QStringLiteral("income"), QJsonArray{account(12, "Older entry", 1)}}};
    const QHash<QString, double> byId = statementPriorByAccount(prior);
    // Assets come after income, so their entry for 12 replaces the earlier one.
    EXPECT_DOUBLE_EQ(byId.value("12"), 80);
    const QJsonArray current{account(12, "Checking", 100), account(14, "New", 5)};
    const QList<StatementLine> lines = statementSection("Assets", current, byId, {});
    // Only accounts of the current answer count: 13 is in no row and no total.
    ASSERT_EQ(shape(lines), (QStringList{"fold:Assets", "fold:Assets/Other", "2:Checking", "2:New"}));
    // The section's prior total is 80 for account 12 plus 0 for account 14, which has no earlier
    // figure. Counting account 13 would make it 1079.
    EXPECT_DOUBLE_EQ(lines.at(0).priorFigure, 80);
    EXPECT_DOUBLE_EQ(lines.at(2).priorFigure, 80);
    EXPECT_DOUBLE_EQ(lines.at(3).priorFigure, 0);
}

TEST(StatementTable, ComparisonAddsItsColumnsAndFoldRowsFoldOnOpen)
{
    StatementTableInput in;
    in.data = QJsonObject{{QStringLiteral("income"), QJsonArray{account(1, "Sales", 150)}},
                          {QStringLiteral("expense"), QJsonArray{}}};
    QString toggled;
    // Opening a fold row just reports its key through this callback; the rows already built stay
    // as they are.
    in.toggleFold = [&toggled](const QString& key) { toggled = key; };
    RDataTableOptions plain = statementTableOptions(in);
    EXPECT_EQ(plain.columns.size(), 2);
    EXPECT_EQ(plain.columns.at(1).label, "This period");
    // The two rows are the Income section and its one account. The empty expense list adds none.
    ASSERT_EQ(plain.rows.size(), 2);
    plain.rows.at(0).onOpen();
    EXPECT_EQ(toggled, "Income");

    in.comparing = true;
    in.compareLabel = QStringLiteral("Last year");
    // Prior figures are keyed by the id as text, so "1" matches the account whose id is the number
    // 1. From 100 to 150 the change is 50, which is +50.0%.
    in.prior = {{QStringLiteral("1"), 100.0}};
    const RDataTableOptions compared = statementTableOptions(in);
    QStringList labels;
    for (const RColumn& c : compared.columns) {
        labels << c.label;
    }
    EXPECT_EQ(labels, (QStringList{"Account", "This period", "Last year", "Change", "%"}));
    EXPECT_FALSE(compared.columns.last().sortable);
    const RRow& sales = compared.rows.at(1);
    ASSERT_EQ(sales.cells.size(), 5);
    EXPECT_EQ(sales.cells.at(2).text, RetailFmt::money(100));
    EXPECT_EQ(sales.cells.at(3).text, RetailFmt::money(50));
    EXPECT_EQ(sales.cells.at(4).text, "+50.0%");
}

struct VerdictCase {
    const char* name;
    QJsonObject data;
    bool ok;
    // Just the start of the sentence is compared, so what follows it may change without breaking a
    // case.
    QString opening;
};

class BalanceSheetVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(BalanceSheetVerdictTest, SaysWhetherTheSheetBalances)
{
    const StatementVerdict v = balanceSheetVerdict(GetParam().data);
    EXPECT_EQ(v.ok, GetParam().ok);
    EXPECT_TRUE(v.text.startsWith(GetParam().opening)) << v.text.toStdString();
}

// A balanced value of null means no verdict was given and counts as fine, while a missing one
// counts as out of balance. The difference is shown without its sign, so -12.5 reads as 12.5, and
// a missing difference reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, BalanceSheetVerdictTest,
    ::testing::Values(
        VerdictCase{"Withheld",
                    QJsonObject{{"balanced", QJsonValue()}, {"assets_total", 10}},
                    true, "One location on its own need not balance"},
        VerdictCase{"Balanced",
                    QJsonObject{{"balanced", true}, {"assets_total", 10}, {"equity_total", 10}},
                    true, "Balanced — assets " + RetailFmt::money(10) + " = liabilities + equity"},
        VerdictCase{"Off", QJsonObject{{"balanced", false}, {"difference", -12.5}}, false,
                    "OUT OF BALANCE by " + RetailFmt::money(12.5) + " — assets"},
        VerdictCase{"Empty", QJsonObject{}, false, "OUT OF BALANCE by " + RetailFmt::money(0)}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

} // namespace
