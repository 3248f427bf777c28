/*
 * Holds the arithmetic and record building of a split payment as free functions that keep no state
 * of their own. Typed keys become an entry, the entry becomes the amount of a leg, and the
 * remaining amount goes down or up as legs are added or removed. Each leg is a map of texts that
 * starts from one common set of keys; the provider functions then fill it from the JSON their
 * terminal result was stored as. When the split is complete, paymentLines turns the legs into the
 * lines to record.
 */
#include "tab/qsr_split.h"

#include "tab/pay_tab.h"
#include "tab/register_cart_actions.h"
#include "utils/money.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace qsr_split {

namespace {

const QString kBackspace = QStringLiteral("⌫");

QString text2(double v)
{
    return QString::number(v, 'f', 2);
}

// A stored value as text: strings as they are, numbers written out, anything else empty.
QString valueText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        // Fifteen significant digits keep whole numbers below 1e15 out of exponent form, so an id
        // of 123456789012 stays readable as that text, and 12.5 stays "12.5".
        return QString::number(v.toDouble(), 'g', 15);
    }
    return QString();
}

// A tip as two decimals; "0.00" when missing or not a number.
QString tipText(const QJsonValue& v, double divisor = 1)
{
    bool ok = false;
    const double tip = valueText(v).trimmed().toDouble(&ok);
    return ok ? text2(tip / divisor) : QStringLiteral("0.00");
}

QJsonObject objectOf(const QString& stored)
{
    // Text that is empty or is not a JSON object gives an empty object, so the lookups that follow
    // yield empty texts instead of failing.
    return QJsonDocument::fromJson(stored.toUtf8()).object();
}

QVariantMap cardLeg(double amount, const QString& cardType, const QString& accountType)
{
    QVariantMap leg = tenderLeg(cardType, amount);
    leg.insert(QStringLiteral("account_type"), accountType);
    return leg;
}

} // namespace

QString pressKey(const QString& typed, const QString& key)
{
    if (key == kBackspace) {
        return typed.isEmpty() ? typed : typed.left(typed.size() - 1);
    }
    if (key == QLatin1String(".")) {
        return typed.contains(QLatin1Char('.')) ? typed : typed + key;
    }
    if (key.size() != 1 || !key.at(0).isDigit()) {
        return typed;
    }
    // A lone "0" is replaced by the digit, so "0" then "5" gives "5", while "0." keeps its zero
    // and becomes "0.5".
    QString next = typed == QLatin1String("0") ? key : typed + key;
    const qsizetype point = next.indexOf(QLatin1Char('.'));
    // At most two decimals are kept: "12.34" plus "5" has its point at 2 and three digits after
    // it, so it is cut back to five characters, "12.34".
    if (point >= 0 && next.size() - point - 1 > 2) {
        next.truncate(point + 3);
    }
    return next;
}

double nextAmount(const QString& typed, double remaining)
{
    if (typed.isEmpty() || typed == QLatin1String(".")) {
        return remaining;
    }
    bool ok = false;
    double value = typed.toDouble(&ok);
    if (!ok) {
        value = 0;
    }
    // Written as a negated test so that a NaN also falls back to the remaining amount, as a typed
    // "0.00" does.
    if (!(value > 0)) {
        return remaining;
    }
    // The lower bound may not exceed the upper one in std::clamp, hence the min: with 0.004
    // remaining both bounds are 0.004. With 20.00 remaining, a typed 50 becomes 20.00.
    return std::clamp(value, std::min(0.01, remaining), remaining);
}

double afterLeg(double remaining, double amount)
{
    return std::max(0.0, money::roundCents(remaining - amount));
}

double afterUndo(double remaining, double amount, double total)
{
    // The upper bound is held at 0 or more so that the clamp stays valid for a negative total.
    // With a total of 40.00 and 25.00 remaining, removing a leg of 15.00 gives 40.00 again.
    return money::roundCents(std::clamp(remaining + amount, 0.0, std::max(0.0, total)));
}

bool nothingRemaining(double remaining)
{
    // Half a cent is the limit, because subtracting doubles can leave a tiny rest that is no real
    // debt.
    return remaining <= 0.005;
}

double legAmount(const QVariantMap& leg)
{
    return money::parseOrZero(leg.value(QStringLiteral("amount")).toString());
}

bool isCharged(const QVariantMap& leg)
{
    const QString method = leg.value(QStringLiteral("method")).toString().toLower();
    // The method is searched, not compared, so any label that contains "credit" or "debit" in any
    // case counts as a card.
    if (method.contains(QLatin1String("credit")) || method.contains(QLatin1String("debit"))) {
        return true;
    }
    // A leg under another label still counts as charged once a terminal has left one of these
    // texts on it. Legs straight from tenderLeg have them all empty.
    for (const char* key : {"credit_card_no", "approval_code", "credit_transaction_id",
                            "response_id", "payment_response_id"}) {
        if (!leg.value(QLatin1String(key)).toString().trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

std::optional<QString> cancelRefusal(int legs)
{
    if (legs <= 0) {
        return std::nullopt;
    }
    return QString::number(legs) + kCannotCancelSuffix;
}

QVariantMap tenderLeg(const QString& method, double amount)
{
    QVariantMap leg;
    leg.insert(QStringLiteral("amount"), text2(amount));
    leg.insert(QStringLiteral("method"), method);
    leg.insert(QStringLiteral("tip"), QStringLiteral("0.00"));
    // Every key is present from the start, empty if unused, so a cash leg and a card leg have the
    // same shape when they are recorded.
    for (const char* key : {"credit_card_no", "credit_card_type", "account_type", "approval_code",
                            "credit_transaction_id", "response_id", "payment_response_id",
                            "bank_account_number"}) {
        leg.insert(QLatin1String(key), QString());
    }
    return leg;
}

QVariantMap globalLeg(const QString& stored, const QString& cardType, double amount,
                      double surcharge, const QString& reqId)
{
    const QJsonObject data = objectOf(stored);
    QVariantMap leg = cardLeg(amount, cardType, QStringLiteral("Global"));
    leg.insert(QStringLiteral("tip"), tipText(data.value(QStringLiteral("tip_amount"))));
    leg.insert(QStringLiteral("credit_card_no"), valueText(data.value(QStringLiteral("cardNum"))));
    leg.insert(QStringLiteral("credit_card_type"), valueText(data.value(QStringLiteral("cardType"))));
    leg.insert(QStringLiteral("approval_code"), valueText(data.value(QStringLiteral("approvalCode"))));
    // The ids change names on the way in: paymentResponseId fills credit_transaction_id,
    // creditTransactionId fills response_id, and responseId fills payment_response_id. Keep the
    // pairs as they are when editing.
    leg.insert(QStringLiteral("credit_transaction_id"),
               valueText(data.value(QStringLiteral("paymentResponseId"))));
    QString responseId = valueText(data.value(QStringLiteral("creditTransactionId")));
    // response_id must not stay empty, since the leg's outbox row is released by it.
    if (responseId.isEmpty()) {
        responseId = reqId;
    }
    leg.insert(QStringLiteral("response_id"), responseId);
    leg.insert(QStringLiteral("payment_response_id"),
               valueText(data.value(QStringLiteral("responseId"))));
    // Kept beside the amount, not added to it, so that the remaining amount falls by the leg
    // alone. paymentLines adds the two together at the end.
    leg.insert(QStringLiteral("surcharge"), text2(surcharge));
    return leg;
}

QVariantMap monerisLeg(const QString& stored, const QString& cardType, double amount,
                       const QString& reqId)
{
    const QJsonObject receipt = PayTab::monerisReceipt(stored);
    const QJsonObject response = PayTab::monerisResponse(receipt);
    // The approved part replaces the requested amount before the leg is built, so the split stays
    // open for the rest: 40.00 asked and 15.00 approved gives a leg of 15.00.
    if (const auto part = PayTab::monerisPartApproval(stored)) {
        amount = money::parseOrZero(part->amount);
    }
    QVariantMap leg = cardLeg(amount, cardType, QStringLiteral("Moneris"));
    // The terminal gives the tip in whole cents.
    const QString tip = valueText(response.value(QStringLiteral("tipAmount"))).trimmed();
    bool whole = false;
    const qlonglong cents = tip.toLongLong(&whole);
    // A tip of "250" becomes "2.50". Text that is not a whole number, such as "2.50", is not read
    // as cents and gives "0.00".
    leg.insert(QStringLiteral("tip"), whole ? text2(cents / 100.0) : QStringLiteral("0.00"));
    leg.insert(QStringLiteral("credit_card_no"), valueText(response.value(QStringLiteral("maskedPan"))));
    leg.insert(QStringLiteral("credit_card_type"), valueText(response.value(QStringLiteral("cardName"))));
    leg.insert(QStringLiteral("approval_code"), valueText(response.value(QStringLiteral("authCode"))));
    leg.insert(QStringLiteral("credit_transaction_id"),
               valueText(response.value(QStringLiteral("orderId"))));
    QString ticket = valueText(receipt.value(QStringLiteral("CloudTicket")));
    if (ticket.isEmpty()) {
        ticket = reqId;
    }
    leg.insert(QStringLiteral("response_id"), ticket);
    leg.insert(QStringLiteral("payment_response_id"),
               valueText(response.value(QStringLiteral("transactionId"))));
    return leg;
}

QVariantMap gravityLeg(const QString& stored, const QString& cardType, double amount)
{
    const QJsonObject response =
        objectOf(stored).value(QStringLiteral("transactionResponse")).toObject();
    if (const auto part = PayTab::gravityPartApproval(stored)) {
        amount = money::parseOrZero(part->amount);
    }
    QVariantMap leg = cardLeg(amount, cardType, QStringLiteral("Gravity"));
    leg.insert(QStringLiteral("tip"), tipText(response.value(QStringLiteral("amountTipped"))));
    leg.insert(QStringLiteral("credit_card_no"),
               valueText(response.value(QStringLiteral("maskedAccount"))));
    leg.insert(QStringLiteral("credit_card_type"),
               valueText(response.value(QStringLiteral("accountCardType"))));
    leg.insert(QStringLiteral("approval_code"),
               valueText(response.value(QStringLiteral("approvalNumberResult"))));
    const QString external = valueText(response.value(QStringLiteral("externalTransactionId")));
    leg.insert(QStringLiteral("credit_transaction_id"), external);
    // The leg waits in the payment outbox under the external transaction id.
    leg.insert(QStringLiteral("response_id"), external);
    leg.insert(QStringLiteral("payment_response_id"),
               valueText(response.value(QStringLiteral("uniqueTransId"))));
    return leg;
}

Lines paymentLines(const QVariantList& legs)
{
    Lines out;
    for (const QVariant& v : legs) {
        QVariantMap line = v.toMap();
        bool ok = false;
        // Legs without a surcharge have no such key; the empty text fails to parse and their
        // amount is left alone.
        const double surcharge = line.value(QStringLiteral("surcharge")).toString().toDouble(&ok);
        if (ok && surcharge > 0) {
            out.surcharge += surcharge;
            // A leg of 20.00 with a surcharge of 0.60 is recorded as 20.60, and 0.60 goes into the
            // sum. Only this copy changes; the caller's leg keeps 20.00.
            line.insert(QStringLiteral("amount"), text2(legAmount(line) + surcharge));
        }
        out.lines.append(QJsonObject::fromVariantMap(line));
    }
    out.surcharge = money::roundCents(out.surcharge);
    return out;
}

} // namespace qsr_split
