// The chart's rows and their order, what an account row means, merge candidates and the trial
// balance's verdict texts.
#include "retail/accounting/chart_rows.h"

#include "retail/accounting/accounting_screen.h"

#include "retail/services/retail_fmt.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Builds one account row as the backend would send it. The parent is a raw JSON value so that a
// test can pass a number, a null or the text "null". An empty status leaves the key out of the
// row, which is a different case from a status that is there but null.
QJsonObject acct(int id, const QJsonValue& parent, const QString& status = QStringLiteral("active"),
                 const QString& type = QStringLiteral("asset"))
{
    QJsonObject a{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), QStringLiteral("A%1").arg(id)},
                  {QStringLiteral("parent_account_id"), parent},
                  {QStringLiteral("account_primary_type"), type}};
    // The key is inserted conditionally because a missing status counts as active, while an empty
    // or null one would be a value to be judged.
    if (!status.isEmpty()) {
        a.insert(QStringLiteral("status"), status);
    }
    return a;
}

// "id" or "id>" (a sub-account) for each emitted row.
QStringList shape(const QList<AccountingScreen::CoaTreeRow>& rows)
{
    // The order of the rows is kept, so comparing the result checks both which accounts are
    // emitted and where.
    QStringList out;
    for (const AccountingScreen::CoaTreeRow& r : rows) {
        out.append(QString::number(r.account.value(QStringLiteral("id")).toInt()) +
                   (r.isChild ? QStringLiteral(">") : QString()));
    }
    return out;
}

// Top-level accounts come in the order sent, each followed at once by its direct children in the
// order sent. A deeper account is not nested under its own parent: it is put after everything
// else, still marked as a child.
TEST(ChartTree, ParentsThenChildrenInTheBackendsOrder)
{
    const QJsonArray chart{
        acct(1, QJsonValue::Null),
        acct(5, 1),                                   // child of 1, sent before its sibling
        acct(7, 5),                                   // grandchild: lands at the end
        acct(2, QStringLiteral("null")),
        acct(3, 1),
        acct(4, 4),                                   // its own parent: top level
        acct(6, 99),                                  // parent not in the chart: top level
        acct(8, 2, QString()),                        // no status counts as active
        QJsonValue(17),                               // not a map: skipped
    };
    // Traced: 1 is followed by 5 and 3, then 2 by 8, then 4 and 6 stand alone at the top, and 7
    // comes last because its parent 5 is itself a child. The text "null" as the parent of 2 is
    // read as no parent.
    EXPECT_EQ(shape(AccountingScreen::_coaTree(chart, false)),
              (QStringList{"1", "5>", "3>", "2", "8>", "4", "6", "7>"}));
}

// A parent is looked up among the accounts being shown, not in the whole chart. Otherwise account
// 4 would vanish together with its hidden parent 2.
TEST(ChartTree, InactiveParentLiftsItsActiveChildToTheTop)
{
    const QJsonArray chart{
        acct(1, QJsonValue::Null),
        acct(2, QJsonValue::Null, QStringLiteral("deactivated")),
        acct(3, 1),
        acct(4, 2),
    };
    EXPECT_EQ(shape(AccountingScreen::_coaTree(chart, false)), (QStringList{"1", "3>", "4"}));
    // With inactive accounts included, 2 is back in the list and 4 returns to its place below it,
    // so lifting a child depends on the filter and not on the data.
    EXPECT_EQ(shape(AccountingScreen::_coaTree(chart, true)), (QStringList{"1", "3>", "2", "4>"}));
}

TEST(AccountRow, ReadsItsFieldsLeniently)
{
    // A missing status is active, but a status that is present must be exactly "active": neither
    // the capitalised word nor a null passes.
    EXPECT_TRUE(accountIsActive(QJsonObject{}));
    EXPECT_FALSE(accountIsActive(QJsonObject{{"status", "Active"}}));
    EXPECT_FALSE(accountIsActive(QJsonObject{{"status", QJsonValue::Null}}));

    // The key is trimmed before it is judged, so spaces around "ar" do not matter, and neither do
    // those around the word "null" below, which counts as no key.
    EXPECT_TRUE(accountIsSystem(QJsonObject{{"system_key", " ar "}}));
    for (const QJsonValue& none : {QJsonValue(QJsonValue::Null), QJsonValue(" null "),
                                   QJsonValue("  "), QJsonValue(QJsonValue::Undefined)}) {
        // Undefined represents a row without the key, so it is skipped here and the object stays
        // empty.
        QJsonObject a;
        if (!none.isUndefined()) {
            a.insert("system_key", none);
        }
        EXPECT_FALSE(accountIsSystem(a));
    }

    // The total takes precedence over the plain balance whenever it is there. An unreadable total
    // gives 0 and does not fall back to the balance of 3, as the last of these checks shows.
    EXPECT_EQ(accountBalance(QJsonObject{{"balance_total", "12.5"}, {"balance", 3}}), 12.5);
    EXPECT_EQ(accountBalance(QJsonObject{{"balance", "-3.25"}}), -3.25);
    EXPECT_EQ(accountBalance(QJsonObject{{"balance_total", "n/a"}, {"balance", 3}}), 0.0);
}

// Candidates share the source's primary type. Being deactivated, a sub-account or a system account
// does not rule one out, so 2 and 4 are offered while 3, an income account, is not.
TEST(MergeCandidates, SameTypeAnyStatusButNotTheSource)
{
    QJsonObject system = acct(4, QJsonValue::Null);
    system.insert("system_key", "undeposited");
    const QJsonArray chart{
        acct(1, QJsonValue::Null),
        acct(2, 1, QStringLiteral("deactivated")),
        acct(3, QJsonValue::Null, QStringLiteral("active"), QStringLiteral("income")),
        system,
    };
    // The source is changed on a copy, so the chart still holds the id as a number. Comparing the
    // raw JSON values would find 1 and "1" different and offer the account a merge into itself.
    QJsonObject source = chart[0].toObject();
    source.insert("id", "1"); // the same account, its id sent as text
    QList<int> ids;
    for (const QJsonObject& c : mergeCandidates(chart, source)) {
        ids.append(c.value("id").toInt());
    }
    EXPECT_EQ(ids, (QList<int>{2, 4}));

    // Account 3 is the sole income account, so nothing is left once the source is taken out.
    EXPECT_TRUE(mergeCandidates(chart, chart[2].toObject()).isEmpty());
    EXPECT_EQ(noMergeCandidateText(chart[0].toObject()),
              QStringLiteral("There is no other asset account to merge this into."));
}

// One row of the verdict table. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct VerdictCase {
    const char* name;
    QJsonObject data;
    bool ok;
    QString text;
};

class TrialBalanceVerdictTable : public testing::TestWithParam<VerdictCase> {};

// Flag and text are both compared, since a withheld verdict also reports ok and differs from a
// balanced one in its wording.
TEST_P(TrialBalanceVerdictTable, JudgesOrWithholds)
{
    const TrialBalanceVerdict v = trialBalanceVerdict(GetParam().data);
    EXPECT_EQ(v.ok, GetParam().ok);
    EXPECT_EQ(v.text, GetParam().text);
}

// The "balanced" field has three outcomes: true is balanced, an explicit null is withheld, and
// anything else is out of balance, including a missing field or the text "true". The difference is
// taken from its own field and shown without its sign, so -12.5 reads as 12.5. If it is missing it
// reads as 0, even when the verdict is out of balance. Missing totals read as 0 too.
INSTANTIATE_TEST_SUITE_P(
    Data, TrialBalanceVerdictTable,
    testing::Values(
        VerdictCase{"Balanced",
                    {{"balanced", true}, {"total_debit", "1234.5"}, {"total_credit", 1234.5}},
                    true,
                    "Balanced — debits equal credits at " + RetailFmt::money(1234.5)},
        VerdictCase{"WithheldWhateverTheTotals",
                    {{"balanced", QJsonValue::Null}, {"total_debit", 10}, {"total_credit", 7}},
                    true,
                    "One location on its own need not balance — an inter-store movement has a "
                    "leg in each. Debits " +
                        RetailFmt::money(10) + " vs credits " + RetailFmt::money(7) +
                        ", stated not judged."},
        VerdictCase{"OutOfBalanceWithoutSign",
                    {{"balanced", false},
                     {"difference", -12.5},
                     {"total_debit", 100},
                     {"total_credit", 112.5}},
                    false,
                    "OUT OF BALANCE by " + RetailFmt::money(12.5) + " — debits " +
                        RetailFmt::money(100) + " vs credits " + RetailFmt::money(112.5)},
        VerdictCase{"MissingIsJudged",
                    {{"total_debit", 5}, {"total_credit", 5}},
                    false,
                    "OUT OF BALANCE by " + RetailFmt::money(0) + " — debits " +
                        RetailFmt::money(5) + " vs credits " + RetailFmt::money(5)},
        VerdictCase{"TextTrueIsNotTrue",
                    {{"balanced", "true"}, {"difference", "2"}},
                    false,
                    "OUT OF BALANCE by " + RetailFmt::money(2) + " — debits " +
                        RetailFmt::money(0) + " vs credits " + RetailFmt::money(0)}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(TrialBalanceFooter, StatesTheBackendsTotals)
{
    // Totals may arrive as text. "99.99" is parsed, while "x" cannot be and is shown as zero.
    EXPECT_EQ(trialBalanceFooter({{"total_debit", "99.99"}, {"total_credit", "x"}}),
              "Total  " + RetailFmt::money(99.99) + "  /  " + RetailFmt::money(0));
    // A verdict is withheld for an explicit null and not for a missing field, which matches the
    // table above, where missing data is judged out of balance.
    EXPECT_FALSE(verdictWithheld({{"balanced", false}}));
    EXPECT_FALSE(verdictWithheld({}));
    EXPECT_TRUE(verdictWithheld({{"balanced", QJsonValue::Null}}));
}

} // namespace
