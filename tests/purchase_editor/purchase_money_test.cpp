// The money of supplier documents: line and bill discounts, tax, shipping and the totals card.
#include "retail/purchases/purchase_discount.h"
#include "retail/purchases/purchase_totals.h"
#include "retail/widgets/tax_breakdown_view.h"

#include <gtest/gtest.h>

namespace {

using purchase_discount::billDiscountMoney;
using purchase_discount::netUnitCost;
using purchase_discount::typedNumber;

// The catalogue handed to purchaseTotals holds two rates, id 1 at 5 % and id 2 at 13 %. An id
// outside these two, such as 977 further down, is an unresolved rate for the tests.
QHash<qint64, TaxRateInfo> rates()
{
    QHash<qint64, TaxRateInfo> r;
    const auto rate = [&r](qint64 id, const char* name, double pct) {
        TaxRateInfo info;
        info.id = id;
        info.name = QString::fromLatin1(name);
        info.percent = pct;
        r.insert(id, info);
    };
    rate(1, "GST", 5);
    rate(2, "HST", 13);
    return r;
}

// The percentage travels on the line beside the rate id, so tax can be worked out even when the id
// is not in rates(). With both left out, the line carries no tax.
PurchaseMoneyLine line(double qty, double cost, std::optional<qint64> taxId = {}, double pct = 0)
{
    PurchaseMoneyLine l;
    l.qty = qty;
    l.cost = cost;
    l.taxRateId = taxId;
    l.taxPct = pct;
    return l;
}

// Keeps only the labels, in row order, so a test can ask whether a row is shown without fixing its
// position or its amount.
QStringList labels(const QList<PurchaseTotalsRow>& rows)
{
    QStringList out;
    for (const PurchaseTotalsRow& r : rows) {
        out << r.label;
    }
    return out;
}

} // namespace

TEST(PurchaseMoney, NetUnitCostNeverGoesBelowZero)
{
    struct Case {
        const char* type;
        double amount, cost, net;
    } cases[] = {
        {"percentage", 10, 10.00, 9.00}, {"percentage", 150, 10.00, 0}, // above 100 is held at 100
        {"fixed", 2.5, 10.00, 7.50},                                    // off every unit
        {"fixed", 12, 10.00, 0},                                        // larger than the cost
        {"fixed", 0, 10.00, 10.00},                                     // no discount
        {"percentage", 10, 0, 0},                                       // nothing to discount
        {"fixed", -3, 10.00, 10.00},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(netUnitCost(QString::fromLatin1(c.type), c.amount, c.cost), c.net)
            << c.type << " " << c.amount << " off " << c.cost;
    }
}

// Text that is no number, and a null string, read as 0 instead of failing, so an unfinished field
// counts as nothing entered. Outer spaces are dropped along with the commas.
TEST(PurchaseMoney, TypedNumbersDropThousandsCommas)
{
    EXPECT_DOUBLE_EQ(typedNumber(QStringLiteral(" 1,250.5 ")), 1250.5);
    EXPECT_DOUBLE_EQ(typedNumber(QStringLiteral("1,000")), 1000);
    EXPECT_DOUBLE_EQ(typedNumber(QStringLiteral("ten")), 0);
    EXPECT_DOUBLE_EQ(typedNumber(QString()), 0);
}

TEST(PurchaseMoney, BillDiscountIsCappedAtTheGoods)
{
    // 12.5 % of 99.99 is 12.49875, which is rounded to the cent here. A share above 100 % cannot
    // exceed the goods: 120 % of 80 stays at 80.
    EXPECT_DOUBLE_EQ(billDiscountMoney(QStringLiteral("percentage"), 12.5, 99.99), 12.50);
    EXPECT_DOUBLE_EQ(billDiscountMoney(QStringLiteral("percentage"), 120, 80), 80);
    EXPECT_DOUBLE_EQ(billDiscountMoney(QStringLiteral("fixed"), 150, 99.99), 99.99);
    // With no goods there is nothing to cap against, so a fixed discount passes through as given,
    // not even rounded. A document holding only expense lines relies on this.
    EXPECT_DOUBLE_EQ(billDiscountMoney(QStringLiteral("fixed"), 30.004, 0), 30.004);
    EXPECT_DOUBLE_EQ(billDiscountMoney(QStringLiteral("fixed"), 0, 50), 0);
}

TEST(PurchaseMoney, PercentBillDiscountComesOffAfterTax)
{
    PurchaseMoneyInput in;
    in.lines = {line(1, 99.99, 2, 13)};
    in.discountText = QStringLiteral("12.5");
    in.discountIsPct = true;
    // Tax stays unrounded at 12.9987 and the discount is already in cents. Only the sum, 100.4887,
    // is brought to the cent, which gives 100.49; rounding the tax earlier would change what the
    // breakdown is compared with.
    const PurchaseTotals t = purchaseTotals(in, rates());
    EXPECT_DOUBLE_EQ(t.discount, 12.50);
    EXPECT_NEAR(t.tax, 99.99 * 0.13, 1e-9); // on the goods before the discount
    EXPECT_DOUBLE_EQ(t.grand, 100.49);      // 99.99 - 12.50 + 12.9987
    ASSERT_EQ(t.taxRows.size(), 1);
    EXPECT_DOUBLE_EQ(t.taxRows.first().base, 99.99);

    const QStringList shown = labels(purchaseTotalsRows(t, false));
    EXPECT_TRUE(shown.contains("Discount"));
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "Tax is charged on $99.99 — the discount comes off after it. If your vendor discounted "
        "before tax, enter the reduced unit costs instead.")));
}

TEST(PurchaseMoney, LineDiscountsShowAsGoodsLessItemDiscounts)
{
    PurchaseMoneyInput in;
    PurchaseMoneyLine off = line(3, 10.00);
    off.discountType = QStringLiteral("fixed");
    off.discountAmount = 1.01; // off each unit
    in.lines = {off, line(1, 5.00)};
    // The list value is 3 × 10.00 + 5.00 = 35.00. The net is 3 × 8.99 + 5.00 = 31.97, and the
    // difference of 3.03 is the 1.01 taken from each of three units.
    const PurchaseTotals t = purchaseTotals(in, rates());
    EXPECT_DOUBLE_EQ(t.listSubtotal, 35.00);
    EXPECT_NEAR(t.subtotal, 31.97, 1e-9);
    EXPECT_DOUBLE_EQ(t.itemDiscount, 3.03);
    // The second argument selects the wording of a purchase order, hence "ORDER TOTAL" in the last
    // row. The size is asserted first because the rows are then read by index.
    const QList<PurchaseTotalsRow> rows = purchaseTotalsRows(t, true);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0],
              (PurchaseTotalsRow{PurchaseTotalsRow::Kind::Plain, "Goods · 2 lines", "$35.00"}));
    EXPECT_EQ(rows[1],
              (PurchaseTotalsRow{PurchaseTotalsRow::Kind::Plain, "Item discounts", "−$3.03"}));
    EXPECT_EQ(rows[2].label, "Subtotal");
    EXPECT_EQ(rows.last(),
              (PurchaseTotalsRow{PurchaseTotalsRow::Kind::Grand, "ORDER TOTAL", "$31.97"}));
}

TEST(PurchaseMoney, ShippingTaxOnlyWithARate)
{
    PurchaseMoneyInput in;
    in.lines = {line(1, 10.00)};
    in.shippingText = QStringLiteral("20");
    // The rate is still unset, so shipping of 20 adds no tax and its label says so. The card keeps
    // its tax heading and explains the absence of tax instead of leaving the part out.
    PurchaseTotals t = purchaseTotals(in, rates());
    EXPECT_DOUBLE_EQ(t.tax, 0);
    EXPECT_TRUE(labels(purchaseTotalsRows(t, false)).contains("Shipping (untaxed)"));
    EXPECT_TRUE(labels(purchaseTotalsRows(t, false)).contains("No tax on these lines."));
    EXPECT_TRUE(labels(purchaseTotalsRows(t, false)).contains("Tax (GST / PST)"));

    in.shippingTaxId = 1;
    in.shippingTaxPct = 5;
    // The same input is computed again with 5 % on shipping: 20.00 gives 1.00 of tax, and 10.00 +
    // 20.00 + 1.00 makes 31.00. The taxable base is 20.00 because the goods line has no rate.
    t = purchaseTotals(in, rates());
    EXPECT_DOUBLE_EQ(t.tax, 1.00);
    EXPECT_DOUBLE_EQ(t.grand, 31.00);
    ASSERT_EQ(t.taxRows.size(), 1);
    EXPECT_EQ(t.taxRows.first().name, "GST");
    EXPECT_DOUBLE_EQ(t.taxRows.first().base, 20.00);
    EXPECT_TRUE(labels(purchaseTotalsRows(t, false)).contains("Shipping"));
}

TEST(PurchaseMoney, AnUnresolvedRateStillTaxesButCollapsesTheBreakdown)
{
    PurchaseMoneyInput in;
    in.lines = {line(1, 10.00, 2, 13), line(1, 10.00, 977, 13)}; // 977: not in the catalogue
    // Both lines are taxed from their own 13 %, 1.30 each. The unknown id gets no breakdown row,
    // so the one row cannot explain the full 2.60; the view then falls back to a single line named
    // "Tax" rather than show parts that do not add up.
    const PurchaseTotals t = purchaseTotals(in, rates());
    EXPECT_NEAR(t.tax, 2.60, 1e-9);
    EXPECT_DOUBLE_EQ(t.grand, 22.60);
    ASSERT_EQ(t.taxRows.size(), 1);
    EXPECT_FALSE(TaxBreakdownView::canSplit(t.taxRows, t.tax));
    const QList<TaxBreakdownLine> shown = TaxBreakdownView::linesFor(t.taxRows, t.tax);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().label, "Tax");
}

TEST(PurchaseMoney, ExpenseLinesOnBillsOnlyAndTheTotalNeverNegative)
{
    ExpenseLine::Params filled;
    filled.accountId = 41;
    filled.amount = 40.00;
    filled.taxId = 1;
    filled.taxPct = 5;
    filled.taxChosen = true;
    PurchaseMoneyInput in;
    in.expenseLines = {std::make_shared<ExpenseLine>(false, filled),
                       std::make_shared<ExpenseLine>(false)}; // blank: does not count
    in.discountText = QStringLiteral("100");
    // Goods are zero, so the discount of 100 is not capped. Expenses of 40.00 plus 2.00 tax less
    // 100 would be -58.00, and the grand total is held at 0.
    PurchaseTotals t = purchaseTotals(in, rates());
    EXPECT_EQ(t.filledExpenseLines, 1);
    EXPECT_DOUBLE_EQ(t.acct.net, 40.00);
    EXPECT_DOUBLE_EQ(t.discount, 100); // no goods: taken whole
    EXPECT_DOUBLE_EQ(t.grand, 0);
    EXPECT_TRUE(labels(purchaseTotalsRows(t, false)).contains("Expenses · 1 line"));

    // The lines and the discount text stay in the input. Marking it as an order is enough to make
    // the expense lines, their tax and the discount row disappear.
    in.isPo = true;
    t = purchaseTotals(in, rates());
    EXPECT_EQ(t.filledExpenseLines, 0);
    EXPECT_DOUBLE_EQ(t.tax, 0);
    EXPECT_FALSE(labels(purchaseTotalsRows(t, true)).contains("Discount"));
}
