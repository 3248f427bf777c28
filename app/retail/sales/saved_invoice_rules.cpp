/*
 * Turns the stored fields of a saved invoice into what its correction screen shows: payment rows,
 * the band with the money difference, and the lines and messages of a credit note. Stored values
 * come as variants that may hold text, a number or nothing, so the helpers at the top parse them
 * by way of their text and return an empty result where parsing fails. `paymentRow` combines the
 * smaller payment functions, and `creditTotal` adds up the array that `creditNoteLines` builds. No
 * state is kept between calls.
 */
#include "retail/sales/saved_invoice_rules.h"

#include "retail/services/retail_fmt.h"

#include <QJsonValue>
#include <QVariantList>

#include <cmath>

namespace saved_invoice {

namespace {

// A stored text field: trimmed, with the text "null" read as empty.
QString textOf(const QVariantMap& map, const QString& key)
{
    const QString text = map.value(key).toString().trimmed();
    return text == QLatin1String("null") ? QString() : text;
}

// A number stored as text or number; none when it does not read as one.
std::optional<double> numberOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Bool) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

// Reads an id by way of its text, so 42 and " 42 " both give 42, while "12.5", an empty text and a
// missing value give none.
std::optional<qint64> wholeNumberOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Rounds through a text with 4 decimals, which drops the tail a subtraction leaves: 0.3 - 0.1 is
// 0.19999999999999998 as a double and comes back as 0.2.
double round4(double v)
{
    return QString::number(v, 'f', 4).toDouble();
}

} // namespace

bool isCardPayment(const QVariantMap& payment)
{
    const QString method = payment.value(QStringLiteral("method")).toString();
    return method == QLatin1String("card") || method == QLatin1String("credit") ||
           method == QLatin1String("debit");
}

QString payIcon(const QString& method)
{
    const QString key = method.toLower();
    if (key == QLatin1String("cash")) {
        return QStringLiteral("money");
    }
    if (key == QLatin1String("card") || key == QLatin1String("credit") ||
        key == QLatin1String("debit")) {
        return QStringLiteral("credit_card");
    }
    if (key == QLatin1String("cheque")) {
        return QStringLiteral("note");
    }
    if (key == QLatin1String("bank_transfer")) {
        return QStringLiteral("refresh");
    }
    return QStringLiteral("till");
}

std::optional<QString> paymentRefLine(const QVariantMap& payment)
{
    const QString ref = paymentReferenceOf(QJsonObject::fromVariantMap(payment));
    if (isCardPayment(payment)) {
        if (!ref.isEmpty()) {
            return QStringLiteral("Auth no. ") + ref;
        }
        // A card payment without a reference can still be traced by its transaction id. Only when
        // that is empty or "null" too is there no line, which is what makes `paymentRow` set
        // `noAuthorization`.
        const QString transaction = textOf(payment, QStringLiteral("credit_transaction_id"));
        if (!transaction.isEmpty()) {
            return QStringLiteral("Transaction no. ") + transaction;
        }
        return std::nullopt;
    }
    if (ref.isEmpty()) {
        return std::nullopt;
    }
    if (textOf(payment, QStringLiteral("method")) == QLatin1String("cheque")) {
        return QStringLiteral("Cheque no. ") + ref;
    }
    return QStringLiteral("Ref ") + ref;
}

// Compares the text form, so a stored 1 and a stored "1" both count; a missing flag reads as an
// empty text and means an ordinary payment.
bool isRefund(const QVariantMap& payment)
{
    return payment.value(QStringLiteral("is_return")).toString().trimmed() == QLatin1String("1");
}

PaymentRow paymentRow(const QVariantMap& payment, const QString& methodName)
{
    PaymentRow row;
    row.refund = isRefund(payment);
    // The refund flag takes precedence over the method, so a refunded cash payment shows the
    // return arrow and not the cash icon.
    row.icon = row.refund ? QStringLiteral("undo")
                          : payIcon(payment.value(QStringLiteral("method")).toString());
    row.title = methodName + (row.refund ? QStringLiteral(" — refund") : QString());
    const QString card = payment.value(QStringLiteral("credit_card_no")).toString();
    if (!card.isEmpty()) {
        row.cardLine = QStringLiteral("card ") + card;
    }
    row.refLine = paymentRefLine(payment);
    // Relies on `refLine` having been set just above. Refunds are left out, so a card refund
    // without a reference is not flagged.
    row.noAuthorization = !row.refLine && isCardPayment(payment) && !row.refund;
    const QString note = payment.value(QStringLiteral("note")).toString().trimmed();
    // The note is compared with the bare reference, not with `refLine`, whose prefix such as "Ref
    // " would keep the two from ever matching. A note that only repeats the reference would
    // otherwise show the same text twice.
    if (!note.isEmpty() && note != QLatin1String("null") &&
        note != paymentReferenceOf(QJsonObject::fromVariantMap(payment))) {
        row.note = note;
    }
    const double amount = numberOf(payment.value(QStringLiteral("amount"))).value_or(0);
    row.amount = (row.refund ? QStringLiteral("\u2212") : QString()) + RetailFmt::money(amount);
    // An id that is not a whole number leaves this empty, so the row is still listed but has no
    // receipt to open.
    row.receiptId = wholeNumberOf(payment.value(QStringLiteral("id")));
    return row;
}

QList<QVariantMap> storedPayments(const QVariantMap& tx,
                                  const QList<QVariantMap>& originalPayments)
{
    const QVariant lines = tx.value(QStringLiteral("payment_lines"));
    // An empty list is still a list: it returns no rows and does not fall back to the original
    // payments. The fallback is for a missing key or a value of another type.
    if (lines.typeId() != QMetaType::QVariantList) {
        return originalPayments;
    }
    QList<QVariantMap> rows;
    for (const QVariant& entry : lines.toList()) {
        // Entries that are not maps are skipped, so one malformed entry does not hide the payments
        // around it.
        if (entry.typeId() == QMetaType::QVariantMap) {
            rows.append(entry.toMap());
        }
    }
    return rows;
}

QString paidLabel(bool untouched)
{
    return untouched ? QStringLiteral("Payments") : QStringLiteral("Originally paid");
}

// The sign only picks the word and the amount is shown without it: 12.4 reads as "over", -12.4 as
// "under", both with 12.4. A gap of up to half a cent gives no note.
std::optional<QString> rebuiltNote(const QString& payState, double unreconciled)
{
    if (payState != QLatin1String("paid") || std::abs(unreconciled) <= 0.005) {
        return std::nullopt;
    }
    return QStringLiteral("Rebuilt ") + RetailFmt::amount(std::abs(unreconciled)) +
           (unreconciled >= 0 ? QStringLiteral(" over") : QStringLiteral(" under")) +
           QStringLiteral(" what was paid — charges this invoice recorded but did not itemise. "
                          "Not owed either way.");
}

// The half-cent margin keeps rounding residue from asking for money: a delta of 0.004 passes both
// money checks, while -15 gives REFUND CUSTOMER with 15. The shown amount is positive in both
// money cases, because the label already carries the direction.
DifferenceBand differenceBand(double moneyDelta, bool untouched, const QString& payState,
                              double balanceAfter)
{
    using rail_rules::Tone;
    if (moneyDelta > 0.005) {
        return {QStringLiteral("COLLECT MORE"), moneyDelta, Tone::amber};
    }
    if (moneyDelta < -0.005) {
        return {QStringLiteral("REFUND CUSTOMER"), -moneyDelta, Tone::green};
    }
    // Must come after the two money checks, so a real difference wins over `untouched`. The
    // balance is shown here even when it is 0.
    if (untouched) {
        return {QStringLiteral("BALANCE DUE"), balanceAfter, Tone::grey};
    }
    // Reached when the document was changed but its money was not. A paid invoice, or one with
    // nothing left to pay, drops to the last row, which shows 0 instead of the balance.
    if (payState != QLatin1String("paid") && balanceAfter > 0.005) {
        return {QStringLiteral("BALANCE AFTER UPDATE"), balanceAfter, Tone::grey};
    }
    return {QStringLiteral("NO PAYMENT CHANGE"), 0, Tone::grey};
}

QString templateLabel(const QString& design)
{
    if (design == QLatin1String("classic")) {
        return QStringLiteral("Classic Trade");
    }
    if (design == QLatin1String("tax_invoice")) {
        return QStringLiteral("Tax Invoice");
    }
    return QStringLiteral("Modern");
}

// Compares what was sold with what is on the document now. With 5 sold and 3 left the line returns
// 2; with its serial gone from `currentQty` it returns all 5. A line whose quantity was raised
// gives a negative difference and is skipped, as is one whose sold quantity cannot be read, since
// that counts as 0.
QJsonArray creditNoteLines(const QMap<qint64, QVariantMap>& soldLines,
                           const QMap<qint64, double>& currentQty)
{
    QJsonArray lines;
    for (auto it = soldLines.cbegin(); it != soldLines.cend(); ++it) {
        const QVariantMap& sold = it.value();
        const double soldQty = numberOf(sold.value(QStringLiteral("quantity"))).value_or(0);
        const double returned = soldQty - currentQty.value(it.key(), 0);
        // The map key is the line's serial on the document, while this id is the one the credit
        // note refers to. A line without it cannot be matched to the sale, so it is left out.
        const QVariant id = sold.value(QStringLiteral("id"));
        if (returned <= 0.0001 || !id.isValid() || id.isNull() || id.toString().isEmpty()) {
            continue;
        }
        QJsonObject line;
        // `fromVariant` keeps the stored type, so an id held as text goes out as text.
        line.insert(QStringLiteral("sell_line_id"), QJsonValue::fromVariant(id));
        line.insert(QStringLiteral("product_id"),
                    QJsonValue::fromVariant(sold.value(QStringLiteral("product_id"))));
        line.insert(QStringLiteral("variation_id"),
                    QJsonValue::fromVariant(sold.value(QStringLiteral("variation_id"))));
        line.insert(QStringLiteral("quantity"), round4(returned));
        // An unreadable price becomes 0: the line still returns its quantity but adds nothing to
        // `creditTotal`.
        line.insert(QStringLiteral("unit_price_inc_tax"),
                    numberOf(sold.value(QStringLiteral("unit_price_inc_tax"))).value_or(0));
        lines.append(line);
    }
    return lines;
}

// Works on the rounded quantities in the array, so the total matches the lines themselves: 2 at
// 4.5 and 1 at 3 give 12. An empty array gives 0.
double creditTotal(const QJsonArray& lines)
{
    double total = 0;
    for (const QJsonValue& line : lines) {
        const QJsonObject o = line.toObject();
        total += o.value(QStringLiteral("quantity")).toDouble() *
                 o.value(QStringLiteral("unit_price_inc_tax")).toDouble();
    }
    return total;
}

// The count and total are taken as given, so the caller must derive both from the same array of
// lines it is about to credit.
QString creditNoteConfirmText(int lineCount, double total, const QString& customerName,
                              const QString& ref, const QString& creditNotesTabLabel)
{
    return QString::number(lineCount) + QStringLiteral(" returned line(s) worth ") +
           RetailFmt::money(total) + QStringLiteral(" will be credited to ") + customerName +
           QStringLiteral(".\n\nInvoice ") + ref +
           QStringLiteral(" stays exactly as it was sold. Stock goes back to the warehouse each "
                          "line came from, and the note appears under ") +
           creditNotesTabLabel + QStringLiteral(".");
}

QString creditNoteFailedText(const QString& msg, const QString& ref)
{
    return QStringLiteral("Credit note FAILED (") + msg + QStringLiteral(") — ") + ref +
           QStringLiteral(" is unchanged.");
}

QString creditNoteIssuedText(const QString& number, double total, const QString& ref)
{
    // The space after the number belongs to the number, so a missing one leaves "Credit note
    // issued for" without a double space.
    return QStringLiteral("Credit note ") +
           (number.isEmpty() ? QString() : number + QStringLiteral(" ")) +
           QStringLiteral("issued for ") + RetailFmt::money(total) + QStringLiteral(" against ") +
           ref + QStringLiteral(". ") + ref + QStringLiteral(" itself is unchanged.");
}

QString damagedWriteOffNote(const QString& ref, const QString& number)
{
    return QStringLiteral("Damaged on credit note for ") + ref +
           (number.isEmpty() ? QString() : QStringLiteral(" (") + number + QStringLiteral(")"));
}

// Both sentences begin with a space because they are appended to the credit note message. When
// `failure` is set, `lines` is ignored.
QString creditNoteWriteOffSentence(int lines, const std::optional<QString>& failure)
{
    if (failure) {
        return QStringLiteral(" Damaged write-off FAILED (") + *failure +
               QStringLiteral(") — record it in the back office.");
    }
    return QStringLiteral(" %1 damaged item(s) written off.").arg(lines);
}

QString cancelInvoiceTitle(const QString& ref)
{
    return QStringLiteral("Cancel invoice ") + ref + QStringLiteral("?");
}

QString cancelInvoiceText()
{
    return QStringLiteral(
        "This abandons your edit and opens the return for the whole invoice. Nothing moves until "
        "you confirm there — you still choose whether the money goes back to the original "
        "payment method or becomes a credit note, and whether the stock is restocked or written "
        "off as damaged.");
}

} // namespace saved_invoice
