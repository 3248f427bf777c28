/*
 * Decides what the user is offered and told when an invoice is corrected, and builds the payment
 * and write-off lines for it. The sign of the money delta drives the choice: above half a cent
 * means collect, within half a cent means no payment change, below that means refund.
 * editButtons() uses refundChoices(), which relies on paidByMethod(), while the same mode strings
 * steer updatePaymentLines() and resultMessage(). Only HeldEditUpdates has state: it keeps updates
 * by invoice id until they are released.
 */
#include "retail/sales/edit_update_rules.h"

#include "retail/sales/edit_correction.h"
#include "retail/services/retail_fmt.h"

#include <QHash>

#include <cmath>

bool isCardMethod(const QString& method)
{
    const QString m = method.toLower();
    return m == QStringLiteral("card") || m == QStringLiteral("credit") ||
           m == QStringLiteral("debit");
}

namespace edit_update {

namespace {

QString money(double v)
{
    return RetailFmt::money(v);
}

double amountOf(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

} // namespace

// None means money has to go back: 12.00 gives kChargeMore, 0.004 gives kNoChange and -12.00 gives
// none, since a refund can take more than one route.
std::optional<QString> keyMode(double moneyDelta)
{
    if (moneyDelta > 0.005) {
        return kChargeMore;
    }
    if (moneyDelta >= -0.005) {
        return kNoChange;
    }
    return std::nullopt;
}

QList<MethodPaid> paidByMethod(const QList<QVariantMap>& originalPayments)
{
    QList<MethodPaid> out;
    for (const QVariantMap& line : originalPayments) {
        // Lines that paid money back are left out, not subtracted. Reading the flag as text
        // accepts both the number 1 and the string "1".
        if (line.value(QStringLiteral("is_return")).toString().trimmed() == QStringLiteral("1")) {
            continue;
        }
        const QVariant m = line.value(QStringLiteral("method"));
        const QString method = m.isNull() || !m.isValid() ? QStringLiteral("cash") : m.toString();
        const double amount = amountOf(line.value(QStringLiteral("amount")));
        // Methods stay in the order they first appear, which refundChoices() relies on for its
        // primary choice: cash 20, card 30, cash 5 gives cash 25, card 30.
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const MethodPaid& p) { return p.method == method; });
        if (it == out.end()) {
            out.append({method, amount});
        } else {
            it->paid += amount;
        }
    }
    return out;
}

// `refund` is a positive amount. Each choice is for the whole of it, not for a share per method.
QList<RefundChoice> refundChoices(const QList<QVariantMap>& originalPayments, double refund)
{
    QList<RefundChoice> out;
    const QList<MethodPaid> methods = paidByMethod(originalPayments);
    for (qsizetype i = 0; i < methods.size(); ++i) {
        const MethodPaid& p = methods.at(i);
        const bool card = isCardMethod(p.method);
        RefundChoice c;
        c.method = p.method;
        c.label = QStringLiteral("Refund ") + money(refund) + QStringLiteral(" — ") + p.method +
                  (card ? QStringLiteral(" card (terminal)") : QString());
        c.primary = i == 0;
        // Only a card is limited to what it took: with 30 paid by card and 45 to refund the card
        // choice is disabled, while cash stays enabled whatever it took.
        if (card && p.paid < refund - 0.005) {
            c.enabled = false;
            c.note = QStringLiteral("Card took only ") + money(p.paid) +
                     QStringLiteral(" — refund the rest another way.");
        }
        out.append(c);
    }
    return out;
}

EditButtons editButtons(const EditButtonInputs& in)
{
    EditButtons b;
    const double d = in.moneyDelta;
    // Tested before the delta, because an invoice with all its lines removed could otherwise look
    // like an ordinary refund.
    if (!in.hasLines) {
        b.kind = EditButtons::Kind::cancelOnly;
        b.emptyNote = QStringLiteral(
            "All items removed. A paid invoice cannot simply be emptied — cancel it instead, then "
            "choose whether the money is refunded or kept as a credit note.");
        b.cancelLabel = QStringLiteral("Cancel invoice ") + in.ref + QStringLiteral("…");
        return b;
    }
    if (d > 0.005) {
        b.kind = EditButtons::Kind::collect;
        b.primaryLabel = QStringLiteral("Collect ") + money(d) + QStringLiteral(" & Update ") + in.ref;
        return b;
    }
    if (d >= -0.005) {
        b.kind = EditButtons::Kind::update;
        // An unpaid or part-paid invoice names the balance that remains; a paid one does not, even
        // if `balanceAfter` is above zero.
        if (in.payState != QStringLiteral("paid") && in.balanceAfter > 0.005) {
            b.primaryLabel = QStringLiteral("Update ") + in.ref + QStringLiteral(" — ") +
                             money(in.balanceAfter) + QStringLiteral(" due");
            b.noteAfter = QStringLiteral(
                "Unpaid balance stays in Receivables — nothing is collected or credited by this "
                "update.");
        } else {
            b.primaryLabel = QStringLiteral("Update ") + in.ref + QStringLiteral(" — no payment change");
        }
        return b;
    }
    b.kind = EditButtons::Kind::refund;
    b.refunds = refundChoices(in.originalPayments, std::abs(d));
    b.creditNoteEnabled = !in.walkIn && in.hasReturnedLines;
    if (in.walkIn) {
        b.creditNoteNote = QStringLiteral("Credit notes need a named customer account.");
    } else if (!in.hasReturnedLines) {
        b.creditNoteNote = QStringLiteral(
            "A credit note credits RETURNED ITEMS. This total dropped through a price or discount "
            "change, so refund the difference instead.");
    } else {
        b.creditNoteNote = QStringLiteral("Invoice ") + in.ref +
                           QStringLiteral(" stays exactly as it was sold; the returned items are "
                                          "recorded on a separate credit note.");
    }
    return b;
}

// Keeps the original payments as they are and adds at most one line for the difference: -12.50 in
// refund mode adds "12.50" with `is_return` 1. Modes other than kChargeMore and kRefundOriginal
// add nothing.
QList<QVariantMap> updatePaymentLines(const QList<QVariantMap>& originalPayments,
                                      const QString& mode, double moneyDelta,
                                      const QString& settleMethod, const QString& refundMethod)
{
    QList<QVariantMap> out = originalPayments;
    if (mode != kChargeMore && mode != kRefundOriginal) {
        return out;
    }
    const bool refund = mode == kRefundOriginal;
    QVariantMap line;
    line.insert(QStringLiteral("amount"),
                QString::number(EditCorrection::cents(std::abs(moneyDelta)), 'f', 2));
    QString method = refund ? refundMethod : settleMethod;
    // Only the collecting side renames this method; a refund method goes out as given.
    if (!refund && method == QStringLiteral("e-transfer")) {
        method = QStringLiteral("bank_transfer");
    }
    line.insert(QStringLiteral("method"), method);
    line.insert(QStringLiteral("tip"), QStringLiteral("0.00"));
    for (const char* key : {"credit_card_no", "credit_card_type", "account_type", "approval_code",
                            "credit_transaction_id", "response_id", "payment_response_id",
                            "bank_account_number"}) {
        line.insert(QString::fromLatin1(key), QString());
    }
    if (refund) {
        // This flag is what tells a refund from a charge, since the amount is positive in both,
        // and paidByMethod() skips lines that have it.
        line.insert(QStringLiteral("is_return"), 1);
    }
    out.append(line);
    return out;
}

QList<QVariantMap> damagedWriteOffLines(const QList<QVariantMap>& damagedItems)
{
    QList<QVariantMap> out;
    for (const QVariantMap& item : damagedItems) {
        QVariantMap line;
        // These four keys go in even when the item lacks them, as an invalid value; the two below
        // are left out when null or blank.
        for (const char* key : {"product_id", "variation_id", "quantity", "unit_price"}) {
            line.insert(QString::fromLatin1(key), item.value(QString::fromLatin1(key)));
        }
        for (const char* key : {"location_id", "sell_line_id"}) {
            const QVariant v = item.value(QString::fromLatin1(key));
            if (v.isValid() && !v.isNull() && !v.toString().trimmed().isEmpty()) {
                line.insert(QString::fromLatin1(key), v);
            }
        }
        out.append(line);
    }
    return out;
}

QString resultMessage(const QString& mode, const QString& ref, double moneyDelta,
                      const QString& refundMethod, bool refundedOnTerminal)
{
    const QString invoice = QStringLiteral("Invoice ") + ref + QStringLiteral(" updated");
    if (mode == kChargeMore) {
        return invoice + QStringLiteral(" — collected ") + money(moneyDelta) + QStringLiteral(" more.");
    }
    if (mode == kRefundOriginal) {
        if (refundedOnTerminal) {
            return invoice + QStringLiteral(" — ") + money(std::abs(moneyDelta)) +
                   QStringLiteral(" refunded to the card on the terminal.");
        }
        return invoice + QStringLiteral(" — refund ") + money(std::abs(moneyDelta)) +
               QStringLiteral(" by ") + refundMethod + QStringLiteral(".");
    }
    return invoice + QStringLiteral(".");
}

// Starts with a space so that it can follow another sentence, and is empty when nothing was
// damaged. A count of 0 is tested before the reference, as then there was no line to write off.
QString writeOffSentence(const WriteOff& w)
{
    if (!w.anyDamaged) {
        return {};
    }
    if (w.lines == 0) {
        return QStringLiteral(" Damaged item(s) noted, but their ids could not be captured — "
                              "record the write-off in the back office.");
    }
    if (w.reference) {
        // arg() runs before the reference is joined, so a percent sign in the reference is not
        // taken for a placeholder.
        return QStringLiteral(" %1 damaged item(s) written off (").arg(w.lines) + *w.reference +
               QStringLiteral(").");
    }
    return QStringLiteral(" Damaged write-off FAILED (") + w.failure.value_or(QString()) +
           QStringLiteral(") — record it in the back office.");
}

// Worded for before the refund is recorded; manualCardRefundText() is the wording for afterwards.
// `refund` is printed as given here, while that one takes the signed delta and drops the sign.
QString manualCardRefundQuestion(double refund, const QString& method)
{
    return QStringLiteral("No card terminal of this till makes this refund. Refund ") +
           money(refund) + QStringLiteral(" to the customer's ") + method +
           QStringLiteral(" card on the card machine first, then press Proceed to record it.");
}

QString manualCardRefundText(const QString& ref, double moneyDelta, const QString& method)
{
    return QStringLiteral("Invoice ") + ref + QStringLiteral(" updated — refund ") +
           money(std::abs(moneyDelta)) + QStringLiteral(" by ") + method +
           QStringLiteral(", made on the card machine (as confirmed).");
}

QString retryNote(const QString& ref)
{
    return QStringLiteral("The card already moved but invoice ") + ref +
           QStringLiteral(" is not updated yet. Retry update sends the same payments again and "
                          "charges nothing.");
}

QString retryBlocksDiscardText(const QString& ref)
{
    return QStringLiteral("The card already moved for invoice ") + ref +
           QStringLiteral(" — press Retry update; this correction cannot be discarded until it is "
                          "recorded.");
}

} // namespace edit_update

namespace {
// Lives in memory only, so it is empty after a restart, and has no lock, so it must be used from
// one thread.
QHash<QString, HeldEditUpdate>& held()
{
    static QHash<QString, HeldEditUpdate> book;
    return book;
}
} // namespace

// A second hold for the same invoice replaces the first.
void HeldEditUpdates::hold(const HeldEditUpdate& update)
{
    held().insert(update.invoiceId, update);
}

// Returns a copy, which stays valid after release().
std::optional<HeldEditUpdate> HeldEditUpdates::of(const QString& invoiceId)
{
    const auto it = held().constFind(invoiceId);
    if (it == held().constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void HeldEditUpdates::release(const QString& invoiceId)
{
    held().remove(invoiceId);
}
