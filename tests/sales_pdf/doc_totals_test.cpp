// The money figures of a saved sale worked out from the sale map alone: shipping tax inferred
// from the leftover, the rate that explains a tax, the tax rows and what is paid and refunded.
#include "retail/print/invoice_doc_totals.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace invoice_doc_totals;

// A rate is a group exactly when it has members. That is read before the list is moved into the
// rate, since a moved-from list can no longer be relied on to tell.
TaxRateInfo rate(qint64 id, const QString& name, double percent, QList<TaxRateInfo> members = {})
{
    TaxRateInfo r;
    r.id = id;
    r.name = name;
    r.percent = percent;
    r.isGroup = !members.isEmpty();
    r.members = std::move(members);
    return r;
}

// Keyed by id, so a later rate with the same id replaces the earlier one. Members of a group get
// no key of their own unless they are also listed by themselves.
QHash<qint64, TaxRateInfo> ratesOf(const QList<TaxRateInfo>& list)
{
    QHash<qint64, TaxRateInfo> rates;
    for (const TaxRateInfo& r : list) {
        rates.insert(r.id, r);
    }
    return rates;
}

// One counted line: quantity 1 at `price` before tax with `tax` on it, under `taxId` when given.
QJsonObject line(double price, double tax, std::optional<qint64> taxId = std::nullopt)
{
    // Numbers are written as text with four decimals, so the code under test has to parse them: a
    // price of 100 with 13 tax gives "113.0000" including tax.
    QJsonObject l{{"quantity", "1.0000"},
                  {"unit_price", QString::number(price, 'f', 4)},
                  {"unit_price_inc_tax", QString::number(price + tax, 'f', 4)},
                  {"item_tax", QString::number(tax, 'f', 4)}};
    // Without a rate the key is left out altogether, which differs from a tax_id of 0.
    if (taxId) {
        l.insert("tax_id", *taxId);
    }
    return l;
}

// A sale of 100.00 taxed 13 % under rate 4, with 10.00 shipping, totalling 123.00 + `leftover`.
QJsonObject shippedSale(double leftover)
{
    // 123 is the goods 100, their tax 13 and the shipping 10, so whatever is added is exactly what
    // those parts cannot account for.
    return QJsonObject{{"sell_lines", QJsonArray{line(100, 13, 4)}},
                       {"shipping_charges", "10.0000"},
                       {"final_total", QString::number(123 + leftover, 'f', 4)}};
}

TEST(DocTotals, TheLeftoverIsShippingTaxOrAnAdjustment)
{
    const auto hst = ratesOf({rate(4, "HST", 13)});
    struct Case {
        double leftover;
        QHash<qint64, TaxRateInfo> rates;
        double shippingTax;
        double adjustment;
    };
    // With 10.00 of shipping, 1.30 is exactly 13 % and becomes shipping tax. 1.50 would be 15 %,
    // which HST does not explain, so it turns into an adjustment once rates are known. Without
    // rates, 1.50 is just within the limit and 1.55 is past it. A negative leftover is an
    // adjustment.
    const QList<Case> cases{
        {0, hst, 0, 0},         {1.30, hst, 1.30, 0},
        {1.70, hst, 0, 1.70},                         // above 16 % of the shipping
        {1.50, {}, 1.50, 0},                          // no rates: at most 15 % is still taken
        {1.55, {}, 0, 1.55},    {1.50, hst, 0, 1.50}, // rates that do not explain it
        {-0.01, hst, 0, -0.01},
    };
    for (const Case& c : cases) {
        const InvoiceDocTotals t = invoiceDocTotals(shippedSale(c.leftover), c.rates);
        EXPECT_NEAR(t.shippingTax, c.shippingTax, 1e-9) << c.leftover;
        EXPECT_NEAR(t.adjustment, c.adjustment, 1e-9) << c.leftover;
        EXPECT_DOUBLE_EQ(t.subtotal, 100);
        EXPECT_DOUBLE_EQ(t.lineTax, 13);
    }
    // The explaining rate takes the shipping into its row.
    const InvoiceDocTotals t = invoiceDocTotals(shippedSale(1.30), hst);
    // The line and the shipping share the HST row: base 100 + 10 = 110.00, tax 13.00 + 1.30 =
    // 14.30.
    ASSERT_EQ(t.taxRows.size(), 1);
    EXPECT_EQ(t.taxRows[0].name, "HST");
    EXPECT_DOUBLE_EQ(t.taxRows[0].base, 110.00);
    EXPECT_DOUBLE_EQ(t.taxRows[0].tax, 14.30);
    EXPECT_TRUE(t.canSplitTax());

    // Only the shipping's own row when the lines carry no rate.
    QJsonObject untaxed{{"sell_lines", QJsonArray{line(100, 0)}},
                        {"shipping_charges", "10"},
                        {"final_total", "111.30"}};
    // 111.30 - 100 - 10 leaves 1.30, again 13 % of the shipping. The untaxed line adds nothing to
    // the row, so its base is 10.00 and not 110.00.
    const InvoiceDocTotals s = invoiceDocTotals(untaxed, hst);
    ASSERT_EQ(s.taxRows.size(), 1);
    EXPECT_DOUBLE_EQ(s.taxRows[0].base, 10.00);
    EXPECT_DOUBLE_EQ(s.taxRows[0].tax, 1.30);
}

TEST(DocTotals, DiscountsTipsChildLinesAndPayments)
{
    QJsonObject sale{
        {"sell_lines", QJsonArray{line(61.70, 0), line(61.70, 0), "not a line",
                                  QJsonObject{{"children_type", " modifier "},
                                              {"quantity", "1"},
                                              {"unit_price", "5.00"}}}},
        {"discount_amount", "10"},
        {"discount_type", "percentage"},
        {"tip", "2.00"},
        {"final_total", "114.06"},
        {"payment_lines",
         QJsonArray{QJsonObject{{"amount", "50"}, {"surcharge", "0.50"}},
                    QJsonObject{{"amount", "10"}, {"is_return", true}, {"surcharge", "0.50"}},
                    QJsonObject{{"amount", "1"}, {"is_return", 1}},
                    QJsonObject{{"amount", "2"}, {"is_return", "1"}},
                    QJsonObject{{"amount", "4"}, {"is_return", "true"}},
                    QJsonObject{{"amount", "20"}, {"is_return", false}},
                    QJsonObject{{"amount", "30"}, {"is_return", 0}, {"surcharge", "n/a"}}}}};
    // The text entry and the modifier line are skipped, leaving 2 x 61.70 = 123.40, less 10 % =
    // 12.34. Adding the tip of 2 and surcharges of 1 gives 114.06, the stated total, so there is
    // no adjustment.
    const InvoiceDocTotals t = invoiceDocTotals(sale, {});
    EXPECT_DOUBLE_EQ(t.subtotal, 123.40);
    EXPECT_DOUBLE_EQ(t.discount, 12.34);
    EXPECT_DOUBLE_EQ(t.tip, 2);
    // The surcharge on the returned payment counts too, 0.50 + 0.50, and "n/a" reads as 0.
    EXPECT_DOUBLE_EQ(t.surcharge, 1);
    // Paid is 50 + 20 + 30. The return flag holds as true, 1, "1" or "true", so 10 + 1 + 2 + 4 =
    // 17 went back, and the balance is 114.06 - (100 - 17) = 31.06.
    EXPECT_DOUBLE_EQ(t.paid, 100);
    EXPECT_DOUBLE_EQ(t.returned, 17);
    EXPECT_NEAR(t.adjustment, 0, 1e-9);
    EXPECT_DOUBLE_EQ(t.balanceDue(), 31.06);
    EXPECT_TRUE(t.taxRows.isEmpty());
    EXPECT_FALSE(t.canSplitTax());

    // The same 10 is now an amount of money, and it is read that way too when the type is absent.
    sale["discount_type"] = "fixed";
    EXPECT_DOUBLE_EQ(invoiceDocTotals(sale, {}).discount, 10);
    sale.remove("discount_type");
    EXPECT_DOUBLE_EQ(invoiceDocTotals(sale, {}).discount, 10);

    // What was handed back is taken off what was paid: 100 - (120 - 20) = 0. Without that, the
    // sale would look overpaid by 20.
    InvoiceDocTotals due;
    due.total = 100;
    due.paid = 120;
    due.returned = 20;
    EXPECT_DOUBLE_EQ(due.balanceDue(), 0);
    // A sell_lines that is not an array counts as no lines, and a missing final_total gives 0.
    EXPECT_DOUBLE_EQ(invoiceDocTotals(QJsonObject{{"sell_lines", "x"}}, {}).total, 0);
}

TEST(DocTotals, TheRateThatExplainsATax)
{
    // Rates 3 and 7 are both 5 %, so the tax alone cannot tell them apart and the order of
    // preference decides. QHash keeps no fixed order, so a tie has to be settled by a rule and not
    // by which rate comes up first.
    const auto rates = ratesOf({rate(3, "GST", 5), rate(7, "GST B", 5), rate(9, "Zero", 0),
                                rate(12, "GST+PST", 12, {rate(3, "GST", 5), rate(8, "PST", 7)}),
                                rate(8, "PST", 7)});
    EXPECT_EQ(rateProducing(rates, std::nullopt, {}, 10, 0.50)->id, 3);
    // The rates in this list, those the sale's lines use, go before the rest: 7 wins here over 3.
    EXPECT_EQ(rateProducing(rates, std::nullopt, {7}, 10, 0.50)->id, 7);
    EXPECT_EQ(rateProducing(rates, std::nullopt, {3, 7}, 10, 0.50)->id, 3);
    // 5 % of 10 is 0.50, so a tax of 0.51 still fits: a cent of difference is allowed.
    EXPECT_EQ(rateProducing(rates, 7, {3}, 10, 0.51)->id, 7) << "the preferred rate fits";
    EXPECT_FALSE(rateProducing(rates, 9, {}, 10, 0).has_value()) << "no rate of 0";
    EXPECT_EQ(rateProducing(rates, std::nullopt, {}, 10, 1.20)->id, 12) << "a group, last";
    // A base of zero or less finds no rate, even where the percent would fit, as -0.5 on -10 does
    // at 5 %.
    EXPECT_FALSE(rateProducing(rates, std::nullopt, {}, 0, 0).has_value());
    EXPECT_FALSE(rateProducing(rates, std::nullopt, {}, -10, -0.5).has_value());
    EXPECT_FALSE(rateProducing(rates, std::nullopt, {}, 10, 0.80).has_value());

    // In a sale: the lines' own 5 % wins the shipping; a named shipping rate first.
    QJsonObject sale{{"sell_lines", QJsonArray{line(100, 5, 7)}},
                     {"shipping_charges", "10"},
                     {"final_total", "115.50"}};
    // 115.50 - 100 - 5 - 10 leaves 0.50, which both 5 % rates explain. The line's rate 7 takes it,
    // so goods and shipping share one row with a base of 110.
    EXPECT_EQ(invoiceDocTotals(sale, rates).taxRows.size(), 1);
    EXPECT_DOUBLE_EQ(invoiceDocTotals(sale, rates).taxRows[0].base, 110);
    // The named rate, given as text, outranks the line's rate 7: the shipping moves to a row of
    // its own under rate 3, with the same tax of 0.50.
    sale["shipping_tax_id"] = "3";
    const InvoiceDocTotals named = invoiceDocTotals(sale, rates);
    ASSERT_EQ(named.taxRows.size(), 2);
    EXPECT_DOUBLE_EQ(named.shippingTax, 0.50);
}

TEST(DocTotals, TaxRowsAreReconciledWhenCloseEnough)
{
    // Rows that add up to 0.03 more than was charged: not on two rows, yes on four.
    const auto rates =
        ratesOf({rate(1, "A", 10), rate(2, "B", 20), rate(3, "C", 30), rate(4, "D", 40)});
    // The rows are worked out from base and percent: 1.00 + 2.00 = 3.00, against 2.97 charged.
    // They are left as they are, and canSplitTax tells the caller not to show them as a split of
    // the tax.
    const QJsonObject two{{"sell_lines", QJsonArray{line(10, 1, 1), line(10, 1.97, 2)}},
                          {"final_total", "22.97"}};
    const InvoiceDocTotals t2 = invoiceDocTotals(two, rates);
    ASSERT_EQ(t2.taxRows.size(), 2);
    EXPECT_DOUBLE_EQ(t2.taxRows[0].tax + t2.taxRows[1].tax, 3.00);
    EXPECT_FALSE(t2.canSplitTax());

    // Here the rows come to 10.00 against 9.97, the same 0.03 apart, but the difference allowed
    // grows with the number of rows, so they are brought down to the tax charged.
    const QJsonObject four{{"sell_lines", QJsonArray{line(10, 1, 1), line(10, 2, 2), line(10, 3, 3),
                                                     line(10, 3.97, 4)}},
                           {"final_total", "49.97"}};
    const InvoiceDocTotals t4 = invoiceDocTotals(four, rates);
    ASSERT_EQ(t4.taxRows.size(), 4);
    double sum = 0;
    for (const TaxBreakdownRow& r : t4.taxRows) {
        sum += r.tax;
    }
    EXPECT_NEAR(sum, 9.97, 1e-9);
    EXPECT_TRUE(t4.canSplitTax());

    // A group's line goes to its members, each a row.
    const auto grouped = ratesOf({rate(12, "G", 12, {rate(3, "GST", 5), rate(8, "PST", 7)})});
    // The two members come from inside the group, as neither has an entry of its own in the map:
    // 100 at 5 % and at 7 % gives 5 and 7, which already add up to the 12 charged.
    const InvoiceDocTotals g = invoiceDocTotals(
        QJsonObject{{"sell_lines", QJsonArray{line(100, 12, 12)}}, {"final_total", "112"}},
        grouped);
    ASSERT_EQ(g.taxRows.size(), 2);
    EXPECT_EQ(g.taxRows[0].name, "GST");
    EXPECT_DOUBLE_EQ(g.taxRows[0].tax, 5);
    EXPECT_DOUBLE_EQ(g.taxRows[1].tax, 7);
    EXPECT_TRUE(g.canSplitTax());
}

} // namespace
