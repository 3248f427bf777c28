/*
 * Works out the money of a supplier bill or purchase order, then turns the figures into display
 * rows. purchaseTotals goes through the item lines, the bill discount, the shipping and the filled
 * expense lines, and gathers the amounts that have a tax rate id into one list for
 * buildTaxBreakdown. purchaseTotalsRows does no further sums: it reads a finished PurchaseTotals,
 * picks the rows worth showing and formats them. Its isPo has to match the isPo the totals were
 * worked out with.
 */
#include "retail/purchases/purchase_totals.h"

#include "retail/purchases/purchase_discount.h"
#include "retail/services/retail_fmt.h"
#include "utils/money.h"

#include <QtGlobal>

namespace {

constexpr double kShown = 0.005; // a figure above half a cent shows

} // namespace

// A discount of 0 or less, or one without a type, leaves the cost as typed, so a half-entered
// discount changes nothing.
double PurchaseMoneyLine::netCost() const
{
    if (discountAmount <= 0 || discountType.isEmpty()) {
        return cost;
    }
    return purchase_discount::netUnitCost(discountType, discountAmount, cost);
}

// An account alone is enough, so a line with an account and no amount counts. The amount is tested
// against 0 and not above it, so a negative one counts too.
bool expenseLineFilled(const ExpenseLine& line)
{
    return line.accountId.has_value() || line.typed() != 0;
}

PurchaseTotals purchaseTotals(const PurchaseMoneyInput& in)
{
    return purchaseTotals(in, TaxCatalog::instance().rates());
}

PurchaseTotals purchaseTotals(const PurchaseMoneyInput& in, const QHash<qint64, TaxRateInfo>& rates)
{
    PurchaseTotals t;
    t.itemLines = int(in.lines.size());
    double lineTax = 0;
    QList<TaxableAmount> taxable;
    for (const PurchaseMoneyLine& line : in.lines) {
        const double net = line.qty * line.netCost();
        t.listSubtotal += line.qty * line.cost;
        t.subtotal += net;
        // The percentage comes from the line itself, not from `rates`: 2 × 10.00 at 5 % adds 1.00.
        // A line with a percentage but no rate id therefore adds to the tax total without entering
        // the breakdown's list.
        lineTax += net * line.taxPct / 100;
        if (line.taxRateId) {
            taxable.append({net, QVariant(*line.taxRateId)});
        }
    }
    // Rounding clears the tiny remainder that subtracting two sums of doubles can leave: 30.00 at
    // list less 27.00 net gives exactly 3.00.
    t.itemDiscount = money::roundCents(t.listSubtotal - t.subtotal);

    t.discountEntered = purchase_discount::typedNumber(in.discountText);
    if (t.discountEntered > 0) {
        // Expense lines never carry the bill discount: its base is the goods alone.
        t.discount = purchase_discount::billDiscountMoney(
            in.discountIsPct ? QStringLiteral("percentage") : QStringLiteral("fixed"),
            t.discountEntered, t.subtotal);
    }
    t.shipping = purchase_discount::typedNumber(in.shippingText);
    t.shippingTaxed = in.shippingTaxId.has_value();
    if (in.shippingTaxId) {
        t.freightTax = t.shipping * in.shippingTaxPct / 100;
        // Shipping too small to show gets no breakdown entry, though its tax is still part of
        // freightTax.
        if (t.shipping > kShown) {
            taxable.append({t.shipping, QVariant(*in.shippingTaxId)});
        }
    }
    if (!in.isPo) {
        ExpenseLines filled;
        for (const auto& line : in.expenseLines) {
            // An entry can be null, so the pointer is tested before it is read.
            if (line && expenseLineFilled(*line)) {
                filled.append(line);
                if (line->taxId) {
                    taxable.append({line->amount(), QVariant(*line->taxId)});
                }
            }
        }
        t.filledExpenseLines = int(filled.size());
        t.acct = expenseTotals(filled);
    }
    t.tax = lineTax + t.freightTax + t.acct.tax;
    // Tax was worked out before the discount is taken off: goods 100, discount 10, shipping 5, tax
    // 5 and expenses 20 give 120.00. The floor of 0 keeps a discount larger than everything else
    // from producing a negative total.
    t.grand =
        money::roundCents(qMax(0.0, t.subtotal - t.discount + t.shipping + t.tax + t.acct.net));
    t.taxRows = buildTaxBreakdown(taxable, rates);
    return t;
}

QString purchaseLineCount(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
}

QList<PurchaseTotalsRow> purchaseTotalsRows(const PurchaseTotals& t, bool isPo,
                                            const QString& vendor)
{
    using Kind = PurchaseTotalsRow::Kind;
    QList<PurchaseTotalsRow> rows;
    const bool itemized = t.itemDiscount > kShown;
    // The line count sits on the first row of the card, so it moves from "Subtotal" to "Goods"
    // when item discounts are listed.
    if (itemized) {
        rows.append({Kind::Plain, QStringLiteral("Goods · ") + purchaseLineCount(t.itemLines),
                     RetailFmt::money(t.listSubtotal)});
        rows.append({Kind::Plain, QStringLiteral("Item discounts"),
                     QStringLiteral("−") + RetailFmt::money(t.itemDiscount)});
    }
    rows.append({Kind::Plain,
                 itemized ? QStringLiteral("Subtotal")
                          : QStringLiteral("Subtotal · ") + purchaseLineCount(t.itemLines),
                 RetailFmt::money(t.subtotal)});
    if (!isPo && t.filledExpenseLines > 0) {
        rows.append({Kind::Plain,
                     QStringLiteral("Expenses · ") + purchaseLineCount(t.filledExpenseLines),
                     RetailFmt::money(t.acct.net)});
    }
    if (!isPo && t.discount > kShown) {
        rows.append({Kind::Plain, QStringLiteral("Discount"),
                     QStringLiteral("−") + RetailFmt::money(t.discount)});
    }
    if (!isPo && t.shipping > kShown) {
        rows.append(
            {Kind::Plain,
             t.shippingTaxed ? QStringLiteral("Shipping") : QStringLiteral("Shipping (untaxed)"),
             RetailFmt::money(t.shipping)});
    }
    // Both branches add a row, so the card shows a tax figure even when it is 0.00. The breakdown
    // row has no label because PurchaseTotalsCard builds its own view from the totals.
    if (t.tax > kShown) {
        rows.append({Kind::TaxBreakdown, QString(), RetailFmt::money(t.tax)});
    } else {
        rows.append({Kind::Plain, QStringLiteral("Tax (GST / PST)"), RetailFmt::money(0)});
    }
    if (!isPo && t.itemLines > 0) {
        rows.append({Kind::LineTaxNote,
                     t.tax > kShown ? QStringLiteral("Each line carries its own rate.")
                                    : QStringLiteral("No tax on these lines."),
                     QString()});
    }
    // Goods of 100.00 at 5 % with a discount of 10.00 are taxed 5.00, not 4.50; the note explains
    // that difference, so it needs both figures to be visible.
    if (!isPo && t.discount > kShown && t.tax > kShown) {
        rows.append({Kind::Note,
                     QStringLiteral("Tax is charged on ") + RetailFmt::money(t.subtotal) +
                         QStringLiteral(" — the discount comes off after it. If your ") + vendor +
                         QStringLiteral(" discounted before tax, enter the reduced unit costs "
                                        "instead."),
                     QString()});
    }
    rows.append({Kind::Divider, QString(), QString()});
    rows.append({Kind::Grand, isPo ? QStringLiteral("ORDER TOTAL") : QStringLiteral("TOTAL"),
                 RetailFmt::money(t.grand)});
    return rows;
}
