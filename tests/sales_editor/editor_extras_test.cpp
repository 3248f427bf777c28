// The sales editor's document extras and its Save & New / Duplicate: the bill discounts read
// their fields alike and report what does not read, need the discount right or a manager's
// approval, and a flat discount becomes a percentage of the lines; the shipment's promised date
// is stored as a plain date; the job and class questions; Save & New stays in the editor on an
// empty invoice and Duplicate of a sale kept on the till says it cannot be copied yet.
#include "../retail/books_fixture.h"
#include "editor_fixture.h"
#include "functions/resumed_order_pay.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_edit_loader.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/invoice_extras_dialogs.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_api.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/form_segments.h"
#include "retail/widgets/project_picker.h"
#include "retail/widgets/shipping_dialog.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Mode = BillDiscountForm::Mode;

// One pair of typed texts and what they should give. The expected value holds the first
// percentage, the flat amount and the second percentage in that order; the mode decides which of
// the first two the first text fills.
struct DiscountCase {
    const char* name;
    Mode mode;
    QString text1;
    QString text2;
    std::optional<BillDiscounts> expected; // none: the texts do not read
};

TEST(BillDiscountForm, ReadsBothFieldsAlikeAndHoldsTheRanges)
{
    const QList<DiscountCase> cases{
        {"thousands in an amount", Mode::amount, "1,250", "", BillDiscounts{0, 1250, 0}},
        {"percent above 100", Mode::percent, "150", "", BillDiscounts{100, 0, 0}},
        {"negative discount 2", Mode::percent, "", "-5", BillDiscounts{0, 0, 0}},
        {"minus sign in discount 2", Mode::percent, "10", "\u22125", BillDiscounts{10, 0, 0}},
        {"negative amount", Mode::amount, "-20", "", BillDiscounts{0, 0, 0}},
        {"comma in discount 2 as in 1", Mode::percent, "1,5", "1,5", BillDiscounts{15, 0, 15}},
        {"both with spaces", Mode::percent, " 12.5 ", " 2 ", BillDiscounts{12.5, 0, 2}},
        {"unreadable discount 1", Mode::percent, "ten", "", std::nullopt},
        {"unreadable discount 2", Mode::amount, "10", "5%", std::nullopt},
        {"not a finite number", Mode::percent, "inf", "", std::nullopt},
    };
    for (const DiscountCase& c : cases) {
        // A new form for each row, so no mode or text carries over. The 200 is the subtotal; the
        // first row keeps an amount of 1250 above it, so amounts are not capped there.
        BillDiscountForm form(BillDiscounts{}, 200);
        form.setMode(c.mode);
        form.setText1(c.text1);
        form.setText2(c.text2);
        EXPECT_EQ(form.result(), c.expected) << c.name;
        // An error is present exactly when there is no result, so a caller may test either one.
        EXPECT_EQ(form.error().has_value(), !c.expected.has_value()) << c.name;
    }
    // The first field is left empty, which reads as no discount; the message has to name the field
    // that is at fault.
    BillDiscountForm form(BillDiscounts{}, 200);
    form.setText2(QStringLiteral("abc"));
    EXPECT_EQ(form.error(), QStringLiteral("Discount 2 is not a number."));
}

TEST(BillDiscountForm, StartsFromTheDocumentAndPreviewsWhatComesOff)
{
    RetailFmt::symbol = QStringLiteral("$");
    // A flat discount opens in Amount mode; whole numbers without decimals.
    BillDiscountForm flat(BillDiscounts{12.5, 25, 10}, 200);
    // The document carries both 12.5 percent and a flat 25. The flat amount wins, for the mode as
    // well as for the text in the first field.
    EXPECT_EQ(flat.mode(), Mode::amount);
    EXPECT_EQ(flat.text1(), QStringLiteral("25"));
    EXPECT_EQ(flat.text2(), QStringLiteral("10"));
    EXPECT_EQ(flat.field1Label(), QStringLiteral("Discount 1 ($)"));
    EXPECT_EQ(flat.preview(), QStringLiteral("$25.00 off $200.00"));
    // Exactly the subtotal. The preview changes to a warning sentence, but the amount is not
    // refused.
    flat.setText1(QStringLiteral("200"));
    EXPECT_EQ(flat.preview(), QStringLiteral("That is the whole of the $200.00 on this invoice."));
    // Still applied as typed.
    EXPECT_EQ(flat.result(), (BillDiscounts{0, 200, 10}));
    // Switching to Percent keeps the number and applies it as a percentage.
    flat.setMode(Mode::percent);
    // The text is still "200", now read as a percentage and held at 100. That takes the whole
    // 200.00 off, and the result carries 100 percent with the flat amount back at 0.
    EXPECT_EQ(flat.field1Label(), QStringLiteral("Discount 1 (%)"));
    EXPECT_EQ(flat.preview(), QStringLiteral("\u2212$200.00 off $200.00"));
    EXPECT_EQ(flat.result(), (BillDiscounts{100, 0, 10}));

    BillDiscountForm pct(BillDiscounts{12.5, 0, 0}, 80);
    EXPECT_EQ(pct.mode(), Mode::percent);
    EXPECT_EQ(pct.text1(), QStringLiteral("12.5"));
    // A discount of zero is shown as an empty field, not as "0".
    EXPECT_EQ(pct.text2(), QString());
    // 12.5 percent of 80 is 10.
    EXPECT_EQ(pct.preview(), QStringLiteral("\u2212$10.00 off $80.00"));
    // Nothing to preview without a value or without a subtotal.
    pct.setText1(QString());
    EXPECT_FALSE(pct.preview());
    EXPECT_FALSE(BillDiscountForm(BillDiscounts{10, 0, 0}, 0).preview());
}

// Opens a fresh editor for each test and offers helpers for steps that stop at a dialog: one
// starts the step, others find the dialog and its buttons, and the returned flag tells when the
// step has ended.
class EditorExtras : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        openEditor();
    }

    // Starts a step and returns at once, because the step is suspended for as long as its dialog
    // is open. The caller works the dialog and then waits for the flag.
    template <typename Start>
    bool* start(Start s)
    {
        // The flag lives on the heap since the coroutine may set it long after this function has
        // returned. The fixture owns it.
        auto* done = new bool(false);
        m_flags.emplace_back(done);
        // The step is passed as a parameter and not captured, so that it is kept in the
        // coroutine's frame across suspensions.
        [](InvoiceEditorScreen* e, bool* flag, Start step) -> QCoro::Task<void> {
            co_await step(e);
            *flag = true;
        }(editor.get(), done, s);
        return done;
    }

    // The content of the dialog open over the editor, once it shows.
    template <typename T>
    T* dialog(const char* name)
    {
        // The top layer is looked up again on each try, because the dialog may open only after the
        // step has waited for something else. If no dialog comes the pointer stays null for the
        // caller's ASSERT.
        T* found = nullptr;
        kbtest::waitUntil([&] {
            ModalRoute* top = OverlayLayer::of(editor.get())->top();
            found = top ? top->findChild<T*>(QString::fromLatin1(name)) : nullptr;
            return found && found->isVisible();
        });
        return found;
    }

    // Does not wait, so the dialog must already be open. Only the topmost layer is searched, which
    // keeps a button of the same name elsewhere out of the result.
    KitButton* button(const char* name)
    {
        ModalRoute* top = OverlayLayer::of(editor.get())->top();
        return top ? top->findChild<KitButton*>(QString::fromLatin1(name)) : nullptr;
    }

    // The shown button of that name (a closed dialog's frame may linger hidden).
    KitButton* shownButton(const char* name)
    {
        // The whole window is searched because the approval panel is not looked up through the
        // topmost dialog layer.
        for (KitButton* b : editor->window()->findChildren<KitButton*>(QString::fromLatin1(name))) {
            if (b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    // Scans one burger and gives its line a fixed price, so the tests can work with round numbers.
    // The price needs the line's serial, hence the wait for the line before it.
    void scanBurgerPricedAt(double price)
    {
        editortest::scan(editor.get(), QStringLiteral("BRG-1"));
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
        ASSERT_TRUE(kbtest::wait(editor->_checkout->applyLinePrice(editor->_lines[0].serial, price)));
        kbtest::wait(editor->_refreshCart());
    }

    // Growing the vector moves the owning pointers but not the flags themselves, so addresses
    // handed out earlier stay valid when a test starts several steps.
    std::vector<std::unique_ptr<bool>> m_flags;
};

TEST_F(EditorExtras, AFlatDiscountBecomesAShareOfTheLines)
{
    // With the lines at 200, a flat 25 is a share of 25 / 200 = 12.5 percent.
    scanBurgerPricedAt(200);
    ASSERT_NEAR(editor->_lines[0].lineTotal, 200, 0.001);
    const double totalBefore = editor->_totals.total;
    bool* done = start([](InvoiceEditorScreen* e) { return e->_editDiscounts(); });
    auto* form = dialog<BillDiscountsDialog>("billDiscountsDialog");
    ASSERT_TRUE(form);
    form->modeChoice()->buttons().at(1)->click(); // Amount
    form->field1()->setText(QStringLiteral("25"));
    form->field2()->setText(QStringLiteral("abc"));
    button("billDiscountApply")->click();
    // The unreadable discount 2 is said and nothing is applied.
    EXPECT_TRUE(form->errorLabel()->isVisible());
    EXPECT_EQ(form->errorLabel()->text(), QStringLiteral("Discount 2 is not a number."));
    // The step is still waiting, so the refused input left the dialog open and the same form can
    // be corrected and applied again.
    EXPECT_FALSE(*done);
    form->field2()->setText(QString());
    button("billDiscountApply")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    // Both are kept: the amount as typed and the percentage worked out from it.
    EXPECT_DOUBLE_EQ(editor->_disc1Flat, 25);
    EXPECT_DOUBLE_EQ(editor->_disc1Pct, 12.5);
    EXPECT_DOUBLE_EQ(editor->_disc2Pct, 0);
    // Shows that the discount has reached the totals and not just the stored fields.
    EXPECT_LT(editor->_totals.total, totalBefore);
}

TEST_F(EditorExtras, WithoutTheDiscountRightTheDialogWaitsForAnApproval)
{
    backend->addDemoRoleUsers();
    retailtest::storeStandInRoles();
    retailtest::storeSignedInUser(QStringLiteral("books@demo.test"));
    // Rights already loaded belong to the user before. They are dropped first, and the load then
    // fetches those of the user just stored.
    BooksAccess::instance().reset();
    kbtest::wait(BooksAccess::instance().load());
    // If this user had the right, no approval would be asked for and the waits below would fail
    // for the wrong reason.
    ASSERT_FALSE(BooksAccess::instance().canAct(QStringLiteral("sales.new_invoice.discount")));

    // Waits for a visible approval panel. A closed one can linger hidden under the same name, so
    // visibility is checked for each panel found.
    const auto approvalPanel = [&] {
        QWidget* panel = nullptr;
        kbtest::waitUntil([&] {
            for (QWidget* w :
                 editor->window()->findChildren<QWidget*>(QStringLiteral("kb_permission_auth"))) {
                panel = w->isVisible() ? w : panel;
            }
            return panel != nullptr;
        });
        return panel;
    };
    // Cancelled: no dialog, nothing changes.
    bool* first = start([](InvoiceEditorScreen* e) { return e->_editDiscounts(); });
    // A guarded pointer, because the panel may be deleted when it is closed; the pointer then
    // turns null instead of dangling.
    const QPointer<QWidget> asked(approvalPanel());
    ASSERT_TRUE(asked);
    EXPECT_FALSE(OverlayLayer::of(editor.get())->top() &&
                 OverlayLayer::of(editor.get())->top()->findChild<BillDiscountsDialog*>());
    KitButton* cancel = shownButton("kb_permission_auth_cancel");
    ASSERT_TRUE(cancel);
    cancel->click();
    // The panel must be gone as well as the step finished, or the next search could find this old
    // panel instead of the new one.
    ASSERT_TRUE(kbtest::waitUntil([&] { return *first && (!asked || !asked->isVisible()); }));
    EXPECT_DOUBLE_EQ(editor->_disc1Pct, 0);

    // Approved by a manager: the dialog opens.
    bool* second = start([](InvoiceEditorScreen* e) { return e->_editDiscounts(); });
    QWidget* panel = approvalPanel();
    ASSERT_TRUE(panel);
    panel->findChild<QLineEdit*>(QStringLiteral("kb_permission_auth_login"))
        ->setText(QStringLiteral("manager@demo.test"));
    panel->findChild<QLineEdit*>(QStringLiteral("kb_permission_auth_password"))
        ->setText(QStringLiteral("demo-manager-1"));
    KitButton* approve = shownButton("kb_permission_auth_approve");
    ASSERT_TRUE(approve);
    approve->click();
    EXPECT_TRUE(dialog<BillDiscountsDialog>("billDiscountsDialog"));
    // The approval has only opened the dialog. The step goes on until that dialog is closed.
    EXPECT_FALSE(*second);
}

TEST_F(EditorExtras, TheShipmentsPromisedDateIsStoredAsAPlainDate)
{
    bool* done = start([](InvoiceEditorScreen* e) { return e->_editShipping(); });
    auto* form = dialog<ShippingDialog>("shippingDialog");
    ASSERT_TRUE(form);
    // The dialog hands out its form as read-only. The cast lets the test set the date directly
    // without working the calendar.
    const_cast<DocShippingForm&>(form->form()).setExpected(QDate(2025, 3, 7));
    form->submit();
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    // Year, month and day as text with no time of day, so no time zone can shift the date.
    EXPECT_EQ(editor->_checkout->shipExpected, QStringLiteral("2025-03-07"));

    // Opened again, the date reads back; cleared, empty text is stored.
    done = start([](InvoiceEditorScreen* e) { return e->_editShipping(); });
    form = dialog<ShippingDialog>("shippingDialog");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->form().expected(), QDate(2025, 3, 7));
    form->clearDateButton()->click();
    form->submit();
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    EXPECT_EQ(editor->_checkout->shipExpected, QString());
}

// The question has three outcomes that must stay apart: a chosen job, an explicit no job, and a
// cancel that leaves the job alone. The last two both give no job, but only one may clear it.
TEST_F(EditorExtras, TheJobQuestionSetsClearsOrKeepsTheJob)
{
    RetailProject fitOut;
    fitOut.id = 7;
    fitOut.name = QStringLiteral("Shop fit-out");
    fitOut.contactId = 99; // another customer's job
    RetailProject general;
    general.id = 8;
    general.name = QStringLiteral("General works");
    // Put straight into the editor, so the picker has its jobs without asking the server.
    editor->_projects = {fitOut, general};

    // The walk-in sees every job.
    bool* done = start([](InvoiceEditorScreen* e) { return e->_editProject(); });
    auto* picker = dialog<QComboBox>("project_picker");
    ASSERT_TRUE(picker);
    // Two jobs and the entry for no job. The one that belongs to customer 99 is listed too, as the
    // document has no named customer to filter by.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("No job — general trading"));
    picker->setCurrentIndex(1);
    // Changing the index from code does not make a combo box emit activated, which Qt keeps for
    // the user's own choice. It is emitted by hand so that the dialog answers.
    emit picker->activated(1);
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    EXPECT_EQ(editor->_checkout->projectId, std::optional<qint64>(7));

    // Cancel keeps it.
    done = start([](InvoiceEditorScreen* e) { return e->_editProject(); });
    ASSERT_TRUE(dialog<QWidget>("jobDialog"));
    button("extrasCancel")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    EXPECT_EQ(editor->_checkout->projectId, std::optional<qint64>(7));

    // The first entry clears it.
    done = start([](InvoiceEditorScreen* e) { return e->_editProject(); });
    picker = dialog<QComboBox>("project_picker");
    ASSERT_TRUE(picker);
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    EXPECT_FALSE(editor->_checkout->projectId.has_value());
}

TEST_F(EditorExtras, SaveAndNewRecordsTheSaleAndStaysOnAnEmptyInvoice)
{
    // No lines: the button is shown disabled and the save does nothing.
    auto* idle = qobject_cast<QPushButton*>(editor->_saveAndNewButton());
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->isEnabled());
    // The button was made for the caller and has no other owner here, so it is deleted by hand.
    delete idle;
    bool* none = start([](InvoiceEditorScreen* e) { return e->_saveAndNew(); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return *none; }));
    // Not even a request was sent for the empty invoice, so it was stopped before the server.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell")).isEmpty());

    // Only from here on does a sale reach the books. The empty save above must not depend on that.
    recordOnline();
    editortest::scan(editor.get(), QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    editor->_method = QStringLiteral("cash");
    const QString before = nav->subTabId();
    bool* done = start([](InvoiceEditorScreen* e) { return e->_saveAndNew(); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 1);
    EXPECT_TRUE(editor->lastSnack.startsWith(QStringLiteral("Sale recorded — ")))
        << editor->lastSnack.toStdString();
    EXPECT_EQ(nav->subTabId(), before) << "the invoices list is not opened";
    // The wish to stay belongs to one save. If it were left set, the next ordinary save would stay
    // in the editor too.
    EXPECT_FALSE(editor->stayAfterSave);
    // The editor may empty its lines a little after the save has ended, so this waits instead of
    // checking at once.
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
}

// A copy is made from the record on the server, and a sale kept on the till has none yet. The sale
// itself is still saved and the editor emptied; only the copying is left out.
TEST_F(EditorExtras, DuplicateOfASaleKeptOnTheTillSaysItCannotBeCopiedYet)
{
    // The books cannot be reached: the sale is kept on this till for later upload.
    editortest::scan(editor.get(), QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    editor->_method = QStringLiteral("cash");
    const QString before = nav->subTabId();
    bool* done = start([](InvoiceEditorScreen* e) { return e->_saveAndDuplicate(); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    const QString tail = QStringLiteral(
        ". It is not on the server yet, so it cannot be copied — use Duplicate on it once it has "
        "synced.");
    // The start and the end are compared separately, since the text between them is not fixed
    // here.
    EXPECT_TRUE(editor->lastToast().startsWith(QStringLiteral("Saved")) &&
                editor->lastToast().endsWith(tail))
        << editor->lastToast().toStdString();
    EXPECT_EQ(nav->subTabId(), before);
    EXPECT_FALSE(editor->stayAfterSave);
    // Nothing is remembered as saved, so no later step can try to copy a sale without a server id.
    EXPECT_FALSE(editor->lastSaved.has_value());
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
}

TEST_F(EditorExtras, DuplicateOfANewEstimateSavesItAsAnEstimateThenOpensACopyOfTheSavedOne)
{
    recordOnline();
    // The invoice editor from the set-up is closed before one for estimates is opened.
    editor.reset();
    openEditor(true);
    editortest::scan(editor.get(), QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    bool* done = start([](InvoiceEditorScreen* e) { return e->_saveAndDuplicate(); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    const QList<books::Exchange> sent = backend->exchanges(QStringLiteral("sell"));
    ASSERT_EQ(sent.size(), 1) << "saved once, as an estimate";
    // The request holds a list of sales, and the flag on its first one is what makes it an
    // estimate instead of an invoice.
    EXPECT_EQ(QJsonDocument::fromJson(sent.first().body)
                  .object()
                  .value("sells")
                  .toArray()
                  .first()
                  .toObject()
                  .value("is_quotation")
                  .toInt(),
              1);
    // The copy is made from the saved estimate, read back by its id, as a new estimate with the
    // same line.
    const QList<books::Exchange> reads = backend->exchanges(QStringLiteral("sell/1"));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads.first().method, QByteArray("GET"));
    // The second flag selects the slot for new estimates. Looking in another slot would miss the
    // copy.
    RetailCheckout& estimates = InvoiceEditorScreen::slotFor(false, true, false, std::nullopt);
    ASSERT_TRUE(kbtest::waitUntil([&] { return estimates.holdsLines(); }));
    EXPECT_TRUE(estimates.quotationDraft);
    // The copy must not be tied to the estimate it came from, or saving it would count as a
    // revision of that one.
    EXPECT_FALSE(editor->_checkout->editingQuotation.has_value());
    EXPECT_FALSE(editor->stayAfterSave);
}

// Saving a revised estimate creates a new record with a new id. Files hang on the id, so they have
// to follow, also when the editor stays open afterwards.
TEST_F(EditorExtras, SaveAndNewOnARevisedEstimateMovesItsFilesAndStays)
{
    recordOnline();
    backend->addDemoEstimates();
    const qint64 oldId = backend->sales().size();
    // Asks the server for the files of one record and returns their ids. A failed request gives an
    // empty list.
    const auto filesOf = [&](qint64 id) {
        QList<qint64> files;
        const auto r = kbtest::wait(RetailApi::instance().attachments(QStringLiteral("transaction"), id));
        for (const QJsonValue& f : r.data().value_or(QJsonArray())) {
            files << f.toObject().value("id").toInteger();
        }
        return files;
    };
    const QList<qint64> oldFiles = filesOf(oldId);
    // Makes sure there is something to move; two empty lists would also compare equal further
    // down.
    ASSERT_EQ(oldFiles.size(), 2);
    editor.reset();
    openEditor(true);
    editortest::scan(editor.get(), QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    // Marks the document in the editor as a revision of the old estimate, without going through
    // the screen that normally opens one.
    editor->_checkout->editingQuotation = RetailDocRef{QString::number(oldId), QStringLiteral("EST-old")};
    const QString before = nav->subTabId();
    bool* done = start([](InvoiceEditorScreen* e) { return e->_saveAndNew(); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return *done; }));
    const qint64 newId = backend->sales().size();
    ASSERT_NE(newId, oldId);
    // The ids are the same as before, so the files themselves were moved and not uploaded again as
    // new ones.
    EXPECT_EQ(filesOf(newId), oldFiles);
    EXPECT_EQ(nav->subTabId(), before) << "the estimates list is not opened";
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
}

TEST_F(EditorExtras, AttachOnANewDocumentShowsTheQueuedFiles)
{
    // A new document has no id yet, so its files wait in a queue in the editor and are counted
    // there.
    editor->_pendingAttachments->addPath(QStringLiteral("/tmp/delivery-note.pdf"));
    // The button is made without a parent in this test, so the smart pointer has to delete it.
    const std::unique_ptr<QWidget> made(editor->_attachButton());
    auto* button = qobject_cast<AttachButton*>(made.get());
    ASSERT_TRUE(button);
    kbtest::wait(button->loadCount());
    EXPECT_EQ(button->count(), 1);
    EXPECT_TRUE(backend->exchanges(QStringLiteral("attachments")).isEmpty()) << "no record to ask";
}

// A saved invoice opened for correction in its own editor: 2 × 50.00 paid in cash.
class ExtrasOnACorrection : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The connection and the handling of corrections are in place before the invoice is
        // loaded, so that a later save is recorded as an update of it.
        recordOnline();
        ResumedOrderPayment::install();
        const QJsonObject stored{
            {"id", 501}, {"invoice_no", "INV-501"}, {"contact_id", 2},
            {"contact_name", "Gold member"}, {"final_total", "100.00"},
            {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2},
                                                  {"unit_price", 50}}}},
            {"payment_lines",
             QJsonArray{QJsonObject{{"id", 1}, {"amount", "100.00"}, {"method", "cash"}}}}};
        backend->addStoredSale(stored);
        const RetailResult<QJsonObject> sale = kbtest::wait(RetailApi::instance().sellById(501));
        ASSERT_TRUE(sale.ok());
        ASSERT_TRUE(kbtest::wait(loadInvoiceForEditing(nullptr, sale.data()->toVariantMap())));
        // The load leaves the invoice's document in the checkout's slot key. The editor is built
        // on that document so that both work on the same cart.
        const std::optional<QString> doc =
            RetailCheckout::editDocOf(RetailCheckout::instance().slotKey().value_or(""));
        editor = std::make_unique<InvoiceEditorScreen>(true, false, false, doc, nav.get());
        editor->resize(1280, 820);
        editor->show();
        ASSERT_TRUE(kbtest::waitUntil([&] {
            return editor->_isLive() && editor->_lines.size() == 1 && editor->_editBaseTotal;
        }));
    }

    // Runs the save to its end before returning. That suits these tests because none of their
    // saves opens a dialog that would need an answer.
    void saveAndNew()
    {
        bool done = false;
        [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
            co_await e->_saveAndNew();
            *flag = true;
        }(editor.get(), &done);
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    }
};

TEST_F(ExtrasOnACorrection, SaveAndNewDoesNotRefund)
{
    // A quarter of a unit less at 50.00 each is 12.50 below what was paid.
    kbtest::wait(CartRuntime::service().updateLineQuantity(editor->_lines.first().serial, 1.75));
    kbtest::wait(editor->_refreshCart());
    ASSERT_NEAR(editor->_editMoneyDelta(), -12.5, 0.001);
    saveAndNew();
    // The save stops at the same hint the charge key gives, since the refund method is still open.
    // Nothing is sent and the correction stays as it is.
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Choose how to refund $12.50 — the options are on the right."));
    EXPECT_TRUE(backend->saleUpdates().isEmpty());
    // Cleared after a stopped save as well, so that it does not carry over to the next one.
    EXPECT_FALSE(editor->stayAfterSave);
    EXPECT_TRUE(editor->_checkout->editingInvoice());
}

TEST_F(ExtrasOnACorrection, SaveAndNewUpdatesAndChosenTermsGoWithItEvenWithoutAListedTerm)
{
    // Terms typed as a number of days name no listed term.
    kbtest::wait(editor->_checkout->setPayTerm(15, QStringLiteral("days"), std::nullopt, QString()));
    // The terms were set on the checkout directly, so the editor is told by hand that they were
    // chosen and have to be sent.
    editor->_termsChosen = true;
    const QString before = nav->subTabId();
    saveAndNew();
    EXPECT_EQ(backend->saleUpdates().size(), 1);
    QList<books::Exchange> terms;
    // The same address may also be read, so only the requests that write are counted.
    for (const books::Exchange& x : backend->exchanges(QStringLiteral("qb/document-terms"))) {
        if (x.method == "PUT") {
            terms << x;
        }
    }
    // The terms travel in a request of their own beside the invoice update, and exactly once.
    ASSERT_EQ(terms.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(terms.first().body).object().value("transaction_id").toInt(),
              501);
    EXPECT_EQ(nav->subTabId(), before) << "the invoices list is not opened";
    EXPECT_FALSE(editor->stayAfterSave);
}

TEST_F(ExtrasOnACorrection, AttachGoesToTheOpenedInvoice)
{
    // A file left in the queue is not the saved invoice's.
    editor->_pendingAttachments->addPath(QStringLiteral("/tmp/other.pdf"));
    const std::unique_ptr<QWidget> made(editor->_attachButton());
    auto* button = qobject_cast<AttachButton*>(made.get());
    ASSERT_TRUE(button);
    kbtest::wait(button->loadCount());
    // The queue holds a file, but this document has an id, so the count comes from the server,
    // which has none for it.
    EXPECT_EQ(button->count(), 0);
    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("attachments"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.last().query.contains(QStringLiteral("model_id=501"))) << asked.last().query.toStdString();
}

TEST_F(ExtrasOnACorrection, TheBandsDuplicateCopiesAnUnchangedInvoiceWithoutSavingIt)
{
    // Found by its visible text. Hidden buttons are passed over, since a click on one would not be
    // what a cashier can do.
    QPushButton* duplicate = nullptr;
    for (QPushButton* b : editor->findChildren<QPushButton*>()) {
        if (b->text().contains(QStringLiteral("Duplicate")) && b->isVisible()) {
            duplicate = b;
        }
    }
    ASSERT_TRUE(duplicate);
    ASSERT_TRUE(duplicate->isEnabled());
    // The band's Attach shows the invoice's own files.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        for (const books::Exchange& x : backend->exchanges(QStringLiteral("attachments"))) {
            if (x.query.contains(QStringLiteral("model_id=501"))) {
                return true;
            }
        }
        return false;
    }));
    duplicate->click();
    // With all three flags off and no document this is the slot of a new invoice, separate from
    // the correction, which keeps its own cart.
    RetailCheckout& fresh = InvoiceEditorScreen::slotFor(false, false, false, std::nullopt);
    ASSERT_TRUE(kbtest::waitUntil([&] { return fresh.holdsLines(); }));
    EXPECT_TRUE(backend->saleUpdates().isEmpty()) << "nothing changed, so nothing is saved";
    // The address is matched exactly, so the earlier reads of sell/501 do not count. The copy is
    // only filled into the cart and not yet recorded.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell")).isEmpty());
}

} // namespace
