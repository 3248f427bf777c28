#pragma once

#include <QString>

#include <optional>

namespace books {

// Where one bill-payment cheque stands; one per payment reference, since the payments of one
// run (one per bill) share their cheque.
struct ChequeState {
    QString number;
    bool toBePrinted = false;
    QString printedAt; // ISO date-time in UTC; empty until printed
    QString printedBy;
    int reprints = 0;
    QString lastReprintedAt;
    QString lastReprintedBy;
    std::optional<qint64> accountId;
};

// "One Thousand Two Hundred Thirty-Four and 56/100" for 1234.56.
QString chequeAmountInWords(qint64 cents);

} // namespace books
