#pragma once

// The debit note sent to a supplier for goods returned or rejected on delivery: the items, why
// each went back, and the credit claimed. A return recorded before item-level detail was kept
// has no lines; the note then says so and shows only the amount.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>

namespace debit_note_pdf {

// The note's bytes; throws std::runtime_error when the PDF writer fails.
QCoro::Task<QByteArray> buildDebitNotePdf(QJsonObject payload);

} // namespace debit_note_pdf
