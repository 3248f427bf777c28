#pragma once

// What the business owes its suppliers in the stand-in's books of business 1: received bills
// with their payment lines, open supplier journal items and supplier credits, and the payments,
// credits and discounts recorded against them (the routes are in books_pay_bills.cpp). Every
// bill, payment and discount posts to the ledger; demo documents keep the ids below.

#include "books_backend/books_receive_payments.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace books {

class Ledger;

// The demo suppliers and documents. Dates are counted back from the day the book is made.
namespace paybills {
// Coastal Foods: a bill of every age, a goods receipt, a journal item and a debit note.
inline constexpr int kCoastalFoods = 301;
inline constexpr qint64 kBill120Days = 9101; // B-9101, 120 days, 300.00, unpaid
inline constexpr qint64 kBill75Days = 9102;  // B-9102, 75 days, 250.00, 100.00 paid (partial)
inline constexpr qint64 kBill45Days = 9103;  // B-9103, 45 days, 100.00, unpaid
inline constexpr qint64 kBill20Days = 9104;  // B-9104, 20 days, 100.00; 2% off within 30 days
inline constexpr qint64 kBill5Days = 9105;   // B-9105, 5 days, 80.00, unpaid
inline constexpr qint64 kItemReceipt = 9106; // GRN-9106, 3 days, sub_status "item_receipt", 60.00
inline constexpr qint64 kJournalItem = 9201; // ref_no "55", 10 days, 500.00, 200.00 applied
inline constexpr qint64 kDebitNote = 9301;   // DN-9301, kind "debit_note", 40.00 remaining
// Island Paper Co: three bills of 100.00 (30, 20 and 10 days old), nothing else.
inline constexpr int kIslandPaper = 302;
inline constexpr qint64 kPaper30Days = 9111;
inline constexpr qint64 kPaper20Days = 9112;
inline constexpr qint64 kPaper10Days = 9113;
// Rivera Dairy: a bill kept in EUR, 100.00 EUR at 1.49 (149.00 home), 15 days old.
inline constexpr int kRiveraDairy = 303;
inline constexpr qint64 kBillEur = 9121;
// The bank account the demo's cheques are written on, and its next cheque number.
inline constexpr qint64 kChequeAccount = 1;
inline constexpr qint64 kFirstCheque = 1005;
} // namespace paybills

// A bill payment is kept as a received payment is (its `depositAccountId` the paid-from account,
// `printLater` set for a cheque waiting in Print Cheques); a supplier credit used on a bill as a
// customer credit used on a document; a discount taken on a bill as a write-off.
using BillPayment = ReceivedPayment;
using BillCreditUse = CreditApplication;
using BillDiscount = WriteOff;

class BillBook {
public:
    // Makes the demo documents and posts them to `ledger`.
    explicit BillBook(Ledger& ledger);

    // A bill as GET purchases lists it: id, ref_no, contact_id, transaction_date, final_total,
    // status ("received"), sub_status, payment_lines, and fc_currency, fc_rate, fc_amount for a
    // foreign bill; `contact` is filled from the supplier's name. Posts it unless `post` is false.
    void addBill(QJsonObject bill, bool post = true);
    // `count` unpaid bills of 10.00 (1 to 200 days old) for a supplier, ids from 30000 up.
    void addManyDueBills(int contactId, int count);
    std::optional<QJsonObject> bill(qint64 id) const;
    bool isJournalItem(qint64 id) const { return m_journalItems.contains(id); }
    QString contactOf(qint64 id) const;
    // Still owed on a bill or journal item, in cents.
    qint64 owedCents(qint64 id) const;
    // A paid, credited or discounted amount taken off a bill or journal item; false when it is
    // unknown or owes less.
    bool relieve(qint64 id, qint64 cents, const QJsonObject& line);
    // Puts an amount back on a bill (a replaced payment); false when unknown.
    bool restore(qint64 id, qint64 cents);

    // The rows GET purchases answers for these query items (`contact_id`, `payment_status`,
    // `status`, `kind`, `start_date`, `end_date`, `page`, `per_page`), oldest first.
    QJsonArray purchasesPage(const QMap<QString, QString>& query) const;
    // Rows {id, ref_no, date, total, applied, contact_id, side "supplier"} still open.
    QJsonArray journalItems(const QString& contactId) const;
    // Rows {id, kind, ref_no, date, remaining, final_total, contact_id} with something left.
    QJsonArray openCredits(const QString& contactId) const;
    bool hasCredit(qint64 id) const { return m_credits.contains(id); }
    bool useCredit(qint64 creditId, qint64 cents);
    // Bill id → {eligible, suggested, terms, discount_until} for those of `ids` with terms.
    QJsonObject termsDiscounts(const QList<qint64>& ids, const QDate& paidOn) const;
    QString supplierName(int contactId) const;

private:
    Ledger& m_ledger;
    QMap<qint64, QJsonObject> m_bills;
    QMap<qint64, QJsonObject> m_journalItems;
    QMap<qint64, QJsonObject> m_credits;
    QMap<int, QString> m_suppliers;
    QMap<qint64, std::pair<double, int>> m_terms; // bill → (percent, days)
    qint64 m_nextBulkId = 30000;
};

} // namespace books
