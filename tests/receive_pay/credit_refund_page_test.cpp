// The refund of credit on account from the Receive Payment form on the demo books: the footer
// line, "Refund it…", the dialog, and the line read again after the refund.
#include "../ledger/ledger_books_fixture.h"
#include "payment_posting_screen.h"
#include "retail/payments/credit_refund.h"
#include "retail/payments/payment_accounts.h"
#include "retail/payments/receive_payment_page.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace books::openitems;

namespace {

// Drives a real ReceivePaymentPage inside a bare window against the fixture's backend, checking
// what the form shows and what it sent. SetUp attaches the refund and seeds the demo documents
// before open() builds the page, because the page starts loading as soon as it exists. The tests
// find widgets by object name and poll with waitUntil, since replies arrive through the event
// loop. The refund hooks are shared beyond one test, so TearDown clears them.
class CreditRefundPage : public ledgertest::SignedInBooksTest {
protected:
    void SetUp() override
    {
        SignedInBooksTest::SetUp();
        installCreditOnAccountRefund();
        backend->addDemoOpenItems();
        backend->addDemoCreditOnAccount();
        RetailFmt::symbol = RetailFmt::kDefaultSymbol;
        // The layout belongs to the window; open() adds the page through window.layout(), which
        // would be null without it.
        new QVBoxLayout(&window);
    }
    void TearDown() override
    {
        // A QPointer turns null when its page dies, so a test that deleted the page itself, or
        // never opened one, leaves nothing to delete here.
        delete page;
        PaymentAccounts::forget();
        // The other form tests run without the refund attached.
        ReceivePaymentPage::setCreditOnAccountHooks({});
        SignedInBooksTest::TearDown();
    }

    void open()
    {
        ReceivePaymentParams params;
        params.contactId = QString::number(kTwoInvoiceCustomer);
        params.contactName = QStringLiteral("Liam Roy");
        params.onRecorded = [this] { ++recorded; };
        page = new ReceivePaymentPage(params);
        window.layout()->addWidget(page);
        // A failed ASSERT returns from open() only, so the calling test still runs on.
        ASSERT_TRUE(kbtest::waitUntil([&] { return !page->state()->loading; }));
    }
    // Looks the label up on each call, so no pointer is held across a repaint. A label that is not
    // found reads as an empty string, which the tests take as no line.
    QString onAccountLine()
    {
        auto* l = shown<QLabel>(page, QStringLiteral("rp-on-account"));
        return l ? l->text() : QString();
    }

    QPointer<ReceivePaymentPage> page;
    int recorded = 0;
};

TEST_F(CreditRefundPage, TheFooterRefundsTheCreditAndShowsWhatIsLeft)
{
    open();
    // The end of loading does not promise the balance is in, so the line gets its own wait.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return onAccountLine() == "Liam Roy has " + RetailFmt::money(45) + " on account.";
    })) << onAccountLine().toStdString();
    auto* refund = shown<QAbstractButton>(page, QStringLiteral("rp-refund-on-account"));
    ASSERT_NE(refund, nullptr);
    refund->click();
    QLineEdit* amount = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        amount = shown<QLineEdit>(&window, QStringLiteral("credit-refund-amount"));
        return amount != nullptr;
    }));
    // The dialog proposes the whole balance; taking 20 of the 45 must leave the 25 awaited below.
    EXPECT_EQ(amount->text(), "45.00");
    amount->setText("20");
    shown<QComboBox>(&window, QStringLiteral("credit-refund-method"))->setCurrentIndex(1);
    shown<KitButton>(&window, QStringLiteral("credit-refund-save"))->click();

    ASSERT_TRUE(kbtest::waitUntil([&] {
        return onAccountLine() == "Liam Roy has " + RetailFmt::money(25) + " on account.";
    })) << onAccountLine().toStdString();
    const QList<books::Exchange> sent =
        backend->exchanges(QStringLiteral("qb/customer-credit/refund"));
    ASSERT_EQ(sent.size(), 1);
    // The typed "20" goes out with two decimals.
    EXPECT_EQ(paymenttest::bodyOf(sent.first())["amount"].toString(), "20.00");
    EXPECT_EQ(paymenttest::bodyOf(sent.first())["method"].toString(), "cash");
    EXPECT_EQ(page->lastToast(), "Credit refunded.");
    // A refund reports through the same onRecorded callback, once.
    EXPECT_EQ(recorded, 1);
    EXPECT_FALSE(page->state()->busy);
}

TEST_F(CreditRefundPage, TheLineShowsFromHalfACent)
{
    const struct {
        const char* balance;
        bool shows;
    } cases[] = {{"0.004", false}, {"0.005", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.balance);
        backend->setAnswer(
            QStringLiteral("qb/customer-credit"),
            books::Answer::json(
                200, QJsonObject{{"success", 1}, {"data", QJsonObject{{"balance", c.balance}}}}));
        open();
        // Both balances are above zero, so this shows the reply has arrived even in the round
        // where no line will appear.
        ASSERT_TRUE(kbtest::waitUntil([&] { return page->state()->creditOnAccount > 0; }));
        // For 0.004 the expected text is empty and the wait below is met at once; this turn gives
        // a line the chance to appear before the check.
        kbtest::processEvents();
        const QString expected =
            c.shows ? "Liam Roy has " + RetailFmt::money(0.005) + " on account." : QString();
        // The form paints the balance on its next turn.
        kbtest::waitUntil([&] { return onAccountLine() == expected; },
                          std::chrono::milliseconds(300));
        EXPECT_EQ(onAccountLine(), expected);
        EXPECT_DOUBLE_EQ(page->state()->creditOnAccount, c.shows ? 0.005 : 0.004);
        // The next round's open() overwrites the pointer, which would leave this page in the
        // window and its label findable.
        delete page;
    }
}

TEST_F(CreditRefundPage, RefundItWaitsWhileARefundRuns)
{
    open();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !onAccountLine().isEmpty(); }));
    // The delay keeps the refund in flight long enough to look at the button.
    backend->setAnswer(QStringLiteral("qb/customer-credit/refund"),
                       books::Answer::json(200, QJsonObject{{"success", 1}}).after(300));
    shown<QAbstractButton>(page, QStringLiteral("rp-refund-on-account"))->click();
    QLineEdit* amount = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        amount = shown<QLineEdit>(&window, QStringLiteral("credit-refund-amount"));
        return amount != nullptr;
    }));
    amount->setText("5");
    shown<KitButton>(&window, QStringLiteral("credit-refund-save"))->click();
    // Once the request is listed the refund is under way, and its reply is still held back.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return !backend->exchanges(QStringLiteral("qb/customer-credit/refund")).isEmpty();
    }));
    kbtest::processEvents();
    auto* refund = shown<QAbstractButton>(page, QStringLiteral("rp-refund-on-account"));
    ASSERT_NE(refund, nullptr);
    EXPECT_FALSE(refund->isEnabled());
    // Each pass looks the button up again, so one replaced by a repaint is still found.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* again = shown<QAbstractButton>(page, QStringLiteral("rp-refund-on-account"));
        return !page->state()->busy && again && again->isEnabled();
    }));
    // This canned reply carries only the success flag, and the toast differs from the "Credit
    // refunded." of the first test.
    EXPECT_EQ(page->lastToast(), "Refund recorded.");
}

} // namespace
