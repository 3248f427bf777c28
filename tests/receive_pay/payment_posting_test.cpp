// Recording a customer payment against the books stand-in: one payment per invoice under its
// own write key, the run's shared reference, money left on account, partial failures and the
// retry that resends the same key.
#include "../retail/books_fixture.h"
#include "payment_posting_screen.h"
#include "retail/payments/payment_posting.h"
#include "retail/services/retail_fmt.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using books::Answer;
using books::Exchange;
using books::ReceiveFault;
using namespace paymenttest;

namespace {

// Feeds hand-made rows and amounts directly to the posting, without a form state, so each test
// controls what is due, applied, discounted and credited.
class PaymentPosting : public retailtest::BooksTest {
protected:
    // A plain cash payment in the home currency. The date is fixed so that the paid_on text can be
    // compared, and tests set the exchange rate, credits, discount account or surcharge on the
    // result when they need them.
    ReceivePaymentInput input(QList<PostingRow> rows, double amount)
    {
        ReceivePaymentInput in;
        in.contactId = QStringLiteral("2");
        in.contactName = QStringLiteral("Avery Chen");
        in.rows = std::move(rows);
        in.amount = amount;
        in.method = QStringLiteral("cash");
        in.date = QDateTime(QDate(2026, 3, 2), QTime(10, 15, 0));
        in.homeCurrency = QStringLiteral("CAD");
        return in;
    }

    // Returns when the whole run is over, so the checks after it see the final requests and
    // messages.
    void record(ReceivePaymentPosting& posting, const ReceivePaymentInput& in)
    {
        kbtest::wait(posting.record(in));
    }

    QList<Exchange> paymentsOn(qint64 doc)
    {
        return backend->exchanges(QStringLiteral("retail/transaction/%1/payment").arg(doc));
    }

    FakeScreen screen;
};

// 60.00 and 40.00 are applied out of 130.00, which leaves 30.00 for the customer's account.
TEST_F(PaymentPosting, TwoInvoicesAndTheRestLeftAsCreditShareTheFirstReference)
{
    ReceivePaymentPosting posting(screen.host());
    record(posting, input({row(101, "INV-101", 60, 60), row(102, "INV-102", 40, 40)}, 130));

    const QList<Exchange> first = paymentsOn(101);
    const QList<Exchange> second = paymentsOn(102);
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    // Exchange ids are compared to prove the order of sending. The order matters: the second
    // payment needs the reference that comes from the first.
    EXPECT_LT(first.first().id, second.first().id);
    EXPECT_EQ(bodyOf(first.first())["amount"].toString(), "60.00");
    EXPECT_EQ(bodyOf(second.first())["amount"].toString(), "40.00");
    EXPECT_EQ(bodyOf(first.first())["paid_on"].toString(), "2026-03-02 10:15:00");
    // The first payment goes out without a reference, since none exists until the books have
    // recorded it.
    EXPECT_FALSE(bodyOf(first.first()).contains("payment_ref_no"));
    EXPECT_FALSE(keyOf(first.first()).isEmpty());
    // Separate keys keep the books from taking the second invoice's payment for a repeat of the
    // first.
    EXPECT_NE(keyOf(first.first()), keyOf(second.first()));

    const QString reference = backend->receivedPayments().first().refNo;
    EXPECT_EQ(bodyOf(second.first())["payment_ref_no"].toString(), reference);
    const QList<Exchange> credit = backend->exchanges(QStringLiteral("contactapi-payment"));
    ASSERT_EQ(credit.size(), 1);
    EXPECT_GT(credit.first().id, second.first().id);
    const QJsonObject body = bodyOf(credit.first());
    EXPECT_EQ(body["amount"].toString(), "30.00");
    EXPECT_EQ(body["leave_as_credit"], QJsonValue(true));
    EXPECT_EQ(body["contact_id"].toString(), "2");
    EXPECT_EQ(body["payment_ref_no"].toString(), reference);

    EXPECT_EQ(screen.confirms.value(0), "Record " + RetailFmt::money(130) + " from Avery Chen?");
    EXPECT_EQ(screen.confirmActions.value(0), "Record Payment");
    EXPECT_EQ(screen.successes,
              QStringList{RetailFmt::money(130) + " recorded against 2 invoice(s). " +
                          RetailFmt::money(30) + " is left as a credit."});
    EXPECT_EQ(screen.closes, 1);
    EXPECT_EQ(screen.recorded, 1);
    // Once everything has recorded no key is kept, so a later payment on the same invoice starts
    // with a new one.
    EXPECT_TRUE(posting.writeKeys().isEmpty());
}

// Of 110.00, 50 + 30 + 20 = 100.00 is applied and 10.00 is over. The failure in the middle must
// not stop the third invoice, but it does hold back the credit.
TEST_F(PaymentPosting, TheSecondOfThreeFailingIsListedAndItsKeyResentOnTheNextPress)
{
    backend->script(QStringLiteral("retail/transaction/202/payment"),
                    {Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Ledger is busy"}})});
    ReceivePaymentPosting posting(screen.host());
    record(posting, input({row(201, "INV-201", 50, 50), row(202, "INV-202", 80, 30),
                           row(203, "INV-203", 20, 20)},
                          110));

    EXPECT_EQ(paymentsOn(201).size(), 1);
    EXPECT_EQ(paymentsOn(203).size(), 1);
    EXPECT_TRUE(backend->exchanges(QStringLiteral("contactapi-payment")).isEmpty());
    EXPECT_EQ(screen.failureTitle, "Some payments did not record");
    // The total counts what the books accepted: 50 + 20 = 70.00 on two invoices.
    EXPECT_EQ(screen.failureLine, RetailFmt::money(70) +
                                      " was recorded against 2 invoice(s). These did NOT record "
                                      "and are still owed:");
    ASSERT_EQ(screen.failureItems.size(), 2);
    EXPECT_EQ(screen.failureItems.at(0), "• INV-202: Ledger is busy");
    EXPECT_TRUE(screen.failureItems.at(1).startsWith("• The " + RetailFmt::money(10) +
                                                     " overpayment was not recorded as a credit"));
    EXPECT_TRUE(screen.successes.isEmpty());
    EXPECT_EQ(screen.closes, 0);
    // The reload gives the failed invoice back its own amount and nothing else.
    ASSERT_EQ(screen.reloads.size(), 1);
    ASSERT_TRUE(screen.reloads.first().has_value());
    // The map carries the 30.00 that was applied, not the 80.00 due, so a part payment is offered
    // again as the same part payment.
    EXPECT_EQ(*screen.reloads.first(), (QMap<qint64, double>{{202, 30.0}}));
    // Keys are filed under the invoice id as text, and the one for the failed invoice survives the
    // run.
    ASSERT_TRUE(posting.writeKeys().existing("202"));

    // The retry goes through the same posting, which finds the kept key; success then removes it.
    record(posting, input({row(202, "INV-202", 80, 30)}, 30));
    const QList<Exchange> tries = paymentsOn(202);
    ASSERT_EQ(tries.size(), 2);
    EXPECT_EQ(keyOf(tries.at(0)), keyOf(tries.at(1)));
    EXPECT_EQ(screen.successes,
              QStringList{RetailFmt::money(30) + " recorded against 1 invoice(s)."});
    EXPECT_FALSE(posting.writeKeys().existing("202"));
}

// The books take the payment on 302 but their answer is lost. The number of requests is left open,
// and what is checked is that they share one key and that 50.00 is held once.
TEST_F(PaymentPosting, ADroppedAnswerIsRecordedOnceUnderItsKey)
{
    backend->setReceiveFault(QStringLiteral("payment"), 302, ReceiveFault::loseAfter);
    ReceivePaymentPosting posting(screen.host());
    record(posting, input({row(301, "INV-301", 25, 25), row(302, "INV-302", 100, 50)}, 75));

    // Whatever the wire made of the lost answer, every request for the invoice carried its key
    // and the books hold its payment once.
    const QList<Exchange> tries = paymentsOn(302);
    ASSERT_FALSE(tries.isEmpty());
    for (const Exchange& e : tries) {
        EXPECT_EQ(keyOf(e), keyOf(tries.first()));
    }
    EXPECT_DOUBLE_EQ(backend->receivedOn(302), 50.0);
    // One payment for each of the two invoices; a repeat booked twice would make three.
    EXPECT_EQ(backend->receivedPayments().size(), 2);
}

// The books record the payment on 302 but answer after the client's write limit, so the form lists
// as failed a payment that the books already hold. The next press has to settle this without
// paying twice.
TEST_F(PaymentPosting, AnAnswerTooLateIsListedAndTheNextPressRecordsItOnce)
{
    RetailApi::Timeouts quick = api().timeouts();
    // Time enough for a loaded machine to deliver the request before the client gives up.
    quick.write = std::chrono::milliseconds(1500);
    api().setTimeouts(quick);
    backend->setReceiveFault(QStringLiteral("payment"), 302, ReceiveFault::lateAfter);
    ReceivePaymentPosting posting(screen.host());
    bool finished = false;
    // The run is started without waiting for it, because the test clock has to move while the
    // request is still pending.
    auto run =
        posting.record(input({row(301, "INV-301", 25, 25), row(302, "INV-302", 100, 50)}, 75))
            .then([&finished] { finished = true; });
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Each poll moves the test clock by 100 ms, so the 1500 ms write limit is reached after
        // about fifteen polls.
        kbtest::clock().advance(std::chrono::milliseconds(100));
        return finished;
    }));
    // The default limits come back before the retry, so the short one cannot cut off the second
    // request too.
    api().setTimeouts(RetailApi::Timeouts{});
    ASSERT_EQ(screen.failureItems.size(), 1);
    EXPECT_TRUE(
        screen.failureItems.first().startsWith("• INV-302: Network error — payment NOT recorded: "))
        << screen.failureItems.first().toStdString();
    EXPECT_DOUBLE_EQ(backend->receivedOn(302), 50.0);

    // After the reload the invoice owes 50.00 and keeps the 50.00 meant for it: the retry is
    // the same request under the same key, reference included, and the books answer it again.
    record(posting, input({row(302, "INV-302", 50, 50)}, 50));
    const QList<Exchange> tries = paymentsOn(302);
    ASSERT_EQ(tries.size(), 2);
    EXPECT_EQ(keyOf(tries.at(0)), keyOf(tries.at(1)));
    // The bodies must match to the byte. A retry as the sole invoice of its run could otherwise go
    // out without the reference it first carried, and would no longer be the same request.
    EXPECT_EQ(tries.at(0).body, tries.at(1).body);
    EXPECT_TRUE(tries.at(1).replayed);
    EXPECT_DOUBLE_EQ(backend->receivedOn(302), 50.0);
    EXPECT_EQ(screen.successes,
              QStringList{RetailFmt::money(50) + " recorded against 1 invoice(s)."});
}

// Each refusal has to come before the confirmation question and before a request is sent.
TEST_F(PaymentPosting, RefusalsSendNothing)
{
    PostingRow eur = row(401, "INV-401", 80, 80);
    eur.fxCurrency = "EUR";
    eur.fxForeignDue = 55;
    eur.rate = 1.45;
    PostingRow usd = row(402, "INV-402", 40, 40);
    usd.fxCurrency = "USD";
    usd.fxForeignDue = 30;
    PostingRow home = row(403, "INV-403", 40, 40);

    struct Case {
        const char* name;
        ReceivePaymentInput in;
        QString text;
    };
    ReceivePaymentInput nothing = input({row(400, "INV-400", 50, 0)}, 0);
    // The row has a rate of 1.45 but the input has none, and the payment is still refused: the
    // rate that counts is the one entered for the payment.
    ReceivePaymentInput noRate = input({eur}, 80);
    noRate.fxCurrency = "EUR";
    ReceivePaymentInput mixed = input({eur, usd}, 120);
    // A rate is given here and in the next case, so a missing rate cannot be the cause and the mix
    // of currencies is what gets refused.
    mixed.fxRate = 1.45;
    ReceivePaymentInput withHome = input({eur, home}, 120);
    withHome.fxRate = 1.45;
    // The row's 120.00 is within its due, but only 100.00 was received.
    ReceivePaymentInput over = input({row(404, "INV-404", 120, 120)}, 100);
    const QList<Case> cases{
        {"nothing applied", nothing, "Nothing is applied to an invoice yet."},
        {"no rate", noRate, "Enter the exchange rate for EUR first."},
        {"EUR and USD", mixed,
         "One payment is in one currency only: INV-401 is in EUR, INV-402 is in USD. Pay them as "
         "separate payments."},
        {"EUR and home", withHome,
         "One payment is in one currency only: INV-401 is in EUR, INV-403 is in CAD. Pay them as "
         "separate payments."},
        {"over-applied", over,
         "Applied " + RetailFmt::money(120) + " is more than the " + RetailFmt::money(100) +
             " received."},
    };
    for (const Case& c : cases) {
        // A new screen for each case keeps one case's error out of the next case's list.
        FakeScreen fresh;
        ReceivePaymentPosting posting(fresh.host());
        kbtest::wait(posting.record(c.in));
        EXPECT_EQ(fresh.errors, QStringList{c.text}) << c.name;
        EXPECT_TRUE(fresh.confirms.isEmpty()) << c.name;
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

// With no rows the whole 50.00 would be a credit, and the question says so in place of the usual
// wording.
TEST_F(PaymentPosting, CancellingTheConfirmationPostsNothing)
{
    screen.confirmAnswer = false;
    ReceivePaymentPosting posting(screen.host());
    record(posting, input({}, 50));
    EXPECT_EQ(screen.confirms.value(0),
              "Record " + RetailFmt::money(50) + " as a credit for Avery Chen?");
    EXPECT_TRUE(backend->exchanges().isEmpty());
    EXPECT_TRUE(screen.successes.isEmpty());
}

// The invoices of 100.00 and 50.00 are settled by 98 + 2 and 49 + 1, and the money is 98 + 49 =
// 147.00. The payment on 502 fails, so its 1.00 must not be written off, or the invoice would
// shrink without having been paid.
TEST_F(PaymentPosting, ADiscountIsWrittenOffOnlyAfterItsInvoiceWasPaid)
{
    backend->script(QStringLiteral("retail/transaction/502/payment"),
                    {Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Down"}})});
    PostingRow paid = row(501, "INV-501", 98, 98);
    paid.discount = 2;
    PostingRow failed = row(502, "INV-502", 49, 49);
    failed.discount = 1;
    ReceivePaymentInput in = input({paid, failed}, 147);
    in.discountAccount = 44;
    ReceivePaymentPosting posting(screen.host());
    record(posting, in);

    const QList<books::WriteOff> offs = backend->writeOffs();
    ASSERT_EQ(offs.size(), 1);
    EXPECT_EQ(offs.first().documentId, 501);
    EXPECT_EQ(offs.first().cents, 200);
    EXPECT_EQ(offs.first().accountId, 44);
    const QList<Exchange> sent = backend->exchanges();
    const auto firstWriteOff = std::find_if(sent.begin(), sent.end(), [](const Exchange& e) {
        return e.path == "qb/receive-payments/write-off";
    });
    ASSERT_NE(firstWriteOff, sent.end());
    // The write-off for 501 comes after the payment on 502, not right after its own: the payments
    // of the run go first and the discounts follow.
    EXPECT_GT(firstWriteOff->id, paymentsOn(502).first().id);
    EXPECT_TRUE(screen.failureItems.contains(
        "• The discount on INV-502 was not taken: its payment did not record."));
}

TEST_F(PaymentPosting, ACreditNoteIsUsedBeforeTheMoneyAndCountedByItsLegs)
{
    PostingRow a = row(601, "INV-601", 20, 0);
    a.creditApplied = 20;
    PostingRow b = row(602, "INV-602", 50, 30);
    b.creditApplied = 20;
    ReceivePaymentInput in = input({a, b}, 30);
    // 25.00 of the note fits the rows; the other 10.00 fits none and is not sent.
    in.credits = {PostingCredit{"7001", "CN-7001", 25}, PostingCredit{"7002", "CN-7002", 25}};
    ReceivePaymentPosting posting(screen.host());
    record(posting, in);

    const QList<books::CreditApplication> used = backend->creditApplications();
    ASSERT_EQ(used.size(), 3);
    EXPECT_EQ(used.at(0).creditId, "7001");
    EXPECT_EQ(used.at(0).documentId, 601);
    EXPECT_EQ(used.at(0).cents, 2000);
    EXPECT_EQ(used.at(1).creditId, "7001");
    EXPECT_EQ(used.at(1).documentId, 602);
    EXPECT_EQ(used.at(1).cents, 500);
    EXPECT_EQ(used.at(2).creditId, "7002");
    EXPECT_EQ(used.at(2).cents, 1500);
    // The question adds money and credit, 30 + 40 = 70.00, while the success message names them
    // apart. The 40.00 is what was used, not the 50.00 the notes are worth.
    EXPECT_EQ(screen.confirms.value(0), "Settle " + RetailFmt::money(70) + " for Avery Chen?");
    EXPECT_EQ(screen.successes, QStringList{RetailFmt::money(30) + " recorded and " +
                                            RetailFmt::money(40) + " of credit applied."});
    // Credit applications carry a write key just as payments do.
    for (const Exchange& e : backend->exchanges()) {
        EXPECT_FALSE(keyOf(e).isEmpty()) << e.path.toStdString();
    }
}

// An empty currency means the home one, and case and surrounding spaces are ignored, so the first
// two lists are not mixed. In the third the home code is unknown and the text says "home
// currency"; C is left out because A already stands for EUR.
TEST(PaymentPostingRules, OneCurrencyPerPayment)
{
    EXPECT_FALSE(fxMixRefusal({{"A", ""}, {"B", "cad"}, {"C", " CAD "}}, "CAD"));
    EXPECT_FALSE(fxMixRefusal({{"A", "EUR"}, {"B", "eur"}}, "CAD"));
    EXPECT_EQ(fxMixRefusal({{"A", "EUR"}, {"B", ""}, {"C", "EUR"}}, ""),
              "One payment is in one currency only: A is in EUR, B is in home currency. Pay them "
              "as separate payments.");
}

} // namespace

namespace {

// The surcharge is 2.4% of the full 100.00, so 2.40 for the run and not 1.20 for each invoice. The
// payment on 701 that should have brought it fails, so the one on 702 has to bring it.
TEST_F(PaymentPosting, TheSurchargeRidesOnTheFirstPaymentThatRecords)
{
    backend->script(QStringLiteral("retail/transaction/701/payment"),
                    {Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Down"}})});
    ReceivePaymentInput in = input({row(701, "INV-701", 50, 50), row(702, "INV-702", 50, 50)}, 100);
    in.method = QStringLiteral("credit");
    in.surcharge = 2.40;
    in.surchargePct = 2.4;
    in.surchargePctText = QStringLiteral("2.4");
    ReceivePaymentPosting posting(screen.host());
    record(posting, in);

    // Both requests carry the same surcharge, base and invoice list, because nothing had recorded
    // yet when the second was sent.
    for (const qint64 doc : {701, 702}) {
        const QJsonObject body = bodyOf(paymentsOn(doc).first());
        EXPECT_EQ(body["surcharge"].toString(), "2.40") << doc;
        EXPECT_EQ(body["surcharge_on"].toString(), "100.00") << doc;
        EXPECT_EQ(body["surcharge_against"].toArray(), (QJsonArray{"INV-701", "INV-702"})) << doc;
    }
    EXPECT_EQ(screen.failureItems, QStringList{"• INV-701: Down"});
    // The payment and the surcharge booked with it.
    EXPECT_EQ(screen.failureLine.left(RetailFmt::money(52.40).size()), RetailFmt::money(52.40));
    EXPECT_EQ(backend->receivedPayments().first().surchargeInvoiceNo, "INV-S1");
}

// The refused credential shows up as a failed invoice with a message about logging in, and the
// fixture counts one sign-out.
TEST_F(PaymentPosting, AnExpiredSessionEndsItAndRecordsNothing)
{
    backend->revokeCredential(retailtest::kCredential);
    ReceivePaymentPosting posting(screen.host());
    record(posting, input({row(801, "INV-801", 20, 20)}, 20));
    EXPECT_EQ(screen.failureItems,
              QStringList{"• INV-801: Session expired — please log in again."});
    EXPECT_EQ(signOuts, 1);
    EXPECT_TRUE(backend->receivedPayments().isEmpty());
}

} // namespace

namespace {

// Nine invoices fail and eight are listed: 900 to 907 are shown and 908 is cut off. The faults
// strike before the books record, so the total is zero.
TEST_F(PaymentPosting, TheFailureListShowsTheFirstEight)
{
    QList<PostingRow> rows;
    for (int i = 0; i < 9; ++i) {
        const qint64 id = 900 + i;
        backend->setReceiveFault(QStringLiteral("payment"), id, ReceiveFault::failBefore);
        rows.append(row(id, QStringLiteral("INV-%1").arg(id), 10, 10));
    }
    ReceivePaymentPosting posting(screen.host());
    record(posting, input(rows, 90));
    ASSERT_EQ(screen.failureItems.size(), 8);
    EXPECT_EQ(screen.failureItems.first(), "• INV-900: The books could not record the payment.");
    EXPECT_EQ(screen.failureItems.last(), "• INV-907: The books could not record the payment.");
    EXPECT_TRUE(
        screen.failureLine.startsWith(RetailFmt::money(0) + " was recorded against 0 invoice(s)."));
}

// Leaving the page must not cut a run short, as some invoices would then be paid and others not.
// The 60.00 still goes out as 30 + 20 and a credit of 10.00, while messages, reload and close are
// skipped.
TEST_F(PaymentPosting, AFormClosedDuringThePostingsStillPostsButShowsNothing)
{
    ReceivePaymentHost host = screen.host();
    // The user leaves the page as soon as the postings start.
    host.setBusy = [this](bool on) {
        // setBusy(true) comes after the confirmation, so the form counts as open when the question
        // is asked and as closed when the results would be shown.
        if (on) {
            screen.isOpen = false;
        }
    };
    ReceivePaymentPosting posting(std::move(host));
    record(posting, input({row(951, "INV-951", 30, 30), row(952, "INV-952", 20, 20)}, 60));
    EXPECT_EQ(paymentsOn(951).size(), 1);
    EXPECT_EQ(paymentsOn(952).size(), 1);
    EXPECT_EQ(backend->exchanges(QStringLiteral("contactapi-payment")).size(), 1);
    EXPECT_TRUE(screen.successes.isEmpty());
    EXPECT_TRUE(screen.failureTitle.isEmpty());
    EXPECT_TRUE(screen.reloads.isEmpty());
    EXPECT_EQ(screen.closes, 0);
    // The busy flag is cleared even when the form is gone.
    EXPECT_FALSE(posting.busy());
}

} // namespace
