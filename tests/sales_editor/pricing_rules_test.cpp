// The editor's pricing decisions without a display: group prices and their toasts, the
// amounts-include-tax mode, and the line and shipping
// taxes a place of supply or a reseller's exemption changes and gives back.
#include "harness.h"
#include "retail/sales/editor_pricing_rules.h"

#include <gtest/gtest.h>

using namespace EditorPricing;

namespace {

// Leaves the price list group unset, so the price can only come from the percentage. A negative
// percent lowers the price and a positive one raises it.
RetailPriceRule percentRule(const QString& name, double percent)
{
    return RetailPriceRule{name, percent, std::nullopt};
}

// Keeps the percent at 0 and sets a group, so these rules show what the list alone does.
RetailPriceRule listRule(const QString& name, qint64 group)
{
    return RetailPriceRule{name, 0, group};
}

} // namespace

TEST(PricingRulesTest, RuleLabelAndEmptiness)
{
    // A whole percent prints without decimals, while 2.5 prints with two. A raise carries an
    // explicit plus sign.
    EXPECT_EQ(percentRule(QStringLiteral("Trade"), -10).label(), QStringLiteral("Trade · -10%"));
    EXPECT_EQ(percentRule(QStringLiteral("VIP"), 2.5).label(), QStringLiteral("VIP · +2.50%"));
    EXPECT_EQ(listRule(QStringLiteral("Staff"), 1).label(), QStringLiteral("Staff · price list"));
    // A zero percent with no list changes no price, so the rule counts as empty. The next check
    // has the same zero percent but is kept non-empty by its group.
    EXPECT_TRUE(percentRule(QStringLiteral("Plain"), 0).isEmpty());
    EXPECT_FALSE(listRule(QStringLiteral("Staff"), 1).isEmpty());
    EXPECT_FALSE(percentRule(QStringLiteral("Trade"), -10).isEmpty());
}

TEST(PricingRulesTest, GroupPriceFromShelfPercentOrList)
{
    const std::optional<RetailPriceRule> none;
    const std::optional<RetailPriceRule> trade = percentRule(QStringLiteral("Trade"), -10);
    const std::optional<RetailPriceRule> staff = listRule(QStringLiteral("Staff"), 1);
    struct Case {
        const char* what;
        std::optional<RetailPriceRule> rule;
        std::optional<double> list;
        double taxPct;
        double price;
    };
    // Each row starts from a shelf price of 20.00. List prices include tax, so 11.30 at 13 % gives
    // 11.30 / 1.13 = 10.00, while the shelf price and its percentage ignore the tax. A missing or
    // zero list entry falls back to the shelf. The last row is 20.00 × 0.96667 = 19.3334.
    const Case cases[] = {
        {"no rule: the shelf price", none, std::nullopt, 13, 20.00},
        {"-10 % of 20.00", trade, std::nullopt, 13, 18.00},
        {"list 11.30 incl. 13 %", staff, 11.30, 13, 10.00},
        {"list price of an untaxed item", staff, 7.5, 0, 7.5},
        {"no list entry: shelf", staff, std::nullopt, 13, 20.00},
        {"a list price of 0 does not count", staff, 0.0, 13, 20.00},
        {"rounded to 4 decimals", percentRule(QStringLiteral("Odd"), -3.333), std::nullopt, 0,
         19.3334},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(groupPrice(20.00, c.rule, c.list, c.taxPct), c.price) << c.what;
    }
}

TEST(PricingRulesTest, PricingToasts)
{
    const RetailPriceRule trade = percentRule(QStringLiteral("Trade"), -10);
    // No rule means going back to standard pricing. A count of 0 drops the line count from the
    // text, with a rule as well as without one.
    EXPECT_EQ(pricingToast(std::nullopt, 1), QStringLiteral("1 line(s) reset to standard pricing."));
    EXPECT_EQ(pricingToast(std::nullopt, 0), QStringLiteral("Standard pricing."));
    EXPECT_EQ(pricingToast(trade, 2), QStringLiteral("Trade · -10% applied to 2 line(s)."));
    EXPECT_EQ(pricingToast(trade, 0), QStringLiteral("Trade · -10% applied."));
    EXPECT_EQ(emptyDocumentToast(trade),
              QStringLiteral("Trade · -10% — prices will apply as items are added."));
}

TEST(PricingRulesTest, TakingALineIntoAmountsIncludingTax)
{
    // This one line is changed step by step through the test, so the order of the blocks matters:
    // each later case inherits the tax and discount set before it.
    IncTaxLine line;
    line.serial = 4;
    line.unitPrice = 10.00;
    line.taxPct = 13;

    // Typed as it stands: the price is kept and only becomes tax-inclusive.
    const std::optional<LineRate> typed = takeIntoIncTax(line, true);
    // Stops the test here if nothing came back, because the checks below dereference the optional.
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->inclusive);
    EXPECT_DOUBLE_EQ(typed->unitPrice, 10.00);
    // An unset discount type means the line's discount is to be left as it is.
    EXPECT_FALSE(typed->discountType);

    // Arriving any other way: grossed up so its amount before tax stays.
    const std::optional<LineRate> grossed = takeIntoIncTax(line, false);
    ASSERT_TRUE(grossed);
    // 10.00 × 1.13 = 11.30, which still holds 10.00 before tax.
    EXPECT_DOUBLE_EQ(grossed->unitPrice, 11.30);

    // A fixed 2.00 off 10.00 becomes 20 % off.
    line.discountType = QStringLiteral("fixed");
    // A percentage takes the same share before and after tax. A fixed 2.00 taken off a price
    // including 13 % would be worth only about 1.77 before tax.
    line.discountAmount = 2.00;
    const std::optional<LineRate> discounted = takeIntoIncTax(line, true);
    ASSERT_TRUE(discounted);
    EXPECT_EQ(discounted->discountType, QStringLiteral("percentage"));
    // The amount is compared as text, so its one decimal place is part of what is expected.
    EXPECT_EQ(discounted->discountAmount, QStringLiteral("20.0"));

    // Untaxed: neither the price nor a fixed discount changes.
    line.taxPct = 0;
    const std::optional<LineRate> untaxed = takeIntoIncTax(line, false);
    ASSERT_TRUE(untaxed);
    EXPECT_DOUBLE_EQ(untaxed->unitPrice, 10.00);
    // The fixed 2.00 is still on the line from the step above, so an unset type here shows that it
    // was not converted.
    EXPECT_FALSE(untaxed->discountType);

    line.taxInclusive = true;
    // An empty result means no change. Grossing up a second time would add the tax twice.
    EXPECT_FALSE(takeIntoIncTax(line, false)) << "an inclusive line is left alone";
}

TEST(PricingRulesTest, UpkeepOfTheModeAfterARefresh)
{
    const QString exclusive = QStringLiteral("exclusive");
    struct Case {
        const char* what;
        KeepWhole in;
        QMap<qint64, QString> own;
        bool mode;
        QList<qint64> putUnder;
        // Tells typed prices from arriving ones, the same choice as the flag passed to
        // takeIntoIncTax in the test above.
        bool asEntered;
    };
    KeepWhole holding;
    holding.serials = {1, 2};
    holding.inclusive = {1};
    holding.own = {{1, exclusive}};
    holding.mode = true;

    KeepWhole added = holding;
    added.own.clear();
    added.inclusive.clear();
    added.addingLine = true;

    // Differs from the previous input only in addingLine, which alone decides between taking both
    // lines in and switching the mode off.
    KeepWhole arrived = added;
    arrived.addingLine = false;

    KeepWhole stale;
    stale.serials = {1};
    // Serial 7 is not among the document's lines, so its record has nothing to belong to.
    stale.own = {{7, exclusive}};
    stale.mode = false;

    KeepWhole emptyDefault;
    emptyDefault.companyDefault = true;

    KeepWhole emptyQuote = emptyDefault;
    emptyQuote.applies = false;
    // The mode starts on and the company default is on too, yet the step must still switch it off.
    emptyQuote.mode = true;

    KeepWhole emptyChosen;
    emptyChosen.chosen = true;
    emptyChosen.companyDefault = true;

    const Case cases[] = {
        {"a new line beside held ones is grossed up", holding, {{1, exclusive}}, true, {2}, false},
        {"a line added through the editor is taken as typed", added, {}, true, {1, 2}, true},
        {"a document arriving with lines leaves the mode", arrived, {}, false, {}, false},
        {"records of lines that are not inclusive drop", stale, {}, false, {}, false},
        {"an empty document follows the default", emptyDefault, {}, true, {}, false},
        {"…unless the switch does not belong there", emptyQuote, {}, false, {}, false},
        {"…or the user chose", emptyChosen, {}, false, {}, false},
    };
    for (const Case& c : cases) {
        const KeepWholeStep step = keepWhole(c.in);
        EXPECT_EQ(step.own, c.own) << c.what;
        EXPECT_EQ(step.mode, c.mode) << c.what;
        EXPECT_EQ(step.putUnder, c.putUnder) << c.what;
        EXPECT_EQ(step.asEntered, c.asEntered) << c.what;
    }
}

TEST(PricingRulesTest, LineTaxesAreKeptAndGivenBack)
{
    const LineTax combined{12, 3};
    const LineTax federal{5, 1};
    const LineTax ontario{13, 4};
    const LineTax untaxed{0, std::nullopt};

    // A reseller's exemption takes the federal part; the shipping-free lines record their own.
    const QList<TaxedLine> lines{{1, combined}, {2, {7, 2}}};
    // The arguments are the current taxes, the originals recorded so far and the taxes the rules
    // want. The plan returns the changes to make and the records to pass to the next call.
    const TaxPlan exempt = planLineTaxes(lines, {}, {{1, federal}, {2, untaxed}});
    EXPECT_EQ(exempt.set, (QList<std::pair<qint64, LineTax>>{{1, federal}, {2, untaxed}}));
    EXPECT_EQ(exempt.originals, (QMap<qint64, LineTax>{{1, combined}, {2, {7, 2}}}));

    // Another customer: no rule wants anything, every line gets its own tax back.
    const QList<TaxedLine> after{{1, federal}, {2, untaxed}};
    const TaxPlan back = planLineTaxes(after, exempt.originals, {});
    EXPECT_EQ(back.set, (QList<std::pair<qint64, LineTax>>{{1, combined}, {2, {7, 2}}}));
    // Once a tax is given back its record must go, or a later plan could restore it over a newer
    // tax.
    EXPECT_TRUE(back.originals.isEmpty());

    // Two region changes in a row keep the tax from before the first.
    const TaxPlan first = planLineTaxes({{1, combined}}, {}, {{1, ontario}});
    const TaxPlan second = planLineTaxes({{1, ontario}}, first.originals, {{1, federal}});
    // The line carries ontario when the second change comes, but the record from the first must
    // win. Recording the current tax again would make the undo return 13 instead of 12.
    EXPECT_EQ(second.originals.value(1), combined);
    const TaxPlan undone = planLineTaxes({{1, federal}}, second.originals, {});
    EXPECT_EQ(undone.set, (QList<std::pair<qint64, LineTax>>{{1, combined}}));

    // The cart writes "no tax" as id 0: that is the untaxed rule already, nothing to set.
    EXPECT_TRUE(planLineTaxes({{3, {0, 0}}}, {{3, combined}}, {{3, untaxed}}).set.isEmpty());

    // Nothing wanted and nothing recorded: a tax the user set stays; a removed line's record goes.
    const TaxPlan still = planLineTaxes({{5, untaxed}}, {{9, combined}}, {});
    EXPECT_TRUE(still.set.isEmpty());
    EXPECT_TRUE(still.originals.isEmpty());
}

TEST(PricingRulesTest, ShippingTaxIsKeptAndGivenBack)
{
    const LineTax combined{12, 3};
    const LineTax federal{5, 1};
    // Follows the same keep-and-return scheme as the lines, with one optional original in place of
    // a map.
    const ShippingTaxPlan exempt = planShippingTax(combined, std::nullopt, federal);
    EXPECT_EQ(exempt.set, federal);
    EXPECT_EQ(exempt.original, combined);

    const ShippingTaxPlan back = planShippingTax(federal, exempt.original, std::nullopt);
    EXPECT_EQ(back.set, combined);
    EXPECT_FALSE(back.original);

    const ShippingTaxPlan unchanged = planShippingTax(combined, std::nullopt, std::nullopt);
    // An unset value means leave the shipping tax alone, which differs from setting it to untaxed.
    EXPECT_FALSE(unchanged.set);
    EXPECT_FALSE(unchanged.original);
}
