// The settlement rail on screen over the real sales document engine: the totals and settlement
// cards of an empty invoice, the primary button following the settle method, the output chips
// and their remembered preferences, the held-sale banner, and what estimates and sales orders
// show.
#include "../retail/books_fixture.h"
#include "../support/cart_lines.h"
#include "harness.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/invoice_rail_widgets.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_editing_invoice.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_widgets.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

namespace {

// Fixture that shows an editor over the real cart. A test changes the editor's members or the
// cart, calls `redraw()`, and then looks widgets up by object name or label under `rail()`. Look
// them up again after every redraw, since the rail's content is replaced and an older pointer may
// no longer be valid.
class RailWidget : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        RetailFmt::symbol = QStringLiteral("$");
        nav = std::make_unique<RetailNavState>();
    }
    void TearDown() override
    {
        editor.reset();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    InvoiceEditorScreen* open(bool quotation = false, bool salesOrder = false)
    {
        editor = std::make_unique<InvoiceEditorScreen>(false, quotation, salesOrder, std::nullopt,
                                                       nav.get());
        editor->resize(1280, 820);
        editor->show();
        // Waits until the editor is live and has taken in a first cart revision, so that this
        // first load cannot overwrite what a test sets afterwards. The returned pointer stays
        // owned by the fixture.
        EXPECT_TRUE(kbtest::waitUntil(
            [&] { return editor->_isLive() && editor->_hydratedRevision != -1; }));
        return editor.get();
    }

    // Replaces the cart's lines and waits until the editor shows as many. The list must not be
    // empty, because its last line is the one passed along with the replacement.
    void withLines(const QList<CartLine>& lines)
    {
        kbtest::wait(CartRuntime::service().replaceLines(lines, lines.last().cartLineId));
        kbtest::wait(editor->_refreshCart());
        ASSERT_EQ(editor->_lines.size(), lines.size());
    }

    // The rail's content as drawn last (the previous one is on its way out).
    QWidget* rail() const
    {
        return editor->findChild<QWidget*>(QStringLiteral("settlementRail"))
            ->findChild<QWidget*>(QStringLiteral("railContent"));
    }
    // `part` is the object name of the label inside the row, "label" or "value". A row that is not
    // drawn gives an empty string.
    QString rowText(const QString& key, const char* part) const
    {
        QWidget* row = rail()->findChild<QWidget*>(QStringLiteral("trow_") + key);
        return row ? row->findChild<QLabel*>(QString::fromLatin1(part))->text() : QString();
    }
    // Finds a button by its exact label and answers null when there is none, which the tests also
    // use to show that a button is absent.
    RButton* button(const QString& label) const
    {
        for (RButton* b : rail()->findChildren<RButton*>()) {
            if (b->label() == label) {
                return b;
            }
        }
        return nullptr;
    }
    RailOutputChip* chip(const QString& label) const
    {
        for (RailOutputChip* c : rail()->findChildren<RailOutputChip*>()) {
            if (c->label() == label) {
                return c;
            }
        }
        return nullptr;
    }
    void redraw()
    {
        // Draws from the editor's current members without reading the cart, so values a test has
        // set by hand, such as `_method` or `_saving`, reach the screen.
        editor->_syncRail();
        kbtest::processEvents();
    }

    // The editor holds a plain pointer to the navigation state. Members are destroyed in reverse
    // order, so `nav` must stay declared before `editor`.
    std::unique_ptr<RetailNavState> nav;
    std::unique_ptr<InvoiceEditorScreen> editor;
};

} // namespace

TEST_F(RailWidget, AnEmptyInvoiceShowsTheFixedRowsAndNothingToSave)
{
    open();
    EXPECT_EQ(rowText("subtotal", "label"), "Subtotal · 0 units");
    EXPECT_EQ(rowText("taxable", "label"), "Taxable amount");
    EXPECT_EQ(rowText("grandTotal", "label"), "GRAND TOTAL");
    EXPECT_EQ(rowText("grandTotal", "value"), "$0.00");
    // The tax part is looked up under its own name and has to be there exactly once, even with
    // nothing to tax.
    EXPECT_EQ(rail()->findChildren<QWidget*>(QStringLiteral("railTax")).size(), 1);
    for (const char* key : {"discount1", "discount2", "shipping", "surcharge", "roundOff"}) {
        EXPECT_EQ(rail()->findChild<QWidget*>(QStringLiteral("trow_") + key), nullptr) << key;
    }
    // On account is the starting method; the walk-in gets the amber warning.
    EXPECT_EQ(editor->_method, "on_account");
    auto* note = rail()->findChild<QLabel*>(QStringLiteral("onAccountNote"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "⚠ Select a customer — walk-ins cannot buy on account.");

    RButton* primary = button("Save & Close");
    ASSERT_TRUE(primary);
    // The buttons are drawn on an empty document but do not react, so the layout is the same
    // before and after the first line.
    EXPECT_TRUE(primary->inert());
    for (const char* label : {"Split", "Estimate", "Pending", "Order"}) {
        ASSERT_TRUE(button(label)) << label;
        EXPECT_TRUE(button(label)->inert()) << label;
    }
    EXPECT_EQ(button("Clear"), nullptr);
    EXPECT_EQ(rail()->findChild<RailSourceBanner*>(), nullptr);
}

TEST_F(RailWidget, ThePrimaryButtonFollowsTheMethodAndClearAppearsWithLines)
{
    open();
    withLines({plainCartLine(1, 2, 5)});
    redraw();
    // Two units at 5 make the subtotal of 10.00.
    EXPECT_EQ(rowText("subtotal", "value"), "$10.00");
    RButton* primary = button("Save & Close");
    ASSERT_TRUE(primary);
    EXPECT_FALSE(primary->inert());
    EXPECT_TRUE(button("Clear"));

    editor->_method = QStringLiteral("cash");
    redraw();
    // The expected label is built from the editor's own total, so the test does not depend on the
    // tax or rounding of this line.
    const QString paid = "Save & Close — " + RetailFmt::money(editor->_totals.total) + " paid";
    EXPECT_TRUE(button(paid)) << paid.toStdString();
    EXPECT_EQ(rail()->findChild<QLabel*>(QStringLiteral("onAccountNote")), nullptr);

    editor->_saving = true;
    redraw();
    ASSERT_TRUE(button("Recording…"));
    EXPECT_TRUE(button("Recording…")->inert());
    EXPECT_TRUE(button("Split")->inert());
}

TEST_F(RailWidget, OutputChipsFlipAtOnceAndRememberOnlyTheirOwnPreferences)
{
    open();
    // The starting state is read and not assumed, as it may come from a preference; the tap only
    // has to reverse it.
    const bool before = editor->_printInvoice;
    ASSERT_TRUE(chip("Invoice"));
    chip("Invoice")->tap();
    kbtest::processEvents();
    EXPECT_EQ(editor->_printInvoice, !before);
    EXPECT_EQ(chip("Invoice")->isChecked(), !before);
    // The chip changes at once while the preference is written later, hence the wait. A preference
    // never written is nullopt and equals neither true nor false, so it cannot end the wait by
    // accident.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return kbtest::prefs().getBool(QStringLiteral("retail_print_a4")) == !before;
    }));

    chip("Print pack")->tap();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return kbtest::prefs().getBool(QStringLiteral("retail_print_pack")) == true; }));

    // Email is a choice for this save only.
    chip("Email")->tap();
    kbtest::processEvents();
    EXPECT_TRUE(editor->_emailOnSave);
    EXPECT_TRUE(chip("Email")->isChecked());
    // Goes through every stored key instead of asking for one name, so an email preference under
    // another spelling would be found too.
    for (const QString& key : kbtest::prefs().keys()) {
        EXPECT_FALSE(key.contains(QStringLiteral("email"), Qt::CaseInsensitive)) << key.toStdString();
    }
}

TEST_F(RailWidget, AHeldSaleShowsItsBannerAndItsCancelAsksFirst)
{
    open();
    withLines({plainCartLine(1, 1, 4)});
    // The reference is put on the checkout directly, without resuming a real held sale; the banner
    // and the missing buttons follow from it alone.
    editor->_checkout->resumedHeldSale = RetailHeldSaleRef{QStringLiteral("9"),
                                                           QStringLiteral("Table 4"),
                                                           QStringLiteral("H-9")};
    editor->_saving = true; // the banner's Cancel stays available while saving
    redraw();
    auto* banner = rail()->findChild<RailSourceBanner*>();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->banner().text, "Held H-9 · Table 4");
    EXPECT_EQ(button("Estimate"), nullptr);
    EXPECT_EQ(button("Clear"), nullptr);

    QString asked;
    editor->setConfirmAnswerForTest([&](const QString& title, const QString&) {
        asked = title;
        return false;
    });
    banner->cancelButton()->click();
    // The question may come after the click has returned, so the test waits for its title before
    // it checks that the line is still there.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(editor->_lines.size(), 1); // declined: the document stays
}

TEST_F(RailWidget, AnEstimateShowsNeitherSettlementNorOutputsAndSavesAsADraft)
{
    open(true, false);
    withLines({plainCartLine(1, 1, 4)});
    redraw();
    EXPECT_EQ(rail()->findChild<QWidget*>(QStringLiteral("railSettlement")), nullptr);
    EXPECT_EQ(rail()->findChild<QWidget*>(QStringLiteral("railOutputs")), nullptr);
    EXPECT_EQ(button("Invoice instead"), nullptr); // opened for a new estimate
    RButton* primary = button("Save & Close");
    ASSERT_TRUE(primary);
    // The click starts a real save that runs on after this call. The request to the books shows
    // that it got through.
    primary->click();
    // The save reaches the books as an estimate draft.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !backend->exchanges(QStringLiteral("sell")).isEmpty(); }));
    // The body wraps the documents in a `sells` array, and the estimate is its first entry.
    const QJsonObject draft = QJsonDocument::fromJson(backend->exchanges(QStringLiteral("sell")).first().body)
                                  .object()
                                  .value("sells")
                                  .toArray()
                                  .first()
                                  .toObject();
    EXPECT_EQ(draft.value("sub_status").toString(), QStringLiteral("quotation"));
    // The save has to finish before the test ends, so that the editor is not destroyed in the
    // middle of it.
    EXPECT_TRUE(kbtest::waitUntil([&] { return !editor->_saving; }));
}

TEST_F(RailWidget, ASalesOrderTurnedIntoAnInvoiceGetsTheSettlementCard)
{
    open(false, true);
    withLines({plainCartLine(1, 3, 2)});
    redraw();
    EXPECT_TRUE(button("Create Sales Order — " + RetailFmt::money(editor->_totals.total)));
    EXPECT_EQ(rail()->findChild<QWidget*>(QStringLiteral("railSettlement")), nullptr);
    ASSERT_TRUE(button("Invoice instead"));
    button("Invoice instead")->click();
    kbtest::processEvents();
    // The editor changes kind in place: the order flag goes off, the line stays, and the rail
    // gains the cards an order does not have.
    EXPECT_FALSE(editor->_checkout->salesOrderDraft);
    EXPECT_EQ(editor->_lines.size(), 1);
    EXPECT_TRUE(rail()->findChild<QWidget*>(QStringLiteral("railSettlement")));
    EXPECT_TRUE(rail()->findChild<QWidget*>(QStringLiteral("railOutputs")));
    EXPECT_TRUE(button("Split"));
}

TEST_F(RailWidget, ACorrectionOffersTwoOutputsRemembersNeitherAndCollectsOnlyARise)
{
    // A correction needs the first constructor argument, which `open()` leaves false, so the
    // editor is built here. The invoice is handed over once the editor is live.
    editor = std::make_unique<InvoiceEditorScreen>(true, false, false, std::nullopt, nav.get());
    editor->resize(1280, 820);
    editor->show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_isLive(); }));
    RetailEditingInvoice inv;
    inv.id = QStringLiteral("41");
    inv.ref = QStringLiteral("INV-7");
    inv.paid = 100;
    inv.tx = QVariantMap{{"final_total", "100.00"}};
    editor->_checkout->setEditingInvoice(inv);
    kbtest::wait(editor->_refreshCart());
    kbtest::processEvents();
    // The figures of a correction opened at 100.00 and still at 100.00, drawn at once (a refresh
    // would read the empty cart again).
    editor->_lines = {RetailLine{}};
    // The rail compares the total with this base: 100 − 100 leaves nothing to collect, so there is
    // no settlement card.
    editor->_editBaseTotal = 100;
    editor->_totals.total = 100;
    editor->_syncRail();
    EXPECT_EQ(rail()->findChild<QWidget*>(QStringLiteral("railSettlement")), nullptr);
    QStringList labels;
    for (RailOutputChip* c : rail()->findChildren<RailOutputChip*>()) {
        labels << c->label();
    }
    EXPECT_EQ(labels, (QStringList{"Invoice", "Package slip"}));

    const bool before = editor->_printInvoice;
    // `chip()` searches the rail again for the second tap, as the first one may already have
    // redrawn it.
    chip("Invoice")->tap();
    chip("Package slip")->tap();
    kbtest::processEvents();
    EXPECT_EQ(editor->_printInvoice, !before);
    EXPECT_TRUE(editor->_printPackageSlip);
    // Nullopt means that nothing was ever written. A stored false would fail as well, so this
    // covers both directions of the tap.
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("retail_print_a4")), std::nullopt);
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("retail_print_slip")), std::nullopt);

    // The fully paid invoice's total rises: the difference is collected.
    editor->_lines = {RetailLine{}};
    // The figures are set again because the events run above may have reloaded them. The base
    // stays at 100 and the total goes to 110, so 10.00 is left to collect and the card appears.
    editor->_editBaseTotal = 100;
    editor->_totals.total = 110;
    editor->_syncRail();
    QWidget* settlement = rail()->findChild<QWidget*>(QStringLiteral("railSettlement"));
    ASSERT_TRUE(settlement);
    EXPECT_EQ(settlement->accessibleName(), "Collect difference by");
}
