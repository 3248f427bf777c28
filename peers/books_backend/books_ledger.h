#pragma once

// The stand-in's books: every recorded sale posts a journal, every payment another; a correction
// reverses what the sale posted and posts it again, a delete reverses it. Amounts are kept in
// cents, and a journal whose debits and credits differ is refused.

#include <QDate>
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

// One account of the chart. Postings name it by id; a poster that names an account the chart
// does not hold yet (a new tax rate, a deposit account) gets one made for it.
struct Account {
    int id = 0;
    QString name;
    QString code;        // gl_code; empty: none
    QString primaryType; // asset, liability, equity, income, expenses
    int subTypeId = 0;
    int detailTypeId = 0; // 0: none
    std::optional<int> parentId;
    bool active = true;
    QString systemKey; // empty for a user's account
    QString description;
    QString currencyCode; // empty: home currency
    std::optional<int> defaultTaxRateId;

    // Debits raise the balance of asset and expense accounts; credits raise the others'.
    bool debitNatural() const;
};

struct JournalLine {
    QString account;   // the account's name as the poster gave it
    qint64 debit = 0;  // cents
    qint64 credit = 0; // cents
    QString contactId; // set on receivable lines
    int accountId = 0; // the chart account it posts to (set when posted)
    // A manual journal's line as it was sent.
    QString note = {};
    int classId = 0;   // 0: none
    int projectId = 0; // 0: none
    int locationId = 0; // 0: none
};

struct Journal {
    int id = 0;
    QString kind;      // "sale", "payment", "reversal", "opening", "journal", "legacy", …
    qint64 saleId = 0; // 0 for journals of no sale
    bool reversed = false;
    QList<JournalLine> lines;
    QDate date; // none: from the start of the books
    QString memo;

    // A manual journal ("journal") and its reversals: what the journal entry routes keep.
    QString reference;     // `ref_no`; the books number it ("JE-<id>") when none was sent
    bool adjusting = false;
    QString currency;      // empty: the home currency
    double exchangeRate = 0; // 0: none sent (home currency, or a home-currency adjustment)
    bool homeAdjustment = false;
    QDate autoReverseOn;   // none: no automatic reversal scheduled
    bool isAReversal = false;
    int reversesId = 0;    // the journal this one reverses (0: none)
    int reversedById = 0;  // the contra posted against it (0: none)
    int autoReversalId = 0; // the mirror posted for `autoReverseOn` (0: none)
    QString updatedAt;     // changes on every save: an edit naming an older one is refused
    QString idempotencyKey; // the create's key (empty: none)
    QString source;        // "manual", "adjusting", "auto", "bank": what the journal report filters
};

// A document that should post to the books, as its own figures say: what the health check
// compares the journals with.
struct Document {
    QString kind;      // "sale", "opening", "credit_note", "import"
    qint64 saleId = 0; // the sale it belongs to (0: none)
    QString contactId;
    qint64 total = 0; // cents owed by the document
    qint64 paid = 0;  // cents paid against it
    bool voided = false;
};

class Ledger {
public:
    // A tax rate the sale lines name by `tax_rate_id`.
    struct TaxRate {
        QString name;
        double percent = 0;
    };
    void setTaxRates(QHash<qint64, TaxRate> rates) { m_rates = std::move(rates); }

    // Starts with the company's chart (books_chart.cpp).
    Ledger();

    // Posts a journal; refused (none) when it has no lines, its debits and credits differ, or a
    // line names an account id the chart does not hold. A credit note's journal and a refund
    // paid with it keep its document.
    std::optional<int> post(Journal journal);
    // Posts a journal as it comes, balanced or not (a fault the health check must find).
    int postUnchecked(Journal journal);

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
    // An account's balance (debits less credits), in cents; by name or by id. `asOf` leaves out
    // journals dated after it.
    qint64 balance(const QString& account) const;
    qint64 balanceOf(int accountId, const QDate& asOf = {}) const;

    // The chart, in its order.
    const QList<Account>& accounts() const { return m_accounts; }
    Account* account(int id);
    const Account* account(int id) const;
    const Account* accountNamed(const QString& name) const;
    // The account with that system key; 0 when none.
    int systemAccountId(const QString& systemKey) const;
    // The account a poster names (its own accounts by their system keys); 0 when none.
    int findAccountId(const QString& name) const;
    // The account a poster names, made when the chart has none of that name.
    int accountIdFor(const QString& name);
    // Adds an account (its id given here); the caller checked it.
    int addAccount(Account account);
    // Moves every posting and sub-account of `from` to `into` and deletes `from`; the number of
    // postings moved.
    int mergeAccounts(int from, int into);
    // True when an account has postings.
    bool hasPostings(int accountId) const;

    // Documents the books know, and whether posting reaches the ledger at all; while it does
    // not, a sale is kept as a document and posts nothing.
    const QList<Document>& documents() const { return m_documents; }
    void addDocument(const Document& document) { m_documents.append(document); }
    void setPostingEnabled(bool enabled) { m_postingEnabled = enabled; }
    bool postingEnabled() const { return m_postingEnabled; }

    const QList<Journal>& journals() const { return m_journals; }
    // A posted journal by id, to change it in place (a manual journal's edit); none when unknown.
    Journal* journal(int id);
    // Takes a journal out of the books (a deleted manual journal, a cleared reversal); false
    // when unknown. Ids are never given again.
    bool removeJournal(int id);
    // True when every posted journal balances.
    bool balanced() const;
    // Whether a sale posts to the books at all.
    static bool posts(const QJsonObject& sale);

private:
    void keepDocument(const Journal& journal);
    QList<Journal> m_journals;
    QHash<qint64, TaxRate> m_rates;
    QList<Account> m_accounts;
    QList<Document> m_documents;
    bool m_postingEnabled = true;
    int m_lastJournalId = 0;
};

} // namespace books
