/*
 * Checks how cart lines and whole carts are read from JSON maps, written back and copied. Reading
 * cases pass a short literal through readLine and look at single fields, so each rule for strings,
 * numbers, nulls and fallback keys shows up alone. The writing case pins the exact text and then
 * parses it again, which ties both directions together.
 */
#include "cart/models/cart_state.h"

#include <gtest/gtest.h>

namespace {

CartLine readLine(const char16_t* json)
{
    const std::optional<OrderedJson> map = OrderedJson::parse(QStringView(json));
    EXPECT_TRUE(map && map->isObject());
    const std::optional<CartLine> line = CartLine::fromMap(*map);
    EXPECT_TRUE(line);
    return line.value_or(CartLine{});
}

TEST(CartLineReading, SerialsAreIntegersOnly)
{
    // Text counts when it holds an integer once blanks are trimmed: "7" gives 7 and " 3 " gives 3.
    // "7.0", the number 7.0, null and "x" all give 0, so a bad id cannot be told from a real 0.
    EXPECT_EQ(readLine(uR"({"cart_line_id":"7"})").cartLineId, 7);
    EXPECT_EQ(readLine(uR"({"cart_line_id":"7.0"})").cartLineId, 0);
    EXPECT_EQ(readLine(uR"({"cart_line_id":7.0})").cartLineId, 0);
    EXPECT_EQ(readLine(uR"({"cart_line_id":null,"product_id":"x"})").productId, 0);
    EXPECT_EQ(readLine(uR"({"tax_id":" 3 "})").taxId, 3);
}

TEST(CartLineReading, FlagsFollowTheirOwnRules)
{
    struct Case {
        const char16_t* json;
        bool isReturn, weighed, noTax;
    };
    // is_return takes the JSON boolean true but not "true" or 1, while weighed also takes 1 and
    // "TRUE". A set enable_weight wins over weighed false, and noTax is still consulted when
    // no_tax is present as 0. The number 1.0 does not pass for 1.
    const Case cases[] = {
        {uR"({"is_return":"true"})", false, false, false},
        {uR"({"is_return":1})", false, false, false},
        {uR"({"is_return":true})", true, false, false},
        {uR"({"weighed":"TRUE"})", false, true, false},
        {uR"({"weighed":1})", false, true, false},
        {uR"({"weighed":false,"enable_weight":"1"})", false, true, false},
        {uR"({"weighed":"yes"})", false, false, false},
        {uR"({"noTax":"1"})", false, false, true},
        {uR"({"no_tax":0,"noTax":true})", false, false, true},
        {uR"({"no_tax":1.0})", false, false, false},
    };
    for (const Case& c : cases) {
        const CartLine l = readLine(c.json);
        const std::string at = QString::fromUtf16(c.json).toStdString();
        EXPECT_EQ(l.isReturn, c.isReturn) << at;
        EXPECT_EQ(l.weighed, c.weighed) << at;
        EXPECT_EQ(l.noTax, c.noTax) << at;
    }
}

TEST(CartLineReading, DefaultsAndCamelCaseFallbacks)
{
    // " 2.00004 " is trimmed and rounded to four decimals, which gives 2. The null so_line_id does
    // not block soLineId, which supplies 8. An unreadable optional id such as "x" becomes nullopt,
    // not 0. Of the three modifier entries only the object is kept, and its missing quantity
    // becomes 1.
    const CartLine l =
        readLine(uR"({"quantity":" 2.00004 ","lineLocationId":4,"so_line_id":null,"soLineId":"8",)"
                 uR"("lot_no_line_id":"x","paidProduct":"2.5","class_id":5,"tax_rate":"12.5",)"
                 uR"("modifiers":[{"name":"Cheese","unit_price":"1.5"},7,null]})");
    EXPECT_EQ(l.taxType, QStringLiteral("exclusive"));
    EXPECT_DOUBLE_EQ(l.quantity, 2);
    EXPECT_DOUBLE_EQ(l.taxRate, 12.5);
    EXPECT_EQ(l.lineLocationId, 4);
    EXPECT_EQ(l.soLineId, 8);
    EXPECT_EQ(l.lotNoLineId, std::nullopt);
    EXPECT_EQ(l.paidProduct, 2.5);
    EXPECT_EQ(l.classId, 5);
    ASSERT_EQ(l.modifiers.size(), 1);
    EXPECT_DOUBLE_EQ(l.modifiers[0].unitPrice, 1.5);
    EXPECT_DOUBLE_EQ(l.modifiers[0].quantity, 1);
    EXPECT_TRUE(readLine(uR"({})").modifiers.isEmpty());

    // Written back under the snake_case key only.
    const OrderedJson out = l.toMap();
    EXPECT_EQ(out.value(u"line_location_id"), OrderedJson(qint64(4)));
    EXPECT_FALSE(out.contains(u"lineLocationId"));
    EXPECT_EQ(out.value(u"quantity"), OrderedJson(qint64(2)));
}

TEST(CartLineWriting, FullLineInKeyOrderReadsBackEqual)
{
    CartLine l;
    l.cartLineId = 12;
    l.productId = 5;
    l.variationId = 50;
    l.productName = QStringLiteral("Burger");
    l.variationName = QStringLiteral("Large");
    l.quantity = 1.23456789;
    l.baseUnitPrice = 10;
    l.effectiveUnitPrice = 8.5;
    l.taxId = 2;
    l.taxType = QStringLiteral("inclusive");
    l.taxRate = 13;
    l.note = QStringLiteral("no \"onion\"");
    l.discountType = QStringLiteral("fixed");
    l.discountAmount = QStringLiteral("1.50");
    l.lineTotal = 10.5;
    l.warrantyId = 3;
    l.isReturn = true;
    l.holdQty = 2;
    l.weighed = true;
    l.lineLocationId = 4;
    l.soLineId = 6;
    l.noTax = true;
    l.lotNoLineId = 7;
    l.paidProduct = 1.25;
    l.classId = 9;
    l.modifiers = {{11, 21, 21, QStringLiteral("Cheese"), 1.5, 2}};

    const QString text = l.toMap().toJson();
    // Comparing text rather than values also pins key order and number form: whole prices and
    // rates keep a decimal part (10.0, 13.0), ids do not, and 1.23456789 is rounded to 1.2346.
    EXPECT_EQ(
        text,
        QStringLiteral(
            R"({"cart_line_id":12,"product_id":5,"variation_id":50,"product_name":"Burger",)"
            R"("variation_name":"Large","quantity":1.2346,"base_unit_price":10.0,)"
            R"("effective_unit_price":8.5,"tax_id":2,"tax_type":"inclusive","tax_rate":13.0,)"
            R"("note":"no \"onion\"","discount_type":"fixed","discount_amount":"1.50",)"
            R"("line_total":10.5,"warranty_id":3,"is_return":true,"hold_qty":2,"weighed":true,)"
            R"("line_location_id":4,"so_line_id":6,"no_tax":true,"lot_no_line_id":7,)"
            R"("paid_product":1.25,"class_id":9,"modifiers":[{"modifier_variation_id":11,)"
            R"("modifier_product_id":21,"modifier_set_product_id":21,"name":"Cheese",)"
            R"("unit_price":1.5,"quantity":2.0}]})"));

    const std::optional<CartLine> back = CartLine::fromMap(*OrderedJson::parse(text));
    ASSERT_TRUE(back);
    CartLine expected = l;
    expected.quantity = 1.2346; // normalised to 4 decimals on the way
    EXPECT_EQ(*back, expected);

    // An empty line writes its nulls.
    EXPECT_EQ(CartLine{}.toMap().value(u"warranty_id"), OrderedJson());
    EXPECT_TRUE(CartLine{}.toMap().contains(u"class_id"));
}

TEST(CartLineCopy, ChangesOnlyWhatIsGiven)
{
    CartLine l;
    l.lineLocationId = 3;
    l.lotNoLineId = 4;
    l.note = QStringLiteral("keep");
    // A clear flag beats a value given for the same field: 9 is passed, yet the result is nullopt.
    // The flags are needed because leaving a field out means keeping its old value.
    const CartLine a = l.copyWith({.lineLocationId = 9, .clearLineLocation = true});
    EXPECT_EQ(a.lineLocationId, std::nullopt);
    EXPECT_EQ(a.lotNoLineId, 4);
    EXPECT_EQ(a.note, QStringLiteral("keep"));
    const CartLine b = l.copyWith({.quantity = 2, .lineLocationId = 9, .clearLotNoLine = true});
    EXPECT_EQ(b.lineLocationId, 9);
    EXPECT_EQ(b.lotNoLineId, std::nullopt);
    EXPECT_DOUBLE_EQ(b.quantity, 2);
}

TEST(CartStateReading, WrongKindsFailAndSerialIsKept)
{
    // A container of the wrong kind fails the whole cart, even one level down in a single line's
    // modifiers. Stray elements inside a proper list are only skipped, like the 1 in the next
    // input.
    for (const char16_t* bad :
         {uR"({"lines":{}})", uR"({"totals":[]})", uR"({"lines":[{"modifiers":"x"}]})"}) {
        EXPECT_FALSE(CartState::fromMap(*OrderedJson::parse(QStringView(bad))))
            << QString::fromUtf16(bad).toStdString();
    }
    const std::optional<CartState> s = CartState::fromMap(*OrderedJson::parse(
        uR"({"lines":[1,{"cart_line_id":4}],"totals":null,"last_cart_serial_number":"12"})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lines.size(), 1);
    EXPECT_EQ(s->lastCartSerialNumber, 12);
    EXPECT_EQ(s->totals, CartTotals{});

    // The last serial is not derived from the lines: it stays 12 when no lines are left, and stays
    // unset when a line with serial 4 is put into an empty cart.
    const CartState replaced = s->copyWith(QList<CartLine>{});
    EXPECT_EQ(replaced.lastCartSerialNumber, 12);
    EXPECT_TRUE(replaced.lines.isEmpty());
    EXPECT_EQ(CartState::empty().copyWith(s->lines).lastCartSerialNumber, std::nullopt);
    EXPECT_EQ(CartState::empty().toMap().toJson(),
              QStringLiteral(R"({"lines":[],"totals":{"sub_total":0.0,"tax_total":0.0,)"
                             R"("discount_total":0.0,"modifier_total":0.0,"grand_total":0.0},)"
                             R"("last_cart_serial_number":null})"));
}

} // namespace
