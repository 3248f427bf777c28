#pragma once

// What the receive-payment routes of the stand-in record (books_receive_payments.cpp).

#include <QDate>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace books {

// What a fault switch of a receive-payment write does to the next request naming its document.
enum class ReceiveFault {
    failBefore, // 500 {success: 0, msg} and nothing recorded
    loseAfter,  // recorded, but the answer is lost (the connection drops)
    lateAfter,  // recorded, but the answer comes 3 s late (past a short client time-out)
};

// The money received on documents (books_receive_payments.cpp). POST
// retail/transaction/<doc>/payment records one payment on one document: its `payment_ref_no` is
// the one sent (a run's shared number) or a new "PMT-<n>", the document's due drops by it, a
// journal moves the money from the receivable into the deposit account, and a card surcharge is
// booked as a journal (JE-<id>) or an invoice of its own (INV-S<n>) as the payment-accounts
// settings say. POST contactapi-payment records money left on account, POST
// sell-return/<id>/apply uses a customer credit on a document, POST qb/receive-payments/write-off
// writes an amount off an invoice, PUT payments/<id>/receipt replaces a recorded payment as a
// whole under its number (409 for a deposited one unless `confirm_deposited` is 1), and GET
// payments/<id> answers the recorded payment. Writes under an Idempotency-Key replay as every
// keyed write does.
struct ReceivedPayment {
    qint64 id = 0;
    QString refNo;
    QString contactId;
    QString method;
    QString paidOn;
    QString note;
    QString chequeNumber;
    QString cardReference;
    std::optional<qint64> depositAccountId;
    QList<std::pair<qint64, qint64>> allocations; // document id → cents
    qint64 creditCents = 0;                       // left on account
    qint64 surchargeCents = 0;
    double surchargePct = 0;
    QString surchargeJournalRef;
    QString surchargeInvoiceNo;
    bool deposited = false;
    bool replaced = false; // a later payment took its place
    QList<int> journalIds;
    bool printLater = false; // a bill payment's cheque waiting to be printed
};
struct CreditApplication {
    QString creditId;
    qint64 documentId = 0;
    qint64 cents = 0;
};
struct WriteOff {
    qint64 documentId = 0;
    qint64 accountId = 0;
    qint64 cents = 0;
    QString date;
};

class Ledger;
// Posts the contra of each of a replaced payment's journals (dated `date`, memo its reference)
// and marks them reversed.
void reversePaymentJournals(Ledger& ledger, const QList<int>& journalIds, const QString& memo,
                            const QDate& date);

} // namespace books
