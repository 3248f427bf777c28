// The rules of one ledger row (reference, memo, date, details, what a tap opens) and the pure
// figures of the cash-flow statement.
#include "retail/accounting/account_ledger_page.h"
#include "retail/accounting/cash_flow_screen.h"
#include "retail/accounting/journal_entry_open.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/sales/invoice_open.h"
#include "harness.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Malformed JSON gives an empty object and no error, so a typing slip in a case would behave like
// the {} case.
QJsonObject rowOf(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Both strings are UTF-8. The tests convert the expected text with fromUtf8 because some results
// hold a middle dot or a long dash.
struct TextCase {
    const char* row;
    const char* expected;
};

// Lets the test framework print a failing case as its row's JSON.
std::ostream& operator<<(std::ostream& os, const TextCase& c)
{
    return os << c.row;
}

class LedgerRowRef : public ::testing::TestWithParam<TextCase> {};
TEST_P(LedgerRowRef, TakesTheFirstUsableReference)
{
    EXPECT_EQ(ledgerRowRef(rowOf(GetParam().row)), QString::fromUtf8(GetParam().expected));
}
// The order is invoice_no, ref_no, journal_ref. A value is passed over when it is null, blank or
// the word "null", and what is taken is trimmed: in the second case two fields drop out and " JE-4
// " becomes "JE-4". A numeric reference is turned into text.
INSTANTIATE_TEST_SUITE_P(
    Rows, LedgerRowRef,
    ::testing::Values(TextCase{R"({"invoice_no":"INV-7","ref_no":"R1"})", "INV-7"},
                      TextCase{R"({"invoice_no":"  ","ref_no":"null","journal_ref":" JE-4 "})", "JE-4"},
                      TextCase{R"({"invoice_no":null,"ref_no":1042})", "1042"},
                      TextCase{R"({"invoice_no":"null","journal_ref":""})", ""},
                      TextCase{R"({})", ""}));

class LedgerRowMemo : public ::testing::TestWithParam<TextCase> {};
TEST_P(LedgerRowMemo, PrefersTheMemoOverTheNote)
{
    EXPECT_EQ(ledgerRowMemo(rowOf(GetParam().row)), QString::fromUtf8(GetParam().expected));
}
// The same text rules as for references: values are trimmed, and an empty text or the word "null"
// counts as absent, which lets the note step in.
INSTANTIATE_TEST_SUITE_P(
    Rows, LedgerRowMemo,
    ::testing::Values(TextCase{R"({"memo":" Rent ","note":"n"})", "Rent"},
                      TextCase{R"({"memo":"null","note":"From the note"})", "From the note"},
                      TextCase{R"({"memo":"","note":"null"})", ""},
                      TextCase{R"({})", ""}));

class LedgerRowDate : public ::testing::TestWithParam<TextCase> {};
TEST_P(LedgerRowDate, ShowsTheDayOrWhatItCannotRead)
{
    EXPECT_EQ(ledgerRowDate(rowOf(GetParam().row)), QString::fromUtf8(GetParam().expected));
}
// The day is taken as written, with no time zone shift, so a UTC time one second before midnight
// stays on Dec 31. Text that is not a padded year-month-day date is shown as it came but cut to
// ten characters, which is why "yesterday afternoon" ends in a space.
INSTANTIATE_TEST_SUITE_P(
    Rows, LedgerRowDate,
    ::testing::Values(TextCase{R"({"operation_date":"2024-05-02 13:00:00"})", "May 2, 2024"},
                      TextCase{R"({"operation_date":"2024-05-02"})", "May 2, 2024"},
                      TextCase{R"({"operation_date":"2024-12-31T23:59:59.000Z"})", "Dec 31, 2024"},
                      TextCase{R"({"operation_date":"2024-5-2"})", "2024-5-2"},
                      TextCase{R"({"operation_date":"yesterday afternoon"})", "yesterday "},
                      TextCase{R"({})", ""}));

class LedgerRowDetails : public ::testing::TestWithParam<TextCase> {};
TEST_P(LedgerRowDetails, JoinsPartySubTypeAndMemo)
{
    EXPECT_EQ(ledgerRowDetails(rowOf(GetParam().row)), QString::fromUtf8(GetParam().expected));
}
// The supplier's business name comes before the contact name, and a blank one gives way to it.
// Underscores in the sub-type become spaces. Absent parts leave no separator behind, and a row
// with no part at all shows a dash.
INSTANTIATE_TEST_SUITE_P(
    Rows, LedgerRowDetails,
    ::testing::Values(
        TextCase{R"({"supplier_business_name":"Coastal Foods","contact_name":"Ann","sub_type":"landed_cost","memo":"Freight"})",
                 "Coastal Foods · landed cost · Freight"},
        TextCase{R"({"supplier_business_name":"  ","contact_name":"Ann","memo":"null","note":"Paid"})",
                 "Ann · Paid"},
        TextCase{R"({"sub_type":"sell_return"})", "sell return"},
        TextCase{R"({"memo":"null"})", "—"}));

// What a tap on a row opens, through recording openers.
struct OpenCase {
    const char* row;
    const char* opened; // "receipt 5", "document 9", "journal 3" or "" for nothing
};

std::ostream& operator<<(std::ostream& os, const OpenCase& c)
{
    return os << c.row;
}

// Swaps the three openers for recorders, so a tap leaves a line in `opened` instead of building a
// page.
class OpenLedgerRow : public ::testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override
    {
        setPaymentReceiptOpener([this](QWidget*, qint64 id, RetailNavState*) {
            opened << QStringLiteral("receipt %1").arg(id);
        });
        setDocumentOpener([this](QWidget*, qint64 id, RetailNavState*) {
            opened << QStringLiteral("document %1").arg(id);
        });
        setJournalEntryOpener([this](QWidget*, qint64 id, RetailNavState*) {
            opened << QStringLiteral("journal %1").arg(id);
        });
    }
    // The recorders capture this fixture. Clearing them keeps a later test from calling into an
    // object that no longer exists.
    void TearDown() override
    {
        setPaymentReceiptOpener({});
        setDocumentOpener({});
        setJournalEntryOpener({});
    }
    // A list and not a single value, so a row that opened two targets would show both.
    QStringList opened;
};

TEST_P(OpenLedgerRow, OpensTheOneTargetTheRowNames)
{
    const QJsonObject row = rowOf(GetParam().row);
    // The parent widget is null, which the recorders ignore. The awaited result tells whether an
    // opener was called.
    const bool result = kbtest::wait(openLedgerRow(nullptr, row));
    const QString expected = QString::fromUtf8(GetParam().opened);
    EXPECT_EQ(result, !expected.isEmpty());
    // Compares the whole list, so both a wrong target and an extra one fail.
    EXPECT_EQ(opened, expected.isEmpty() ? QStringList() : QStringList{expected});
    // A row can be tapped exactly when it opens something.
    EXPECT_EQ(ledgerRowTarget(row).empty(), expected.isEmpty());
}

// Ids may be numbers or strings of digits. A payment counts only next to a transaction: with
// transaction 9 and payment "5" the receipt opens, while payment 5 with journal 3 opens the
// journal. An unusable landed_onto entry falls back to the transaction.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpenLedgerRow,
    ::testing::Values(
        // Transaction and payment: the receipt.
        OpenCase{R"({"transaction_id":9,"payment_id":"5","mapping_id":3})", "receipt 5"},
        // Transaction only, or with a journal: the transaction, never the journal.
        OpenCase{R"({"transaction_id":"9"})", "document 9"},
        OpenCase{R"({"transaction_id":9,"mapping_id":3})", "document 9"},
        // A landed cost opens the first document it was landed onto.
        OpenCase{R"({"sub_type":"landed_cost","transaction_id":9,"landed_onto":[{"id":41},{"id":42}]})",
                 "document 41"},
        OpenCase{R"({"sub_type":"landed_cost","transaction_id":9,"landed_onto":[]})", "document 9"},
        OpenCase{R"({"sub_type":"landed_cost","transaction_id":9,"landed_onto":["41"]})", "document 9"},
        // A payment without a transaction opens its journal, or nothing.
        OpenCase{R"({"payment_id":5,"mapping_id":3})", "journal 3"},
        OpenCase{R"({"payment_id":5})", ""},
        // Ids that are not whole numbers open nothing.
        OpenCase{R"({"transaction_id":"9; DROP","mapping_id":2.5})", ""},
        OpenCase{R"({})", ""}));

struct ToneCase {
    double amount;
    CashFlowTone tone;
};

class CashFlowToneTest : public ::testing::TestWithParam<ToneCase> {};
TEST_P(CashFlowToneTest, MovesPastFourTenthsOfACentColour)
{
    EXPECT_EQ(cashFlowTone(GetParam().amount), GetParam().tone) << GetParam().amount;
}
// The limit itself is still neutral: 0.004 has no colour and 0.0041 does. The same band holds
// below zero, where -0.003 is neutral and -0.005 is down, so tiny rounding remainders do not look
// like movements.
INSTANTIATE_TEST_SUITE_P(Amounts, CashFlowToneTest,
                         ::testing::Values(ToneCase{0, CashFlowTone::neutral},
                                           ToneCase{-0.003, CashFlowTone::neutral},
                                           ToneCase{-0.005, CashFlowTone::down},
                                           ToneCase{0.004, CashFlowTone::neutral},
                                           ToneCase{0.0041, CashFlowTone::up},
                                           ToneCase{-1250.5, CashFlowTone::down}));

// The first argument is the number of cash accounts: zero means none is marked, and more than zero
// means they exist but are empty.
TEST(CashFlowNoCash, SaysWhyEveryFigureIsZero)
{
    EXPECT_EQ(cashFlowNoCashHeading(0), QStringLiteral("No account is marked as cash"));
    EXPECT_EQ(cashFlowNoCashHeading(2), QStringLiteral("Nothing has reached the accounts marked as cash"));
    EXPECT_TRUE(cashFlowNoCashText(0, 0).startsWith(
        QStringLiteral("This statement follows the accounts whose sub-type is \"Cash and cash "
                       "equivalents\", and none is.")));
    EXPECT_TRUE(cashFlowNoCashText(2, 0).startsWith(
        QStringLiteral("2 account(s) are sub-typed \"Cash and cash equivalents\" and nothing has "
                       "ever been posted to them, while")));
    // A non-zero second argument changes the reason from "nothing has ever been posted" to "they
    // hold no balance", as for accounts whose postings cancel out.
    EXPECT_TRUE(cashFlowNoCashText(2, 5).contains(QStringLiteral(" and they hold no balance, while")));
}

} // namespace
