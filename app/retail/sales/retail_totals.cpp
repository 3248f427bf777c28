/*
 * Turns the lines, discounts, shipping and surcharge rate of a sales document into its totals.
 * Both discounts become one factor that is applied to each line before tax, and shipping is added
 * afterwards at its full price. The sums stay unrounded until the end, where net and tax are made
 * to agree with the rounded gross. The surcharge is worked out on that, and cash rounding comes
 * last.
 */
#include "retail/sales/retail_totals.h"

#include "functions/common_functions.h"
#include "retail/services/tax_values.h"
#include "utils/money.h"

#include <algorithm>

double retailR2(double x)
{
    return money::roundCents(x);
}

RetailRounding retailCashRounding(const QString& step)
{
    const QString method = step.isEmpty() ? QStringLiteral("0") : step;
    // The method text is captured by value, so the returned function can outlive the settings it
    // came from.
    return [method](double amount) {
        return CommonFunctions::roundingMethod(QString::number(amount, 'f', 2), method);
    };
}

namespace {

double clampedPct(const QVariant& pct)
{
    const double value = taxvalues::numberOf(pct).value_or(0);
    return std::clamp(value, 0.0, 100.0);
}

} // namespace

RetailTotals retailComputeFrom(const QList<RetailLine>& lines, const RetailRounding& round,
                               std::optional<qint64> shippingTaxId, const QVariant& discount1Pct,
                               const QVariant& discount2Pct, double shipping,
                               double shippingTaxPct, double surchargePct)
{
    // A document with shipping but no lines is still computed.
    if (lines.isEmpty() && !(shipping > 0)) {
        return RetailTotals{};
    }
    double quantity = 0;
    double gross = 0;
    for (const RetailLine& line : lines) {
        quantity += line.quantity;
        gross += line.lineTotal;
    }
    const double pct1 = clampedPct(discount1Pct);
    const double pct2 = clampedPct(discount2Pct);
    const double discount1 = pct1 * gross / 100.0;
    // The second discount applies to what the first left. With 200 gross, 10 % and 5 % give 20 and
    // 9, so the factor below is 171 / 200 = 0.855.
    const double discount2 = pct2 * (gross - discount1) / 100.0;
    const double factor = gross > 0 ? (gross - discount1 - discount2) / gross : 1.0;

    QList<TaxableAmount> taxable;
    double tax = 0;
    double net = 0;
    for (const RetailLine& line : lines) {
        const double amount = line.lineTotal * factor;
        const double rate = line.taxPercent;
        const QVariant taxId = line.taxId ? QVariant(*line.taxId) : QVariant();
        if (rate > 0 && !line.taxInclusive) {
            taxable.append(TaxableAmount{amount, taxId});
            tax += rate * amount / 100.0;
            net += amount;
        } else if (rate > 0) {
            // Takes the tax out of a price that contains it: 110 at 10 % holds 10 tax and 100 net.
            const double included = rate * amount / (rate + 100.0);
            taxable.append(TaxableAmount{amount - included, taxId});
            tax += included;
            net += amount - included;
        } else {
            // An untaxed line that names a tax still gets its taxable amount into the breakdown.
            if (line.taxId) {
                taxable.append(TaxableAmount{amount, taxId});
            }
            net += amount;
        }
    }

    const double charge = shipping > 0 ? shipping : 0.0;
    double shipTax = 0;
    if (charge > 0) {
        if (shippingTaxPct > 0) {
            shipTax = shippingTaxPct * charge / 100.0;
            tax += shipTax;
        }
        if (shippingTaxId) {
            taxable.append(TaxableAmount{charge, QVariant(*shippingTaxId)});
        }
        net += charge;
    }

    const double taxC = retailR2(tax);
    const double grossC = retailR2(tax + net);
    double netC = retailR2(net);
    // Net 1.004 and tax 0.004 round to 1.00 and 0.00, but their sum 1.008 rounds to 1.01. Net
    // takes the difference and becomes 1.01.
    if (netC + taxC != grossC) {
        netC = retailR2(grossC - taxC);
    }
    const double surcharge = retailR2(surchargePct * (netC + taxC) / 100.0);
    const double unrounded = netC + taxC + surcharge;
    // An empty rounding function leaves the total as it is.
    const double rounded = round ? round(unrounded) : unrounded;

    RetailTotals totals;
    totals.subtotal = retailR2(gross);
    totals.discount1 = retailR2(discount1);
    totals.discount2 = retailR2(discount2);
    totals.net = netC;
    totals.tax = taxC;
    totals.surcharge = surcharge;
    totals.roundOff = retailR2(rounded - unrounded);
    totals.total = retailR2(rounded);
    totals.lineCount = int(lines.size());
    totals.quantity = quantity;
    totals.shipping = retailR2(charge);
    totals.shippingTax = retailR2(shipTax);
    totals.taxRows = allocateTaxRows(buildTaxBreakdown(taxable), taxC);
    return totals;
}
