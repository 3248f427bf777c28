#pragma once

// What customers and suppliers still owe or hold in the stand-in's books of business 1: open
// sales with their payment lines, journal charges, open credits and terms discounts, as the
// payment screens read them (the routes are in books_open_items.cpp). Demo documents keep the ids
// below; every one posts to the ledger when the book is made.

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace books {

class Ledger;

// The demo documents (business 1). Dates are counted back from the day the book is made.
namespace openitems {
// Olivia Martin (contact 6): an invoice of every age, one with a refund line, a draft and a
// suspended sale, two journal charges, a credit note and a journal credit.
inline constexpr int kAgedCustomer = 6;
inline constexpr qint64 kInv120Days = 8101;    // INV-8101, 120 days old, 100.00, unpaid
inline constexpr qint64 kInv75Days = 8102;     // INV-8102, 75 days, 250.00, 100.00 paid (partial)
inline constexpr qint64 kInv45Days = 8103;     // INV-8103, 45 days, 60.00, unpaid
inline constexpr qint64 kInv20Days = 8104;     // INV-8104, 20 days, 40.00, unpaid; terms discount
inline constexpr qint64 kInvRefunded = 8105;   // INV-8105, 5 days, 120.00, paid 100.00, refunded
                                               // 30.00 (is_return 1): 50.00 due (partial)
inline constexpr qint64 kInvDraft = 8106;      // INV-8106, status "draft", 55.00 (posts nothing)
inline constexpr qint64 kInvSuspended = 8107;  // INV-8107, is_suspend 1, 33.00 (posts nothing)
inline constexpr qint64 kJournalCharge = 8201; // ref_no "42", 10 days, 75.00, 25.00 applied
inline constexpr qint64 kJournalChargeNoRef = 8202; // ref_no null, 30 days, 30.00, nothing applied
inline constexpr qint64 kCreditNote = 8301;         // CN-8301, kind "credit_note", 50.00 remaining
inline constexpr qint64 kJournalCredit = 8302;      // kind "journal", ref_no "77", 15.00 remaining
// Liam Roy (contact 7): two invoices of 60.00 (30 days) and 40.00 (10 days), nothing else.
inline constexpr int kTwoInvoiceCustomer = 7;
inline constexpr qint64 kInv60 = 8111;
inline constexpr qint64 kInv40 = 8112;
// Ethan Gagnon (contact 9): an EUR invoice (80.00 EUR at 1.25, 100.00 home, 15 days) and a USD one
// (50.00 USD at 1.36, 68.00 home, 8 days); foreign-balances lists both.
inline constexpr int kForeignCustomer = 9;
inline constexpr qint64 kInvEur = 8121;
inline constexpr qint64 kInvUsd = 8122;
// The walk-in customer (contact 1): a sale of 25.00 left unpaid, 3 days old.
inline constexpr int kWalkIn = 1;
inline constexpr qint64 kInvWalkIn = 8131;
} // namespace openitems

class OpenItems {
public:
    // Makes the demo documents and posts them to `ledger`.
    explicit OpenItems(Ledger& ledger);

    // Sales -----------------------------------------------------------------------------
    // A sale row as GET sell lists it: id, invoice_no, contact_id, transaction_date, final_total,
    // status, is_suspend, payment_status, payment_lines [{id, amount, is_return, method,
    // paid_on}], fc_currency, fc_rate, fc_amount (home-currency rows carry none of the fc_ keys).
    // Adds one (its payment_status is worked out); posts it to the ledger unless `post` is false.
    void addSale(const QJsonObject& sale, bool post = true);
    // `count` unpaid sales of 10.00 for a contact (ids from 20000 up), for the 300-row pages.
    void addBulkSales(int contactId, int count, bool partial);
    std::optional<QJsonObject> sale(qint64 id) const;
    // What is left to pay on a sale, in cents (total less payments plus refunds; the status
    // counts to the fourth decimal, as the backend keeps amounts).
    qint64 dueCents(qint64 id) const;
    // Adds a payment line (`amount` as 2-decimal text, `is_return`, `method`, `paid_on` …) to an
    // open sale and, when `post`, posts its journal: the deposit account (`deposit_account_id`,
    // else Undeposited Funds) against the receivable (a line that moves no money, such as a
    // credit applied, posts its own journal). The new line's id; none for an unknown sale.
    std::optional<qint64> addPayment(qint64 saleId, QJsonObject line, bool post = true);
    // The rows GET sell answers for these query items (`payment_status`, `contact_id`, `page`,
    // `per_page`), newest first.
    QJsonArray salesPage(const QMap<QString, QString>& query) const;

    // Journal charges and credits --------------------------------------------------------
    // Rows {id, ref_no, date, total, applied, contact_id, side} still open on that side.
    QJsonArray journalCharges(const QString& contactId, const QString& side) const;
    // Raises a charge's `applied`; false for an unknown charge or more than is open.
    bool applyToCharge(qint64 chargeId, qint64 cents);
    // Rows {id, kind, ref_no, date, remaining, final_total, contact_id} with something left.
    QJsonArray openCredits(const QString& contactId) const;
    std::optional<QJsonObject> credit(qint64 id) const;
    // Lowers a credit's `remaining`; false for an unknown credit or more than is left.
    bool useCredit(qint64 creditId, qint64 cents);
    // A new open credit (an overpayment left on account); its id.
    qint64 addCredit(const QString& contactId, qint64 cents, const QString& refNo);

    // Terms discounts ---------------------------------------------------------------------
    // Document id → {eligible, suggested, terms, discount_until} for those of `ids` with terms.
    QJsonObject termsDiscounts(const QList<qint64>& ids, const QDate& paidOn) const;
    // Terms on a sale: `percent` off when paid within `days` of its date.
    void setTerms(qint64 saleId, double percent, int days, const QString& terms);

    // The expense account "Discounts Given" the book adds to the chart, which qb/preferences
    // names as the customer-discount default.
    int discountAccountId() const { return m_discountAccountId; }

    // The foreign-balances rows of the open foreign sales: {transaction_id, reference, contact,
    // contact_id, date, currency, face_value, carried_at, due_foreign, due_home, estimated, side}.
    QJsonArray foreignRows() const;

    // What other routes recorded against these documents (payments, credits used, charges
    // settled), added in whenever a document is read; each may be left unset.
    struct Outside {
        // Payment lines {amount, is_return, …} recorded on a sale besides its own.
        std::function<QJsonArray(qint64 saleId)> paymentLines;
        std::function<qint64(qint64 creditId)> creditUsedCents;
        std::function<qint64(qint64 chargeId)> chargeAppliedCents;
    };
    void setOutside(Outside outside) { m_outside = std::move(outside); }

private:
    // A stored row with what other routes recorded on it.
    QJsonObject withOutsideLines(const QJsonObject& sale) const;
    QJsonObject withOutsideUse(const QJsonObject& row, bool credit) const;
    Outside m_outside;
    struct Terms {
        double percent = 0;
        int days = 0;
        QString text;
    };
    Ledger& m_ledger;
    QMap<qint64, QJsonObject> m_sales;
    QMap<qint64, QJsonObject> m_charges;
    QMap<qint64, QJsonObject> m_credits;
    QMap<qint64, Terms> m_terms;
    qint64 m_nextLineId = 1;
    qint64 m_nextCreditId = 8400;
    qint64 m_nextBulkId = 20000;
    int m_discountAccountId = 0;
};

} // namespace books
