/*
 * Holds the rules and wording for charging a sale: which surcharges are accepted, what each
 * payment method is called and asks for, how a card terminal's result steers the charge, and what
 * the user is told afterwards. The functions keep no changing state and do no I/O; each works from
 * its arguments and hands back a value or text for the caller to act on. Methods are compared as
 * exact lower-case keys such as "debit" or "on_account". `terminalStep` reports whether the
 * terminal approved the card, the same fact that decides how `successOutcome` words a card sale.
 */
#include "retail/sales/invoice_charge_rules.h"

#include "retail/payments/payment_accounts.h"
#include "retail/services/location_pay_methods.h"

#include <cmath>

namespace charge_rules {

QString trimPct(double pct)
{
    QString text = QString::number(pct, 'f', 2);
    if (text.endsWith(QLatin1String(".00"))) {
        text.chop(3);
    } else if (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    // "-0" reads as 0.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

const QList<double>& surchargeChoices()
{
    static const QList<double> choices{0, 2, 2.4, 3, 4, 5};
    return choices;
}

QString surchargeChipLabel(double pct)
{
    return pct == 0 ? QStringLiteral("None") : trimPct(pct) + QLatin1Char('%');
}

bool isCustomSurcharge(double pct)
{
    // The exact comparison of doubles works for typed values because `parseCustomSurcharge` rounds
    // to hundredths: a typed "2.4" becomes the same double as the listed 2.4, so it is not custom.
    // Zero means no surcharge and is not custom either.
    return pct > 0 && !surchargeChoices().contains(pct);
}

// Gives none for blank, malformed or out-of-range text, and otherwise the percentage rounded to
// hundredths, so "2.456" under a cap of 5 gives 2.46.
std::optional<double> parseCustomSurcharge(const QString& text, double cap)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : t) {
        if (!c.isDigit() && c != QLatin1Char('.')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double value = t.toDouble(&ok);
    // The cap is itself held to 0 to 100: a cap of 150 allows up to 100, and a negative cap allows
    // only 0.
    const double limit = std::min(std::max(cap, 0.0), 100.0);
    if (!ok || !std::isfinite(value) || value < 0 || value > limit) {
        return std::nullopt;
    }
    return std::round(value * 100) / 100;
}

QString customSurchargeError(double cap)
{
    // Uses the same clamp as `parseCustomSurcharge`, so the range shown follows the limit applied;
    // change both together.
    return QStringLiteral("Enter a percentage between 0 and ") +
           trimPct(std::min(std::max(cap, 0.0), 100.0));
}

// None means the method has no reference to ask for, as with cash or on account.
std::optional<QString> payRefLabel(const QString& method)
{
    if (method == QLatin1String("debit") || method == QLatin1String("credit")) {
        return QStringLiteral("Authorization code");
    }
    if (method == QLatin1String("e-transfer")) {
        return QStringLiteral("e-Transfer reference");
    }
    if (method == QLatin1String("cheque")) {
        return QStringLiteral("Cheque number");
    }
    if (method.startsWith(QLatin1String("custom_pay_"))) {
        return QStringLiteral("Reference");
    }
    return std::nullopt;
}

// Tests the same methods as `payRefLabel`, so every reference with a label also has a hint; a
// method added to one needs adding to the other.
std::optional<QString> payRefHint(const QString& method)
{
    if (method == QLatin1String("debit") || method == QLatin1String("credit")) {
        return QStringLiteral("From the terminal slip, if not integrated");
    }
    if (method == QLatin1String("e-transfer")) {
        return QStringLiteral("The confirmation number from the bank");
    }
    if (method == QLatin1String("cheque")) {
        return QStringLiteral("From the cheque itself");
    }
    if (method.startsWith(QLatin1String("custom_pay_"))) {
        return QStringLiteral("Confirmation or reference number");
    }
    return std::nullopt;
}

QString serverMethod(const QString& method)
{
    const QString key = PaymentAccounts::methodKey(method);
    static const QStringList named{QStringLiteral("cash"), QStringLiteral("card"),
                                   QStringLiteral("cheque"), QStringLiteral("bank_transfer")};
    // A method whose key is not one of the four named ones is sent as "other", so the result is
    // always one of five values.
    return named.contains(key) ? key : QStringLiteral("other");
}

QString payMethodLabel(const QString& method, const QString& customLabelsJson)
{
    static const QList<std::pair<QString, QString>> own{
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("debit"), QStringLiteral("Debit card")},
        {QStringLiteral("credit"), QStringLiteral("Credit card")},
        {QStringLiteral("e-transfer"), QStringLiteral("e-Transfer")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")},
        {QStringLiteral("on_account"), QStringLiteral("On account")}};
    // The till's own names win over the custom labels, which are consulted only for a method not
    // listed here.
    for (const auto& [key, label] : own) {
        if (key == method) {
            return label;
        }
    }
    if (method.isEmpty()) {
        return QStringLiteral("Paid");
    }
    // The leading :: selects the global function rather than the one of the same name in this
    // namespace.
    return ::payMethodLabel(method, customLabelsJson);
}

bool tapClearsCardFields(const QString& method)
{
    return method != QLatin1String("debit") && method != QLatin1String("credit");
}

// Without a trace message a general reason is used, so the text always says why the line stops the
// sale.
QString serialStopText(const QString& lineName, const std::optional<QString>& traceMessage)
{
    return lineName + QStringLiteral(": ") +
           traceMessage.value_or(QStringLiteral("that serial cannot be sold.")) +
           QStringLiteral(" Scan a unit you hold, or remove the line.");
}

QString warehouseStopText(const std::optional<QString>& lineName)
{
    return QStringLiteral("The warehouse chosen for ") + lineName.value_or(QStringLiteral("a line")) +
           QStringLiteral(" did not stick — reselect its location and charge again.");
}

bool usesTerminal(const QString& method)
{
    return method == QLatin1String("debit") || method == QLatin1String("credit");
}

// Failure and keeping the order both stop the charge and differ only in the message. Only an
// approval sets `terminalApproved` and carries over whether the surcharge is already in the
// terminal's result.
TerminalStep terminalStep(const RetailTerminalResult& result)
{
    TerminalStep step;
    switch (result.outcome) {
    case RetailTerminalOutcome::failed:
        step.kind = TerminalStep::Kind::stop;
        step.toast = result.message.isEmpty() ? kTerminalErrorText : result.message;
        break;
    case RetailTerminalOutcome::cancelSale:
        step.kind = TerminalStep::Kind::cancelSale;
        step.toast = kSaleCancelledText;
        break;
    case RetailTerminalOutcome::keepOrder:
        step.kind = TerminalStep::Kind::stop;
        step.toast = kCardKeptOrderText;
        break;
    case RetailTerminalOutcome::approved:
        step.terminalApproved = true;
        step.surchargeInTerminalResult = result.globalSurchargeInBlob;
        break;
    // With no terminal set up the step stays as constructed, with no message of its own.
    case RetailTerminalOutcome::notConfigured:
        break;
    }
    return step;
}

// The order of the tests matters: a pending record outranks every method, and on account comes
// before the general wording because nothing has been paid yet.
Outcome successOutcome(const QString& method, const QString& total, const QString& customerName,
                       bool terminalApproved, bool pendingRecord)
{
    // A card approved but not recorded is never reported as a recorded sale.
    if (pendingRecord) {
        return {Tone::amber, kPendingRecordText};
    }
    if (method == QLatin1String("on_account")) {
        return {Tone::green, QStringLiteral("On account — ") + total + QStringLiteral(" due from ") +
                                 customerName + QStringLiteral(". Now in Receivables.")};
    }
    // No terminal confirmed this card payment, so the text states that the sale counts as paid and
    // what to do if the money was not taken.
    if (usesTerminal(method) && !terminalApproved) {
        return {Tone::green,
                QStringLiteral("Sale recorded as PAID — ") + total + QStringLiteral(" (") + method +
                    QStringLiteral(", standalone card machine). If the customer has not paid, "
                                   "cancel and use On Account instead.")};
    }
    return {Tone::green, QStringLiteral("Sale recorded — ") + total + QStringLiteral(" (") + method +
                             QLatin1Char(')')};
}

// None when the totals agree. `money` formats both amounts, so they read alike in the message.
std::optional<QString> totalsCheckText(const RetailChargeResult& result,
                                       QString (*money)(double))
{
    if (!result.totalsDisagree()) {
        return std::nullopt;
    }
    // These dereferences need both totals to be present, which rests on the `totalsDisagree` test
    // above.
    const double charged = *result.chargedTotal();
    const double stored = *result.storedTotal();
    return QStringLiteral("CHECK THIS SALE. The till charged ") + money(charged) +
           QStringLiteral(" but the server recorded ") + money(stored) +
           QStringLiteral(". The payment went through — it is the invoice that disagrees. Open it "
                          "before the customer leaves.");
}

QString splitOutcomeText(const QString& total)
{
    return QStringLiteral("Sale recorded — ") + total + QStringLiteral(" (split)");
}

QString termsNotSavedText(const QString& error)
{
    return QStringLiteral("The invoice is saved, but its terms were not (") + error +
           QStringLiteral("). Open it and choose Terms again.");
}

QString termsOfflineText(const QString& termsName)
{
    return QStringLiteral("Saved offline. Its due date is kept, but the ") +
           (termsName.isEmpty() ? QStringLiteral("term") : termsName) +
           QStringLiteral(" discount is not: once it has synced, open it and choose Terms again.");
}

QString pendingNotRemovedText(const QString& ref)
{
    return QStringLiteral("The invoice is final, but pending ") + ref +
           QStringLiteral(" could not be removed — delete it from Pending Invoices.");
}

QString estimateNotMarkedText(const QString& ref, const QString& error)
{
    return QStringLiteral("The invoice is saved, but estimate ") + ref +
           QStringLiteral(" was not marked invoiced (") + error + QStringLiteral(").");
}

// Tells a numeric id from any other reference: " 12 " gives 12, while "12a", blank text and a
// number too large for 64 bits give none. Zero and negative numbers are accepted.
std::optional<qint64> numericOrderId(const QString& orderId)
{
    bool ok = false;
    const qint64 id = orderId.trimmed().toLongLong(&ok);
    if (!ok || orderId.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return id;
}

} // namespace charge_rules
