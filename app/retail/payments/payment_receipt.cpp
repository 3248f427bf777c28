/*
 * Reads a payment record kept as JSON and turns it into figures, labels and edit decisions. The
 * values are read tolerantly: the helpers at the top accept an id, amount or flag as a number or
 * as text, and the accessors and free functions build on them. PaymentReceipt holds the record and
 * the home currency, and works its answers out from them on each call. At the end, three tests
 * decide how a payment may be edited. They rest on the same lists and exclude one another, so at
 * most one of them holds for a record.
 */
#include "retail/payments/payment_receipt.h"

#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_fmt.h"

#include <QSet>

#include <cmath>

namespace {

// The common text form that lets ids and flags compare equal whether they came as numbers or as
// strings.
QString textOf(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined()) {
        return {};
    }
    if (v.isDouble()) {
        // JSON numbers are doubles, so a whole one is printed as an integer: 1234567 gives
        // "1234567", where the 'g' format could turn to an exponent for larger ids. The 1e15 bound
        // keeps the cast to qint64 in range and the digits exact.
        const double d = v.toDouble();
        return d == std::floor(d) && std::fabs(d) < 1e15 ? QString::number(qint64(d))
                                                         : QString::number(d, 'g', 15);
    }
    return v.toVariant().toString();
}

// Null, absent, empty and "null" all mean none.
bool isNone(const QJsonValue& v)
{
    const QString t = textOf(v).trimmed();
    return t.isEmpty() || t == QStringLiteral("null");
}

// A value that is no array gives an empty list and elements that are no objects are skipped, so
// callers need no checks of their own.
QList<QJsonObject> objectsOf(const QJsonValue& v)
{
    QList<QJsonObject> out;
    for (const QJsonValue& e : v.toArray()) {
        if (e.isObject()) {
            out.append(e.toObject());
        }
    }
    return out;
}

// Two decimals, then trailing zeros and a trailing point dropped: 2.50 → "2.5", 3.00 → "3".
QString percentText(double pct)
{
    QString t = QString::number(pct, 'f', 2);
    // The loop stops at the point, so the zeros of a whole number survive: 10.00 becomes "10."
    // here and "10" below.
    while (t.contains(QLatin1Char('.')) && t.endsWith(QLatin1Char('0'))) {
        t.chop(1);
    }
    if (t.endsWith(QLatin1Char('.'))) {
        t.chop(1);
    }
    return t;
}

// True for a JSON true, the number 1, and the texts "1" and "true" in any case; everything else, a
// missing value included, is false.
bool isTrue(const QJsonValue& v)
{
    if (v.isBool()) {
        return v.toBool();
    }
    const QString t = textOf(v).trimmed().toLower();
    return t == QStringLiteral("1") || t == QStringLiteral("true");
}

} // namespace

double receiptAmount(const QJsonValue& v)
{
    bool ok = false;
    const double d = textOf(v).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// Drops the open invoices that an allocation settled in full and keeps the order of the rest. Ids
// are compared as text, so transaction_id 7 matches an invoice whose id is "7".
QList<QJsonObject> stillOpenAfter(const QJsonArray& openInvoices,
                                  const QList<QJsonObject>& allocations)
{
    QSet<QString> settled;
    for (const QJsonObject& a : allocations) {
        // Only a JSON true counts here, unlike isTrue: a 1 or "1" leaves the invoice in the list.
        if (a.value(QStringLiteral("settled_in_full")).toBool(false)) {
            settled.insert(textOf(a.value(QStringLiteral("transaction_id"))).trimmed());
        }
    }
    QList<QJsonObject> out;
    for (const QJsonValue& v : openInvoices) {
        if (v.isObject() &&
            !settled.contains(textOf(v.toObject().value(QStringLiteral("id"))).trimmed())) {
            out.append(v.toObject());
        }
    }
    return out;
}

// Collects payment ids, allocations first and then credits, each id once and in the order first
// met.
QStringList receiptRowIds(const QJsonObject& record)
{
    QStringList ids;
    const auto add = [&ids](const QJsonValue& v) {
        const QString id = textOf(v).trimmed();
        if (!id.isEmpty() && id != QStringLiteral("null") && !ids.contains(id)) {
            ids.append(id);
        }
    };
    for (const QJsonObject& a : objectsOf(record.value(QStringLiteral("allocations")))) {
        // An allocation with a parent payment is left out; its own id is not reported, nor is the
        // parent's.
        if (isNone(a.value(QStringLiteral("parent_payment_id")))) {
            add(a.value(QStringLiteral("payment_id")));
        }
    }
    for (const QJsonObject& c : objectsOf(record.value(QStringLiteral("credits")))) {
        add(c.value(QStringLiteral("payment_id")));
    }
    return ids;
}

std::optional<QString> receiptSurchargeHeadline(const QJsonObject& record)
{
    const QJsonValue s = record.value(QStringLiteral("surcharge"));
    if (!s.isObject()) {
        return std::nullopt;
    }
    const double amount = receiptAmount(s.toObject().value(QStringLiteral("amount")));
    // Less than half a cent would show as zero, so it counts as no surcharge; so does a negative
    // or unreadable amount.
    if (amount < 0.005) {
        return std::nullopt;
    }
    const double total = receiptAmount(record.value(QStringLiteral("total")));
    // Without a charged figure the sum stands in: a total of 100 with a surcharge of 3 gives 103.
    // A figure that is present is used as it is, even when it differs from that sum.
    const QJsonValue chargedValue = record.value(QStringLiteral("charged"));
    const double charged = chargedValue.isNull() || chargedValue.isUndefined()
                               ? total + amount
                               : receiptAmount(chargedValue);
    const double pct = receiptAmount(s.toObject().value(QStringLiteral("pct")));
    const QString pctPart =
        pct > 0 ? QStringLiteral(" (") + percentText(pct) + QStringLiteral("%)") : QString();
    return RetailFmt::money(total) + QStringLiteral(" + ") + RetailFmt::money(amount) +
           QStringLiteral(" card surcharge") + pctPart + QStringLiteral(" = ") +
           RetailFmt::money(charged) + QStringLiteral(" charged to the card");
}

// The home currency is normalised once here, because foreignAllocation compares it with trimmed
// upper-case codes.
PaymentReceipt::PaymentReceipt(QJsonObject record, QString homeCurrency)
    : m_record(std::move(record)), m_home(homeCurrency.trimmed().toUpper())
{
}

QList<QJsonObject> PaymentReceipt::allocations() const
{
    return objectsOf(m_record.value(QStringLiteral("allocations")));
}

QList<QJsonObject> PaymentReceipt::credits() const
{
    return objectsOf(m_record.value(QStringLiteral("credits")));
}

QList<QJsonObject> PaymentReceipt::legs() const
{
    return objectsOf(m_record.value(QStringLiteral("methods")));
}

QList<QJsonObject> PaymentReceipt::splitWith() const
{
    return objectsOf(m_record.value(QStringLiteral("split_with")));
}

// An empty object when the record has none, so deposits() is then empty and paidOut() false.
QJsonObject PaymentReceipt::depositTo() const
{
    return m_record.value(QStringLiteral("deposit_to")).toObject();
}

QList<QJsonObject> PaymentReceipt::deposits() const
{
    return objectsOf(depositTo().value(QStringLiteral("deposits")));
}

double PaymentReceipt::credit() const
{
    return receiptAmount(m_record.value(QStringLiteral("credit")));
}

double PaymentReceipt::total() const
{
    return receiptAmount(m_record.value(QStringLiteral("total")));
}

bool PaymentReceipt::paidOut() const
{
    return depositTo().value(QStringLiteral("direction")).toString() == QStringLiteral("out");
}

QString PaymentReceipt::contactId() const
{
    const QJsonValue v = m_record.value(QStringLiteral("contact_id"));
    return isNone(v) ? QString() : textOf(v).trimmed();
}

// With two or more legs, each is named with its amount and they are joined by " + ". A single leg
// is not read: the record's own method names the payment, or "Payment" when that is empty.
QString PaymentReceipt::methodLabel() const
{
    const QList<QJsonObject> all = legs();
    if (all.size() >= 2) {
        QStringList parts;
        for (const QJsonObject& leg : all) {
            parts.append(payMethodName(leg.value(QStringLiteral("method")).toString()) +
                         QLatin1Char(' ') +
                         RetailFmt::money(receiptAmount(leg.value(QStringLiteral("amount")))));
        }
        return parts.join(QStringLiteral(" + "));
    }
    const QString method = textOf(m_record.value(QStringLiteral("method"))).trimmed();
    return method.isEmpty() ? QStringLiteral("Payment") : payMethodName(method);
}

QString PaymentReceipt::title() const
{
    QString t = legs().size() >= 2 ? QStringLiteral("Split payment") : methodLabel();
    const QString reference = textOf(m_record.value(QStringLiteral("reference"))).trimmed();
    if (!reference.isEmpty()) {
        t += QLatin1Char(' ') + reference;
    }
    return t;
}

double PaymentReceipt::applied(const QList<QJsonObject>& allocations)
{
    double sum = 0;
    for (const QJsonObject& a : allocations) {
        sum += receiptAmount(a.value(QStringLiteral("amount")));
    }
    return sum;
}

// Net amount paid on an invoice: lines marked as returns are subtracted, so a payment of 100 and a
// return of 30 give 70.
double PaymentReceipt::paidOn(const QJsonObject& openInvoice)
{
    double sum = 0;
    for (const QJsonValue& v : openInvoice.value(QStringLiteral("payment_lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const double amount = receiptAmount(line.value(QStringLiteral("amount")));
        sum += textOf(line.value(QStringLiteral("is_return"))).trimmed() == QStringLiteral("1")
                   ? -amount
                   : amount;
    }
    return sum;
}

// Foreign by code or by amount. With home USD, "eur" is foreign at once; a code equal to home, or
// any code while home is empty, leaves the decision to a positive fc_amount.
bool PaymentReceipt::foreignAllocation(const QJsonObject& allocation) const
{
    const QString code =
        textOf(allocation.value(QStringLiteral("currency_code"))).trimmed().toUpper();
    // The text "NUL" has the length of a currency code but is not taken as one.
    if (code.size() == 3 && code != QStringLiteral("NUL") && !m_home.isEmpty() && code != m_home) {
        return true;
    }
    return receiptAmount(allocation.value(QStringLiteral("fc_amount"))) > 0;
}

// Conditions shared by both form routes: a known contact, no more than one leg, and neither an
// advance nor one of the three methods refused here.
bool PaymentReceipt::formRouteBasics() const
{
    const QString method = textOf(m_record.value(QStringLiteral("method"))).trimmed();
    return !contactId().isEmpty() && legs().size() <= 1 &&
           !isTrue(m_record.value(QStringLiteral("is_advance"))) &&
           method != QStringLiteral("credit_note") && method != QStringLiteral("advance") &&
           method != QStringLiteral("split");
}

// Takes money received, with at least one allocation or credit to show. One allocation that
// belongs to a parent payment rules out the whole record, and so does a second surcharge invoice.
bool PaymentReceipt::editsInReceivePayments() const
{
    if (paidOut() || !formRouteBasics()) {
        return false;
    }
    const QList<QJsonObject> all = allocations();
    int surchargeInvoices = 0;
    for (const QJsonObject& a : all) {
        if (!isNone(a.value(QStringLiteral("parent_payment_id")))) {
            return false;
        }
        if (isTrue(a.value(QStringLiteral("surcharge_invoice")))) {
            ++surchargeInvoices;
        }
    }
    return surchargeInvoices <= 1 && (!all.isEmpty() || !credits().isEmpty());
}

// Takes money paid out, without credits and with at least one allocation. Each allocation must be
// free of a parent, in home currency, and of type "purchase" or of no type; a single exception
// refuses the record.
bool PaymentReceipt::editsInPayBills() const
{
    if (!paidOut() || !formRouteBasics() || !credits().isEmpty() || editsInReceivePayments()) {
        return false;
    }
    const QList<QJsonObject> all = allocations();
    if (all.isEmpty()) {
        return false;
    }
    for (const QJsonObject& a : all) {
        const QString type = textOf(a.value(QStringLiteral("type"))).trimmed();
        if (!isNone(a.value(QStringLiteral("parent_payment_id"))) ||
            (!type.isEmpty() && type != QStringLiteral("purchase")) || foreignAllocation(a)) {
            return false;
        }
    }
    // A record without a cheque passes, since the missing flag reads as false.
    const QJsonObject cheque = m_record.value(QStringLiteral("cheque")).toObject();
    return !isTrue(cheque.value(QStringLiteral("to_be_printed")));
}

// The remaining case: exactly one allocation, no credits, and neither form route applies. Contact
// and legs are not tested, so a receipt with one allocation but no contact, which both routes
// refuse, is editable here.
bool PaymentReceipt::editable() const
{
    const QString method = textOf(m_record.value(QStringLiteral("method"))).trimmed();
    return !isTrue(m_record.value(QStringLiteral("is_advance"))) &&
           method != QStringLiteral("credit_note") && method != QStringLiteral("advance") &&
           credits().isEmpty() && allocations().size() == 1 && !editsInReceivePayments() &&
           !editsInPayBills();
}
