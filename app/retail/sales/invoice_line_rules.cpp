/*
 * Holds the calculations and texts behind the invoice line table: reading typed quantities and
 * prices, converting currency, spotting prices under cost, and wording labels, units and stock
 * chips. The functions work only on their arguments, and input they cannot use gives none or a
 * fallback text instead of an error. Catalogue and sale maps are read through two tolerant number
 * helpers, so an id matches whether it is stored as text or as a number. Only LineCommitGate keeps
 * state between calls.
 */
#include "retail/sales/invoice_line_rules.h"

#include "cart/qty.h"
#include "retail/services/retail_fmt.h"

#include <QLocale>

#include <cmath>

namespace invoice_lines {

namespace {

// Text is trimmed and parsed, other values are converted. Anything unreadable, infinite or NaN
// gives 0 with ok false, so a caller that must tell a real 0 from a failure has to pass ok.
double lineRulesNumber(const QVariant& v, bool* ok)
{
    bool good = false;
    double d = 0;
    if (v.typeId() == QMetaType::QString) {
        d = v.toString().trimmed().toDouble(&good);
    } else if (v.isValid() && !v.isNull() && v.canConvert<double>()) {
        d = v.toDouble(&good);
    }
    if (ok) {
        *ok = good && std::isfinite(d);
    }
    return good && std::isfinite(d) ? d : 0;
}

// A fraction gives none instead of being cut off: "12" and 12.0 give 12, 12.5 gives none.
std::optional<qint64> lineRulesInt(const QVariant& v)
{
    bool ok = false;
    const double d = lineRulesNumber(v, &ok);
    if (!ok || d != std::floor(d)) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// A fixed 2-decimal text without grouping, halves away from zero.
QString lineRulesFixed2(double x)
{
    const double r = std::round(x * 100.0) / 100.0;
    // Rounding -0.001 leaves a negative zero, which would print as "-0.00"; the comparison swaps
    // it for a plain zero.
    return QString::number(r == 0 ? 0.0 : r, 'f', 2);
}

} // namespace

std::optional<double> parseQty(const QString& text)
{
    const double q = qtyParse(QVariant(text), 0);
    if (!qtyIsSellable(q)) {
        return std::nullopt;
    }
    return q;
}

std::optional<double> parsePrice(const QString& text)
{
    QString t = text;
    // A comma is only a thousands separator here, not a decimal mark: "1,250.50" reads as 1250.5.
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 0) {
        return std::nullopt;
    }
    return d;
}

bool DocCurrency::foreign() const
{
    // The rate test also protects priceShown, which divides by the rate.
    return code.trimmed().size() == 3 && rate > 0;
}

double priceFromBox(double typed, const DocCurrency& currency)
{
    return currency.foreign() ? typed * currency.rate : typed;
}

QString priceShown(double unitPrice, const DocCurrency& currency)
{
    return lineRulesFixed2(currency.foreign() ? unitPrice / currency.rate : unitPrice);
}

bool priceMoved(double a, double b)
{
    // A hair under half a cent still counts, so 0.005 typed as a difference is never lost to
    // binary rounding.
    return std::fabs(a - b) >= 0.005 - 1e-9;
}

std::optional<BelowCost> belowCost(const RetailLine& line, double price,
                                   const QHash<qint64, double>& costByVariation)
{
    if (!line.variationId) {
        return std::nullopt;
    }
    const auto it = costByVariation.constFind(*line.variationId);
    if (it == costByVariation.constEnd()) {
        return std::nullopt;
    }
    const double cost = it.value();
    // Costs are compared without tax, so tax is taken out of an inclusive price first: 110 at 10%
    // counts as 100.
    const double exTax = line.taxInclusive && line.taxPercent > 0
                             ? price / (1 + line.taxPercent / 100.0)
                             : price;
    // Half a cent of slack keeps rounding from raising the question: at a cost of 10.00, 9.996
    // passes and 9.99 is below.
    if (exTax < cost - 0.005) {
        return BelowCost{cost, exTax};
    }
    return std::nullopt;
}

QString belowCostMessage(const RetailLine& line, const BelowCost& below)
{
    const double gap = below.cost - below.priceExTax;
    QString text = line.name + QStringLiteral("\n\nCost ") + RetailFmt::money(below.cost)
                   + QStringLiteral(" · selling at ") + RetailFmt::money(below.priceExTax)
                   + QStringLiteral(" each, excluding tax.\n\nThat is ") + RetailFmt::money(gap)
                   + QStringLiteral(" under cost");
    // The total is added only above one unit: cost 10, price 8 and quantity 3 give a gap of 2 each
    // and 6 in all. A fractional quantity is written with two decimals, so 2.5 reads "2.50".
    if (line.quantity > 1) {
        const bool whole = line.quantity == std::floor(line.quantity);
        text += QStringLiteral(", ") + RetailFmt::money(gap * line.quantity)
                + QStringLiteral(" over ")
                + (whole ? QString::number(static_cast<qint64>(line.quantity))
                         : lineRulesFixed2(line.quantity))
                + QStringLiteral(" units");
    }
    return text + QStringLiteral(". Sell anyway?");
}

QString discountLabel(const std::optional<QVariantMap>& meta)
{
    const QVariantMap m = meta.value_or(QVariantMap{});
    const QVariant typeValue = m.value(QStringLiteral("discount_type"));
    const QString type = typeValue.isNull() ? QString() : typeValue.toString();
    // An unreadable amount comes back as 0 and so ends in the dash below.
    const double amount = lineRulesNumber(m.value(QStringLiteral("discount_amount")), nullptr);
    if (!(amount > 0) || type.isEmpty()) {
        return QStringLiteral("—");
    }
    if (type == QStringLiteral("percentage")) {
        QString t = lineRulesFixed2(amount);
        if (t.endsWith(QStringLiteral(".00"))) {
            t.chop(3);
        }
        return t + QLatin1Char('%');
    }
    return RetailFmt::money(amount);
}

std::optional<double> fixedToPercentUnderIncTax(const QString& ownBasis, const QString& type,
                                                double value, const RetailLine& line)
{
    // The negated comparisons also turn away NaN, and the unit price has to be above 0 because the
    // percentage is taken of it.
    if (ownBasis != QStringLiteral("exclusive") || type != QStringLiteral("fixed") || !(value > 0)
        || !(line.taxPercent > 0) || !(line.unitPrice > 0)) {
        return std::nullopt;
    }
    return AmountsIncludeTax::percentOf(value, line.unitPrice);
}

QString unitOf(const RetailLine& line, const QList<QVariantMap>& catalog)
{
    for (const QVariantMap& row : catalog) {
        // The variation decides when the line has one; the product id is compared only for a line
        // without a variation.
        const bool match =
            line.variationId ? lineRulesInt(row.value(QStringLiteral("var_id"))) == line.variationId
                             : (line.productId
                                && lineRulesInt(row.value(QStringLiteral("product_id")))
                                       == line.productId);
        if (match) {
            return row.value(QStringLiteral("unit_name")).toString().trimmed();
        }
    }
    return {};
}

QString unitNoun(const QList<RetailLine>& lines, const QList<QVariantMap>& catalog)
{
    const QString units = QStringLiteral("units");
    QString seen;
    for (const RetailLine& line : lines) {
        const QString u = unitOf(line, catalog);
        // One line with no unit or a different one settles it: kg and kg give "kg", kg and box
        // give "units".
        if (u.isEmpty() || (!seen.isEmpty() && u != seen)) {
            return units;
        }
        seen = u;
    }
    return seen.isEmpty() ? units : seen;
}

QString lineNameFor(const QVariantMap& saleLine, const QList<QVariantMap>& catalog)
{
    const QString fallback = QStringLiteral("Item");
    const auto varId = lineRulesInt(saleLine.value(QStringLiteral("variation_id")));
    if (!varId) {
        return fallback;
    }
    for (const QVariantMap& row : catalog) {
        if (lineRulesInt(row.value(QStringLiteral("var_id"))) != varId) {
            continue;
        }
        const QString name = row.value(QStringLiteral("name")).toString();
        const QString varName = row.value(QStringLiteral("var_name")).toString().trimmed();
        // Placeholder variation names are left off: "Shirt" with "Red" gives "Shirt - Red", while
        // "Default" gives just "Shirt".
        if (varName.isEmpty() || varName.contains(QStringLiteral("default"), Qt::CaseInsensitive)
            || varName.compare(QStringLiteral("dummy"), Qt::CaseInsensitive) == 0) {
            return name;
        }
        return name + QStringLiteral(" - ") + varName;
    }
    return fallback;
}

QString footerLeft(int lineCount, double quantity, const QString& noun)
{
    return QString::number(lineCount) + QStringLiteral(" lines · ") + RetailFmt::qty(quantity)
           + QLatin1Char(' ') + noun;
}

QString StockChip::text() const
{
    return all.isEmpty() ? here + suffix : here + QStringLiteral(" / ") + all + suffix;
}

std::optional<StockChip> stockChip(const QVariantMap& row)
{
    bool hereOk = false;
    bool allOk = false;
    double here = lineRulesNumber(row.value(QStringLiteral("qty_here")), &hereOk);
    double all = lineRulesNumber(row.value(QStringLiteral("qty_all")), &allOk);
    if (!hereOk && !allOk) {
        return std::nullopt;
    }
    if (!hereOk) {
        here = 0;
    }
    // With only the figure here, the total is taken as equal, so the chip reads "in stock". With
    // only the total, the figure here counts as 0 and the chip turns amber.
    if (!allOk) {
        all = here;
    }
    StockChip chip;
    chip.here = RetailFmt::qty(here);
    chip.amber = !(here > 0);
    if (std::fabs(all - here) > 0.0001) {
        chip.all = RetailFmt::qty(all);
        chip.suffix = QStringLiteral(" here/all");
    } else {
        chip.suffix = QStringLiteral(" in stock");
    }
    return chip;
}

QString trimNum(double x)
{
    // Below 9e15 a double holds whole numbers exactly and the cast fits; larger values, infinity
    // and NaN take the general form.
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9e15) {
        return QString::number(static_cast<qint64>(x));
    }
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

double gridEntryQuantity(std::optional<double> quantityBefore, double cell)
{
    // Adding 1.5 to a line that held 2 gives 3.5; for a line the add has just opened, the result
    // is the cell itself.
    return qtyNormalise(quantityBefore.value_or(0) + cell);
}

bool LineCommitGate::admit(Via via, const QString& field, qint64 serial, const QString& text)
{
    const QString key = field + QLatin1Char('_') + QString::number(serial);
    if (via == Via::Enter) {
        // Keyed by field and serial, such as "price_7", so a price and a quantity on the same line
        // do not cancel each other. A later Enter replaces the stored text.
        m_afterEnter.insert(key, text);
        return true;
    }
    const auto it = m_afterEnter.find(key);
    if (it == m_afterEnter.end()) {
        return true;
    }
    // Compared before the erase, which invalidates the iterator. The entry is used up either way:
    // after Enter with "12", the first focus loss with "12" is dropped and a second one runs.
    const bool same = it.value() == text;
    m_afterEnter.erase(it);
    return !same;
}

} // namespace invoice_lines
