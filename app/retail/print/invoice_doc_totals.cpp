// Which tax rate explains a tax amount on a document, and the money figures of a saved sale.
#include "retail/print/invoice_doc_totals.h"

#include "retail/services/tax_values.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace invoice_doc_totals {

std::optional<TaxRateInfo> rateProducing(const QHash<qint64, TaxRateInfo>& rates,
                                         std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    const double tolerance = std::max(0.02, std::abs(base) * 0.002);
    const auto miss = [&](const TaxRateInfo& rate) {
        return std::abs(base * rate.percent / 100 - taxAmount);
    };
    if (preferredTaxId && rates.contains(*preferredTaxId)) {
        const TaxRateInfo& preferred = rates[*preferredTaxId];
        if (miss(preferred) <= tolerance) {
            return preferred;
        }
    }
    std::optional<TaxRateInfo> best;
    for (auto it = rates.cbegin(); it != rates.cend(); ++it) {
        const TaxRateInfo& rate = it.value();
        const double d = miss(rate);
        if (d > tolerance) {
            continue;
        }
        if (!best) {
            best = rate;
            continue;
        }
        const double bestMiss = miss(*best);
        if (d < bestMiss - 1e-9) {
            best = rate;
            continue;
        }
        if (d > bestMiss + 1e-9) {
            continue;
        }
        // As close as the best so far: a rate the lines use wins, then the lower id.
        const bool onLines = lineTaxIds.contains(rate.id);
        const bool bestOnLines = lineTaxIds.contains(best->id);
        if ((onLines && !bestOnLines) || (onLines == bestOnLines && rate.id < best->id)) {
            best = rate;
        }
    }
    return best;
}

std::optional<TaxRateInfo> rateProducing(std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    return rateProducing(TaxCatalog::instance().rates(), preferredTaxId, lineTaxIds, base,
                         taxAmount);
}

namespace {

double num(const QJsonValue& value)
{
    return taxvalues::numberOf(value).value_or(0);
}

double round2(double v)
{
    return std::round(v * 100) / 100;
}

} // namespace

double InvoiceDocTotals::balanceDue() const
{
    return round2(total - (paid - returned));
}

InvoiceDocTotals invoiceDocTotals(const QJsonObject& sale)
{
    InvoiceDocTotals t;
    for (const QJsonValue& v : sale.value(QStringLiteral("sell_lines")).toArray()) {
        const QJsonObject line = v.toObject();
        if (!line.value(QStringLiteral("children_type")).toVariant().toString().trimmed().isEmpty()) {
            continue;
        }
        const double qty = num(line.value(QStringLiteral("quantity")));
        const double itemTax = num(line.value(QStringLiteral("item_tax")));
        const std::optional<double> unit = taxvalues::numberOf(line.value(QStringLiteral("unit_price")));
        const double before =
            unit ? *unit : num(line.value(QStringLiteral("unit_price_inc_tax"))) - itemTax;
        t.subtotal += qty * before;
        t.lineTax += qty * itemTax;
    }
    const double discount = num(sale.value(QStringLiteral("discount_amount")));
    t.discount = sale.value(QStringLiteral("discount_type")).toString() == QStringLiteral("percentage")
                     ? t.subtotal * discount / 100
                     : discount;
    t.shipping = num(sale.value(QStringLiteral("shipping_charges")));
    for (const QJsonValue& v : sale.value(QStringLiteral("payment_lines")).toArray()) {
        const QJsonObject p = v.toObject();
        const double amount = num(p.value(QStringLiteral("amount")));
        t.surcharge += num(p.value(QStringLiteral("surcharge")));
        if (num(p.value(QStringLiteral("is_return"))) != 0) {
            t.returned += amount;
        } else {
            t.paid += amount;
        }
    }
    t.tip = num(sale.value(QStringLiteral("tip_amount")));
    const double parts = t.subtotal - t.discount + t.shipping + t.lineTax + t.surcharge + t.tip;
    const std::optional<double> finalTotal = taxvalues::numberOf(sale.value(QStringLiteral("final_total")));
    t.total = finalTotal.value_or(parts);
    t.shippingTax = t.shipping > 0 ? std::max(0.0, round2(t.total - parts)) : 0;
    return t;
}

} // namespace invoice_doc_totals
