#pragma once

// What the Receive Payment form holds and decides, without any widget: the customer's open rows
// and credits as loaded, the amount received and how it is spread over the rows, the credits
// used, the discounts, the write-off choice, the card surcharge and the foreign-currency rate.
// The screen binds its fields to the texts here and forwards the user's input to the event
// operations; recording and the edit of a recorded receipt read and change the same state.

#include "retail/payments/open_items.h"
#include "retail/payments/payment_accounts.h"
#include "retail/payments/payment_arithmetic.h"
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

#include <functional>
#include <optional>

class AttachmentPending;

// One open row: an invoice, or a journal charge.
struct OpenInvoice {
    qint64 id = 0; // the sale id or the journal entry id
    QString label; // the invoice number, "GJ <ref>" or "General Journal"
    std::optional<QDateTime> date;
    double total = 0;         // in home currency
    double settled = 0;       // already paid on it
    std::optional<FxDue> fx;  // none for home-currency rows and for every row of an edit
    double rate = 0;          // the exchange rate applied to the row; 0 until one is applied
    double discount = 0;      // the early-payment discount taken on it
    double applied = 0;       // the part of this payment applied to it
    double creditApplied = 0; // the credits applied to it
    QString field;            // the text of its PAYMENT field

    // What is open on it, after the discount: the foreign due at `rate` when it has one, else
    // total less settled; never below 0, rounded to cents.
    double due() const;
    // The due less the credits applied to it, not below 0.
    double residualDue() const;
    // The foreign amount `applied` settles; none without a foreign due and a rate.
    std::optional<double> foreignApplied() const;
    // Money or credit is applied to it.
    bool selected() const;
    bool receivesMoney() const;
};

// One open credit of the customer.
struct OpenCredit {
    QString id;
    QString label;
    std::optional<QDateTime> date;
    double remaining = 0; // still open, rounded to cents
    double applied = 0;   // the part this payment uses
    QString field;        // the text of its amount field
};

// The reads a load makes. `books()` reads the books backend; tests may answer from memory.
struct ReceivePaymentReads {
    std::function<QCoro::Task<RetailResult<QJsonArray>>(QString contactId)> openInvoices;
    std::function<QCoro::Task<QJsonArray>(QString contactId)> openCustomerCredits;
    std::function<QCoro::Task<QJsonArray>(QString contactId)> journalOpenItems;
    std::function<QCoro::Task<RetailResult<QJsonObject>>(std::optional<qint64> contactId)>
        foreignBalances;
    // Document ids and the paid-on date (yyyy-MM-dd).
    std::function<QCoro::Task<RetailResult<QJsonObject>>(QList<qint64> ids, QString paidOn)>
        termsDiscounts;
    std::function<QCoro::Task<std::optional<double>>(QString currency, QDate date)> rateOn;
    std::function<QCoro::Task<QList<PayMethod>>()> receivedMethods;
    std::function<QCoro::Task<std::optional<PaymentAccountsData>>()> paymentAccounts;
    std::function<std::optional<qint64>()> lastUsedAccount;
    // The accounts offered for discounts and write-offs, expense accounts first.
    std::function<QCoro::Task<QJsonArray>()> writeOffAccounts;
    // The company's default account for customer discounts, loading the preferences first.
    std::function<QCoro::Task<std::optional<qint64>>()> customerDiscountAccount;

    static ReceivePaymentReads books();
};

class ReceivePaymentState : public QObject {
    Q_OBJECT
public:
    // `receipt` set: the form edits that recorded receipt.
    ReceivePaymentState(QString contactId, QString contactName,
                        std::optional<QJsonObject> receipt = std::nullopt,
                        ReceivePaymentReads reads = ReceivePaymentReads::books(),
                        QObject* parent = nullptr);
    ~ReceivePaymentState() override;

    // The steps of an edit that belong to the receipt: its header before the first load, its
    // documents merged into the open rows before they are sorted, and the form filled from it
    // once the rows and credits are read. The receipt editor installs them.
    struct EditSteps {
        std::function<void(ReceivePaymentState&)> takeHeader;
        std::function<void(ReceivePaymentState&)> mergeReceipt;
        std::function<void(ReceivePaymentState&)> fillFromReceipt;
    };
    EditSteps editSteps;

    // --- The page -----------------------------------------------------------------------------
    const QString contactId;
    const QString contactName;
    const std::optional<QJsonObject> receipt;
    bool editing() const { return receipt.has_value(); }

    // --- The form's state ---------------------------------------------------------------------
    bool loading = true;
    bool busy = false;
    std::optional<QString> loadError;
    QList<OpenInvoice> rows; // oldest first
    QList<OpenCredit> credits;
    QString amountText; // with the surcharge when it is included
    bool amountFollowsDue = true;
    bool linesByHand = false;
    QString referenceText;
    QString originalReference;
    QDateTime date;
    QString method = QStringLiteral("cash");
    QList<PayMethod> methods;
    std::optional<PaymentAccountsData> accounts;
    std::optional<qint64> depositTo;
    bool depositPicked = false;
    QString rateText; // home-currency units per foreign unit
    QString foreignAmountText;
    bool foreignAmountFocused = false; // the user is typing in the foreign amount
    bool rateWasTyped = false;         // a fetched rate no longer replaces it
    QMap<qint64, FxDue> fxDues;        // edit mode: every fetched document's foreign due
    QMap<qint64, QJsonObject> termsDiscounts;
    std::optional<qint64> discountAccount;
    bool writeOff = false;
    std::optional<qint64> writeOffAccount;
    QJsonArray writeOffAccounts;
    double creditOnAccount = 0;
    double surchargePct = 0;
    bool surchargeIncluded = false;
    std::optional<double> surchargeFromReceipt;
    AttachmentPending* attachments() const { return m_attachments; }

    // --- Opening, loading and closing ---------------------------------------------------------
    // Takes an edited receipt's header, then starts the load, the accounts and the methods
    // together.
    void start();
    // The form has closed: every answer arriving later is dropped.
    void close();
    bool closed() const { return m_closed; }
    bool hasUnsavedWork() const;

    // Reads the open rows and credits again. `keep` (after a recording that partly failed):
    // each listed row gets its amount again, capped at its new due, nothing else is applied,
    // and the amount is their sum; without it a new payment starts at the total due.
    QCoro::Task<void> load(std::optional<QMap<qint64, double>> keep = std::nullopt);
    QCoro::Task<void> loadMethods();
    QCoro::Task<void> loadAccounts();
    QCoro::Task<void> loadDiscounts();
    QCoro::Task<void> loadWriteOffAccounts();
    QCoro::Task<void> loadFxRate();
    void applyFxRate();
    void syncFxAmount();
    // The currency of the first row with a foreign due; empty when none has one.
    QString fxCurrency() const;
    double fxRate() const;
    // The account sent with the payment: the chosen one while the field shows, the Undeposited
    // Funds account in that mode, none without settings.
    std::optional<qint64> depositToSent() const;
    // What was paid on a document, from its `payment_lines`: refunds count negative.
    static double settledFrom(const QJsonValue& paymentLines);

    // --- Figures --------------------------------------------------------------------------------
    double typed() const;
    double amount() const; // the payment itself, without surcharge
    double totalDue() const;
    double residualTotalDue() const;
    double applied() const;
    double unapplied() const;
    double selectedDue() const;
    double leftOn(const OpenInvoice& row) const;
    double underpaid() const;
    double discounts() const;
    double creditApplied() const;
    double creditAvailable() const;
    double creditableDue() const;
    QList<double> creditCapacities() const;
    // The early-payment discount offered on a row is `eligible` ("1", "true" or true).
    bool discountEligible(qint64 rowId) const;

    // --- Allocation ---------------------------------------------------------------------------
    void autoApply();
    // Writes the amount into the amount field (the card gross while the surcharge is
    // included); does not signal a repaint.
    void setAmount(double amount);
    void amountFollowsTicks();
    void allocateCredits();
    // Uses or releases one credit; the notice to show when no row is selected yet.
    std::optional<QString> toggleCredit(int creditIndex);
    void applyAllCredits();
    void clearCredits();

    // --- The user's input ---------------------------------------------------------------------
    void amountTyped(const QString& text);
    void foreignAmountTyped(const QString& text);
    void rateTyped(const QString& text);
    // Ticks a row that receives nothing, unticks one that does.
    void toggleRow(int rowIndex);
    // True when the typed figure was cut back and the field rewritten (cursor to its end).
    bool rowAmountTyped(int rowIndex, const QString& text);
    void clearRows();
    bool creditAmountTyped(int creditIndex, const QString& text);
    // A new surcharge percentage or inclusion.
    void setSurcharge(double pct, bool included);
    // A method chosen under RECEIVED BY: the account follows unless one was picked by hand.
    void methodPicked(const QString& methodKey);
    void depositToPicked(std::optional<qint64> accountId);
    void dateChanged(const QDateTime& when);

    // --- Card surcharge -----------------------------------------------------------------------
    bool surchargeOffered() const;
    bool inclusive() const;
    double surcharge() const;
    std::optional<QJsonObject> editSurcharge() const;
    // The edited receipt's surcharge taken over: its percentage, whether it was included in the
    // card total or a fixed amount, and the amount field showing the net payment (plus the
    // surcharge when included). Without a surcharge the field shows the receipt's total.
    void takeReceiptSurcharge();
    // How the books will carry the surcharge: true a journal entry, false an invoice of its own,
    // none when it cannot be told yet.
    std::optional<bool> surchargeAsJournal() const;
    QString surchargeRecordedAs() const;

signals:
    // Something shown changed: the screen repaints.
    void changed();

private:
    bool gone() const;
    void placeKept(const QMap<qint64, double>& keep);
    void spreadUnlessByHand();

    ReceivePaymentReads m_reads;
    AttachmentPending* m_attachments = nullptr;
    bool m_closed = false;
};

// The texts of the form's refusals and notices.
namespace receive_payment {
inline const QString kSelectInvoiceFirst =
    QStringLiteral("Select the invoice this credit is for first, then apply the credit to it.");
} // namespace receive_payment
