// Credit on account on the Receive Payment form against the books stand-in: the balance read,
// the refund dialog, what the refund sends, its write key across a lost answer, the busy form,
// and the books right with a manager's approval.
#include "credit_refund_fixture.h"
#include "payment_posting_screen.h"
#include "retail/payments/credit_refund.h"
#include "retail/payments/receive_payment_state.h"
#include "retail/services/retail_fmt.h"

#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

using books::Answer;
using books::Exchange;
using books::ReceiveFault;
using paymenttest::bodyOf;
using paymenttest::keyOf;

namespace {

constexpr int kLiam = books::openitems::kTwoInvoiceCustomer;

class CreditOnAccountBooks : public refundtest::RefundBooksTest {
protected:
    // The date is fixed down to the second so that the paid_on sent with a refund can be compared
    // exactly.
    void SetUp() override
    {
        RefundBooksTest::SetUp();
        backend->addDemoCreditOnAccount(); // Liam Roy: 45.00
        state = std::make_unique<ReceivePaymentState>(QString::number(kLiam),
                                                      QStringLiteral("Liam Roy"));
        state->date = QDateTime(QDate(2026, 3, 2), QTime(9, 41, 7));
    }

    // A host over the window whose dialog answers are set by the test.
    CreditRefundHost host()
    {
        // Starts from the window's own host and replaces just these four callbacks, so the
        // approval prompt still appears in the window as it does for a user.
        CreditRefundHost h = creditRefundHostFor(&window);
        h.ask = [this](CreditRefundAsk ask) { return answer(this, ask); };
        h.showError = [this](QString t) { errors << t; };
        h.showSuccess = [this](QString t) { successes << t; };
        h.recorded = [this] { ++recorded; };
        return h;
    }
    // Written as a static function and not as a coroutine lambda: parameters are copied into the
    // coroutine's frame, while a lambda's captures stay in the lambda object, which may be gone by
    // the time the coroutine runs on.
    static QCoro::Task<std::optional<CreditRefundAnswer>> answer(CreditOnAccountBooks* self,
                                                                 CreditRefundAsk ask)
    {
        self->asked.append(ask);
        const std::optional<CreditRefundAnswer> copy = self->reply;
        co_return copy;
    }

    // Holds each request, including refused and replayed ones; backend->creditRefunds() holds what
    // the books recorded.
    QList<Exchange> refunds() const
    {
        return backend->exchanges(QStringLiteral("qb/customer-credit/refund"));
    }
    // Refund requests go to a longer path and are not counted here: a load, a refund and the
    // reload after it make two reads.
    int balanceReads() const
    {
        return int(backend->exchanges(QStringLiteral("qb/customer-credit")).size());
    }

    std::unique_ptr<ReceivePaymentState> state;
    // What the replaced dialog will answer; none stands for Cancel. It stays in place between
    // calls, so a second refund() repeats the same answer.
    std::optional<CreditRefundAnswer> reply;
    QList<CreditRefundAsk> asked;
    QStringList errors;
    QStringList successes;
    int recorded = 0;
};

// A failed read must not turn the balance into zero, which would look as if the customer had no
// credit.
TEST_F(CreditOnAccountBooks, AFailedReadKeepsTheLastBalance)
{
    CreditOnAccount credit(state.get(), host());
    kbtest::wait(credit.load());
    EXPECT_DOUBLE_EQ(state->creditOnAccount, 45.0);
    EXPECT_EQ(backend->exchanges(QStringLiteral("qb/customer-credit")).first().query,
              "contact_id=7");
    backend->setAnswer(QStringLiteral("qb/customer-credit"),
                       Answer::json(500, QJsonObject{{"msg", "down"}}));
    kbtest::wait(credit.load());
    EXPECT_DOUBLE_EQ(state->creditOnAccount, 45.0);
}

TEST_F(CreditOnAccountBooks, ARefundSendsThePlainAmountAndNoChequeNumberForCash)
{
    CreditOnAccount credit(state.get(), host());
    kbtest::wait(credit.load());
    // 200000 is in cents, so 2,000.00 is added behind the form's back. The form still believes in
    // 45.00, yet 1,250.00 goes through: the ceiling is kept by the books and not by the form's own
    // balance.
    backend->openItems().addCredit(QString::number(kLiam), 200000, QStringLiteral("PMT-901"));
    reply = CreditRefundAnswer{QStringLiteral(" 1,250.00 "), QStringLiteral("cash"),
                               QStringLiteral("   ")};
    kbtest::wait(credit.refund());

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().contactName, "Liam Roy");
    EXPECT_DOUBLE_EQ(asked.first().balance, 45.0);
    ASSERT_EQ(refunds().size(), 1);
    const QJsonObject body = bodyOf(refunds().first());
    EXPECT_EQ(body["contact_id"].toString(), "7");
    // The spaces and the thousands comma are taken out before sending: " 1,250.00 " becomes
    // "1250.00".
    EXPECT_EQ(body["amount"].toString(), "1250.00");
    EXPECT_EQ(body["method"].toString(), "cash");
    EXPECT_FALSE(body.contains("cheque_number"));
    EXPECT_EQ(body["paid_on"].toString(), "2026-03-02 09:41:07");
    EXPECT_FALSE(keyOf(refunds().first()).isEmpty());

    EXPECT_EQ(successes, QStringList{"Credit refunded."});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(recorded, 1);
    // The balance is read again: 45.00 + 2,000.00 − 1,250.00.
    EXPECT_EQ(balanceReads(), 2);
    EXPECT_DOUBLE_EQ(state->creditOnAccount, 795.0);
    // Success drops the write key; if it stayed, the next refund would be answered as a repeat of
    // this one.
    EXPECT_FALSE(credit.pendingKey());
    EXPECT_FALSE(state->busy);
}

// A null message from the books must give a fixed text instead of an empty notice. It also shows
// that a refund works without a balance read first, that " 1042 " is trimmed and that "10" is sent
// with two decimals.
TEST_F(CreditOnAccountBooks, AnAnswerWithoutMessageSaysRefundRecorded)
{
    backend->setCreditRefundMessage(QString());
    CreditOnAccount credit(state.get(), host());
    reply = CreditRefundAnswer{QStringLiteral("10"), QStringLiteral("cheque"),
                               QStringLiteral(" 1042 ")};
    kbtest::wait(credit.refund());
    ASSERT_EQ(refunds().size(), 1);
    EXPECT_EQ(bodyOf(refunds().first())["cheque_number"].toString(), "1042");
    EXPECT_EQ(bodyOf(refunds().first())["amount"].toString(), "10.00");
    EXPECT_EQ(successes, QStringList{"Refund recorded."});
}

TEST_F(CreditOnAccountBooks, CancellingSendsNothing)
{
    CreditOnAccount credit(state.get(), host());
    reply = std::nullopt;
    kbtest::wait(credit.refund());
    // The dialog was asked, so it is the missing answer that stops the refund and not an earlier
    // check.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(refunds().isEmpty());
    EXPECT_EQ(recorded, 0);
}

// 50.01 against 45.00 on account: the refusal comes back as an error, the recorded callback does
// not run and the balance stays as last read.
TEST_F(CreditOnAccountBooks, ARefusalIsShownInRedAndChangesNothing)
{
    CreditOnAccount credit(state.get(), host());
    kbtest::wait(credit.load());
    reply = CreditRefundAnswer{QStringLiteral("50.01"), QStringLiteral("cash"), {}};
    kbtest::wait(credit.refund());
    EXPECT_EQ(errors, QStringList{"Only 45.00 is on account."});
    EXPECT_TRUE(successes.isEmpty());
    EXPECT_EQ(recorded, 0);
    EXPECT_DOUBLE_EQ(state->creditOnAccount, 45.0);
    EXPECT_TRUE(backend->creditRefunds().isEmpty());
}

TEST_F(CreditOnAccountBooks, ALateAnswerIsRetriedUnderTheSameKeyAndPaysOnce)
{
    RetailApi::Timeouts quick = api().timeouts();
    // Time enough for a loaded machine to deliver the request before the client gives up.
    quick.write = std::chrono::milliseconds(1500);
    api().setTimeouts(quick);
    CreditOnAccount credit(state.get(), host());
    // With this fault the books record the refund but their answer comes too late, so the client
    // sees a network error for money that has already gone out.
    backend->setReceiveFault(QStringLiteral("credit-refund"), kLiam, ReceiveFault::lateAfter);
    reply = CreditRefundAnswer{QStringLiteral("20.00"), QStringLiteral("cash"), {}};
    bool finished = false;
    auto first = credit.refund().then([&finished] { finished = true; });
    // Each poll moves the test clock on by 100 ms, so a limit of 1500 ms counted on that clock
    // takes fifteen polls to run out.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(std::chrono::milliseconds(100));
        return finished;
    }));
    // Back to the default limits before the retry, or it could be cut off in the same way.
    api().setTimeouts(RetailApi::Timeouts{});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("Network error: ")) << errors.first().toStdString();
    EXPECT_EQ(backend->creditRefunds().size(), 1);
    // After a network error the outcome is unknown, so the key is kept for the next try.
    ASSERT_TRUE(credit.pendingKey());

    kbtest::wait(credit.refund());
    ASSERT_EQ(refunds().size(), 2);
    EXPECT_EQ(keyOf(refunds().at(0)), keyOf(refunds().at(1)));
    EXPECT_TRUE(refunds().at(1).replayed) << errors.join(" | ").toStdString();
    // Two requests but still one refund: the second was recognised by its key and answered from
    // the first.
    EXPECT_EQ(backend->creditRefunds().size(), 1);
    EXPECT_EQ(successes, QStringList{"Credit refunded."});
    EXPECT_FALSE(credit.pendingKey());

    // The next refund is a new one.
    kbtest::wait(credit.refund());
    ASSERT_EQ(refunds().size(), 3);
    // A new key although amount and method are the same: a finished refund followed by an equal
    // one is a second payment. The 45.00 on account covers both refunds of 20.00.
    EXPECT_NE(keyOf(refunds().at(2)), keyOf(refunds().at(0)));
}

// The delayed answer keeps the first refund running while a second is tried. That one must return
// at once, before the dialog is asked, which is why the count of asks stays at one.
TEST_F(CreditOnAccountBooks, TheFormIsBusyWhileTheRefundRuns)
{
    CreditOnAccount credit(state.get(), host());
    backend->setAnswer(QStringLiteral("qb/customer-credit/refund"),
                       Answer::json(200, QJsonObject{{"success", 1}, {"msg", "ok"}}).after(300));
    reply = CreditRefundAnswer{QStringLiteral("5"), QStringLiteral("cash"), {}};
    auto running = credit.refund();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !refunds().isEmpty(); }));
    EXPECT_TRUE(state->busy);
    // A second press meanwhile asks nothing and sends nothing.
    kbtest::wait(credit.refund());
    EXPECT_EQ(asked.size(), 1);
    // Waits for the first refund to end, since busy is released only then.
    kbtest::wait(std::move(running));
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(refunds().size(), 1);
}

TEST_F(CreditOnAccountBooks, WithoutTheRightNothingIsSentUnlessAManagerApproves)
{
    signInAs(QStringLiteral("helper@demo.test"));
    CreditOnAccount credit(state.get(), host());
    reply = CreditRefundAnswer{QStringLiteral("5"), QStringLiteral("cash"), {}};

    auto refused = credit.refund();
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* title = window.findChild<QLabel*>("kb_permission_auth_title");
        return title && title->isVisible() && title->text() == "Approval Required";
    }));
    OverlayLayer::of(&window)->closeAll();
    kbtest::wait(std::move(refused));
    // The right is checked before the dialog opens, so a refused user is never asked for an
    // amount.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(refunds().isEmpty());

    auto approved = credit.refund();
    QWidget* panel = nullptr;
    // shown() gives null until the prompt is visible, so the fields are not filled in before it is
    // up.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        panel = shown<QWidget>(&window, QStringLiteral("kb_permission_auth"));
        return panel != nullptr;
    }));
    panel->findChild<QLineEdit*>("kb_permission_auth_login")->setText("manager@demo.test");
    panel->findChild<QLineEdit*>("kb_permission_auth_password")->setText("demo-manager-1");
    shown<KitButton>(&window, QStringLiteral("kb_permission_auth_approve"))->click();
    kbtest::wait(std::move(approved));
    // Still one ask in all: the refused try added none, and the approved one went on from the
    // prompt to the dialog and then to the books.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(refunds().size(), 1);
}

// The dialog itself, as the user fills it in.
using CreditRefundDialog = CreditOnAccountBooks;

// The alias gives these tests a suite name of their own on the same fixture. They call
// askCreditRefund directly, so no CreditOnAccount object and no request are involved.
TEST_F(CreditRefundDialog, StartsFromTheBalanceAndAnswersWhatWasTyped)
{
    auto asking = askCreditRefund(&window, CreditRefundAsk{QStringLiteral("Liam Roy"), 12.5});
    auto* amount = field<QLineEdit>("credit-refund-amount");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text(), "12.50");
    EXPECT_EQ(field<QLabel>("credit-refund-balance")->text(),
              RetailFmt::money(12.5) + " is on account.");
    auto* method = field<QComboBox>("credit-refund-method");
    QStringList labels;
    for (int i = 0; i < method->count(); ++i) {
        labels << method->itemText(i);
    }
    EXPECT_EQ(labels, (QStringList{"Cheque", "Cash", "e-Transfer / bank transfer", "Card"}));
    // A cheque number typed first still goes once another method is chosen.
    field<QLineEdit>("credit-refund-cheque")->setText("1042");
    // Index 2 is the e-Transfer entry, whose answer code is "bank_transfer" and not its label.
    method->setCurrentIndex(2);
    EXPECT_EQ(shown<QLineEdit>(&window, QStringLiteral("credit-refund-cheque")), nullptr);
    amount->setText("1,250.00");
    field<KitButton>("credit-refund-save")->click();
    const std::optional<CreditRefundAnswer> a = kbtest::wait(std::move(asking));
    ASSERT_TRUE(a);
    // The dialog hands the amount back as typed, comma included; cleaning it up is left to the
    // code that sends the refund.
    EXPECT_EQ(a->amountText, "1,250.00");
    EXPECT_EQ(a->method, "bank_transfer");
    EXPECT_EQ(a->chequeNumber, "1042");
}

// Cancel gives no answer at all, not one with empty fields, and that is what refund() takes as the
// sign to send nothing.
TEST_F(CreditRefundDialog, CancelAnswersNone)
{
    auto asking = askCreditRefund(&window, CreditRefundAsk{QStringLiteral("Liam Roy"), 5});
    field<KitButton>("credit-refund-cancel")->click();
    EXPECT_FALSE(kbtest::wait(std::move(asking)));
}

} // namespace
