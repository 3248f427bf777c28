// Recording from the Receive Payment state itself, as the form does: a customer's open invoices
// loaded from the books stand-in, the amount typed, the payments posted, the reload after a
// partial failure, and a recorded receipt filling the form for its edit.
#include "../retail/books_fixture.h"
#include "payment_posting_screen.h"
#include "retail/payments/receipt_edit.h"
#include "retail/payments/receive_payment_state.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

using books::Answer;
using books::Exchange;
using namespace books::openitems;
using namespace paymenttest;

namespace {

// Runs a real ReceivePaymentState together with the posting, so the amounts sent come from the
// form's own allocation and not from rows written by the test.
class PaymentPostingState : public retailtest::BooksTest {
protected:
    // The accounts are dropped through a static call, not through a fixture member, so destroying
    // the fixture alone would not do it; it happens before the base class takes its part down.
    void TearDown() override
    {
        PaymentAccounts::forget();
        BooksTest::TearDown();
    }

    // Returns a form that has finished its first load. With a receipt it opens as an edit of that
    // receipt, without one as a new payment.
    std::unique_ptr<ReceivePaymentState> opened(int contactId,
                                                std::optional<QJsonObject> receipt = std::nullopt)
    {
        auto state =
            std::make_unique<ReceivePaymentState>(QString::number(contactId), "Liam Roy", receipt);
        // The edit steps go in before start(), so they are in place when the load runs.
        if (receipt) {
            installReceiptEditSteps(*state);
        }
        state->start();
        // Both conditions are needed: the end of loading does not by itself say that the accounts
        // are there. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_TRUE(kbtest::waitUntil([&] { return !state->loading && state->accounts; }));
        return state;
    }

    // Records the form as its main button does.
    void record(ReceivePaymentPosting& posting, const ReceivePaymentState& state)
    {
        kbtest::wait(posting.record(postingInputOf(state)));
    }

    // The fake's reload is cleared before the host is bound to the state, so screen.reloads stays
    // empty here and the tests look at the state's own rows after a failure. The host is given the
    // state's address, so the state must outlive the posting.
    ReceivePaymentHost hostFor(ReceivePaymentState& state)
    {
        ReceivePaymentHost host = screen.host();
        host.reload = {};
        bindHostToState(host, &state);
        return host;
    }

    // Returns a copy of what has been sent so far, so a test must call it again after another
    // record().
    QList<Exchange> paymentsOn(qint64 doc)
    {
        return backend->exchanges(QStringLiteral("retail/transaction/%1/payment").arg(doc));
    }

    FakeScreen screen;
};

// The typed 130.00 pays 60.00 and 40.00 in full, and the remaining 130 - 100 = 30.00 goes out as a
// separate contact payment marked to stay as credit.
TEST_F(PaymentPostingState, SixtyAndFortyWithOneThirtyReceivedLeaveThirtyAsCredit)
{
    const auto state = opened(kTwoInvoiceCustomer);
    state->amountTyped("130");
    ReceivePaymentPosting posting(hostFor(*state));
    record(posting, *state);

    ASSERT_EQ(paymentsOn(kInv60).size(), 1);
    ASSERT_EQ(paymentsOn(kInv40).size(), 1);
    EXPECT_EQ(bodyOf(paymentsOn(kInv60).first())["amount"].toString(), "60.00");
    EXPECT_EQ(bodyOf(paymentsOn(kInv40).first())["amount"].toString(), "40.00");
    // The reference is read from the books' first payment, then expected on the second invoice's
    // payment and on the credit, which ties the three together.
    const QString reference = backend->receivedPayments().first().refNo;
    EXPECT_EQ(bodyOf(paymentsOn(kInv40).first())["payment_ref_no"].toString(), reference);
    const QList<Exchange> credit = backend->exchanges(QStringLiteral("contactapi-payment"));
    ASSERT_EQ(credit.size(), 1);
    EXPECT_EQ(bodyOf(credit.first())["amount"].toString(), "30.00");
    EXPECT_EQ(bodyOf(credit.first())["leave_as_credit"], QJsonValue(true));
    EXPECT_EQ(bodyOf(credit.first())["payment_ref_no"].toString(), reference);
    EXPECT_EQ(backend->openItems().dueCents(kInv60), 0);
    EXPECT_EQ(backend->openItems().dueCents(kInv40), 0);
    EXPECT_EQ(screen.closes, 1);
    EXPECT_FALSE(state->busy);
}

// Of the typed 90.00, INV-8111 takes 60.00 and INV-8112 the other 30.00 of its 40.00. The second
// payment is refused once, and the next press must send just that one.
TEST_F(PaymentPostingState, AfterAPartialFailureOnlyTheFailedInvoiceIsPaidAgainUnderItsKey)
{
    // One answer is scripted, so the first payment on this invoice gets the 500 and the later try
    // reaches the books.
    backend->script(QStringLiteral("retail/transaction/%1/payment").arg(kInv40),
                    {Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Ledger is busy"}})});
    const auto state = opened(kTwoInvoiceCustomer);
    state->amountTyped("90");
    ReceivePaymentPosting posting(hostFor(*state));
    record(posting, *state);
    EXPECT_EQ(screen.failureItems, QStringList{"• INV-8112: Ledger is busy"});

    // The reload: INV-8111 is paid off and gone; INV-8112 keeps the 30.00 meant for it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !state->loading; }));
    ASSERT_EQ(state->rows.size(), 1);
    EXPECT_EQ(state->rows.first().id, kInv40);
    EXPECT_DOUBLE_EQ(state->rows.first().applied, 30.0);
    EXPECT_DOUBLE_EQ(state->amount(), 30.0);

    // The same posting object is used again because it holds the key of the failed payment; a new
    // one would have no key to resend.
    record(posting, *state);
    const QList<Exchange> tries = paymentsOn(kInv40);
    ASSERT_EQ(tries.size(), 2);
    EXPECT_EQ(keyOf(tries.at(0)), keyOf(tries.at(1)));
    EXPECT_EQ(bodyOf(tries.at(1))["amount"].toString(), "30.00");
    // The invoice owed 40.00 and the retry paid 30.00, which leaves 10.00, or 1000 cents.
    EXPECT_EQ(backend->openItems().dueCents(kInv40), 1000);
}

// No amount is typed: the two currencies alone are enough for a refusal, and the message names
// each invoice with its currency.
TEST_F(PaymentPostingState, EuroAndDollarInvoicesAreRefusedTogether)
{
    const auto state = opened(kForeignCustomer);
    ASSERT_EQ(state->rows.size(), 2);
    ReceivePaymentPosting posting(hostFor(*state));
    record(posting, *state);
    ASSERT_EQ(screen.errors.size(), 1);
    EXPECT_TRUE(screen.errors.first().contains("INV-8121 is in EUR"))
        << screen.errors.first().toStdString();
    EXPECT_TRUE(screen.errors.first().contains("INV-8122 is in USD"));
    EXPECT_TRUE(paymentsOn(kInvEur).isEmpty());
}

// A receipt is first recorded straight through the API, read back, and then opened for edit. The
// books show 0 due on the invoice, yet the form must show it as owing the 60.00 that this receipt
// paid, or there would be nothing to apply the receipt to.
TEST_F(PaymentPostingState, AReceiptThatPaidAnInvoiceOffComesBackTickedWithItsAmount)
{
    const QString key = RetailApi::newWriteKey();
    const QString method = QStringLiteral("cash");
    const QString note;
    RetailPayTransactionArgs named;
    named.paidOn = QStringLiteral("2026-03-02 09:30:00");
    const auto paid =
        kbtest::wait(api().payTransaction(std::nullopt, key, method, note, kInv60, 60, named));
    ASSERT_TRUE(paid.ok());
    const qint64 paymentId = paid.data()->value("payment_id").toInteger();
    // The stored receipt sits under "data" in the answer, and that inner object is what the form
    // takes.
    const auto stored = kbtest::wait(api().get<QJsonObject>(
        QStringLiteral("payments/%1").arg(paymentId),
        [](const QJsonValue& v) { return v.toObject().value("data").toObject(); }));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(backend->openItems().dueCents(kInv60), 0);

    const auto state = opened(kTwoInvoiceCustomer, *stored.data());
    // Rows are looked up by id, so the test does not depend on the order in which the form lists
    // them.
    const auto row = std::find_if(state->rows.begin(), state->rows.end(),
                                  [](const OpenInvoice& r) { return r.id == kInv60; });
    ASSERT_NE(row, state->rows.end());
    EXPECT_DOUBLE_EQ(row->due(), 60.0);
    EXPECT_DOUBLE_EQ(row->applied, 60.0);
    EXPECT_EQ(row->field, "60.00");
    EXPECT_EQ(state->amountText, "60.00");
    EXPECT_EQ(state->method, "cash");
    EXPECT_EQ(state->date, QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    // The other invoice is still open and takes nothing.
    const auto other = std::find_if(state->rows.begin(), state->rows.end(),
                                    [](const OpenInvoice& r) { return r.id == kInv40; });
    ASSERT_NE(other, state->rows.end());
    EXPECT_DOUBLE_EQ(other->applied, 0.0);

    // Saved as it stands, the receipt is replaced by one of the same amount.
    ReceivePaymentPosting posting(hostFor(*state));
    // Saving an edit goes to the receipt's own address with the full set of lines. The untouched
    // invoice has 0.00 applied and gets no line, and the due stays 0 because the new receipt takes
    // the place of the old one instead of adding to it.
    record(posting, *state);
    const QList<Exchange> puts =
        backend->exchanges(QStringLiteral("payments/%1/receipt").arg(paymentId));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(bodyOf(puts.first())["lines"].toArray(),
              (QJsonArray{QJsonObject{{"transaction_id", kInv60}, {"amount", "60.00"}}}));
    EXPECT_EQ(backend->openItems().dueCents(kInv60), 0);
}

} // namespace
