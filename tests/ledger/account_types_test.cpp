// The account type vocabulary: labels, statement groups, the classic classification, the bank
// headings and marking, and the primary-type label.
#include "retail/accounting/account_types.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace {

// An Undefined argument leaves its key out of the object, while a JSON null is written as null, so
// a case can tell a missing key from a null one.
QJsonObject account(const QJsonValue& sub, const QJsonValue& detail = QJsonValue::Undefined)
{
    QJsonObject a;
    if (!sub.isUndefined()) {
        a.insert(QStringLiteral("sub_type"), sub);
    }
    if (!detail.isUndefined()) {
        a.insert(QStringLiteral("detail_type"), detail);
    }
    return a;
}

// The key is a JSON value rather than a string, so a case can also pass a missing value, a null or
// a number.
struct LabelCase {
    const char* name;
    QJsonValue key;
    QString label;
};

class TypeLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(TypeLabel, ReadsTheKey)
{
    // QString's comparison treats a null and an empty string as equal, so an expected QString()
    // means "no label" in either form.
    EXPECT_EQ(accountTypeName(GetParam().key), GetParam().label);
}

// The key is trimmed first; nothing, null, blanks or the word null give no label. A key found in
// the table gets the table's label, with case respected. Any other key in lower-case snake form
// turns into words with one capital, so "prepaid_expenses_2" reads "Prepaid expenses 2". A key
// with capitals comes back as sent: "Cost_of_sale" misses the table entry that "cost_of_sale"
// finds, and is not split into words either.
INSTANTIATE_TEST_SUITE_P(
    Keys, TypeLabel,
    testing::Values(
        LabelCase{"Missing", QJsonValue(QJsonValue::Undefined), QString()},
        LabelCase{"Null", QJsonValue(QJsonValue::Null), QString()},
        LabelCase{"Empty", QStringLiteral(""), QString()},
        LabelCase{"NullTextInBlanks", QStringLiteral(" null "), QString()},
        LabelCase{"TableKeyTrimmed", QStringLiteral("accounts_payable "),
                  QStringLiteral("Accounts Payable (A/P)")},
        LabelCase{"SingularCostOfSale", QStringLiteral("cost_of_sale"),
                  QStringLiteral("Cost of sales")},
        LabelCase{"OwnersEquity", QStringLiteral("owners_equity"), QStringLiteral("Owner's Equity")},
        LabelCase{"SnakeKeyBecomesWords", QStringLiteral("deferred_revenue"),
                  QStringLiteral("Deferred revenue")},
        LabelCase{"SnakeKeyWithDigit", QStringLiteral("prepaid_expenses_2"),
                  QStringLiteral("Prepaid expenses 2")},
        LabelCase{"CapitalsStayAsSent", QStringLiteral("Prepaid_Expenses"),
                  QStringLiteral("Prepaid_Expenses")},
        LabelCase{"TableIsCaseSensitive", QStringLiteral("Cost_of_sale"),
                  QStringLiteral("Cost_of_sale")},
        LabelCase{"WordsStayTrimmed", QStringLiteral("  Prepaid Rent "),
                  QStringLiteral("Prepaid Rent")},
        LabelCase{"Number", QJsonValue(12), QStringLiteral("12")}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// The sub-type and the detail type vary separately, because the group depends on the pair.
struct GroupCase {
    const char* name;
    QJsonValue sub;
    QJsonValue detail;
    QString group;
};

class StatementGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(StatementGroup, NamesTheGroup)
{
    EXPECT_EQ(statementGroupName(account(GetParam().sub, GetParam().detail)), GetParam().group);
}

// Only the exact pair of cash sub-type and "bank_accounts" gives Bank Accounts. One trailing blank
// in the detail is enough to fall back to the sub-type's own label, and a capital in the sub-type
// loses that label as well.
INSTANTIATE_TEST_SUITE_P(
    Accounts, StatementGroup,
    testing::Values(
        GroupCase{"BankAccounts", QStringLiteral("cash_and_cash_equivalents"),
                  QStringLiteral("bank_accounts"), QStringLiteral("Bank Accounts")},
        GroupCase{"PettyCash", QStringLiteral("cash_and_cash_equivalents"),
                  QStringLiteral("petty_cash"), QStringLiteral("Bank and cash equivalents")},
        GroupCase{"CapitalSubTypeNoSpecialCase", QStringLiteral("Cash_And_Cash_Equivalents"),
                  QStringLiteral("bank_accounts"), QStringLiteral("Cash_And_Cash_Equivalents")},
        GroupCase{"DetailWithBlankNoSpecialCase", QStringLiteral("cash_and_cash_equivalents"),
                  QStringLiteral("bank_accounts "), QStringLiteral("Bank and cash equivalents")},
        GroupCase{"NoSubType", QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined),
                  QString()}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

struct ClassicCase {
    const char* name;
    QJsonValue sub;
    QJsonValue detail;
    QString classic;
};

class ClassicType : public testing::TestWithParam<ClassicCase> {};

// The rules are tried in order and the first that fits decides, so changing their order can change
// an account's type.
TEST_P(ClassicType, FirstRuleWins)
{
    EXPECT_EQ(classicAccountType(account(GetParam().sub, GetParam().detail)), GetParam().classic);
}

// Passed through account(), this leaves the key out of the object altogether.
const QJsonValue kNone(QJsonValue::Undefined);

// The detail type is looked at before the sub-type, so Credit_Card wins over current_liabilities.
// Case is ignored but blanks are not, and whole keys are compared: "other_current_liabilities"
// does not meet the rule for "current_liabilities". A key without a rule is split at each
// underscore, every part gets a capital, and the parts are joined by blanks. The empty part in
// "deferred__revenue" therefore leaves two blanks.
INSTANTIATE_TEST_SUITE_P(
    Accounts, ClassicType,
    testing::Values(
        ClassicCase{"CardDetailBeatsSubType", QStringLiteral("current_liabilities"),
                    QStringLiteral("Credit_Card"), QStringLiteral("Credit Card")},
        ClassicCase{"CardSubType", QStringLiteral("credit_card"), kNone, QStringLiteral("Credit Card")},
        ClassicCase{"CashIsBank", QStringLiteral("CASH_AND_CASH_EQUIVALENTS"), kNone,
                    QStringLiteral("Bank")},
        ClassicCase{"Receivable", QStringLiteral("accounts_receivable"), kNone,
                    QStringLiteral("Accounts Receivable")},
        ClassicCase{"CurrentAsset", QStringLiteral("current_assets"), kNone,
                    QStringLiteral("Other Current Asset")},
        ClassicCase{"PlantIsFixed", QStringLiteral("property_plant_and_equipment"), kNone,
                    QStringLiteral("Fixed Asset")},
        ClassicCase{"NonCurrentAsset", QStringLiteral("non_current_assets"), kNone,
                    QStringLiteral("Other Asset")},
        ClassicCase{"Payable", QStringLiteral("accounts_payable"), kNone,
                    QStringLiteral("Accounts Payable")},
        ClassicCase{"CurrentLiability", QStringLiteral("current_liabilities"), kNone,
                    QStringLiteral("Other Current Liability")},
        ClassicCase{"LongTerm", QStringLiteral("non_current_liabilities"), kNone,
                    QStringLiteral("Long Term Liability")},
        ClassicCase{"OwnersEquity", QStringLiteral("owners_equity"), kNone, QStringLiteral("Equity")},
        ClassicCase{"Revenue", QStringLiteral("revenue"), kNone, QStringLiteral("Income")},
        ClassicCase{"OtherIncome", QStringLiteral("other_income"), kNone,
                    QStringLiteral("Other Income")},
        ClassicCase{"PluralCostOfSales", QStringLiteral("cost_of_sales"), kNone,
                    QStringLiteral("Cost of Goods Sold")},
        ClassicCase{"SingularCostOfSaleFallsThrough", QStringLiteral("cost_of_sale"), kNone,
                    QStringLiteral("Cost Of Sale")},
        ClassicCase{"Expense", QStringLiteral("expense"), kNone, QStringLiteral("Expense")},
        ClassicCase{"OtherExpenses", QStringLiteral("other_expenses"), kNone,
                    QStringLiteral("Other Expense")},
        ClassicCase{"Empty", kNone, kNone, QString()},
        ClassicCase{"OtherCurrentLiabilitiesByWords", QStringLiteral("other_current_liabilities"),
                    kNone, QStringLiteral("Other Current Liabilities")},
        ClassicCase{"DoubleUnderscoreKeepsEmptyPart", QStringLiteral("deferred__revenue"), kNone,
                    QStringLiteral("Deferred  Revenue")},
        ClassicCase{"SubTypeNotTrimmed", QStringLiteral("income "), kNone,
                    QStringLiteral("Income ")}),
    [](const testing::TestParamInfo<ClassicCase>& info) { return std::string(info.param.name); });

// Writes all four keys every time, so an account without a parent holds null there and one without
// a detail holds an empty string.
QJsonObject row(const QJsonValue& id, const QJsonValue& parent, const QString& sub,
                const QString& detail)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("parent_account_id"), parent},
                       {QStringLiteral("sub_type"), sub},
                       {QStringLiteral("detail_type"), detail}};
}

// This sub-type classifies an account as Bank, which a heading must be before its sub-accounts
// count.
const QString kCash = QStringLiteral("cash_and_cash_equivalents");

TEST(BankHeadings, AreBankAccountsWithSubAccounts)
{
    // Ids are matched as text, so the parent "1" of row 2 finds the number 1 of row 1. A row that
    // names itself as parent gains no sub-account by it, and an entry that is not an object is
    // passed over.
    const QJsonArray chart{
        row(1, QJsonValue::Null, kCash, QStringLiteral("petty_cash")),           // heading of 2
        row(2, QStringLiteral("1"), kCash, QStringLiteral("petty_cash")),        // under 1
        row(3, 3, kCash, QStringLiteral("petty_cash")),                          // its own parent
        row(4, QJsonValue::Null, QStringLiteral("income"), QString()),           // parent of 5, not bank
        row(5, 4, QStringLiteral("income"), QString()),
        row(6, QStringLiteral("null"), kCash, QStringLiteral("bank_accounts")), // no sub-accounts
        QJsonValue(QStringLiteral("not a map")),
    };
    // The set holds ids as text, whatever form they had in the chart.
    EXPECT_EQ(bankHeadingIds(chart), QSet<QString>{QStringLiteral("1")});
}

TEST(BankMarking, NeedsABankDetailOrAHeading)
{
    // Rows 1 and 7 have the same type and detail; only the sub-account under row 1 sets them
    // apart. Row 9 has a bank detail and a heading as parent, but its income sub-type already
    // rules it out.
    const QJsonArray chart{
        row(1, QJsonValue::Null, kCash, QStringLiteral("petty_cash")),
        row(2, 1, kCash, QStringLiteral("petty_cash")),
        row(7, QJsonValue::Null, kCash, QStringLiteral("petty_cash")),
        row(8, QJsonValue::Null, kCash, QStringLiteral("Checking")),
        row(9, 1, QStringLiteral("income"), QStringLiteral("bank")),
    };
    // Headings are worked out once from the whole chart, because a single row cannot tell whether
    // others stand under it.
    const QSet<QString> headings = bankHeadingIds(chart);
    // Takes a position in the chart, not an id: mark(2) reads the row with id 7.
    const auto mark = [&](int i) { return chartBankType(chart[i].toObject(), headings); };
    EXPECT_EQ(mark(0), QStringLiteral("Bank"));   // the heading itself
    EXPECT_EQ(mark(1), QStringLiteral("Bank"));   // under the heading
    EXPECT_EQ(mark(2), std::nullopt);             // petty cash on its own
    EXPECT_EQ(mark(3), QStringLiteral("Bank"));   // detail compared lower-cased
    EXPECT_EQ(mark(4), std::nullopt);             // not a bank by classification
}

TEST(PrimaryTypeLabel, MapsKnownTypesOnly)
{
    // Known types match in lower case, and both "expense" and "expenses" become Expense. Other
    // text comes back unchanged, blanks included, and an empty type shows as a dash.
    const std::pair<const char*, const char*> cases[] = {
        {"asset", "Asset"},     {"liability", "Liability"}, {"equity", "Equity"},
        {"income", "Income"},   {"expense", "Expense"},     {"expenses", "Expense"},
        {"Asset", "Asset"},     {"Liability ", "Liability "}, {"", "—"},
    };
    for (const auto& [in, out] : cases) {
        // The input is added to the message, since one loop runs every pair and a failure would
        // not say which it was.
        EXPECT_EQ(primaryTypeLabel(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

} // namespace
