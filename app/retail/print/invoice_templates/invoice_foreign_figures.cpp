// Foreign-currency figures of a tax invoice, converted in whole cents so the parts add up.
#include "retail/print/invoice_templates/invoice_foreign_figures.h"

#include "retail/services/business_currencies.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_values.h"
#include "utils/money.h"

#include <cmath>

namespace {

// A value that cannot be read as a number, or is NaN or infinite, counts as 0, so one bad field
// cannot spread through the sums.
double num(const QJsonValue& value)
{
    const std::optional<double> v = taxvalues::numberOf(value);
    return v && std::isfinite(*v) ? *v : 0.0;
}

} // namespace

std::optional<ForeignInvoice> foreignInvoiceOf(const QJsonObject& sale)
{
    return foreignInvoiceOf(sale, BusinessCurrencies::home());
}

std::optional<ForeignInvoice> foreignInvoiceOf(const QJsonObject& sale, const QString& homeCode)
{
    const QString code = taxvalues::textOf(sale.value(QStringLiteral("fc_currency")))
                             .value_or(QString())
                             .trimmed()
                             .toUpper();
    const double total = num(sale.value(QStringLiteral("fc_amount")));
    const double rate = num(sale.value(QStringLiteral("fc_rate")));
    // A missing total or rate was read as 0 and ends here. The total is tested by magnitude, so a
    // negative one still counts as foreign.
    if (code.size() != 3 || code == QLatin1String("NUL") || std::abs(total) < 0.005 ||
        !(rate > 0)) {
        return std::nullopt;
    }
    if (!homeCode.trimmed().isEmpty() && code == homeCode.trimmed().toUpper()) {
        return std::nullopt;
    }
    return ForeignInvoice{code, rate, total};
}

double fxPaymentAmount(const QJsonObject& payment, double rate)
{
    // An empty fc_amount is the payment's own answer (none), so only an absent or null one
    // falls through to foreign_amount.
    const QJsonValue fc = payment.value(QStringLiteral("fc_amount"));
    const QJsonValue own =
        fc.isUndefined() || fc.isNull() ? payment.value(QStringLiteral("foreign_amount")) : fc;
    const std::optional<double> foreign = taxvalues::numberOf(own);
    // A stored foreign amount of 0 does not settle the matter; the home amount is converted
    // instead.
    if (foreign && std::isfinite(*foreign) && std::abs(*foreign) > 0.004) {
        return *foreign;
    }
    if (!(rate > 0)) {
        return 0;
    }
    return ::money::roundCents(num(payment.value(QStringLiteral("amount"))) / rate);
}

// Home parts 10, 10 and 10 at rate 3 run to 3.33, 6.67 and 10.00, giving 3.33, 3.34 and 3.33. With
// a target of 10.01 the missing cent goes to the second part, which becomes 3.35.
QList<double> fxPartsExact(const QList<double>& parts, double rate, double target)
{
    QList<double> out(parts.size(), 0.0);
    if (parts.isEmpty() || !(rate > 0)) {
        return out;
    }
    // Each part takes what it adds to the running sum's cents, so no rounding piles up.
    QList<qint64> cents(parts.size(), 0);
    double running = 0;
    qint64 previous = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        running += parts[i] / rate;
        const qint64 now = money::cents(running);
        cents[i] = now - previous;
        previous = now;
    }
    // The differences add up to the last running value, so `previous` is now the sum of all cents.
    // The gap may be negative, and it also takes in any real difference between the home parts and
    // the stored total.
    const qint64 missing = money::cents(target) - previous;
    if (missing != 0) {
        qsizetype largest = 0;
        for (qsizetype i = 1; i < cents.size(); ++i) {
            if (std::llabs(cents[i]) > std::llabs(cents[largest])) {
                largest = i;
            }
        }
        cents[largest] += missing;
    }
    for (qsizetype i = 0; i < cents.size(); ++i) {
        out[i] = ::money::roundCents(double(cents[i]) / 100.0);
    }
    return out;
}

// The invoice's rate must be above 0, as foreignInvoiceOf ensures, because the tax bases and unit
// prices are divided by it unchecked.
FxFigures FxFigures::of(const ForeignInvoice& invoice,
                        const invoice_doc_totals::InvoiceDocTotals& totals,
                        const QList<TaxInvoiceLine>& lines, const QJsonArray& payments)
{
    FxFigures f;
    f.currency = invoice.currency;
    f.rate = invoice.rate;
    f.total = invoice.total;

    const bool split = totals.canSplitTax();
    QList<double> taxParts;
    if (split) {
        for (const TaxBreakdownRow& row : totals.taxRows) {
            taxParts << row.tax;
        }
    } else {
        // Without a split the whole tax is converted as one part, so it still counts towards the
        // total.
        taxParts << totals.lineTax + totals.shippingTax;
    }
    // The discount goes in negative so that the signed parts sum to the total; its sign is turned
    // back when it is read out.
    QList<double> parts{totals.subtotal, -totals.discount};
    parts << taxParts;
    parts << totals.shipping << totals.surcharge << totals.tip << totals.adjustment;
    const QList<double> converted = fxPartsExact(parts, f.rate, f.total);

    // `at` walks the converted list in the order the parts were added, so a part added or moved
    // above must be read at the same place here.
    qsizetype at = 0;
    f.subtotal = converted[at++];
    f.discount = ::money::roundCents(-converted[at++]);
    double taxSum = 0;
    for (qsizetype i = 0; i < taxParts.size(); ++i) {
        const double t = converted[at++];
        taxSum += t;
        if (split) {
            f.taxes << t;
        }
    }
    f.tax = ::money::roundCents(taxSum);
    f.shipping = converted[at++];
    f.surcharge = converted[at++];
    f.tip = converted[at++];
    f.adjustment = converted[at++];

    for (const TaxBreakdownRow& row : totals.taxRows) {
        // Bases are not parts of the total, so each is converted alone. They are filled even when
        // `taxes` stays empty, so the two lists can differ in length.
        f.taxBases << ::money::roundCents(row.base / f.rate);
    }

    QList<double> parentAmounts;
    for (const TaxInvoiceLine& line : lines) {
        if (!line.isChild) {
            parentAmounts << line.amount;
        }
    }
    // This needs the converted subtotal from above as its target, which makes the printed line
    // amounts add up to it.
    const QList<double> allocated = fxPartsExact(parentAmounts, f.rate, f.subtotal);
    qsizetype next = 0;
    for (const TaxInvoiceLine& line : lines) {
        if (line.isChild) {
            // The zeros keep both lists at the same index as `lines`.
            f.unitPrices << 0.0;
            f.lineAmounts << 0.0;
        } else {
            // Rounded on its own, so quantity times this price can differ from the line amount: 3
            // at 10 with rate 3 shows 3.33 beside 10.00.
            f.unitPrices << ::money::roundCents(line.unitPrice / f.rate);
            f.lineAmounts << allocated[next++];
        }
    }

    for (const QJsonValue& v : payments) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject p = v.toObject();
        const double amount = fxPaymentAmount(p, f.rate);
        if (invoice_doc_totals::isRefundFlag(p.value(QStringLiteral("is_return")))) {
            f.refunded += amount;
        } else {
            f.paid += amount;
        }
    }
    return f;
}

QString FxFigures::money(double amount) const
{
    return currency + QLatin1Char(' ') + RetailFmt::amount(amount);
}

double FxFigures::balance() const
{
    // A total of 100 with 120 paid and 20 refunded leaves 0; without the refund it is -20, an
    // overpayment.
    return ::money::roundCents(total - (paid - refunded));
}
