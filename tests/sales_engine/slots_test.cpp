// Open sales documents as slots over the live cart: swapping, restoring, resetting, closing and
// the refusal of changes to a document that is not in front.
#include "harness.h"
#include "retail/sales/draft_store.h"
#include "retail/sales/retail_checkout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Runs the event loop a while, so queued saves and resumptions run.
void settle()
{
    // The condition never holds, so this takes the full 60 ms. Tests call it where they have no
    // task to wait on, such as after scheduleSave().
    kbtest::waitUntil([] { return false; }, 60ms);
}

// A cart with every kind of value the store holds, per-line keys included.
void putCartA(PreferenceStore& p)
{
    // The line's product_sr_no, 12, is also the start of the per-line keys "12" and "12price"
    // below, so a swap has to carry keys whose names depend on the cart's content.
    kbtest::wait(p.setString("products", R"([{"product_sr_no":"12","unit_price":"3.5"}])"));
    kbtest::wait(p.setString("total", "12.50"));
    kbtest::wait(p.setStringList("variation", {"red", "large"}));
    kbtest::wait(p.setDouble("Shipping", 2.0));
    kbtest::wait(p.setString("customer_id", "5"));
    kbtest::wait(p.setString("customer_name", "Ann"));
    kbtest::wait(p.setInt("Discountt", 1));
    kbtest::wait(p.setInt("doc_pay_term_number", 30));
    kbtest::wait(p.setBool("doc_ship_set", true));
    kbtest::wait(p.setString("invoice_no", "INV-9"));
    kbtest::wait(p.setString("12", "line twelve"));
    kbtest::wait(p.setDouble("12price", 3.5));
}

// The store's live-cart keys as one object (what a swap must give back exactly).
OrderedJson liveCart()
{
    return RetailCheckout::captureCart(kbtest::prefs());
}

// Names of the cart keys that hold a value, in the order captureCart() gives them. Comparing with
// a list therefore checks the order too, and empty text or an empty list still counts as held.
QStringList heldLiveKeys()
{
    QStringList held;
    const OrderedJson cart = liveCart();
    for (const auto& m : cart.members()) {
        // A null member stands for a key without a value, so it is left out.
        if (!m.second.isNull()) {
            held << m.first;
        }
    }
    return held;
}

// Puts each test in business 7, the number under which the tests later read the saved drafts back
// with DraftStore::read(7).
class Slots : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt("bid", 7));
        kbtest::wait(kbtest::prefs().setString("terminal_id", "K9Z")); // not a cart key
    }
    PreferenceStore& prefs() { return kbtest::prefs(); }
};

} // namespace

// Asking for the document already in front succeeds without doing anything: no preference is
// written, the live epoch stays and no drafts file appears.
TEST_F(Slots, ActivatingTheLiveSlotWritesNothing)
{
    putCartA(prefs());
    RetailCheckout& live = RetailCheckout::instance();
    EXPECT_EQ(live.slotKey(), RetailCheckout::kNewInvoice);
    // Taken after putCartA(), so its own twelve writes do not count.
    const int writes = kbtest::prefs().writeCount;
    const qint64 epoch = RetailCheckout::liveEpoch().value();
    ASSERT_TRUE(kbtest::wait(live.activate()));
    // Gives a queued save time to run; without it the checks below could pass before a stray write
    // happened.
    settle();
    EXPECT_EQ(kbtest::prefs().writeCount, writes);
    EXPECT_EQ(RetailCheckout::liveEpoch().value(), epoch);
    EXPECT_FALSE(QFile::exists(DraftStore::_path()));
}

// An estimate opened for the first time has no parked cart to put back, so the swap removes the
// invoice's keys and writes the starting values instead.
TEST_F(Slots, ANewDocumentStartsWithExactlyTheSixDefaults)
{
    putCartA(prefs());
    RetailCheckout* estimate = kbtest::wait(RetailCheckout::useSlot(RetailCheckout::kNewEstimate));
    EXPECT_TRUE(estimate->isLive());
    EXPECT_EQ(&RetailCheckout::instance(), estimate);
    EXPECT_EQ(heldLiveKeys(), QStringList({"products", "variation", "total", "Shipping",
                                           "customer_id", "customer_name"}));
    // The getters return an optional, so this expects the key to be present with empty text, which
    // is not the same as the absent "12price" below.
    EXPECT_EQ(prefs().getString("products"), QString());
    EXPECT_EQ(prefs().getString("total"), QStringLiteral("0"));
    EXPECT_EQ(prefs().getStringList("variation"), QStringList());
    EXPECT_EQ(prefs().getDouble("Shipping"), 0.0);
    EXPECT_EQ(prefs().getString("customer_id"), QString());
    EXPECT_EQ(prefs().getString("customer_name"), QString());
    EXPECT_FALSE(prefs().contains("12price"));
    // The swap clears cart keys only; a setting of the till stays as it was.
    EXPECT_EQ(prefs().getString("terminal_id"), QStringLiteral("K9Z"));
}

// Swaps invoice, estimate, invoice, estimate, then rebuilds the registry from disk and swaps once
// more. Whole captured carts are compared, so a lost, added or retyped key shows up.
TEST_F(Slots, SwappingBackRestoresEveryKeyWithItsTypeAlsoAfterARestart)
{
    putCartA(prefs());
    const OrderedJson cartA = liveCart();
    RetailCheckout& invoice = RetailCheckout::instance();
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    const qint64 epoch = RetailCheckout::liveEpoch().value();

    ASSERT_TRUE(kbtest::wait(estimate.activate()));
    // One finished swap raises the live epoch by exactly one.
    EXPECT_EQ(RetailCheckout::liveEpoch().value(), epoch + 1);
    ASSERT_TRUE(invoice.parkedCart());
    EXPECT_EQ(*invoice.parkedCart(), cartA);
    // The estimate's own cart: the same key with a real instead of a whole number.
    kbtest::wait(prefs().setDouble("Discountt", 1.0));
    kbtest::wait(prefs().setString("products", "[]"));
    // Only the estimate has a key "7". Returning to the invoice must remove it, not merely write
    // the invoice's own keys over the store.
    kbtest::wait(prefs().setString("7", "line seven"));
    const OrderedJson cartB = liveCart();

    ASSERT_TRUE(kbtest::wait(invoice.activate()));
    EXPECT_EQ(liveCart(), cartA);
    EXPECT_EQ(prefs().getInt("Discountt"), 1) << "the whole number is written back as one";
    EXPECT_FALSE(prefs().contains("7"));
    ASSERT_TRUE(kbtest::wait(estimate.activate()));
    EXPECT_EQ(liveCart(), cartB);
    // The same key now reads as a real: the type belongs to each document's parked value, not to
    // the key.
    EXPECT_EQ(prefs().getDouble("Discountt"), 1.0);
    // Lets the queued save reach the drafts file, since the rebuilt registry knows only what is in
    // there.
    settle();

    // A restart: the store keeps its values, the registry is rebuilt from the drafts file.
    RetailCheckout::resetRegistry();
    kbtest::wait(RetailCheckout::readSavedDrafts());
    // The estimate was in front when the drafts were saved, so it is in front again. Documents are
    // looked up by key from here on; the references taken before resetRegistry() are not used
    // again.
    RetailCheckout& live = RetailCheckout::instance();
    EXPECT_EQ(live.slotKey(), RetailCheckout::kNewEstimate);
    EXPECT_TRUE(live.quotationDraft);
    EXPECT_EQ(liveCart(), cartB);
    ASSERT_TRUE(kbtest::wait(RetailCheckout::slot(RetailCheckout::kNewInvoice).activate()));
    EXPECT_EQ(liveCart(), cartA);
    // The invoice's cart has now been through the drafts file as well, and the whole number, the
    // real and the list still come back with their types.
    EXPECT_EQ(prefs().getInt("Discountt"), 1);
    EXPECT_EQ(prefs().getDouble("12price"), 3.5);
    EXPECT_EQ(prefs().getStringList("variation"), QStringList({"red", "large"}));
}

// Swaps share one live store, so overlapping ones could mix two carts. The parked carts show that
// the second swap began only after the first had finished.
TEST_F(Slots, TwoSwapsAskedAtOnceRunOneAfterTheOther)
{
    putCartA(prefs());
    const OrderedJson cartA = liveCart();
    RetailCheckout& invoice = RetailCheckout::instance();
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    RetailCheckout& order = RetailCheckout::slot(RetailCheckout::kNewSalesOrder);
    const qint64 swaps = RetailCheckout::swapCount();

    // Both tasks are created before either is waited for, so the second swap is asked while the
    // first may still be under way.
    QCoro::Task<bool> first = estimate.activate();
    QCoro::Task<bool> second = order.activate();
    EXPECT_TRUE(kbtest::wait(std::move(first)));
    EXPECT_TRUE(kbtest::wait(std::move(second)));

    EXPECT_TRUE(order.isLive());
    // Both swaps are really carried out; the estimate is not skipped although the order was
    // already asked for.
    EXPECT_EQ(RetailCheckout::swapCount(), swaps + 2);
    ASSERT_TRUE(invoice.parkedCart());
    EXPECT_EQ(*invoice.parkedCart(), cartA);
    // The second swap captured what the first left: the estimate's default cart.
    ASSERT_TRUE(estimate.parkedCart());
    EXPECT_EQ(estimate.parkedCart()->value(u"total").toString(), QStringLiteral("0"));
    // Cart A has a Discountt and the estimate's starting cart has none, so a value here would mean
    // the second swap had captured the invoice's cart.
    EXPECT_TRUE(estimate.parkedCart()->value(u"Discountt").isNull());
}

// guard() ties a piece of work to its document: a swap lets the accepted work finish first, and
// work asked after the swap gets no result because the cart now belongs to another document.
TEST_F(Slots, ASwapWaitsForGuardedWorkAndLaterWorkOnTheOldSlotIsRefused)
{
    RetailCheckout& invoice = RetailCheckout::instance();
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    // Holds the first edit open until the test calls complete(). It is shared because both the
    // edit's coroutine and the test use it.
    auto release = std::make_shared<RetailCompletion>();
    // The result is optional: the work's own value when it ran, nullopt when it was refused.
    QCoro::Task<std::optional<int>> edit =
        invoice.guard<int>(QStringLiteral("set note"), [this, release]() -> QCoro::Task<int> {
            co_await release;
            co_await prefs().setString("note", "written in guard");
            co_return 1;
        });
    QCoro::Task<bool> swap = estimate.activate();
    // Gives the swap a chance to go ahead wrongly before the check that the invoice is still live.
    settle();
    EXPECT_TRUE(invoice.isLive()) << "the swap waits for the guarded edit";
    // Work asked while the swap waits is still this document's: the swap waits for it too.
    QCoro::Task<std::optional<int>> meanwhile = invoice.guard<int>(
        QStringLiteral("second edit"), [this]() -> QCoro::Task<int> {
            co_await prefs().setString("hold_products", "meanwhile");
            co_return 2;
        });
    // Lets the first edit go on; the swap can then proceed once both edits are done.
    release->complete();
    EXPECT_EQ(kbtest::wait(std::move(edit)), 1);
    EXPECT_EQ(kbtest::wait(std::move(meanwhile)), 2);
    EXPECT_TRUE(kbtest::wait(std::move(swap)));
    EXPECT_TRUE(estimate.isLive());
    // The invoice is parked by now, so the body that would return 3 gives no result and the
    // refusal is logged with the work's name and the slot key.
    EXPECT_EQ(kbtest::wait(invoice.guard<int>(QStringLiteral("late edit"),
                                              []() -> QCoro::Task<int> { co_return 3; })),
              std::nullopt);
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[RETAIL_DRAFT] refused \"late edit\" on a parked draft (new_invoice) — the cart belongs "
        "to another document")));
    ASSERT_TRUE(invoice.parkedCart());
    // Both guarded writes came before the capture, so they were parked with the invoice and are
    // gone from the live store.
    EXPECT_EQ(invoice.parkedCart()->value(u"note").toString(), QStringLiteral("written in guard"));
    EXPECT_EQ(invoice.parkedCart()->value(u"hold_products").toString(), QStringLiteral("meanwhile"));
    EXPECT_FALSE(prefs().contains("note"));
}

// Covers both ways a change is refused: guardVoid(), which does not start the work, and
// _refuseParked(), which returns true when the caller must stop.
TEST_F(Slots, ChangesToAParkedOrClosedSlotAreRefusedAndLogged)
{
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    bool ran = false;
    // The estimate was registered by slot() but never activated, so it counts as parked although
    // it has no cart of its own yet.
    EXPECT_FALSE(kbtest::wait(estimate.guardVoid(QStringLiteral("setShipping"),
                                                 [&ran]() -> QCoro::Task<void> {
                                                     ran = true;
                                                     co_return;
                                                 })));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(estimate._refuseParked(QStringLiteral("setSaleNote")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[RETAIL_DRAFT] setSaleNote refused on a parked draft (new_estimate) — the cart belongs "
        "to another document")));
    // The same question on the live document gives false, so the change may go on.
    EXPECT_FALSE(RetailCheckout::instance()._refuseParked(QStringLiteral("setSaleNote")));

    kbtest::wait(RetailCheckout::discardSlot(RetailCheckout::kNewEstimate));
    // A discarded document loses its key. Its refusals are then logged as "closed" in place of a
    // slot key.
    EXPECT_EQ(estimate.slotKey(), std::nullopt);
    EXPECT_TRUE(estimate._refuseParked(QStringLiteral("setClass")));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("setClass refused on a parked draft (closed)")));
}

// Goes through discarding an unknown key, the live new invoice and the correction in front, as
// each leaves a different document behind.
TEST_F(Slots, DiscardingDocuments)
{
    putCartA(prefs());
    RetailCheckout& first = RetailCheckout::instance();
    qint64 epoch = RetailCheckout::liveEpoch().value();

    // Not registered: nothing changes.
    kbtest::wait(RetailCheckout::discardSlot(QStringLiteral("edit_invoice#404")));
    EXPECT_EQ(RetailCheckout::liveEpoch().value(), epoch);

    // The live new invoice: emptied (its number kept) and a fresh one registered.
    kbtest::wait(RetailCheckout::discardSlot(RetailCheckout::kNewInvoice));
    EXPECT_EQ(RetailCheckout::liveEpoch().value(), epoch + 1);
    EXPECT_EQ(first.slotKey(), std::nullopt);
    ASSERT_TRUE(RetailCheckout::hasSlot(RetailCheckout::kNewInvoice));
    RetailCheckout& fresh = RetailCheckout::slot(RetailCheckout::kNewInvoice);
    // The replacement is a new object, so a caller still holding the old one has a closed document
    // and not the fresh invoice.
    EXPECT_NE(&fresh, &first);
    EXPECT_EQ(fresh.parkedCart(), std::nullopt);
    // Emptying the live cart leaves more keys than the six of a new document: the payment lines
    // and the invoice and order numbers are held as well.
    EXPECT_EQ(heldLiveKeys(),
              QStringList({"products", "variation", "total", "payment_lines",
                           "flutter_invoice_no", "order_id", "resumed_order_id", "invoice_no",
                           "Shipping", "customer_id", "customer_name"}))
        << heldLiveKeys().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(prefs().getString("invoice_no"), QStringLiteral("INV-9"));

    // The closed live slot is dropped by the next swap.
    ASSERT_TRUE(kbtest::wait(fresh.activate()));
    // The fresh invoice was registered but not in front until this swap.
    EXPECT_TRUE(fresh.isLive());

    // Closing the correction in front moves to the last one left.
    for (const char* id : {"1", "2", "3"}) {
        RetailCheckout::slot(RetailCheckout::editSlotKey(QString::fromLatin1(id)));
    }
    EXPECT_EQ(RetailCheckout::openEditDocs(), QStringList({"1", "2", "3"}));
    // Starts from the middle one: closing 2 leaves 1 and 3, so 3 comes forward; closing 3 leaves
    // 1; closing 1 leaves no current correction.
    RetailCheckout::setCurrentEditDoc(QStringLiteral("2"));
    kbtest::wait(RetailCheckout::discardSlot(QStringLiteral("edit_invoice#2")));
    EXPECT_EQ(RetailCheckout::currentEditDoc(), QStringLiteral("3"));
    kbtest::wait(RetailCheckout::discardSlot(QStringLiteral("edit_invoice#3")));
    EXPECT_EQ(RetailCheckout::currentEditDoc(), QStringLiteral("1"));
    kbtest::wait(RetailCheckout::discardSlot(QStringLiteral("edit_invoice#1")));
    EXPECT_EQ(RetailCheckout::currentEditDoc(), std::nullopt);
}

// Resetting a document that is not in front must work on its object and its parked cart, because
// the live store holds the estimate's cart at that moment.
TEST_F(Slots, ResettingAParkedDocumentEmptiesOnlyIt)
{
    putCartA(prefs());
    RetailCheckout& invoice = RetailCheckout::instance();
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    ASSERT_TRUE(kbtest::wait(estimate.activate()));
    invoice.saleNote = QStringLiteral("kept?");
    invoice.shippingSet = true;
    RetailEditingInvoice inv;
    inv.id = QStringLiteral("42");
    invoice.setEditingInvoice(inv);
    const qint64 docEpoch = RetailCheckout::documentEpoch().value();
    const OrderedJson estimateCart = liveCart();

    kbtest::wait(invoice.resetSaleState());
    // The parked cart is dropped altogether, not replaced by an emptied one.
    EXPECT_EQ(invoice.parkedCart(), std::nullopt);
    EXPECT_EQ(invoice.editingInvoice(), std::nullopt);
    EXPECT_TRUE(invoice.saleNote.isEmpty());
    EXPECT_TRUE(invoice.shippingSet) << "the shipping mark survives a reset";
    // The document epoch moves even though the document that was reset is not in front.
    EXPECT_EQ(RetailCheckout::documentEpoch().value(), docEpoch + 1);
    EXPECT_EQ(liveCart(), estimateCart) << "the live cart is another document's";
}

// Uses a single planned write failure as a counter: if the calls below led to two writes, the
// second would succeed and leave a file to read.
TEST_F(Slots, SavesAskedInOneTurnWriteOnce)
{
    // The one write of the turn fails; a second write would have succeeded.
    DraftStore::failWritesForTests(1);
    RetailCheckout::scheduleSave();
    RetailCheckout::setCurrentEditDoc(QStringLiteral("5"));
    RetailCheckout::scheduleSave();
    settle();
    // Nothing was saved, so the one failed write was the only one.
    EXPECT_EQ(kbtest::wait(DraftStore::read(7)), std::nullopt);

    // A failed save is not lost for good: the next one writes the present state, including the
    // correction chosen before the failure.
    RetailCheckout::scheduleSave();
    settle();
    const std::optional<SavedDrafts> saved = kbtest::wait(DraftStore::read(7));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->currentEditDoc, QStringLiteral("5"));
    EXPECT_EQ(saved->liveSlot, RetailCheckout::kNewInvoice);
}

// Writes drafts for two businesses and reads them back as business 7, with payloads that hold odd
// values, to fix what is restored, what is corrected and what is dropped.
TEST_F(Slots, RestoringKeepsOnlyTheSignedInBusinessAndMarksAnUnknownLiveSlotClosed)
{
    // Builds one saved document. The quotation has an id but no ref, and of the three line
    // locations only "3":4 has a number on both sides.
    auto payload = [](const QString& slot, bool quotation) {
        return OrderedJson::object(
            {{QStringLiteral("slot"), OrderedJson(slot)},
             {QStringLiteral("cart"),
              OrderedJson::object({{QStringLiteral("total"), OrderedJson(QStringLiteral("9"))}})},
             {QStringLiteral("quotationDraft"), OrderedJson(quotation)},
             {QStringLiteral("printOnSaveArmed"), OrderedJson(false)},
             {QStringLiteral("restoredDisc1Pct"), OrderedJson(5.0)},
             {QStringLiteral("editingQuotation"),
              OrderedJson::object({{QStringLiteral("id"), OrderedJson(QStringLiteral("q1"))}})},
             {QStringLiteral("fulfillingSalesOrder"),
              *OrderedJson::parse(uR"({"id":"s1","ref":"SO-1","lineLocations":{"3":4,"x":5,"6":"y"}})")}});
    };
    ASSERT_TRUE(kbtest::wait(DraftStore::write(
        9, std::nullopt, {SavedDraft{QStringLiteral("edit_invoice#5"), {}, {}, payload("edit_invoice#5", false)}},
        QStringLiteral("edit_invoice#5"))));
    ASSERT_TRUE(kbtest::wait(DraftStore::write(
        7, QStringLiteral("8"),
        {SavedDraft{QStringLiteral("new_invoice"), {}, {}, payload("new_invoice", true)},
         SavedDraft{QStringLiteral("edit_invoice#8"), QStringLiteral("8"), {}, payload("edit_invoice#8", true)}},
        QStringLiteral("gone"))));

    kbtest::wait(RetailCheckout::readSavedDrafts());
    // This draft was saved under business 9, while the preferences name business 7.
    EXPECT_FALSE(RetailCheckout::hasSlot(QStringLiteral("edit_invoice#5")));
    EXPECT_EQ(RetailCheckout::instance().slotKey(), std::nullopt) << "a closed live slot";
    EXPECT_EQ(RetailCheckout::currentEditDoc(), QStringLiteral("8"));
    RetailCheckout& invoice = RetailCheckout::slot(RetailCheckout::kNewInvoice);
    // Its payload said true, so the slot's own kind overrides the saved mark; the correction below
    // keeps its true.
    EXPECT_FALSE(invoice.quotationDraft) << "the new invoice is never an estimate";
    RetailCheckout& edit = RetailCheckout::slot(QStringLiteral("edit_invoice#8"));
    EXPECT_TRUE(edit.quotationDraft);
    EXPECT_FALSE(edit.printOnSaveArmed);
    EXPECT_EQ(edit.restoredDisc1Pct, 5.0);
    ASSERT_TRUE(edit.editingQuotation);
    // The payload had no ref, and the missing value reads back as the text "null".
    EXPECT_EQ(edit.editingQuotation->ref, QStringLiteral("null"));
    ASSERT_TRUE(edit.fulfillingSalesOrder);
    // "x" is no number as a key and "y" none as a value, so both entries are dropped without
    // losing the rest of the map.
    EXPECT_EQ(edit.fulfillingSalesOrder->lineLocations, (QMap<qint64, qint64>{{3, 4}}));
    ASSERT_TRUE(edit.parkedCart());

    // Saving keeps the other business's drafts.
    ASSERT_TRUE(kbtest::wait(edit.activate()));
    const std::optional<SavedDrafts> other = kbtest::wait(DraftStore::read(9));
    ASSERT_TRUE(other);
    // Activating the correction saves the drafts of business 7, and the single draft of business 9
    // must still be in the file afterwards.
    EXPECT_EQ(other->drafts.size(), 1);
}

// An exception between the swap's two saves must leave the invoice in front as if nothing had been
// asked, and a later swap must work again.
TEST_F(Slots, ASwapThatFailsHalfWayKeepsEveryDocumentAndTellsTheUserOnce)
{
    putCartA(prefs());
    const OrderedJson cartA = liveCart();
    QStringList told;
    RetailCheckout::setSwapFailureNotice([&told](const QString& text) { told << text; });
    // The hook runs between the two drafts saves of a swap, so throwing here breaks it off half
    // way. It stays set until it is replaced below.
    RetailCheckout::setBetweenSwapSavesHook([] { throw std::runtime_error("disk gone"); });
    RetailCheckout& invoice = RetailCheckout::instance();
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    const qint64 epoch = RetailCheckout::liveEpoch().value();

    EXPECT_FALSE(kbtest::wait(estimate.activate()));
    // The second attempt fails in the same way, yet the list of notices still holds one text.
    EXPECT_FALSE(kbtest::wait(estimate.activate()));
    EXPECT_EQ(told, QStringList({RetailCheckout::kSwapFailedText}));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[RETAIL_DRAFT] a swap failed half way (disk gone)")));
    EXPECT_TRUE(invoice.isLive());
    // The invoice's cart is in the live store again, so no parked copy may remain beside it.
    EXPECT_EQ(invoice.parkedCart(), std::nullopt);
    EXPECT_EQ(liveCart(), cartA);
    // The epoch counts finished swaps only, so it has not moved.
    EXPECT_EQ(RetailCheckout::liveEpoch().value(), epoch);

    // The next save is written again and clears the switching record.
    RetailCheckout::setBetweenSwapSavesHook({});
    RetailCheckout::scheduleSave();
    settle();
    const std::optional<SavedDrafts> saved = kbtest::wait(DraftStore::read(7));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->switchingTo, std::nullopt);
    EXPECT_EQ(saved->liveSlot, RetailCheckout::kNewInvoice);
    // With the hook gone the same swap goes through, so the failure left nothing behind that
    // blocks it.
    EXPECT_TRUE(kbtest::wait(estimate.activate()));
    EXPECT_TRUE(estimate.isLive());
}
