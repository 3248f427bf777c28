// Which tax rate explains a tax amount on a document, and the money figures of a saved sale.
#include "retail/print/invoice_doc_totals.h"

#include "retail/services/tax_values.h"
#include "utils/money.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace invoice_doc_totals {

namespace {

// Differences this close count as equal, so that 5 % and 5 % tie whatever the binary noise.
constexpr double kTie = 0.0001;
// Slack for binary noise at a limit: a gap that should be exactly 0.02 may come out a hair larger
// and must still pass a 0.02 tolerance.
constexpr double kEps = 1e-9;

// A missing or unreadable figure counts as 0, so one bad field does not stop the document from
// being totalled.
double num(const QJsonValue& value)
{
    return taxvalues::numberOf(value).value_or(0);
}

QString textOf(const QJsonValue& value)
{
    return taxvalues::textOf(value).value_or(QString());
}

// Passes the rows to `allocateTaxRows` only when their sum is within two cents, or one cent per
// row if that is more, of the tax charged: 0.02 for one row, 0.05 for five. A wider gap is not
// rounding, so the rows come back unchanged and `canSplitTax` then answers false.
QList<TaxBreakdownRow> reconciledTaxRows(const QList<TaxBreakdownRow>& rows, double charged)
{
    if (rows.isEmpty()) {
        return rows;
    }
    const double tolerance = std::max(0.02, 0.01 * double(rows.size()));
    double sum = 0;
    for (const TaxBreakdownRow& r : rows) {
        sum += r.tax;
    }
    if (std::abs(sum - charged) <= tolerance + kEps) {
        return allocateTaxRows(rows, charged);
    }
    return rows;
}

} // namespace

bool isRefundFlag(const QJsonValue& isReturn)
{
    const QString t = textOf(isReturn).trimmed();
    return t == QLatin1String("1") || t == QLatin1String("true");
}

std::optional<TaxRateInfo> rateProducing(const QHash<qint64, TaxRateInfo>& rates,
                                         std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    // With a base of 0 each rate would predict a tax of 0, and a taxAmount of 0.01 would then
    // match whichever rate came first.
    if (base <= 0) {
        return std::nullopt;
    }
    // On a base of 100 the tolerance is 0.20, so a 5 % rate explains a tax of 5.10 but not 5.30.
    // On a base of 5 it would be 0.01 and is raised to 0.02.
    const double tolerance = std::max(0.02, base * 0.002);
    const auto miss = [&](const TaxRateInfo& rate) {
        return std::abs(rate.percent * base / 100 - taxAmount);
    };
    // The preferred rate wins as soon as it fits, single or group, even if another rate is closer.
    // An unknown id or a rate of 0 % falls through to the search.
    if (preferredTaxId) {
        const auto it = rates.constFind(*preferredTaxId);
        if (it != rates.constEnd() && it->percent > 0 && miss(*it) <= tolerance + kEps) {
            return *it;
        }
    }
    // Hash order is arbitrary and near ties are judged pairwise against the current best, so the
    // ids are visited in a fixed order to give the same answer each time.
    QList<qint64> ids = rates.keys();
    std::sort(ids.begin(), ids.end());
    // Single rates first: a group is the answer only when no single rate explains the tax.
    for (const bool groups : {false, true}) {
        std::optional<TaxRateInfo> best;
        double bestMiss = 0;
        for (const qint64 id : ids) {
            const TaxRateInfo& rate = rates[id];
            if (rate.isGroup != groups || rate.percent <= 0) {
                continue;
            }
            const double d = miss(rate);
            if (!best || d < bestMiss - kTie) {
                best = rate;
                bestMiss = d;
                continue;
            }
            if (d > bestMiss + kTie) {
                continue;
            }
            // A tie: a rate the lines use wins, then the lower id.
            const bool onLines = lineTaxIds.contains(rate.id);
            const bool bestOnLines = lineTaxIds.contains(best->id);
            if ((onLines && !bestOnLines) || (onLines == bestOnLines && rate.id < best->id)) {
                best = rate;
                bestMiss = d;
            }
        }
        // The tolerance is tested once per pass, on the closest rate. When it fails for the single
        // rates, the loop goes on to the groups.
        if (best && bestMiss <= tolerance + kEps) {
            return best;
        }
    }
    return std::nullopt;
}

std::optional<TaxRateInfo> rateProducing(std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    return rateProducing(TaxCatalog::instance().rates(), preferredTaxId, lineTaxIds, base,
                         taxAmount);
}

// A negative result means more was paid than is owed: a total of 50 with 80 paid and 10 returned
// gives -20.
double InvoiceDocTotals::balanceDue() const
{
    return money::roundCents(total - (paid - returned));
}

// Without rows there is nothing to split, so the answer is false even when no tax was charged.
bool InvoiceDocTotals::canSplitTax() const
{
    if (taxRows.isEmpty()) {
        return false;
    }
    double sum = 0;
    for (const TaxBreakdownRow& r : taxRows) {
        sum += r.tax;
    }
    return std::abs(sum - (lineTax + shippingTax)) < 0.005;
}

InvoiceDocTotals invoiceDocTotals(const QJsonObject& sale, const QHash<qint64, TaxRateInfo>& rates)
{
    InvoiceDocTotals t;
    QList<TaxableAmount> breakdown;
    QSet<qint64> lineTaxIds;
    for (const QJsonValue& v : sale.value(QStringLiteral("sell_lines")).toArray()) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject line = v.toObject();
        if (!textOf(line.value(QStringLiteral("children_type"))).trimmed().isEmpty()) {
            continue;
        }
        const double qty = num(line.value(QStringLiteral("quantity")));
        const double itemTax = num(line.value(QStringLiteral("item_tax")));
        t.subtotal += num(line.value(QStringLiteral("unit_price"))) * qty;
        t.lineTax += qty * itemTax;
        const std::optional<qint64> taxId = taxvalues::idOf(line.value(QStringLiteral("tax_id")));
        if (taxId) {
            // The taxable base comes from the price with tax less the tax: 2 × (10.50 - 0.50) =
            // 20. `subtotal` uses `unit_price` instead, so the two can differ.
            const double base =
                qty * (num(line.value(QStringLiteral("unit_price_inc_tax"))) - itemTax);
            breakdown.append(TaxableAmount{base, QVariant(*taxId)});
            lineTaxIds.insert(*taxId);
        }
    }
    const double discount = num(sale.value(QStringLiteral("discount_amount")));
    // 10 as a percentage of a subtotal of 45.50 is 4.55 in money. With any other type, or none,
    // the stored amount is itself the money.
    t.discount = textOf(sale.value(QStringLiteral("discount_type"))) == QLatin1String("percentage")
                     ? money::roundCents(discount * t.subtotal / 100)
                     : discount;
    t.shipping = num(sale.value(QStringLiteral("shipping_charges")));
    t.tip = num(sale.value(QStringLiteral("tip")));
    t.total = num(sale.value(QStringLiteral("final_total")));
    for (const QJsonValue& v : sale.value(QStringLiteral("payment_lines")).toArray()) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject p = v.toObject();
        const double amount = num(p.value(QStringLiteral("amount")));
        // Refund amounts are summed as they stand, without a sign change, because `balanceDue`
        // subtracts them from what was paid.
        if (isRefundFlag(p.value(QStringLiteral("is_return")))) {
            t.returned += amount;
        } else {
            t.paid += amount;
        }
        t.surcharge += taxvalues::numberOf(p.value(QStringLiteral("surcharge"))).value_or(0);
    }
    // What the known figures do not explain of the total: goods 100, shipping 10, line tax 5 and a
    // total of 115.50 leave 0.50, which a 5 % rate on the shipping explains.
    const double leftover = money::roundCents(
        t.total - (t.subtotal - t.discount + t.shipping + t.lineTax + t.surcharge + t.tip));
    std::optional<TaxRateInfo> shippingRate;
    // Only a positive leftover of at most 16 % of the shipping charge qualifies, so 1.60 at most
    // on shipping of 10.
    const bool looksLikeShippingTax =
        leftover > 0 && t.shipping > 0 && leftover <= t.shipping * 0.16 + kEps;
    if (looksLikeShippingTax) {
        shippingRate =
            rateProducing(rates, taxvalues::idOf(sale.value(QStringLiteral("shipping_tax_id"))),
                          lineTaxIds, t.shipping, leftover);
    }
    // Without any rates to check against, a plausible leftover is still taken as shipping tax.
    const bool taken = shippingRate || (looksLikeShippingTax && rates.isEmpty() &&
                                        leftover <= t.shipping * 0.15 + kEps);
    // The leftover goes whole into one of the two fields, so the figures still add up to the
    // total, to the cent.
    t.shippingTax = taken ? leftover : 0;
    t.adjustment = taken ? 0 : leftover;
    if (shippingRate) {
        breakdown.append(TaxableAmount{t.shipping, QVariant(shippingRate->id)});
    }
    t.taxRows = reconciledTaxRows(buildTaxBreakdown(breakdown, rates), t.lineTax + t.shippingTax);
    return t;
}

InvoiceDocTotals invoiceDocTotals(const QJsonObject& sale)
{
    return invoiceDocTotals(sale, TaxCatalog::instance().rates());
}

} // namespace invoice_doc_totals
