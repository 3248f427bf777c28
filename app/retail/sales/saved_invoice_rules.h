#pragma once

// What the rail shows for a saved invoice under correction, and which lines a credit note
// returns, as plain functions: the foot rows of the totals card, the difference band, one row of
// the "Payments on this invoice" card, and the returned lines with their texts. The screen
// gathers the inputs; nothing here touches a widget, the slot or the books.

#include "retail/sales/invoice_rail_rules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace saved_invoice {

// ---- one stored payment ----------------------------------------------------------------------
// The method as stored ("" when absent) is exactly "card", "credit" or "debit".
bool isCardPayment(const QVariantMap& payment);
// The icon of a pay method, on the lower-cased key: banknotes for cash, a card for the card
// methods, a receipt for a cheque, two arrows for a bank transfer, a wallet for anything else.
QString payIcon(const QString& method);
// "Auth no. …" / "Transaction no. …" for a card payment, "Cheque no. …" for a cheque, "Ref …"
// for any other method with a reference; none when there is nothing to show.
std::optional<QString> paymentRefLine(const QVariantMap& payment);
// The `is_return` flag reads "1".
bool isRefund(const QVariantMap& payment);

// One row of the "Payments on this invoice" card, as drawn.
struct PaymentRow {
    QString icon;       // the method's icon, or the return arrow for a refund
    bool refund = false;
    QString title;      // the method's name, " — refund" after it for a refund
    std::optional<QString> cardLine;  // "card " + the masked number
    std::optional<QString> refLine;   // `paymentRefLine`
    bool noAuthorization = false;     // a card payment (not a refund) without any reference
    std::optional<QString> note;      // the note, unless it is empty, "null" or the reference
    QString amount;                   // "−" for a refund, then the money; 0 when unreadable
    std::optional<qint64> receiptId;  // a whole-number id opens the payment's receipt
};
// `methodName` turns a method key into its name (the location's pay-method names).
PaymentRow paymentRow(const QVariantMap& payment, const QString& methodName);
// The rows the card lists: `payment_lines` of the stored invoice when that is a list, else the
// payments the correction began with.
QList<QVariantMap> storedPayments(const QVariantMap& tx,
                                  const QList<QVariantMap>& originalPayments);

// ---- foot of the totals card and the difference band -----------------------------------------
// "Payments" while the correction moves no money, else "Originally paid".
QString paidLabel(bool untouched);
// The amber note on a rebuilt total: only for a fully paid invoice whose unreconciled amount is
// more than 0.005 away from 0.
std::optional<QString> rebuiltNote(const QString& payState, double unreconciled);

struct DifferenceBand {
    QString label;
    double amount = 0;
    rail_rules::Tone tone = rail_rules::Tone::grey;
};
// The first matching row decides: collect more, refund, balance due (untouched), balance after
// update (not fully paid), no payment change.
DifferenceBand differenceBand(double moneyDelta, bool untouched, const QString& payState,
                              double balanceAfter);

// The name of an invoice layout: "Classic Trade", "Tax Invoice", else "Modern".
QString templateLabel(const QString& design);

// ---- credit notes ----------------------------------------------------------------------------
// The returned lines: per sold line (in serial order) with a backend id whose quantity went
// down by more than 0.0001, {sell_line_id, product_id, variation_id, quantity (4 decimals),
// unit_price_inc_tax}. `currentQty` holds the quantity of every line now on the document by its
// serial; a serial missing from it was removed.
QJsonArray creditNoteLines(const QMap<qint64, QVariantMap>& soldLines,
                           const QMap<qint64, double>& currentQty);
// The sum of quantity × unit price over the returned lines, not rounded.
double creditTotal(const QJsonArray& lines);
// The confirmation's text.
QString creditNoteConfirmText(int lineCount, double total, const QString& customerName,
                              const QString& ref, const QString& creditNotesTabLabel);
QString creditNoteFailedText(const QString& msg, const QString& ref);
// `number`: the new note's number, empty when the books gave none.
QString creditNoteIssuedText(const QString& number, double total, const QString& ref);
// The note of the damaged write-off that follows a credit note.
QString damagedWriteOffNote(const QString& ref, const QString& number);
// What the damaged write-off after a credit note adds to its message: the number of lines
// written off, or the refusal to record by hand.
QString creditNoteWriteOffSentence(int lines, const std::optional<QString>& failure);

// ---- cancelling the whole invoice ------------------------------------------------------------
QString cancelInvoiceTitle(const QString& ref);
QString cancelInvoiceText();

} // namespace saved_invoice
