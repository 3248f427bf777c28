// The editor frame over the real sales document engine: which editor is live and which parked,
// a failing activation, the empty correction editor, refresh with the slot's memo, discard and
// the keys that answer without the rail.
#include "../retail/books_fixture.h"
#include "../support/cart_lines.h"
#include "harness.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Replaces the whole cart held by the shared cart service, so the lines land in the document that
// is live at that moment, whichever editor a test has in mind. An editor's own `_lines` follow
// only once its `_refreshCart` has run, which is why the tests call the two in that order.
void putLines(const QList<CartLine>& lines)
{
    // The empty check comes first because `last()` must not be called on an empty list; an empty
    // cart passes 0 as its last line id.
    const std::optional<qint64> last = lines.isEmpty() ? 0 : lines.last().cartLineId;
    kbtest::wait(CartRuntime::service().replaceLines(lines, last));
}

// Editors over the books stand-in on loopback (their start-up loads ask it).
class EditorFrame : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        nav = std::make_unique<RetailNavState>();
    }
    // Editors go first, while the books and `nav`, whose raw pointer they hold, still exist. The
    // hook is static state and would make activations in later tests throw if it stayed set.
    // Pending events are then drained before the base class takes its part down.
    void TearDown() override
    {
        editors.clear();
        RetailCheckout::setBetweenSwapSavesHook({});
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // An editor shown outside any window, so it is in front at its first frame.
    InvoiceEditorScreen* open(bool editing, bool quotation, bool salesOrder)
    {
        auto e = std::make_unique<InvoiceEditorScreen>(editing, quotation, salesOrder,
                                                       std::nullopt, nav.get());
        e->resize(1200, 800);
        e->show();
        // The vector owns the editor through a pointer, so the raw pointer handed back stays valid
        // when later calls make the vector grow.
        editors.push_back(std::move(e));
        return editors.back().get();
    }

    // Waits until the editor is live and has copied its document in.
    static bool hydrated(InvoiceEditorScreen* e)
    {
        // Both conditions are needed: being live says the slot is taken, while a revision of -1
        // means no document has been copied in yet.
        return kbtest::waitUntil([e] { return e->_isLive() && e->_hydratedRevision != -1; });
    }

    // Gives the text on the veil over a parked editor, or an empty string when there is no veil or
    // it is hidden. The tests therefore read an empty result as "not parked".
    static QString veilOf(InvoiceEditorScreen* e)
    {
        QWidget* veil = e->findChild<QWidget*>("editorVeil");
        if (!veil || veil->isHidden()) {
            return QString();
        }
        return e->findChild<QLabel*>("editorVeilText")->text();
    }

    // Declared before `editors` so that it is destroyed after them; each editor keeps a plain
    // pointer to it.
    std::unique_ptr<RetailNavState> nav;
    std::vector<std::unique_ptr<InvoiceEditorScreen>> editors;
};

} // namespace

// `RetailCheckout::instance()` is whichever slot is live, so opening a second editor changes what
// it returns. The swap and the veil arrive through the event loop, hence the waits before each
// check.
TEST_F(EditorFrame, TheEstimateTabTakesTheLiveSlotAndParksTheInvoice)
{
    InvoiceEditorScreen* invoice = open(false, false, false);
    ASSERT_TRUE(hydrated(invoice));
    EXPECT_EQ(veilOf(invoice), QString());

    InvoiceEditorScreen* estimate = open(false, true, false);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return RetailCheckout::instance().slotKey() == RetailCheckout::kNewEstimate;
    }));
    EXPECT_TRUE(RetailCheckout::slot(RetailCheckout::kNewEstimate).quotationDraft);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !veilOf(invoice).isEmpty(); }));
    EXPECT_EQ(veilOf(invoice), "Click to carry on with this invoice");
    ASSERT_TRUE(hydrated(estimate));
    EXPECT_EQ(veilOf(estimate), QString());

    // A parked editor ignores Ctrl+M; the live new document is not saved yet.
    invoice->memorizeFromKey();
    EXPECT_EQ(invoice->lastToast(), QString());
    estimate->memorizeFromKey();
    EXPECT_EQ(estimate->lastToast(),
              "Save it first — Memorize (Ctrl+M) keeps a saved invoice or estimate.");

    // Bringing the invoice back (a click on its veil) parks the estimate.
    kbtest::wait(invoice->_comeToFront());
    EXPECT_TRUE(invoice->_isLive());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !veilOf(estimate).isEmpty(); }));
    EXPECT_EQ(veilOf(estimate), "Click to carry on with this quotation");
}

// The hook throws in the middle of the slot swap. The exception must end as a log entry and a
// toast, with the new editor parked and the invoice that was live before still live.
TEST_F(EditorFrame, AFailedActivationIsLoggedToldAndLeavesTheEditorParked)
{
    InvoiceEditorScreen* invoice = open(false, false, false);
    ASSERT_TRUE(hydrated(invoice));
    kbtest::clearLogs();
    // Set only after the invoice is hydrated, so that the order's activation is the one that
    // fails.
    RetailCheckout::setBetweenSwapSavesHook([] { throw std::runtime_error("disk full"); });
    InvoiceEditorScreen* order = open(false, false, true);
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return kbtest::loggedContaining("[RETAIL_EDITOR] activate failed: "); }));
    EXPECT_FALSE(order->_isLive());
    EXPECT_FALSE(order->_opening);
    EXPECT_FALSE(order->lastToast().isEmpty());
    EXPECT_EQ(veilOf(order), "Click to carry on with this sales order");
    EXPECT_TRUE(invoice->_isLive());
}

TEST_F(EditorFrame, TheCorrectionEditorWithNothingOpenSendsToInvoices)
{
    InvoiceEditorScreen* edit = open(true, false, false);
    ASSERT_TRUE(kbtest::waitUntil([&] { return edit->_isLive(); }));
    QWidget* empty = edit->findChild<QWidget*>("nothingOpenToEdit");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(edit->findChild<QLabel*>("nothingOpenTitle")->text(), "No invoice open");
    EXPECT_FALSE(edit->_hasUnsavedChanges());
    auto* go = edit->findChild<QAbstractButton*>("goToInvoices");
    ASSERT_TRUE(go);
    go->click();
    EXPECT_EQ(nav->subTabId(), "invoices");
}

TEST_F(EditorFrame, RefreshTurnsAFlatDiscountIntoAPercentAndKeepsTheMemoInTheSlot)
{
    InvoiceEditorScreen* invoice = open(false, false, false);
    ASSERT_TRUE(hydrated(invoice));
    putLines({plainCartLine(1, 2, 15), plainCartLine(2, 1, 10)}); // 40 in all
    invoice->_disc1Flat = 10;
    kbtest::wait(invoice->_refreshCart());
    EXPECT_EQ(invoice->_lines.size(), 2);
    // The flat 10 on a cart of 2 × 15 + 1 × 10 = 40 becomes 10 / 40 = 25 percent.
    EXPECT_DOUBLE_EQ(invoice->_disc1Pct, 25);
    EXPECT_DOUBLE_EQ(invoice->_totals.discount1, 10);
    EXPECT_TRUE(invoice->_hasUnsavedChanges()); // a new document with lines
    RetailCheckout& slot = RetailCheckout::slot(RetailCheckout::kNewInvoice);
    ASSERT_TRUE(slot.editorMemo);
    EXPECT_EQ(slot.editorMemo->value("disc1Flat").toDouble(), 10);
    EXPECT_EQ(slot.editorMemo->value("disc1Pct").toDouble(), 25);

    // A restored percent is taken once, limited to 100, and replaces the flat amount.
    slot.restoredDisc1Pct = 120;
    kbtest::wait(invoice->_refreshCart());
    EXPECT_DOUBLE_EQ(invoice->_disc1Pct, 100);
    EXPECT_DOUBLE_EQ(invoice->_disc1Flat, 0);
    // The refresh clears the restored value, so a later refresh can't apply it over a discount
    // typed since.
    EXPECT_FALSE(slot.restoredDisc1Pct);
}

// The cart belongs to the live estimate here. Were the parked invoice to refresh from it, it would
// gain a line and its flat 10 on 40 would turn into 25 percent; instead both stay untouched.
TEST_F(EditorFrame, AParkedEditorsRefreshChangesNothing)
{
    InvoiceEditorScreen* invoice = open(false, false, false);
    ASSERT_TRUE(hydrated(invoice));
    open(false, true, false);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !invoice->_isLive(); }));
    putLines({plainCartLine(1, 1, 40)}); // the estimate's cart
    invoice->_disc1Flat = 10;
    kbtest::wait(invoice->_refreshCart());
    EXPECT_TRUE(invoice->_lines.isEmpty());
    EXPECT_DOUBLE_EQ(invoice->_disc1Pct, 0);
}

TEST_F(EditorFrame, DiscardingAResumedHeldSaleAsksCancelResumeAndGoesToHeld)
{
    InvoiceEditorScreen* invoice = open(false, false, false);
    ASSERT_TRUE(hydrated(invoice));
    putLines({plainCartLine(1, 1, 5)});
    kbtest::wait(invoice->_refreshCart());
    RetailCheckout::slot(RetailCheckout::kNewInvoice).resumedHeldSale =
        RetailHeldSaleRef{"3", "Table 4", "H-3"};
    QStringList asked;
    bool answer = false;
    // The callback captures `answer` by reference, so changing it later changes the reply without
    // setting the callback again.
    invoice->setConfirmAnswerForTest([&](const QString& title, const QString& text) {
        asked << title << text;
        return answer;
    });
    // "Cancel" changes nothing.
    kbtest::wait(invoice->_discardCart());
    EXPECT_EQ(asked, (QStringList{"Cancel resume?",
                                  "Nothing changes — held sale H-3 stays parked under Sales › Held."}));
    EXPECT_EQ(invoice->_lines.size(), 1);
    EXPECT_NE(nav->subTabId(), "held");

    answer = true;
    // Set away from the default so the check below can show that discarding resets the payment
    // method.
    invoice->_method = "cash";
    kbtest::wait(invoice->_discardCart());
    EXPECT_TRUE(invoice->_lines.isEmpty());
    EXPECT_FALSE(RetailCheckout::slot(RetailCheckout::kNewInvoice).resumedHeldSale);
    EXPECT_EQ(invoice->_method, invoice->_defaultMethod);
    EXPECT_EQ(nav->subTabId(), "held");
}

TEST_F(EditorFrame, KeysThatAnswerWithoutTheRail)
{
    InvoiceEditorScreen* invoice = open(false, false, false);
    ASSERT_TRUE(hydrated(invoice));
    invoice->_printInvoice = false;
    invoice->_printCurrent();
    EXPECT_TRUE(invoice->_printInvoice);
    EXPECT_EQ(invoice->lastToast(), "The invoice will print — add items and charge.");
    invoice->_toast("");
    // An empty toast is ignored and the previous message stays the last one.
    EXPECT_EQ(invoice->lastToast(), "The invoice will print — add items and charge.");
    // F9 with no lines does nothing; with lines a new invoice is charged.
    invoice->_chargeFromKey();
    EXPECT_EQ(invoice->lastKeyActionForTest(), int(editor_rules::ChargeKey::nothing));
    putLines({plainCartLine(1, 1, 5)});
    kbtest::wait(invoice->_refreshCart());
    invoice->_chargeFromKey();
    EXPECT_EQ(invoice->lastKeyActionForTest(), int(editor_rules::ChargeKey::chargeNew));
    // While a save is running F9 does nothing, so pressing it twice can't charge the same invoice
    // again.
    invoice->_saving = true;
    invoice->_chargeFromKey();
    EXPECT_EQ(invoice->lastKeyActionForTest(), int(editor_rules::ChargeKey::nothing));
}

TEST_F(EditorFrame, EachSubTabBindsItsOwnSlotOnce)
{
    struct Case {
        bool editing, quotation, salesOrder;
        std::optional<QString> docKey;
        QString slot;
    };
    const QList<Case> cases{
        {false, false, false, std::nullopt, "new_invoice"},
        {false, true, false, std::nullopt, "new_estimate"},
        {false, false, true, std::nullopt, "new_sales_order"},
        {true, false, false, std::nullopt, "edit_invoice"},
        {true, false, false, QString("41"), "edit_invoice#41"},
    };
    for (const Case& c : cases) {
        // These editors are never shown, so the slot is bound by the constructor alone. A document
        // key is appended to the slot name after "#", as in "edit_invoice#41".
        InvoiceEditorScreen e(c.editing, c.quotation, c.salesOrder, c.docKey, nav.get());
        EXPECT_EQ(e._checkout->slotKey(), c.slot);
        // Compares addresses: `slot()` must return the same object for a key each time, not a
        // copy.
        EXPECT_EQ(e._checkout, &RetailCheckout::slot(c.slot));
    }
}

TEST_F(EditorFrame, F9OnACorrectionThatFellBelowWhatWasPaidAsksHowToRefund)
{
    InvoiceEditorScreen* edit = open(true, false, false);
    ASSERT_TRUE(hydrated(edit));
    RetailFmt::symbol = QStringLiteral("$");
    RetailEditingInvoice inv;
    inv.id = QStringLiteral("41");
    inv.ref = QStringLiteral("INV-7");
    inv.paid = 100;
    inv.tx = QVariantMap{{"final_total", "100.00"}};
    edit->_checkout->setEditingInvoice(inv);
    // A paid invoice opened at 100.00 whose total is now 99.9949: the difference rounds to a cent.
    edit->_lines = {RetailLine{}};
    edit->_editBaseTotal = 100;
    // 100 - 99.9949 = 0.0051, which rounds up to the 0.01 shown in the toast.
    edit->_totals.total = 99.9949;
    edit->_chargeFromKey();
    EXPECT_EQ(edit->lastKeyActionForTest(), int(editor_rules::ChargeKey::refundHint));
    EXPECT_EQ(edit->lastToast(), "Choose how to refund $0.01 — the options are on the right.");
    // Ctrl+S on a correction behaves as F9.
    edit->_totals.total = 100.004;
    edit->_saveFromKey();
    EXPECT_EQ(edit->lastKeyActionForTest(), int(editor_rules::ChargeKey::noChange));
    // The veil of a parked correction names its invoice.
    EXPECT_EQ(edit->_veilText(), "Click to carry on with this invoice INV-7");
}
