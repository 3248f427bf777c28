#pragma once

// What the Pay Bills form holds and decides, without any widget: the supplier's open bills and
// journal items, the ticks and the amount typed for each, the early-payment discounts, the
// supplier credits set against the ticked bills, the exchange rate of foreign bills, the next
// cheque number and the totals. The screen binds its fields to the texts here and calls the
// operations from its controls; paying (pay_bills_posting.h) reads the same state.

#include "retail/payments/open_items.h"
#include "retail/payments/payment_accounts.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class AttachmentPending;

// One row of the form: an open bill or an open supplier journal item.
struct PayBill {
    qint64 id = 0; // the bill's or the journal entry's id; 0 when unreadable
    QString ref;   // may be empty
    QDateTime date;
    double owedHome = 0;     // still owed in home currency, to cents
    std::optional<FxDue> fx; // none for home-currency bills and journal items
    double rate = 0;         // the exchange rate applied; 0 until one is

    // The reference, else "Bill #<id>".
    QString label() const;
    // What the bill owes: its foreign due at `rate` when it has one and a rate, else owedHome.
    double owed() const;
    // The foreign amount a home-currency payment settles; none without a foreign due and a rate.
    std::optional<double> foreignFor(double amount) const;
};

// One amount of one ticked credit set against one ticked bill.
struct CreditPlanEntry {
    double amount = 0;
    qint64 bill = 0;
    QString credit; // the credit's id as text
    bool operator==(const CreditPlanEntry&) const = default;
};

// The rows of the purchases and journal-item answers as bills, oldest first (same date: by id).
// Goods-received rows and rows owing 0.005 or less are left out; `fxDues` are the foreign dues
// of the foreign-balances answer, a bill without one reads its own fc_ columns.
QList<PayBill> openBillsFrom(const QJsonArray& rows, const QMap<qint64, FxDue>& fxDues);
// A supplier journal item as a bill row of the purchases answer (`journal` true, "GJ <ref>" or
// "General Journal", its applied amount as the one payment line).
QJsonObject billRowOfJournalItem(const QJsonObject& item);

// The reads a load makes. `books()` reads the books backend; tests may answer from memory.
struct PayBillsReads {
    // The supplier's received bills of one payment status ("due", "partial"), 200 a page.
    std::function<QCoro::Task<RetailResult<QJsonArray>>(QString contactId, QString paymentStatus)>
        bills;
    std::function<QCoro::Task<QJsonArray>(QString contactId)> journalOpenItems;
    std::function<QCoro::Task<QJsonArray>(QString contactId)> openSupplierCredits;
    std::function<QCoro::Task<RetailResult<QJsonObject>>(std::optional<qint64> contactId)>
        foreignBalances;
    std::function<QCoro::Task<RetailResult<QJsonObject>>(QList<qint64> ids, QString paidOn)>
        termsDiscounts;
    std::function<QCoro::Task<std::optional<double>>(QString currency, QDate date)> rateOn;
    std::function<QCoro::Task<QList<PayMethod>>()> paidMethods;
    std::function<QCoro::Task<std::optional<PaymentAccountsData>>()> paymentAccounts;
    // The account to start on: the company's bill-payment default (the preferences loaded
    // first), else the one last used for money paid.
    std::function<QCoro::Task<std::optional<qint64>>()> lastUsedAccount;
    // The account last used with the method "credit" on this form.
    std::function<std::optional<qint64>()> lastCardAccount;
    // The accounts offered for discounts, in picking order, fetched afresh.
    std::function<QCoro::Task<QJsonArray>()> discountAccounts;
    // The company's default discount account (preferences loaded).
    std::function<std::optional<qint64>()> vendorDiscountAccount;
    // The next cheque number of a bank account; none when the answer has none.
    std::function<QCoro::Task<RetailResult<std::optional<QString>>>(qint64 accountId)>
        nextCheckNumber;

    static PayBillsReads books();
};

class PayBillsState : public QObject {
    Q_OBJECT
public:
    // `payment` set: the form edits that recorded bill payment.
    PayBillsState(QString contactId, QString contactName,
                  std::optional<QJsonObject> payment = std::nullopt,
                  PayBillsReads reads = PayBillsReads::books(), QObject* parent = nullptr);
    ~PayBillsState() override;

    // --- The page -----------------------------------------------------------------------------
    const QString contactId;
    const QString contactName;
    const std::optional<QJsonObject> payment;
    bool editing() const { return payment.has_value(); }

    // --- The form's state ---------------------------------------------------------------------
    bool loading = true;
    bool busy = false;
    std::optional<QString> error;
    QList<PayBill> bills;          // oldest first
    QList<qint64> ticked;          // in the order they were ticked
    QMap<qint64, QString> amounts; // each bill's "Amt. To Pay" text; never removed
    QList<QJsonObject> credits;    // the supplier's open credits
    QStringList tickedCredits;     // ids as text
    QMap<qint64, QJsonObject> offeredDiscounts;
    QList<std::pair<qint64, double>> discounts; // bill id → discount taken, in the order taken
    QJsonArray discountAccounts;
    std::optional<qint64> discountAccountId;
    QList<PayMethod> methods;
    QString method = QStringLiteral("cheque");
    std::optional<PaymentAccountsData> accounts;
    std::optional<qint64> accountId; // paid from
    bool accountPicked = false;
    QDateTime date;
    std::optional<qint64> lastCardAccountId;
    bool toBePrinted = false;
    bool chequeAutoFilled = false;
    QString amountText; // "Payment Amount"
    QString referenceText;
    QString memoText;
    QString rateText; // home currency per 1 unit of the bills' currency
    bool rateTyped = false;
    AttachmentPending* attachments() const { return m_attachments; }

    // --- Opening, loading and closing ---------------------------------------------------------
    // Takes an edited payment's header, then loads.
    void start();
    // The form has closed: every answer arriving later is dropped.
    void close();
    bool closed() const { return m_closed; }
    bool hasUnsavedWork() const;
    QCoro::Task<void> load();
    // Edit mode: the edited payment's bills put back as they stood before it, ticked with its
    // amounts.
    QList<PayBill> mergeEdited(QList<PayBill> bills);
    // Edit mode: method, date, reference and memo from the payment.
    void takeReceiptHeader();
    QString day() const; // the date as yyyy-MM-dd

    // --- Discounts, rate, cheque number -------------------------------------------------------
    QCoro::Task<void> loadDiscounts();
    QCoro::Task<void> loadFxRate();
    void applyFxRate();
    QCoro::Task<void> fillChequeNumber();
    double fxRate() const;
    QString fxCurrency() const;
    bool chequeToBePrinted() const;

    // --- Amounts, ticks and credits -----------------------------------------------------------
    // Spreads a typed payment amount over the bills, oldest first.
    void applyAmount(const QString& text);
    // "Payment Amount" = the cash, 2 decimals.
    void syncAmount();
    QList<CreditPlanEntry> creditPlan() const;
    double pickedTotal() const;
    double creditTotal() const;
    double cash() const;
    // The discounts taken on ticked bills.
    double discountTotal() const;

    const PayBill* bill(qint64 id) const;
    bool isTicked(qint64 id) const { return ticked.contains(id); }
    // The typed amount of a bill (its field read as a number).
    double amountOf(qint64 id) const;
    // The discount taken on a bill; 0 when none.
    double discountOn(qint64 id) const;
    // What the bill can still take: owed less its discount.
    double dueAfterDiscount(const PayBill& bill) const;
    void setTicked(qint64 id, bool on);
    void setAmount(qint64 id, double amount); // writes the field, 2 decimals
    // Takes the offered discount of a bill: ticks it and sets its amount to owed less discount.
    void takeDiscount(qint64 id, double amount);
    void dropDiscount(qint64 id);
    void setCreditTicked(const QString& creditId, bool on);
    // What is left on a credit: `remaining`, else `final_total`, 0 when unreadable.
    static double creditRemaining(const QJsonObject& credit);

    // After a run that partly failed and the reload: only the bills whose payment failed stay
    // ticked, each with the amount meant for it capped at what it now owes (less its discount);
    // discounts that posted or whose bill left the list are dropped.
    void keepForRetry(const QMap<qint64, double>& retry, const QList<qint64>& postedDiscounts);

    static double readAmount(const QString& text); // "," removed, trimmed, 0 when not a number
    static double r(double amount);                // to cents

signals:
    // Something shown changed: the screen repaints.
    void changed();

private:
    bool stillHolds(std::optional<qint64> account) const;

    PayBillsReads m_reads;
    AttachmentPending* m_attachments = nullptr;
    bool m_closed = false;
};
