/*
 * Runs the cart service against preference stores and checks the totals, the stored keys and the
 * outcome of overlapping operations. The service, the current cart, its generation counter and the
 * write queue are reached through process-wide accessors, so generation checks compare with a
 * value taken earlier in the same case. Concurrency cases start a task without waiting, start a
 * second one on top of it and then wait for both. A save can be tied to a generation; clearing the
 * cart raises the counter, and a save holding the old value is dropped.
 */
#include "cart/repository/cart_keys.h"
#include "cart/repository/shared_prefs_cart_repository.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart_test_support.h"
#include "functions/cart_write_queue.h"
#include "harness.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"

#include <QCoroTimer>
#include <QDir>

#include <gtest/gtest.h>

namespace {

using carttest::plainLine;
using carttest::storedCart;
using carttest::storedString;

// q 2, base 10, effective 8, rate 10, one modifier 1.5 × 1.
CartLine discountedLineWithModifier(const QString& taxType)
{
    CartLine l = plainLine(1, 100, 2, 10);
    l.effectiveUnitPrice = 8;
    l.taxRate = 10;
    l.taxType = taxType;
    l.modifiers = {{1, 2, 2, QStringLiteral("Cheese"), 1.5, 1}};
    return l;
}

struct TotalsCase {
    const char* name;
    CartLine line;
    CartTotals want;
};

class CartTotalsTable : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(CartTotalsTable, WorksTotalsOutFromTheLines)
{
    const CartTotals t = CartService::recalculateTotals({GetParam().line});
    const CartTotals& w = GetParam().want;
    // The expected sums include fractions such as 1.9 that binary doubles cannot hold exactly,
    // hence the tolerance.
    EXPECT_NEAR(t.subTotal, w.subTotal, 1e-9);
    EXPECT_NEAR(t.modifierTotal, w.modifierTotal, 1e-9);
    EXPECT_NEAR(t.discountTotal, w.discountTotal, 1e-9);
    EXPECT_NEAR(t.taxTotal, w.taxTotal, 1e-9);
    EXPECT_NEAR(t.grandTotal, w.grandTotal, 1e-9);
}

CartLine pricierThanBase()
{
    CartLine l = plainLine(1, 100, 3, 10);
    l.effectiveUnitPrice = 12;
    l.lineTotal = 999; // ignored by the totals
    l.noTax = true;    // so is this
    return l;
}

// The wanted values run subtotal, tax, discount, modifiers, grand total. In the exclusive case the
// subtotal is 2 × 8 = 16, modifiers 2 × 1.5 = 3, discount 2 × (10 − 8) = 4 and tax 10% of 16 + 3 =
// 1.9, so the grand total is 20.9. Inclusive tax is reported as 0 and the grand total stays 19.
// With the effective price above the base, the discount stops at 0 instead of going to 3 × (10 −
// 12) = −6.
INSTANTIATE_TEST_SUITE_P(
    Table, CartTotalsTable,
    ::testing::Values(TotalsCase{"exclusive",
                                 discountedLineWithModifier(QStringLiteral("exclusive")),
                                 {16, 1.9, 4, 3, 20.9}},
                      TotalsCase{"inclusive",
                                 discountedLineWithModifier(QStringLiteral("inclusive")),
                                 {16, 0, 4, 3, 19}},
                      TotalsCase{"effective_above_base", pricierThanBase(), {36, 0, 0, 0, 36}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CartStore, UnreadableStoredCartLoadsEmpty)
{
    // Written straight to the store, past the service, so the load meets text that no save
    // produced. Broken JSON and well-formed JSON of the wrong kind both end as an empty cart, not
    // as an error.
    for (const char* text : {"null", "[1,2]", "{\"lines\":", "{\"lines\":\"x\"}", ""}) {
        kbtest::wait(kbtest::prefs().setString(CartKeys::cartState, QString::fromLatin1(text)));
        EXPECT_EQ(kbtest::wait(CartRuntime::service().loadState()), CartState::empty()) << text;
    }
}

TEST(CartStore, SaveWritesCanonicalAndLegacyKeysAndRemembersItsOwnText)
{
    CartService& service = CartRuntime::service();
    CartLine withMods = discountedLineWithModifier(QStringLiteral("exclusive"));
    withMods.cartLineId = 12;
    // Lies below the four-decimal rounding, so the stored text holds 1.0 while the cart returned
    // by the save still works with 1.000049.
    withMods.quantity = 1.000049;
    const CartChange change = kbtest::wait(service.replaceLines({plainLine(3), withMods}, 12));
    EXPECT_EQ(change.outcome, CartSaveOutcome::Saved);
    ASSERT_TRUE(CartRuntime::currentState());
    EXPECT_EQ(*CartRuntime::currentState(), change.state);
    // The totals use the unrounded quantity: 10 + 9.5 × 1.000049 × 1.1 is about 20.450512, and a
    // rounded quantity would give 20.45, well outside the tolerance.
    EXPECT_NEAR(change.state.totals.grandTotal, 10 + (8 + 1.5) * 1.000049 * 1.1, 1e-9);

    // This key holds the number of lines as text, not an amount of money. The variation list has
    // one entry per line, so equal variations are not merged.
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("2"));
    EXPECT_EQ(kbtest::prefs().getStringList(CartKeys::variation),
              QStringList({QStringLiteral("1000"), QStringLiteral("1000")}));
    // Modifier names are stored under the bare serial and their prices under the serial followed
    // by "price". Serial 3 has no modifiers and so gets no key.
    EXPECT_EQ(kbtest::prefs().getStringList(QStringLiteral("12")),
              QStringList{QStringLiteral("Cheese")});
    EXPECT_EQ(kbtest::prefs().getStringList(QStringLiteral("12price")),
              QStringList{QStringLiteral("1.5")});
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("3")));

    // Reading one's own write gives exactly what parsing the stored text gives.
    const CartState remembered = kbtest::wait(service.loadState());
    EXPECT_EQ(remembered, storedCart());
    EXPECT_DOUBLE_EQ(remembered.lines[1].quantity, 1.0);
    EXPECT_EQ(remembered.lastCartSerialNumber, 12);
    // A second read before any save still gives the cart (the remembered copy is not used up).
    EXPECT_EQ(kbtest::wait(service.loadState()), remembered);
}

TEST(CartStore, StaleSerialKeysGoOthersStay)
{
    auto& prefs = kbtest::prefs();
    // A key counts as a serial key when it is all digits, or digits followed by "price"; such keys
    // go unless the saved cart writes them again. "price12" and "7a" do not fit the pattern, so
    // unrelated preferences must not be named like the first group.
    for (const char* key : {"12price", "7", "price12", "7a", "0price"}) {
        kbtest::wait(prefs.setStringList(QString::fromLatin1(key), {QStringLiteral("x")}));
    }
    kbtest::wait(CartRuntime::service().replaceLines({plainLine(1)}, 1));
    EXPECT_FALSE(prefs.contains(QStringLiteral("12price")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("7")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("0price")));
    EXPECT_TRUE(prefs.contains(QStringLiteral("price12")));
    EXPECT_TRUE(prefs.contains(QStringLiteral("7a")));
}

TEST(CartStore, RemovingTheOnlyLineLeavesAnEmptyProjection)
{
    CartService& service = CartRuntime::service();
    CartLine l = discountedLineWithModifier(QStringLiteral("exclusive"));
    l.cartLineId = 5;
    kbtest::wait(service.replaceLines({l}, 5));
    // Without this check the absence of the key after the removal would prove nothing.
    ASSERT_TRUE(kbtest::prefs().contains(QStringLiteral("5price")));

    const CartChange change = kbtest::wait(service.removeLine(5));
    EXPECT_TRUE(change.state.lines.isEmpty());
    // The serial outlives its line, so emptying the cart this way does not restart the count.
    EXPECT_EQ(change.state.lastCartSerialNumber, 5);
    EXPECT_TRUE(storedCart().lines.isEmpty());
    EXPECT_TRUE(storedString(CartKeys::cartState).startsWith(QLatin1String(R"({"lines":[],)")));
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("0"));
    EXPECT_EQ(storedString(CartKeys::products), QStringLiteral("[]"));
    EXPECT_EQ(storedString(CartKeys::modifiers), QStringLiteral("[]"));
    EXPECT_EQ(kbtest::prefs().getStringList(CartKeys::variation), QStringList());
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("5")));
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("5price")));
}

TEST(CartStore, QuantityChangeOfAMissingSerialSavesTheCartUnchanged)
{
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1, 100, 2, 10)}, 1));
    // An unknown serial is not an error: the existing line keeps quantity 2 and the total stays 2
    // × 10 = 20.
    const CartChange change = kbtest::wait(service.updateLineQuantity(99, 5));
    ASSERT_EQ(change.state.lines.size(), 1);
    EXPECT_DOUBLE_EQ(change.state.lines[0].quantity, 2);
    EXPECT_DOUBLE_EQ(change.state.totals.grandTotal, 20);
}

TEST(CartStore, ClearRemovesTheCartAndTheOrderSideKeys)
{
    auto& prefs = kbtest::prefs();
    kbtest::wait(CartRuntime::service().replaceLines(
        {discountedLineWithModifier(QStringLiteral("exclusive"))}, 1));
    // Fills in only the keys the save left out, so each listed key exists before the clear and its
    // absence afterwards means something.
    for (const QString& key : CartKeys::clearedWithCart()) {
        if (!prefs.contains(key)) {
            kbtest::wait(prefs.setString(key, QStringLiteral("x")));
        }
    }
    kbtest::wait(prefs.setString(QStringLiteral("customer_name"), QStringLiteral("Ana")));
    const qint64 before = CartRuntime::generation();

    EXPECT_TRUE(kbtest::wait(CartRuntime::service().clear()));
    EXPECT_EQ(CartRuntime::generation(), before + 1);
    EXPECT_EQ(CartRuntime::currentState(), CartState::empty());
    // Pins the size of the list, because the loop below would pass just as well if a key were
    // dropped from it.
    EXPECT_EQ(CartKeys::clearedWithCart().size(), 13);
    for (const QString& key : CartKeys::clearedWithCart()) {
        EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
    }
    EXPECT_FALSE(prefs.contains(QStringLiteral("1")));
    EXPECT_EQ(prefs.getStringList(CartKeys::variation), QStringList());
    // The line count is written back as "0" rather than removed, unlike the listed keys.
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("0"));
    EXPECT_EQ(storedString(QStringLiteral("customer_name")), QStringLiteral("Ana"));
}

TEST(CartStore, SaveGuardedByAGenerationFromBeforeAClearWritesNothing)
{
    CartService& service = CartRuntime::service();
    // Taken before the clear, which raises the counter by one, so the save below carries an
    // outdated value and has to be dropped.
    const qint64 taken = CartRuntime::generation();
    kbtest::wait(service.clear());
    const int writesBefore = kbtest::prefs().writeCount;

    const CartChange change = kbtest::wait(service.replaceLines({plainLine(1)}, 1, taken));
    EXPECT_EQ(change.outcome, CartSaveOutcome::Dropped);
    EXPECT_EQ(change.state.lines.size(), 1); // the new cart is still answered
    EXPECT_EQ(kbtest::prefs().writeCount, writesBefore);
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::cartState));
    EXPECT_EQ(CartRuntime::currentState(), CartState::empty());
}

TEST(CartStoreConcurrency, ClearArrivingWhileASaveWritesLeavesTheCartCleared)
{
    auto prefs = carttest::useSlowPreferences();
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1)}, 1));

    auto save = service.replaceLines({plainLine(1), plainLine(2, 200)}, 2);
    ASSERT_TRUE(prefs->writes.contains(QStringLiteral("set:cart_state_v2")));
    // Empties the log so that the loop at the end sees only what is written from here on, around
    // the clear.
    prefs->writes.clear();
    auto clear = service.clear();
    kbtest::wait(std::move(save));
    kbtest::wait(std::move(clear));

    EXPECT_EQ(CartRuntime::currentState(), CartState::empty());
    EXPECT_FALSE(prefs->contains(CartKeys::cartState));
    EXPECT_FALSE(prefs->contains(CartKeys::products));
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("0"));
    // The older save wrote nothing after the clear began.
    for (const QString& w : prefs->writes) {
        EXPECT_FALSE(w == QStringLiteral("set:products") || w == QStringLiteral("set:modifiers"))
            << w.toStdString();
    }
}

TEST(CartStoreConcurrency, SaveStartedAfterAClearKeepsItsCart)
{
    auto prefs = carttest::useSlowPreferences();
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1)}, 1));

    auto clear = service.clear();
    // The clear has already started when its argument is read, so the save carries the new
    // generation and must survive. This relies on clear raising the counter before it first
    // suspends; raising it later would make this save count as outdated.
    auto save = service.replaceLines({plainLine(7, 700)}, 7, CartRuntime::generation());
    kbtest::wait(std::move(clear));
    kbtest::wait(std::move(save));

    ASSERT_EQ(storedCart().lines.size(), 1);
    EXPECT_EQ(storedCart().lines[0].cartLineId, 7);
    EXPECT_EQ(storedString(CartKeys::total), QStringLiteral("1"));
    EXPECT_TRUE(storedString(CartKeys::products).contains(QLatin1String("\"product_sr_no\":7")));
}

TEST(CartStoreConcurrency, TwoQuantityChangesStartedTogetherBothLand)
{
    auto prefs = carttest::useSlowPreferences();
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1, 100), plainLine(2, 200)}, 2));

    // Both changes are under way before either is waited for. If both read the same stored cart,
    // the later write would undo the earlier one; handled in turn, they give 3 × 10 + 4 × 10 = 70.
    auto first = service.updateLineQuantity(1, 3);
    auto second = service.updateLineQuantity(2, 4);
    kbtest::wait(std::move(first));
    const CartChange last = kbtest::wait(std::move(second));

    const CartState stored = storedCart();
    ASSERT_EQ(stored.lines.size(), 2);
    EXPECT_DOUBLE_EQ(stored.lines[0].quantity, 3);
    EXPECT_DOUBLE_EQ(stored.lines[1].quantity, 4);
    EXPECT_DOUBLE_EQ(stored.lines[0].lineTotal, 30);
    EXPECT_EQ(last.state, *CartRuntime::currentState());
    EXPECT_DOUBLE_EQ(last.state.totals.grandTotal, 70);
}

// A turn like an add road's: reads the cart, waits (a database lookup), then writes it back.
QCoro::Task<void> addLineInATurn(CartLine line)
{
    // The local holds the turn until the coroutine ends, so it covers the read, the pause and the
    // write. replaceLines is awaited inside it and must therefore be able to finish while a turn
    // is held, whereas updateLineQuantity waits for its own.
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    const CartState stored = co_await CartRuntime::service().loadState();
    // Widens the gap between read and write. A quantity change let in here would be overwritten by
    // the lines read above.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    QList<CartLine> lines = stored.lines;
    lines << line;
    co_await CartRuntime::service().replaceLines(lines, line.cartLineId);
}

TEST(CartStoreConcurrency, AQuantityChangeWaitsForATurnInProgress)
{
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1, 100)}, 1));

    auto add = addLineInATurn(plainLine(2, 200));
    auto change = service.updateLineQuantity(1, 5);
    kbtest::wait(std::move(add));
    kbtest::wait(std::move(change));

    const CartState stored = storedCart();
    ASSERT_EQ(stored.lines.size(), 2);
    EXPECT_DOUBLE_EQ(stored.lines[0].quantity, 5);
    EXPECT_EQ(stored.lines[1].cartLineId, 2);
    EXPECT_EQ(CartWriteQueue::instance().busy(), false);
}

TEST(CartStoreConcurrency, AFailedWriteIsReportedNotSwallowed)
{
    auto prefs = carttest::useSlowPreferences();
    // The failure is set on one of the legacy keys, not on the cart text itself, so a failing side
    // key must also reach the outcome.
    prefs->failNext.insert(CartKeys::products, 1);
    const CartChange change = kbtest::wait(CartRuntime::service().replaceLines({plainLine(1)}, 1));
    EXPECT_EQ(change.outcome, CartSaveOutcome::Failed);
    EXPECT_TRUE(change.failed());
}

TEST(CartRuntimeReset, WipingSignOutEmptiesTheInMemoryCart)
{
    CartService& service = CartRuntime::service();
    kbtest::wait(service.replaceLines({plainLine(1)}, 1));
    const qint64 before = CartRuntime::generation();

    // Empties the store behind the service's back; the cart in memory is only replaced by the
    // reload that follows.
    kbtest::wait(kbtest::prefs().clear()); // the wiping sign-out
    kbtest::wait(CartRuntime::reloadCurrentStateFromStore());
    EXPECT_EQ(CartRuntime::currentState(), CartState::empty());
    EXPECT_EQ(CartRuntime::generation(), before + 1);

    // A sign-out that keeps the store keeps the cart and drops nothing in flight.
    kbtest::wait(service.replaceLines({plainLine(2)}, 2));
    // A reload that finds the cart still stored leaves the counter alone, so saves holding this
    // generation stay valid.
    const qint64 kept = CartRuntime::generation();
    kbtest::wait(CartRuntime::reloadCurrentStateFromStore());
    ASSERT_TRUE(CartRuntime::currentState());
    EXPECT_EQ(CartRuntime::currentState()->lines.size(), 1);
    EXPECT_EQ(CartRuntime::generation(), kept);
}

} // namespace

namespace {

// On the program's durable store the cart's keys are preference keys as ever: a new store on the
// same file reads the cart back, and stale serial keys went with the save.
TEST(CartStoreDurable, CartKeysSurviveARestartOfTheStore)
{
    const QString file = QDir(kbtest::home()).filePath(QStringLiteral("preferences.sqlite"));
    {
        auto store = std::make_shared<SqlitePreferenceStore>(file);
        platform::registry().preferences = store;
        // The first two look like serial keys and must go with the save. The other two must stay,
        // including the one that merely begins like a cart key.
        for (const char* key : {"7", "7price", "price7", "products_cache"}) {
            kbtest::wait(store->setStringList(QString::fromLatin1(key), {QStringLiteral("x")}));
        }
        CartLine withMods = discountedLineWithModifier(QStringLiteral("exclusive"));
        withMods.cartLineId = 12;
        const CartChange change = kbtest::wait(CartRuntime::service().replaceLines({withMods}, 12));
        ASSERT_EQ(change.outcome, CartSaveOutcome::Saved);
        // Takes the registry's reference away, so the store is released at the end of this block
        // and the file is opened afresh below instead of being shared with a live store.
        platform::registry().preferences = std::make_shared<MemoryPreferenceStore>();
    }
    SqlitePreferenceStore reopened(file);
    EXPECT_EQ(reopened.getString(CartKeys::total), QStringLiteral("1"));
    EXPECT_TRUE(reopened.getString(CartKeys::cartState).has_value());
    EXPECT_TRUE(reopened.getString(CartKeys::products).has_value());
    EXPECT_TRUE(reopened.getString(CartKeys::modifiers).has_value());
    EXPECT_EQ(reopened.getStringList(QStringLiteral("12")), QStringList{QStringLiteral("Cheese")});
    EXPECT_EQ(reopened.getStringList(QStringLiteral("12price")), QStringList{QStringLiteral("1.5")});
    EXPECT_FALSE(reopened.contains(QStringLiteral("7")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("7price")));
    EXPECT_TRUE(reopened.contains(QStringLiteral("price7")));
    EXPECT_TRUE(reopened.contains(QStringLiteral("products_cache")));
    // Parses the text directly, since the registry now points at the memory store and the service
    // would read from there.
    EXPECT_EQ(SharedPrefsCartRepository::parseStoredCart(*reopened.getString(CartKeys::cartState))
                  .lines.size(),
              1);
}

} // namespace
