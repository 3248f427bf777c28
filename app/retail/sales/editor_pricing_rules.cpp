/*
 * Works out prices, line taxes and toast texts for the sales editor from the values passed in; no
 * function here keeps state or changes a line itself. In the amounts-include-tax mode, keepWhole
 * decides which serials to take in and whether their prices stay as entered, which is what
 * takeIntoIncTax needs to give a line its new rate. The two tax planners return the changes to
 * make together with the records of original taxes, and those records must come back as
 * `original(s)` in the next call or the way back is lost.
 */
#include "retail/sales/editor_pricing_rules.h"

#include <algorithm>
#include <cmath>

namespace EditorPricing {

namespace {

// The same tax: the same id (the cart writes "no tax" as id 0) and percents equal to a
// millionth.
bool same(const LineTax& a, const LineTax& b)
{
    // A missing id and an id of 0 or below both compare as 0, so "no tax" matches however it was
    // written.
    const auto id = [](const LineTax& t) { return t.second.value_or(0) > 0 ? *t.second : 0; };
    return id(a) == id(b) && std::abs(a.first - b.first) < 1e-6;
}

} // namespace

double groupPrice(double shelf, const std::optional<RetailPriceRule>& rule,
                  std::optional<double> listPrice, double taxPct)
{
    double price = shelf;
    if (rule) {
        if (rule->percent != 0) {
            price = shelf + rule->percent * shelf / 100;
        }
        // A list price above 0 replaces the percentage result and ignores the shelf price. Shelf
        // 100 at -10 percent gives 90, but a list price of 115 at 15 percent tax gives 115 / 1.15
        // = 100.
        if (listPrice && *listPrice > 0) {
            // The list's prices include tax.
            price = taxPct > 0 ? *listPrice / (1 + taxPct / 100) : *listPrice;
        }
    }
    return AmountsIncludeTax::_four(price);
}

QString pricingToast(const std::optional<RetailPriceRule>& rule, int repriced)
{
    if (!rule) {
        return repriced > 0
                   ? QString::number(repriced) + QStringLiteral(" line(s) reset to standard pricing.")
                   : QStringLiteral("Standard pricing.");
    }
    QString text = rule->label() + QStringLiteral(" applied");
    if (repriced > 0) {
        text += QStringLiteral(" to ") + QString::number(repriced) + QStringLiteral(" line(s)");
    }
    return text + QStringLiteral(".");
}

QString emptyDocumentToast(const RetailPriceRule& rule)
{
    return rule.label() + QStringLiteral(" — prices will apply as items are added.");
}

std::optional<LineRate> takeIntoIncTax(const IncTaxLine& line, bool asEntered)
{
    if (line.taxInclusive) {
        return std::nullopt;
    }
    LineRate rate;
    rate.inclusive = true;
    rate.unitPrice = line.unitPrice;
    // At 15 percent a price of 100 becomes 115, while an entered 115 stays 115.
    if (!asEntered && line.taxPct > 0) {
        rate.unitPrice = AmountsIncludeTax::_four(line.unitPrice * (1 + line.taxPct / 100));
    }
    // The share is taken of the price before tax is added: 10 off 100 becomes 10 percent, which on
    // 115 takes 11.50, still 10 before tax.
    if (line.discountType == QLatin1String("fixed") && line.discountAmount > 0 && line.taxPct > 0) {
        // A fixed discount would no longer be the same money once the price includes tax: it
        // becomes the share of the price it was.
        const double pct = AmountsIncludeTax::percentOf(line.discountAmount, line.unitPrice);
        QString text = QString::number(pct, 'g', 15);
        // Whole numbers get a decimal part, so 10 is written "10.0"; exponent forms stay as they
        // are.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
            text += QStringLiteral(".0");
        }
        rate.discountType = QStringLiteral("percentage");
        rate.discountAmount = text;
    }
    return rate;
}

KeepWholeStep keepWhole(const KeepWhole& in)
{
    KeepWholeStep out;
    out.mode = in.mode;
    // Lines that were removed or are no longer tax-inclusive leave the mode's record first, since
    // the steps below judge by what remains.
    for (auto it = in.own.cbegin(); it != in.own.cend(); ++it) {
        if (in.inclusive.contains(it.key())) {
            out.own.insert(it.key(), it.value());
        }
    }
    // An empty document falls back to the company default, unless the mode was chosen by hand.
    if (in.serials.isEmpty()) {
        if (!in.chosen) {
            out.mode = in.applies && in.companyDefault;
        }
        return out;
    }
    // With the mode off, one remaining line of its own is enough to turn it back on.
    if (!out.mode) {
        if (out.own.isEmpty()) {
            return out;
        }
        out.mode = true;
    }
    QList<qint64> fresh;
    for (qint64 serial : in.serials) {
        if (!out.own.contains(serial)) {
            fresh.append(serial);
        }
    }
    if (fresh.isEmpty()) {
        return out;
    }
    if (!out.own.isEmpty() || in.addingLine) {
        out.putUnder = fresh;
        out.asEntered = in.addingLine;
        return out;
    }
    // The document came with lines of its own: the mode lets go.
    out.mode = false;
    return out;
}

TaxPlan planLineTaxes(const QList<TaxedLine>& lines, const QMap<qint64, LineTax>& originals,
                      const QMap<qint64, LineTax>& wanted)
{
    TaxPlan plan;
    for (const TaxedLine& line : lines) {
        const auto kept = originals.constFind(line.serial);
        const LineTax own = kept != originals.cend() ? *kept : line.tax;
        const auto want = wanted.constFind(line.serial);
        const LineTax target = want != wanted.cend() ? *want : own;
        // Own tax 15, wanted 5: the first pass records 15 and sets 5, the next keeps the record
        // and sets nothing. Once nothing is wanted, 15 is set again and the record goes.
        if (!same(target, own)) {
            plan.originals.insert(line.serial, own);
        }
        if (!same(target, line.tax)) {
            plan.set.append({line.serial, target});
        }
    }
    return plan;
}

ShippingTaxPlan planShippingTax(const LineTax& current, const std::optional<LineTax>& original,
                                const std::optional<LineTax>& wanted)
{
    ShippingTaxPlan plan;
    const LineTax own = original.value_or(current);
    const LineTax target = wanted.value_or(own);
    if (!same(target, own)) {
        plan.original = own;
    }
    if (!same(target, current)) {
        plan.set = target;
    }
    return plan;
}

} // namespace EditorPricing
