// A saved invoice under correction on screen: the rail's foot rows, difference band, payments
// and actions cards, and the credit note issued against the books stand-in (one note per write
// key, the customer's balance falls, and nothing is sent without the right to reverse invoices).
#include "editor_fixture.h"

#include "books_backend/books_ledger.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_editing_invoice.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QLabel>

namespace {

// Text amounts match how the stored sale carries its money. method and amount are inserted last
// and replace the same keys in extra.
QVariantMap payment(const QString& method, const QString& amount, QVariantMap extra = {})
{
    extra.insert("method", method);
    extra.insert("amount", amount);
    return extra;
}

// Opens invoice 880 for correction in a real editor, then works in two ways: drawAt forces totals
// into the rail and the label helpers read them back, or soldAs sets up a return that goes out to
// the backend. The other helpers use the editor that openCorrection creates, so that call has to
// come first.
class SavedInvoiceScreen : public editortest::EditorTest {
protected:
    // May be called more than once in a test, each time giving a fresh screen. The invoice total
    // is fixed at 100.00, so the part left unpaid follows from `paid` alone.
    void openCorrection(double paid, QList<QVariantMap> payments = {},
                        QMap<qint64, QVariantMap> soldLines = {})
    {
        // Assigning the new editor destroys the previous one, so widget pointers taken before this
        // call must not be used after it.
        editor = std::make_unique<InvoiceEditorScreen>(true, false, false, std::nullopt, nav.get());
        editor->resize(1280, 820);
        editor->show();
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_isLive(); }));
        RetailEditingInvoice inv;
        inv.id = QStringLiteral("880");
        inv.ref = QStringLiteral("INV-880");
        inv.paid = paid;
        inv.tx = QVariantMap{{"final_total", "100.00"}, {"tax_id", "4"}};
        inv.originalPayments = std::move(payments);
        inv.soldLines = std::move(soldLines);
        // The invoice is handed over once the screen is live, and pending events are then run so
        // that queued updates are done before a test reads the rail.
        editor->_checkout->setEditingInvoice(inv);
        kbtest::processEvents();
    }
    // A correction of sale 880 (paid 15.00 in cash) whose burger line, sold `soldQty` times,
    // now stands at 1 on the editor.
    void openWithBurgerSold(const QString& soldQty)
    {
        // The books must know the sale, or they refuse a return against it. Contact 14 is the
        // customer whose receivable the credit note test follows.
        backend->addStoredSale(QJsonObject{{"id", 880}, {"invoice_no", "INV-880"},
                                           {"contact_id", 14}, {"final_total", "15.00"}});
        openCorrection(15, {payment("cash", "15")});
        // The catalogue has to be filled before the scan can find BRG-1, and the line has to exist
        // before soldAs can read its serial.
        ASSERT_TRUE(kbtest::waitUntil([&] { return !editor->_catalog.isEmpty(); }));
        editortest::scan(editor.get(), "BRG-1");
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
        soldAs(soldQty);
        ASSERT_DOUBLE_EQ(editor->_lines.first().quantity, 1);
    }
    // Changes a copy of the invoice and sets it back. Inserting under the same serial replaces the
    // earlier entry, so a second call changes what was sold: with 1 on the editor, sold 3 returns
    // 2 and sold 4 returns 3.
    void soldAs(const QString& soldQty)
    {
        RetailEditingInvoice inv = *editor->_checkout->editingInvoice();
        inv.soldLines.insert(editor->_lines.first().serial,
                             QVariantMap{{"id", 9001}, {"product_id", 7}, {"variation_id", 70},
                                         {"quantity", soldQty}, {"unit_price_inc_tax", "5.00"}});
        editor->_checkout->setEditingInvoice(inv);
    }
    // Draws the rail for a correction opened at 100.00 that now totals `total`.
    void drawAt(double total)
    {
        // One default line keeps the invoice from being empty. The totals are written directly,
        // past the pricing, so the test alone decides what the rail sees.
        editor->_lines = {RetailLine{}};
        // The difference is measured from this base, so a total of 110 gives +10 and 90 gives -10.
        editor->_editBaseTotal = 100;
        editor->_totals.total = total;
        editor->_syncRail();
    }
    // Looked up on each call and not kept, so it stays right after openCorrection has replaced the
    // editor.
    QWidget* rail() const
    {
        return editor->findChild<QWidget*>(QStringLiteral("settlementRail"))
            ->findChild<QWidget*>(QStringLiteral("railContent"));
    }
    // The names "label" and "value" recur in several rows, so the row is found first and the label
    // inside it. A missing row or label gives an empty string, which fails the comparison instead
    // of crashing.
    QString text(const QString& parent, const char* child) const
    {
        QWidget* w = rail()->findChild<QWidget*>(parent);
        QLabel* l = w ? w->findChild<QLabel*>(QString::fromLatin1(child)) : nullptr;
        return l ? l->text() : QString();
    }
    QStringList texts(const char* name) const
    {
        QStringList out;
        for (QLabel* l : rail()->findChildren<QLabel*>(QString::fromLatin1(name))) {
            out << l->text();
        }
        return out;
    }
};

} // namespace

TEST_F(SavedInvoiceScreen, FootRowsAndBandFollowTheMoney)
{
    openCorrection(100, {payment("cash", "100")});
    struct Case {
        double total;
        QString paidLabel;
        QString band;
        QString amount;
    };
    const QList<Case> cases{
        {100, "Payments", "BALANCE DUE", "$0.00"},
        {110, "Originally paid", "COLLECT MORE", "$10.00"},
        {90, "Originally paid", "REFUND CUSTOMER", "$10.00"},
    };
    for (const Case& c : cases) {
        // The paid row stays at 100.00 throughout; just its label and the band react to the new
        // total.
        drawAt(c.total);
        EXPECT_EQ(text("trow_paid", "label"), c.paidLabel) << c.total;
        EXPECT_EQ(text("trow_paid", "value"), QStringLiteral("\u2212$100.00")) << c.total;
        EXPECT_EQ(text("differenceBand", "label"), c.band) << c.total;
        EXPECT_EQ(text("differenceBand", "value"), c.amount) << c.total;
    }
    // A partly paid invoice left as it was still shows what is owed.
    openCorrection(60, {payment("cash", "60")});
    // The total equals the base, so there is no difference to settle and the band falls back to
    // the balance: 100.00 less 60.00 paid is 40.00.
    drawAt(100);
    EXPECT_EQ(text("differenceBand", "label"), "BALANCE DUE");
    EXPECT_EQ(text("differenceBand", "value"), "$40.00");
}

TEST_F(SavedInvoiceScreen, PaymentsCardListsEachPaymentAndActionsAlwaysShow)
{
    // Three kinds of row: a card with no reference, which must warn; a refund; and a cheque whose
    // note repeats its number and so must not show twice.
    openCorrection(100, {payment("card", "30", {{"id", 12}}),
                         payment("cash", "70", {{"is_return", "1"}}),
                         payment("cheque", "5", {{"cheque_number", "412"}, {"note", "412"}})});
    drawAt(100);
    ASSERT_TRUE(rail()->findChild<QWidget*>("railPayments"));
    EXPECT_EQ(rail()->findChildren<QWidget*>("paymentRow").size(), 3);
    // Comparing the whole list also proves that neither the cash refund nor the cheque carries the
    // warning.
    EXPECT_EQ(texts("payNoAuth"), QStringList{"No authorization number entered"});
    EXPECT_EQ(texts("payRef"), QStringList{"Cheque no. 412"});
    EXPECT_TRUE(texts("payNote").isEmpty());
    EXPECT_TRUE(texts("payAmount").contains(QStringLiteral("\u2212$70.00")));
    // Index 1 is the second payment passed in, so this relies on the rows keeping the stored
    // order.
    EXPECT_TRUE(texts("payTitle")[1].endsWith(" — refund"));
    ASSERT_TRUE(rail()->findChild<QWidget*>("railInvoiceActions"));

    // No stored payments: no payments card, the actions stay.
    openCorrection(0);
    drawAt(100);
    EXPECT_FALSE(rail()->findChild<QWidget*>("railPayments"));
    QWidget* actions = rail()->findChild<QWidget*>("railInvoiceActions");
    ASSERT_TRUE(actions);
    QStringList labels;
    for (RButton* b : actions->findChildren<RButton*>()) {
        if (!b->label().isEmpty()) {
            labels << b->label();
        }
    }
    for (const char* label : {"Payments", "Print Invoice", "Package slip", "Save PDF", "Email",
                              "WhatsApp", "Online invoice", "Copy link"}) {
        // Checks for presence, not equality, so further buttons on the card do not break the test.
        EXPECT_TRUE(labels.contains(QString::fromLatin1(label))) << label;
    }
}

TEST_F(SavedInvoiceScreen, CreditNoteRetriesWithOneKeyAndCreditsTheCustomerOnce)
{
    // Sold 3 with 1 left returns 2 pieces at 5.00, a note of 10.00.
    openWithBurgerSold("3");
    // One of the two returned came back damaged: it is written off once the note stands.
    RetailEditingInvoice inv = *editor->_checkout->editingInvoice();
    inv.damagedLines = {QVariantMap{{"product_id", 7}, {"variation_id", 70}, {"quantity", 1.0},
                                    {"unit_price", 4.0}, {"location_id", 2}}};
    editor->_checkout->setEditingInvoice(inv);
    const QList<QVariantMap> lines = editor->_creditNoteLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_DOUBLE_EQ(lines.first().value("quantity").toDouble(), 2);

    QStringList asked;
    editor->setConfirmAnswerForTest([&](const QString& title, const QString& body) {
        asked << title + "|" + body;
        return true;
    });
    const qint64 owed = backend->ledger().receivable(QStringLiteral("14"));
    // The scripted answer serves one request. The first attempt is refused with a 200 whose
    // success is false; the second finds the script used up and is handled by the books
    // themselves, which number it CN-7001.
    backend->script(QStringLiteral("sell-return"),
                    {books::Answer::json(200, QJsonObject{{"success", false}})});
    kbtest::wait(editor->_issueCreditNote());
    EXPECT_EQ(editor->lastSnack.toStdString(),
              "Credit note FAILED (Return rejected by server) — INV-880 is unchanged.");
    // The key outlives the failure, because the retry has to send the same one for the books to
    // recognise the note.
    ASSERT_TRUE(editor->_creditNoteKey);
    EXPECT_FALSE(editor->_saving);
    EXPECT_TRUE(editor->_checkout->editingInvoice()); // the correction is still open
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().startsWith("Issue a credit note?|1 returned line(s) worth $10.00"));

    // The write-off is a second request, made after the note is accepted, and needs its own
    // scripted answer.
    backend->script(QStringLiteral("stock-adjustments"),
                    {books::Answer::json(200, QJsonObject{{"success", 1},
                                                          {"data", QJsonObject{{"ref_no", "SA-1"}}}})});
    kbtest::wait(editor->_issueCreditNote());
    const QList<books::Exchange> adjusted = backend->exchanges(QStringLiteral("stock-adjustments"));
    // One adjustment over both attempts: the refused note wrote nothing off.
    ASSERT_EQ(adjusted.size(), 1);
    const QJsonObject adjustment = QJsonDocument::fromJson(adjusted.first().body).object();
    EXPECT_EQ(adjustment.value("additional_notes").toString().toStdString(),
              "Damaged on credit note for INV-880 (CN-7001)");
    EXPECT_EQ(adjustment.value("source_transaction_id").toVariant().toString(), "880");
    const QList<books::Exchange> sent = backend->exchanges(QStringLiteral("sell-return"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
    // Two absent headers would also compare equal, so the key must be shown to be there.
    EXPECT_FALSE(sent[0].header("Idempotency-Key").value_or(QByteArray()).isEmpty());
    EXPECT_EQ(backend->sellReturns().size(), 1);
    // The ledger counts in cents, so 10.00 is 1000. Two requests went out, but the customer is
    // credited once.
    EXPECT_EQ(backend->ledger().receivable(QStringLiteral("14")), owed - 1000);
    EXPECT_EQ(editor->lastSnack.toStdString(), "Credit note CN-7001 issued for $10.00 against INV-880. INV-880 "
                                   "itself is unchanged. 1 damaged item(s) written off.");
    // Cleared on success, so that the next note starts with a key of its own.
    EXPECT_FALSE(editor->_creditNoteKey);
    EXPECT_FALSE(editor->_checkout->editingInvoice()); // the correction was abandoned
    EXPECT_EQ(nav->subTabId().toStdString(), "credit_notes");
}

TEST_F(SavedInvoiceScreen, NoCreditNoteWithoutTheRightUnlessAManagerApproves)
{
    // These rights cover viewing and editing invoices but not reversing them, which is what a
    // credit note needs.
    shelltest::signIn(QStringLiteral("Clerk"),
                      {"books.sales.view", "books.sales.invoices.view", "books.sales.invoices.edit"});
    const QVariantMap sold{{"id", 9001}, {"product_id", 7}, {"variation_id", 70},
                           {"quantity", "1"}, {"unit_price_inc_tax", "5.00"}};
    // The sold line has serial 1 and the editor is then emptied, so the line counts as removed and
    // there is something to return.
    openCorrection(5, {}, {{1, sold}});
    editor->_lines = {};
    // The confirmation is answered with yes, so the missing right is the one thing left to stop
    // the note.
    editor->setConfirmAnswerForTest([](const QString&, const QString&) { return true; });
    bool done = false;
    // Waiting here would block, since the task is suspended until the dialog is answered; it is
    // started and reports through the flag instead. The editor and flag are parameters, not
    // captures, because the lambda object is gone after this statement while the coroutine keeps
    // its own copies of the parameters.
    [](InvoiceEditorScreen* e, bool* done) -> QCoro::Task<void> {
        co_await e->_issueCreditNote();
        *done = true;
    }(editor.get(), &done);
    // The approval dialog asks for a manager; the clerk cancels it.
    KitButton* cancel = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Searched again on each poll, from the window down, as the dialog appears some time after
        // the task starts. It must be visible before it can be clicked.
        cancel = editor->window()->findChild<KitButton*>("kb_permission_auth_cancel");
        return cancel && cancel->isVisible();
    }));
    cancel->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    // A refused approval leaves no trace: no request, no key kept for a retry, and the correction
    // still open.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell-return")).isEmpty());
    EXPECT_FALSE(editor->_saving);
    EXPECT_FALSE(editor->_creditNoteKey);
    EXPECT_TRUE(editor->_checkout->editingInvoice());
}

TEST_F(SavedInvoiceScreen, CancellingTheWholeInvoiceAsksFirst)
{
    openCorrection(100, {payment("cash", "100")});
    QStringList asked;
    bool answer = false;
    // The answer is captured by reference, so changing the variable later changes the reply
    // without installing a new handler.
    editor->setConfirmAnswerForTest([&](const QString& title, const QString&) {
        asked << title;
        return answer;
    });
    kbtest::wait(editor->_cancelWholeInvoice());
    EXPECT_EQ(asked, QStringList{"Cancel invoice INV-880?"});
    EXPECT_TRUE(editor->_checkout->editingInvoice()); // "Keep editing"
    EXPECT_TRUE(nav->drill().isEmpty());

    answer = true;
    // A yes closes the correction and opens the cancellation as a drill-down page; the invoice is
    // not cancelled by this call alone.
    kbtest::wait(editor->_cancelWholeInvoice());
    EXPECT_FALSE(editor->_checkout->editingInvoice());
    ASSERT_EQ(nav->drill().size(), 1);
    EXPECT_EQ(nav->drill().last().title().toStdString(), "Cancel INV-880");
}

TEST_F(SavedInvoiceScreen, AnotherNoteNeverReusesAFailedNotesKey)
{
    openWithBurgerSold("3");
    editor->setConfirmAnswerForTest([](const QString&, const QString&) { return true; });
    const books::Answer refused = books::Answer::json(500, QJsonObject{{"msg", "down"}});
    // One refusal for each of the three sends, so none of them reaches the books' own handling.
    backend->script(QStringLiteral("sell-return"), {refused, refused, refused});
    kbtest::wait(editor->_issueCreditNote());
    kbtest::wait(editor->_issueCreditNote()); // the same note again
    soldAs("4");                              // now 3 are returned: another note
    kbtest::wait(editor->_issueCreditNote());
    EXPECT_EQ(editor->lastSnack.toStdString(),
              "Credit note FAILED (Server error 500 — return NOT recorded.) — INV-880 is unchanged.");
    const QList<books::Exchange> sent = backend->exchanges(QStringLiteral("sell-return"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
    // The key belongs to the content of the note. Going from 2 to 3 returned pieces must change
    // it, or the books could take the new note for a repeat and replay an old answer.
    EXPECT_NE(sent[1].header("Idempotency-Key"), sent[2].header("Idempotency-Key"));
}
