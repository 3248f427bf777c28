/*
 * Checks the arithmetic of a retail sale's totals and how its tax is split into rows. Most cases
 * build a line or two with a small helper, pass them through a wrapper that supplies defaults, and
 * compare the result with figures worked out by hand. The tax catalogue is one shared instance, so
 * the totals tests reset it before computing. The last test also loads rates from its fixture's
 * books, because splitting a group rate needs the group's members.
 */
#include "../tax_pricing/tax_fixture.h"
#include "retail/sales/retail_totals.h"
#include "retail/services/tax_catalog.h"

#include <gtest/gtest.h>

namespace {

// The one price fills both the unit and the net unit price, so a line built here carries no
// discount of its own. Whether taxPercent is already inside that price depends on inclusive alone;
// lineTotal is quantity times price either way.
RetailLine line(double quantity, double netUnitPrice, double taxPercent = 0,
                std::optional<qint64> taxId = std::nullopt, bool inclusive = false)
{
    RetailLine l;
    l.serial = 1;
    l.quantity = quantity;
    l.unitPrice = netUnitPrice;
    l.netUnitPrice = netUnitPrice;
    l.lineTotal = quantity * netUnitPrice;
    l.taxPercent = taxPercent;
    l.taxId = taxId;
    l.taxInclusive = inclusive;
    return l;
}

// The argument order differs from retailComputeFrom: shipTaxId comes late here but goes third
// there. Both discounts are numbers here, so a case that needs a discount given as text has to
// call retailComputeFrom directly.
RetailTotals totalsOf(const QList<RetailLine>& lines, const RetailRounding& round = {},
                      double d1 = 0, double d2 = 0, double shipping = 0, double shipPct = 0,
                      std::optional<qint64> shipTaxId = std::nullopt, double surcharge = 0)
{
    return retailComputeFrom(lines, round, shipTaxId, d1, d2, shipping, shipPct, surcharge);
}

TEST(SalesTotals, InclusiveAndExclusiveLinesSplitNetAndTax)
{
    TaxCatalog::instance().reset();
    // With tax inside the price, 113.00 / 1.13 gives a net of 100.00 and a tax of 13.00. The
    // subtotal stays at 113.00 because it keeps the price as entered.
    const RetailTotals inc = totalsOf({line(1, 113.00, 13, std::nullopt, true)});
    EXPECT_DOUBLE_EQ(inc.net, 100.00);
    EXPECT_DOUBLE_EQ(inc.tax, 13.00);
    EXPECT_DOUBLE_EQ(inc.total, 113.00);
    EXPECT_DOUBLE_EQ(inc.subtotal, 113.00);

    // The same price with tax on top: 113.00 x 13 % = 14.69, so the total grows to 127.69.
    const RetailTotals exc = totalsOf({line(1, 113.00, 13)});
    EXPECT_DOUBLE_EQ(exc.net, 113.00);
    EXPECT_DOUBLE_EQ(exc.tax, 14.69);
    EXPECT_DOUBLE_EQ(exc.total, 127.69);
    EXPECT_EQ(exc.lineCount, 1);
}

TEST(SalesTotals, SecondDiscountIsTakenOnWhatTheFirstLeavesAndPercentsAreClamped)
{
    TaxCatalog::instance().reset();
    // 2 x 50 = 100.00; the first 10 % takes 10.00 and the second takes 10 % of the remaining
    // 90.00, which is 9.00. Adding the percents up to 20 % would give a net of 80.00 instead of
    // 81.00.
    const RetailTotals t = totalsOf({line(2, 50, 10)}, {}, 10, 10);
    EXPECT_DOUBLE_EQ(t.subtotal, 100.00);
    EXPECT_DOUBLE_EQ(t.discount1, 10.00);
    EXPECT_DOUBLE_EQ(t.discount2, 9.00);
    EXPECT_DOUBLE_EQ(t.net, 81.00);
    EXPECT_DOUBLE_EQ(t.tax, 8.10); // tax follows the discounted amount
    EXPECT_DOUBLE_EQ(t.quantity, 2);

    // 150 % is held to 100 % and the text "x" counts as 0, so the total stops at 0.00 instead of
    // falling to -50.00.
    const RetailTotals clamped =
        retailComputeFrom({line(1, 100)}, {}, std::nullopt, 150, QStringLiteral("x"), 0, 0, 0);
    EXPECT_DOUBLE_EQ(clamped.discount1, 100.00);
    EXPECT_DOUBLE_EQ(clamped.discount2, 0.00);
    EXPECT_DOUBLE_EQ(clamped.total, 0.00);
}

TEST(SalesTotals, CashRoundingAppliesOnlyWhenAskedAndSurchargeIsOnNetPlusTax)
{
    TaxCatalog::instance().reset();
    // roundOff is the rounded total less the exact one, so it is negative when rounding goes down:
    // 10.00 - 10.02 = -0.02. Below, 10.03 is nearer to 10.05 and gives +0.02.
    const RetailTotals cash = totalsOf({line(1, 10.02)}, retailCashRounding(QStringLiteral("0.05")));
    EXPECT_DOUBLE_EQ(cash.total, 10.00);
    EXPECT_DOUBLE_EQ(cash.roundOff, -0.02);
    const RetailTotals up = totalsOf({line(1, 10.03)}, retailCashRounding(QStringLiteral("0.05")));
    EXPECT_DOUBLE_EQ(up.total, 10.05);
    EXPECT_DOUBLE_EQ(up.roundOff, 0.02);

    const RetailTotals card = totalsOf({line(1, 10.02)});
    EXPECT_DOUBLE_EQ(card.total, 10.02);
    EXPECT_DOUBLE_EQ(card.roundOff, 0.00);
    // An empty method means no rounding.
    EXPECT_DOUBLE_EQ(totalsOf({line(1, 10.02)}, retailCashRounding(QString())).total, 10.02);

    // 3 % of the net plus tax, 110.00, is 3.30; taken on the net alone it would be 3.00.
    const RetailTotals surcharged = totalsOf({line(1, 100, 10)}, {}, 0, 0, 0, 0, std::nullopt, 3);
    EXPECT_DOUBLE_EQ(surcharged.surcharge, 3.30);
    EXPECT_DOUBLE_EQ(surcharged.total, 113.30);
}

TEST(SalesTotals, ShippingAloneIsChargedByThePureFunction)
{
    TaxCatalog::instance().reset();
    // Shipping counts in the net, and its tax is part of the tax as well as being shown apart:
    // 10.00 x 5 % = 0.50.
    const RetailTotals t = totalsOf({}, {}, 0, 0, 10.00, 5);
    EXPECT_DOUBLE_EQ(t.net, 10.00);
    EXPECT_DOUBLE_EQ(t.tax, 0.50);
    EXPECT_DOUBLE_EQ(t.shippingTax, 0.50);
    EXPECT_DOUBLE_EQ(t.total, 10.50);
    EXPECT_EQ(t.lineCount, 0);

    // A negative charge counts as none: the zero totals.
    const RetailTotals none = totalsOf({}, {}, 0, 0, -4, 5);
    EXPECT_DOUBLE_EQ(none.total, 0);
    EXPECT_DOUBLE_EQ(none.shipping, 0);
}

TEST(SalesTaxRows, LargestRemainderSharesWholeCents)
{
    struct Case {
        const char* what;
        QList<double> taxes;
        double total;
        QList<double> expected;
    };
    // Each tax is cut down to whole cents, then cents are added or removed until the rows meet the
    // total. In the tie, 0.12 + 0.37 is one cent short of 0.50 with equal remainders, so the
    // larger tax gets it. In the third case 0.30 + 0.41 + 0.52 = 1.23 is two cents over 1.21, and
    // the rows with remainders of 0.1 and 0.2 cent give one each.
    const QList<Case> cases{
        {"ties go to the larger tax", {0.125, 0.375}, 0.50, {0.12, 0.38}},
        {"nothing to share", {0.004, 0.004}, 0.00, {0.00, 0.00}},
        {"floors above the target lose from the smallest remainders", {0.301, 0.412, 0.528},
         1.21, {0.29, 0.40, 0.52}},
        {"missing cents go to the largest remainders", {0.333, 0.333, 0.334}, 1.00,
         {0.33, 0.33, 0.34}},
    };
    for (const Case& c : cases) {
        QList<TaxBreakdownRow> rows;
        for (double tax : c.taxes) {
            // The base of 10.004 is the same in each row, so every case also shows that bases are
            // rounded to cents on their own, apart from the sharing of tax.
            rows.append(TaxBreakdownRow{QStringLiteral("T"), 5, 10.004, tax});
        }
        const QList<TaxBreakdownRow> shared = allocateTaxRows(rows, c.total);
        ASSERT_EQ(shared.size(), c.expected.size()) << c.what;
        for (int i = 0; i < shared.size(); ++i) {
            EXPECT_DOUBLE_EQ(shared[i].tax, c.expected[i]) << c.what << " row " << i;
            EXPECT_DOUBLE_EQ(shared[i].base, 10.00);
        }
    }
    // With no row to carry it, the 3.0 is dropped and no row is made up for it.
    EXPECT_TRUE(allocateTaxRows({}, 3.0).isEmpty());
}

TEST(SalesTaxRows, NamesRankFederalThenProvincialThenOthers)
{
    // Case and outer blanks do not matter, and a known name counts as a whole word within a longer
    // one: "BC-PST" ranks as PST, while "GSTX" and "Sales" match nothing and fall to 2.
    const QList<std::pair<QString, int>> cases{
        {"GST", 0},        {"HST Ontario", 0}, {" qst ", 1},  {"PST", 1}, {"VAT", 2}, {"G", 0},
        {"S", 1},          {"P", 1},           {"", 2},       {"TVQ", 1}, {"TPS", 0},
        {"GSTX", 2},       {"BC-PST", 1},      {"Sales", 2}};
    for (const auto& [name, rank] : cases) {
        EXPECT_EQ(taxLineRank(name), rank) << name.toStdString();
    }
}

using SalesTaxBooks = taxtest::TaxBooks;

TEST_F(SalesTaxBooks, GroupRatesSplitIntoMembersAndRowsAddUpToTheTax)
{
    TaxCatalog::instance().reset();
    kbtest::wait(TaxCatalog::instance().load(true));
    // The rows expected below rest on group 3 having both members, so the test stops here if the
    // rates did not load that way.
    ASSERT_EQ(TaxCatalog::instance().rates().value(3).members.size(), 2);

    // Group 3 (GST 5 + PST BC 7) at 12 %, HST 13 %, an unknown rate, and a zero-rated
    // line without any tax id.
    const RetailTotals t = totalsOf({line(1, 100, 12, 3), line(1, 10, 13, 4), line(1, 10, 5, 99),
                                     line(1, 7)},
                                    {}, 0, 0, 20, 5, 1);
    // The last term is the shipping, 20.00 at 5 % under rate 1. The 0.50 of unknown rate 99 still
    // counts in the tax although no row bears its name.
    EXPECT_DOUBLE_EQ(t.tax, 12 + 1.30 + 0.50 + 1.00);
    ASSERT_EQ(t.taxRows.size(), 3);
    // Federal rates first, the higher percent leading; GST's base holds the group's line and
    // the shipping; the provincial member last.
    EXPECT_EQ(t.taxRows[0].name, "HST ON");
    EXPECT_DOUBLE_EQ(t.taxRows[0].base, 10.00);
    EXPECT_EQ(t.taxRows[1].name, "GST");
    EXPECT_DOUBLE_EQ(t.taxRows[1].base, 120.00);
    EXPECT_EQ(t.taxRows[2].name, "PST BC");
    EXPECT_DOUBLE_EQ(t.taxRows[2].base, 100.00);
    // At their own rates the rows come to 1.30, 6.00 and 7.00, or 14.30. The missing 0.50 belongs
    // to rate 99 and has to be spread over them to reach 14.80, while its base of 10.00 appears in
    // no row.
    double sum = 0;
    for (const TaxBreakdownRow& r : t.taxRows) {
        sum += r.tax;
    }
    // The unknown rate's tax is shared over the known rows.
    EXPECT_NEAR(sum, t.tax, 1e-9);

    // Amounts whose id is text read as that id; zero amounts at zero rates add no row.
    const QList<TaxBreakdownRow> rows = buildTaxBreakdown(
        {TaxableAmount{10, QStringLiteral("4")}, TaxableAmount{5, QStringLiteral("x")}});
    // "4" finds the 13 % rate, so 10 gives 1.30. "x" names no rate, and its 5 adds neither a row
    // nor any tax.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].tax, 1.3);
}

} // namespace
