#pragma once

// Paying back the credit a credit note left with the customer: "Issue a Refund" with the amount,
// the method, the paid-from account and a memo, posted against that credit note.

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// The refusal of a refund of `amountText` out of `available`; none when it may go. Up to half a
// cent above what is left passes.
std::optional<QString> creditNoteRefundRefusal(const QString& amountText, double available);

// Opens the dialog over `context` for the credit note `creditNoteId` with `available` left.
// Asks the books right to record payments first (a manager may approve). True when a refund was
// recorded; false when refused, cancelled, or when the calling screen went away first.
QCoro::Task<bool> showCreditRefundDialog(QWidget* context, QString creditNoteId, double available);
