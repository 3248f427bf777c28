// The receipt's requests against the books stand-in: a recorded payment read back as the page
// reads it, the account change of a deposited payment, and a void whose second try finds the
// row gone.
#include "../retail/books_fixture.h"
#include "books_backend/books_open_items.h"
#include "retail/payments/payment_receipt.h"

namespace {

namespace oi = books::openitems;

class PaymentReceiptBooks : public retailtest::BooksTest {
protected:
    // Records a cash payment against one sale and returns its row id. A refused request is
    // reported by EXPECT without ending the test, and the two fallbacks then make the id 0.
    qint64 pay(qint64 saleId, double amount)
    {
        const QString key = RetailApi::newWriteKey();
        const QString method = QStringLiteral("cash");
        const QString note;
        RetailPayTransactionArgs named;
        named.paidOn = QStringLiteral("2026-03-02 09:00:00");
        const auto paid = kbtest::wait(
            api().payTransaction(std::nullopt, key, method, note, saleId, amount, named));
        EXPECT_TRUE(paid.ok()) << paid.msg().value_or(QString()).toStdString();
        return paid.data().value_or(QJsonObject()).value("payment_id").toInteger();
    }
};

TEST_F(PaymentReceiptBooks, RecordReadsBackWithItsRowsAndAccount)
{
    // This invoice owes 60.00, so a payment of 60 closes it and its allocation must come back as
    // settled in full.
    const qint64 id = pay(oi::kInv60, 60);
    const RetailResult<QJsonObject> record = kbtest::wait(api().payment(id));
    ASSERT_TRUE(record.ok()) << record.msg().value_or(QString()).toStdString();
    const PaymentReceipt receipt(*record.data());
    ASSERT_EQ(receipt.allocations().size(), 1);
    EXPECT_TRUE(receipt.allocations().first().value("settled_in_full").toBool());
    EXPECT_EQ(receiptRowIds(*record.data()), QStringList{QString::number(id)});
    EXPECT_FALSE(receipt.paidOut());
    EXPECT_TRUE(receipt.editsInReceivePayments());
    EXPECT_EQ(receipt.total(), 60);

    const RetailResult<QJsonObject> missing = kbtest::wait(api().payment(987654));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.msg()->contains("not found", Qt::CaseInsensitive));
}

TEST_F(PaymentReceiptBooks, DepositedAccountChangeNeedsTheConfirmation)
{
    const qint64 id = pay(oi::kInv40, 40);
    // The mark has to be set before the first change request, because it is what turns that
    // request into a 409.
    backend->setPaymentDeposited(id, true);
    const RetailResult<QJsonObject> refused = kbtest::wait(api().changePaymentDepositTo(id, 3));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.status(), 409);
    // The same change sent again with the confirmation flag, which is the second request the page
    // makes after a 409.
    const RetailResult<QJsonObject> done = kbtest::wait(api().changePaymentDepositTo(id, 3, true));
    ASSERT_TRUE(done.ok()) << done.msg().value_or(QString()).toStdString();
    EXPECT_EQ(done.data()->value("msg").toString(), "Account changed.");
    // Reading the payment afresh shows that the new account was stored, not merely acknowledged.
    const RetailResult<QJsonObject> record = kbtest::wait(api().payment(id));
    ASSERT_TRUE(record.ok());
    const PaymentReceipt receipt(*record.data());
    EXPECT_EQ(receipt.depositTo().value("current").toObject().value("id").toInteger(), 3);
    EXPECT_EQ(receipt.deposits().size(), 1);
}

TEST_F(PaymentReceiptBooks, VoidPutsTheMoneyBackAndASecondVoidFindsNothing)
{
    const qint64 id = pay(oi::kInv60, 25);
    // In cents: 6000 owed less 2500 paid leaves 3500. The void must bring back the full 6000.
    ASSERT_EQ(backend->openItems().dueCents(oi::kInv60), 3500);
    const RetailResult<bool> voided = kbtest::wait(api().qbVoid("payment", id));
    ASSERT_TRUE(voided.ok()) << voided.msg().value_or(QString()).toStdString();
    EXPECT_EQ(backend->openItems().dueCents(oi::kInv60), 6000);
    const RetailResult<bool> again = kbtest::wait(api().qbVoid("payment", id));
    EXPECT_FALSE(again.ok());
    // The page's run recognises this wording and passes over the row, so the text matters as well
    // as the failure.
    EXPECT_TRUE(again.msg()->contains("no longer exists"));
    EXPECT_FALSE(kbtest::wait(api().payment(id)).ok());
}

TEST_F(PaymentReceiptBooks, UpdateChangesTheRowInPlace)
{
    const qint64 id = pay(oi::kInv60, 20);
    const std::optional<QString> method = QStringLiteral("cheque");
    const std::optional<QString> reference = QStringLiteral("1042");
    const QString paidOn = QStringLiteral("2026-03-09 12:00:00");
    const RetailResult<QJsonObject> done =
        kbtest::wait(api().updatePayment(id, method, paidOn, reference, 45));
    ASSERT_TRUE(done.ok()) << done.msg().value_or(QString()).toStdString();
    // The new amount replaces the old one: 6000 - 4500 = 1500. Counting both payments would take
    // 6500 from an invoice of 6000.
    EXPECT_EQ(backend->openItems().dueCents(oi::kInv60), 1500);
    const RetailResult<QJsonObject> record = kbtest::wait(api().payment(id));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record.data()->value("cheque_number").toString(), "1042");
    EXPECT_EQ(PaymentReceipt(*record.data()).total(), 45);

    // The limit is what the invoice owes without this payment, 1500 + 4500 = 6000 cents. So 45 can
    // be raised to 60 but not to 61, and the refusal must leave the balance at 1500.
    const RetailResult<QJsonObject> tooMuch =
        kbtest::wait(api().updatePayment(id, method, paidOn, reference, 61));
    EXPECT_FALSE(tooMuch.ok());
    EXPECT_EQ(tooMuch.msg(), "That is more than the invoice owes.");
    EXPECT_EQ(backend->openItems().dueCents(oi::kInv60), 1500);
}

} // namespace
