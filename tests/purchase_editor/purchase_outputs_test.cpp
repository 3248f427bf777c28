// The outputs of supplier documents: the payload the PDF is drawn from, the outputs ticked for
// after a save, and the actions sheet of a saved bill and order, against the books stand-in.
#include "purchase_fixture.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/purchases/purchase_doc_actions.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace {

using namespace purchasetest;
namespace pda = purchase_doc_actions;

// One toast as the watcher received it. The flag is recorded with it, while the tests compare the
// texts.
struct Said {
    QString text;
    bool good;
};

// Records what leaves the program when a document is output: toasts, files in a private downloads
// folder, opened URLs and share requests at the backend.
class PurchaseOutputsTest : public PurchaseBooksTest {
protected:
    void SetUp() override
    {
        PurchaseBooksTest::SetUp();
        ASSERT_TRUE(folders.isValid());
        // Both folders are created before they are handed over, and the redirection comes before
        // any output is produced, so the files land in the temporary directory and can be counted
        // there.
        QDir(folders.path()).mkpath(QStringLiteral("dl"));
        QDir(folders.path()).mkpath(QStringLiteral("tmp"));
        retail_pdf_open::setFolders(folders.filePath(QStringLiteral("dl")), QString(),
                                    folders.filePath(QStringLiteral("tmp")));
        // The watcher keeps a pointer to this fixture, so it must be removed before the fixture
        // goes away; TearDown does that.
        pda::setToastWatcher([this](const QString& text, bool good) { said.append({text, good}); });
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Open questions are closed first, while the window and the watcher still exist. The
        // watcher and the folders are then put back because they are shared by the whole program
        // and would otherwise point at this test's objects.
        OverlayLayer::of(&window)->closeAll();
        pda::setToastWatcher({});
        retail_pdf_open::setFolders(QString(), QString(), QString());
        PurchaseBooksTest::TearDown();
    }

    // A new bill from the Bean Roasters with 3 × 10.00, 10 % off, at 5 % tax.
    std::unique_ptr<_PurchaseEditorScreenState> billWithOneLine()
    {
        auto state = editor(false);
        state->_supplierId = QString::number(demo::kBeanRoasters);
        state->_supplierName = QStringLiteral("Pacific Bean Roasters");
        // The address is the text "null", not a missing value. It must count as no address, both
        // in the payload and as the proposed recipient.
        state->_supplier = QVariantMap{{QStringLiteral("email"), QStringLiteral("null")},
                                       {QStringLiteral("mobile"), QStringLiteral("604-555-7401")}};
        // The spaces are deliberate input: the payload and the file name are expected to carry the
        // trimmed reference.
        state->_refNo.set(QStringLiteral(" PBR-9 "));
        auto line = std::make_shared<_PLine>(21, 53, QStringLiteral("Butter Croissant"),
                                             QStringLiteral("BC-1"), false);
        line->qtyCtrl.set(QStringLiteral("3"));
        // The cost is the list price. The 10 % discount brings it to 9.00 a unit, which makes
        // 27.00 for three and 28.35 with tax.
        line->costCtrl.set(QStringLiteral("10.00"));
        line->discount = LineDiscount{QStringLiteral("percentage"), 10};
        line->taxPct = 5;
        line->taxName = QStringLiteral("GST");
        state->_lines << line;
        return state;
    }

    // The field of the question now open, waiting for it; null when none opens.
    QLineEdit* question()
    {
        QLineEdit* found = nullptr;
        // The question opens some time after the action, so this polls. A field from a dialog
        // already answered may still be in the window's tree, hence the check that its route is
        // open; without it the second question of a run could return the first one's field.
        kbtest::waitUntil([&] {
            for (QLineEdit* f : window.findChildren<QLineEdit*>(QStringLiteral("ask_one_field"))) {
                if (ModalRoute* r = ModalRoute::of(f); r && r->isOpen() && f->isVisible()) {
                    found = f;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    static QString titleOf(QWidget* inDialog)
    {
        // The title label holds rich text, so it is turned into plain text before comparing. The
        // widget must lie inside a dialog, since its route is used without a check.
        const auto* title =
            ModalRoute::of(inDialog)->findChild<QLabel*>(QStringLiteral("kb_alert_title"));
        return title ? QTextDocumentFragment::fromHtml(title->text()).toPlainText() : QString();
    }

    static void press(QWidget* inDialog, const QString& label)
    {
        // Matches the exact label and clicks the first hit. A missing button is recorded as a
        // failure and the test goes on, so the cause is named even if a later wait also fails.
        for (KitButton* b : ModalRoute::of(inDialog)->findChildren<KitButton*>()) {
            if (b->labelWidget() && b->labelWidget()->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    QStringList texts() const
    {
        // Gives the toasts in the order they appeared, which is how the tests prove the order of
        // the outputs.
        QStringList out;
        for (const Said& s : said) {
            out << s.text;
        }
        return out;
    }

    // Deletes its directory with the files in it when the fixture ends, so each test starts with
    // an empty downloads folder.
    QTemporaryDir folders;
    QWidget window;
    QList<Said> said;
};

TEST_F(PurchaseOutputsTest, EditorPayloadLineAndTotals)
{
    auto state = billWithOneLine();
    const QJsonObject payload = state->_docPayload();
    // The line shows the price before and after discount: 10 and 9, with 3 × 1 = 3 taken off in
    // total. Tax is charged on the reduced 27, giving 1.35 and a total of 28.35.
    const QJsonObject line = payload.value("lines").toArray().at(0).toObject();
    EXPECT_DOUBLE_EQ(line.value("list_cost").toDouble(), 10);
    EXPECT_DOUBLE_EQ(line.value("unit_cost").toDouble(), 9);
    EXPECT_DOUBLE_EQ(line.value("line_discount").toDouble(), 3);
    EXPECT_DOUBLE_EQ(line.value("line_total").toDouble(), 27);
    EXPECT_NEAR(line.value("tax_amount").toDouble(), 1.35, 1e-9);
    EXPECT_EQ(payload.value("ref_no").toString(), QStringLiteral("PBR-9"));
    EXPECT_EQ(payload.value("status").toString(), QStringLiteral("Received"));
    // The supplier's "null" text has become an empty string, so it cannot be printed as an
    // address.
    EXPECT_EQ(payload.value("supplier").toObject().value("email").toString(), QString());
    EXPECT_NEAR(payload.value("totals").toObject().value("total").toDouble(), 28.35, 1e-9);
    EXPECT_EQ(state->_docFileName(), QStringLiteral("Bill-PBR-9"));
}

TEST_F(PurchaseOutputsTest, FileNamesTotalsAndPrintedNames)
{
    // A blank reference and the text "null" both count as no reference, leaving the prefix without
    // a dash.
    EXPECT_EQ(pda::docFileName(true, QStringLiteral("   ")), QStringLiteral("PO"));
    EXPECT_EQ(pda::docFileName(false, QStringLiteral("null")), QStringLiteral("Bill"));
    EXPECT_EQ(pda::docFileName(false, QStringLiteral("FVB-1")), QStringLiteral("Bill-FVB-1"));

    // Amounts arrive as text. The percentage is taken of the total before tax, 10 % of 200.00
    // being 20. The saved total is read and not recomputed, so the unreadable "x" gives 0 rather
    // than 180.
    const QJsonObject pct{{"total_before_tax", "200.00"},
                          {"discount_type", "percentage"},
                          {"discount_amount", "10"},
                          {"final_total", "x"}};
    EXPECT_DOUBLE_EQ(pda::savedTotals(pct).value("discount").toDouble(), 20);
    EXPECT_DOUBLE_EQ(pda::savedTotals(pct).value("total").toDouble(), 0);
    // A fixed discount needs no base, so it is read even when the totals are absent.
    const QJsonObject fixed{{"discount_type", "fixed"}, {"discount_amount", "7.5"}};
    EXPECT_DOUBLE_EQ(pda::savedTotals(fixed).value("discount").toDouble(), 7.5);

    // Filler variation names and blanks add nothing to the printed name; a real one is joined with
    // a dash.
    const struct {
        const char* variation;
        const char* printed;
    } cases[] = {{"Default", "Shirt"},
                 {"DUMMY", "Shirt"},
                 {"  ", "Shirt"},
                 {"Default Title", "Shirt"},
                 {"Large", "Shirt - Large"}};
    for (const auto& c : cases) {
        EXPECT_EQ(pda::printName(QStringLiteral("Shirt"), QString::fromUtf8(c.variation)),
                  QString::fromUtf8(c.printed))
            << c.variation;
    }
}

TEST_F(PurchaseOutputsTest, TickedOutputsRunInOrderAndACancelledEmailStillSendsWhatsApp)
{
    auto state = billWithOneLine();
    state->_printAfterSave = state->_pdfAfterSave = true;
    state->_emailAfterSave = state->_whatsAppAfterSave = true;
    // The run must not be waited for yet. It stops at the email question, which this test has to
    // answer, so waiting here would never finish.
    auto run = state->_runCheckedOutputs(&window);

    QLineEdit* email = question();
    ASSERT_NE(email, nullptr);
    // Two toasts are already present when the first question appears, which proves that printing
    // and saving come before the email.
    EXPECT_EQ(texts(), (QStringList{"Purchase invoice opened — press Ctrl+P to print.",
                                    "Purchase invoice saved to your Downloads."}));
    // Printing opens one document and saving writes one file. The single entry in the downloads
    // folder shows that the printed copy is kept elsewhere.
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    EXPECT_EQ(QDir(folders.filePath("dl")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(titleOf(email), QStringLiteral("Email the Purchase invoice to"));
    EXPECT_EQ(email->text(), QString());
    // Cancelling gives up the email alone; the run must go on to the next ticked output.
    press(email, QStringLiteral("Cancel"));

    QLineEdit* phone = question();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(titleOf(phone), QStringLiteral("WhatsApp number"));
    // The number is proposed from the supplier's mobile, and Return accepts it unchanged.
    EXPECT_EQ(phone->text(), QStringLiteral("604-555-7401"));
    QTest::keyClick(phone, Qt::Key_Return);
    // The last question is answered, so the run can now finish.
    kbtest::wait(std::move(run));

    EXPECT_EQ(texts().last(), QStringLiteral("Purchase invoice sent to 604-555-7401."));
    const QList<books::ShareRequest> sent = backend->shareRequests();
    // One request in total: the WhatsApp one. The cancelled email has sent nothing.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].path.endsWith(QStringLiteral("share/whatsapp")));
    EXPECT_TRUE(sent[0].attachment.startsWith("%PDF"));
    EXPECT_EQ(sent[0].attachmentName, QStringLiteral("Bill-PBR-9.pdf"));
    EXPECT_EQ(sent[0].body.value("doc_type").toString(), QStringLiteral("purchase_invoice"));
}

TEST_F(PurchaseOutputsTest, NothingIsProducedWithoutVendorOrItemLine)
{
    auto state = billWithOneLine();
    state->_lines.clear();
    // A blank expense line is added to show that it does not stand in for an item.
    state->_expenseLines << std::make_shared<ExpenseLine>(false);
    kbtest::wait(state->_openDocPdf(&window));
    // Now the vendor and the items are both missing, yet the expected message names the vendor, so
    // the vendor is checked first.
    state->_supplierId.clear();
    kbtest::wait(state->_emailDoc(&window));
    EXPECT_EQ(texts(), (QStringList{"Add at least one item.", "Pick the vendor first."}));
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
}

TEST_F(PurchaseOutputsTest, SheetEmailsASavedBillWithItsReturns)
{
    const QJsonObject bill = backend->purchaseDocuments().value(demo::kPaidBill);
    // The first line is an item of the bill with a reason code to be turned into words. The second
    // names a variation the bill does not have, which must still be listed, under the general name
    // "Item".
    const QJsonArray returned{QJsonObject{{"variation_id", 53},
                                          {"quantity", "2"},
                                          {"reason_code", "damaged_in_transit"},
                                          {"reason_note", "null"}},
                              QJsonObject{{"variation_id", 999}, {"quantity", "1"}}};
    // The bill was copied before this return was added, so the return can reach the payload only
    // if the builder asks the books for it.
    backend->addPurchaseReturn(demo::kPaidBill, QJsonObject{{"ref_no", "PR-1"},
                                                            {"returned_at", "2026-12-01 10:00:00"},
                                                            {"returned_by", "Ana"},
                                                            {"final_total", "4.40"},
                                                            {"lines", returned}});
    const QJsonObject payload = kbtest::wait(pda::buildPurchaseDocPayload(bill, false));
    const QJsonArray returns = payload.value("returns").toArray();
    ASSERT_EQ(returns.size(), 1);
    const QJsonArray lines = returns.at(0).toObject().value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).toObject().value("name").toString(), QStringLiteral("Butter Croissant"));
    EXPECT_EQ(lines.at(0).toObject().value("reason").toString(),
              QStringLiteral("Damaged in transit"));
    // Again the text "null" counts as empty, here for the note of a return.
    EXPECT_EQ(lines.at(0).toObject().value("note").toString(), QString());
    EXPECT_EQ(lines.at(1).toObject().value("name").toString(), QStringLiteral("Item"));

    // The sheet is started without waiting, since its task ends only after a choice is made. The
    // dialog has to be found and visible before it can be clicked.
    auto sheet = pda::showPurchaseDocActions(&window, bill, false);
    QWidget* dialog = nullptr;
    kbtest::waitUntil([&] {
        dialog = window.findChild<QWidget*>(QStringLiteral("purchase_doc_actions"));
        return dialog && dialog->isVisible();
    });
    ASSERT_NE(dialog, nullptr);
    const auto* title = dialog->findChild<QLabel*>(QStringLiteral("kb_alert_title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().contains(QStringLiteral("Purchase invoice  FVB-2201")))
        << title->text().toStdString();
    QTest::mouseClick(dialog->findChild<KitButton*>(QStringLiteral("purchase_doc_action_email")),
                      Qt::LeftButton);
    // The sheet finishes with the choice itself; the email question opens after it and is picked
    // up separately.
    kbtest::wait(std::move(sheet));

    QLineEdit* email = question();
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(titleOf(email), QStringLiteral("Email the purchase invoice to"));
    email->setText(QStringLiteral("  ap@bakery.test "));
    QTest::keyClick(email, Qt::Key_Return);
    // The email runs on after the sheet's task has ended, so there is nothing to wait on but its
    // effects. Both are needed: the request can arrive before the toast is shown.
    kbtest::waitUntil([&] { return !backend->shareRequests().isEmpty() && !said.isEmpty(); });

    const QList<books::ShareRequest> sent = backend->shareRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].path.endsWith(QStringLiteral("share/email")));
    // The address was typed with spaces around it and is sent trimmed.
    EXPECT_EQ(sent[0].body.value("to").toString(), QStringLiteral("ap@bakery.test"));
    EXPECT_EQ(sent[0].body.value("doc_type").toString(), QStringLiteral("purchase_invoice"));
    EXPECT_EQ(sent[0].attachmentName, QStringLiteral("Bill-FVB-2201.pdf"));
    EXPECT_TRUE(sent[0].attachment.startsWith("%PDF"));
    EXPECT_EQ(texts().last(), QStringLiteral("Purchase invoice emailed to   ap@bakery.test ."));
}

TEST_F(PurchaseOutputsTest, SheetSavesASavedOrder)
{
    const QJsonObject order = backend->purchaseDocuments().value(demo::kOpenOrder);
    // The last argument marks the document as an order, which changes the title in the toast and
    // the prefix of the file name.
    auto sheet = pda::showPurchaseDocActions(&window, order, true);
    QWidget* dialog = nullptr;
    kbtest::waitUntil([&] {
        dialog = window.findChild<QWidget*>(QStringLiteral("purchase_doc_actions"));
        return dialog && dialog->isVisible();
    });
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<KitButton*>(QStringLiteral("purchase_doc_action_save")),
                      Qt::LeftButton);
    kbtest::wait(std::move(sheet));
    // The toast is the sign that the file has been written, so the folder is read only after it.
    kbtest::waitUntil([&] { return !said.isEmpty(); });

    EXPECT_EQ(texts(), QStringList{QStringLiteral("Purchase order saved to your Downloads.")});
    const QStringList files = QDir(folders.filePath("dl")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The prefix "PO" is joined to the reference "PO-7101", hence the doubled letters. More text
    // follows the last dash, so only the start of the name is compared.
    EXPECT_TRUE(files.at(0).startsWith(QStringLiteral("PO-PO-7101-"))) << files.at(0).toStdString();
    // The first four bytes are enough to tell a PDF from an empty or failed file.
    QFile saved(QDir(folders.filePath("dl")).filePath(files.at(0)));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.read(4) == "%PDF");
}

} // namespace
