#pragma once

// What the stand-in records of money paid back to customers (books_customer_credit.cpp).

#include <QString>
#include <QtGlobal>

#include <optional>

namespace books {

// A customer's credit on account paid back (POST qb/customer-credit/refund).
struct CreditRefund {
    QString contactId;
    qint64 cents = 0;
    QString method;
    QString chequeNumber; // empty when none was sent
    QString paidOn;
};

// Credit left by a credit note paid back (POST sell-return/<id>/payment).
struct SellReturnRefund {
    qint64 creditNoteId = 0;
    qint64 cents = 0;
    QString method;
    QString note;
    std::optional<qint64> accountId;
};

} // namespace books
