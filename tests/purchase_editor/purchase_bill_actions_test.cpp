// Actions on a saved bill against the books stand-in: deleting and voiding with their questions
// and refusals, the labels of its lines, and a created document kept on screen as a new copy.
#include "../ledger/ledger_books_fixture.h"
#include "purchase_fixture.h"
#include "retail/inventory/labels_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_bill_actions.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QSignalSpy>

namespace {

namespace ba = purchase_bill_actions;
namespace demo = purchasetest::demo;

class BillActionsTest : public ledgertest::SignedInBooksTest {
protected:
    void SetUp() override
    {
        SignedInBooksTest::SetUp();
        purchasetest::applyPurchaseCatalogue();
        // The tax catalogue is one shared instance, so it is emptied to keep the taxes of an
        // earlier test out of this one.
        TaxCatalog::instance().reset();
    }

    // Starts a delete or void of `id`; `removed` holds its answer once it ends.
    QCoro::Task<bool> start(ba::Removal kind, qint64 id, const QString& ref)
    {
        // The callbacks write to members and not to locals, because the task is still waiting for
        // its answer when start() has returned.
        const auto setBusy = [this](bool on) { busy << on; };
        const auto tell = [this](const QString& text, bool error) {
            told = text;
            toldError = error;
        };
        return ba::removeSavedBill(QPointer<QWidget>(&window), kind, QString::number(id), ref,
                                   setBusy, tell);
    }

    // Waits for the question and presses the button with that label; the question's texts.
    QString answer(const QString& label)
    {
        OverlayLayer* layer = OverlayLayer::of(&window);
        // The question may open a little after the task starts. If it never does, or the button is
        // missing, the reason comes back in brackets, so a test that checks the text shows it.
        if (!kbtest::waitUntil([&] { return layer->top() != nullptr; })) {
            return QStringLiteral("(no question)");
        }
        QWidget* dialog = layer->top()->content();
        // The texts are gathered before the click, because pressing a button can close the dialog
        // and take its labels with it.
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>()) {
            texts << l->text();
        }
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            if (b->text() == label) {
                // The loop must not go on after the click, as the other buttons in the list may no
                // longer exist.
                QTest::mouseClick(b, Qt::LeftButton);
                return texts.join('\n');
            }
        }
        return QStringLiteral("(no button ") + label + QStringLiteral(")");
    }

    // Each change of the busy state is kept in order, so a test can see that it was switched on
    // once and off again, and not merely how it ended.
    QList<bool> busy;
    QString told;
    bool toldError = false;
};

TEST_F(BillActionsTest, DeleteAsksThenRemovesTheBill)
{
    // "Keep it" sends nothing.
    QCoro::Task<bool> kept = start(ba::Removal::remove, demo::kPendingBill, "PBR-118");
    const QString asked = answer("Keep it");
    EXPECT_TRUE(asked.contains("Delete bill PBR-118?")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("This cannot be undone.")) << asked.toStdString();
    EXPECT_FALSE(kbtest::wait(std::move(kept)));
    // No request was sent and the busy state was never touched: it covers the work after the
    // question, not the time the question is open.
    EXPECT_TRUE(backend->exchanges("purchases/7002").isEmpty());
    EXPECT_TRUE(busy.isEmpty());

    // The counter is read before the deletion, so the comparison at the end shows that this
    // deletion announced a change in the ledger.
    const int ticks = LedgerChanges::tick();
    QCoro::Task<bool> deleted = start(ba::Removal::remove, demo::kPendingBill, "PBR-118");
    answer("Delete");
    EXPECT_TRUE(kbtest::wait(std::move(deleted)));
    EXPECT_EQ(told, "Bill PBR-118 deleted.");
    EXPECT_FALSE(toldError);
    // Busy must be switched off again once the answer is in, or the screen would stay blocked.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(backend->purchaseDocument(demo::kPendingBill));
    EXPECT_EQ(backend->exchanges("purchases/7002").first().method, "DELETE");
    EXPECT_GT(LedgerChanges::tick(), ticks);
}

TEST_F(BillActionsTest, VoidKeepsTheBillAtZero)
{
    QCoro::Task<bool> voided = start(ba::Removal::voidIt, demo::kPaidBill, "FVB-2201");
    const QString asked = answer("Void");
    EXPECT_TRUE(asked.contains("Are you sure you want to void this bill?")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("It stays in the books with its number, at zero, marked VOID."));
    EXPECT_TRUE(kbtest::wait(std::move(voided)));
    EXPECT_EQ(told, "Bill FVB-2201 voided.");
    // Unlike a deletion, a void leaves the document in the books; its number stays and only its
    // total goes to zero.
    const std::optional<QJsonObject> kept = backend->purchaseDocument(demo::kPaidBill);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value("ref_no"), "FVB-2201");
    EXPECT_EQ(kept->value("final_total").toDouble(), 0);
    // Voiding has a path of its own and sends an empty JSON object as its body.
    EXPECT_EQ(backend->exchanges("purchases/7001/void").first().body, "{}");
}

TEST_F(BillActionsTest, RefusalsAreToldAndTheBillStays)
{
    // Three forms of refusal: an error status with a message, a 200 whose success is false and
    // which has no message, and a success given as the number 0. The second shows that the status
    // alone does not decide, and that a fixed sentence is told when the books give no reason.
    struct Case {
        ba::Removal kind;
        const char* path;
        books::Answer refusal;
        const char* told;
    } cases[] = {
        {ba::Removal::remove, "purchases/7003",
         books::Answer::json(
             422, QJsonObject{{"success", false}, {"msg", "This bill came from GRN-7003."}}),
         "This bill came from GRN-7003."},
        {ba::Removal::remove, "purchases/7003",
         books::Answer::json(200, QJsonObject{{"success", false}}),
         "That purchase could not be deleted."},
        {ba::Removal::voidIt, "purchases/7003/void",
         books::Answer::json(422, QJsonObject{{"success", 0}, {"msg", "Already paid by cheque."}}),
         "Already paid by cheque."},
    };
    for (const Case& c : cases) {
        // The prepared answer takes the place of the backend's own handling of this path.
        backend->setAnswer(c.path, c.refusal);
        // The members outlive each round, so they are emptied to keep one case from passing on the
        // results of the one before.
        told.clear();
        busy.clear();
        QCoro::Task<bool> refused = start(c.kind, demo::kReceivedBill, "FVB-2209");
        answer(c.kind == ba::Removal::remove ? "Delete" : "Void");
        EXPECT_FALSE(kbtest::wait(std::move(refused))) << c.told;
        EXPECT_EQ(told, c.told);
        EXPECT_TRUE(toldError) << c.told;
        // A refusal must release the busy state just as a success does.
        EXPECT_EQ(busy, (QList<bool>{true, false})) << c.told;
        EXPECT_TRUE(backend->purchaseDocument(demo::kReceivedBill)) << c.told;
    }
    // An unknown bill: the books' own word.
    QCoro::Task<bool> unknown = start(ba::Removal::remove, 99999, "X-1");
    // No answer is prepared for this id, so the message is the one the backend itself gives for a
    // purchase it does not have.
    answer("Delete");
    EXPECT_FALSE(kbtest::wait(std::move(unknown)));
    EXPECT_EQ(told, "Purchase not found.");
}

TEST_F(BillActionsTest, PrintLabelsOpensTheWizardWithTheBillsLines)
{
    PurchaseEditorArgs args;
    args.document = backend->purchaseDocuments().value(demo::kPaidBill).toVariantMap();
    _PurchaseEditorScreenState s(args);
    kbtest::wait(s._loadForEdit(false));
    ASSERT_EQ(s._lines.size(), 2);
    // The spaces around the lot number are deliberate: the label item below must carry "L-9".
    s._lines[1]->lotCtrl.set(" L-9 ");

    const QVariantList items = ba::labelItems(s._lines);
    ASSERT_EQ(items.size(), 2);
    // The quantity travels as text, "24", and the wizard further down turns it into 24 copies.
    EXPECT_EQ(
        items[1].toMap(),
        (QVariantMap{{"variation_id", demo::kMuffin}, {"quantity", "24"}, {"lot_number", "L-9"}}));

    // The navigation state is local to this test but attached to the fixture's window, so it has
    // to be detached before the test ends.
    RetailNavState nav;
    RetailNavScope::attach(&window, &nav);
    labels_screen::openLabelsForLines(&window, items, ba::labelsTitle(s._bill()));
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "Labels · FVB-2201");
    // The drill entry only knows how to build its screen. The test builds it here, gives it a
    // parent and shows it, as no shell is there to do so.
    QPointer<LabelsScreen> screen = qobject_cast<LabelsScreen*>(nav.topDrill().build());
    ASSERT_TRUE(screen);
    screen->setParent(&window);
    screen->show();
    // The screen loads its lines in the background, so its items are read only after this signal
    // has been seen.
    QSignalSpy loaded(screen.data(), &LabelsScreen::initialLoaded);
    ASSERT_TRUE(kbtest::waitUntil([&] { return loaded.size() > 0; }));
    ASSERT_EQ(screen->wizard().items.size(), 2);
    EXPECT_EQ(screen->wizard().items[0].copies, 24);
    EXPECT_EQ(screen->wizard().items[1].batch, "L-9");
    // The window outlives this test body, so it must not keep a pointer to the local navigation
    // state, and the screen is deleted here and not left to the window.
    RetailNavScope::attach(&window, nullptr);
    delete screen.data();

    // A reference made of spaces counts as none, and the title falls back to the plain word.
    EXPECT_EQ(ba::labelsTitle(QVariantMap{{"ref_no", "  "}}), "Labels · Bill");
}

TEST(BillCopies, ACreatedBillKeptAsACopyDropsWhatBelongsToTheSavedOne)
{
    // The state is filled by hand and no backend is needed, because keeping a copy only changes
    // what the editor holds.
    _PurchaseEditorScreenState s{PurchaseEditorArgs{}};
    s._refNo.set("B-7");
    s._payMethod = "cheque";
    s._payRef.set("1234");
    s._payFromPicked = true;
    s._writeKey = "1-abc";
    s._attachments->addPath("/tmp/receipt.pdf");
    s._notes.set("Weekly order");
    auto line = std::make_shared<_PLine>(25, 57, "Espresso Machine", "EM-1", true);
    line->qtyCtrl.set("2");
    line->costCtrl.set("420.00");
    line->serials = {"SN1", "SN2"};
    line->lotCtrl.set("LOT-1");
    line->mfgDate = QDate(2026, 1, 1);
    line->expDate = QDate(2027, 1, 1);
    s._lines << line;
    // The map is keyed by the line's address, and that line object lives on in the copy. Its entry
    // would still match there if it were not cleared.
    s._readItems.insert(line.get(), "read");
    QSignalSpy changed(&s, &_PurchaseEditorScreenState::changed);

    ba::keepAsCopy(s);
    // Many fields change, but listeners are told once, when the copy is ready.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(s._refNo.text, "");
    EXPECT_EQ(s._payRef.text, "");
    // The payment settled the saved bill, so the copy goes back to unpaid on credit, without the
    // cheque number or the picked account.
    EXPECT_EQ(s._payMethod, "on_credit");
    EXPECT_FALSE(s._payFromPicked);
    // The key belongs to the write that was already made; the copy is a new document and must not
    // be sent under it.
    EXPECT_FALSE(s._writeKey);
    EXPECT_TRUE(s._attachments->isEmpty());
    EXPECT_TRUE(s._readItems.isEmpty());
    ASSERT_EQ(s._lines.size(), 1);
    // The line is emptied in place and not replaced, so the pointer held here sees the change.
    // Serials, lot and dates name the goods already received, while the quantity and the cost
    // describe what to order again.
    EXPECT_TRUE(line->serials.isEmpty());
    EXPECT_EQ(line->lotCtrl.text, "");
    EXPECT_FALSE(line->mfgDate || line->expDate);
    // What the copy is made of stays.
    EXPECT_EQ(line->qtyCtrl.text, "2");
    EXPECT_EQ(line->costCtrl.text, "420.00");
    EXPECT_EQ(s._notes.text, "Weekly order");

    // A purchase order keeps its settlement (it has none to send).
    PurchaseEditorArgs po;
    // The same call leaves the payment method alone for an order, so the reset above applies to
    // bills only.
    po.isPo = true;
    _PurchaseEditorScreenState order(po);
    order._payMethod = "cash";
    ba::keepAsCopy(order);
    EXPECT_EQ(order._payMethod, "cash");
}

TEST(BillCopies, WhatTheCopyAndMemorizeSay)
{
    // The flag chooses between bill and purchase order. Without a number the sentence closes up to
    // "PO saved." and leaves no gap.
    EXPECT_EQ(ba::keptAsCopyText(false, "B-7"),
              "Bill B-7 saved. This is a new copy of it — change what differs, then save.");
    EXPECT_EQ(ba::keptAsCopyText(true, ""),
              "PO saved. This is a new copy of it — change what differs, then save.");
    EXPECT_EQ(ba::copiedText(false, QVariantMap{{"ref_no", "FVB-2201"}}),
              "A new bill, copied from FVB-2201. Change what differs, then save — the original "
              "is unchanged.");
    EXPECT_EQ(ba::copiedText(true, QVariantMap{}),
              "A new purchase order, copied from . Change what differs, then save — the original "
              "is unchanged.");
    EXPECT_EQ(ba::copyDiscardsText(true),
              "A purchase order is already being written. Starting the copy there discards it.");
    EXPECT_EQ(ba::saveBeforeMemorizeText(false),
              "Save it first — Memorize (Ctrl+M) keeps a saved bill.");
    EXPECT_EQ(ba::memorizeKind(true), "purchase_order");
    // The supplier's name is trimmed and followed by the kind of document. Without a name only the
    // kind remains, with no space in front of it.
    EXPECT_EQ(ba::memorizeName(" Fraser Valley Bakery", false), "Fraser Valley Bakery bill");
    EXPECT_EQ(ba::memorizeName("", true), "order");
}

} // namespace
