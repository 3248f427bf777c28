// The Receive Payment form's state without a display: what a load keeps of the customer's open
// items, how the amount, the rows and the credits follow each other, the card surcharge and the
// exchange rate. The reads answer from memory here; the stand-in's own answers are covered in
// receive_payment_state_books_test.cpp.
#include "retail/payments/receive_payment_state.h"

#include "harness.h"
#include "utils/money.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What the fake books answer.
struct Books {
    // The answers read these fields when a request is made, so a test can change them between two
    // loads of the same state.
    QJsonArray sales;
    // When set, the read of the open invoices fails with this message and status 500, and the
    // sales are not looked at.
    std::optional<QString> salesFailure;
    QJsonArray credits;
    QJsonArray journal;
    QJsonObject foreign;
    QJsonObject discounts;
    int discountCalls = 0;
    // Empty means the books know no rate, and the state falls back to the rate booked on the
    // invoice.
    std::optional<double> rate;
    bool holdRate = false; // the rate answer waits until this is cleared
    QList<PayMethod> methods;
    std::optional<PaymentAccountsData> accounts;
    std::optional<qint64> lastUsed;
    QJsonArray chart;
    std::optional<qint64> discountPreference;
};

// The answers take their arguments by value: a coroutine keeps its own copy in its frame, while a
// reference could dangle once it is suspended.
QCoro::Task<RetailResult<QJsonArray>> salesAnswer(std::shared_ptr<Books> b)
{
    if (b->salesFailure) {
        co_return RetailResult<QJsonArray>::failure(*b->salesFailure, 500);
    }
    co_return RetailResult<QJsonArray>::success(b->sales);
}
QCoro::Task<QJsonArray> listAnswer(QJsonArray rows)
{
    co_return rows;
}
QCoro::Task<RetailResult<QJsonObject>> mapAnswer(QJsonObject map)
{
    co_return RetailResult<QJsonObject>::success(map);
}
QCoro::Task<std::optional<double>> rateAnswer(std::shared_ptr<Books> b)
{
    // Suspends for 5 ms at a time instead of blocking, so the event loop keeps running and the
    // test can act while the answer is pending. The flag is read again after each pause.
    while (b->holdRate) {
        const std::chrono::milliseconds pause(5);
        auto sleeping = QCoro::sleepFor(pause);
        co_await std::move(sleeping);
    }
    // Read after the hold ends, so a rate set while the answer was held is the one returned.
    co_return b->rate;
}
QCoro::Task<QList<PayMethod>> methodsAnswer(QList<PayMethod> methods)
{
    co_return methods;
}
QCoro::Task<std::optional<PaymentAccountsData>>
accountsAnswer(std::optional<PaymentAccountsData> data)
{
    co_return data;
}
QCoro::Task<std::optional<qint64>> idAnswer(std::optional<qint64> id)
{
    co_return id;
}

// Every reader shares ownership of the books, so the answers stay valid for as long as the state
// holds its readers. The arguments (customer, dates, invoice ids) are ignored, so these tests
// check what the state does with an answer and not what it asked for.
ReceivePaymentReads readsFrom(std::shared_ptr<Books> b)
{
    ReceivePaymentReads r;
    r.openInvoices = [b](QString) { return salesAnswer(b); };
    r.openCustomerCredits = [b](QString) { return listAnswer(b->credits); };
    r.journalOpenItems = [b](QString) { return listAnswer(b->journal); };
    r.foreignBalances = [b](std::optional<qint64>) { return mapAnswer(b->foreign); };
    r.termsDiscounts = [b](QList<qint64>, QString) {
        // Counted when the request is made, so a test can tell that none was sent.
        ++b->discountCalls;
        return mapAnswer(b->discounts);
    };
    r.rateOn = [b](QString, QDate) { return rateAnswer(b); };
    r.receivedMethods = [b] { return methodsAnswer(b->methods); };
    r.paymentAccounts = [b] { return accountsAnswer(b->accounts); };
    // The last used account is returned at once, with no task to wait for.
    r.lastUsedAccount = [b] { return b->lastUsed; };
    r.writeOffAccounts = [b] { return listAnswer(b->chart); };
    r.customerDiscountAccount = [b] { return idAnswer(b->discountPreference); };
    return r;
}

// A sale that passes the load's filters: final, not suspended. Payment lines lower what it owes,
// so a total of 100 with one line of 30 leaves 70 due.
QJsonObject sale(qint64 id, const QString& number, const QString& date, double total,
                 QJsonArray paymentLines = {})
{
    return QJsonObject{{"id", id},
                       {"invoice_no", number},
                       {"status", "final"},
                       {"is_suspend", 0},
                       {"transaction_date", date},
                       {"final_total", total},
                       {"payment_lines", paymentLines}};
}

class ReceivePaymentStateTest : public ::testing::Test {
protected:
    std::shared_ptr<Books> books = std::make_shared<Books>();
    std::unique_ptr<ReceivePaymentState> state;

    // Builds a new state and runs its first load to the end. The returned reference holds only
    // until the next call, which replaces the state. Passing a receipt makes it an edit instead of
    // a new payment.
    ReceivePaymentState& loaded(std::optional<QJsonObject> receipt = std::nullopt)
    {
        state = std::make_unique<ReceivePaymentState>("7", "Ada Shop", receipt, readsFrom(books));
        kbtest::wait(state->load());
        // Gives events still queued after the load a turn before the test looks at the state.
        kbtest::processEvents();
        return *state;
    }

    // Rows of 100.00 (older) and 50.00, as a new payment opens on them.
    ReceivePaymentState& twoRows()
    {
        books->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 100),
                        sale(2, "INV-2", "2026-02-05 10:00:00", 50)};
        return loaded();
    }

    // Lists the payment's share of each row in row order, without the credits, so one comparison
    // covers the whole split.
    static QList<double> appliedOf(const ReceivePaymentState& s)
    {
        QList<double> out;
        for (const OpenInvoice& row : s.rows) {
            out.append(row.applied);
        }
        return out;
    }
};

TEST_F(ReceivePaymentStateTest, LoadKeepsOnlyOpenFinalSalesAndJournalChargesOldestFirst)
{
    QJsonObject draft = sale(10, "D-1", "2026-01-01", 80);
    draft["status"] = "draft";
    QJsonObject suspended = sale(11, "S-1", "2026-01-01", 80);
    // The flag is text here and the number 0 in the other sales, and the load has to understand
    // both.
    suspended["is_suspend"] = "1";
    // Dues are rounded to cents before the filter: 0.004 becomes 0.00 and is dropped, 0.005
    // becomes 0.01 and stays. The last entry has no numeric id and is dropped as well.
    books->sales = {
        draft,
        suspended,
        sale(12, "TINY", "2026-01-02", 0.004),
        sale(13, "HALF-CENT", "2026-03-01", 0.005),
        // A refund among the payments makes the due grow: 100 - (60 - 10) = 50.
        sale(14, "REFUNDED", "2026-02-01", 100,
             {QJsonObject{{"amount", "60"}}, QJsonObject{{"amount", "10"}, {"is_return", 1}}}),
        // Same date, listed newest id first: the load orders them by id.
        sale(21, "SAME-B", "2026-02-10 09:00:00", 5),
        sale(20, "SAME-A", "2026-02-10 09:00:00", 5),
        QJsonObject{{"id", "x"}, {"status", "final"}, {"final_total", 9}},
    };
    // A charge owes its total less what was applied: 40 - 15 = 25, 12 - 0 = 12, and 12 - 12 = 0,
    // which is not listed. A reference that is the text "null" counts as none and gives the plain
    // label.
    books->journal = {
        QJsonObject{{"id", 30}, {"total", 40}, {"applied", 15}, {"ref_no", "null"}},
        QJsonObject{
            {"id", 31}, {"total", 12}, {"applied", 0}, {"ref_no", 42}, {"date", "2026-01-20"}},
        QJsonObject{{"id", 32}, {"total", 12}, {"applied", 12}, {"ref_no", 43}},
    };
    // Amounts may come as text or as numbers, and 25.556 is kept as 25.56. The second credit
    // rounds to nothing and the third has no id, so two of the four remain.
    books->credits = {
        QJsonObject{
            {"id", "c1"}, {"remaining", "25.556"}, {"ref_no", "CN-9"}, {"kind", "sell_return"}},
        QJsonObject{{"id", "c2"}, {"remaining", 0.004}, {"ref_no", "CN-10"}},
        QJsonObject{{"id", ""}, {"remaining", 9}, {"ref_no", "CN-11"}},
        QJsonObject{{"id", 5}, {"remaining", 7}, {"ref_no", ""}, {"kind", "journal"}},
    };
    const ReceivePaymentState& s = loaded();

    QStringList labels;
    for (const OpenInvoice& row : s.rows) {
        labels << row.label + "=" + money::wire(row.due());
    }
    // The undated journal charge sorts as 1900 and comes first.
    EXPECT_EQ(labels, (QStringList{"General Journal=25.00", "GJ 42=12.00", "REFUNDED=50.00",
                                   "SAME-A=5.00", "SAME-B=5.00", "HALF-CENT=0.01"}));
    ASSERT_EQ(s.credits.size(), 2);
    EXPECT_EQ(s.credits[0].label, "CN-9");
    EXPECT_DOUBLE_EQ(s.credits[0].remaining, 25.56);
    EXPECT_EQ(s.credits[1].label, "General Journal");

    // A new payment starts at the total due, spread in full.
    EXPECT_EQ(s.amountText, "97.01");
    EXPECT_TRUE(s.amountFollowsDue);
    EXPECT_FALSE(s.linesByHand);
    // 25.00 + 12.00 + 50.00 + 5.00 + 5.00 + 0.01 = 97.01.
    EXPECT_DOUBLE_EQ(s.applied(), 97.01);
    EXPECT_EQ(s.rows[2].field, "50.00");
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(books->discountCalls, 1);
}

TEST_F(ReceivePaymentStateTest, NothingOpenAndFailedLoads)
{
    const ReceivePaymentState& empty = loaded();
    EXPECT_TRUE(empty.rows.isEmpty());
    EXPECT_EQ(empty.amountText, "0.00");
    // With no invoice listed there is nothing to discount, so the request is not sent at all.
    EXPECT_EQ(books->discountCalls, 0);

    // A failed read of the open invoices keeps the rows held and shows its message.
    ReceivePaymentState& s = twoRows();
    books->salesFailure = "Server error 500 for sell";
    // Emptied so that the two rows found afterwards can only be the ones held from the first load.
    books->sales = {};
    // Loads the same state again; the fixture's helper would build a new one that holds no rows to
    // keep.
    kbtest::wait(s.load());
    EXPECT_EQ(s.loadError.value_or(""), "Server error 500 for sell");
    EXPECT_EQ(s.rows.size(), 2);
    EXPECT_FALSE(s.loading);
}

TEST_F(ReceivePaymentStateTest, AmountAndRowsFollowEachOther)
{
    ReceivePaymentState& s = twoRows();
    EXPECT_EQ(s.amountText, "150.00");
    EXPECT_EQ(appliedOf(s), (QList<double>{100, 50}));

    s.amountTyped("120");
    // A typed amount is spread from the oldest row on: 100 fills the first and the remaining 20
    // goes to the second.
    EXPECT_EQ(appliedOf(s), (QList<double>{100, 20}));
    EXPECT_FALSE(s.amountFollowsDue);

    // Unticking the older row: the amount follows the rows.
    s.toggleRow(0);
    // The 100 set free is not moved to the other row, which stays at 20 although it owes 50.
    EXPECT_EQ(appliedOf(s), (QList<double>{0, 20}));
    EXPECT_EQ(s.amountText, "20.00");
    EXPECT_TRUE(s.linesByHand);

    // The amount equalled the rows, so it follows a typed row amount.
    EXPECT_FALSE(s.rowAmountTyped(1, "30"));
    // The call returned false because the typed text was kept; true tells the form that the field
    // was rewritten.
    EXPECT_EQ(s.amountText, "30.00");
    EXPECT_EQ(s.rows[1].field, "30");

    // More than the row owes is cut back and the field rewritten.
    EXPECT_TRUE(s.rowAmountTyped(1, "80"));
    EXPECT_DOUBLE_EQ(s.rows[1].applied, 50);
    EXPECT_EQ(s.rows[1].field, "50.00");
    // The applied amount is rounded to cents, but the text stays as typed, since nothing had to be
    // cut back.
    EXPECT_FALSE(s.rowAmountTyped(1, "20.456"));
    EXPECT_DOUBLE_EQ(s.rows[1].applied, 20.46);
    EXPECT_EQ(s.rows[1].field, "20.456");
}

TEST_F(ReceivePaymentStateTest, ATypedAmountAboveTheRowsStaysWhenARowChanges)
{
    ReceivePaymentState& s = twoRows();
    // The rows owe 150 together, so 50 of the 200 has no row to go to and stays unapplied.
    s.amountTyped("200");
    EXPECT_EQ(appliedOf(s), (QList<double>{100, 50}));
    s.rowAmountTyped(1, "30");
    EXPECT_EQ(s.amountText, "200");
    // 200 - (100 + 30) = 70. The amount was already above the rows, so it does not follow them
    // down.
    EXPECT_DOUBLE_EQ(s.unapplied(), 70);

    s.clearRows();
    EXPECT_EQ(appliedOf(s), (QList<double>{0, 0}));
    EXPECT_EQ(s.amountText, "200");
    EXPECT_TRUE(s.hasUnsavedWork());
}

TEST_F(ReceivePaymentStateTest, CreditsCoverTheOldestSelectedRowsBeforeThePayment)
{
    books->credits = {QJsonObject{{"id", 1}, {"remaining", 120}, {"ref_no", "CN-1"}}};
    ReceivePaymentState& s = twoRows();
    // The result is an optional message, and an empty one means the credit was applied.
    EXPECT_FALSE(s.toggleCredit(0));
    EXPECT_DOUBLE_EQ(s.credits[0].applied, 120);
    EXPECT_EQ(s.credits[0].field, "120.00");
    // The 120 covers the older row's 100 and puts 20 on the newer one. The payment is left with
    // 150 - 120 = 30, which goes to the newer row alone.
    EXPECT_DOUBLE_EQ(s.rows[0].creditApplied, 100);
    EXPECT_DOUBLE_EQ(s.rows[1].creditApplied, 20);
    EXPECT_EQ(s.amountText, "30.00");
    EXPECT_EQ(appliedOf(s), (QList<double>{0, 30}));

    // Released: the payment covers the rows again.
    s.toggleCredit(0);
    // No amount was typed in this test, so it moves with what the credits leave over: 150.00, then
    // 30.00, then 150.00 again.
    EXPECT_EQ(s.amountText, "150.00");
    EXPECT_EQ(appliedOf(s), (QList<double>{100, 50}));
}

TEST_F(ReceivePaymentStateTest, ACreditNeedsASelectedRow)
{
    books->credits = {QJsonObject{{"id", 1}, {"remaining", 20}, {"ref_no", "CN-1"}}};
    ReceivePaymentState& s = twoRows();
    s.clearRows();
    // With no row selected the call returns the message to show and leaves the credit untouched.
    EXPECT_EQ(s.toggleCredit(0).value_or(""), receive_payment::kSelectInvoiceFirst);
    EXPECT_DOUBLE_EQ(s.credits[0].applied, 0);
    EXPECT_DOUBLE_EQ(s.creditApplied(), 0);
}

TEST_F(ReceivePaymentStateTest, ApplyAllUsesOnlyWhatTheSelectedRowsCanTake)
{
    // The credits hold 160 against 150 owed, so the second one can give only 70 of its 80.
    books->credits = {QJsonObject{{"id", 1}, {"remaining", 80}, {"ref_no", "CN-1"}},
                      QJsonObject{{"id", 2}, {"remaining", 80}, {"ref_no", "CN-2"}}};
    ReceivePaymentState& s = twoRows();
    s.applyAllCredits();
    EXPECT_DOUBLE_EQ(s.credits[0].applied, 80);
    EXPECT_DOUBLE_EQ(s.credits[1].applied, 70);
    EXPECT_TRUE(s.amountText.isEmpty()); // nothing left to pay

    // Only the newer row (50.00) selected: credit that fits no selected row is not used, so
    // what is confirmed as credit is what the legs carry.
    s.clearCredits();
    // The credits are released first, so that the next call shares them out afresh over the newer
    // row alone: 50 from the first credit and none from the second.
    s.toggleRow(0);
    s.applyAllCredits();
    EXPECT_DOUBLE_EQ(s.credits[0].applied, 50);
    EXPECT_DOUBLE_EQ(s.credits[1].applied, 0);
    // An unused credit shows an empty field, not "0.00".
    EXPECT_TRUE(s.credits[1].field.isEmpty());
    EXPECT_DOUBLE_EQ(s.creditApplied(), 50);
    QList<double> creditAmounts, rowAmounts;
    for (const OpenCredit& c : s.credits) {
        creditAmounts << c.applied;
    }
    for (const OpenInvoice& r : s.rows) {
        rowAmounts << r.creditApplied;
    }
    // Each leg pairs one credit with one row. Their sum has to equal the credit shown as applied,
    // or part of that credit would reach no invoice.
    double legs = 0;
    for (const CreditLeg& leg : splitCreditLegs(creditAmounts, rowAmounts)) {
        legs += leg.amount;
    }
    EXPECT_DOUBLE_EQ(legs, s.creditApplied());
}

TEST_F(ReceivePaymentStateTest, ATypedCreditIsCappedToWhatIsLeft)
{
    books->credits = {QJsonObject{{"id", 1}, {"remaining", 30}, {"ref_no", "CN-1"}}};
    ReceivePaymentState& s = twoRows();
    EXPECT_TRUE(s.creditAmountTyped(0, "45"));
    EXPECT_DOUBLE_EQ(s.credits[0].applied, 30);
    EXPECT_EQ(s.credits[0].field, "30.00");
    // The comma is dropped as a thousands separator, so "1,0" reads as 10 and not as 1.0.
    EXPECT_FALSE(s.creditAmountTyped(0, "1,0"));
    EXPECT_DOUBLE_EQ(s.credits[0].applied, 10);
    EXPECT_EQ(s.amountText, "140.00");
}

TEST_F(ReceivePaymentStateTest, CardSurchargeOnTopAndIncluded)
{
    ReceivePaymentState& s = twoRows();
    s.amountTyped("100");
    // The second argument says whether the typed amount already includes the surcharge; here it
    // comes on top.
    s.setSurcharge(2.4, false);
    EXPECT_DOUBLE_EQ(s.surcharge(), 0) << "cash offers no surcharge";
    for (const char* method : {"cheque", "card"}) {
        s.methodPicked(method);
        EXPECT_DOUBLE_EQ(s.surcharge(), 0) << method;
    }
    s.methodPicked("credit");
    // 2.4 % of 100 is 2.40, charged in addition, so the payment itself stays at 100.
    EXPECT_DOUBLE_EQ(s.surcharge(), 2.40);
    EXPECT_DOUBLE_EQ(s.amount(), 100);

    s.setSurcharge(2.4, true);
    s.amountTyped("10.03");
    // 10.03 / 1.024 = 9.795, rounded to 9.79. The surcharge is the difference, 10.03 - 9.79 =
    // 0.24, so the two always add up to the typed figure.
    EXPECT_DOUBLE_EQ(s.amount(), 9.79);
    EXPECT_DOUBLE_EQ(s.surcharge(), 0.24);
    // Only the net amount is spread over the rows; the surcharge pays no invoice.
    EXPECT_EQ(appliedOf(s), (QList<double>{9.79, 0}));

    // Leaving the credit method: no surcharge, the typed figure is the payment.
    s.methodPicked("cash");
    EXPECT_DOUBLE_EQ(s.surcharge(), 0);
    EXPECT_DOUBLE_EQ(s.amount(), 10.03);
}

TEST_F(ReceivePaymentStateTest, IncludedSurchargeTakesTheExcessFromTheNewestRows)
{
    ReceivePaymentState& s = twoRows();
    s.methodPicked("credit");
    s.setSurcharge(2, true);
    s.amountTyped("153.00"); // 150.00 net, 3.00 surcharge
    EXPECT_EQ(appliedOf(s), (QList<double>{100, 50}));
    // Typing the same figure changes no amount but marks the rows as set by hand, so a later
    // change has to trim them.
    s.rowAmountTyped(1, "50"); // rows by hand now
    s.setSurcharge(5, true);   // 145.71 net
    // 153 / 1.05 = 145.71, which is 4.29 less than the rows hold, and the newest row gives it up:
    // 50 - 4.29 = 45.71.
    EXPECT_DOUBLE_EQ(s.amount(), 145.71);
    EXPECT_EQ(appliedOf(s), (QList<double>{100, 45.71}));
    EXPECT_EQ(s.rows[1].field, "45.71");
    // 153 / 1.6 = 95.63, so 50.08 has to go: 45.71 from the newest row and the other 4.37 from the
    // older one.
    s.setSurcharge(60, true); // 95.63 net: the newest row gives up all, the older the rest
    EXPECT_EQ(appliedOf(s), (QList<double>{95.63, 0}));
}

TEST_F(ReceivePaymentStateTest, WhereTheSurchargeIsBooked)
{
    ReceivePaymentState& s = twoRows();
    // This is the wording used while no account settings are held.
    EXPECT_EQ(s.surchargeRecordedAs(), "recorded to Card surcharge collected with this payment");
    QJsonObject settings{
        {"available", true},
        {"use_undeposited_funds", true},
        {"undeposited_account_id", 9},
        {"deposit_to", QJsonArray{QJsonObject{{"id", 9}, {"name", "Undeposited"}}}},
        {"surcharge_as", "journal"},
        {"surcharge_journal_undeposited", false}};
    s.accounts = PaymentAccountsData::fromJson(settings);
    // With undeposited funds in use, the payment goes to that account without anyone picking it.
    EXPECT_EQ(s.depositToSent(), 9);
    // A journal entry is asked for, but the money goes to undeposited funds and the settings do
    // not allow a journal there, so the surcharge becomes an invoice.
    EXPECT_EQ(s.surchargeRecordedAs(),
              "recorded as an invoice of its own for Ada Shop, paid by the same card");
    // Changing the JSON does not reach the settings already parsed, so they are read from it again
    // each time.
    settings["surcharge_journal_undeposited"] = true;
    s.accounts = PaymentAccountsData::fromJson(settings);
    EXPECT_EQ(s.surchargeRecordedAs(), "recorded as a General Journal entry to Card surcharge "
                                       "collected, numbered with this payment");
    settings["surcharge_as"] = "invoice";
    // The undeposited flag is still true here, so the switch back to an invoice comes from this
    // setting alone.
    s.accounts = PaymentAccountsData::fromJson(settings);
    EXPECT_EQ(s.surchargeAsJournal(), false);
}

TEST_F(ReceivePaymentStateTest, AnEditedReceiptComesBackWithItsSurcharge)
{
    // 10.03 charged with the surcharge included at 2.4 %: 9.79 net and 0.24.
    ReceivePaymentState included(
        "7", "Ada Shop",
        QJsonObject{{"id", 3},
                    {"total", "9.79"},
                    {"surcharge", QJsonObject{{"amount", "0.24"}, {"pct", "2.4"}}}},
        readsFrom(books));
    included.method = "credit";
    // The stored figures tell how the surcharge was charged. On top, 2.4 % of 9.79 would be 0.23,
    // not 0.24; included, 10.03 / 1.024 gives back 9.79, so the amount returns as 10.03 with the
    // surcharge inside.
    included.takeReceiptSurcharge();
    EXPECT_EQ(included.amountText, "10.03");
    EXPECT_TRUE(included.surchargeIncluded);
    EXPECT_DOUBLE_EQ(included.surchargePct, 2.4);
    EXPECT_FALSE(included.surchargeFromReceipt);
    EXPECT_DOUBLE_EQ(included.amount(), 9.79);
    EXPECT_DOUBLE_EQ(included.surcharge(), 0.24);
    // An edited receipt with a surcharge keeps offering it for card and debit too.
    included.method = "debit";
    EXPECT_DOUBLE_EQ(included.surcharge(), 0.24);

    // A surcharge invoice of its own sits inside the total; without a percentage it is derived.
    ReceivePaymentState invoiced(
        "7", "Ada Shop",
        QJsonObject{{"id", 4},
                    {"total", 102.50},
                    {"surcharge_invoice", QJsonObject{{"amount", 2.50}, {"invoice_no", "S-1"}}}},
        readsFrom(books));
    invoiced.method = "card";
    // 102.50 - 2.50 = 100.00 is the payment itself, and 2.50 / 100.00 gives the 2.5 %.
    invoiced.takeReceiptSurcharge();
    EXPECT_EQ(invoiced.amountText, "100.00");
    EXPECT_DOUBLE_EQ(invoiced.surchargePct, 2.5);
    EXPECT_FALSE(invoiced.surchargeIncluded);
    EXPECT_DOUBLE_EQ(invoiced.surcharge(), 2.50);

    // Neither on top nor included: kept as the fixed amount until the amount is typed again.
    ReceivePaymentState fixed("7", "Ada Shop",
                              QJsonObject{{"id", 5},
                                          {"total", 100},
                                          {"surcharge", QJsonObject{{"amount", 5}, {"pct", 3}}}},
                              readsFrom(books));
    fixed.method = "card";
    fixed.takeReceiptSurcharge();
    // 3 % of 100 is 3.00, and 105 / 1.03 is 101.94 and not 100, so neither way of charging
    // explains the 5.00.
    EXPECT_EQ(fixed.surchargeFromReceipt, 5.0);
    EXPECT_DOUBLE_EQ(fixed.surcharge(), 5.00);
    // Typing even the same figure ends the fixed amount, and the percentage applies again.
    fixed.amountTyped("100");
    EXPECT_DOUBLE_EQ(fixed.surcharge(), 3.00);
}

TEST_F(ReceivePaymentStateTest, ForeignRowsFollowTheRate)
{
    QJsonObject eur = sale(5, "EUR-1", "2026-01-10", 125);
    eur["fc_currency"] = "eur";
    eur["fc_rate"] = 1.25;
    eur["fc_amount"] = 100;
    books->sales = {eur, sale(6, "CAD-1", "2026-02-01", 20)};
    // The books' rate replaces the booked one: 100 EUR at 1.5 is 150 due, with the home currency
    // row 170 in all, and 170 / 1.5 = 113.33 EUR.
    books->rate = 1.5;
    ReceivePaymentState& s = loaded();
    EXPECT_EQ(s.fxCurrency(), "EUR");
    EXPECT_EQ(s.rateText, "1.5");
    EXPECT_DOUBLE_EQ(s.rows[0].due(), 150);
    EXPECT_EQ(s.amountText, "170.00");
    EXPECT_EQ(s.foreignAmountText, "113.33");
    EXPECT_DOUBLE_EQ(s.rows[0].foreignApplied().value_or(0), 100);

    // Typing the whole foreign balance pays the total still due.
    s.foreignAmountTyped("100.00");
    EXPECT_EQ(s.amountText, "170.00");
    EXPECT_EQ(s.foreignAmountText, "100.00");
    s.foreignAmountTyped("50");
    // 50 EUR is only part of the foreign balance, so it is simply converted: 50 * 1.5 = 75, all of
    // it on the older row.
    EXPECT_EQ(s.amountText, "75.00");
    EXPECT_EQ(appliedOf(s), (QList<double>{75, 0}));

    // A new rate keeps a row paid in full paid in full.
    s.toggleRow(0);
    // The first toggle drops the partial 75, and this one selects the row again at its full due.
    // At 1.6 that due becomes 100 * 1.6 = 160.
    s.toggleRow(0);
    s.rateTyped("1.6");
    EXPECT_DOUBLE_EQ(s.rows[0].applied, 160);
    EXPECT_EQ(s.amountText, "160.00");
}

TEST_F(ReceivePaymentStateTest, ARateTypedWhileTheFetchRunsIsKept)
{
    QJsonObject eur = sale(5, "EUR-1", "2026-01-10", 125);
    eur["fc_currency"] = "EUR";
    eur["fc_rate"] = 1.25;
    books->sales = {eur};
    books->rate = 1.5;
    books->holdRate = true;
    // Built by hand because the fixture's helper waits for the load to end, and this load cannot
    // end while the rate is held.
    state = std::make_unique<ReceivePaymentState>("7", "Ada Shop", std::nullopt, readsFrom(books));
    auto loading = state->load();
    // The rows are already in place while the load still waits for the rate, which is the moment a
    // user could type one.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !state->rows.isEmpty(); }));
    state->rateTyped("1.4");
    books->holdRate = false;
    kbtest::wait(std::move(loading));
    EXPECT_EQ(state->rateText, "1.4");
    // The sale carries no foreign amount, so it follows from the booked rate: 125 / 1.25 = 100
    // EUR, or 140 at 1.4. The fetched 1.5 arrives later and is discarded.
    EXPECT_DOUBLE_EQ(state->rows[0].due(), 140);
    EXPECT_EQ(state->amountText, "140.00");
}

TEST_F(ReceivePaymentStateTest, NoRateFallsBackToTheBookedRate)
{
    QJsonObject eur = sale(5, "EUR-1", "2026-01-10", 125);
    eur["fc_currency"] = "EUR";
    eur["fc_rate"] = 1.25;
    books->sales = {eur};
    const ReceivePaymentState& s = loaded();
    EXPECT_EQ(s.rateText, "1.25");
    EXPECT_EQ(s.amountText, "125.00");
}

TEST_F(ReceivePaymentStateTest, AReloadAfterAPartialFailureKeepsTheFailedAmounts)
{
    ReceivePaymentState& s = twoRows();
    // The first invoice took 30.00 meanwhile; the second failed with 40.00 on it.
    books->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 100, {QJsonObject{{"amount", 30}}}),
                    sale(2, "INV-2", "2026-02-05 10:00:00", 50, {QJsonObject{{"amount", 20}}})};
    // The map gives the amount to keep for each invoice id. Invoice 2 now owes 50 - 20 = 30, so
    // its 40 is cut to 30; invoice 1 is not in the map and gets nothing, although it still owes
    // 70.
    kbtest::wait(s.load(QMap<qint64, double>{{2, 40.0}}));
    EXPECT_EQ(appliedOf(s), (QList<double>{0, 30}));
    EXPECT_EQ(s.amountText, "30.00");
    EXPECT_TRUE(s.linesByHand);
    EXPECT_FALSE(s.amountFollowsDue);
}

TEST_F(ReceivePaymentStateTest, MethodsAndTheAccountOfferedFirst)
{
    // Cash, the method a new payment starts on, is not offered here, so loading the methods moves
    // to the first one listed.
    books->methods = {{"debit", "Debit"}, {"credit", "Credit"}};
    books->accounts = PaymentAccountsData::fromJson(QJsonObject{
        {"available", true},
        {"deposit_to", QJsonArray{QJsonObject{{"id", 4}, {"name", "Bank"}, {"kind", "bank"}},
                                  QJsonObject{{"id", 5}, {"name", "Till"}}}},
        {"method_defaults", QJsonObject{{"cash", 5}, {"card", 4}}}});
    state = std::make_unique<ReceivePaymentState>("7", "Ada Shop", std::nullopt, readsFrom(books));
    // Loaded before the methods, while the method is still cash, so the account comes from cash's
    // default.
    kbtest::wait(state->loadAccounts());
    EXPECT_EQ(state->depositTo, 5); // cash's default
    kbtest::wait(state->loadMethods());
    EXPECT_EQ(state->method, "debit");
    EXPECT_EQ(state->depositTo, 5) << "a method change by the load picks no account";

    state->methodPicked("credit");
    // The defaults have no entry for credit, so it takes the one for card.
    EXPECT_EQ(state->depositTo, 4);
    state->depositToPicked(5);
    state->methodPicked("cash");
    EXPECT_EQ(state->depositTo, 5);

    // An edit keeps its receipt's method selectable.
    ReceivePaymentState edit("7", "Ada Shop", QJsonObject{{"id", 3}}, readsFrom(books));
    edit.method = "cheque";
    kbtest::wait(edit.loadMethods());
    EXPECT_EQ(edit.method, "cheque");
    // The missing method is added after the ones the books offer.
    EXPECT_EQ(edit.methods.last().key, "cheque");
}

TEST_F(ReceivePaymentStateTest, DiscountsFollowTheOffers)
{
    // An offer that is not eligible still keeps its entry, while a key that is not an invoice id
    // is left out.
    books->discounts = QJsonObject{{"1", QJsonObject{{"eligible", true}, {"suggested", "2.00"}}},
                                   {"2", QJsonObject{{"eligible", false}}},
                                   {"x", QJsonObject{{"eligible", true}}}};
    books->chart = {QJsonObject{{"id", 61}, {"name", "Discounts given"}}};
    books->discountPreference = 61;
    ReceivePaymentState& s = twoRows();
    // The account can arrive after the load has returned, so the test has to wait for it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return s.discountAccount.has_value(); }));
    EXPECT_EQ(s.discountAccount, 61);
    EXPECT_EQ(s.termsDiscounts.keys(), (QList<qint64>{1, 2}));

    // A discount whose offer lapses with the new date is dropped.
    s.rows[0].discount = 2;
    s.rows[1].discount = 1;
    books->discounts = QJsonObject{{"1", QJsonObject{{"eligible", true}}}};
    kbtest::wait(s.loadDiscounts());
    // Invoice 1 is still eligible and keeps its 2.00 even without a suggested figure; invoice 2
    // has no offer any more and goes back to 0.
    EXPECT_DOUBLE_EQ(s.rows[0].discount, 2);
    EXPECT_DOUBLE_EQ(s.rows[1].discount, 0);
    EXPECT_DOUBLE_EQ(s.rows[0].due(), 98);
}

TEST_F(ReceivePaymentStateTest, AnEditKeepsForeignDuesApartAndRunsTheReceiptSteps)
{
    QJsonObject eur = sale(5, "EUR-1", "2026-01-10", 125);
    eur["fc_currency"] = "EUR";
    eur["fc_rate"] = 1.25;
    // Paid off by the receipt being edited: no longer open, its foreign due is still kept.
    QJsonObject paidOff = sale(8, "EUR-2", "2026-01-12", 50, {QJsonObject{{"amount", 50}}});
    paidOff["fc_currency"] = "EUR";
    paidOff["fc_rate"] = 1.25;
    books->sales = {eur, paidOff, sale(6, "CAD-1", "2026-02-01", 20)};
    books->credits = {QJsonObject{{"id", 1}, {"remaining", 10}, {"ref_no", "CN-1"}}};
    books->rate = 1.5;

    state = std::make_unique<ReceivePaymentState>("7", "Ada Shop", QJsonObject{{"id", 3}},
                                                  readsFrom(books));
    QStringList steps;
    // Both steps must be set before the load, which calls them. Each records the counts it sees,
    // so the test can check the order as well as what was loaded by then.
    state->editSteps.mergeReceipt = [&steps](ReceivePaymentState& s) {
        steps << QString("merge:%1").arg(s.rows.size());
        OpenInvoice added;
        added.id = 8;
        added.label = "EUR-2";
        // The row is appended last but its date lies between the other two, so it ends up in the
        // middle only because the rows are sorted after the merge.
        added.date = QDateTime(QDate(2026, 1, 12), QTime(0, 0));
        added.total = 50;
        s.rows.append(added);
    };
    state->editSteps.fillFromReceipt = [&steps](ReceivePaymentState& s) {
        steps << QString("fill:%1:%2").arg(s.rows.size()).arg(s.credits.size());
        s.amountFollowsDue = false;
        s.linesByHand = true;
    };
    kbtest::wait(state->load());

    EXPECT_EQ(steps, (QStringList{"merge:2", "fill:3:1"}));
    QStringList labels;
    for (const OpenInvoice& row : state->rows) {
        labels << row.label;
        EXPECT_FALSE(row.fx) << row.label.toStdString();
    }
    EXPECT_EQ(labels, (QStringList{"EUR-1", "EUR-2", "CAD-1"}));
    // Invoice 8 was not among the open rows the load kept, yet its foreign due is here, because
    // foreign dues are gathered from paid sales too.
    EXPECT_EQ(state->fxDues.keys(), (QList<qint64>{5, 8}));
    EXPECT_TRUE(state->rateText.isEmpty()) << "an edit is in the home currency";
    // The fill step turned off following the due and set no amount, so the load leaves the field
    // empty.
    EXPECT_TRUE(state->amountText.isEmpty());
    EXPECT_FALSE(state->loading);
}

TEST_F(ReceivePaymentStateTest, AnswersAfterTheFormClosedAreDropped)
{
    books->sales = {sale(1, "INV-1", "2026-01-05", 100)};
    state = std::make_unique<ReceivePaymentState>("7", "Ada Shop", std::nullopt, readsFrom(books));
    // Closed before the load starts; the load must still run to its end, but the sale it reads may
    // not reach the rows.
    state->close();
    kbtest::wait(state->load());
    EXPECT_TRUE(state->rows.isEmpty());
}

} // namespace
