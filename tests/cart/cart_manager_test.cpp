/*
 * Checks how a product added to the cart becomes a new line or merges into an existing one, and
 * how serial numbers stay unique across clears, failures and restarts. An add has two steps: the
 * manager decides, issues a serial and updates the legacy list, then the caller saves the
 * canonical line through the cart service. Legacy entries without a canonical line are dropped on
 * the next add, so both steps belong together. Other tests cover the conversion of legacy maps to
 * lines, modifier parsing and cleanup. They share the runtime's cart and the preference store.
 */
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart_test_support.h"
#include "functions/cart_line_factory.h"
#include "functions/cart_manager.h"
#include "functions/cart_mutation_helpers.h"
#include "functions/cart_serial_number_manager.h"
#include "functions/modifier_cleanup_service.h"
#include "harness.h"
#include "helpers/legacy_cart.h"
#include "platform/fake_clock.h"
#include "platform/platform_services.h"

#include <gtest/gtest.h>

namespace {

using carttest::plainLine;
using carttest::storedCart;
using carttest::storedString;

// A legacy line map as the add roads build it, serial 0.
OrderedJson productMap(qint64 pid, double price, OrderedJson::Object extra = {})
{
    // The variation is derived from the product, for example 50 for product 5, and both price keys
    // carry the same amount, so two maps for one product and price match unless a test changes a
    // key.
    OrderedJson m = OrderedJson::object({
        {QStringLiteral("pid"), pid},
        {QStringLiteral("product_name"), QStringLiteral("P%1").arg(pid)},
        {QStringLiteral("product_sr_no"), 0},
        {QStringLiteral("tax_id"), 0},
        {QStringLiteral("var_id"), pid * 10},
        {QStringLiteral("for_inline_discount_calculation"), price},
        {QStringLiteral("unit_price"), price},
        {QStringLiteral("note"), QStringLiteral("")},
    });
    // Extras go in last so that they replace a default of the same name, such as var_id 51 instead
    // of 50.
    for (auto& [k, v] : extra) {
        m.insert(k, v);
    }
    return m;
}

// Switches handed to the manager unchanged. The table below pins their effect: opensSheet alone
// forces a new line, quickService lifts that again, and alwaysNew forbids merging outright.
struct AddOptions {
    bool opensSheet = false;
    bool quickService = false;
    bool alwaysNew = false;
};

// What an add road does around the manager: decide, then save the canonical line.
CartAddResult addAndSave(const OrderedJson& line, AddOptions o = {})
{
    // A map without a readable price is added at 0 rather than failing here.
    const double price = line.value(u"for_inline_discount_calculation").parseDouble().value_or(0);
    // The manager writes the legacy side and returns the decision, but leaves the canonical cart
    // to the caller; the rest of this function is that second step.
    const CartAddResult r = kbtest::wait(CartManager::instance().addOrUpdate(
        o.opensSheet, o.quickService, line, line.value(u"product_name").toString(),
        QStringLiteral("addToCartFunction"), price, o.alwaysNew));
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    QList<CartLine> lines = CartRuntime::currentState().value_or(CartState::empty()).lines;
    // A new row is appended with quantity 1 under the issued serial. A merge returns the serial of
    // the line already there, and that line's quantity goes up by one.
    if (r.isNewRow) {
        lines << CartRuntime::lineFactory().fromLegacyProductMap(line, 1, r.serial);
    } else {
        for (CartLine& l : lines) {
            if (l.cartLineId == r.serial) {
                l = l.copyWith({.quantity = l.quantity + 1});
            }
        }
    }
    // The serial is saved along with the lines, so the stored cart also records the last number
    // used.
    kbtest::wait(CartRuntime::service().replaceLines(lines, r.serial));
    return r;
}

// In the legacy cart productId holds the line's serial, not the product's pid, hence the
// comparison. A line that is not there counts as 0, which fails an expected quantity instead of
// passing by accident.
double legacyQuantity(qint64 serial)
{
    for (const CartItem& item : LegacyCart::instance().cartItem()) {
        if (item.productId == serial) {
            return item.quantity;
        }
    }
    return 0;
}

// One row of the merge table: two adds with the same options and whether the second joins the
// first. The name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct MergeCase {
    const char* name;
    OrderedJson first;
    OrderedJson second;
    AddOptions options;
    bool merges;
};

class CartManagerMerging : public ::testing::TestWithParam<MergeCase> {};

TEST_P(CartManagerMerging, DecidesMergeOrNewLine)
{
    const MergeCase& c = GetParam();
    const CartAddResult first = addAndSave(c.first, c.options);
    // The cart starts empty, so the first add has nothing to merge into whatever the options are.
    EXPECT_TRUE(first.isNewRow);
    const CartAddResult second = addAndSave(c.second, c.options);
    EXPECT_EQ(second.isNewRow, !c.merges);
    const CartState cart = *CartRuntime::currentState();
    if (c.merges) {
        EXPECT_EQ(second.serial, first.serial);
        ASSERT_EQ(cart.lines.size(), 1);
        // The legacy cart must follow a merge as well: one line with quantity 2.
        EXPECT_DOUBLE_EQ(legacyQuantity(first.serial), 2);
    } else {
        EXPECT_NE(second.serial, first.serial);
        EXPECT_EQ(cart.lines.size(), 2);
    }
    // The stored total counts lines, so it is "1" after a merge and "2" after two separate lines.
    EXPECT_EQ(storedString(CartKeys::total), QString::number(cart.lines.size()));
}

// Product 5 throughout, so that a case differs only in the keys or the price it names.
OrderedJson withKeys(OrderedJson::Object extra, double price = 10)
{
    return productMap(5, price, std::move(extra));
}

// Lines merge only if they would be sold alike. A note, other modifiers, a discount, a return mark
// or another variation keeps them apart, while a discount of zero percent counts as none. Prices
// match within half a cent: 10.004 and 10.00 differ by 0.004 and merge, 10.01 and 10.00 do not.
INSTANTIATE_TEST_SUITE_P(
    Table, CartManagerMerging,
    ::testing::Values(
        MergeCase{"same_plain", withKeys({}), withKeys({}), {}, true},
        MergeCase{"other_note",
                  withKeys({}),
                  withKeys({{QStringLiteral("note"), QStringLiteral("hot")}}),
                  {},
                  false},
        MergeCase{"other_modifiers",
                  withKeys({{QStringLiteral("modifier"), QStringLiteral("1")}}),
                  withKeys({{QStringLiteral("modifier"), QStringLiteral("2")}}),
                  {},
                  false},
        MergeCase{"discounted",
                  withKeys({}),
                  withKeys({{QStringLiteral("discount_type"), QStringLiteral("fixed")},
                            {QStringLiteral("discount_amount"), QStringLiteral("1")}}),
                  {},
                  false},
        MergeCase{
            "return_mark", withKeys({}), withKeys({{QStringLiteral("isReturn"), true}}), {}, false},
        MergeCase{"zero_percentage_discount",
                  withKeys({}),
                  withKeys({{QStringLiteral("discount_type"), QStringLiteral("percentage")},
                            {QStringLiteral("discount_amount"), QStringLiteral("0")}}),
                  {},
                  true},
        MergeCase{"price_within_half_cent", withKeys({}, 10.004), withKeys({}, 10.00), {}, true},
        MergeCase{"price_a_cent_off", withKeys({}, 10.01), withKeys({}, 10.00), {}, false},
        MergeCase{
            "other_variation", withKeys({}), withKeys({{QStringLiteral("var_id"), 51}}), {}, false},
        MergeCase{"always_new", withKeys({}), withKeys({}), {.alwaysNew = true}, false},
        MergeCase{
            "modifier_sheet_register", withKeys({}), withKeys({}), {.opensSheet = true}, false},
        MergeCase{"modifier_sheet_quick_service",
                  withKeys({}),
                  withKeys({}),
                  {.opensSheet = true, .quickService = true},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CartManagerSerials, NextSerialIsAboveTheLastIssuedAndTheCart)
{
    CartManager& manager = CartManager::instance();
    // With the counter raised to 7 and an empty cart, the first add must get 8.
    manager.raiseLastIssuedSerial(7);
    EXPECT_EQ(addAndSave(productMap(1, 2)).serial, 8);

    // A line numbered 12 in the cart.
    kbtest::wait(CartRuntime::service().replaceLines({plainLine(12, 3)}, 12));
    // The next serial is one above the larger of the counter, 8, and the highest serial in the
    // cart, 12, so it is 13.
    EXPECT_EQ(addAndSave(productMap(2, 2)).serial, 13);
    EXPECT_EQ(manager.lastIssuedSerial(), 13);
    // The counter is stored too, not just kept in memory, so that it outlives the process.
    EXPECT_EQ(kbtest::prefs().getInt(CartKeys::lastCartSerialNumber), 13);

    // Clearing the cart does not reset the counter.
    kbtest::wait(CartRuntime::service().clear());
    // The clear has removed product 2's line, so this add is a new row; it gets 14 because a
    // number used before the clear must not come back.
    EXPECT_EQ(addAndSave(productMap(2, 2)).serial, 14);
}

TEST(CartManagerSerials, EntriesWithoutACanonicalLineAreDroppedOnTheNextAdd)
{
    kbtest::wait(CartRuntime::service().replaceLines({plainLine(3, 30)}, 3));
    // An entry left behind with no canonical line, and a non-map.
    OrderedJson products = *OrderedJson::parse(storedString(CartKeys::products));
    products.append(productMap(40, 1, {{QStringLiteral("product_sr_no"), 5}}));
    products.append(OrderedJson(7));
    // Written straight to the store, because the service would rebuild the list from its own lines
    // and the stray entries would never get in.
    kbtest::wait(kbtest::prefs().setString(CartKeys::products, products.toJson()));

    // Called without the save that addAndSave() does, so the list checked below is exactly what
    // the manager wrote.
    const CartAddResult r = kbtest::wait(CartManager::instance().addOrUpdate(
        false, false, productMap(41, 2), QStringLiteral("P41"), QStringLiteral("kiosk"), 2));
    ASSERT_TRUE(r.ok());
    const OrderedJson after = *OrderedJson::parse(storedString(CartKeys::products));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.items()[0].value(u"product_sr_no"), OrderedJson(3));
    EXPECT_EQ(after.items()[1].value(u"product_sr_no"), OrderedJson(r.serial));
    EXPECT_EQ(after.items()[1].value(u"pid"), OrderedJson(41));
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("2"));
}

// The manager takes overlapping calls one after another, so the second call sees the number the
// first one used.
TEST(CartManagerConcurrency, CallsStartedTogetherGetDistinctSerials)
{
    // Slow preferences keep the first call waiting on a write while the second is started; neither
    // is awaited until both are under way.
    auto prefs = carttest::useSlowPreferences();
    CartManager& manager = CartManager::instance();
    auto a = manager.addOrUpdate(false, false, productMap(5, 10), QStringLiteral("P5"),
                                 QStringLiteral("addToCartFunction"), 10);
    auto b = manager.addOrUpdate(false, false, productMap(5, 10), QStringLiteral("P5"),
                                 QStringLiteral("addToCartFunction"), 10);
    const CartAddResult ra = kbtest::wait(std::move(a));
    const CartAddResult rb = kbtest::wait(std::move(b));
    EXPECT_TRUE(ra.ok() && rb.ok());
    // The first line was not saved yet, so the second cannot merge into it.
    EXPECT_TRUE(ra.isNewRow && rb.isNewRow);
    // Nothing was issued before, so the first call to start gets 1 and the second gets 2.
    EXPECT_EQ(ra.serial, 1);
    EXPECT_EQ(rb.serial, 2);
}

TEST(CartManagerConcurrency, AFailingCallFailsAlone)
{
    auto prefs = carttest::useSlowPreferences();
    // One write of the products key will fail, and the first call is the one that meets it. The
    // second call waits its turn behind it and must not be held up or fail as well.
    prefs->failNext.insert(CartKeys::products, 1);
    CartManager& manager = CartManager::instance();
    auto a = manager.addOrUpdate(false, false, productMap(5, 10), QStringLiteral("P5"),
                                 QStringLiteral("kiosk"), 10);
    auto b = manager.addOrUpdate(false, false, productMap(6, 10), QStringLiteral("P6"),
                                 QStringLiteral("addToCartFunction"), 10);
    const CartAddResult ra = kbtest::wait(std::move(a));
    const CartAddResult rb = kbtest::wait(std::move(b));
    EXPECT_FALSE(ra.ok());
    // The failure comes back in the result instead of being thrown, and the log line names the
    // source, product and variation of the call that failed.
    EXPECT_EQ(ra.error, QStringLiteral("could not write products"));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[CART_DIAG][MANAGER] event=queue_error source=kiosk "
                                              "pid=5 var_id=50 error=could not write products")));
    EXPECT_TRUE(rb.ok());
    // The failed call has used up serial 1. The number is not given out again, so the next call
    // gets 2 and the stored counter agrees.
    EXPECT_EQ(rb.serial, 2);
    EXPECT_EQ(prefs->getInt(CartKeys::lastCartSerialNumber), 2);
}

TEST(CartManagerConcurrency, AClearWhileDecidingLeavesTheLegacyCartCleared)
{
    auto prefs = carttest::useSlowPreferences();
    CartManager& manager = CartManager::instance();
    // The clear starts while the add is still waiting on the slow store, so it overtakes the add's
    // decision.
    auto add = manager.addOrUpdate(false, false, productMap(5, 10), QStringLiteral("P5"),
                                   QStringLiteral("addToCartFunction"), 10);
    auto clear = CartRuntime::service().clear();
    const CartAddResult r = kbtest::wait(std::move(add));
    kbtest::wait(std::move(clear));
    // A dropped add is its own outcome: ok() is false, and the caller must not save a canonical
    // line for it.
    EXPECT_TRUE(r.dropped);
    EXPECT_FALSE(r.ok());
    // The add must not write its entry back after the clear, or the emptied cart would show a
    // product again.
    EXPECT_FALSE(prefs->contains(CartKeys::products));
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("0"));

    // A guard taken before a clear drops the call before it decides anything.
    const qint64 before = CartRuntime::generation();
    kbtest::wait(CartRuntime::service().clear());
    const CartAddResult late =
        kbtest::wait(manager.addOrUpdate(false, false, productMap(5, 10), QStringLiteral("P5"),
                                         QStringLiteral("kiosk"), 10, false, before));
    EXPECT_TRUE(late.dropped);
    EXPECT_FALSE(prefs->contains(CartKeys::products));
}

TEST(CartLineFactory, BuildsALineFromALegacyMap)
{
    // Legacy maps mix numbers and text for the same kind of value, so pid, tax, weight flag and
    // hold quantity are given as text here to show that they are converted.
    OrderedJson m = OrderedJson::object({
        {QStringLiteral("pid"), QStringLiteral("5")},
        {QStringLiteral("var_id"), 50},
        {QStringLiteral("product_sr_no"), 9},
        {QStringLiteral("unit_price"), 5},
        {QStringLiteral("product_tax"), QStringLiteral("8.25")},
        {QStringLiteral("enable_weight"), QStringLiteral("1")},
        {QStringLiteral("holdQty"), QStringLiteral("2")},
        {QStringLiteral("warranty_id"), QStringLiteral("x")},
        {QStringLiteral("isReturn"), QStringLiteral("true")},
        {QStringLiteral("modifier_name"), QStringLiteral("Extra")},
        {QStringLiteral("modifier"), QStringLiteral("31")},
        {QStringLiteral("modifier_set_id"), QStringLiteral("41")},
        {QStringLiteral("modifier_price"), QStringLiteral("1")},
    });
    const CartLineFactory factory;
    const CartLine l = factory.fromLegacyProductMap(m, 3);
    // Without for_inline_discount_calculation the base price comes from unit_price, and with no
    // explicit price the effective price is the same.
    EXPECT_DOUBLE_EQ(l.baseUnitPrice, 5);
    EXPECT_DOUBLE_EQ(l.effectiveUnitPrice, 5);
    // Three units at 5 make 15, and the modifier at 1 is added once: 16.
    EXPECT_DOUBLE_EQ(l.lineTotal, 16);
    EXPECT_EQ(l.cartLineId, 9);
    EXPECT_EQ(l.productId, 5);
    EXPECT_EQ(l.variationId, 50);
    // The map names no tax type, so this is the default.
    EXPECT_EQ(l.taxType, QStringLiteral("exclusive"));
    EXPECT_DOUBLE_EQ(l.taxRate, 8.25);
    EXPECT_TRUE(l.weighed);
    EXPECT_EQ(l.holdQty, 2);
    // A value that is not a number leaves an optional id empty rather than turning it into 0.
    EXPECT_EQ(l.warrantyId, std::nullopt);
    // The text "true" does not mark a return; the merge table uses a real boolean for that.
    EXPECT_FALSE(l.isReturn);
    EXPECT_FALSE(l.noTax);
    ASSERT_EQ(l.modifiers.size(), 1);
    // The single modifier_set_id fills both set fields, and a missing quantity counts as 1.
    EXPECT_EQ(l.modifiers[0], (CartModifierSelection{31, 41, 41, QStringLiteral("Extra"), 1, 1}));

    // Once present, this key wins over unit_price, so the base price becomes 6 and not 5.
    m.insert(QStringLiteral("for_inline_discount_calculation"), 6);
    // The last two arguments override the map: serial 77 replaces its 9, and 4.5 becomes the
    // effective price while the base price stays 6. The total is 2 × 4.5 plus 1 for the modifier,
    // which is 10.
    const CartLine o = factory.fromLegacyProductMap(m, 2, 77, 4.5);
    EXPECT_EQ(o.cartLineId, 77);
    EXPECT_DOUBLE_EQ(o.baseUnitPrice, 6);
    EXPECT_DOUBLE_EQ(o.effectiveUnitPrice, 4.5);
    EXPECT_DOUBLE_EQ(o.lineTotal, 10);
}

TEST(CartModifierParsing, PairsFieldsByPosition)
{
    const auto parse = [](OrderedJson::Object fields) {
        // Each field is a comma-separated list, and entries at the same position describe one
        // modifier.
        return CartMutationHelpers::parseModifiers(OrderedJson::object(std::move(fields)));
    };
    const QList<CartModifierSelection> two = parse({
        {QStringLiteral("modifier_name"), QStringLiteral("A, B")},
        {QStringLiteral("modifier"), QStringLiteral("1,2")},
        {QStringLiteral("modifier_set_id"), QStringLiteral("7")},
    });
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], (CartModifierSelection{1, 7, 7, QStringLiteral("A"), 0, 1}));
    // There is one set id for two names, so the second modifier gets 0 instead of sharing 7.
    // Missing prices become 0 and missing quantities 1, and the blank before "B" is trimmed.
    EXPECT_EQ(two[1], (CartModifierSelection{2, 0, 0, QStringLiteral("B"), 0, 1}));

    // A blank part keeps its place; nameless entries go after pairing.
    const QList<CartModifierSelection> gap = parse({
        {QStringLiteral("modifier_name"), QStringLiteral("A,,C")},
        {QStringLiteral("modifier_price"), QStringLiteral("1.5,,3")},
        {QStringLiteral("modifier_quantity"), QStringLiteral("2.0,1.0,x")},
    });
    ASSERT_EQ(gap.size(), 2);
    EXPECT_EQ(gap[1].name, QStringLiteral("C"));
    // "C" is third in its list and takes the third price, 3; the nameless second entry is dropped
    // only after that pairing.
    EXPECT_DOUBLE_EQ(gap[1].unitPrice, 3);
    // "x" is not a number, so the quantity falls back to 1.
    EXPECT_DOUBLE_EQ(gap[1].quantity, 1);
    EXPECT_DOUBLE_EQ(gap[0].quantity, 2);

    // Legacy data may hold the word "null" as text as well as a real null; both mean no modifiers,
    // not a modifier called "null".
    EXPECT_TRUE(parse({{QStringLiteral("modifier_name"), QStringLiteral("null")}}).isEmpty());
    EXPECT_TRUE(parse({{QStringLiteral("modifier_name"), OrderedJson()}}).isEmpty());
}

TEST(CartMutation, UpdatesALineFromALegacyItem)
{
    // Serial 4, product 5, quantity 2 at price 10. The ids, the note and the tax flag set next
    // show which fields an update clears and which it leaves alone.
    CartLine line = plainLine(4, 5, 2, 10);
    line.lineLocationId = 3;
    line.lotNoLineId = 8;
    line.note = QStringLiteral("old");
    line.noTax = true;

    // Three kinds of input are mixed: usable values, values that clear a field (null, empty text,
    // text that is not a number), and keys left out altogether.
    const OrderedJson legacy = OrderedJson::object({
        {QStringLiteral("unit_price"), 8},
        {QStringLiteral("note"), QStringLiteral("new")},
        {QStringLiteral("discount_type"), OrderedJson()},
        {QStringLiteral("tax_id"), 6},
        {QStringLiteral("line_location_id"), QStringLiteral("")},
        {QStringLiteral("so_line_id"), QStringLiteral("x")},
        {QStringLiteral("modifier_name"), QStringLiteral("M")},
        {QStringLiteral("modifier_price"), QStringLiteral("0.5")},
        {QStringLiteral("modifier_quantity"), QStringLiteral("2")},
    });
    const CartLine u = CartMutationHelpers::updateLineFromLegacyItem(line, legacy);
    EXPECT_EQ(u.lineLocationId, std::nullopt); // an empty value clears it
    EXPECT_EQ(u.lotNoLineId, 8);               // no key keeps it
    EXPECT_DOUBLE_EQ(u.effectiveUnitPrice, 8);
    // A new unit_price changes the effective price only; the base price remains 10.
    EXPECT_DOUBLE_EQ(u.baseUnitPrice, 10);
    // Two units at 8 make 16, and the modifier at 0.5, taken twice for each of the two units, adds
    // 2, giving 18.
    EXPECT_DOUBLE_EQ(u.lineTotal, 8 * 2 + 0.5 * 2 * 2);
    EXPECT_EQ(u.note, QStringLiteral("new"));
    EXPECT_EQ(u.discountType, QString());
    EXPECT_EQ(u.taxId, 6);
    EXPECT_FALSE(u.noTax); // tax_id without no_tax
    EXPECT_EQ(u.soLineId, std::nullopt);

    // The third argument sets values directly, ahead of what the item or the line says. Here the
    // item has only no_tax, so the price, quantity, return mark and modifiers come from the
    // overrides.
    const CartLine o = CartMutationHelpers::updateLineFromLegacyItem(
        line, OrderedJson::object({{QStringLiteral("no_tax"), QStringLiteral("1")}}),
        {.effectiveUnitPrice = 7,
         .isReturn = true,
         .modifiers = QList<CartModifierSelection>{},
         .quantity = 3});
    EXPECT_TRUE(o.noTax);
    EXPECT_TRUE(o.isReturn);
    EXPECT_EQ(o.lineLocationId, 3);
    EXPECT_DOUBLE_EQ(o.quantity, 3);
    // Three units at 7; the empty modifier list adds nothing.
    EXPECT_DOUBLE_EQ(o.lineTotal, 21);
    // The item has no note key, so the line's note is kept.
    EXPECT_EQ(o.note, QStringLiteral("old"));
}

TEST(ModifierCleanup, RemovesOnlyTheDeletedLinesModifiers)
{
    // Two lines of the same product, each with its own modifier, so a cleanup that went by product
    // id would hit both.
    CartLine a = plainLine(1, 5);
    a.modifiers = {{31, 41, 41, QStringLiteral("Cheese"), 1.5, 1}};
    CartLine b = plainLine(2, 5);
    b.modifiers = {{32, 42, 42, QStringLiteral("Bacon"), 2, 1}};
    kbtest::wait(CartRuntime::service().replaceLines({a, b}, 2));

    // The argument is the serial of the deleted line, not a product id.
    kbtest::wait(ModifierCleanupService::instance().cleanupModifiersForProduct(2));
    auto& prefs = kbtest::prefs();
    EXPECT_FALSE(prefs.contains(QStringLiteral("2")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("2price")));
    EXPECT_TRUE(prefs.contains(QStringLiteral("1price")));
    // Both lines are of product 5: only the canonical serial tells their modifiers apart.
    const OrderedJson mods = *OrderedJson::parse(storedString(CartKeys::modifiers));
    ASSERT_EQ(mods.size(), 1);
    EXPECT_EQ(mods.items()[0].value(u"name").toString(), QStringLiteral("Cheese"));
    const OrderedJson products = *OrderedJson::parse(storedString(CartKeys::products));
    EXPECT_TRUE(products.items()[0].contains(u"modifier_name"));
    // The entry itself remains in the list and loses just its modifier keys; fields that have
    // nothing to do with modifiers, like the note, are kept.
    EXPECT_FALSE(products.items()[1].contains(u"modifier_name"));
    EXPECT_FALSE(products.items()[1].contains(u"item_sr_no"));
    EXPECT_TRUE(products.items()[1].contains(u"note"));
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[MODIFIER_CLEANUP] Cleaning up modifiers for product serial: 2")));
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[MODIFIER_CLEANUP] Successfully cleaned up modifiers for product 2")));

    // A list that cannot be parsed ends the cleanup with a logged error, and the success line must
    // then be missing.
    kbtest::wait(prefs.setString(CartKeys::products, QStringLiteral("[oops")));
    kbtest::wait(ModifierCleanupService::instance().cleanupModifiersForProduct(1));
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[MODIFIER_CLEANUP] Error cleaning up modifiers: products: ")));
    EXPECT_FALSE(kbtest::logged(
        QStringLiteral("[MODIFIER_CLEANUP] Successfully cleaned up modifiers for product 1")));
}

// A restart: in-memory state goes, the preference store stays.
void restartKeeping(const std::shared_ptr<PreferenceStore>& prefs)
{
    // The reset has to come first, as it would otherwise take the store and clock set below with
    // it. The caller's shared pointer keeps the store alive meanwhile, and the new clock starts
    // without old timers.
    platform::resetRegistry();
    platform::registry().preferences = prefs;
    platform::registry().clock = std::make_shared<FakeClock>();
}

// One state of the store at start-up and the serial the first add afterwards must get. The cases
// differ in which sources of the last number are available, since any of them may be the highest.
struct RestartCase {
    const char* name;
    bool withProducts;                // the legacy list and the integer preference are stored
    std::optional<qint64> cartSerial; // last_cart_serial_number inside the stored cart
    qint64 wantNext;
};

class CartRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(CartRestart, SerialsAreNeverReusedAfterARestart)
{
    const RestartCase& c = GetParam();
    // The test keeps its own handle on the store so that it can pass the same one on across the
    // restart.
    auto prefs = std::make_shared<MemoryPreferenceStore>();
    platform::registry().preferences = prefs;

    // Stored lines 3 and 9.
    kbtest::wait(
        CartRuntime::service().replaceLines({plainLine(3, 30), plainLine(9, 90)}, c.cartSerial));
    // Either the integer preference is raised to 12, above both stored lines, or the legacy list
    // is removed so that start-up has to manage with the canonical cart.
    if (c.withProducts) {
        kbtest::wait(prefs->setInt(CartKeys::lastCartSerialNumber, 12));
    } else {
        kbtest::wait(prefs->remove(CartKeys::products));
    }
    const CartState before = storedCart();

    restartKeeping(prefs);
    // No cart in memory shows that the restart took effect, so what follows can only come from the
    // store.
    ASSERT_FALSE(CartRuntime::currentState());
    kbtest::wait(initializeCartSerialNumbersAtStartUp());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ Cart serial number manager initialized")));
    // Two items are expected even where the legacy list was removed, so start-up must fill the
    // legacy cart from the canonical lines.
    EXPECT_EQ(LegacyCart::instance().itemCount(), 2);
    ASSERT_TRUE(CartRuntime::currentState());
    EXPECT_EQ(CartRuntime::currentState()->lines.size(), 2);

    // Product 77 is not in the cart, so the add cannot merge and has to ask for a new serial.
    const CartAddResult r = addAndSave(productMap(77, 1));
    EXPECT_TRUE(r.isNewRow);
    EXPECT_EQ(r.serial, c.wantNext);
    const CartState after = storedCart();
    ASSERT_EQ(after.lines.size(), 3);
    // The stored lines must come through the restart and the add unchanged, with the new line
    // placed after them.
    EXPECT_EQ(after.lines[0], before.lines[0]);
    EXPECT_EQ(after.lines[1], before.lines[1]);
    EXPECT_EQ(LegacyCart::instance().itemCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, CartRestart,
                         ::testing::Values(RestartCase{"preference_12", true, 9, 13},
                                           RestartCase{"stored_cart_only_20", false, 20, 21},
                                           RestartCase{"stored_lines_only", false, std::nullopt,
                                                       10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CartSerialNumbers, UsedSerialsComeFromTheStoredProducts)
{
    auto& prefs = kbtest::prefs();
    // Numbers count, also when written as text: 4 and "6". Other text, null, a negative number and
    // an entry that is not a map are passed over without spoiling the rest.
    kbtest::wait(prefs.setString(
        CartKeys::products,
        QStringLiteral(R"([{"product_sr_no":4},{"product_sr_no":"6"},{"product_sr_no":"x"},)"
                       R"({"product_sr_no":null},{"product_sr_no":-2},5])")));
    CartSerialNumberManager& m = CartSerialNumberManager::instance();
    EXPECT_EQ(kbtest::wait(m.getUsedSerialNumbers()), (QSet<qint64>{4, 6}));
    // The counter, 5, lags behind the list, whose highest serial is 6. initialize() takes the
    // larger of the two.
    kbtest::wait(prefs.setInt(CartKeys::lastCartSerialNumber, 5));
    kbtest::wait(m.initialize());
    EXPECT_EQ(m.highestSerialInUse(), 6);
    // The result is handed on to the cart manager, so its next serial will be above 6.
    EXPECT_EQ(CartManager::instance().lastIssuedSerial(), 6);

    // A list that cannot be parsed gives an empty set and a log line instead of an exception.
    kbtest::wait(prefs.setString(CartKeys::products, QStringLiteral("{broken")));
    EXPECT_TRUE(kbtest::wait(m.getUsedSerialNumbers()).isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[CartSerialNumberManager] Error getting used serials: ")));
}

} // namespace
