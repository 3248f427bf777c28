// The split payment's plain rules: the amount of the next leg, the card surcharge split, the
// payment lines and the texts the dialog shows.
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/split_payment_dialog.h"
#include "retail/services/retail_fmt.h"

#include <algorithm>
#include <cmath>

namespace {

// Cents through fixed-point text, as the books read the amounts.
double cents(double value)
{
    // Sums of doubles pick up tiny errors: 0.1 + 0.2 becomes the text "0.30" and reads back as
    // plain 0.3, so later comparisons and subtractions start from a clean cent value.
    return QString::number(value, 'f', 2).toDouble();
}

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// Works in two stages: first the payment is chosen and held within the remaining, then the
// surcharge is derived from that final payment. At 2.4 percent with 100 remaining, typing 50 as
// exclusive gives 50.00 + 1.20, and typing 51.20 as inclusive gives the same pair.
SplitCardCharge splitCardCharge(bool inclusive, double pct, double remaining, double typed)
{
    // An inclusive amount is payment × (1 + pct / 100), so the division takes the surcharge back
    // out: 51.20 / 1.024 = 50.
    const double baseFromTyped = typed / (1 + pct / 100);
    double candidate = 0;
    if (inclusive) {
        // With nothing typed, inclusive mode also takes the whole remaining as the payment, and
        // the surcharge then comes on top of it.
        candidate = typed > 0 ? cents(baseFromTyped) : remaining;
    } else {
        candidate = typed > 0 ? typed : remaining;
    }
    const double cap = remaining > 0 ? remaining : 0.01;
    SplitCardCharge out;
    out.payment = cents(std::clamp(candidate, 0.01, cap));
    double surcharge = 0;
    // An inclusive amount that fits is split by subtraction, so payment and surcharge add up to
    // what was typed without a stray cent. When the base exceeds the cap the typed total no longer
    // applies: 200 typed against 100 remaining at 2.4 percent charges 100.00 + 2.40.
    if (inclusive && typed > 0 && cents(baseFromTyped) <= cap) {
        surcharge = typed - out.payment;
    } else {
        surcharge = pct * out.payment / 100;
    }
    // Subtraction can go below zero for a tiny inclusive amount: 0.004 typed gives a payment of
    // 0.01 and a difference of -0.006, which ends as no surcharge.
    out.surcharge = std::max(0.0, cents(surcharge));
    return out;
}

namespace split_rules {

// The list is built once and shared by reference. Its order also decides the order of the accounts
// in depositDefaultsText.
const QStringList& methodKeys()
{
    static const QStringList keys{QStringLiteral("cash"), QStringLiteral("debit"),
                                  QStringLiteral("credit"), QStringLiteral("bank_transfer"),
                                  QStringLiteral("cheque")};
    return keys;
}

QString buttonLabel(const QString& key)
{
    if (key == QLatin1String("cash")) {
        return QStringLiteral("Cash");
    }
    if (key == QLatin1String("debit")) {
        return QStringLiteral("Debit");
    }
    if (key == QLatin1String("credit")) {
        return QStringLiteral("Credit");
    }
    if (key == QLatin1String("bank_transfer")) {
        return QStringLiteral("e-Transfer");
    }
    if (key == QLatin1String("cheque")) {
        return QStringLiteral("Cheque");
    }
    // A key outside the five is shown as it stands.
    return key;
}

bool isCardMethod(const QString& key)
{
    return key == QLatin1String("debit") || key == QLatin1String("credit");
}

bool surchargeApplies(const QString& key)
{
    return key == QLatin1String("credit");
}

double typedAmount(const QString& text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

double legAmount(const QString& text, double remaining)
{
    if (text.trimmed().isEmpty()) {
        return remaining;
    }
    const double typed = typedAmount(text);
    if (typed > 0) {
        // A remaining below a cent leaves no valid range: the remaining itself.
        const double top = std::max(remaining, 0.0);
        // With 50 remaining, 80 typed gives 50 and 0.001 typed gives 0.01. The upper bound is
        // applied last, so it wins when it lies below a cent.
        return cents(std::min(std::max(typed, 0.01), top));
    }
    return remaining;
}

// The amount is stored as two-decimal text, and fields not yet known are empty strings, not
// absent. hasApproval relies on that: an empty approval code counts as none.
OrderedJson blankLeg(const QString& method, double amount)
{
    const QString empty;
    return OrderedJson::object({
        {QStringLiteral("amount"), fixed2(amount)},
        {QStringLiteral("method"), method},
        {QStringLiteral("tip"), QStringLiteral("0.00")},
        {QStringLiteral("credit_card_no"), empty},
        {QStringLiteral("credit_card_type"), empty},
        {QStringLiteral("account_type"), empty},
        {QStringLiteral("approval_code"), empty},
        {QStringLiteral("credit_transaction_id"), empty},
        {QStringLiteral("response_id"), empty},
        {QStringLiteral("payment_response_id"), empty},
        {QStringLiteral("bank_account_number"), empty},
    });
}

void applyTerminalData(OrderedJson& line, const QString& terminalJson)
{
    if (terminalJson.trimmed().isEmpty()) {
        return;
    }
    const std::optional<OrderedJson> parsed = OrderedJson::parse(terminalJson);
    if (!parsed || !parsed->isObject()) {
        return;
    }
    // A missing or null entry of the record becomes an empty string, so the inserts below
    // overwrite the line's field even when the record lacks the value.
    const auto text = [&](const char* key) {
        const OrderedJson* v = parsed->find(QString::fromLatin1(key));
        return v && !v->isNull() ? v->text() : QString();
    };
    line.insert(QStringLiteral("credit_card_no"), text("cardNum"));
    line.insert(QStringLiteral("credit_card_type"), text("cardType"));
    line.insert(QStringLiteral("account_type"), QStringLiteral("Global"));
    line.insert(QStringLiteral("approval_code"), text("approvalCode"));
    // The three identifiers change names on the way: the record's paymentResponseId,
    // creditTransactionId and responseId become the line's credit_transaction_id, response_id and
    // payment_response_id.
    line.insert(QStringLiteral("credit_transaction_id"), text("paymentResponseId"));
    line.insert(QStringLiteral("response_id"), text("creditTransactionId"));
    line.insert(QStringLiteral("payment_response_id"), text("responseId"));
}

void stampReference(OrderedJson& line, const QString& reference)
{
    if (reference.isEmpty()) {
        return;
    }
    // The method is read from the line itself, so the same call works for a line from blankLeg and
    // for a cloud tender's line.
    const OrderedJson* m = line.find(QStringLiteral("method"));
    const QString method = m ? m->text() : QString();
    if (method == QLatin1String("cheque")) {
        line.insert(QStringLiteral("cheque_number"), reference);
    } else {
        // Every method but cheque takes this branch, cash and e-Transfer included.
        line.insert(QStringLiteral("card_transaction_number"), reference);
    }
    // The terminal's own approval code is kept, so terminal data has to be applied before this
    // call. On a card leg without a code the reference fills in, and from then on hasApproval
    // makes the leg count as a card leg that cannot be undone.
    if (isCardMethod(method) && !hasApproval(line)) {
        line.insert(QStringLiteral("approval_code"), reference);
    }
    line.insert(QStringLiteral("note"), reference);
}

bool hasApproval(const OrderedJson& line)
{
    const OrderedJson* code = line.find(QStringLiteral("approval_code"));
    return code && !code->isNull() && !code->text().isEmpty();
}

QString cardLegsCancelText(int cardLegs)
{
    const bool one = cardLegs == 1;
    return QString::number(cardLegs) + QStringLiteral(" card payment") +
           (one ? QStringLiteral(" was") : QStringLiteral("s were")) +
           QStringLiteral(" already charged on the terminal — finish the split, or refund ") +
           (one ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" on the terminal first.");
}

QList<double> surchargePresets(double cap)
{
    QList<double> out;
    for (const double pct : {2.0, 2.4, 3.0, 4.0, 5.0}) {
        // The small tolerance keeps a preset equal to the cap in the list despite rounding errors:
        // a cap of 2.4 offers 2.0 and 2.4.
        if (pct <= cap + 1e-9) {
            out.append(pct);
        }
    }
    return out;
}

QString legChipText(const QString& methodLabel, const OrderedJson& line, double payment,
                    double surcharge, const QString& accountName)
{
    const OrderedJson* amount = line.find(QStringLiteral("amount"));
    QString text = methodLabel + QLatin1Char(' ') +
                   RetailFmt::money(amount ? amount->parseDouble().value_or(0) : 0);
    // Surcharges are in cents, so anything above 0.004 means at least 0.01, while rounding noise
    // around zero is not shown.
    if (surcharge > 0.004) {
        text += QStringLiteral(" (payment ") + RetailFmt::money(payment) +
                QStringLiteral(" + surcharge ") + RetailFmt::money(surcharge) +
                QLatin1Char(')');
    }
    if (!accountName.isEmpty()) {
        text += QStringLiteral(" → ") + accountName;
    }
    return text;
}

QString depositDefaultsText(const PaymentAccountsData& data)
{
    QStringList parts;
    for (const QString& key : methodKeys()) {
        // The key is translated to the server's method name and then to the key of the defaults
        // map; 0 stands for a method without a default.
        const qint64 id = data.methodDefaults.value(PaymentAccounts::methodKey(
                                                       charge_rules::serverMethod(key)),
                                                   0);
        for (const PaymentAccount& a : data.depositTo) {
            // A method is left out when its default account is not in the deposit list or has no
            // name, so the hint names just the accounts it can show.
            if (a.id == id && id != 0 && !a.name.isEmpty()) {
                parts.append(buttonLabel(key) + QStringLiteral(" → ") + a.name);
                break;
            }
        }
    }
    if (parts.isEmpty()) {
        return {};
    }
    return QStringLiteral("Left empty, each payment goes to its method's account: ") +
           parts.join(QStringLiteral(" · ")) + QLatin1Char('.');
}

} // namespace split_rules
