// The line table's plain decisions: reading typed quantities and prices, the document currency,
// the below-cost test and its question, the discount cell, unit words, sale line names, the
// stock chip, the number trimmer, grid-entry quantities and the Enter-then-focus-loss gate.
#include "harness.h"
#include "retail/sales/invoice_line_rules.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

using namespace invoice_lines;

namespace {

RetailLine lineOf(QString name, std::optional<qint64> varId, double qty, bool incl = false,
                  double taxPct = 0)
{
    RetailLine l;
    l.serial = 1;
    l.name = std::move(name);
    l.variationId = varId;
    l.productId = varId ? std::optional<qint64>(*varId + 1000) : std::nullopt;
    l.quantity = qty;
    l.taxInclusive = incl;
    l.taxPercent = taxPct;
    return l;
}

QVariantMap row(qint64 varId, qint64 productId, QString unit, QString name = {},
                QString varName = {})
{
    return {{QStringLiteral("var_id"), varId},
            {QStringLiteral("product_id"), productId},
            {QStringLiteral("unit_name"), unit},
            {QStringLiteral("name"), name},
            {QStringLiteral("var_name"), varName}};
}

class LineRulesTest : public ::testing::Test {
protected:
    void SetUp() override { RetailFmt::symbol = QStringLiteral("$"); }
};

} // namespace

TEST_F(LineRulesTest, TypedQuantitiesAndPricesReadOrPutTheLineValueBack)
{
    struct QtyCase {
        const char* text;
        std::optional<double> read;
    };
    for (const QtyCase& c : {QtyCase{"1.23456", 1.2346}, QtyCase{" 2 ", 2.0}, QtyCase{"1,5", {}},
                             QtyCase{"abc", {}}, QtyCase{"0", {}}, QtyCase{"-1", {}},
                             QtyCase{"", {}}, QtyCase{"0.00001", {}}}) {
        EXPECT_EQ(parseQty(QString::fromUtf8(c.text)), c.read) << c.text;
    }
    struct PriceCase {
        const char* text;
        std::optional<double> read;
    };
    for (const PriceCase& c : {PriceCase{"1,234.50", 1234.5}, PriceCase{"-3", {}},
                               PriceCase{" 12 ", 12.0}, PriceCase{"0", 0.0},
                               PriceCase{"abc", {}}, PriceCase{"", {}}, PriceCase{"inf", {}}}) {
        EXPECT_EQ(parsePrice(QString::fromUtf8(c.text)), c.read) << c.text;
    }
}

TEST_F(LineRulesTest, ForeignCurrencyPricesAreTypedInTheDocumentCurrency)
{
    const DocCurrency cad{QStringLiteral("CAD"), 1.35};
    EXPECT_TRUE(cad.foreign());
    EXPECT_DOUBLE_EQ(priceFromBox(10, cad), 13.5);
    EXPECT_EQ(priceShown(13.5, cad), "10.00");
    // Without a rate, or with a code that is not three letters, the home currency stands.
    for (const DocCurrency& home : {DocCurrency{}, DocCurrency{QStringLiteral("CAD"), 0},
                                    DocCurrency{QStringLiteral("CA"), 1.35}}) {
        EXPECT_FALSE(home.foreign());
        EXPECT_DOUBLE_EQ(priceFromBox(10, home), 10);
        EXPECT_EQ(priceShown(12.5, home), "12.50");
    }
    EXPECT_TRUE(priceMoved(10.005, 10));
    EXPECT_FALSE(priceMoved(10.004, 10));
}

TEST_F(LineRulesTest, BelowCostComparesThePriceExcludingTaxWithHalfACentLeeway)
{
    const QHash<qint64, double> costs{{7, 100.0}};
    const RetailLine incl = lineOf(QStringLiteral("Drill"), 7, 1, true, 13);
    const auto below = belowCost(incl, 112.99, costs);
    ASSERT_TRUE(below.has_value());
    EXPECT_DOUBLE_EQ(below->cost, 100);
    EXPECT_NEAR(below->priceExTax, 99.9912, 0.0001);
    EXPECT_FALSE(belowCost(incl, 113.00, costs).has_value());
    // An exclusive line compares the price itself; 99.996 is within the half cent.
    EXPECT_FALSE(belowCost(lineOf(QStringLiteral("Drill"), 7, 1), 99.996, costs).has_value());
    EXPECT_TRUE(belowCost(lineOf(QStringLiteral("Drill"), 7, 1), 99.99, costs).has_value());
    // No variation, or no known cost: never below cost.
    EXPECT_FALSE(belowCost(lineOf(QStringLiteral("Fee"), std::nullopt, 1), 1, costs).has_value());
    EXPECT_FALSE(belowCost(lineOf(QStringLiteral("Saw"), 8, 1), 1, costs).has_value());
}

TEST_F(LineRulesTest, BelowCostQuestionCountsUnitsOnlyAboveOne)
{
    const BelowCost b{100, 90};
    const QString head = QStringLiteral(
        "Drill\n\nCost $100.00 · selling at $90.00 each, excluding tax.\n\nThat is $10.00 under cost");
    EXPECT_EQ(belowCostMessage(lineOf(QStringLiteral("Drill"), 7, 1), b),
              head + QStringLiteral(". Sell anyway?"));
    EXPECT_EQ(belowCostMessage(lineOf(QStringLiteral("Drill"), 7, 3), b),
              head + QStringLiteral(", $30.00 over 3 units. Sell anyway?"));
    EXPECT_EQ(belowCostMessage(lineOf(QStringLiteral("Drill"), 7, 2.5), b),
              head + QStringLiteral(", $25.00 over 2.50 units. Sell anyway?"));
}

TEST_F(LineRulesTest, DiscountCellAndTheIncludingTaxConversion)
{
    auto meta = [](QVariant type, QVariant amount) {
        return std::optional<QVariantMap>(QVariantMap{{QStringLiteral("discount_type"), type},
                                                      {QStringLiteral("discount_amount"), amount}});
    };
    EXPECT_EQ(discountLabel(meta(QStringLiteral("percentage"), QStringLiteral("12.5"))), "12.50%");
    EXPECT_EQ(discountLabel(meta(QStringLiteral("percentage"), 10)), "10%");
    EXPECT_EQ(discountLabel(meta(QStringLiteral("fixed"), QStringLiteral("2"))), "$2.00");
    EXPECT_EQ(discountLabel(meta(QString(), 5)), "—");
    EXPECT_EQ(discountLabel(meta(QStringLiteral("fixed"), QStringLiteral("x"))), "—");
    EXPECT_EQ(discountLabel(meta(QVariant(), QVariant())), "—");
    EXPECT_EQ(discountLabel(std::nullopt), "—");

    RetailLine l = lineOf(QStringLiteral("Lamp"), 7, 1, true, 13);
    l.unitPrice = 50;
    EXPECT_EQ(fixedToPercentUnderIncTax(QStringLiteral("exclusive"), QStringLiteral("fixed"), 5, l),
              10.0);
    EXPECT_FALSE(fixedToPercentUnderIncTax(QStringLiteral("inclusive"), QStringLiteral("fixed"), 5, l));
    EXPECT_FALSE(fixedToPercentUnderIncTax(QStringLiteral("exclusive"), QStringLiteral("percentage"), 5, l));
    l.taxPercent = 0;
    EXPECT_FALSE(fixedToPercentUnderIncTax(QStringLiteral("exclusive"), QStringLiteral("fixed"), 5, l));
}

TEST_F(LineRulesTest, UnitWordAndFooter)
{
    const QList<QVariantMap> catalog{row(1, 11, QStringLiteral(" kg ")), row(2, 12, QStringLiteral("kg")),
                                     row(3, 13, QStringLiteral("pcs")), row(4, 14, QString())};
    auto lines = [](std::initializer_list<qint64> ids) {
        QList<RetailLine> out;
        for (qint64 id : ids) {
            RetailLine l;
            l.variationId = id;
            out.append(l);
        }
        return out;
    };
    EXPECT_EQ(unitNoun(lines({1, 2}), catalog), "kg");
    EXPECT_EQ(unitNoun(lines({1, 3}), catalog), "units");
    EXPECT_EQ(unitNoun(lines({1, 4}), catalog), "units");
    EXPECT_EQ(unitNoun(lines({1, 99}), catalog), "units");
    EXPECT_EQ(unitNoun({}, catalog), "units");
    // A line without a variation finds its row by product.
    RetailLine byProduct;
    byProduct.productId = 13;
    EXPECT_EQ(unitOf(byProduct, catalog), "pcs");

    EXPECT_EQ(footerLeft(0, 0, QStringLiteral("units")), "0 lines · 0 units");
    EXPECT_EQ(footerLeft(1, 2.5, QStringLiteral("kg")), "1 lines · 2.5 kg");
}

TEST_F(LineRulesTest, SaleLineNamesFromTheCatalogue)
{
    const QList<QVariantMap> catalog{
        row(1, 11, {}, QStringLiteral("Shirt"), QStringLiteral("Default")),
        row(2, 11, {}, QStringLiteral("Shirt"), QStringLiteral("Red")),
        row(3, 12, {}, QStringLiteral("Cap"), QStringLiteral("DUMMY")),
        row(4, 13, {}, QStringLiteral("Mug"), QStringLiteral("  "))};
    auto name = [&](QVariant id) {
        return lineNameFor({{QStringLiteral("variation_id"), id}}, catalog);
    };
    EXPECT_EQ(name(1), "Shirt");
    EXPECT_EQ(name(QStringLiteral("2")), "Shirt - Red");
    EXPECT_EQ(name(3), "Cap");
    EXPECT_EQ(name(4), "Mug");
    EXPECT_EQ(name(QStringLiteral("x")), "Item");
    EXPECT_EQ(name(QVariant()), "Item");
    EXPECT_EQ(name(99), "Item");
}

TEST_F(LineRulesTest, StockChipOfASuggestion)
{
    const auto both = stockChip({{QStringLiteral("qty_here"), 3}, {QStringLiteral("qty_all"), 10}});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->text(), "3 / 10 here/all");
    EXPECT_FALSE(both->amber);
    const auto noneHere = stockChip({{QStringLiteral("qty_here"), QStringLiteral("0")}});
    ASSERT_TRUE(noneHere);
    EXPECT_EQ(noneHere->text(), "0 in stock");
    EXPECT_TRUE(noneHere->amber);
    // Only the total: nothing here, the total elsewhere.
    const auto onlyAll = stockChip({{QStringLiteral("qty_all"), 4}});
    ASSERT_TRUE(onlyAll);
    EXPECT_EQ(onlyAll->text(), "0 / 4 here/all");
    EXPECT_FALSE(stockChip({}).has_value());
    EXPECT_FALSE(stockChip({{QStringLiteral("qty_here"), QStringLiteral("n/a")}}).has_value());
}

TEST_F(LineRulesTest, TrimNumAndGridEntry)
{
    EXPECT_EQ(trimNum(5), "5");
    EXPECT_EQ(trimNum(0.1), "0.1");
    EXPECT_EQ(trimNum(2.25), "2.25");
    EXPECT_EQ(trimNum(-3), "-3");
    // The line the add answered holds what it had before plus the cell, never the cell twice.
    EXPECT_DOUBLE_EQ(gridEntryQuantity(2, 3), 5);
    EXPECT_DOUBLE_EQ(gridEntryQuantity(std::nullopt, 3), 3);
}

TEST_F(LineRulesTest, FocusLossAfterEnterOfTheSameTextCommitsNothing)
{
    using Via = LineCommitGate::Via;
    LineCommitGate gate;
    EXPECT_TRUE(gate.admit(Via::Enter, QStringLiteral("price"), 1, QStringLiteral("90")));
    EXPECT_FALSE(gate.admit(Via::FocusLoss, QStringLiteral("price"), 1, QStringLiteral("90")));
    // The Enter is spent: a later tab out of the same unchanged text commits (and asks) again.
    EXPECT_TRUE(gate.admit(Via::FocusLoss, QStringLiteral("price"), 1, QStringLiteral("90")));
    // Text changed after Enter, another field or another line: the focus loss commits.
    EXPECT_TRUE(gate.admit(Via::Enter, QStringLiteral("price"), 1, QStringLiteral("90")));
    EXPECT_TRUE(gate.admit(Via::FocusLoss, QStringLiteral("price"), 1, QStringLiteral("91")));
    EXPECT_TRUE(gate.admit(Via::Enter, QStringLiteral("qty"), 1, QStringLiteral("2")));
    EXPECT_TRUE(gate.admit(Via::FocusLoss, QStringLiteral("price"), 1, QStringLiteral("2")));
    EXPECT_TRUE(gate.admit(Via::FocusLoss, QStringLiteral("qty"), 2, QStringLiteral("2")));
    EXPECT_FALSE(gate.admit(Via::FocusLoss, QStringLiteral("qty"), 1, QStringLiteral("2")));
}
