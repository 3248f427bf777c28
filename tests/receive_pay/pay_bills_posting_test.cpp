// Paying bills against the books stand-in: the state loaded from the stand-in's bill book, the
// refusals, the discounts and credits before the money, one payment per bill under one payment
// reference and cheque number, a cheque to print later, a run that partly fails and the retry
// under the same write key, and the replacement of a recorded bill payment.
#include "../retail/books_fixture.h"
#include "payment_posting_screen.h"
#include "retail/payments/pay_bills_posting.h"
#include "retail/services/retail_fmt.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;
using books::Exchange;
using namespace books::paybills;
using paymenttest::bodyOf;
using paymenttest::keyOf;

namespace {

// Collects what the posting tells its host, so tests can compare the messages and closes of
// several presses in order.
struct Screen {
    QStringList errors;
    QStringList successes;
    int closes = 0;
    QList<qint64> replaced;
};

class PayBillsPostingTest : public retailtest::BooksTest {
protected:
    // The posting goes first because its host was bound to the state through a raw pointer. The
    // remembered payment accounts outlive a test and are dropped here, so that the next one does
    // not start with them.
    void TearDown() override
    {
        posting.reset();
        state.reset();
        PaymentAccounts::forget();
        BooksTest::TearDown();
    }

    // Builds the state, loads it and binds a posting to it. Bills a test adds itself must be in
    // the books before this call. Calling it a second time keeps the payments already recorded,
    // which the edit test relies on when it opens the payment its first run made.
    void open(int supplier, std::optional<QJsonObject> payment = std::nullopt)
    {
        backend->addDemoBills();
        state = std::make_unique<PayBillsState>(QString::number(supplier), "Supplier", payment);
        if (payment) {
            // The recorded payment's header is taken before the load, and the load must not
            // replace it: the edit test still finds cheque number "2001" afterwards.
            state->takeReceiptHeader();
        }
        // The whole load: bills, then the rate, the discounts and the cheque number.
        kbtest::wait(state->load());
        ASSERT_FALSE(state->error) << state->error->toStdString();
        PayBillsHost host;
        host.showError = [this](QString t) { screen.errors << t; };
        host.showSuccess = [this](QString t) { screen.successes << t; };
        host.replaced = [this](qint64 id) { screen.replaced << id; };
        // Returning true tells the posting that the screen did close.
        host.close = [this] {
            ++screen.closes;
            return true;
        };
        bindHostToState(host, state.get());
        posting = std::make_unique<PayBillsPosting>(host);
    }

    // The amount is set after the tick because ticking writes what the bill owes; in the other
    // order a smaller amount would be lost.
    void tick(qint64 id, std::optional<double> amount = std::nullopt)
    {
        state->setTicked(id, true);
        if (amount) {
            state->setAmount(id, *amount);
        }
    }

    // The input is taken from the state anew on each press, so a second press sends what the state
    // holds by then.
    void pay() { kbtest::wait(posting->pay(payBillsInputOf(*state))); }

    // Lists the attempts on a bill and not the recorded payments: a request that failed or was
    // answered from an earlier one is in it too.
    QList<Exchange> paymentsOn(qint64 bill)
    {
        return backend->exchanges(QStringLiteral("retail/transaction/%1/payment").arg(bill));
    }

    std::unique_ptr<PayBillsState> state;
    std::unique_ptr<PayBillsPosting> posting;
    Screen screen;
};

// Bills of both statuses and the open journal item end up in one list. It is compared as a whole,
// so a change in the order or in what counts as owed shows up here.
TEST_F(PayBillsPostingTest, LoadsTheSuppliersOpenBillsFromTheBooks)
{
    open(kCoastalFoods);
    QStringList bills;
    for (const PayBill& b : state->bills) {
        bills << b.label() + "=" + QString::number(b.owed(), 'f', 2);
    }
    // The goods receipt is not a bill; the journal item owes what is left of it.
    EXPECT_EQ(bills, (QStringList{"B-9101=300.00", "B-9102=150.00", "B-9103=100.00",
                                  "B-9104=100.00", "GJ 55=300.00", "B-9105=80.00"}));
    ASSERT_EQ(state->credits.size(), 1);
    // This is what is left of the debit note, the figure that the credit plan spreads over bills
    // later on.
    EXPECT_DOUBLE_EQ(PayBillsState::creditRemaining(state->credits.first()), 40.0);
    ASSERT_TRUE(state->offeredDiscounts.contains(kBill20Days));
    EXPECT_EQ(state->offeredDiscounts.value(kBill20Days)["suggested"].toString(), "2.00");

    QStringList statuses;
    for (const Exchange& e : backend->exchanges(QStringLiteral("purchases"))) {
        const QUrlQuery q(e.query);
        EXPECT_EQ(q.queryItemValue("per_page"), "200");
        EXPECT_EQ(q.queryItemValue("contact_id"), QString::number(kCoastalFoods));
        EXPECT_EQ(q.queryItemValue("status"), "received");
        statuses << q.queryItemValue("payment_status");
    }
    // Two requests, one per payment status, in this order; paid bills are never asked for.
    EXPECT_EQ(statuses, (QStringList{"due", "partial"}));
}

// The load takes a single page of 200 per status, so 50 of the 250 bills stay out of the list.
// Anything that sums the state's bills for such a supplier covers the first 200 only.
TEST_F(PayBillsPostingTest, OnlyTheFirstTwoHundredBillsOfAStatusAreRead)
{
    backend->addDemoBills();
    backend->billBook().addManyDueBills(305, 250);
    open(305);
    EXPECT_EQ(state->bills.size(), 200);
}

// Calls the API directly, without a screen. The first argument of purchases is the page size, sent
// as per_page=1.
TEST_F(PayBillsPostingTest, PurchasesSendsItsNamedFiltersInOrder)
{
    backend->addDemoBills();
    RetailApi::ListQuery query;
    query.kind = "bill";
    query.contactId = QString::number(kRiveraDairy);
    query.paymentStatus = "due";
    query.status = "received";
    query.startDate = "2000-01-01";
    query.endDate = "2999-12-31";
    query.page = 2;
    const RetailResult<QJsonArray> page2 = kbtest::wait(api().purchases(1, query));
    ASSERT_TRUE(page2.ok());
    // The supplier has one bill that matches, so with one row to a page the second page is empty
    // and still a success.
    EXPECT_TRUE(page2.data()->isEmpty());
    // The query is compared as one text, so the order of the filters counts as well as their
    // values.
    EXPECT_EQ(backend->exchanges("purchases").last().query,
              "page=2&per_page=1&kind=bill&contact_id=303&payment_status=due&status=received&"
              "start_date=2000-01-01&end_date=2999-12-31");
    query.page = 1;
    const RetailResult<QJsonArray> page1 = kbtest::wait(api().purchases(1, query));
    ASSERT_EQ(page1.data()->size(), 1);
    EXPECT_EQ(page1.data()->first()["fc_currency"].toString(), "EUR");
}

TEST_F(PayBillsPostingTest, ADiscountCountsAgainstWhatTheBillOwes)
{
    open(kCoastalFoods);
    state->takeDiscount(kBill20Days, 2.0);
    state->discountAccountId = 6400;
    // 98.01 in money and 2.00 in discount make 100.01, a cent over the 100 owed. No tick is set
    // here, as taking the discount ticks the bill.
    state->setAmount(kBill20Days, 98.01);
    pay();
    EXPECT_EQ(screen.errors, QStringList{"B-9104 only owes " + RetailFmt::money(100) + "."});
    EXPECT_TRUE(paymentsOn(kBill20Days).isEmpty());
    // The refusal has to come before the discount is posted; otherwise the books would keep a
    // discount for a payment that never went out.
    EXPECT_TRUE(backend->exchanges("qb/pay-bills/discount").isEmpty());

    state->setAmount(kBill20Days, 98.00);
    state->method = "cash";
    // Without a reference the payment's note falls back to "Supplier payment"; with a cheque
    // number the note is that number.
    state->referenceText.clear();
    pay();
    const QList<Exchange> discount = backend->exchanges("qb/pay-bills/discount");
    ASSERT_EQ(discount.size(), 1);
    EXPECT_EQ(bodyOf(discount.first())["amount"].toString(), "2.00");
    EXPECT_EQ(bodyOf(discount.first())["bill_id"].toInteger(), kBill20Days);
    EXPECT_FALSE(keyOf(discount.first()).isEmpty());
    ASSERT_EQ(paymentsOn(kBill20Days).size(), 1);
    // Exchange ids grow with each request, so this proves that the discount went out before the
    // money.
    EXPECT_GT(paymentsOn(kBill20Days).first().id, discount.first().id);
    EXPECT_EQ(bodyOf(paymentsOn(kBill20Days).first())["amount"].toString(), "98.00");
    EXPECT_EQ(bodyOf(paymentsOn(kBill20Days).first())["note"].toString(), "Supplier payment");
    // 100.00 less 2.00 of discount and 98.00 of money leaves nothing owed.
    EXPECT_EQ(backend->billBook().owedCents(kBill20Days), 0);
    // The message names the money paid, 98, and not the 100 that was settled.
    EXPECT_EQ(screen.successes,
              QStringList{RetailFmt::money(98) + " paid to Supplier across 1 bill(s)."});
    EXPECT_EQ(screen.closes, 1);
}

// Each press meets a different refusal and adds one message, so three presses give three errors:
// no tick, a tick at zero, and a discount without an account.
TEST_F(PayBillsPostingTest, RefusalsPostNothing)
{
    open(kCoastalFoods);
    pay();
    tick(kBill45Days, 0);
    pay();
    state->setAmount(kBill45Days, 10);
    state->takeDiscount(kBill20Days, 2.0);
    pay();
    // An unticked bill's discount asks for no account.
    state->setTicked(kBill20Days, false);
    state->setAmount(kBill45Days, 10);
    state->method = "cash";
    // refusal is asked directly, so the state is judged without posting anything. The discount on
    // the unticked bill is still taken but no longer needs an account.
    EXPECT_FALSE(PayBillsPosting::refusal(payBillsInputOf(*state)));
    EXPECT_EQ(screen.errors, (QStringList{"Tick the bills this payment is for.",
                                          "B-9103 is ticked with no amount.",
                                          "Choose the account the discounts go to."}));
    EXPECT_TRUE(backend->exchanges("qb/pay-bills/discount").isEmpty());
    EXPECT_TRUE(paymentsOn(kBill45Days).isEmpty());
}

TEST_F(PayBillsPostingTest, AForeignBillWaitsForItsRate)
{
    open(kRiveraDairy);
    ASSERT_EQ(state->bills.size(), 1);
    tick(kBillEur, 50);
    state->rateText.clear();
    state->applyFxRate();
    // The amount is set again after each change of rate, so that 50 is what gets paid whatever the
    // new rate did to the figure.
    state->setAmount(kBillEur, 50);
    pay();
    EXPECT_EQ(screen.errors, QStringList{"Enter the exchange rate for EUR first."});

    state->rateText = "1.25";
    state->applyFxRate();
    state->setAmount(kBillEur, 50);
    state->method = "cash";
    pay();
    ASSERT_EQ(paymentsOn(kBillEur).size(), 1);
    const QJsonObject body = bodyOf(paymentsOn(kBillEur).first());
    // The 50 is home currency: 50 / 1.25 = 40.00 EUR. The foreign amount goes out as text and the
    // rate as a number.
    EXPECT_EQ(body["foreign_amount"].toString(), "40.00");
    EXPECT_DOUBLE_EQ(body["exchange_rate"].toDouble(), 1.25);
}

TEST_F(PayBillsPostingTest, ThreeBillsByOneChequeShareItsNumberAndTheFirstReference)
{
    open(kIslandPaper);
    state->accountId = kChequeAccount;
    // The account has to be set first, because the books keep a next cheque number for each
    // account.
    kbtest::wait(state->fillChequeNumber());
    ASSERT_EQ(state->referenceText, "1005");
    // 300 spread oldest first pays three bills of 100 in full.
    state->applyAmount("300");
    pay();

    // Oldest first, which is also the order of posting. The first payment goes out without a
    // reference, the books give it one, and the two after it carry that reference, which ties the
    // three payments to one cheque.
    const QList<qint64> ids{kPaper30Days, kPaper20Days, kPaper10Days};
    QString first;
    for (const qint64 id : ids) {
        ASSERT_EQ(paymentsOn(id).size(), 1);
        const QJsonObject body = bodyOf(paymentsOn(id).first());
        EXPECT_EQ(body["cheque_number"].toString(), "1005");
        EXPECT_EQ(body["method"].toString(), "cheque");
        EXPECT_EQ(body["note"].toString(), "1005");
        EXPECT_FALSE(body.contains("print_later"));
        if (id == kPaper30Days) {
            EXPECT_FALSE(body.contains("payment_ref_no"));
            first = backend->billPayments().first().refNo;
        } else {
            EXPECT_EQ(body["payment_ref_no"].toString(), first);
        }
    }
    EXPECT_EQ(screen.successes,
              QStringList{RetailFmt::money(300) + " paid to Supplier across 3 bill(s)."});
    // After a full success the ticks and the number are cleared, so a further press cannot send
    // the same cheque again.
    EXPECT_TRUE(state->ticked.isEmpty());
    EXPECT_TRUE(state->referenceText.isEmpty());
}

TEST_F(PayBillsPostingTest, AChequeToBePrintedWaitsInPrintCheques)
{
    open(kIslandPaper);
    // A number is set on purpose: the flag for printing later must win, and the number must not be
    // sent.
    state->referenceText = "1005";
    state->toBePrinted = true;
    state->applyAmount("200");
    pay();
    for (const qint64 id : {kPaper30Days, kPaper20Days}) {
        ASSERT_EQ(paymentsOn(id).size(), 1);
        const QJsonObject body = bodyOf(paymentsOn(id).first());
        EXPECT_FALSE(body.contains("cheque_number"));
        // The flag is a JSON boolean; the text "true" would not compare equal.
        EXPECT_EQ(body["print_later"], QJsonValue(true));
    }
    EXPECT_TRUE(backend->billPayments().first().printLater);
    EXPECT_EQ(screen.successes,
              QStringList{RetailFmt::money(200) +
                          " paid to Supplier across 2 bill(s). The cheque is waiting in Print "
                          "Cheques."});
}

TEST_F(PayBillsPostingTest, ACreditPaysFirstAndAFailedOneLeavesItsAmountToTheMoney)
{
    open(kCoastalFoods);
    state->method = "cash";
    tick(kBill45Days, 30);
    tick(kBill5Days, 50);
    state->setCreditTicked(QString::number(kDebitNote), true);
    // The note's 40 goes to the oldest bill first: 30 covers B-9103 and the 10 left goes to
    // B-9105. Each entry reads amount, bill, credit.
    ASSERT_EQ(state->creditPlan(),
              (QList<CreditPlanEntry>{{30, kBill45Days, "9301"}, {10, kBill5Days, "9301"}}));
    // Only the credit for B-9105 fails, before the books record anything; the one for B-9103 goes
    // through.
    backend->setReceiveFault("bill-credit", kBill5Days, books::ReceiveFault::failBefore);
    pay();

    // The credit covered B-9103: no money for it. B-9105 is paid 50 in money.
    EXPECT_TRUE(paymentsOn(kBill45Days).isEmpty());
    ASSERT_EQ(paymentsOn(kBill5Days).size(), 1);
    // Had the credit worked, 40.00 in money would have done. As it failed, the money covers the
    // full 50.
    EXPECT_EQ(bodyOf(paymentsOn(kBill5Days).first())["amount"].toString(), "50.00");
    EXPECT_EQ(backend->billCreditUses().size(), 1);
    EXPECT_EQ(screen.errors,
              QStringList{RetailFmt::money(50) +
                          " paid on 1 bill(s). NOT paid — credit → B-9105: The books could not "
                          "apply the credit."});
    // One failed part keeps the screen open, even though money was paid, so that the user can see
    // what is left.
    EXPECT_EQ(screen.closes, 0);
}

TEST_F(PayBillsPostingTest, TheSecondOfThreeFailingIsReportedAndItsKeyResentOnce)
{
    // The three bills lack a reference in three ways: a JSON null, the word "null" and no key at
    // all. The error below can therefore only name bill 12 by its id.
    backend->billBook().addBill(QJsonObject{{"id", 11},
                                            {"ref_no", QJsonValue::Null},
                                            {"contact_id", 304},
                                            {"transaction_date", "2026-01-01"},
                                            {"final_total", "100.00"}});
    backend->billBook().addBill(QJsonObject{{"id", 12},
                                            {"ref_no", "null"},
                                            {"contact_id", 304},
                                            {"transaction_date", "2026-01-02"},
                                            {"final_total", "100.00"}});
    backend->billBook().addBill(QJsonObject{{"id", 13},
                                            {"contact_id", 304},
                                            {"transaction_date", "2026-01-03"},
                                            {"final_total", "100.00"}});
    open(304);
    state->accountId = kChequeAccount;
    kbtest::wait(state->fillChequeNumber());
    ASSERT_EQ(state->referenceText, "1005");
    state->applyAmount("300");
    // One scripted answer, so only the first attempt on bill 12 fails; the next one reaches the
    // books.
    backend->script("retail/transaction/12/payment",
                    {Answer::json(500, QJsonObject{{"success", 0}})});
    // The books would offer the next number on a reload; the press keeps its own.
    backend->setNextChequeNumber(kChequeAccount, 1006);
    pay();

    // The run goes on past the failure: bills 11 and 13 are paid, 200 in all, and only bill 12 is
    // reported.
    EXPECT_EQ(screen.errors,
              QStringList{RetailFmt::money(200) +
                          " paid on 2 bill(s). NOT paid — Bill #12: Server error 500 — payment "
                          "NOT recorded."});
    // The reload lists bill 12 alone, still ticked at its amount.
    ASSERT_EQ(state->bills.size(), 1);
    EXPECT_EQ(state->ticked, QList<qint64>{12});
    EXPECT_EQ(state->amounts.value(12), "100.00");
    // The write key of the failed bill is kept, so the retry can be recognised as the same payment
    // if the first attempt did reach the books.
    ASSERT_TRUE(posting->writeKeys().existing("bill:12"));

    pay();
    const QList<Exchange> tries = paymentsOn(12);
    ASSERT_EQ(tries.size(), 2);
    EXPECT_EQ(keyOf(tries.at(0)), keyOf(tries.at(1)));
    // The retry is the first attempt again: the press's first reference and its cheque.
    EXPECT_EQ(bodyOf(tries.at(1)), bodyOf(tries.at(0)));
    EXPECT_EQ(bodyOf(tries.at(1))["cheque_number"].toString(), "1005");
    EXPECT_TRUE(bodyOf(tries.at(1)).contains("payment_ref_no"));
    int recorded = 0;
    for (const books::BillPayment& p : backend->billPayments()) {
        // Each payment here covers a single bill, so its first allocation tells which one.
        recorded += p.allocations.first().first == 12 ? 1 : 0;
    }
    EXPECT_EQ(recorded, 1);
    EXPECT_EQ(screen.successes.size(), 1);
}

TEST_F(PayBillsPostingTest, ALostAnswerIsRecordedOnceUnderItsKey)
{
    open(kIslandPaper);
    state->method = "cash";
    tick(kPaper10Days, 40);
    // The books record the payment and then the answer is lost, so the sender cannot tell it from
    // a failure.
    backend->setReceiveFault("bill-payment", kPaper10Days, books::ReceiveFault::loseAfter);
    pay();
    // The request is sent again under its key and answered from what the books recorded.
    const QList<Exchange> tries = paymentsOn(kPaper10Days);
    // A single press makes all these requests; the resending happens inside pay().
    ASSERT_GE(tries.size(), 2);
    EXPECT_EQ(keyOf(tries.first()), keyOf(tries.last()));
    EXPECT_TRUE(tries.last().replayed);
    EXPECT_EQ(backend->billPayments().size(), 1);
    // 100.00 less one payment of 40.00 leaves 6000 cents. Recorded twice, it would leave 2000.
    EXPECT_EQ(backend->billBook().owedCents(kPaper10Days), 6000);
    EXPECT_EQ(screen.successes,
              QStringList{RetailFmt::money(40) + " paid to Supplier across 1 bill(s)."});
}

TEST_F(PayBillsPostingTest, AnEditReplacesThePaymentUnderOneKey)
{
    backend->addDemoBills();
    {
        open(kIslandPaper);
        state->method = "cheque";
        state->referenceText = "2001";
        // 150 pays the oldest bill's 100 and 50 of the next, hence two payments under one cheque.
        state->applyAmount("150");
        pay();
        ASSERT_EQ(backend->billPayments().size(), 2);
    }
    // A copy, so the id and reference remain at hand after the books replace the payment.
    const books::BillPayment first = backend->billPayments().first();
    const QJsonObject payment{
        {"id", first.id},
        {"method", "cheque"},
        {"cheque_number", "2001"},
        {"note", "2001"},
        {"allocations",
         QJsonArray{QJsonObject{{"transaction_id", kPaper30Days}, {"amount", "100.00"}}}}};
    // Drops what the first run reported, so the checks below see the edit alone.
    screen = {};
    open(kIslandPaper, payment);
    EXPECT_EQ(state->referenceText, "2001");
    // The note only repeats the cheque number, so it is not taken for a memo, and the replacement
    // sends an empty note.
    EXPECT_TRUE(state->memoText.isEmpty());
    state->setAmount(kPaper30Days, 70);
    // The fault strikes once, before anything is recorded: the first press fails and the second
    // goes through without it being lifted.
    backend->setReceiveFault("bill-replace", first.id, books::ReceiveFault::failBefore);
    pay();
    EXPECT_EQ(screen.errors, QStringList{"The books could not save the payment."});
    // The key must outlive the failure, as the second press has to send the same one.
    ASSERT_TRUE(posting->editWriteKey());

    pay();
    const QList<Exchange> tries =
        backend->exchanges(QStringLiteral("payments/%1/bill-payment").arg(first.id));
    ASSERT_EQ(tries.size(), 2);
    EXPECT_EQ(keyOf(tries.at(0)), keyOf(tries.at(1)));
    const QJsonObject body = bodyOf(tries.at(1));
    EXPECT_EQ(body["lines"].toArray(),
              (QJsonArray{QJsonObject{{"transaction_id", kPaper30Days}, {"amount", "70.00"}}}));
    EXPECT_EQ(body["note"].toString(), "");
    EXPECT_EQ(body["cheque_number"].toString(), "2001");
    EXPECT_FALSE(body.contains("print_later"));
    // The 70 takes the place of the earlier 100 instead of adding to it: 100.00 less 70.00 leaves
    // 3000 cents.
    EXPECT_EQ(backend->billBook().owedCents(kPaper30Days), 3000);
    ASSERT_EQ(screen.replaced.size(), 1);
    EXPECT_EQ(screen.successes, QStringList{"Bill payment " + first.refNo +
                                            " saved: " + RetailFmt::money(70) + " to Supplier."});
    // Once the replacement is saved the key is dropped, so a later edit would count as a new
    // write.
    EXPECT_FALSE(posting->editWriteKey());
}

} // namespace
