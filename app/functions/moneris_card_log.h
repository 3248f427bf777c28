#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>

// The card-log entry of a Moneris verdict and its writing.
namespace moneris_card_log {

// An integer number of cents as two-decimal text; empty when empty or not an integer.
QString centsText(const OrderedJson* value);

// The entry, keys in the card log's order: ts, status, transactionType, amount, tipAmount,
// surchargeAmount, totalAmount, cardType, maskedPan, entryMethod, approvalCode, tranNo,
// responseId, responseText, invoiceNo, aid, tvr, tsi, pinVerified.
OrderedJson entry(const QString& amount, const QString& invoiceNo, const OrderedJson* response,
                  const QString& status, const QString& transactionType, const QDateTime& now);

// Where entries go: the till's card log. Answers false (with the reason) when it was not
// written.
using Writer = std::function<QCoro::Task<bool>(OrderedJson entry, QString* error)>;
void setWriter(Writer writer);

// Builds the entry and writes it; failures are logged and change nothing else.
QCoro::Task<void> logMoneris(QString amount, QString invoiceNo, std::optional<OrderedJson> response,
                             QString status, QString transactionType);

} // namespace moneris_card_log
