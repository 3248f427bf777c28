// The credit-note refund dialog against the books stand-in: the ceiling of what is left, what a
// refund sends, the paid-from account that follows the method, failures that keep the dialog
// open, and the books right.
#include "credit_refund_fixture.h"
#include "payment_posting_screen.h"
#include "retail/payments/payment_accounts.h"
#include "retail/payments/refund_dialog.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/deposit_to_field.h"

#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using books::Answer;
using books::Exchange;
using paymenttest::bodyOf;
using paymenttest::keyOf;

namespace {

// Kept as text because both the dialog and the request path take the id as a string.
const QString kNote = QString::number(books::openitems::kCreditNote); // 50.00 left

// No refusal means the amount may be sent. Against 50.00 left, 50.005 still passes and 50.01 does
// not. "1,234.50" must be refused as too much, which shows the comma is read as a thousands
// separator and not rejected as unreadable like "abc".
TEST(CreditNoteRefundRules, TheAmountMustBeAboveZeroAndWithinHalfACentOfWhatIsLeft)
{
    const QString over = "Only " + RetailFmt::money(50) + " of this credit is left.";
    const struct {
        const char* typed;
        std::optional<QString> refusal;
    } cases[] = {{"", QStringLiteral("Enter the amount refunded.")},
                 {"0", QStringLiteral("Enter the amount refunded.")},
                 {"abc", QStringLiteral("Enter the amount refunded.")},
                 {"-5", QStringLiteral("Enter the amount refunded.")},
                 {"1,234.50", over},
                 {"50.01", over},
                 {"50.004", std::nullopt},
                 {"50.005", std::nullopt},
                 {"0.01", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(creditNoteRefundRefusal(QString::fromLatin1(c.typed), 50.0), c.refusal)
            << c.typed;
    }
}

class CreditNoteRefund : public refundtest::RefundBooksTest {
protected:
    void SetUp() override
    {
        RefundBooksTest::SetUp();
        PaymentAccounts::forget();
        backend->addDemoOpenItems();
    }

    // Looks once and does not wait, unlike field(), so it can be polled inside waitUntil. With no
    // message showing it gives a null string.
    QString message()
    {
        return shown<QLabel>(&window, "credit-note-refund-message")
                   ? shown<QLabel>(&window, "credit-note-refund-message")->text()
                   : QString();
    }
    // Counts requests made, refused ones included. What the books really recorded is read from
    // sellReturnRefunds(), and the tests compare the two.
    QList<Exchange> refunds(const QString& id = kNote) const
    {
        return backend->exchanges(QStringLiteral("sell-return/%1/payment").arg(id));
    }
    // Waits for the button to show, then uses it unchecked, so the dialog must be open or opening.
    void press() { field<KitButton>("credit-note-refund-save")->click(); }
};

TEST_F(CreditNoteRefund, TooMuchIsRefusedThenHalfACentOverIsSentAsWhatIsLeft)
{
    auto dialog = showCreditRefundDialog(&window, kNote, 50.0);
    auto* amount = field<QLineEdit>("credit-note-refund-amount");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text(), "50.00");
    EXPECT_EQ(field<QLabel>("credit-note-refund-available")->text(),
              "Available credit " + RetailFmt::money(50));

    amount->setText("50.01");
    press();
    EXPECT_EQ(message(), "Only " + RetailFmt::money(50) + " of this credit is left.");
    // The refusal is made in the dialog itself: no request has left yet.
    EXPECT_TRUE(refunds().isEmpty());

    amount->setText("50.004");
    // Spaces only, so the note must be left out of the request altogether and not sent as an empty
    // string.
    field<QLineEdit>("credit-note-refund-memo")->setText("   ");
    // Cash: its own default account of the paid-from list.
    field<QComboBox>("credit-note-refund-method")->setCurrentIndex(1);
    press();
    // The dialog's task ends in true once the refund is recorded. It can be awaited a single time,
    // hence the move.
    EXPECT_TRUE(kbtest::wait(std::move(dialog)));

    ASSERT_EQ(refunds().size(), 1);
    const QJsonObject body = bodyOf(refunds().first());
    // 50.004 passes the half-cent rule but is sent as 50.00, so the books are never asked for more
    // than is left.
    EXPECT_EQ(body["amount"].toString(), "50.00");
    EXPECT_EQ(body["method"].toString(), "cash");
    EXPECT_FALSE(body.contains("note"));
    EXPECT_EQ(body["deposit_account_id"].toInteger(), 1);
    EXPECT_FALSE(keyOf(refunds().first()).isEmpty());
    EXPECT_EQ(backend->sellReturnRefunds().size(), 1);
    // A recorded refund also leaves its account behind as the last one used for money paid out.
    EXPECT_EQ(PaymentAccounts::lastUsed(MoneyDirection::paid), std::optional<qint64>(1));
}

TEST_F(CreditNoteRefund, TheAccountStartsAsTheSettingsSayAndTheMemoGoesTrimmed)
{
    const std::optional<PaymentAccountsData> settings = kbtest::wait(PaymentAccounts::load());
    ASSERT_TRUE(settings);
    // Worked out before the dialog opens, from the same settings and last-used account, with
    // "cheque" because that is the method the dialog starts on.
    const std::optional<qint64> expected = PaymentAccounts::initialFor(
        *settings, MoneyDirection::paid, "cheque", PaymentAccounts::lastUsed(MoneyDirection::paid));
    auto dialog = showCreditRefundDialog(&window, kNote, 50.0);
    auto* account = field<DepositToField>("credit-note-refund-account");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->shownValue(), expected);
    field<QLineEdit>("credit-note-refund-amount")->setText("12.5");
    field<QLineEdit>("credit-note-refund-memo")->setText("  cheque 1042  ");
    press();
    EXPECT_TRUE(kbtest::wait(std::move(dialog)));
    ASSERT_EQ(refunds().size(), 1);
    const QJsonObject body = bodyOf(refunds().first());
    EXPECT_EQ(body["amount"].toString(), "12.50");
    EXPECT_EQ(body["method"].toString(), "cheque");
    EXPECT_EQ(body["note"].toString(), "cheque 1042");
    // A missing account would read as 0 here while no expected account gives -1, so the check
    // fails unless an account was both expected and sent.
    EXPECT_EQ(body.value("deposit_account_id").toVariant().toLongLong(), expected.value_or(-1));
}

TEST_F(CreditNoteRefund, WithoutPaidFromAccountsNoAccountIsSent)
{
    QJsonObject settings{{"available", true},
                         {"use_undeposited_funds", false},
                         {"deposit_to", QJsonArray{}},
                         {"payment_accounts", QJsonArray{}}};
    backend->setPaymentAccounts(settings);
    auto dialog = showCreditRefundDialog(&window, kNote, 50.0);
    field<QLineEdit>("credit-note-refund-amount")->setText("5");
    // Uses shown() because field() would wait its full five seconds for a widget that must not
    // appear. The amount field found just above proves the dialog is already up.
    EXPECT_EQ(shown<DepositToField>(&window, "credit-note-refund-account"), nullptr);
    press();
    EXPECT_TRUE(kbtest::wait(std::move(dialog)));
    ASSERT_EQ(refunds().size(), 1);
    EXPECT_FALSE(bodyOf(refunds().first()).contains("deposit_account_id"));
}

TEST_F(CreditNoteRefund, ARefusalKeepsTheDialogOpenAndARetryUsesTheSameKey)
{
    backend->script(
        QStringLiteral("sell-return/%1/payment").arg(kNote),
        {Answer::json(422, QJsonObject{{"success", 0}}),
         Answer::json(422, QJsonObject{{"success", 0}, {"msg", "The period is closed."}})});
    auto dialog = showCreditRefundDialog(&window, kNote, 50.0);
    field<QLineEdit>("credit-note-refund-amount")->setText("20");
    press();
    ASSERT_TRUE(kbtest::waitUntil([&] { return message() == "Server error 422"; }))
        << message().toStdString();
    // The label has returned from "Saving…", so the user can press again.
    EXPECT_EQ(field<KitButton>("credit-note-refund-save")->labelWidget()->text(), "Refund");
    press();
    ASSERT_TRUE(kbtest::waitUntil([&] { return message() == "The period is closed."; }));
    EXPECT_EQ(field<QLineEdit>("credit-note-refund-amount")->text(), "20");
    press();
    EXPECT_TRUE(kbtest::wait(std::move(dialog)));
    const QList<Exchange> tries = refunds();
    ASSERT_EQ(tries.size(), 3);
    // The key belongs to the open dialog and not to a single press; with a new key for each try, a
    // refund whose answer was lost could be paid twice.
    EXPECT_EQ(keyOf(tries.at(0)), keyOf(tries.at(2)));
    EXPECT_EQ(backend->sellReturnRefunds().size(), 1);
}

TEST_F(CreditNoteRefund, WhileSavingNothingCloses)
{
    // The 300 ms delay holds the dialog in its saving state long enough to look at the buttons and
    // try to close it.
    backend->setAnswer(QStringLiteral("sell-return/%1/payment").arg(kNote),
                       Answer::json(200, QJsonObject{{"success", 1}}).after(300));
    bool done = false;
    auto dialog = showCreditRefundDialog(&window, kNote, 50.0).then([&done](bool) { done = true; });
    field<QLineEdit>("credit-note-refund-amount")->setText("20");
    press();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !refunds().isEmpty(); }));
    auto* save = field<KitButton>("credit-note-refund-save");
    EXPECT_EQ(save->labelWidget()->text(), "Saving…");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(field<KitButton>("credit-note-refund-cancel")->isEnabled());
    // The overlay must refuse to close too, or the dialog could vanish while the outcome of the
    // refund is still unknown.
    EXPECT_FALSE(OverlayLayer::of(&window)->top()->maybePop());
    // The continuation writes to a local variable, so the test waits for it before that variable
    // goes out of scope.
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
}

TEST_F(CreditNoteRefund, CancelSendsNothing)
{
    auto dialog = showCreditRefundDialog(&window, kNote, 50.0);
    field<KitButton>("credit-note-refund-cancel")->click();
    // False stands for no refund made, the same answer as when approval is turned away.
    EXPECT_FALSE(kbtest::wait(std::move(dialog)));
    EXPECT_TRUE(refunds().isEmpty());
}

TEST_F(CreditNoteRefund, WithoutTheRightTheDialogDoesNotOpen)
{
    signInAs(QStringLiteral("helper@demo.test"));
    auto dialog = showCreditRefundDialog(&window, kNote, 50.0);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* title = window.findChild<QLabel*>("kb_permission_auth_title");
        return title && title->isVisible() && title->text() == "Approval Required";
    }));
    OverlayLayer::of(&window)->closeAll();
    EXPECT_FALSE(kbtest::wait(std::move(dialog)));
    // findChild also finds hidden widgets, so null means the refund form was never built, not
    // merely that it is out of sight.
    EXPECT_EQ(window.findChild<QLineEdit*>("credit-note-refund-amount"), nullptr);
    EXPECT_TRUE(refunds().isEmpty());
}

// The id becomes part of the request path, so anything but digits could point the request
// elsewhere: "12/apply" would add a step to the path. Such ids are refused before sending, and the
// count over all paths shows that nothing went out.
TEST_F(CreditNoteRefund, AnIdThatIsNoNumberSendsNothing)
{
    const qsizetype before = backend->exchanges().size();
    for (const char* id : {"../sell", "", "12/apply", "7a"}) {
        const RetailResult<bool> r = kbtest::wait(RetailApi::instance().recordSellReturnPayment(
            std::nullopt, "cash", {}, QString::fromLatin1(id), 5));
        EXPECT_FALSE(r.ok()) << id;
        EXPECT_EQ(r.msg(), std::optional<QString>("That credit note cannot be refunded.")) << id;
    }
    EXPECT_EQ(backend->exchanges().size(), before);
}

} // namespace
