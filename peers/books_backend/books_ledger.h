#pragma once

// The stand-in's books: every recorded sale posts a journal, every payment another; a correction
// reverses what the sale posted and posts it again, a delete reverses it. Amounts are kept in
// cents, and a journal whose debits and credits differ is refused.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace books {

// Account names of the stand-in's chart.
namespace accounts {
inline const QString kReceivable = QStringLiteral("Accounts Receivable");
inline const QString kSales = QStringLiteral("Sales");
inline const QString kShipping = QStringLiteral("Shipping Income");
inline const QString kSurcharge = QStringLiteral("Card Surcharge Income");
inline const QString kUndeposited = QStringLiteral("Undeposited Funds");
inline const QString kOpening = QStringLiteral("Opening Balance Equity");
// "Tax Payable: <rate name>".
QString taxPayable(const QString& rateName);
// "Deposit account <id>".
QString deposit(const QString& accountId);
} // namespace accounts

struct JournalLine {
    QString account;
    qint64 debit = 0;  // cents
    qint64 credit = 0; // cents
    QString contactId; // set on receivable lines
};

struct Journal {
    int id = 0;
    QString kind;      // "sale", "payment", "reversal", "opening"
    qint64 saleId = 0; // 0 for journals of no sale
    bool reversed = false;
    QList<JournalLine> lines;
};

class Ledger {
public:
    // A tax rate the sale lines name by `tax_rate_id`.
    struct TaxRate {
        QString name;
        double percent = 0;
    };
    void setTaxRates(QHash<qint64, TaxRate> rates) { m_rates = std::move(rates); }

    // Posts a journal; refused (none) when it has no lines or its debits and credits differ.
    std::optional<int> post(Journal journal);

    // The sale's journal and one journal per payment. A draft, a quotation, a suspended or a
    // held sale posts nothing.
    void postSale(qint64 saleId, const QJsonObject& sale);
    // Reverses every live journal of the sale (a delete; a correction then posts again).
    void reverseSale(qint64 saleId);
    void repostSale(qint64 saleId, const QJsonObject& sale);
    // An opening receivable for a contact (the demo company's balances).
    void openReceivable(const QString& contactId, qint64 cents);

    // What a contact owes (receivable debits less credits), in cents; `excludeSaleId` leaves
    // one sale's journals out.
    qint64 receivable(const QString& contactId, std::optional<qint64> excludeSaleId = {}) const;
    // Every contact with receivable postings → their balance in cents.
    QMap<QString, qint64> receivables() const;
    // An account's balance (debits less credits), in cents.
    qint64 balance(const QString& account) const;

    const QList<Journal>& journals() const { return m_journals; }
    // True when every posted journal balances.
    bool balanced() const;
    // Whether a sale posts to the books at all.
    static bool posts(const QJsonObject& sale);

private:
    QList<Journal> m_journals;
    QHash<qint64, TaxRate> m_rates;
};

} // namespace books
