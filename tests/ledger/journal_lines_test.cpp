// Journal lines and the check over them: amount reading, the accepted syntax, the five messages
// in their order, cents, and what a line sends.
#include "retail/accounting/journal_lines.h"

#include <gtest/gtest.h>

using namespace journal_lines;

namespace {

// ---- Reading and the accepted syntax

struct AmountCase {
    const char* text;
    // What _parse should give: 0 for a blank text and also for one it cannot read, so 0 alone does
    // not tell the two apart.
    double parsed;
    // Judged apart from the reading. "1e3" reads as 1000 and is still malformed, so a number from
    // _parse does not mean the text is accepted.
    bool malformed;
};

class JournalAmountTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(JournalAmountTest, ReadsAndJudgesTheText)
{
    const AmountCase& c = GetParam();
    EXPECT_DOUBLE_EQ(_parse(QString::fromUtf8(c.text)), c.parsed) << c.text;
    EXPECT_EQ(_malformed(QString::fromUtf8(c.text)), c.malformed) << c.text;
}

// Commas are accepted only where they part groups of three: "12,345" passes, while "12,34",
// "1,2345" and "1,234.5,6" do not. A point needs digits on both sides, and a sign or an exponent
// is refused. More than two decimals are fine here, as "10.005" shows, because rounding to cents
// comes later.
INSTANTIATE_TEST_SUITE_P(
    Texts, JournalAmountTest,
    ::testing::Values(AmountCase{"", 0, false}, AmountCase{"   ", 0, false},
                      AmountCase{"0", 0, false}, AmountCase{"1234.56", 1234.56, false},
                      AmountCase{"1,234.56", 1234.56, false}, AmountCase{" 12,345 ", 12345, false},
                      AmountCase{"0012", 12, false}, AmountCase{"10.005", 10.005, false},
                      // Commas are dropped before reading, so a malformed text still reads.
                      AmountCase{"1234,56", 123456, true}, AmountCase{"12,34", 1234, true},
                      AmountCase{"1,2345", 12345, true}, AmountCase{".5", 0.5, true},
                      AmountCase{"5.", 5, true}, AmountCase{"1.2.3", 0, true},
                      AmountCase{"1,234.5,6", 1234.56, true}, AmountCase{"-5", 0, true},
                      AmountCase{"1e3", 1000, true}, AmountCase{"inf", 0, true}));

// ---- The check

struct Line {
    bool account;
    const char* debit;
    const char* credit;
};

// Fills the text fields directly instead of going through Init, whose amounts are numbers. That
// way texts such as "1234,56" and "0.004" reach the check just as typed.
JournalLineDraft draft(const Line& l, qint64 id)
{
    JournalLineDraft d;
    if (l.account) {
        d.accountId = id;
    }
    d.debitText = QString::fromUtf8(l.debit);
    d.creditText = QString::fromUtf8(l.credit);
    return d;
}

QList<JournalLineDraft> drafts(const std::vector<Line>& lines)
{
    QList<JournalLineDraft> out;
    qint64 id = 1;
    for (const Line& l : lines) {
        out.append(draft(l, id++));
    }
    return out;
}

struct TotalsCase {
    const char* name;
    std::vector<Line> lines;
    // Only lines with an account are summed: in AmountWithoutAccount the credit of 100 is left out
    // and credits stays 0. A malformed text does count with whatever it reads as, hence 123456 in
    // CommaAsDecimalPoint.
    double debits;
    double credits;
    const char* message; // nullptr: may be posted
};

class JournalTotalsTest : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(JournalTotalsTest, GivesTheFirstProblem)
{
    const TotalsCase& c = GetParam();
    const JournalTotals t = JournalTotals::of(drafts(c.lines));
    // The sums are checked whether or not there is a message, since a refused journal still
    // reports its totals.
    EXPECT_DOUBLE_EQ(t.debits, c.debits);
    EXPECT_DOUBLE_EQ(t.credits, c.credits);
    if (c.message) {
        ASSERT_TRUE(t.message.has_value());
        EXPECT_EQ(*t.message, QString::fromUtf8(c.message));
    } else {
        EXPECT_FALSE(t.message.has_value()) << t.message.value_or(QString()).toStdString();
    }
}

const char* const kMalformed = "A line's amount is not a number. Use 1234.56 \u2014 a comma is a "
                               "thousands separator here, never a decimal point.";
const char* const kIncomplete =
    "A line has an account without an amount, or an amount without an account.";
const char* const kTwoLines =
    "A journal needs at least two lines \u2014 something debited and something credited.";
const char* const kBothSides = "A journal needs both a debit and a credit.";

// Rows that meet several conditions fix the order: malformed, incomplete, fewer than two lines,
// one side missing, then the difference. OneCompleteLine has no credit either, yet gives the
// two-lines message; SubCentLineIsNoAmount is also a cent apart, yet counts as incomplete.
// GoogleTest makes each name part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Entries, JournalTotalsTest,
    ::testing::Values(
        TotalsCase{"TwoBlankLines", {{false, "", ""}, {false, "", ""}}, 0, 0, kTwoLines},
        TotalsCase{"AmountWithoutAccount",
                   {{true, "100", ""}, {false, "", "100"}}, 100, 0, kIncomplete},
        TotalsCase{"AccountWithZero", {{true, "0", ""}, {true, "", "5"}}, 0, 5, kIncomplete},
        // The malformed message wins over every other, even over an incomplete line.
        TotalsCase{"CommaAsDecimalPoint",
                   {{true, "1234,56", ""}, {false, "", "7"}}, 123456, 0, kMalformed},
        TotalsCase{"TwoDebits", {{true, "50", ""}, {true, "50", ""}}, 100, 0, kBothSides},
        TotalsCase{"OneCompleteLine", {{true, "50", ""}, {false, "", ""}}, 50, 0, kTwoLines},
        TotalsCase{"DebitsExceed",
                   {{true, "100.00", ""}, {true, "", "99.99"}}, 100, 99.99,
                   "Debits exceed credits by 0.01."},
        TotalsCase{"CreditsExceed",
                   {{true, "99.99", ""}, {true, "", "100"}}, 99.99, 100,
                   "Credits exceed debits by 0.01."},
        TotalsCase{"LargeGapNoSeparators",
                   {{true, "5,000", ""}, {true, "", "1000"}}, 5000, 1000,
                   "Debits exceed credits by 4000.00."},
        TotalsCase{"SubCentCountsAsSent",
                   {{true, "10.004", ""}, {true, "", "10.00"}}, 10, 10, nullptr},
        // Three lines of 0.004 would add up to a cent unrounded; as sent each is nothing, so
        // the line is an account without an amount.
        TotalsCase{"SubCentLineIsNoAmount",
                   {{true, "0.004", ""}, {true, "0.004", ""}, {true, "0.004", ""},
                    {true, "100", ""}, {true, "", "100.01"}},
                   100, 100.01, kIncomplete},
        TotalsCase{"ThousandsSeparator",
                   {{true, "1,000", ""}, {true, "", "1000.00"}}, 1000, 1000, nullptr},
        TotalsCase{"BothSidesOnOneLine",
                   {{true, "30", "10"}, {true, "", "20"}}, 30, 30, nullptr}),
    [](const ::testing::TestParamInfo<TotalsCase>& info) { return std::string(info.param.name); });

TEST(JournalTotals, DifferenceAndBalanceFollowTheSums)
{
    const JournalTotals over = JournalTotals::of(drafts({{true, "100.00", ""}, {true, "", "99.99"}}));
    // Plain 100.00 - 99.99 in doubles is about 0.010000000000005, too far from 0.01 for
    // EXPECT_DOUBLE_EQ, so difference() has to come out in whole cents.
    EXPECT_DOUBLE_EQ(over.difference(), 0.01);
    EXPECT_FALSE(over.isBalanced());
    const JournalTotals under = JournalTotals::of(drafts({{true, "99.99", ""}, {true, "", "100"}}));
    // Debits minus credits, so the sign is negative when credits are larger.
    EXPECT_DOUBLE_EQ(under.difference(), -0.01);
    EXPECT_FALSE(under.isBalanced());
    const JournalTotals even = JournalTotals::of(drafts({{true, "10.004", ""}, {true, "", "10"}}));
    EXPECT_DOUBLE_EQ(even.difference(), 0);
    EXPECT_TRUE(even.isBalanced());
}

TEST(JournalTotals, IgnoresALineWithOnlyAMemoNameOrClass)
{
    QList<JournalLineDraft> lines = drafts({{true, "25", ""}, {true, "", "25"}});
    // No account and no amount on either side, so the line is neither incomplete nor counted, even
    // with a contact, a class and a note. The lambda is called on the spot to set just the Init
    // fields that matter.
    JournalLineDraft extra(JournalLineDraft::Init([] {
        JournalLineDraft::Init i;
        i.contactId = 7;
        i.contactName = "Ada";
        i.classId = 3;
        i.note = "only a memo";
        return i;
    }()));
    lines.append(extra);
    const JournalTotals t = JournalTotals::of(lines);
    EXPECT_FALSE(t.message.has_value());
    EXPECT_DOUBLE_EQ(t.debits, 25);
}

// ---- The line

TEST(JournalLineDraft, ConstructorWritesPositiveAmountsWithTwoDecimals)
{
    const JournalLineDraft a(JournalLineDraft::Init([] {
        JournalLineDraft::Init i;
        i.accountId = 4;
        i.accountLabel = "1000 · Cash";
        i.debit = 1234.5;
        i.credit = 0;
        i.note = " memo ";
        return i;
    }()));
    EXPECT_EQ(a.debitText, "1234.50");
    // Zero gives an empty text rather than "0.00", so the unused side looks untouched.
    EXPECT_EQ(a.creditText, "");
    EXPECT_EQ(a.noteText, " memo ");
    EXPECT_EQ(a.accountId, 4);
    const JournalLineDraft b(JournalLineDraft::Init([] {
        JournalLineDraft::Init i;
        i.debit = -3;
        i.credit = 100;
        return i;
    }()));
    // A negative debit is dropped, not turned into a credit: the 100.00 on the other side comes
    // from i.credit alone.
    EXPECT_EQ(b.debitText, "");
    EXPECT_EQ(b.creditText, "100.00");
    EXPECT_FALSE(b.accountId.has_value());
}

TEST(JournalLineDraft, SettingOneSideEmptiesTheOther)
{
    JournalLineDraft line;
    // Written straight into the field, which leaves the other side alone; it is the setters that
    // empty it. That is why a draft can hold both sides, as in BothSidesOnOneLine.
    line.debitText = "12";
    line.setCredit(40);
    EXPECT_EQ(line.debitText, "");
    EXPECT_EQ(line.creditText, "40.00");
    line.setDebit(7.5);
    EXPECT_EQ(line.debitText, "7.50");
    EXPECT_EQ(line.creditText, "");
}

TEST(JournalLineDraft, ClearKeepsTheClassOnly)
{
    JournalLineDraft line(JournalLineDraft::Init([] {
        JournalLineDraft::Init i;
        i.accountId = 1;
        i.accountLabel = "Cash";
        i.contactId = 2;
        i.contactName = "Ada";
        i.classId = 9;
        i.debit = 5;
        i.note = "n";
        return i;
    }()));
    // Init filled the debit; this gives the credit a text too, so clear() is seen to empty both.
    line.creditText = "3";
    line.clear();
    EXPECT_FALSE(line.accountId.has_value());
    EXPECT_FALSE(line.contactId.has_value());
    EXPECT_TRUE(line.accountLabel.isEmpty());
    EXPECT_TRUE(line.contactName.isEmpty());
    EXPECT_TRUE(line.debitText.isEmpty());
    EXPECT_TRUE(line.creditText.isEmpty());
    EXPECT_TRUE(line.noteText.isEmpty());
    EXPECT_EQ(line.classId, 9);
}

TEST(JournalLineDraft, SendsEachSideInCents)
{
    // 10.004 against 10.00 balances and sends 10.00 on both lines.
    JournalLineDraft debit;
    debit.accountId = 1;
    debit.debitText = "10.004";
    JournalLineDraft credit;
    credit.accountId = 2;
    credit.creditText = "10.00";
    ASSERT_FALSE(JournalTotals::of(QList<JournalLineDraft>{debit, credit}).message.has_value());
    EXPECT_DOUBLE_EQ(debit.sentDebit(), 10.00);
    EXPECT_DOUBLE_EQ(debit.sentCredit(), 0);
    EXPECT_DOUBLE_EQ(credit.sentCredit(), 10.00);
    JournalLineDraft thousands;
    thousands.debitText = "1,234.565";
    // The comma is dropped and the half cent goes up: 1,234.565 is sent as 1234.57. No account is
    // set, so the amount does not depend on one.
    EXPECT_DOUBLE_EQ(thousands.sentDebit(), 1234.57);
}

} // namespace
