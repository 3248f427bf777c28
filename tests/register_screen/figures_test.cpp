// The order's figures and the register's pure look rules: amounts, parsing, tax percent,
// rounding step, delivery, money text, category icons, picture addresses, colours, sizes.

#include "Local_db/local_db.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "register_fixture.h"
#include "tab/product_record.h"
#include "tab/register_look.h"
#include "tab/register_totals.h"
#include "utils/food_category_icons.h"
#include "utils/money.h"

#include <gtest/gtest.h>

namespace {

// Builds a cart line whose effective price equals the base price unless a fourth argument lowers
// it. A discount made on the line itself is therefore given as line(1, 10, 1, 8): base 10, charged
// 8.
CartLine line(qint64 serial, double price, double quantity, std::optional<double> effective = {})
{
    CartLine l;
    l.cartLineId = serial;
    l.baseUnitPrice = price;
    l.effectiveUnitPrice = effective.value_or(price);
    l.quantity = quantity;
    l.productName = QStringLiteral("Line %1").arg(serial);
    return l;
}

// The serial is a variant so that a case can store it as a number or as text. The paid_product key
// is left out altogether when no paid amount is given, so an unpaid line has no such key rather
// than an empty one.
QVariantMap lineMap(const QVariant& serial, const QString& modifiers,
                    std::optional<QString> paid = {})
{
    QVariantMap m{{QStringLiteral("product_sr_no"), serial},
                  {QStringLiteral("modifier_price"), modifiers}};
    if (paid) {
        m.insert(QStringLiteral("paid_product"), *paid);
    }
    return m;
}

// Gives the same maps as compact JSON text. The inputs carry the line maps twice, decoded in
// lineMaps and as text in productsText, and both must describe the same cart.
QString json(const QVariantList& maps)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(maps).toJson(QJsonDocument::Compact));
}

// One row of the table below: the inputs, then the amount to pay as text, then the subtotal before
// the order discount, then the order discount. The rows are filled by position, so a new field has
// to go at the end or every row must change.
struct AmountCase {
    const char* name;
    RegisterTotals::AmountInputs in;
    QString text;
    double subTotal;
    double discount;
};

// A: 10.00 × 2 with "1.50,0.50"; B: 5.00 × 1 without a map: 29.00 before any discount.
RegisterTotals::AmountInputs twoLines()
{
    RegisterTotals::AmountInputs in;
    in.lines = {line(1, 10, 2), line(2, 5, 1)};
    in.lineMaps = {lineMap(1, QStringLiteral("1.50,0.50"))};
    // The text is made from the maps at this moment. A case that changes lineMaps later has to
    // build productsText again, or the two no longer agree.
    in.productsText = json(in.lineMaps);
    return in;
}

std::vector<AmountCase> amountCases()
{
    std::vector<AmountCase> cases;
    cases.push_back({"plain", twoLines(), "29.00", 29, 0});
    {
        auto in = twoLines();
        in.discountType = "percentage";
        // 10 % of 29 is 2.90, which leaves 26.10. The subtotal stays at 29 because the order
        // discount is reported apart from it.
        in.discountForDb = 10;
        cases.push_back({"percent", in, "26.10", 29, 2.9});
    }
    {
        auto in = twoLines();
        in.discountType = "fixed";
        // 29 − 30 gives −1.00. The amount is not held at zero, and the discount is reported as the
        // full 30, not cut to the 29 on the lines.
        in.discountForDb = 30;
        cases.push_back({"fixedAboveTheLinesStaysNegative", in, "-1.00", 29, 30});
    }
    {
        auto in = twoLines();
        in.discountType = "percentage";
        in.discountForDb = 0;
        cases.push_back({"zeroPercent", in, "29.00", 29, 0});
    }
    {
        auto in = twoLines();
        // The value 10 is set, yet a type other than the known ones takes nothing off, so the
        // amount stays at 29.
        in.discountType = "coupon";
        in.discountForDb = 10;
        cases.push_back({"unknownTypeIsNoDiscount", in, "29.00", 29, 0});
    }
    {
        // Fully paid: 10.00 × 2 with a 1.00 modifier against paid 20.00: the modifier counts
        // per unit on both sides.
        RegisterTotals::AmountInputs in;
        in.lines = {line(1, 10, 2)};
        // The line is worth (10 + 1) × 2 = 22. The paid side is 20.00 plus the same modifier for
        // two units, 2, so nothing is left. The subtotal falls to 0 as well, because the paid part
        // comes off the lines themselves.
        in.lineMaps = {lineMap(1, QStringLiteral("1.00"), QStringLiteral("20.00"))};
        in.productsText = json(in.lineMaps);
        in.isAlreadyPaid = true;
        cases.push_back({"paidLineOwesNothing", in, "0.00", 0, 0});
    }
    {
        // Discounted 20 % in the line editor: worth its own price.
        RegisterTotals::AmountInputs in;
        // The lowered unit price already sits in the line's worth, so the subtotal is 8 and the
        // order discount stays 0. Reporting the 2 again as a discount would take it off twice.
        in.lines = {line(1, 10, 1, 8)};
        // An empty array is readable text: the cart still decodes, and its line counts with no
        // modifiers.
        in.productsText = QStringLiteral("[]");
        cases.push_back({"lineDiscountCounts", in, "8.00", 8, 0});
    }
    {
        auto in = twoLines();
        in.isPartialPaid = true;
        // 29 − 5 = 24. What was paid earlier lowers only the amount due; the subtotal and the
        // discount must not move.
        in.partialPaidAmount = QStringLiteral("5");
        cases.push_back({"partPaymentIsNoDiscount", in, "24.00", 29, 0});
    }
    {
        auto in = twoLines();
        in.discountType = "percentage";
        in.discountForDb = 10;
        in.isPartialPaid = true;
        // The blanks around the 5 are trimmed. The discount is worked out on the full 29 and the
        // payment taken off afterwards: 29 − 2.90 − 5 = 21.10. Taking the payment off first would
        // give 24 − 2.40 = 21.60.
        in.partialPaidAmount = QStringLiteral(" 5 ");
        cases.push_back({"partPaymentKeepsTheDiscount", in, "21.10", 29, 2.9});
    }
    {
        auto in = twoLines();
        // Unlike a part payment, a return lowers the subtotal too: 29 − 3 = 26 in both figures.
        in.returned = 3;
        cases.push_back({"returnsLowerBoth", in, "26.00", 26, 0});
    }
    {
        // A serial stored as text still carries its modifiers.
        RegisterTotals::AmountInputs in;
        in.lines = {line(3, 5, 1)};
        // The line holds the number 3 and the map the text "3". They must still meet, giving 5 + 1
        // = 6; a strict comparison of types would lose the modifier and give 5.00.
        in.lineMaps = {lineMap(QStringLiteral("3"), QStringLiteral("1"))};
        in.productsText = json(in.lineMaps);
        cases.push_back({"serialAsText", in, "6.00", 6, 0});
    }
    return cases;
}

class AmountToPay : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountToPay, Table)
{
    const AmountCase& c = GetParam();
    const RegisterTotals::Amount a = RegisterTotals::amountToPay(c.in);
    // A cart that could not be decoded has no meaningful figures, so the case stops here instead
    // of adding misleading failures.
    ASSERT_TRUE(a.decoded);
    EXPECT_FALSE(a.emptyCart);
    EXPECT_EQ(a.text, c.text);
    EXPECT_NEAR(a.cartSubTotal, c.subTotal, 1e-9);
    EXPECT_DOUBLE_EQ(a.discountGiven, c.discount);
}

// The case name becomes the suffix of the test name. GoogleTest accepts only letters, digits and
// underscores there and refuses repeats, so new rows need a unique name without blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Cases, AmountToPay, ::testing::ValuesIn(amountCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AmountToPayEdges, EmptyCartAndUnreadableLines)
{
    RegisterTotals::AmountInputs in;
    in.productsText = QString();
    const RegisterTotals::Amount empty = RegisterTotals::amountToPay(in);
    EXPECT_TRUE(empty.emptyCart);
    EXPECT_EQ(empty.text, "0.00");

    // An object, a JSON null, a cut-off array and a bare word are all refused, because the text
    // must hold an array. The cart lines stay valid here, so the text alone causes the refusal.
    for (const char* bad : {"{}", "null", "[1,", "abc"}) {
        in = twoLines();
        in.productsText = QString::fromLatin1(bad);
        EXPECT_FALSE(RegisterTotals::amountToPay(in).decoded) << bad;
    }
}

TEST(LooseParsing, AmountsAndModifierLists)
{
    // The word null in either case, blanks and other unreadable text all count as 0 and raise no
    // error.
    for (const char* zero : {"NULL", " ", "abc", "", "null"}) {
        EXPECT_EQ(RegisterTotals::parseLooseAmount(QString::fromLatin1(zero)), 0) << zero;
    }
    EXPECT_EQ(RegisterTotals::parseLooseAmount(QVariant()), 0);
    EXPECT_EQ(RegisterTotals::parseLooseAmount(QStringLiteral("  2.5 ")), 2.5);
    EXPECT_EQ(RegisterTotals::parseLooseModifierTotal(QStringLiteral("1.50, 0.50")), 2.0);
    // Each piece between commas is read on its own. The empty piece and the x add 0, and the good
    // 1.50 is kept.
    EXPECT_EQ(RegisterTotals::parseLooseModifierTotal(QStringLiteral("1.50,,x")), 1.5);
    EXPECT_EQ(RegisterTotals::parseLooseModifierTotal(QStringLiteral("Null")), 0);
}

TEST(RoundingStep, NormalisedAndApplied)
{
    // A readable step is returned as trimmed text, not as a number. Whatever cannot be read
    // becomes "0", which roundToStep below treats as plain rounding to cents.
    EXPECT_EQ(RegisterTotals::normalizedRoundMethod(QStringLiteral(" 0.05 ")), "0.05");
    EXPECT_EQ(RegisterTotals::normalizedRoundMethod(QStringLiteral("Null")), "0");
    EXPECT_EQ(RegisterTotals::normalizedRoundMethod(QStringLiteral("abc")), "0");
    EXPECT_EQ(RegisterTotals::normalizedRoundMethod(QString()), "0");
    // 10.03 / 0.05 is 200.6 steps, rounded to 201, which is 10.05. The next line has 200.4 steps
    // and goes down to 200, which is 10.00.
    EXPECT_DOUBLE_EQ(money::roundToStep("10.03", "0.05"), 10.05);
    EXPECT_DOUBLE_EQ(money::roundToStep("10.02", "0.05"), 10.00);
    // An exact tie: 100.5 steps of 0.10 go up to 101, so the result is 10.10.
    EXPECT_DOUBLE_EQ(money::roundToStep("10.05", "0.10"), 10.10);
    EXPECT_DOUBLE_EQ(money::roundToStep("10.037", "0"), 10.04);
    EXPECT_DOUBLE_EQ(money::roundToStep("10.037", "0.004"), 10.04); // below half a cent
    // Negative amounts also go to the nearest step: −200.6 becomes −201, so a refund is rounded to
    // the same size as the matching payment.
    EXPECT_DOUBLE_EQ(money::roundToStep("-10.03", "0.05"), -10.05);
}

TEST(Money, CentsAndWireText)
{
    EXPECT_EQ(money::wire(12.5), "12.50");
    // The value rounds to zero, and the text must then lose its minus sign; "-0.00" would be a
    // different text for the same amount.
    EXPECT_EQ(money::wire(-0.001), "0.00");
    EXPECT_EQ(money::wire(-1), "-1.00");
    // The tiny excess puts the value clearly above the half cent. A plain 2.675 is stored slightly
    // below it as a double, so it would test the representation and not the rounding rule.
    EXPECT_DOUBLE_EQ(money::roundCents(2.675000001), 2.68);
    // A NaN becomes 0, so it cannot spread into later sums.
    EXPECT_EQ(money::roundCents(std::nan("")), 0.0);
}

// For tests that read the local database. Each one gets the business id and the register's rows
// again, so the ids used below (tax rates, kinds of service) exist before the body runs.
class FiguresWithCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        // A fatal failure in SetUp makes GoogleTest skip the body, so a fixture that did not load
        // shows up as its own error text and not as wrong figures.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
};

// Keeps two answers apart: 0.0 means no tax applies, while an empty result means the percentage is
// unknown. With no product map at all the answer is unknown.
TEST_F(FiguresWithCatalogue, TaxPercentRecovery)
{
    using M = QVariantMap;
    EXPECT_FALSE(kbtest::wait(RegisterTotals::recoverTaxPct(std::nullopt)).has_value());
    // Tax id 0 settles the matter, and the 13 beside it is ignored. Comparing the optional with
    // 0.0 also fails if it is empty.
    EXPECT_EQ(kbtest::wait(RegisterTotals::recoverTaxPct(M{{"tax_id", 0}, {"tax_rate", 13}})), 0.0);
    EXPECT_EQ(kbtest::wait(RegisterTotals::recoverTaxPct(M{{"tax_id", 2}, {"tax_rate", 7}})), 7.0);
    // A rate of 0 beside a real tax id is not believed: the local tax_rates row for id 3 supplies
    // 15. In the line above, the product's own 7 is used as it stands.
    EXPECT_EQ(kbtest::wait(RegisterTotals::recoverTaxPct(M{{"tax_id", 3}, {"tax_rate", 0}})), 15.0);
    EXPECT_TRUE(kbtest::loggedContaining("tax recovered from local tax_rates: tax_id=3 rate=15"));
    // With no usable local rate for id 4 the answer stays empty. Returning 0 would make a taxed
    // product look untaxed.
    EXPECT_FALSE(kbtest::wait(RegisterTotals::recoverTaxPct(M{{"tax_id", 4}, {"tax_rate", 0}})).has_value());
}

// The steps build on one another, since a stored preference remains until a later step replaces
// it. Their order is part of the test.
TEST_F(FiguresWithCatalogue, DeliveryTest)
{
    PreferenceStore& prefs = kbtest::prefs();
    EXPECT_EQ(kbtest::wait(RegisterTotals::isDeliveryServiceSelected()), false);
    kbtest::wait(prefs.setInt("types_of_service_id", 2)); // "Delivery"
    EXPECT_EQ(kbtest::wait(RegisterTotals::isDeliveryServiceSelected()), true);
    kbtest::wait(prefs.setInt("types_of_service_id", 3)); // "Take Away"
    EXPECT_EQ(kbtest::wait(RegisterTotals::isDeliveryServiceSelected()), false);
    // This id matches no delivery service and stays set to the end, so from here on only the
    // address or the shipping charge can make the answer true.
    kbtest::wait(prefs.setInt("types_of_service_id", 99));
    EXPECT_EQ(kbtest::wait(RegisterTotals::isDeliveryServiceSelected()), false);
    kbtest::wait(prefs.setString("address_line_1", "  12 Quay St "));
    EXPECT_EQ(kbtest::wait(RegisterTotals::isDeliveryServiceSelected()), true);
    // The address is blanked first, and blanks do not count as an address. The final true can then
    // come only from the 2.5 shipping charge.
    kbtest::wait(prefs.setString("address_line_1", "  "));
    kbtest::wait(prefs.setDouble("Shipping", 2.5));
    EXPECT_EQ(kbtest::wait(RegisterTotals::isDeliveryServiceSelected()), true);
}

// The order of the groups decides when a name could fit several, so moving a group can change
// these results. "Steakhouse", which contains the letters "tea", is pinned to the beverage icon;
// "Misc" shows the icon for names that fit no group.
TEST(CategoryIcons, FirstMatchingGroupWins)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Iced Coffee", "coffee"},          {"Steakhouse", "emoji_food_beverage"},
        {"Misc", "restaurant_menu"},        {"  PIZZA night ", "local_pizza"},
        {"Soda & Cola", "local_drink"},     {"Kids menu", "child_friendly"},
        {"Jalapeño poppers", "local_fire_department"},
        {"Sushi", "restaurant"},            {"Hot pot", "dining"}};
    for (const auto& [name, icon] : cases) {
        // The names are read as UTF-8 because of the ñ in "Jalapeño", which a Latin-1 reading
        // would split into two wrong characters. The icon names are plain ASCII.
        EXPECT_EQ(FoodCategoryIcons::getCategoryIcon(QString::fromUtf8(name)), QString::fromLatin1(icon)) << name;
    }
}

TEST(CategoryIcons, EveryIconIsInTheShippedFont)
{
    // Without the font the glyph checks below would say nothing about the names, so the test stops
    // here.
    ASSERT_TRUE(FoodCategoryIcons::fontAvailable());
    for (const char* name : {"coffee", "restaurant_menu", "inventory_2", "wb_sunny", "group"}) {
        EXPECT_NE(FoodCategoryIcons::codepoint(QString::fromLatin1(name)), 0u) << name;
        EXPECT_FALSE(FoodCategoryIcons::icon(QString::fromLatin1(name), Qt::black, 24).isNull()) << name;
    }
}

TEST(ProductRecord, ImageAddresses)
{
    const QString base = QStringLiteral("http://127.0.0.1:9/uploads/");
    EXPECT_EQ(product::buildImageUrl(QStringLiteral("https://x.test/y.png"), base), "https://x.test/y.png");
    EXPECT_EQ(product::buildImageUrl(QStringLiteral("a b.png"), base), base + "a%20b.png");
    // Blanks at the ends go, and the slash is escaped to %2F: the stored value is treated as one
    // file name under the base address, not as a folder and a file.
    EXPECT_EQ(product::buildImageUrl(QStringLiteral(" dir/a.png "), base), base + "dir%2Fa.png");
    // The é is escaped as its two UTF-8 bytes, C3 A9, while brackets and the exclamation mark stay
    // as they are.
    EXPECT_EQ(product::buildImageUrl(QStringLiteral("café (1)!.png"), base), base + "caf%C3%A9%20(1)!.png");
    // The text "null", blanks and a missing value all give an empty address, which stands for a
    // product without a picture.
    EXPECT_EQ(product::buildImageUrl(QStringLiteral("null"), base), "");
    EXPECT_EQ(product::buildImageUrl(QStringLiteral("   "), base), "");
    EXPECT_EQ(product::buildImageUrl(QVariant(), base), "");
}

TEST(ProductRecord, DefaultLikeVariationNames)
{
    for (const char* yes : {"", "  ", "null", "NONE", " Dummy ", "Default Size", "no variation",
                            "No Variations", "no var", "novariation", "No size"}) {
        EXPECT_TRUE(isDefaultLikeVariation(QString::fromLatin1(yes))) << yes;
    }
    // The whole name is compared after trimming and ignoring case, not its beginning. So "No size"
    // counts as a default while "no sizes" does not, and "nonefat" is not taken for "none".
    for (const char* no : {"Large", "XL", "no sizes", "Regular", "nonefat"}) {
        EXPECT_FALSE(isDefaultLikeVariation(QString::fromLatin1(no))) << no;
    }
}

TEST(ProductRecord, FromRow)
{
    const QString base = QStringLiteral("http://h/uploads/");
    DbRow row{{"id", 101},          {"product_id", 10},  {"name", "Burger"},
              {"category_id", 1},   {"image_url", QVariant()}, {"food_type", QVariant()},
              {"default_sell_price", 12.5}, {"tax_id", 2}, {"color", QVariant()}};
    const std::optional<product> p = product::fromJson(row, base);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->productId, "10");
    EXPECT_EQ(p->variationId, "101");
    // Missing values are not treated alike: an absent food type becomes the text "null", while an
    // absent colour or picture becomes empty text. Code that tests foodType for emptiness would
    // miss this.
    EXPECT_EQ(p->foodType, "null");
    EXPECT_EQ(p->color, "");
    EXPECT_EQ(p->imageUrl, "");
    EXPECT_EQ(p->taxId, 2);
    EXPECT_EQ(money::wire(*p->price()), "12.50");

    // A field of the wrong type refuses the whole record; no half-filled product comes back.
    row.insert("tax_id", "two");
    EXPECT_FALSE(product::fromJson(row, base));
    // The tax id is made valid again so that the numeric name alone causes the next refusal.
    // Numeric ids are accepted and turned into text, but a numeric name is not.
    row.insert("tax_id", 2);
    row.insert("name", 7);
    EXPECT_FALSE(product::fromJson(row, base));
}

TEST(Look, Colours)
{
    const QColor blue = register_look::colorFromHex("#1565C0");
    EXPECT_EQ(blue, register_look::colorFromHex("1565C0"));
    EXPECT_EQ(blue.alpha(), 255);
    EXPECT_EQ(blue.rgb(), QColor(0x15, 0x65, 0xC0).rgb());
    // With eight digits the first two are the alpha, so 80 is the opacity and 15 the red. Six
    // digits mean fully opaque.
    const QColor half = register_look::colorFromHex("801565C0");
    EXPECT_EQ(half.alpha(), 0x80);
    EXPECT_EQ(half.red(), 0x15);
    // Three-digit shorthand is not expanded. Like a colour word or empty text it gives alpha 0,
    // which callers can use to recognise an unreadable colour.
    EXPECT_EQ(register_look::colorFromHex("#FFF").alpha(), 0);
    EXPECT_EQ(register_look::colorFromHex("red").alpha(), 0);
    EXPECT_EQ(register_look::colorFromHex("").alpha(), 0);
    EXPECT_TRUE(register_look::isDarkColor("#1565C0"));
    EXPECT_FALSE(register_look::isDarkColor("#FFF0A5"));
    // An unreadable colour counts as not dark, so it does not call for a light label.
    EXPECT_FALSE(register_look::isDarkColor(""));
}

TEST(Look, LabelSizeAndColour)
{
    // 0 and text that is no number both fall back to the automatic size, 15 here, while "22"
    // stored as text is accepted.
    EXPECT_EQ(register_look::categoryLabelSize({{"btn_font_size", 0}}, 15), 15);
    EXPECT_EQ(register_look::categoryLabelSize({{"btn_font_size", "big"}}, 15), 15);
    EXPECT_EQ(register_look::categoryLabelSize({{"btn_font_size", "22"}}, 15), 22);
    // The comparison is case-sensitive: "White" forces nothing, so the label keeps its automatic
    // colour.
    EXPECT_FALSE(register_look::forcedLabelColor({{"font_color", "White"}}));
    EXPECT_EQ(register_look::forcedLabelColor({{"font_color", "white"}}), QColor(Qt::white));
    EXPECT_EQ(register_look::forcedLabelColor({{"font_color", "black"}}), QColor(Qt::black));
}

TEST(Look, GridBands)
{
    struct Band {
        int width, columns;
        double aspect;
        int picture, text, size, margin;
    };
    // The widths sit on the edges of the bands. 649 and 650 fall on different sides, 1100 already
    // has four columns, 1400 still belongs to that band, and 1401 starts the next.
    const std::vector<Band> bands{{649, 3, 0.75, 3, 2, 11, 8},
                                  {650, 3, 0.72, 2, 2, 12, 6},
                                  {1100, 4, 0.8, 3, 2, 12, 8},
                                  {1400, 4, 0.8, 3, 2, 12, 8},
                                  {1401, 5, 0.75, 3, 2, 13, 8}};
    for (const Band& b : bands) {
        const register_look::GridSpec g = register_look::gridSpec(b.width);
        EXPECT_EQ(g.columns, b.columns) << b.width;
        EXPECT_DOUBLE_EQ(g.cardAspect, b.aspect) << b.width;
        EXPECT_EQ(g.pictureParts, b.picture) << b.width;
        EXPECT_EQ(g.textParts, b.text) << b.width;
        EXPECT_EQ(g.textSize, b.size) << b.width;
        EXPECT_EQ(g.innerMargin, b.margin) << b.width;
    }
}

TEST(Look, RailSizes)
{
    // 4 categories in 464: B = 400, h = 100: every part at its cap but the title gap (25 → 20).
    const register_look::RailMetrics m = register_look::railMetrics(464, 4, false, 8);
    EXPECT_DOUBLE_EQ(m.tileHeight, 100);
    EXPECT_FALSE(m.scrolls);
    // The icon takes 0.3 of the tile height up to 24: a height of 100 would give 30 and is capped,
    // while 56 further down gives 16.8.
    EXPECT_DOUBLE_EQ(m.iconSize, 24);
    EXPECT_DOUBLE_EQ(m.labelSize, 19);
    EXPECT_DOUBLE_EQ(m.gap, 8);
    // Many categories: tiles keep 56 and the column scrolls.
    const register_look::RailMetrics many = register_look::railMetrics(464, 20, false, 8);
    // 400 / 20 would be 20 a tile, so the lower bound of 56 applies. The tiles then need 20 × 56 =
    // 1120, more than the 400 there is, and the column has to scroll.
    EXPECT_DOUBLE_EQ(many.tileHeight, 56);
    EXPECT_TRUE(many.scrolls);
    EXPECT_DOUBLE_EQ(many.iconSize, 16.8);
    // Quick service: no bounds on h; it scrolls only past the planned count.
    const register_look::RailMetrics qsr = register_look::railMetrics(464, 20, true, 8);
    // The height comes from the planned 8, not from the 20 categories: 400 / 8 = 50, which may lie
    // below the 56 used otherwise. Exactly 8 categories fit without scrolling, as the last check
    // shows.
    EXPECT_DOUBLE_EQ(qsr.tileHeight, 50);
    EXPECT_TRUE(qsr.scrolls);
    EXPECT_FALSE(register_look::railMetrics(464, 8, true, 8).scrolls);
}

} // namespace
