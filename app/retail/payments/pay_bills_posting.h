#pragma once

// Paying bills: one press is a run of postings (the discounts taken on ticked bills, the
// supplier credits as the credit plan spreads them, then one payment per ticked bill that still
// has money to pay, all under one payment reference and cheque number), each of which can fail
// alone. The run reports what went through and keeps each document's write key for the retry.
// In edit mode one request replaces the recorded bill payment as a whole.

#include "retail/payments/pay_bills_state.h"
#include "retail/payments/payment_posting.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// One ticked bill as the run sees it.
struct PayBillsLine {
    qint64 id = 0;
    QString label;
    double owed = 0;
    double amount = 0;   // typed: relieved by credit and money together
    double discount = 0; // taken on top of the amount
    QString fxCurrency;  // empty: a home-currency bill
    double fxForeignDue = 0;
    double rate = 0;
    bool hasFx() const { return !fxCurrency.isEmpty(); }
};

// A filled-in Pay Bills form, read once at the press.
struct PayBillsInput {
    QString contactName;
    QList<PayBillsLine> lines; // the ticked bills, oldest first
    QList<qint64> tickOrder;   // the ticked bills' ids in the order they were ticked
    // Discounts taken on ticked bills, in the order taken.
    QList<std::pair<qint64, double>> discounts;
    std::optional<qint64> discountAccountId;
    QList<CreditPlanEntry> plan;
    QString method = QStringLiteral("cheque");
    QString reference; // trimmed
    QString memo;      // trimmed
    QDateTime date;
    std::optional<qint64> accountId;
    bool showAccount = false; // the paid-from field is shown: the account is sent
    bool toBePrinted = false; // a cheque to print later
    double fxRate = 0;
    QString fxCurrency;
    QString homeCurrency;
    QJsonObject payment; // edit mode: the recorded payment; empty for a new one
    bool editing() const { return !payment.isEmpty(); }
    const PayBillsLine* line(qint64 id) const;
};

// What paying needs of its screen. A missing part does nothing (a missing right answers yes).
struct PayBillsHost : PaymentFormHost {
    // Loads the form again after a run that partly failed: `retry` holds the bills whose payment
    // did not record with the amounts meant for them, `postedDiscounts` the bills whose discount
    // did post.
    std::function<QCoro::Task<void>(QMap<qint64, double> retry, QList<qint64> postedDiscounts)>
        reload;
    // The paid-from account used: remembered for money paid, and for the form when the method
    // is "credit".
    std::function<QCoro::Task<void>(qint64 accountId, bool creditCard)> rememberAccount;
    // The run paid everything: the ticks and the reference are cleared.
    std::function<void()> paid;
};

// Pays a Pay Bills form (or saves the edit of a recorded bill payment). One per form: the write
// keys it holds outlive failed runs and reloads.
class PayBillsPosting : public PostingRunHandle {
public:
    explicit PayBillsPosting(PayBillsHost host);

    // Takes a snapshot of the form and runs the whole press; returns when done.
    QCoro::Task<void> pay(PayBillsInput input);

    // The refusal of a press, before anything is sent; none when it may go.
    static std::optional<QString> refusal(const PayBillsInput& input);
    static std::optional<QString> editRefusal(const PayBillsInput& input);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// What paying reads of the form.
PayBillsInput payBillsInputOf(const PayBillsState& state);
// Lets the form's state answer the host's own parts: open until the state closes, the busy flag
// kept on it, the reload as its load followed by keepForRetry, the account remembered through
// PaymentAccounts, and the ticks and reference cleared after a full payment. Parts the screen
// set already stay; the busy flag reaches both.
void bindHostToState(PayBillsHost& host, PayBillsState* state);

namespace pay_bills {
inline const QString kTickFirst = QStringLiteral("Tick the bills this payment is for.");
inline const QString kChooseDiscountAccount =
    QStringLiteral("Choose the account the discounts go to.");
inline const QString kPrintLaterEnding = QStringLiteral(" The cheque is waiting in Print Cheques.");
} // namespace pay_bills
