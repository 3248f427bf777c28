/*
 * Builds cart lines by hand, runs them through the sell payload builder against the test catalogue
 * and checks the resulting product entries and tax id list. A table of price cases covers how the
 * unit price is compared with the catalogue and stripped of tax; the remaining cases cover the
 * other keys of a line, ending with one compared as exact text. The builder also depends on state
 * outside the cart: the catalogue rows and the stored customer id must be in place before the
 * build.
 */
#include "add_to_cart_support.h"
#include "cart/services/sell_payload_builder.h"
#include "diagnostics/breadcrumbs.h"
#include "harness.h"
#include "platform/preference_store.h"

namespace {

using atc::CatalogueTest;

// A plain line of quantity 1 with base and effective price equal and no tax, discount or modifiers
// set. The product id stays 10 whatever the variation, unless the caller passes another.
CartLine saleLine(qint64 serial, qint64 variation, double base, qint64 productId = 10)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = productId;
    l.variationId = variation;
    l.productName = QStringLiteral("Item %1").arg(serial);
    l.variationName = QStringLiteral("DUMMY");
    l.quantity = 1;
    l.baseUnitPrice = base;
    l.effectiveUnitPrice = base;
    return l;
}

// Only the lines are filled in; a customer reaches the builder through the preferences and not
// through this state.
SellPayload build(const QList<CartLine>& lines)
{
    CartState state;
    state.lines = lines;
    SellPayloadBuilder builder;
    return kbtest::wait(builder.build(state));
}

// The index is not checked, so callers assert the number of products first. A missing or
// unreadable price becomes -1, which no case expects.
double unitPrice(const SellPayload& p, int i)
{
    return p.products.items()[static_cast<size_t>(i)].value(u"unit_price").parseDouble().value_or(-1);
}

// ---- the unit price -----------------------------------------------------------------------

struct PriceCase {
    // Becomes part of the test name, so it must be unique and made of letters and digits only.
    const char* name;
    const char* setup; // SQL run first, or null
    // Stored as customer_id before the build; null leaves the preference alone.
    const char* customer;
    qint64 variation;
    const char* productName; // null: "Item 1"
    const char* taxType;
    double taxRate;
    // Used as both the base and the effective price of the line.
    double cartPrice;
    // The expected unit price without tax. An inclusive 11.5 at 15 percent gives 11.5 / 1.15 = 10,
    // while at rate 0 it stays 11.5.
    double sent;
};

class SaleUnitPrice : public CatalogueTest, public ::testing::WithParamInterface<PriceCase> {};

TEST_P(SaleUnitPrice, ComparedWithTheCatalogueAndSentWithoutTax)
{
    const PriceCase& c = GetParam();
    if (c.setup) {
        // Cuts at every semicolon, so a setup must have none inside a literal and none at its end,
        // which would pass an empty statement on.
        for (const QString& sql : QString::fromUtf8(c.setup).split(u';')) {
            exec(sql);
        }
    }
    if (c.customer) {
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"),
                                               QString::fromUtf8(c.customer)));
    }
    CartLine line = saleLine(1, c.variation, c.cartPrice);
    if (c.productName) {
        line.productName = QString::fromUtf8(c.productName);
    }
    line.taxType = QString::fromUtf8(c.taxType);
    line.taxRate = c.taxRate;
    const SellPayload p = build({line});
    ASSERT_EQ(p.products.size(), 1);
    EXPECT_DOUBLE_EQ(unitPrice(p, 0), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaleUnitPrice,
    ::testing::Values(
        PriceCase{"InclusiveFifteen", nullptr, nullptr, 999, nullptr, "inclusive", 15, 11.5, 10},
        PriceCase{"InclusiveZero", nullptr, nullptr, 999, nullptr, "inclusive", 0, 11.5, 11.5},
        PriceCase{"OffTheCatalogueStays", nullptr, nullptr, 111, nullptr, "exclusive", 0, 9.99,
                  9.99},
        PriceCase{"WithinFourDecimalsTakesTheCatalogue",
                  "UPDATE variations SET default_sell_price = 8.50004 WHERE id = 121", nullptr,
                  121, nullptr, "exclusive", 0, 8.5, 8.50004},
        PriceCase{"GroupThenDiscount",
                  "INSERT INTO discounts (business_id, category_id, discount_type, "
                  "discount_amount) VALUES (1, 1, 'percentage', '10')",
                  "2", 101, nullptr, "exclusive", 0, 19.80004, 20 * 1.1 * 0.9},
        PriceCase{"MiscellaneousIsNotChecked", nullptr, nullptr, 101, "Miscellaneous item",
                  "exclusive", 0, 19.99996, 19.99996},
        PriceCase{"FixedThreeOnTwoGivesZero",
                  "UPDATE variations SET default_sell_price = 2 WHERE id = 121;"
                  "INSERT INTO discounts (business_id, category_id, discount_type, "
                  "discount_amount) VALUES (1, 3, 'fixed', '3')",
                  nullptr, 121, nullptr, "exclusive", 0, 0.00004, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the lines --------------------------------------------------------------------------------

TEST_F(CatalogueTest, EmptyCartSendsNoLinesAndSkipsTheMetaQuery)
{
    QStringList queries;
    diagnostics::setBreadcrumbSink(
        [&queries](const QString&, const QString& text, std::optional<qint64>) {
            queries << text;
        });
    const SellPayload p = build({});
    // The sink holds a reference to the local list, so it is removed as soon as the build is done,
    // before the list goes out of scope.
    diagnostics::setBreadcrumbSink({});
    EXPECT_EQ(p.products.size(), 0);
    EXPECT_EQ(p.taxRateIds, QString());
    // The customer group is looked up once even for an empty cart; only the query over the lines'
    // variations is skipped.
    EXPECT_TRUE(queries.filter(QStringLiteral("customer_groups")).size() == 1) << queries.join(u'\n').toStdString();
    EXPECT_TRUE(queries.filter(QStringLiteral("variation_id")).isEmpty());
}

TEST_F(CatalogueTest, TaxIdsDiscountsModifiersAndSalesOrderLinks)
{
    CartLine a = saleLine(1, 101, 20);
    CartLine b = saleLine(2, 121, 5);
    CartLine c = saleLine(3, 999, 7);
    c.taxId = 4;
    b.soLineId = 77;
    c.discountType = QStringLiteral("fixed");
    // Not a number on purpose: the amount must come out as 0 while the type "fixed" is kept.
    c.discountAmount = QStringLiteral("abc");
    const SellPayload p = build({a, b, c});
    ASSERT_EQ(p.products.size(), 3);
    // One place per line: a line without a tax id is written as null here, so positions still
    // match the lines, whereas its own entry leaves the tax_rate_id key out.
    EXPECT_EQ(p.taxRateIds, QStringLiteral("null,null,4"));
    const auto& lines = p.products.items();
    EXPECT_FALSE(lines[0].contains(u"tax_rate_id"));
    EXPECT_FALSE(lines[1].contains(u"tax_rate_id"));
    EXPECT_EQ(lines[2].value(u"tax_rate_id").parseInt(), 4);
    // An empty discount: amount 0 and no type; an unreadable amount is 0 too.
    EXPECT_TRUE(lines[0].value(u"discount_type").isNull());
    EXPECT_DOUBLE_EQ(lines[0].value(u"discount_amount").parseDouble().value_or(-1), 0);
    EXPECT_EQ(lines[2].value(u"discount_type").toString(), QStringLiteral("fixed"));
    EXPECT_DOUBLE_EQ(lines[2].value(u"discount_amount").parseDouble().value_or(-1), 0);
    for (const char* key :
         {"modifier_name", "modifier", "modifier_set_id", "modifier_price", "modifier_quantity"}) {
        EXPECT_EQ(lines[0].value(QString::fromUtf8(key)), OrderedJson(QString())) << key;
    }
    // The sales-order link: on its own line only, and counted in the log.
    EXPECT_FALSE(lines[0].contains(u"so_line_id"));
    EXPECT_EQ(lines[1].value(u"so_line_id").parseInt(), 77);
    EXPECT_FALSE(lines[2].contains(u"so_line_id"));
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[SELL_PAYLOAD] 1 of 3 line(s) carry so_line_id — this sale fulfils a sales order")));
    // Meta: the product type and unit of the catalogue, "single" and null without a row.
    EXPECT_EQ(lines[1].value(u"product_unit_id").parseInt(), 2);
    EXPECT_EQ(lines[1].value(u"sub_unit_id").parseInt(), 2);
    EXPECT_EQ(lines[2].value(u"product_type").toString(), QStringLiteral("single"));
    EXPECT_TRUE(lines[2].value(u"product_unit_id").isNull());
}

// Compares the whole line as text, so key order and number format count too: whole amounts are
// sent as 18.0, 5.0 and 1.0. A new or moved key has to be changed here as well.
TEST_F(CatalogueTest, GoldenSaleLineInKeyOrder)
{
    CartLine line = saleLine(5, 142, 18, 14);
    line.productName = QStringLiteral("T-shirt");
    line.variationName = QStringLiteral("Large");
    line.quantity = 2.5;
    line.taxId = 2;
    // With no tax type set, the rate of 10 does not reduce the price, which is sent as 18.0.
    line.taxRate = 10;
    line.note = QStringLiteral("gift");
    line.lotNoLineId = 9;
    line.classId = 3;
    line.lineLocationId = 4;
    line.soLineId = 8;
    // The discount travels in its own two keys; the 5 percent is not taken off the unit price.
    line.discountType = QStringLiteral("percentage");
    line.discountAmount = QStringLiteral("5");
    CartModifierSelection cheese;
    cheese.name = QStringLiteral("Cheese");
    cheese.modifierVariationId = 301;
    cheese.modifierSetProductId = 30;
    cheese.unitPrice = 1.5;
    CartModifierSelection bacon;
    bacon.name = QStringLiteral("Bacon");
    bacon.modifierVariationId = 302;
    bacon.modifierSetProductId = 30;
    bacon.unitPrice = 2;
    // Modifiers are joined with commas in list order, position by position across the five keys,
    // so the shared set id appears twice as "30,30". Neither has a quantity set, which gives
    // "1.0,1.0", and their prices of 1.5 and 2 are not added to the unit price.
    line.modifiers = {cheese, bacon};
    const SellPayload p = build({line});
    ASSERT_EQ(p.products.size(), 1);
    EXPECT_EQ(p.products.items()[0].toJson().toStdString(),
              QStringLiteral(
                  R"({"product_type":"variable","product_name":"T-shirt","unit_price":18.0,)"
                  R"("tax_rate_id":2,"note":"gift","lot_no_line_id":9,"class_id":3,)"
                  R"("product_id":14,"variation_id":142,"variation_name":"Large",)"
                  R"("quantity":2.5,"product_unit_id":1,"sub_unit_id":1,)"
                  R"("discount_type":"percentage","discount_amount":5.0,)"
                  R"("modifier_name":"Cheese,Bacon","modifier":"301,302","modifier_set_id":"30,30",)"
                  R"("modifier_price":"1.5,2.0","modifier_quantity":"1.0,1.0",)"
                  R"("line_location_id":4,"so_line_id":8})")
                  .toStdString());
    EXPECT_EQ(p.taxRateIds, QStringLiteral("2"));
}

} // namespace
