/*
 * Pins the legacy forms of the cart: the JSON and preference payloads built from cart lines, and
 * the LegacyCart list kept beside the canonical cart. The projection tests feed hand-made lines to
 * the serializer and compare exact text or single keys. Tests of the list itself use the
 * LegacyCart singleton, put a state into CartRuntime, directly or through its service, and then
 * read the list to see it follow.
 */
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart/services/legacy_cart_serializer.h"
#include "cart_test_support.h"
#include "functions/cart_mutation_helpers.h"
#include "harness.h"
#include "helpers/legacy_cart.h"

#include <gtest/gtest.h>

namespace {

using carttest::plainLine;

// The first number of each modifier comes out as its variation id, and 41 and 42 as both product
// id and set id.
CartLine lineWithModifiers()
{
    CartLine l = plainLine(12, 5, 1, 4);
    l.modifiers = {{31, 41, 41, QStringLiteral("Cheese"), 1.5, 1},
                   {32, 42, 42, QStringLiteral("Bacon"), 2, 1}};
    return l;
}

TEST(LegacyProjection, PlainLineHasExactlyTheFifteenFixedKeys)
{
    // plainLine gives a total of 4.5 × 2 = 9. Lowering the effective price to 4 separates it from
    // the base price in the output, and the total must then be set to 8 by hand.
    CartLine l = plainLine(3, 7, 2, 4.5);
    l.effectiveUnitPrice = 4;
    l.taxId = 2;
    l.taxRate = 5;
    l.note = QStringLiteral("hot");
    l.lineTotal = 8;
    // Comparing the whole text also fixes the key order, the .0 on whole doubles and the explicit
    // null of warranty_id.
    EXPECT_EQ(
        LegacyCartSerializer::serializeLine(l).toJson(),
        QStringLiteral(R"({"pid":7,"product_name":"Item 7","product_sr_no":3,"tax_id":2,)"
                       R"("var_id":70,"for_inline_discount_calculation":4.5,"unit_price":4.0,)"
                       R"("price_inc_tax":4.0,"product_tax":5.0,"tax_type":"exclusive",)"
                       R"("note":"hot","variation_name":"","total":8.0,"warranty_id":null,)"
                       R"("enable_weight":false})"));
}

TEST(LegacyProjection, OptionalKeysFollowTheirOwnConditions)
{
    CartLine l = plainLine(3);
    l.noTax = true;
    // A type without an amount: the type is still written and discount_amount is left out.
    l.discountType = QStringLiteral("percentage");
    l.holdQty = 2;
    l.lineLocationId = 4;
    l.soLineId = 6;
    l.classId = 9;
    const OrderedJson e = LegacyCartSerializer::serializeLine(l);
    EXPECT_EQ(e.value(u"no_tax"), OrderedJson(1));
    EXPECT_EQ(e.value(u"discount_type"), OrderedJson(QStringLiteral("percentage")));
    EXPECT_FALSE(e.contains(u"discount_amount"));
    EXPECT_FALSE(e.contains(u"isReturn"));
    EXPECT_FALSE(e.contains(u"modifier_name"));
    QStringList keys;
    for (const auto& m : e.members()) {
        keys << m.first;
    }
    // Skipping the fifteen fixed keys leaves the optional ones, whose order follows the serializer
    // and not the assignments above.
    EXPECT_EQ(keys.mid(15),
              QStringList({QStringLiteral("line_location_id"), QStringLiteral("so_line_id"),
                           QStringLiteral("class_id"), QStringLiteral("no_tax"),
                           QStringLiteral("discount_type"), QStringLiteral("holdQty")}));
    // The order-line link and the class survive every later save of the list.
    EXPECT_EQ(e.value(u"so_line_id"), OrderedJson(6));
    EXPECT_EQ(e.value(u"class_id"), OrderedJson(9));
}

TEST(LegacyProjection, ModifierFieldsKeysAndGlobalList)
{
    CartState s;
    s.lines = {lineWithModifiers()};
    const LegacyCartSerializer serializer;
    const OrderedJson e = serializer.buildProductsPayload(s).items().at(0);
    EXPECT_EQ(e.value(u"item_id"), OrderedJson(5));
    EXPECT_EQ(e.value(u"item_sr_no"), OrderedJson(12));
    EXPECT_EQ(e.value(u"modifier_name").toString(), QStringLiteral("Cheese,Bacon"));
    EXPECT_EQ(e.value(u"modifier").toString(), QStringLiteral("31,32"));
    EXPECT_EQ(e.value(u"modifier_set_id").toString(), QStringLiteral("41,42"));
    EXPECT_EQ(e.value(u"modifier_price").toString(), QStringLiteral("1.5,2.0"));
    EXPECT_EQ(e.value(u"modifier_quantity").toString(), QStringLiteral("1.0,1.0"));

    // The line gives two entries, names under its serial and prices under the serial plus "price";
    // the two lists match by position.
    const LegacyModifierPrefs prefs = serializer.buildModifierPreferencePayload(s);
    ASSERT_EQ(prefs.size(), 2);
    EXPECT_EQ(prefs[0], std::make_pair(QStringLiteral("12"), QStringList({"Cheese", "Bacon"})));
    EXPECT_EQ(prefs[1], std::make_pair(QStringLiteral("12price"), QStringList({"1.5", "2.0"})));

    EXPECT_EQ(serializer.buildGlobalModifiersPayload(s).toJson(),
              QStringLiteral(R"([{"pid":5,"name":"Cheese","product_id":41,"variation_id":31,)"
                             R"("quantity":1.0,"unit_price":1.5,"children_type":"modifier"},)"
                             R"({"pid":5,"name":"Bacon","product_id":42,"variation_id":32,)"
                             R"("quantity":1.0,"unit_price":2.0,"children_type":"modifier"}])"));
}

TEST(LegacyProjection, CommaInAModifierNameKeepsEveryPriceOnItsModifier)
{
    CartLine l = plainLine(12);
    l.modifiers = {{1, 11, 11, QStringLiteral("Cheese"), 1.5, 1},
                   {2, 12, 12, QStringLiteral("Salt, extra"), 0.5, 1},
                   {3, 13, 13, QStringLiteral("Ice"), 0.25, 2}};
    const OrderedJson e = LegacyCartSerializer::serializeLine(l);
    // The comma joins the names, so one inside a name becomes a semicolon. Left alone it would
    // give four names for three prices, and Ice would lose its 0.25.
    EXPECT_EQ(e.value(u"modifier_name").toString(), QStringLiteral("Cheese,Salt; extra,Ice"));

    const QList<CartModifierSelection> back =
        CartMutationHelpers::parseModifiers(*OrderedJson::parse(e.toJson()));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].name, QStringLiteral("Salt; extra"));
    EXPECT_DOUBLE_EQ(back[1].unitPrice, 0.5);
    EXPECT_EQ(back[1].modifierVariationId, 2);
    EXPECT_DOUBLE_EQ(back[2].unitPrice, 0.25);
    EXPECT_DOUBLE_EQ(back[2].quantity, 2);
}

TEST(LegacyCartList, FollowsTheCanonicalCartWhenRead)
{
    LegacyCart& legacy = LegacyCart::instance();
    // Nothing loaded yet: the list stays as it is.
    legacy.addToCart(4, QStringLiteral("Tea"), 2.5, 2);
    EXPECT_EQ(legacy.cartItem().size(), 1);

    CartLine l = plainLine(9, 100, 1.5, 4);
    l.lineTotal = 6;
    CartRuntime::setCurrentState(CartState{{l}, {}, 9});
    // The read replaces the hand-added Tea with the one canonical line, so the size is 1 and not
    // 2.
    const QList<CartItem>& items = legacy.cartItem();
    ASSERT_EQ(items.size(), 1);
    // Both product_id and unique_check carry the line serial 9; the product id 100 shows only in
    // the name.
    EXPECT_EQ(items[0].toJson(),
              QStringLiteral(R"({"uuid":"canonical-9","product_id":9,"product_name":"Item 100",)"
                             R"("unit_price":4.0,"sub_total":6.0,"unique_check":9,"quantity":1.5,)"
                             R"("item_cart_index":-1,"product_details":null})"));
}

TEST(LegacyCartList, AddUpdatesEveryItemOfTheSerialAndDeletesInRange)
{
    LegacyCart& legacy = LegacyCart::instance();
    // Two lines carrying the same serial give two items of it.
    CartRuntime::setCurrentState(CartState{
        {plainLine(4, 100, 1, 3), plainLine(6, 600, 1, 1), plainLine(4, 101, 1, 3)}, {}, 6});
    ASSERT_EQ(legacy.cartItem().size(), 3);

    // The quantity is set to 3, not raised from 1 to 4. The price passed in counts only towards
    // the subtotal.
    EXPECT_EQ(legacy.addToCart(4, QStringLiteral("Cake"), 9.99, 3).toJson(),
              QStringLiteral(R"({"status":true})"));
    EXPECT_EQ(legacy.getCartItemCount(), 3);
    for (int i : {0, 2}) {
        const CartItem& cake = legacy.cartItemList().at(i);
        EXPECT_DOUBLE_EQ(cake.quantity, 3);
        EXPECT_DOUBLE_EQ(cake.unitPrice, 3);    // the price stays
        EXPECT_DOUBLE_EQ(cake.subTotal, 29.97); // 3 × 9.99 to cents
    }
    // The lone 1 is the item of serial 6, which the update left untouched: 59.94 + 1 = 60.94.
    EXPECT_DOUBLE_EQ(legacy.getTotalAmount(), 29.97 * 2 + 1);

    // Serial 8 is not in the list yet, so a fourth item goes to the end at index 3. Unlike the
    // item projected from a line in the test above, it has no unique check.
    legacy.addToCart(8, QStringLiteral("Tea"), 2.5, 2);
    const CartItem* tea = legacy.getSpecificItemFromCart(8);
    ASSERT_NE(tea, nullptr);
    EXPECT_EQ(tea->itemCartIndex, 3);
    EXPECT_EQ(tea->uniqueCheck, std::nullopt);
    EXPECT_TRUE(tea->uuid.startsWith(QLatin1String("8-2026-01-15T10:00:00")));
    EXPECT_EQ(legacy.findItemIndexFromCart(6), 1);
    EXPECT_EQ(legacy.findItemIndexFromCart(7), std::nullopt);

    // The argument is a position, not a serial. Position 4 is one past the last of four items, so
    // nothing is removed, yet the status is still true.
    EXPECT_EQ(legacy.deleteItemFromCart(4).toJson(), QStringLiteral(R"({"status":true})"));
    EXPECT_EQ(legacy.getCartItemCount(), 4);
    // Removing the first item moves serial 6 from index 1 to 0, so an index found earlier no
    // longer holds.
    legacy.deleteItemFromCart(0);
    EXPECT_EQ(legacy.findItemIndexFromCart(6), 0);
    legacy.deleteAllCart();
    EXPECT_EQ(legacy.getCartItemCount(), 0);
}

TEST(LegacyCartList, ItemQuantityOnTheWire)
{
    CartItem item;
    // Zero is sent as null, and a whole quantity without a decimal point.
    for (const auto& [q, want] :
         {std::pair{0.0, "null"}, std::pair{2.0, "2"}, std::pair{0.25, "0.25"}}) {
        item.quantity = q;
        EXPECT_EQ(item.toMap().value(u"quantity").toJson(), QString::fromLatin1(want));
    }
}

TEST(LegacyCartList, ItemCountFollowsTheCanonicalCartOnceLoaded)
{
    // Before anything is loaded: the stored legacy list.
    kbtest::wait(kbtest::prefs().setString(CartKeys::products, QStringLiteral("[{},{},{}]")));
    EXPECT_EQ(LegacyCart::instance().itemCount(), 3);
    // Unreadable text counts as an empty list, and the earlier count of 3 is not kept.
    kbtest::wait(kbtest::prefs().setString(CartKeys::products, QStringLiteral("{broken")));
    EXPECT_EQ(LegacyCart::instance().itemCount(), 0);

    kbtest::wait(CartRuntime::service().replaceLines({plainLine(1), plainLine(2, 200)}, 2));
    EXPECT_EQ(LegacyCart::instance().itemCount(), 2);
    kbtest::wait(CartRuntime::service().clear());
    EXPECT_EQ(LegacyCart::instance().itemCount(), 0);
}

} // namespace
