// The money of a saved bill: paid and due over its payment lines (returns counting against),
// the foreign amounts, and the supplier's name.
#include "retail/purchases/bill_money.h"

#include <QVariantList>

#include <gtest/gtest.h>

namespace {

// A return is given as a positive amount with its flag set; the subtraction is left to BillMoney.
// The foreign amount is left out altogether when none is passed, as an empty value would be a
// different case.
QVariantMap payment(const QVariant& amount, const QVariant& fcAmount = {}, bool isReturn = false)
{
    QVariantMap line{{"amount", amount}, {"is_return", isReturn ? "1" : "0"}};
    if (fcAmount.isValid()) {
        line.insert("fc_amount", fcAmount);
    }
    return line;
}

TEST(BillMoney, PaidAndDueFromThePaymentLines)
{
    // In the first case 60 + 10 - 5 gives 65 paid, which leaves 35 of 100. In the second 0.004 is
    // left, less than half a cent, so nothing is due although the paid sum stays unrounded.
    // Overpaying never makes the due amount negative.
    struct Case {
        const char* name;
        QVariant total;
        QVariant payments; // list of lines, or something that is not a list
        double paid, due;
    } cases[] = {
        {"two payments and a return", "100.00",
         QVariantList{payment(60), payment("10.00"), payment("5", {}, true)}, 65, 35},
        {"paid to within half a cent", 100, QVariantList{payment(99.996)}, 99.996, 0},
        {"overpaid owes nothing", 100, QVariantList{payment(120)}, 120, 0},
        {"entries that are not maps are skipped", 50, QVariantList{QVariant("x"), payment(20)}, 20,
         30},
        {"no payment list", 40, QVariant("null"), 0, 40},
        {"unreadable total", "abc", QVariantList{}, 0, 0},
    };
    for (const Case& c : cases) {
        const BillMoney m(QVariantMap{{"final_total", c.total}, {"payment_lines", c.payments}});
        EXPECT_NEAR(m.paid(), c.paid, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(m.due(), c.due) << c.name;
        EXPECT_FALSE(m.isForeign()) << c.name;
        // Without foreign fields, what is outstanding is simply the amount due in the home
        // currency.
        EXPECT_DOUBLE_EQ(m.outstanding(), c.due) << c.name;
    }
}

TEST(BillMoney, ForeignBillOwesInItsOwnCurrency)
{
    // 1000 foreign at 1.35; 675 home paid, with or without its foreign amount.
    for (const QVariant& fc : {QVariant(500), QVariant()}) {
        // The total of 1350 is 1000 x 1.35. A payment without its foreign amount is converted at
        // the bill's rate, 675 / 1.35 = 500, so both rounds leave 500 foreign and 675 home.
        const BillMoney m(QVariantMap{{"final_total", 1350},
                                      {"fc_currency", "eur"},
                                      {"fc_rate", "1.35"},
                                      {"fc_amount", "1000"},
                                      {"payment_lines", QVariantList{payment(675, fc)}}});
        EXPECT_TRUE(m.isForeign());
        EXPECT_EQ(m.fcCode(), "EUR");
        EXPECT_DOUBLE_EQ(m.fcDue(), 500) << fc.isValid();
        EXPECT_DOUBLE_EQ(m.outstanding(), 500) << fc.isValid();
        EXPECT_DOUBLE_EQ(m.due(), 675) << fc.isValid();
    }
    // A currency code alone does not make a bill foreign. With a rate of 0 nothing could be
    // converted, so the foreign amount of 10 is ignored.
    const BillMoney noRate(QVariantMap{{"fc_currency", "usd"}, {"fc_rate", 0}, {"fc_amount", 10}});
    EXPECT_FALSE(noRate.isForeign());
    EXPECT_DOUBLE_EQ(noRate.fcDue(), 0);
}

TEST(BillMoney, NamesAndGoodsReceipt)
{
    // A business name that is present but empty still wins over the contact's name. The name is
    // used, trimmed, only when the business name is absent, and a dash stands in when there is no
    // contact.
    EXPECT_EQ(BillMoney({{"contact", QVariantMap{{"supplier_business_name", ""}, {"name", "Al"}}}})
                  .supplierName(),
              "");
    EXPECT_EQ(BillMoney({{"contact", QVariantMap{{"name", " Al "}}}}).supplierName(), "Al");
    EXPECT_EQ(BillMoney({}).supplierName(), "—");
    EXPECT_TRUE(BillMoney({{"grn_no", "GRN-1"}}).cameFromGoodsReceipt());
    // The text "null" counts as no receipt number.
    EXPECT_FALSE(BillMoney({{"grn_no", "null"}, {"ref_no", " B-1 "}}).cameFromGoodsReceipt());
    EXPECT_EQ(BillMoney({{"ref_no", " B-1 "}}).ref(), "B-1");
}

} // namespace
