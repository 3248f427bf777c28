// How the open sales documents meet the start-up and the page windows.
#include "app_view.h"
#include "harness.h"
#include "retail/sales/draft_store.h"
#include "retail/retail_page_windows.h"
#include "retail/sales/page_window_slots.h"
#include "retail/sales/retail_checkout.h"
#include "startup_sequence.h"

#include <gtest/gtest.h>

namespace {

// Takes over the root widget and deletes it at once, so a start-up step that hands one over opens
// no window and leaves nothing behind.
class NoView : public AppView {
public:
    void runApp(QWidget* root, const QString&) override { delete root; }
};

// The payload repeats the slot key, which for id "8" is "edit_invoice#8", and its cart is empty,
// so a document restored from it holds no lines. The reference "INV-8" differs from the id on
// purpose: the tests can tell which of the two they got back.
SavedDraft correction(const QString& id)
{
    SavedDraft d;
    d.slot = RetailCheckout::editSlotKey(id);
    d.invoiceId = id;
    d.payload = OrderedJson::object(
        {{QStringLiteral("slot"), OrderedJson(d.slot)},
         {QStringLiteral("cart"), OrderedJson::object()},
         {QStringLiteral("editingInvoice"),
          OrderedJson::object({{QStringLiteral("id"), OrderedJson(id)},
                               {QStringLiteral("ref"), OrderedJson(QStringLiteral("INV-") + id)}})}});
    return d;
}

} // namespace

TEST(SalesWiring, TheDraftsAreReadBeforeTheFirstScreen)
{
    // The draft below is stored under 7, the same number as this preference, while reading the
    // drafts takes no number as an argument.
    kbtest::wait(kbtest::prefs().setInt("bid", 7));
    ASSERT_TRUE(kbtest::wait(DraftStore::write(7, QStringLiteral("8"), {correction("8")},
                                               RetailCheckout::kNewInvoice)));
    // The step is picked out of the real start-up list and run without the others, so the test
    // covers the step as it is registered, with its number and its awaited flag.
    QList<StartupStep> steps;
    for (const StartupStep& s : StartupSequence::mainWindowSteps()) {
        if (s.name == QLatin1String("saved drafts")) {
            EXPECT_EQ(s.number, 16);
            EXPECT_TRUE(s.awaited);
            steps << s;
        }
    }
    // Stops if the step was renamed or listed twice; otherwise the probe below would run without
    // it and fail for a less clear reason.
    ASSERT_EQ(steps.size(), 1);
    bool seenByTheFirstScreen = false;
    // Stands in for the first screen: numbered 27, after 16, it notes whether document "8" is open
    // by the time it runs. It writes to a local through a reference, which holds because the test
    // waits for the whole run before that local goes away.
    steps << StartupStep{27, QStringLiteral("root view"), [&](AppView&) -> QCoro::Task<void> {
                             seenByTheFirstScreen = RetailCheckout::openEditDocs() ==
                                                    QStringList({QStringLiteral("8")});
                             co_return;
                         }};
    NoView view;
    kbtest::wait(StartupSequence::run(steps, view));
    EXPECT_TRUE(seenByTheFirstScreen);
    EXPECT_EQ(RetailCheckout::currentEditDoc(), QStringLiteral("8"));
}

TEST(SalesWiring, ClosingAPageWindowClosesItsDocument)
{
    kbtest::wait(kbtest::prefs().setInt("bid", 7));
    ASSERT_TRUE(kbtest::wait(DraftStore::write(7, QStringLiteral("8"), {correction("8")},
                                               RetailCheckout::kNewInvoice)));
    kbtest::wait(RetailCheckout::readSavedDrafts());
    EXPECT_EQ(retailslots::currentEditInvoice(), QStringLiteral("8"));
    EXPECT_EQ(retailslots::editInvoiceReference(QStringLiteral("8")), QStringLiteral("INV-8"));
    // An id without an open document gives an empty reference, not the id itself.
    EXPECT_EQ(retailslots::editInvoiceReference(QStringLiteral("9")), QString());

    // The slot goes away some time after the call returns, so the test waits for it; checking at
    // once could still find it.
    retailslots::discardEditSlot(QStringLiteral("8"));
    EXPECT_TRUE(kbtest::waitUntil([] { return !RetailCheckout::hasSlot("edit_invoice#8"); }));
    EXPECT_EQ(retailslots::currentEditInvoice(), std::nullopt);

    EXPECT_FALSE(retailslots::newSlotExists(RetailCheckout::kNewEstimate));
    // Asking for the slot is what creates it, hence the checks on both sides. The reference is
    // used again after the discard, where an empty slotKey shows that the object has let go of its
    // slot.
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    EXPECT_TRUE(retailslots::newSlotExists(RetailCheckout::kNewEstimate));
    EXPECT_FALSE(retailslots::newSlotExists(QStringLiteral("invoices")));
    retailslots::discardNewSlot(RetailCheckout::kNewEstimate);
    EXPECT_TRUE(kbtest::waitUntil([&] { return !estimate.slotKey(); }));
    EXPECT_FALSE(retailslots::newSlotExists(RetailCheckout::kNewEstimate));
    retailslots::discardNewSlot(QStringLiteral("invoices")); // no document: nothing happens
    // Discarding the estimate leaves the new invoice's slot in place.
    EXPECT_TRUE(retailslots::newSlotExists(RetailCheckout::kNewInvoice));
}

TEST(SalesWiring, ThePageWindowsAskTheOpenDocuments)
{
    kbtest::wait(kbtest::prefs().setInt("bid", 7));
    ASSERT_TRUE(kbtest::wait(DraftStore::write(7, QStringLiteral("8"), {correction("8")},
                                               RetailCheckout::kNewInvoice)));
    kbtest::wait(RetailCheckout::readSavedDrafts());
    // Starts without hooks, so the title has just the id to show. Once they are installed, the
    // same call finds the open document's reference and the title becomes "Invoice INV-8".
    RetailPageDocuments::clear();
    EXPECT_EQ(_editWindowTitle(QStringLiteral("8")), QStringLiteral("Invoice 8"));
    retailslots::installPageWindowHooks();
    EXPECT_EQ(_editWindowTitle(QStringLiteral("8")), QStringLiteral("Invoice INV-8"));
    EXPECT_FALSE(retailslots::newSlotHoldsLines(RetailCheckout::kNewInvoice));
    EXPECT_FALSE(retailslots::newSlotHoldsLines(QStringLiteral("invoices")));
    // The hooks outlive the test unless cleared, and would change the titles seen by later tests
    // in the same process.
    RetailPageDocuments::clear();
}
