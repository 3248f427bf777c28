// Foreign-currency figures of a tax invoice: which sales are foreign, a payment's foreign amount,
// and converting in whole cents so the printed parts add up to the stored foreign total.
#include "retail/print/invoice_templates/invoice_foreign_figures.h"
#include "utils/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using invoice_doc_totals::InvoiceDocTotals;

// Checks the arithmetic that turns home-currency figures into foreign ones, where the rate is home
// units per foreign unit and amounts are divided by it. The tests go from the bottom up: first
// rounding to whole cents, then sharing out a fixed total, then deciding whether a sale is foreign
// and what a payment is worth. The last two build FxFigures for a complete invoice from those
// pieces. The rule behind them is that the printed parts add up to the stored foreign total, even
// where a part then differs by a cent from its own conversion.
TEST(ForeignFigures, CentsAreReadFromTheDecimalAndRoundHalfAway)
{
    // 1.005 and 2.675 have no exact double and lie just below the half cent, so multiplying by 100
    // and rounding could give 100 and 267. The expected 101 and 268 come from rounding the decimal
    // as written. NaN gives 0.
    const struct {
        double value;
        qint64 cents;
    } cases[] = {{1.005, 101},
                 {-0.125, -13},
                 {0.29, 29},
                 {2.675, 268},
                 {1e-7, 0},
                 {-0.004, 0},
                 {10.0 / 3, 333},
                 {123456.785, 12345679},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(money::cents(c.value), c.cents) << c.value;
    }
}

TEST(ForeignFigures, PartsAddUpToTheTargetInWholeCents)
{
    // Each part is the difference between rounded running sums. For 10, 10, 10 at rate 3 the sums
    // are 3.33, 6.67 and 10.00, so the middle part becomes 3.34. A zero or negative rate gives a
    // zero for each part, so the list keeps its length.
    const struct {
        QList<double> parts;
        double rate;
        double target;
        QList<double> want;
    } cases[] = {
        {{10, 10, 10}, 3, 10.00, {3.33, 3.34, 3.33}},
        // The running sums give 16.67 and 16.66; the missing cent goes to the first of equals.
        {{50, 50}, 3, 33.34, {16.68, 16.66}},
        {{100, -10, 13.5}, 1.35, 76.67, {74.07, -7.40, 10.00}},
        // Three cents short of the stored total: the largest part takes them.
        {{100, -10, 13.5}, 1.35, 76.70, {74.10, -7.40, 10.00}},
        {{}, 3, 10, {}},
        {{5, 5}, 0, 10, {0, 0}},
        {{5, 5}, -2, 10, {0, 0}},
    };
    for (const auto& c : cases) {
        const QList<double> got = fxPartsExact(c.parts, c.rate, c.target);
        // Stops the test on a wrong length, because the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.want.size()) << c.rate << " " << c.target;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i], c.want[i]) << "part " << i << " of target " << c.target;
        }
    }
}

TEST(ForeignFigures, WhichSalesAreForeign)
{
    const auto sale = [](const QJsonValue& code, const QJsonValue& total, const QJsonValue& rate) {
        QJsonObject s;
        s.insert("fc_currency", code);
        s.insert("fc_amount", total);
        // Leaves the key out altogether, so the "no rate" case tests a missing field and not a
        // zero one.
        if (!rate.isUndefined()) {
            s.insert("fc_rate", rate);
        }
        return s;
    };
    // The code is trimmed and upper-cased, and the amounts may be strings or numbers.
    const std::optional<ForeignInvoice> usd =
        foreignInvoiceOf(sale(" usd ", "76.67", "1.35"), "CAD");
    ASSERT_TRUE(usd.has_value());
    EXPECT_EQ(usd->currency, "USD");
    EXPECT_DOUBLE_EQ(usd->rate, 1.35);
    EXPECT_DOUBLE_EQ(usd->total, 76.67);
    EXPECT_TRUE(foreignInvoiceOf(sale("EUR", -10.0, 1.5), "CAD").has_value())
        << "the total's magnitude counts";

    // Each row spoils one condition and keeps the others good, so a failure points at a single
    // rule. The total 0.004 rounds to 0 cents and so counts as no foreign total.
    const struct {
        const char* why;
        QJsonObject sale;
    } none[] = {
        {"four letters", sale("EURO", "10", "1.5")},
        {"NUL", sale("nul", "10", "1.5")},
        {"the home code", sale(" cad", "10", "1.5")},
        {"total below half a cent", sale("USD", "0.004", "1.35")},
        {"rate 0", sale("USD", "10", "0")},
        {"negative rate", sale("USD", "10", -1.35)},
        {"no rate", sale("USD", "10", QJsonValue::Undefined)},
        {"unreadable rate", sale("USD", "10", "abc")},
        {"no code", sale(QJsonValue::Null, "10", "1.35")},
    };
    for (const auto& c : none) {
        EXPECT_FALSE(foreignInvoiceOf(c.sale, "CAD").has_value()) << c.why;
    }
    EXPECT_TRUE(foreignInvoiceOf(sale("CAD", "10", "1"), "").has_value())
        << "with no home code known every code counts";
}

TEST(ForeignFigures, APaymentsOwnForeignAmountElseItsHomeAmountConverted)
{
    // A foreign amount that rounds to 0 cents gives way to the home amount: 13.50 / 1.35 = 10.00.
    // Only an absent or null fc_amount lets foreign_amount be used; an empty string still takes
    // its place and then counts as no amount, hence 10.00 and not 7.
    const struct {
        const char* why;
        QJsonObject payment;
        double rate;
        double want;
    } cases[] = {
        {"own amount too small", {{"fc_amount", "0.004"}, {"amount", "13.50"}}, 1.35, 10.00},
        {"own amount wins", {{"fc_amount", "12.00"}, {"amount", "99"}}, 1.35, 12.00},
        {"negative own amount", {{"fc_amount", -4.5}, {"amount", "99"}}, 1.35, -4.5},
        {"foreign_amount when fc_amount is absent",
         {{"foreign_amount", "7"}, {"amount", "99"}},
         1.35,
         7},
        {"foreign_amount when fc_amount is null",
         {{"fc_amount", QJsonValue::Null}, {"foreign_amount", "7"}, {"amount", "99"}},
         1.35,
         7},
        {"an empty fc_amount does not fall through",
         {{"fc_amount", ""}, {"foreign_amount", "7"}, {"amount", "13.50"}},
         1.35,
         10.00},
        {"no rate", {{"amount", "13.50"}}, 0, 0},
        {"nothing", {}, 1.35, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(fxPaymentAmount(c.payment, c.rate), c.want) << c.why;
    }
}

TaxInvoiceLine printed(double qty, double unitPrice, bool child = false)
{
    TaxInvoiceLine l;
    l.isChild = child;
    l.qty = qty;
    l.unitPrice = unitPrice;
    l.amount = qty * unitPrice;
    return l;
}

TEST(ForeignFigures, FiguresOfAnInvoiceWithChildLinesPaymentsAndARefund)
{
    // The home total is 100 - 10 + 13.5 = 103.5, and at 1.35 that is 76.67, the stored foreign
    // total.
    InvoiceDocTotals t;
    t.subtotal = 100;
    t.discount = 10;
    t.lineTax = 13.5;
    t.total = 103.5;
    // The parent lines come to 60 + 40 = 100, the subtotal, without the child's 0.50.
    const QList<TaxInvoiceLine> lines{printed(1, 60), printed(1, 0.5, true), printed(2, 20)};
    const QJsonArray payments{
        QJsonObject{{"amount", "67.50"}, {"fc_amount", "50.00"}, {"is_return", 0}},
        QJsonObject{{"amount", "13.50"}, {"is_return", "true"}}, "not a payment"};
    const FxFigures f = FxFigures::of(ForeignInvoice{"USD", 1.35, 76.67}, t, lines, payments);

    EXPECT_DOUBLE_EQ(f.subtotal, 74.07);
    EXPECT_DOUBLE_EQ(f.discount, 7.40);
    EXPECT_DOUBLE_EQ(f.tax, 10.00);
    EXPECT_TRUE(f.taxes.isEmpty()) << "no rows to split the tax over";
    EXPECT_DOUBLE_EQ(f.total, 76.67);
    // The parent lines share the foreign subtotal exactly; the child line takes no part.
    ASSERT_EQ(f.lineAmounts.size(), 3);
    EXPECT_DOUBLE_EQ(f.lineAmounts[0], 44.44);
    EXPECT_DOUBLE_EQ(f.lineAmounts[1], 0);
    EXPECT_DOUBLE_EQ(f.lineAmounts[2], 29.63);
    // A unit price is converted by itself: 20 / 1.35 = 14.81, while half of the line's 29.63 would
    // be 14.815.
    EXPECT_EQ(f.unitPrices, (QList<double>{44.44, 0, 14.81}));
    EXPECT_DOUBLE_EQ(f.paid, 50);
    EXPECT_DOUBLE_EQ(f.refunded, 10);
    // A refund raises what is owed again: 76.67 - 50 + 10 = 36.67. The payment entry that is not
    // an object adds nothing.
    EXPECT_DOUBLE_EQ(f.balance(), 36.67);
    EXPECT_EQ(f.money(1234.5), "USD 1,234.50");
    EXPECT_EQ(f.money(-5), "USD -5.00");
    // An amount that rounds to zero loses its minus sign.
    EXPECT_EQ(f.money(-0.001), "USD 0.00");

    const FxFigures allChildren =
        FxFigures::of(ForeignInvoice{"USD", 1.35, 76.67}, t, {printed(1, 3, true)}, {});
    EXPECT_EQ(allChildren.lineAmounts, (QList<double>{0}));
    EXPECT_EQ(allChildren.unitPrices, (QList<double>{0}));
}

TEST(ForeignFigures, TaxRowsThatSplitAreConvertedRowByRow)
{
    InvoiceDocTotals t;
    t.subtotal = 100;
    t.lineTax = 12;
    t.shipping = 10;
    t.total = 122;
    // The rows' tax, 5 + 7, equals lineTax.
    t.taxRows = {{"GST", 5, 100, 5}, {"PST", 7, 100, 7}};
    ASSERT_TRUE(t.canSplitTax());
    const FxFigures f = FxFigures::of(ForeignInvoice{"EUR", 1.5, 81.33}, t, {printed(1, 100)}, {});
    EXPECT_EQ(f.taxes, (QList<double>{3.33, 4.67}));
    EXPECT_DOUBLE_EQ(f.tax, 8.00);
    EXPECT_EQ(f.taxBases, (QList<double>{66.67, 66.67}));
    // Shipping takes what is left after the tax rows: the running sums are 66.67, 70.00, 74.67 and
    // 81.33, so it gets 6.66, though 10 / 1.5 alone rounds to 6.67.
    EXPECT_DOUBLE_EQ(f.shipping, 6.66);
    EXPECT_NEAR(f.subtotal + f.tax + f.shipping, 81.33, 1e-9);
    EXPECT_DOUBLE_EQ(f.balance(), 81.33);
}

} // namespace
