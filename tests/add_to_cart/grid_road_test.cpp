/*
 * Drives the grid's add call against the register catalogue and compares the result with what the
 * stores then hold: the canonical cart, the legacy `products` and `variation` lists, the total and
 * the in-memory legacy cart. One AddProductToCart usually serves a whole test, because its lookups
 * are cached for sixty seconds and the fake clock decides when they are read again. The tests go
 * from prices and taxes through failures, merging and the modifier dialog to the cache, and end
 * with adds that overlap each other, a clear or a restart. Expected prices rest on the fixture's
 * burger at 20 before tax and 22 with it.
 */
#include "add_to_cart_support.h"
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "functions/cart_serial_number_manager.h"
#include "harness.h"
#include "helpers/legacy_cart.h"
#include "platform/fake_clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QSet>

namespace {

using atc::CatalogueTest;
using atc::storedCart;

// A ref holds just the product; the variation id travels beside it, since one product can have
// several, as the T-shirt does with 141 and 142.
const CartProductRef kGridBurger{QStringLiteral("10"), QStringLiteral("Burger")};
const CartProductRef kBread{QStringLiteral("12"), QStringLiteral("Bread")};
const CartProductRef kGridPizza{QStringLiteral("16"), QStringLiteral("Pizza")};

// Runs one add to its end, so the caller can read the stores straight afterwards. It passes no
// window, no repaint callback and no after step; tests that need those, or adds that overlap, call
// addToCart themselves.
AddToCartResult addGrid(AddProductToCart& road, const QVariant& category,
                        const CartProductRef& product, const QString& variation,
                        bool forceNewRow = false)
{
    return kbtest::wait(road.addToCart(category, product, variation, nullptr, {}, forceNewRow));
}

// ---- prices ---------------------------------------------------------------------------------

struct GridPriceCase {
    // Becomes the last part of the test's name, so it must be unique in the table and free of
    // spaces and punctuation.
    const char* name;
    const char* customer; // customer_id; null leaves it unset
    // The category handed to the road, which selects the discount. The rows sell the same burger
    // under categories 1, 5, 6 and 7, so the discount follows the tap.
    int category;
    double base;      // unit price before tax
    // Starts from the stored 22. The category discount lowers it but the customer's group does
    // not: with group minus ten the base falls to 18 while this stays 22.
    double inclusive; // the tax-inclusive price of the line map
};

class GridPrices : public CatalogueTest, public ::testing::WithParamInterface<GridPriceCase> {};

// The line map's price_inc_tax lives only until the canonical save, so the road is watched
// through the manager's own write of `products`.
TEST_P(GridPrices, GroupThenCategoryDiscountNeverBelowZero)
{
    const GridPriceCase& c = GetParam();
    // Tests the pointer, not the text: a null pointer leaves the key unset, while "" stores an
    // empty customer id. Both rows must give the walk-in price.
    if (c.customer) {
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"),
                                               QString::fromUtf8(c.customer)));
    }
    QString firstProductsWrite;
    QObject::connect(&kbtest::prefs(), &PreferenceStore::changed, [&](const QString& key) {
        // Keeps the first write and ignores later ones, because the canonical save that follows
        // rewrites `products` without the tax-inclusive price.
        if (key == CartKeys::products && firstProductsWrite.isEmpty()) {
            firstProductsWrite = kbtest::prefs().getString(key).value_or(QString());
        }
    });
    AddProductToCart road;
    const AddToCartResult r = addGrid(road, c.category, kGridBurger, QStringLiteral("101"));
    ASSERT_TRUE(r.ok()) << r.message().toStdString();

    const CartState cart = storedCart();
    ASSERT_EQ(cart.lines.size(), 1);
    EXPECT_DOUBLE_EQ(cart.lines[0].baseUnitPrice, c.base);
    EXPECT_DOUBLE_EQ(cart.lines[0].effectiveUnitPrice, c.base);
    // A write that never came, or that does not parse, becomes a non-array value here and stops
    // the test at the next assertion.
    const OrderedJson managerWrite = OrderedJson::parse(firstProductsWrite).value_or(OrderedJson());
    ASSERT_TRUE(managerWrite.isArray());
    const OrderedJson& line = managerWrite.items().front();
    // The fallback is -1 because no row expects it; a fallback of 0 would let a missing price pass
    // the row that expects zero.
    EXPECT_DOUBLE_EQ(line.value(u"unit_price").parseDouble().value_or(-1), c.base);
    EXPECT_DOUBLE_EQ(line.value(u"price_inc_tax").parseDouble().value_or(-1), c.inclusive);
}

// GroupBeforeDiscount fixes the order of the two steps: 20 plus 10 % is 22, less 5 is 17, whereas
// the discount first would give 15 and then 16.5. GroupOfAnotherBusiness keeps the plain 20, so a
// foreign group is ignored. In the last row the discount exceeds the price, and both prices stop
// at zero instead of going negative.
INSTANTIATE_TEST_SUITE_P(
    Table, GridPrices,
    ::testing::Values(GridPriceCase{"Plain", nullptr, 1, 20, 22},
                      GridPriceCase{"EmptyCustomerIsWalkIn", "", 1, 20, 22},
                      GridPriceCase{"GroupPlusTen", "2", 1, 22, 22},
                      GridPriceCase{"GroupMinusTen", "3", 1, 18, 22},
                      GridPriceCase{"GroupOfAnotherBusiness", "4", 1, 20, 22},
                      GridPriceCase{"FixedFive", "1", 5, 15, 17},
                      GridPriceCase{"TenPercent", "1", 6, 18, 19.8},
                      GridPriceCase{"GroupBeforeDiscount", "2", 5, 17, 17},
                      GridPriceCase{"FixedLargerThanPriceGivesZero", "1", 7, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- tax --------------------------------------------------------------------------------------

TEST_F(CatalogueTest, UntaxedProductTakesTheBusinessDefaultTaxOrNone)
{
    // The same road serves both adds on purpose, so the second half also has to get past whatever
    // the first add left in the lookup cache.
    AddProductToCart road;
    ASSERT_TRUE(addGrid(road, 3, kBread, QStringLiteral("121")).ok());
    EXPECT_EQ(storedCart().lines[0].taxId, 1);
    EXPECT_DOUBLE_EQ(storedCart().lines[0].taxRate, 5);

    // Another business's default is never taken: the key carries the business id.
    exec(QStringLiteral("UPDATE business SET default_sales_tax = NULL WHERE id = 1"));
    // The discount test further down sets the cache life at sixty seconds; sixty-one is past it,
    // so the next add has to read the changed default.
    kbtest::clock().advance(std::chrono::milliseconds(61'000));
    // A different product, so it gets a second line and the bread's line stays at index 0 with the
    // tax it was sold with.
    const CartProductRef cheese{QStringLiteral("13"), QStringLiteral("Cheese wheel")};
    ASSERT_TRUE(addGrid(road, 3, cheese, QStringLiteral("131")).ok());
    EXPECT_EQ(storedCart().lines[1].taxId, 0);
    EXPECT_DOUBLE_EQ(storedCart().lines[1].taxRate, 0);
    // Sold by weight: the line carries the mark, the bread does not.
    EXPECT_TRUE(storedCart().lines[1].weighed);
    EXPECT_FALSE(storedCart().lines[0].weighed);
}

// Counterpart of the untaxed case: a product with a tax of its own keeps it, here id 3 at 15 %,
// and does not take the business default, id 1 at 5 %. Its unit price stays at 10.
TEST_F(CatalogueTest, InclusiveProductKeepsItsOwnTax)
{
    AddProductToCart road;
    const CartProductRef juice{QStringLiteral("11"), QStringLiteral("Juice")};
    ASSERT_TRUE(addGrid(road, 2, juice, QStringLiteral("111")).ok());
    // `value(0)` yields a default line when the cart is empty, so a lost line shows up as failed
    // expectations and not as an access out of range.
    const CartLine line = storedCart().lines.value(0);
    EXPECT_EQ(line.taxId, 3);
    EXPECT_DOUBLE_EQ(line.taxRate, 15);
    EXPECT_EQ(line.taxType, QStringLiteral("inclusive"));
    EXPECT_DOUBLE_EQ(line.baseUnitPrice, 10);
}

// ---- failures ---------------------------------------------------------------------------------

struct MissingCase {
    const char* name;
    const char* productId;
    const char* variationId;
    // False removes the `bid` that the fixture's SetUp stored, so the road has no business to look
    // the product up for.
    bool withBid;
};

class GridMissingProduct : public CatalogueTest,
                           public ::testing::WithParamInterface<MissingCase> {};

// A failed add must leave no trace: an empty canonical cart and neither legacy key created. It
// must also carry an error text and not report a cleared cart, which is a different outcome for
// the caller. If a dialog had already opened, it must receive the same error in place of a serial.
TEST_P(GridMissingProduct, FailsWritesNothingAndTellsTheDialog)
{
    const MissingCase& c = GetParam();
    if (!c.withBid) {
        kbtest::wait(kbtest::prefs().remove(QStringLiteral("bid")));
    }
    const auto dialog = atc::useFakeModifierDialog();
    // Pizza's modifier sets open the dialog; the other rows fail before a dialog could open.
    AddProductToCart road;
    const CartProductRef product{QString::fromUtf8(c.productId), QStringLiteral("X")};
    const AddToCartResult r = addGrid(road, 1, product, QString::fromUtf8(c.variationId));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(r.cartCleared);
    EXPECT_TRUE(storedCart().lines.isEmpty());
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::products));
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::variation));
    // For rows that open no dialog this loop has nothing to check and passes. That is why
    // DialogOpenThenFailsReallyOpenedTheDialog proves separately that the pizza row does open one.
    for (const auto& shown : dialog->shown) {
        // The dialog gets its outcome through the event loop, possibly after the add has returned,
        // so it is waited for before being read.
        ASSERT_TRUE(kbtest::waitUntil([&] { return shown->outcome.has_value(); }));
        EXPECT_FALSE(shown->outcome->serial.has_value());
        EXPECT_EQ(shown->outcome->error, r.error);
    }
}

// VariationOfAnotherProduct pairs the burger with the juice's variation 111. Both ids can be sold
// on their own, so the add fails only because they do not belong together. The last row uses the
// pizza because its dialog opens before the unknown variation 999 is discovered.
INSTANTIATE_TEST_SUITE_P(
    Table, GridMissingProduct,
    ::testing::Values(MissingCase{"DeletedVariation", "14", "143", true},
                      MissingCase{"AnotherBusinessProduct", "20", "201", true},
                      MissingCase{"NoBusinessId", "10", "101", false},
                      MissingCase{"VariationOfAnotherProduct", "10", "111", true},
                      MissingCase{"DialogOpenThenFails", "16", "999", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, DialogOpenThenFailsReallyOpenedTheDialog)
{
    const auto dialog = atc::useFakeModifierDialog();
    AddProductToCart road;
    const AddToCartResult r = addGrid(road, 4, kGridPizza, QStringLiteral("999"));
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(dialog->shown.size(), 1u);
    EXPECT_EQ(dialog->shown[0]->productName, QStringLiteral("Pizza"));
}

// ---- merging, modifiers, dialog ---------------------------------------------------------------

TEST_F(CatalogueTest, SecondTapMergesAddsOneUnitAndLeavesVariationAlone)
{
    // Two taps at the same price give one line: quantity 2, total 2 × 20 = 40, and the same serial
    // from both adds. The `variation` list has one entry per line, not per unit, so it must still
    // hold a single 101.
    AddProductToCart road;
    const AddToCartResult first = addGrid(road, 1, kGridBurger, QStringLiteral("101"));
    const AddToCartResult second = addGrid(road, 1, kGridBurger, QStringLiteral("101"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.serial, second.serial);
    const CartState cart = storedCart();
    ASSERT_EQ(cart.lines.size(), 1);
    EXPECT_DOUBLE_EQ(cart.lines[0].quantity, 2);
    EXPECT_DOUBLE_EQ(cart.lines[0].lineTotal, 40);
    EXPECT_EQ(atc::storedVariation(), QStringList{QStringLiteral("101")});
    atc::expectCartForms("after merge");

    // forceNewRow never merges.
    const AddToCartResult third = addGrid(road, 1, kGridBurger, QStringLiteral("101"), true);
    ASSERT_TRUE(third.ok());
    EXPECT_NE(third.serial, first.serial);
    EXPECT_EQ(storedCart().lines.size(), 2);
}

TEST_F(CatalogueTest, MergeIntoALineWithModifiersAddsOneSetOfThem)
{
    AddProductToCart road;
    const AddToCartResult first = addGrid(road, 1, kGridBurger, QStringLiteral("101"));
    ASSERT_TRUE(first.ok());
    // The modifier lives on the canonical line only (as after a modifier clean-up of the legacy
    // entry): the manager still merges, the road must count the modifier per unit.
    CartState cart = storedCart();
    CartModifierSelection extra;
    extra.name = QStringLiteral("Cheese");
    extra.unitPrice = 1.5;
    extra.quantity = 1;
    // Replaces the modifiers alone; serial, price and quantity stay, so the next tap still finds
    // this line to merge into.
    cart.lines[0] = cart.lines[0].copyWith({.modifiers = QList<CartModifierSelection>{extra}});
    kbtest::wait(CartRuntime::service().saveState(cart));
    // Read after the canonical save, so the edit starts from the list that save left behind.
    // Dropping the modifier fields makes the legacy entry look like a plain burger.
    OrderedJson products = atc::storedProducts();
    for (const char* key : {"modifier", "modifier_name", "modifier_price", "modifier_quantity",
                            "modifier_set_id", "item_id", "item_sr_no"}) {
        products.items()[0].remove(QString::fromUtf8(key));
    }
    kbtest::wait(kbtest::prefs().setString(CartKeys::products, products.toJson()));

    ASSERT_TRUE(addGrid(road, 1, kGridBurger, QStringLiteral("101")).ok());
    const CartLine line = storedCart().lines.value(0);
    EXPECT_DOUBLE_EQ(line.quantity, 2);
    // 43 in all: two burgers at 20 and one cheese at 1.5 for each. Counting the cheese once for
    // the whole line would give 41.5.
    EXPECT_DOUBLE_EQ(line.lineTotal, 2 * 20 + 2 * 1.5);
}

TEST_F(CatalogueTest, ModifierDialogGetsTheSerialAndAfterRunsWhenItCloses)
{
    const auto dialog = atc::useFakeModifierDialog();
    AddProductToCart road;
    int repaints = 0;
    int afters = 0;
    // Counts its runs, so the test can tell that the step waits for the dialog to close and does
    // not follow the line's write.
    ModifierSheetFlow::After after = [&afters]() -> QCoro::Task<void> {
        ++afters;
        co_return;
    };
    const AddToCartResult r = kbtest::wait(road.addToCart(
        4, kGridPizza, QStringLiteral("161"), nullptr, [&repaints] { ++repaints; }, false, after));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(dialog->shown.size(), 1u);
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->shown[0]->outcome.has_value(); }));
    EXPECT_EQ(dialog->shown[0]->outcome->serial, r.serial);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(afters, 0); // the dialog is still open
    // The fake dialog never closes by itself. This call plays the cashier's confirmation, and it
    // is what lets the after step run.
    dialog->shown[0]->flow->dialogClosed(true);
    ASSERT_TRUE(kbtest::waitUntil([&] { return afters == 1; }));

    // A second tap opens a line of its own: the cashier chooses its modifiers afresh.
    const AddToCartResult again = addGrid(road, 4, kGridPizza, QStringLiteral("161"));
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again.serial, r.serial);
    EXPECT_EQ(storedCart().lines.size(), 2);
}

TEST_F(CatalogueTest, QuickServiceWithThePopupOffAddsModifierProductsLikePlainOnes)
{
    const auto dialog = atc::useFakeModifierDialog();
    // Just the mode is switched on here. With the popup off, two taps on the pizza merge into one
    // line of quantity 2, where the test above gets two lines.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isQsrMode"), true));
    AddProductToCart road;
    ASSERT_TRUE(addGrid(road, 4, kGridPizza, QStringLiteral("161")).ok());
    ASSERT_TRUE(addGrid(road, 4, kGridPizza, QStringLiteral("161")).ok());
    EXPECT_TRUE(dialog->shown.empty());
    ASSERT_EQ(storedCart().lines.size(), 1);
    EXPECT_DOUBLE_EQ(storedCart().lines[0].quantity, 2);

    // With the popup on the dialog opens, and the product gets lines of its own.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("qsr_show_modifier_popup"), true));
    // Moves past the cache life, so the third add cannot be answered from lookups made while the
    // popup was off.
    kbtest::clock().advance(std::chrono::milliseconds(61'000));
    ASSERT_TRUE(addGrid(road, 4, kGridPizza, QStringLiteral("161")).ok());
    EXPECT_EQ(dialog->shown.size(), 1u);
}

// ---- the lookup cache -------------------------------------------------------------------------

TEST_F(CatalogueTest, DiscountChangeIsSeenOnlyAfterSixtySeconds)
{
    // Pins the exact edge: at 59,999 ms the old discount still applies (20 - 5 = 15), and one
    // millisecond later the new one does (20 - 8 = 12). The hit in between does not extend the
    // entry, so its age counts from when it was read, not from its last use.
    AddProductToCart road;
    ASSERT_TRUE(addGrid(road, 5, kGridBurger, QStringLiteral("101")).ok());
    exec(QStringLiteral("UPDATE discounts SET discount_amount = '8' WHERE id = 1"));
    kbtest::clock().advance(std::chrono::milliseconds(59'999));
    ASSERT_TRUE(addGrid(road, 5, kGridBurger, QStringLiteral("101")).ok());
    ASSERT_EQ(storedCart().lines.size(), 1); // same price: merged
    EXPECT_DOUBLE_EQ(storedCart().lines[0].baseUnitPrice, 15);

    kbtest::clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(addGrid(road, 5, kGridBurger, QStringLiteral("101")).ok());
    // The new price keeps the burger from merging, so a second line appears and the first keeps
    // its 15.
    ASSERT_EQ(storedCart().lines.size(), 2);
    EXPECT_DOUBLE_EQ(storedCart().lines[1].baseUnitPrice, 12);
}

TEST_F(CatalogueTest, AFailedLookupIsNotCached)
{
    AddProductToCart road;
    // With the table gone the lookup ends in an error, which is not the same as finding no
    // discount. The sale still goes through, at the full 20.
    exec(QStringLiteral("ALTER TABLE discounts RENAME TO discounts_away"));
    ASSERT_TRUE(addGrid(road, 5, kGridBurger, QStringLiteral("101")).ok());
    EXPECT_DOUBLE_EQ(storedCart().lines[0].baseUnitPrice, 20); // priced without the discount
    exec(QStringLiteral("ALTER TABLE discounts_away RENAME TO discounts"));
    // The clock has not moved since the failure. Getting 15 here shows that the failed lookup was
    // not kept as "no discount" for the next minute.
    ASSERT_TRUE(addGrid(road, 5, kGridBurger, QStringLiteral("101")).ok());
    ASSERT_EQ(storedCart().lines.size(), 2);
    EXPECT_DOUBLE_EQ(storedCart().lines[1].baseUnitPrice, 15);
}

// ---- one add at a time, clears, restarts -----------------------------------------------------

TEST_F(CatalogueTest, FiftyAddsStartedTogetherAllLand)
{
    AddProductToCart road;
    const QList<std::pair<CartProductRef, QString>> picks{
        {kGridBurger, QStringLiteral("101")},
        {kBread, QStringLiteral("121")},
        {CartProductRef{QStringLiteral("14"), QStringLiteral("T-shirt")}, QStringLiteral("141")},
        {CartProductRef{QStringLiteral("14"), QStringLiteral("T-shirt")}, QStringLiteral("142")},
    };
    // A QCoro task starts running when it is called, so all fifty adds are under way before the
    // first one is awaited.
    std::vector<QCoro::Task<AddToCartResult>> adds;
    for (int i = 0; i < 50; ++i) {
        const auto& [product, variation] = picks[i % picks.size()];
        // Adds 9, 19, 29, 39 and 49 force a row of their own. By `i % 4` these are the bread three
        // times and the T-shirt 142 twice, so merging and forced rows are mixed for the same
        // variation.
        adds.push_back(road.addToCart(1, product, variation, nullptr, {}, i % 10 == 9));
    }
    QSet<qint64> serials;
    for (auto& add : adds) {
        const AddToCartResult r = kbtest::wait(std::move(add));
        ASSERT_TRUE(r.ok()) << r.message().toStdString();
        serials.insert(*r.serial);
    }
    const CartState cart = storedCart();
    double quantity = 0;
    QSet<qint64> lineSerials;
    for (const CartLine& l : cart.lines) {
        quantity += l.quantity;
        lineSerials.insert(l.cartLineId);
    }
    EXPECT_DOUBLE_EQ(quantity, 50);
    EXPECT_EQ(lineSerials.size(), cart.lines.size()); // unique serials
    // Merged adds report the serial of the line they joined, so the set shrinks to one serial per
    // line. Equality means that no add named a line that is missing, and that no line exists which
    // no add reported.
    EXPECT_EQ(lineSerials, serials);
    atc::expectCartForms("after fifty adds");
    EXPECT_EQ(atc::storedVariation().size(), cart.lines.size());
    EXPECT_EQ(LegacyCart::instance().cartItem().size(), cart.lines.size());
}

TEST_F(CatalogueTest, AddsStartedBeforeAClearLeaveTheNewCartEmpty)
{
    AddProductToCart road;
    ASSERT_TRUE(addGrid(road, 1, kBread, QStringLiteral("121")).ok());
    // Started but not awaited: both adds are pending when the clear runs, and they must notice it
    // when they resume.
    QCoro::Task<AddToCartResult> first = road.addToCart(1, kGridBurger, QStringLiteral("101"), nullptr, {});
    QCoro::Task<AddToCartResult> second =
        road.addToCart(1, kGridBurger, QStringLiteral("101"), nullptr, {});
    kbtest::wait(CartRuntime::service().clear());
    const AddToCartResult a = kbtest::wait(std::move(first));
    const AddToCartResult b = kbtest::wait(std::move(second));
    EXPECT_TRUE(a.cartCleared);
    EXPECT_TRUE(b.cartCleared);
    EXPECT_FALSE(a.message().isEmpty());
    EXPECT_TRUE(storedCart().lines.isEmpty());
    EXPECT_EQ(atc::storedProducts().size(), 0);
    EXPECT_EQ(atc::storedTotal(), QStringLiteral("0"));
    EXPECT_TRUE(atc::storedVariation().isEmpty());
    EXPECT_EQ(LegacyCart::instance().cartItem().size(), 0);

    // The next customer's add starts from the empty cart.
    ASSERT_TRUE(addGrid(road, 1, kGridBurger, QStringLiteral("101")).ok());
    EXPECT_EQ(storedCart().lines.size(), 1);
    atc::expectCartForms("after the next add");
}

TEST_F(CatalogueTest, AClearWhileTheManagerWritesDropsTheLineEverywhere)
{
    AddProductToCart road;
    ASSERT_TRUE(addGrid(road, 1, kBread, QStringLiteral("121")).ok());
    // Clear the moment the manager has written `products` for the new line.
    bool cleared = false;
    QObject::connect(&kbtest::prefs(), &PreferenceStore::changed, [&](const QString& key) {
        // The bread is already stored, so a size of 2 marks the burger's arrival. The flag is set
        // before the clear because clearing writes `products` too and would bring this handler in
        // again.
        if (key == CartKeys::products && !cleared && atc::storedProducts().size() == 2) {
            cleared = true;
            CartRuntime::service().clear();
        }
    });
    const AddToCartResult r = addGrid(road, 1, kGridBurger, QStringLiteral("101"));
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(r.cartCleared);
    // The clear was started inside the signal handler and not awaited, so the add may return
    // before it has finished. A total of "0" is taken as its end.
    ASSERT_TRUE(kbtest::waitUntil([] { return atc::storedTotal() == QStringLiteral("0"); }));
    EXPECT_TRUE(storedCart().lines.isEmpty());
    EXPECT_EQ(atc::storedProducts().size(), 0);
    EXPECT_EQ(LegacyCart::instance().cartItem().size(), 0);
}

TEST_F(CatalogueTest, AfterARestartSerialsRiseAboveEveryStoredOne)
{
    AddProductToCart before;
    qint64 highest = 0;
    for (int i = 0; i < 3; ++i) {
        // Forced rows, so three lines with three different serials are in the store before the
        // restart.
        const AddToCartResult r = addGrid(before, 1, kGridBurger, QStringLiteral("101"), true);
        ASSERT_TRUE(r.ok());
        highest = std::max(highest, *r.serial);
    }
    // A restart: every process-wide service forgets its state; the store and the file stay.
    const PlatformServices kept = platform::registry();
    // The platform services are put back before the serial numbers are initialised, since that
    // step needs the same store to find the serials already in use.
    platform::resetRegistry();
    platform::registry() = kept;
    kbtest::wait(initializeCartSerialNumbersAtStartUp());

    AddProductToCart after;
    const AddToCartResult r = addGrid(after, 3, kBread, QStringLiteral("121"));
    ASSERT_TRUE(r.ok()) << r.message().toStdString();
    EXPECT_GT(*r.serial, highest);
    EXPECT_EQ(storedCart().lines.size(), 4);
}

} // namespace
