#pragma once

#include "utils/ordered_json.h"

#include "services/late_card_verdict.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>


// The card-log entry of a Moneris verdict and its writing.
namespace moneris_card_log {

// An integer number of cents as two-decimal text; empty when empty or not an integer.
QString centsText(const OrderedJson* value);

// The entry, keys in the card log's order: ts, status, transactionType, amount, tipAmount,
// surchargeAmount, totalAmount, cardType, maskedPan, entryMethod, approvalCode, tranNo,
// responseId, responseText, invoiceNo, aid, tvr, tsi, pinVerified.
OrderedJson entry(const QString& amount, const QString& invoiceNo, const OrderedJson* response,
                  const QString& status, const QString& transactionType, const QDateTime& now);

// One look at a request the cashier stopped watching (for LateCardVerdict): its postback on the
// books backend, read as the status dialog reads it.
QCoro::Task<LateCardAnswer> askLate(QString pollUrl, QString dataId, QString amount, QString kind);

} // namespace moneris_card_log
