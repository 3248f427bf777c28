// Many cart edits stored once: what readers see while the batch is open, what the store holds
// before and after, and the ways a batch can end.
#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart_test_support.h"
#include "harness.h"
#include "platform/platform_services.h"

#include <gtest/gtest.h>

namespace {

using carttest::plainLine;
using carttest::storedCart;
using carttest::storedString;

// Keeps the cart's order, so comparisons check the order of the lines as well as which lines are
// there.
QList<qint64> serialsOf(const CartState& state)
{
    QList<qint64> out;
    for (const CartLine& line : state.lines) {
        out << line.cartLineId;
    }
    return out;
}

// An entry without a readable serial appears as -1, so it makes a comparison fail instead of
// dropping out of the list unnoticed.
QList<qint64> legacySerials()
{
    QList<qint64> out;
    for (const OrderedJson& entry : LegacyProductsStore::read().items()) {
        out << entry.value(u"product_sr_no").parseInt().value_or(-1);
    }
    return out;
}

TEST(CartBatch, EditsAreReadBackAtOnceAndStoredOnceAtTheEnd)
{
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1)}, 1));
    // Both the text and the write counter are noted before the batch opens: the text shows that
    // the cart key kept its value, and the counter that no other key was written either.
    const QString storedBefore = storedString(CartKeys::cartState);
    const int writesBefore = kbtest::prefs().writeCount;

    CartService::Batch batch(service);
    // Saves inside the batch go through the same calls as outside it; just the write to the store
    // is put off.
    kbtest::wait(service.replaceLines({plainLine(1), plainLine(2, 200)}, 2));
    // A turn of the write queue starts from the batch's cart, not from the store.
    const CartChange changed = kbtest::wait(service.updateLineQuantity(2, 3));
    EXPECT_EQ(changed.outcome, CartSaveOutcome::Saved);
    ASSERT_EQ(changed.state.lines.size(), 2);
    EXPECT_DOUBLE_EQ(changed.state.lines[1].quantity, 3);

    // Every reader answers the edited cart…
    const CartState read = kbtest::wait(service.loadState());
    EXPECT_EQ(serialsOf(read), (QList<qint64>{1, 2}));
    EXPECT_DOUBLE_EQ(read.lines[1].quantity, 3);
    // currentState() is an optional, so this also requires that a cart is present.
    EXPECT_EQ(CartRuntime::currentState(), read);
    EXPECT_EQ(legacySerials(), (QList<qint64>{1, 2}));
    // …while the store still holds the cart from before the batch, untouched.
    EXPECT_EQ(kbtest::prefs().writeCount, writesBefore);
    EXPECT_EQ(storedString(CartKeys::cartState), storedBefore);

    // A batch opened inside stores nothing when it ends.
    {
        CartService::Batch inner(service);
        kbtest::wait(service.removeLine(1));
        EXPECT_EQ(kbtest::wait(inner.finish()), CartSaveOutcome::Saved);
    }
    EXPECT_EQ(kbtest::prefs().writeCount, writesBefore);

    EXPECT_EQ(kbtest::wait(batch.finish()), CartSaveOutcome::Saved);
    const CartState stored = storedCart();
    EXPECT_EQ(serialsOf(stored), (QList<qint64>{2}));
    EXPECT_DOUBLE_EQ(stored.lines[0].quantity, 3);
    // The total is the number of lines, not the sum of quantities, so it is 1 although the line
    // has quantity 3.
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("1"));
    EXPECT_TRUE(storedString(CartKeys::products).contains(QLatin1String("\"product_sr_no\":2")));
    EXPECT_FALSE(storedString(CartKeys::products).contains(QLatin1String("\"product_sr_no\":1")));
    // Once ended, legacy writes reach the store again.
    EXPECT_FALSE(LegacyProductsStore::holding());
}

TEST(CartBatch, LegacyListWrittenInTheBatchIsKeptUntilTheEnd)
{
    // A legacy-only edit (no canonical save after it) is stored at the end as written.
    OrderedJson list = OrderedJson::array();
    list.append(OrderedJson::object({{QStringLiteral("product_sr_no"), 5}}));
    {
        CartService::Batch batch(CartRuntime::service());
        kbtest::wait(LegacyProductsStore::write(list));
        EXPECT_EQ(legacySerials(), QList<qint64>{5});
        // Readers already get the new list, yet the key does not exist in the store until finish()
        // writes it.
        EXPECT_FALSE(kbtest::prefs().contains(CartKeys::products));
        EXPECT_EQ(kbtest::wait(batch.finish()), CartSaveOutcome::Saved);
    }
    EXPECT_TRUE(storedString(CartKeys::products).contains(QLatin1String("\"product_sr_no\":5")));
}

TEST(CartBatch, ABatchLeftWithoutFinishingStillStoresItsCart)
{
    CartService& service = CartRuntime::service();
    {
        // The inner scope ends the batch through its destructor, with no call to finish().
        CartService::Batch batch(service);
        kbtest::wait(service.replaceLines({plainLine(4, 400)}, 4));
        EXPECT_FALSE(kbtest::prefs().contains(CartKeys::cartState));
    } // as on an early return or an exception
    // The destructor cannot wait for the write it sets off, so events are handled before the store
    // is read.
    kbtest::processEvents();
    EXPECT_EQ(serialsOf(storedCart()), QList<qint64>{4});
    EXPECT_FALSE(service.batching());
}

TEST(CartBatch, AClearInTheBatchDropsWhatWasPendingButNotLaterEdits)
{
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1)}, 1));
    CartService::Batch batch(service);
    kbtest::wait(service.replaceLines({plainLine(1), plainLine(2, 200)}, 2));
    kbtest::wait(service.clear());
    EXPECT_EQ(kbtest::wait(service.loadState()), CartState::empty());
    EXPECT_TRUE(LegacyProductsStore::read().items().empty());

    kbtest::wait(service.replaceLines({plainLine(9, 900)}, 9));
    EXPECT_EQ(kbtest::wait(batch.finish()), CartSaveOutcome::Saved);
    EXPECT_EQ(serialsOf(storedCart()), QList<qint64>{9});
    EXPECT_EQ(legacySerials(), QList<qint64>{9});
}

TEST(CartBatch, AnotherCartPutInTheStoreMeanwhileIsNeitherHiddenNorWrittenOver)
{
    // As a document swap does: the other document's cart keys are written straight to the store.
    CartState other;
    // Both cart keys are prepared in their stored form so that they can be compared as exact text
    // at the end.
    other.lines = {plainLine(7, 700)};
    const QString otherText = other.toMap().toJson();
    const QString otherProducts =
        OrderedJson::array({LegacyCartSerializer::serializeLine(plainLine(7, 700))}).toJson();

    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "read before the end" : "ended at once");
        CartService& service = CartRuntime::service();
        kbtest::wait(service.replaceLines({plainLine(1)}, 1));
        CartService::Batch batch(service);
        kbtest::wait(service.replaceLines({plainLine(1), plainLine(2, 200)}, 2));
        kbtest::wait(kbtest::prefs().setString(CartKeys::cartState, otherText));
        kbtest::wait(kbtest::prefs().setString(CartKeys::products, otherProducts));

        if (readFirst) {
            EXPECT_EQ(serialsOf(kbtest::wait(service.loadState())), QList<qint64>{7});
            EXPECT_EQ(legacySerials(), QList<qint64>{7});
        }
        // Giving up the batch's own lines in favour of the other cart does not count as a failed
        // save, but the exact outcome is left open here.
        EXPECT_NE(kbtest::wait(batch.finish()), CartSaveOutcome::Failed);
        EXPECT_EQ(storedString(CartKeys::cartState), otherText);
        EXPECT_EQ(storedString(CartKeys::products), otherProducts);
    }
}

TEST(CartBatch, AStoreThatCannotWriteAtTheEndIsReported)
{
    auto prefs = carttest::useSlowPreferences();
    CartService& service = CartRuntime::service();
    CartService::Batch batch(service);
    kbtest::wait(service.replaceLines({plainLine(1)}, 1));
    // The edit above did not touch the store, so this single planned failure is still waiting when
    // finish() writes the cart key.
    prefs->failNext.insert(CartKeys::cartState, 1);
    EXPECT_EQ(kbtest::wait(batch.finish()), CartSaveOutcome::Failed);
}

} // namespace
