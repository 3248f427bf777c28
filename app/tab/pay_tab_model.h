#pragma once

#include "cart/models/cart_line.h"
#include "tab/display_summary.h"
#include "utils/ordered_json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

// What the tablet tender screen decides, without a display: the tender labels, the amount owed,
// the change, which tender is active, whether Pay may start, and the customer display's figures.
// PayTab draws it and runs the asynchronous steps around it.
class PayTabModel {
public:
    // The five values the register opens the screen with.
    struct Args {
        QVariantList products;   // the legacy cart lines
        double amount = 0;       // to pay after the cart discount
        double subTotal = 0;     // the same before the cart discount
        double adjustDiscount = 0;
        int adjustPoints = 0;
    };

    // ---- tenders ----
    // The keys of `default_payment_accounts` whose `is_enabled` is true, 1, "1" or "true", in
    // stored order; empty for empty or unreadable text.
    static QStringList enabledAccounts(const QString& defaultPaymentAccounts);
    // The trimmed, non-empty labels of `custom_pay_1` to `custom_pay_7` in `custom_labels_json`;
    // reading stops at the first entry that is not text.
    static QMap<QString, QString> customLabels(const QString& customLabelsJson);
    // An account key as a tender label: its custom label, else each run of letters, digits and
    // underscores capitalised and each other run made one space.
    static QString tenderLabel(const QString& key, const QMap<QString, QString>& custom);
    // Fills the tender lists afresh: the accounts, then "Credit"; only `cash` starts selected.
    void setTenders(const QStringList& accountKeys, const QMap<QString, QString>& custom);

    // ---- the amount owed ----
    struct OwedInputs {
        QList<CartLine> lines;   // the canonical lines (quantities, effective prices)
        QVariantList lineMaps;   // the decoded `products`
        bool alreadyPaid = false;
        bool partialPaid = false;
        QString partialPaidAmount;
        QString discountType;
        double discountForDb = 0;
        double redeemedPointsAmount = 0;
        QString tipText;
        double shipping = 0;
        double packing = 0;
        double returned = 0;     // the register's returned-lines total
        QString roundStep;       // the business step, empty for none
    };
    struct Owed {
        double balance = 0;
        double discountAmount = 0;
        QString discountType;
        double tip = 0;
    };
    // A line's worth as the register counts it (effective unit price with its modifiers, both
    // × quantity), plus its tax unless it is tax-inclusive.
    static double taxedLineValue(const CartLine& line, const QVariantMap& lineMap,
                                 const QVariantList& lineMaps);
    static Owed owedTotal(const OwedInputs& in);
    // Takes a computed total into the state.
    void applyOwed(const Owed& owed);

    // Updates `changeText` and `paymentStatus` from the typed amount; an amount that is not a
    // number leaves both. Returns the change text.
    QString changeReturned();
    // Enter in the amount field: the typed amount − balance, or nothing for a non-number.
    void amountSubmitted();

    // ---- tender switch ----
    struct SelectOutcome {
        std::optional<QString> method; // the `method` preference to write, none: unchanged
        bool credit = false;           // run the credit sale next
    };
    SelectOutcome select(const QString& name);
    // Marks `name` the only selected tender; nothing when no tender has that label.
    void function(const QString& name);
    bool func(const QString& label) const;
    void selectTile(int index);
    // The credit sale's decision for the current balance and limit.
    enum class CreditStep { EmptyCart, Record, NotEnough };
    CreditStep creditStep() const;

    // ---- Pay ----
    enum class PayGate { Ignore, Pay, Alert };
    // What Pay or Pay & Print does now: nothing before a calculation, while a tender is under
    // way or with an amount that is not a number; the alert below the total without the
    // cashier's confirmation; else pay.
    PayGate payGate() const;
    // "Ok Continue": true when the credit covers the balance (the next Pay pays).
    bool okContinue();
    // A confirmed Discount, Points or Shipping dialog: the amount must be worked out again.
    void amountChanged() { amountCalculated = false; }

    DisplaySummary displaySummary() const;
    // The typed amount read as a number; none when it is not one (empty reads 0).
    std::optional<double> typedAmount() const;

    // ---- state ----
    Args args;
    double amount = 0;
    double balance = 0;
    QString currencySymbol;
    double tipAmount = 0;
    bool cashMode = true;
    bool cardMode = false;
    bool paytmLinkMode = false;
    bool paytmQrMode = false;
    QString amountText;
    QString tipText;
    QString changeText;
    bool amountCalculated = false;
    bool loading = false;
    QStringList paymentMethods;
    QList<bool> methodSelected;
    QString amountRounding;
    bool continueBelowTotal = false;
    QString hasInvoice;
    OrderedJson kotJson;
    double discountAmount = 0;
    QString discountType;
    int redeemedPoints = 0;
    double shippingCharge = 0;
    double packingCharge = 0;
    bool alreadyPaid = false;
    bool partialPaid = false;
    QVariantMap voidParams; // empty when none are stored
    double creditLimit = 0;
    QString paymentStatus;
    QString cardType;
    QString paytmQR;
    QString refundPayMethod;
    double payButtonScale = 1.5;
    // A tender is being started or recorded: Pay and Pay & Print wait for it.
    bool tenderBusy = false;
};
