/*
 * Plans the tax of a sale's lines from the region the goods go to and checks the notice shown to
 * the user. The fixture gives the backend a set of destination rules and puts the products and the
 * store's own region into the local database. Each test hands lines and a region to plan(), which
 * returns the place, with its counts and notice, and the list of rate changes. The rules must be
 * answered before planning, and a test that switches the mode has to drop the settings already
 * held.
 */
#include "../tax_pricing/tax_fixture.h"
#include "retail/sales/place_of_supply.h"
#include "retail/services/destination_tax.h"
#include "retail/services/tax_catalog.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Destination tax with one ruled category (9: Saskatchewan at PST 7 %, BC at the 12 % group)
// and one with no rules (4). Product 5 is in category 9, product 6 in category 4; the store is
// in British Columbia.
class PlaceOfSupplyBooks : public taxtest::TaxBooks {
protected:
    // The base class goes first, since the statements below write to the books it sets up. The
    // location_id preference must match the id of the inserted location, because that row gives
    // the home region.
    void SetUp() override
    {
        TaxBooks::SetUp();
        answerMode(QStringLiteral("destination"));
        exec(QStringLiteral(
            "INSERT INTO products (id, business_id, tax_category_id) VALUES (5, 1, 9), (6, 1, 4)"));
        exec(QStringLiteral("INSERT INTO business_locations (id, business_id, state, country) "
                            "VALUES (1, 1, 'British Columbia', 'Canada')"));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    }

    // DestinationTax is one shared instance, so it is invalidated along with every new answer.
    // Without that, a test going from destination to local could still be planned under the mode
    // it started with.
    void answerMode(const QString& mode)
    {
        DestinationTax::instance().invalidate();
        backend->setAnswer(
            "destination-tax",
            books::Answer::json(
                200, QJsonObject{{"tax_mode", mode},
                                 {"country", "Canada"},
                                 {"categories", QJsonArray{QJsonObject{{"id", 9}, {"is_default", 1}},
                                                           QJsonObject{{"id", 4}}}},
                                 {"rules", QJsonArray{QJsonObject{{"tax_category_id", 9},
                                                                  {"region_code", "SK"},
                                                                  {"tax_rate_id", 2}},
                                                      QJsonObject{{"tax_category_id", 9},
                                                                  {"region_code", "BC"},
                                                                  {"tax_rate_id", 3}}}}}));
    }

    // A null state stands for a customer with no province and becomes an absent region, not an
    // empty text. Regions are passed by name, and the plan turns them into codes such as SK.
    static PlaceOfSupplyPlan plan(QList<DestinationTaxLine> lines, const char* state)
    {
        std::optional<QString> region;
        if (state) {
            region = QString::fromUtf8(state);
        }
        return kbtest::wait(planPlaceOfSupply(lines, QStringLiteral("Canada"), region));
    }
};

// The arguments run serial, product, tax, but the struct takes the product first. Both are qint64,
// so a swap would compile without a word.
DestinationTaxLine lineOf(qint64 serial, qint64 product, std::optional<qint64> taxId)
{
    return DestinationTaxLine{product, serial, taxId};
}

TEST_F(PlaceOfSupplyBooks, RuledAndUnruledLinesAreCountedAndOnlyDifferingRatesChange)
{
    const PlaceOfSupplyPlan p =
        plan({lineOf(1, 5, 2), lineOf(2, 5, 4), lineOf(3, 6, 4)}, "Saskatchewan");
    EXPECT_TRUE(p.place.applies());
    EXPECT_TRUE(p.place.needsAttention());
    EXPECT_EQ(p.place.region, "SK");
    EXPECT_EQ(p.place.taxedLines, 2);
    EXPECT_EQ(p.place.unruledLines, 1);
    // The line already on the region's rate is taxed but not changed.
    ASSERT_EQ(p.changes.size(), 1);
    EXPECT_EQ(p.changes.first(), (DestinationTaxChange{7, 2, 2}));
    EXPECT_EQ(p.place.notice(), "Shipping to Saskatchewan — 2 line(s) taxed by destination, 1 "
                                "with no rule kept their own tax.");
}

TEST_F(PlaceOfSupplyBooks, NoticesForAMissingRegionAnEmptyDocumentAndARegionWithoutRules)
{
    // Without a region the rules cannot apply, yet the user must still hear about it, so
    // needsAttention holds while applies does not.
    const PlaceOfSupplyPlan noRegion = plan({lineOf(1, 5, 2)}, nullptr);
    EXPECT_FALSE(noRegion.place.applies());
    EXPECT_TRUE(noRegion.place.needsAttention());
    EXPECT_TRUE(noRegion.changes.isEmpty());
    EXPECT_EQ(noRegion.place.notice(),
              "Destination tax is on, but this customer has no province on file — every line "
              "keeps its own tax. Add a province to their address to tax by where the goods go.");

    // Both counts are 0 here, so the notice names the region without counting lines and asks for
    // nothing.
    const PlaceOfSupplyPlan empty = plan({}, "Saskatchewan");
    EXPECT_TRUE(empty.place.applies());
    EXPECT_FALSE(empty.place.needsAttention());
    EXPECT_EQ(empty.place.taxedLines + empty.place.unruledLines, 0);
    EXPECT_EQ(empty.place.notice(),
              "Shipping to Saskatchewan — taxed by place of supply, not the store's own rate.");

    const PlaceOfSupplyPlan unruled = plan({lineOf(1, 6, 4)}, "Ontario");
    EXPECT_EQ(unruled.place.region, "ON");
    EXPECT_EQ(unruled.place.notice(),
              "Shipping to Ontario — no tax rule is set up for it, so lines keep their own tax. "
              "Finish the tax matrix on the website, under Settings ▸ Tax Rates ▸ Tax Setup.");
}

// The same line that draws a warning for Ontario draws none here, because British Columbia is the
// store's own region and the line's category has no rule there. The result equals a default
// PlaceOfSupply.
TEST_F(PlaceOfSupplyBooks, HomeRegionWithoutRulesAndLocalModeNeedNoNotice)
{
    const PlaceOfSupplyPlan home = plan({lineOf(1, 6, 4)}, "British Columbia");
    EXPECT_FALSE(home.place.destinationTax);
    EXPECT_EQ(home.place, PlaceOfSupply{});
    EXPECT_EQ(home.place.notice(), "");

    answerMode(QStringLiteral("local"));
    const PlaceOfSupplyPlan local = plan({lineOf(1, 5, 4)}, "Saskatchewan");
    EXPECT_EQ(local.place, PlaceOfSupply{});
    EXPECT_TRUE(local.changes.isEmpty());
}

} // namespace
