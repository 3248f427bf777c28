/*
 * Saves the invoice under correction as ordered JSON, reads it back, and words its original
 * payments for display. Reading is strict about the two money values and the container types,
 * where a mismatch rejects the whole record, but lenient about single entries, which are skipped.
 * A member added to the saved form has to be handled in both toJson and fromJson.
 */
#include "retail/sales/retail_editing_invoice.h"

#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_fmt.h"

#include <QStringList>

#include <algorithm>

namespace {

// A number member as a real: 0 when absent or null, none when it is something else.
std::optional<double> realOf(const OrderedJson& v)
{
    if (v.isNull()) {
        return 0.0;
    }
    // A number kept as a string, such as "12.5", gives none here, and fromJson then rejects the
    // whole record.
    if (v.isInt() || v.isDouble()) {
        return v.parseDouble();
    }
    return std::nullopt;
}

QString textOf(const OrderedJson& v)
{
    return v.isNull() ? QString() : v.text();
}

} // namespace

OrderedJson RetailEditingInvoice::toJson() const
{
    QList<qint64> serials(originalSerials.begin(), originalSerials.end());
    // A QSet has no fixed order, so the serials are sorted to give equal invoices the same saved
    // text: 12, 3 and 7 become [3, 7, 12].
    std::sort(serials.begin(), serials.end());
    OrderedJson serialsJson = OrderedJson::array();
    for (qint64 s : serials) {
        serialsJson.append(OrderedJson(s));
    }
    OrderedJson payments = OrderedJson::array();
    for (const QVariantMap& p : originalPayments) {
        payments.append(OrderedJson::fromVariant(p));
    }
    OrderedJson sold = OrderedJson::object();
    for (auto it = soldLines.cbegin(); it != soldLines.cend(); ++it) {
        // JSON member names must be strings, so the serial is written as text and fromJson parses
        // it back.
        sold.insert(QString::number(it.key()), OrderedJson::fromVariant(it.value()));
    }
    return OrderedJson::object({
        {QStringLiteral("id"), OrderedJson(id)},
        {QStringLiteral("ref"), OrderedJson(ref)},
        {QStringLiteral("paid"), OrderedJson(paid)},
        {QStringLiteral("primaryMethod"), OrderedJson(primaryMethod)},
        {QStringLiteral("hadCardPayment"), OrderedJson(hadCardPayment)},
        {QStringLiteral("originalSerials"), serialsJson},
        {QStringLiteral("originalPayments"), payments},
        {QStringLiteral("tx"), OrderedJson::fromVariant(tx)},
        {QStringLiteral("soldLines"), sold},
        {QStringLiteral("surcharge"), OrderedJson(surcharge)},
    });
}

std::optional<RetailEditingInvoice> RetailEditingInvoice::fromJson(const OrderedJson& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    RetailEditingInvoice out;
    out.id = textOf(value.value(u"id"));
    out.ref = textOf(value.value(u"ref"));
    out.primaryMethod = textOf(value.value(u"primaryMethod"));

    const std::optional<double> paid = realOf(value.value(u"paid"));
    const std::optional<double> surcharge = realOf(value.value(u"surcharge"));
    if (!paid || !surcharge) {
        return std::nullopt;
    }
    out.paid = *paid;
    out.surcharge = *surcharge;
    const OrderedJson& card = value.value(u"hadCardPayment");
    // Anything but a real boolean true counts as no card payment, without failing the read.
    out.hadCardPayment = card.isBool() && card.toBool();

    const OrderedJson& serials = value.value(u"originalSerials");
    // A missing list is accepted and leaves the set empty; a value of another type rejects the
    // record.
    if (!serials.isNull() && !serials.isArray()) {
        return std::nullopt;
    }
    for (const OrderedJson& item : serials.items()) {
        // Items whose text does not parse are skipped, and repeated serials collapse in the set.
        if (const std::optional<qint64> n = parseIntText(item.text())) {
            out.originalSerials.insert(*n);
        }
    }
    const OrderedJson& payments = value.value(u"originalPayments");
    if (!payments.isNull() && !payments.isArray()) {
        return std::nullopt;
    }
    for (const OrderedJson& item : payments.items()) {
        if (item.isObject()) {
            out.originalPayments.append(item.toVariant().toMap());
        }
    }
    const OrderedJson& tx = value.value(u"tx");
    // Unlike the containers around it, a "tx" of the wrong type does not fail the read; the map
    // just stays empty.
    if (tx.isObject()) {
        out.tx = tx.toVariant().toMap();
    }
    const OrderedJson& sold = value.value(u"soldLines");
    if (!sold.isNull() && !sold.isObject()) {
        return std::nullopt;
    }
    for (const OrderedJson::Member& m : sold.members()) {
        const std::optional<qint64> serial = parseIntText(m.first);
        // Both halves must be usable: a key that is not a number or a line that is not an object
        // drops that entry only.
        if (serial && m.second.isObject()) {
            out.soldLines.insert(*serial, m.second.toVariant().toMap());
        }
    }
    return out;
}

QString RetailEditingInvoice::paymentsSummary() const
{
    if (originalPayments.isEmpty()) {
        return primaryMethod;
    }
    QStringList parts;
    for (const QVariantMap& p : originalPayments) {
        const QVariant method = p.value(QStringLiteral("method"));
        QString part = payMethodName(method.isNull() ? QString() : method.toString());
        // Comparing as text accepts both the number 1 and the string "1". The refund is marked by
        // the word alone; the amount keeps its stored sign.
        if (p.value(QStringLiteral("is_return")).toString() == QLatin1String("1")) {
            part += QStringLiteral(" (refund)");
        }
        const std::optional<double> amount =
            parseDoubleText(p.value(QStringLiteral("amount")).toString());
        // An amount that is missing or does not parse is shown as zero, so the payment still
        // appears in the summary.
        part += QLatin1Char(' ') + RetailFmt::money(amount.value_or(0));
        parts.append(part);
    }
    return parts.join(QStringLiteral(" · "));
}
