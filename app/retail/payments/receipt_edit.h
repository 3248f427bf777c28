#pragma once

// Editing a recorded customer receipt: which stored reference a payment shows, what an edit
// sends back, and how the receipt fills the Receive Payment state before it is replaced as a
// whole under its number.

#include <QJsonObject>
#include <QString>

#include <optional>

// Where a payment's reference comes from: kind "cheque", "card", "transaction_no" or "note",
// empty when the payment carries none.
struct PaymentReferenceSource {
    QString kind;
    QString text;
    bool operator==(const PaymentReferenceSource&) const = default;
};

// The stored reference a payment record shows: its cheque number, card transaction number or
// transaction number, else a "#" note holding a digit ("#INV-7/A2" gives "INV-7/A2").
PaymentReferenceSource paymentReferenceSource(const QJsonObject& record);
// What a changed payment sends as its reference for `method` and the typed text; none when the
// stored reference must be left alone.
std::optional<QString> paymentReferenceToSend(const QJsonObject& record, const QString& method,
                                              const QString& typed);
// The text of paymentReferenceSource.
QString paymentReferenceForEdit(const QJsonObject& record);

// The reference field of an edited receipt: its stored reference, else its whole note.
QString receiptReferenceForEdit(const QJsonObject& receipt);
// The note a replaced receipt sends: for cheque and card methods the field is the reference, so
// a note that was never shown in the field stays; for the others the field is the note.
QString receiptNoteOnEdit(const QJsonObject& receipt, const QString& method,
                          const QString& shownReference, const QString& typed);
// Whether one allocation of a receipt is in a foreign currency (its amount is then not cut to
// the home-currency due); `hasFxDue`: the document has a foreign-currency due.
bool receiptAllocationIsForeign(const QJsonObject& allocation, const QString& homeCode,
                                bool hasFxDue);

class ReceivePaymentState;

// Installs the edit's own steps in a state made for a recorded receipt: its header (method,
// date, reference, deposit account) before the first load; its documents merged into the open
// rows, as they stood without it (a document it paid off comes back owing what it paid); and the
// form filled from it (each document's amount, the card surcharge, the amount received).
void installReceiptEditSteps(ReceivePaymentState& state);
