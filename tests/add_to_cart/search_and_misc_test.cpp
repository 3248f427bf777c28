/*
 * Adds products by a search pick and by a typed open price, then reads the stored cart and the
 * stored variation list back to check what was written. The two roads differ on repeats: an
 * identical search pick raises the quantity of the existing line, while an open-price item gets a
 * new line each time. Both append to the variation list on every successful add. The clear cases
 * start an add, finish a clear and only then await the add, which must report the clear and leave
 * nothing behind.
 */
#include "add_to_cart_support.h"
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart_from_search_bar.h"
#include "functions/add_to_cart_misc.h"
#include "harness.h"
#include "platform/preference_store.h"

namespace {

using atc::CatalogueTest;
using atc::storedCart;

const CartProductRef kBurger{QStringLiteral("10"), QStringLiteral("Burger")};
const CartProductRef kMisc{QStringLiteral("15"), QStringLiteral("Miscellaneous")};

// Blocks until the add has finished, so two picks in a row run strictly one after the other.
// Without a display name the line falls back to the product's own name.
AddToCartResult pick(AddProductToCartFromSearchBar& road, const CartProductRef& p,
                     const QVariant& category, const QString& variation,
                     const QString& displayName = QString())
{
    return kbtest::wait(road.addToCart(p, category, variation, nullptr, {}, {}, displayName));
}

// The price goes in as text, as typed, because trimming and number checking belong to the add
// under test.
AddToCartResult misc(AddToCartMisc& road, const QString& price)
{
    return kbtest::wait(
        road.addToCartMiscProduct(kMisc, price, QStringLiteral("151"), nullptr, {}));
}

TEST_F(CatalogueTest, SearchPickNamesTheLineByTheTrimmedDisplayName)
{
    AddProductToCartFromSearchBar road;
    const CartProductRef shirt{QStringLiteral("14"), QStringLiteral("T-shirt")};
    // A name of blanks trims to nothing, so the line keeps the product name; the second pick loses
    // only its outer blanks and becomes "T-shirt (L)".
    ASSERT_TRUE(pick(road, shirt, 3, QStringLiteral("141"), QStringLiteral("   ")).ok());
    ASSERT_TRUE(pick(road, shirt, 3, QStringLiteral("142"), QStringLiteral(" T-shirt (L) ")).ok());
    const CartState cart = storedCart();
    ASSERT_EQ(cart.lines.size(), 2);
    EXPECT_EQ(cart.lines[0].productName, QStringLiteral("T-shirt"));
    EXPECT_EQ(cart.lines[1].productName, QStringLiteral("T-shirt (L)"));
    // The display name replaces the product name alone; the variation keeps its own name.
    EXPECT_EQ(cart.lines[1].variationName, QStringLiteral("Large"));
    EXPECT_DOUBLE_EQ(cart.lines[1].baseUnitPrice, 18);
}

TEST_F(CatalogueTest, SearchPickKeepsAnUntaxedProductUntaxed)
{
    AddProductToCartFromSearchBar road;
    const CartProductRef bread{QStringLiteral("12"), QStringLiteral("Bread")};
    ASSERT_TRUE(pick(road, bread, 3, QStringLiteral("121")).ok());
    // value(0) gives a default line when the cart is empty, so a lost line shows up as a failed
    // check on the rate and not as a crash.
    EXPECT_EQ(storedCart().lines.value(0).taxId, 0);
    EXPECT_DOUBLE_EQ(storedCart().lines.value(0).taxRate, 5); // the default rate still applies
}

TEST_F(CatalogueTest, SearchPickTwiceMergesAndListsTheVariationTwice)
{
    AddProductToCartFromSearchBar road;
    const AddToCartResult a = pick(road, kBurger, 6, QStringLiteral("101"));
    const AddToCartResult b = pick(road, kBurger, 6, QStringLiteral("101"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.serial, b.serial);
    ASSERT_EQ(storedCart().lines.size(), 1);
    EXPECT_DOUBLE_EQ(storedCart().lines[0].quantity, 2);
    EXPECT_DOUBLE_EQ(storedCart().lines[0].baseUnitPrice, 18); // category discount applies
    // The variation list counts picks and not lines: one line of quantity 2 stands beside two
    // entries of 101.
    EXPECT_EQ(atc::storedVariation(), (QStringList{QStringLiteral("101"), QStringLiteral("101")}));
}

TEST_F(CatalogueTest, SearchPickInQuickServiceNeverOpensTheDialogAndMerges)
{
    const auto dialog = atc::useFakeModifierDialog();
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isQsrMode"), true));
    // The popup setting is on here, so a dialog that stays away can only be due to quick-service
    // mode. The second half flips both settings to show the opposite.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("qsr_show_modifier_popup"), true));
    AddProductToCartFromSearchBar road;
    const CartProductRef pizza{QStringLiteral("16"), QStringLiteral("Pizza")};
    ASSERT_TRUE(pick(road, pizza, 4, QStringLiteral("161")).ok());
    ASSERT_TRUE(pick(road, pizza, 4, QStringLiteral("161")).ok());
    EXPECT_TRUE(dialog->shown.empty());
    ASSERT_EQ(storedCart().lines.size(), 1);
    EXPECT_DOUBLE_EQ(storedCart().lines[0].quantity, 2);

    // Outside quick-service the dialog opens whatever the popup setting says.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isQsrMode"), false));
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("qsr_show_modifier_popup"), false));
    ASSERT_TRUE(pick(road, pizza, 4, QStringLiteral("161")).ok());
    // Exactly one showing: the two quick-service picks added none.
    EXPECT_EQ(dialog->shown.size(), 1u);
}

TEST_F(CatalogueTest, SearchPickOfAMissingProductFailsAndWritesNothing)
{
    AddProductToCartFromSearchBar road;
    const CartProductRef other{QStringLiteral("20"), QStringLiteral("Other shop item")};
    const AddToCartResult r = pick(road, other, 1, QStringLiteral("201"));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.message().isEmpty());
    // The keys themselves must be absent, so even storing an empty list would fail here. A failed
    // search pick thus differs from a refused misc price, which does leave variation entries.
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::products));
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::variation));
}

TEST_F(CatalogueTest, SearchPickStartedBeforeAClearLeavesNoTrace)
{
    AddProductToCartFromSearchBar road;
    // The task is kept and not awaited, so the clear below completes before the add's result is
    // collected. Awaiting it first would test a plain add followed by a clear.
    QCoro::Task<AddToCartResult> add =
        road.addToCart(kBurger, 1, QStringLiteral("101"), nullptr, {}, {}, QString());
    kbtest::wait(CartRuntime::service().clear());
    EXPECT_TRUE(kbtest::wait(std::move(add)).cartCleared);
    EXPECT_TRUE(storedCart().lines.isEmpty());
    EXPECT_TRUE(atc::storedVariation().isEmpty());
}

TEST_F(CatalogueTest, MiscItemTwiceGivesTwoLinesAtTheTypedPrice)
{
    // The price with tax of the line map is typed price × rate / 100 + typed price; it lasts
    // until the canonical save, so it is read from the manager's write.
    QStringList managerWrites;
    // Connected before the first add, since the check below needs the earliest write of the
    // products key, before a later save replaces it.
    QObject::connect(&kbtest::prefs(), &PreferenceStore::changed, [&](const QString& key) {
        if (key == CartKeys::products) {
            managerWrites << kbtest::prefs().getString(key).value_or(QString());
        }
    });
    AddToCartMisc road;
    const AddToCartResult a = misc(road, QStringLiteral("7.5"));
    // The blanks are trimmed, so both adds have the same product, variation and price, and still
    // must not merge.
    const AddToCartResult b = misc(road, QStringLiteral(" 7.5 "));
    ASSERT_TRUE(a.ok() && b.ok()) << a.message().toStdString() << b.message().toStdString();
    EXPECT_NE(a.serial, b.serial);
    const CartState cart = storedCart();
    ASSERT_EQ(cart.lines.size(), 2);
    for (const CartLine& line : cart.lines) {
        EXPECT_DOUBLE_EQ(line.quantity, 1);
        EXPECT_DOUBLE_EQ(line.baseUnitPrice, 7.5);
        EXPECT_EQ(line.taxId, 2);
        EXPECT_DOUBLE_EQ(line.taxRate, 10);
        EXPECT_FALSE(line.weighed);
    }
    ASSERT_FALSE(managerWrites.isEmpty());
    const OrderedJson first = OrderedJson::parse(managerWrites.first()).value_or(OrderedJson());
    ASSERT_TRUE(first.isArray());
    const OrderedJson& entry = first.items().front();
    // 7.5 × 10 / 100 + 7.5 = 8.25. The fallback of -1 makes a missing or unreadable price fail the
    // comparison.
    EXPECT_DOUBLE_EQ(entry.value(u"price_inc_tax").parseDouble().value_or(-1), 8.25);
    EXPECT_FALSE(entry.contains(u"enable_weight"));
    EXPECT_EQ(atc::storedVariation(), (QStringList{QStringLiteral("151"), QStringLiteral("151")}));
    atc::expectCartForms("after two open-price items");
}

TEST_F(CatalogueTest, MiscPriceThatIsNoNumberFailsAfterTheVariationListGrew)
{
    AddToCartMisc road;
    // Letters, an empty entry, a decimal comma and "nan". The last needs its own refusal, because
    // common number parsers accept it as a double.
    for (const char* price : {"abc", "", "1,5", "nan"}) {
        SCOPED_TRACE(price);
        const AddToCartResult r = misc(road, QString::fromUtf8(price));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.message().contains(QStringLiteral("not a number")));
    }
    EXPECT_TRUE(storedCart().lines.isEmpty());
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::products));
    // The variation is appended before the price is checked, so each of the four refused prices
    // leaves one entry although no product is written.
    EXPECT_EQ(atc::storedVariation().size(), 4);
}

TEST_F(CatalogueTest, MiscItemStraddlingAClearLeavesNoVariation)
{
    AddToCartMisc road;
    // Because the variation goes in ahead of the line, an add overtaken by a clear could leave an
    // entry without a line; the list has to end empty as well.
    QCoro::Task<AddToCartResult> add = road.addToCartMiscProduct(
        CartProductRef{QStringLiteral("15"), QStringLiteral("Miscellaneous")},
        QStringLiteral("4"), QStringLiteral("151"), nullptr, {});
    kbtest::wait(CartRuntime::service().clear());
    EXPECT_TRUE(kbtest::wait(std::move(add)).cartCleared);
    EXPECT_TRUE(atc::storedCart().lines.isEmpty());
    EXPECT_TRUE(atc::storedVariation().isEmpty());
    EXPECT_EQ(atc::storedProducts().size(), 0);
}

} // namespace
