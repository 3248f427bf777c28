#pragma once

// A customer's credit on account on the Receive Payment form: reading its balance, and paying
// it back to the customer through the refund dialog. The refund asks the books right to record
// payments (a manager may approve), keeps the form busy while it runs, and sends one write key
// kept until that refund goes through, so a retry after a lost answer never pays twice.

#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ReceivePaymentState;

// Money paid back to a customer leaves the business: the books right to record payments
// ("receive_payment" "record"), or a manager's approval of this one refund.
QCoro::Task<bool> ensureRefundRight(QPointer<QWidget> screen);

// The methods a refund of credit on account may go out by, in the order offered.
struct CreditRefundMethod {
    QString label;
    QString key;
};
const QList<CreditRefundMethod>& creditRefundMethods();

// What the refund dialog starts with, and what it answered.
struct CreditRefundAsk {
    QString contactName;
    double balance = 0;
};
struct CreditRefundAnswer {
    QString amountText;
    QString method = QStringLiteral("cheque");
    QString chequeNumber;
};

// What the refund needs of its screen; a missing part does nothing (a missing question answers
// no, a missing right refuses).
struct CreditRefundHost {
    std::function<bool()> isOpen;
    // BooksAccess.ensureAction(payments, "receive_payment", "record").
    std::function<QCoro::Task<bool>()> ensureRight;
    // The dialog; none when cancelled or closed.
    std::function<QCoro::Task<std::optional<CreditRefundAnswer>>(CreditRefundAsk)> ask;
    std::function<void(QString)> showError;
    std::function<void(QString)> showSuccess;
    std::function<void(bool)> setBusy;
    // The page's `onRecorded`.
    std::function<void()> recorded;
};

// The reads and the write, from the books unless a test answers them.
struct CreditRefundBooks {
    std::function<QCoro::Task<RetailResult<double>>(QString contactId)> balance;
    std::function<QCoro::Task<RetailResult<QJsonObject>>(QString chequeNumber, QString contactId,
                                                         QString method, QString dateText,
                                                         double amount, QString writeKey)>
        refund;
    static CreditRefundBooks books();
};

// The credit on account of one Receive Payment form. Reads and changes the state's
// `creditOnAccount`, `busy`, `contactId`, `contactName` and `date`.
class CreditOnAccount {
public:
    CreditOnAccount(ReceivePaymentState* state, CreditRefundHost host,
                    CreditRefundBooks books = CreditRefundBooks::books());

    // Reads the balance into the state and repaints; a failed read keeps the last balance.
    QCoro::Task<void> load();
    // The right, the dialog, then the refund; the balance is read again after a success.
    QCoro::Task<void> refund();

    // The write key of a refund that has not gone through yet; none when there is none.
    std::optional<QString> pendingKey() const;

    // The date sent as `paid_on`: "yyyy-MM-dd HH:mm:ss".
    static QString paidOnText(const QDateTime& date);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// The refund dialog over `context`: "Refund credit to <name>", the balance on account, the
// refund amount (the balance with 2 decimals), "Paid by" and, for a cheque, its number. "Refund"
// answers the fields; "Cancel" or closing it any other way answers none.
QCoro::Task<std::optional<CreditRefundAnswer>> askCreditRefund(QWidget* context,
                                                               CreditRefundAsk ask);

// A host whose questions and messages go over `screen`: the books right through BooksAccess,
// the dialog above, and green or red snack bars. The busy flag and `recorded` are left to the
// caller.
CreditRefundHost creditRefundHostFor(QWidget* screen);

// Attaches the refund of credit on account to every Receive Payment form (its footer line and
// "Refund it…"), once at start (credit_refund_hooks.cpp).
void installCreditOnAccountRefund();
