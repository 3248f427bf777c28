/*
 * Picks the stored text that counts as a payment's reference, decides what an edit sends back for
 * it, and supplies three steps that load a recorded receipt into a ReceivePaymentState. The steps
 * read state.receipt and share receiptAllocations, so merging and filling work on the same
 * documents. Merging has to come before filling, because filling looks documents up in state.rows
 * and passes over those it can't find. Both also read state.fxDues, which can decide whether an
 * allocation is foreign.
 */
#include "retail/payments/receipt_edit.h"

#include "retail/payments/open_items.h"
#include "retail/payments/payment_arithmetic.h"
#include "retail/payments/receive_payment_state.h"
#include "retail/services/business_currencies.h"
#include "utils/money.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A backend value read through its text, trimmed: null, absent and "null" are empty.
QString receiptText(const QJsonValue& v)
{
    const QString text = openrow::text(v).trimmed();
    return text == QStringLiteral("null") ? QString() : text;
}

// The kind a method's reference is stored under, in the same words as PaymentReferenceSource::kind
// so the two can be compared. A method not named here, the empty one included, falls to
// "transaction_no".
QString wantedReferenceKind(const QString& method)
{
    if (method == QStringLiteral("cheque")) {
        return QStringLiteral("cheque");
    }
    if (method == QStringLiteral("card") || method == QStringLiteral("debit") ||
        method == QStringLiteral("credit")) {
        return QStringLiteral("card");
    }
    return QStringLiteral("transaction_no");
}

bool referenceMethod(const QString& method)
{
    return wantedReferenceKind(method) != QStringLiteral("transaction_no");
}

} // namespace

// The order of kStored is the priority: a record with both a cheque number and a transaction
// number shows the cheque number. The note is tried only when all three fields are blank.
PaymentReferenceSource paymentReferenceSource(const QJsonObject& record)
{
    static const std::pair<const char*, const char*> kStored[] = {
        {"cheque_number", "cheque"},
        {"card_transaction_number", "card"},
        {"transaction_no", "transaction_no"}};
    for (const auto& [key, kind] : kStored) {
        const QString text = receiptText(record.value(QLatin1String(key)));
        if (!text.isEmpty()) {
            return {QString::fromLatin1(kind), text};
        }
    }
    // The whole note must be one token after the "#", so "#INV 7" fails on its space.
    static const QRegularExpression kNoteReference(
        QStringLiteral("^#([\\p{L}\\p{N}][\\p{L}\\p{N}\\-/.]*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression kDigit(QStringLiteral("\\p{N}"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QString note = receiptText(record.value(QStringLiteral("note")));
    const QRegularExpressionMatch m = kNoteReference.match(note);
    // The digit test keeps a plain tag such as "#urgent" from being taken for a reference.
    if (m.hasMatch() && m.captured(1).contains(kDigit)) {
        return {QStringLiteral("note"), m.captured(1)};
    }
    return {};
}

// An unchanged reference is held back when it belongs to another kind of method. With cheque
// number "0042" stored and the method changed to cash, leaving "0042" in the field gives none, so
// it isn't sent as a transaction number. Typing something else, or clearing the field, sends the
// new text.
std::optional<QString> paymentReferenceToSend(const QJsonObject& record, const QString& method,
                                              const QString& typed)
{
    const PaymentReferenceSource source = paymentReferenceSource(record);
    const QString text = typed.trimmed();
    const QString wanted = wantedReferenceKind(method);
    if (!source.kind.isEmpty()) {
        if (text != source.text || wanted == source.kind ||
            (wanted == QStringLiteral("transaction_no") && source.kind == QStringLiteral("note"))) {
            return text;
        }
        return std::nullopt;
    }
    // No stored reference, but the field may have been filled with the whole note by
    // receiptReferenceForEdit. Left untouched under a cheque or card method, that note must not go
    // out as a cheque or card number.
    const QString note = receiptText(record.value(QStringLiteral("note")));
    if (text.isEmpty()) {
        // An empty string, not none: the caller is told to send a blank reference.
        return QString();
    }
    if (text != note || wanted == QStringLiteral("transaction_no")) {
        return text;
    }
    return std::nullopt;
}

QString paymentReferenceForEdit(const QJsonObject& record)
{
    return paymentReferenceSource(record).text;
}

QString receiptReferenceForEdit(const QJsonObject& receipt)
{
    const QString stored = paymentReferenceSource(receipt).text;
    return stored.isEmpty() ? receiptText(receipt.value(QStringLiteral("note"))) : stored;
}

QString receiptNoteOnEdit(const QJsonObject& receipt, const QString& method,
                          const QString& shownReference, const QString& typed)
{
    const QString note = receiptText(receipt.value(QStringLiteral("note")));
    if (!referenceMethod(method)) {
        return typed.trimmed();
    }
    // The note differs from what the field showed, so the user never saw it there and typing must
    // not overwrite it. A note "#INV-7" shown as "INV-7" also differs, and is kept with its "#".
    if (!note.isEmpty() && note != shownReference.trimmed()) {
        return note;
    }
    return typed.trimmed();
}

// The evidence is tried from strongest to weakest: a three-letter currency code settles it alone,
// then a foreign amount, then the document's own foreign due. With no home code known, a coded
// allocation counts as foreign.
bool receiptAllocationIsForeign(const QJsonObject& allocation, const QString& homeCode,
                                bool hasFxDue)
{
    const QString code = receiptText(allocation.value(QStringLiteral("currency_code"))).toUpper();
    if (code.size() == 3 && code != QStringLiteral("NUL")) {
        const QString home = homeCode.trimmed().toUpper();
        return home.isEmpty() || code != home;
    }
    const double fc = openrow::number(allocation.value(QStringLiteral("fc_amount")));
    // Less than half a cent counts as no foreign amount.
    if (std::abs(fc) > 0.004) {
        return true;
    }
    return hasFxDue;
}

namespace {

// The allocations of a receipt that are its own money on one document: not the children of
// another payment, not the surcharge invoice's, with a document id.
QList<std::pair<qint64, QJsonObject>> receiptAllocations(const QJsonObject& receipt)
{
    QList<std::pair<qint64, QJsonObject>> out;
    for (const QJsonValue& v : receipt.value(QStringLiteral("allocations")).toArray()) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject a = v.toObject();
        if (!receiptText(a.value(QStringLiteral("parent_payment_id"))).isEmpty() ||
            a.value(QStringLiteral("surcharge_invoice")) == QJsonValue(true)) {
            continue;
        }
        if (const std::optional<qint64> id =
                openrow::id(a.value(QStringLiteral("transaction_id")))) {
            out.append({*id, a});
        }
    }
    return out;
}

// Method and date keep the state's values when the receipt has none to give; "split" is also
// passed over. The reference and the deposit account are overwritten in every case, the account
// with none when deposit_to.current holds no usable id.
void takeReceiptHeader(ReceivePaymentState& state)
{
    const QJsonObject receipt = state.receipt.value_or(QJsonObject());
    const QString method = receiptText(receipt.value(QStringLiteral("method")));
    if (!method.isEmpty() && method != QStringLiteral("split")) {
        state.method = method;
    }
    if (const std::optional<QDateTime> paid =
            openrow::date(receipt.value(QStringLiteral("paid_on")))) {
        state.date = *paid;
    }
    state.referenceText = receiptReferenceForEdit(receipt);
    state.originalReference = state.referenceText;
    const QJsonValue depositTo = receipt.value(QStringLiteral("deposit_to"));
    const QJsonValue current = depositTo.toObject().value(QStringLiteral("current"));
    state.depositTo = depositTo.isObject() && current.isObject()
                          ? openrow::id(current.toObject().value(QStringLiteral("id")))
                          : std::nullopt;
    state.depositPicked = state.depositTo.has_value();
}

// What was settled on a document without this receipt's part: never below 0 in the home
// currency.
double settledWithout(double settled, double amount, bool foreign)
{
    // With 40 settled and 50 taken off, a home-currency document gives 0 and a foreign one gives
    // -10.
    const double left = money::roundCents(settled - amount);
    return foreign ? left : std::max(0.0, left);
}

// Takes this receipt's amounts out of each document's settled sum. It must run once on freshly
// loaded rows, since a second run would subtract the same amounts again.
void mergeReceipt(ReceivePaymentState& state)
{
    const QJsonObject receipt = state.receipt.value_or(QJsonObject());
    const QString home = BusinessCurrencies::home();
    for (const auto& [id, a] : receiptAllocations(receipt)) {
        const double amount = openrow::number(a.value(QStringLiteral("amount")));
        const bool foreign = receiptAllocationIsForeign(a, home, state.fxDues.contains(id));
        const auto it = std::find_if(state.rows.begin(), state.rows.end(),
                                     [id = id](const OpenInvoice& r) { return r.id == id; });
        if (it != state.rows.end()) {
            // Starting from a blank row drops whatever else the old one held, such as an applied
            // amount and its field text; only the identity, total and adjusted settled sum carry
            // over.
            OpenInvoice fresh;
            fresh.id = it->id;
            fresh.label = it->label;
            fresh.date = it->date;
            fresh.total = it->total;
            fresh.settled = settledWithout(it->settled, amount, foreign);
            *it = fresh;
            continue;
        }
        // The document isn't among the open rows, so it is rebuilt from the allocation. A document
        // total of 500 with 200 from this receipt gives 300 settled; with no total, the allocation
        // itself stands in and nothing is left settled.
        OpenInvoice added;
        added.id = id;
        const QString number = receiptText(a.value(QStringLiteral("number")));
        if (receiptText(a.value(QStringLiteral("type"))) == QStringLiteral("journal_entry")) {
            added.label = number.isEmpty() ? QStringLiteral("General Journal")
                                           : QStringLiteral("GJ ") + number;
        } else {
            added.label = number;
        }
        added.date = openrow::date(a.value(QStringLiteral("date")));
        added.total =
            openrow::numberOrNone(a.value(QStringLiteral("document_total"))).value_or(amount);
        added.settled = settledWithout(added.total, amount, foreign);
        state.rows.append(added);
    }
}

void fillFromReceipt(ReceivePaymentState& state)
{
    const QJsonObject receipt = state.receipt.value_or(QJsonObject());
    const QString home = BusinessCurrencies::home();
    for (const auto& [id, a] : receiptAllocations(receipt)) {
        const auto it = std::find_if(state.rows.begin(), state.rows.end(),
                                     [id = id](const OpenInvoice& r) { return r.id == id; });
        if (it == state.rows.end()) {
            continue;
        }
        double amount = openrow::number(a.value(QStringLiteral("amount")));
        // A home-currency amount is cut to what the row now owes: 120 against 100 due applies 100.
        // A foreign amount can't be measured against that due and stays whole.
        if (!receiptAllocationIsForeign(a, home, state.fxDues.contains(id))) {
            amount = std::min(amount, it->due());
        }
        // Rounded first, so the field text is made from the same figure that is applied.
        it->applied = money::roundCents(amount);
        it->field = amountFieldText(it->applied);
    }
    // The card surcharge as it was computed, and the amount received.
    state.takeReceiptSurcharge();
    state.amountFollowsDue = false;
    state.linesByHand = true;
}

} // namespace

// Only stores the functions; nothing is read from the receipt until the state calls them.
void installReceiptEditSteps(ReceivePaymentState& state)
{
    state.editSteps.takeHeader = &takeReceiptHeader;
    state.editSteps.mergeReceipt = &mergeReceipt;
    state.editSteps.fillFromReceipt = &fillFromReceipt;
}
