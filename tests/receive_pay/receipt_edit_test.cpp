// Editing a recorded receipt: which reference it shows and sends back, and its replacement under
// the same number against the books stand-in, a deposited one only after the user agrees.
#include "../retail/books_fixture.h"
#include "payment_posting_screen.h"
#include "retail/payments/receipt_edit.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

using books::Exchange;
using books::ReceiveFault;
using namespace paymenttest;

namespace {

// The first tests call the reference helpers directly on literal records. The ReceiptEdit tests
// then run whole edits through ReceivePaymentPosting, with a FakeScreen giving the user's answers.
// Such a test first records a payment with recordedReceipt, which sets the paymentId that puts()
// and the backend lookups depend on. It turns the record into form input with editOf and waits for
// record() to finish. The outcome is judged from the requests sent, from what the screen collected
// and from the state of the backend.
TEST(ReceiptReference, StoredReferencesAndHashNotes)
{
    struct Case {
        const char* name;
        QJsonObject record;
        PaymentReferenceSource source;
        // The text shown in the field. It parts from source.text for "#ABC": without a digit the
        // note is no reference, so the source is empty, yet the whole note is still shown, hash
        // included.
        QString field;
    };
    // A card number wins over transaction_no and loses its blanks, so " 88421 " beats "TX9". The
    // text "null" and a JSON null both count as empty, which lets the search reach the number 77
    // and read it as "77".
    const QList<Case> cases{
        {"cheque", {{"cheque_number", "1042"}, {"method", "cheque"}}, {"cheque", "1042"}, "1042"},
        {"card before transaction",
         {{"card_transaction_number", " 88421 "}, {"transaction_no", "TX9"}},
         {"card", "88421"},
         "88421"},
        {"null counts as empty",
         {{"cheque_number", "null"},
          {"card_transaction_number", QJsonValue()},
          {"transaction_no", 77}},
         {"transaction_no", "77"},
         "77"},
        {"hash note with a digit", {{"note", "#INV-7/A2"}}, {"note", "INV-7/A2"}, "INV-7/A2"},
        {"hash note without a digit", {{"note", "#ABC"}}, {}, "#ABC"},
        {"no reference", {{"note", "null"}}, {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paymentReferenceSource(c.record), c.source) << c.name;
        EXPECT_EQ(paymentReferenceForEdit(c.record), c.source.text) << c.name;
        EXPECT_EQ(receiptReferenceForEdit(c.record), c.field) << c.name;
    }
}

TEST(ReceiptReference, WhatAnEditSendsBack)
{
    const QJsonObject cheque{{"cheque_number", "1042"}, {"method", "cheque"}};
    const QJsonObject card{{"card_transaction_number", "88421"}, {"note", "paid at till 2"}};
    const QJsonObject hashNote{{"note", "#INV-7"}};
    const QJsonObject plainNote{{"note", "hello"}};
    struct Case {
        const char* name;
        QJsonObject record;
        QString method;
        QString typed;
        // No value and an empty string are different results: an emptied field gives "", while an
        // unchanged note on a cheque gives no value at all.
        std::optional<QString> sent;
    };
    // An unchanged reference is sent only where it suits the method: cheque number 1042 goes with
    // a cheque but not with cash, whereas 1043 typed anew goes even with cash.
    const QList<Case> cases{
        {"cheque kept as cheque", cheque, "cheque", "1042", QString("1042")},
        {"cheque changed to cash, field unchanged", cheque, "cash", "1042", std::nullopt},
        {"cheque number typed anew", cheque, "cash", "1043", QString("1043")},
        {"card unchanged", card, "card", "88421", QString("88421")},
        {"card kept for a debit", card, "debit", "88421", QString("88421")},
        {"hash note sent as the transaction number", hashNote, "cash", "INV-7", QString("INV-7")},
        {"hash note left alone for a cheque", hashNote, "cheque", "INV-7", std::nullopt},
        {"no reference, field emptied", plainNote, "cheque", " ", QString("")},
        {"no reference, note unchanged, cheque", plainNote, "cheque", "hello", std::nullopt},
        {"no reference, note unchanged, cash", plainNote, "cash", "hello", QString("hello")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paymentReferenceToSend(c.record, c.method, c.typed), c.sent) << c.name;
    }
    // The cheque record has no note, and its number is not sent once the method is cash, so the
    // number is kept as the note. Blanks around the typed text do not make it a change.
    EXPECT_EQ(receiptNoteOnEdit(cheque, "cash", "1042", " 1042 "), "1042");
    EXPECT_EQ(receiptNoteOnEdit(card, "card", "88421", "88421"), "paid at till 2");
    // A note that was the field itself follows what is typed there.
    EXPECT_EQ(receiptNoteOnEdit(plainNote, "card", "hello", "hello2"), "hello2");
}

TEST(ReceiptReference, ForeignAllocations)
{
    EXPECT_TRUE(receiptAllocationIsForeign({{"currency_code", "eur"}}, "CAD", false));
    // Codes are compared without regard to case or surrounding blanks, so " cad" matches "CAD".
    EXPECT_FALSE(receiptAllocationIsForeign({{"currency_code", "CAD"}}, " cad", false));
    EXPECT_TRUE(receiptAllocationIsForeign({{"currency_code", "EUR"}}, "", false));
    EXPECT_TRUE(receiptAllocationIsForeign({{"currency_code", "NUL"}, {"fc_amount", "12.50"}},
                                           "CAD", false));
    // A foreign amount of 0.004 is less than half a cent and does not make the allocation foreign.
    EXPECT_FALSE(receiptAllocationIsForeign({{"fc_amount", "0.004"}}, "CAD", false));
    // The last argument is enough on its own, even for an allocation with no fields.
    EXPECT_TRUE(receiptAllocationIsForeign({}, "CAD", true));
}

class ReceiptEdit : public retailtest::BooksTest {
protected:
    // A payment of `amount` on the sale, recorded through the program's own request, read back
    // as the receipt page hands it over.
    QJsonObject recordedReceipt(qint64 saleId, double amount)
    {
        const QString key = RetailApi::newWriteKey();
        const QString method = QStringLiteral("cheque");
        const QString note;
        RetailPayTransactionArgs named;
        named.chequeNumber = QStringLiteral("1042");
        named.paidOn = QStringLiteral("2026-03-02 09:00:00");
        const auto paid = kbtest::wait(
            api().payTransaction(std::nullopt, key, method, note, saleId, amount, named));
        EXPECT_TRUE(paid.ok()) << paid.msg().value_or(QString()).toStdString();
        paymentId = paid.data()->value("payment_id").toInteger();
        const auto record = kbtest::wait(api().get<QJsonObject>(
            QStringLiteral("payments/%1").arg(paymentId),
            [](const QJsonValue& v) { return v.toObject().value("data").toObject(); }));
        // ASSERT_TRUE cannot be used in a function that returns a value. A failed read is
        // therefore reported here, and without data the caller gets an empty object.
        EXPECT_TRUE(record.ok());
        return record.data().value_or(QJsonObject());
    }

    ReceivePaymentInput editOf(const QJsonObject& receipt, double amount)
    {
        ReceivePaymentInput in;
        in.contactId = QString::number(books::openitems::kTwoInvoiceCustomer);
        in.contactName = QStringLiteral("Liam Roy");
        in.receipt = receipt;
        in.rows = {row(books::openitems::kInv60, "INV-8111", 60, amount)};
        // The total equals the single row's amount, so nothing is left over as credit.
        in.amount = amount;
        in.method = QStringLiteral("cheque");
        in.reference = receiptReferenceForEdit(receipt);
        // Equal texts mean the user left the field alone. As the method is still cheque, 1042 is
        // sent again.
        in.originalReference = in.reference;
        in.date = QDateTime(QDate(2026, 3, 3), QTime(12, 0, 0));
        return in;
    }

    QList<Exchange> puts()
    {
        // The path holds the id of the receipt being replaced, so repeated attempts at the same
        // edit are all found here.
        return backend->exchanges(QStringLiteral("payments/%1/receipt").arg(paymentId));
    }

    // Stays 0 until recordedReceipt has run.
    qint64 paymentId = 0;
    FakeScreen screen;
};

TEST_F(ReceiptEdit, ReplacedUnderItsNumber)
{
    const QJsonObject receipt = recordedReceipt(books::openitems::kInv60, 60);
    ASSERT_EQ(receipt.value("cheque_number").toString(), "1042");
    ReceivePaymentPosting posting(screen.host());
    // Lowering the payment from 60 to 45 leaves 15.00 open on the invoice, the 1500 cents expected
    // below.
    kbtest::wait(posting.record(editOf(receipt, 45)));

    ASSERT_EQ(puts().size(), 1);
    const QJsonObject body = bodyOf(puts().first());
    // Amounts travel as text with two decimals, so 45 becomes "45.00".
    EXPECT_EQ(body["lines"].toArray(),
              (QJsonArray{
                  QJsonObject{{"transaction_id", books::openitems::kInv60}, {"amount", "45.00"}}}));
    EXPECT_EQ(body["cheque_number"].toString(), "1042");
    EXPECT_EQ(body["credit"].toString(), "0.00");
    EXPECT_EQ(body["paid_on"].toString(), "2026-03-03 12:00:00");
    EXPECT_FALSE(body.contains("confirm_deposited"));
    EXPECT_FALSE(keyOf(puts().first()).isEmpty());
    const QString reference = receipt.value("reference").toString();
    EXPECT_EQ(screen.confirms.value(0), "Save the changes to payment " + reference + "?");
    EXPECT_EQ(screen.confirmActions.value(0), "Save Changes");
    EXPECT_EQ(screen.successes, QStringList{"Payment " + reference + " saved."});
    // The replacement has an id of its own. It takes over the old reference number, while the old
    // receipt stays in the books marked as replaced.
    ASSERT_EQ(screen.replacedWith.size(), 1);
    const auto replacement = backend->receivedPayment(screen.replacedWith.first());
    ASSERT_TRUE(replacement);
    EXPECT_EQ(replacement->refNo, reference);
    EXPECT_TRUE(backend->receivedPayment(paymentId)->replaced);
    // The invoice owes what the new receipt left on it.
    EXPECT_EQ(backend->openItems().dueCents(books::openitems::kInv60), 1500);
    EXPECT_EQ(screen.closes, 1);
    // A successful save drops the write key, so a later edit cannot reuse it.
    EXPECT_FALSE(posting.editWriteKey());
}

TEST_F(ReceiptEdit, ADepositedReceiptIsReplacedOnlyAfterOk)
{
    const QJsonObject receipt = recordedReceipt(books::openitems::kInv60, 60);
    backend->setPaymentDeposited(paymentId, true);

    FakeScreen cancelling;
    cancelling.depositedAnswer = false;
    ReceivePaymentPosting cancelled(cancelling.host());
    kbtest::wait(cancelled.record(editOf(receipt, 50)));
    EXPECT_EQ(cancelling.depositedQuestions, 1);
    // The one request is the unconfirmed attempt that led to the question. Declining sends no
    // second one and is not reported as an error.
    EXPECT_EQ(puts().size(), 1);
    EXPECT_TRUE(cancelling.successes.isEmpty());
    EXPECT_TRUE(cancelling.errors.isEmpty());
    EXPECT_FALSE(backend->receivedPayment(paymentId)->replaced);

    // Forgets the declined attempt, so the two requests counted below both belong to the accepted
    // edit.
    backend->clearExchanges();
    ReceivePaymentPosting posting(screen.host());
    kbtest::wait(posting.record(editOf(receipt, 50)));
    EXPECT_EQ(screen.depositedQuestions, 1);
    ASSERT_EQ(puts().size(), 2);
    // The books answer the unconfirmed request with a conflict, and the question to the user
    // follows from that. Only the second request carries confirm_deposited.
    EXPECT_EQ(puts().at(0).status, 409);
    EXPECT_FALSE(bodyOf(puts().at(0)).contains("confirm_deposited"));
    EXPECT_EQ(bodyOf(puts().at(1))["confirm_deposited"], QJsonValue(1));
    // The confirmed request has a different body and goes out under a new key, unlike a plain
    // repeat after a failure, which keeps its key.
    EXPECT_NE(keyOf(puts().at(0)), keyOf(puts().at(1)));
    EXPECT_EQ(screen.successes.size(), 1);
    EXPECT_TRUE(backend->receivedPayment(paymentId)->replaced);
}

TEST_F(ReceiptEdit, AFailedSaveKeepsItsKeyForTheNextSave)
{
    const QJsonObject receipt = recordedReceipt(books::openitems::kInv60, 60);
    // The fault strikes one request; the second save below succeeds without it being lifted.
    backend->setReceiveFault(QStringLiteral("receipt"), paymentId, ReceiveFault::failBefore);
    ReceivePaymentPosting posting(screen.host());
    kbtest::wait(posting.record(editOf(receipt, 55)));
    EXPECT_EQ(screen.errors, QStringList{"The books could not save the payment."});
    ASSERT_TRUE(posting.editWriteKey());

    // The same posting object must be used again, because it holds the key of the failed attempt.
    kbtest::wait(posting.record(editOf(receipt, 55)));
    ASSERT_EQ(puts().size(), 2);
    EXPECT_EQ(keyOf(puts().at(0)), keyOf(puts().at(1)));
    EXPECT_EQ(screen.successes.size(), 1);
}

TEST_F(ReceiptEdit, RefusedEditsSendNothing)
{
    const QJsonObject receipt = recordedReceipt(books::openitems::kInv60, 60);
    ReceivePaymentInput nothing = editOf(receipt, 0);
    // The temporary posting lives until the end of the full expression, so it outlasts the wait.
    kbtest::wait(ReceivePaymentPosting(screen.host()).record(nothing));
    // An amount of 0 is stopped before any request, and the message points to deleting the payment
    // instead.
    EXPECT_EQ(screen.errors, QStringList{"Nothing is applied to an invoice. To remove the payment, "
                                         "delete it on the receipt."});
    EXPECT_TRUE(puts().isEmpty());
}

} // namespace
