// Copying a sale into a new document and deleting an invoice: the form's signature and the kind
// of copy a form makes, the lines a copy takes, the question before a filled New Invoice is
// replaced, and the delete's checks and answers against the books stand-in.

#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "platform/preference_store.h"
#include "retail/sales/duplicate_sale.h"
#include "retail/sales/form_duplicate.h"
#include "retail/sales/invoice_delete.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The signature tells whether a form's document fields have changed. Keys match by exact case, so
// Shipping counts and shipping does not, and the doc_ prefix must stand at the start, which leaves
// out xdoc_a.
TEST(FormSignature, CoversDocumentKeysAndExtrasOnly)
{
    for (const char* key : {"cart_state_v2", "customer_id", "Shipping", "shipping_tax_id",
                            "Discountt", "DiscountType", "doc_sale_note", "doc_"}) {
        EXPECT_TRUE(isDocumentKey(key)) << key;
    }
    for (const char* key : {"products", "customer_name", "shipping", "retail_balance", "xdoc_a"}) {
        EXPECT_FALSE(isDocumentKey(key)) << key;
    }

    const QMap<QString, QVariant> snapshot{{"products", "[1,2]"},
                                           {"doc_sale_note", "Leave at door"},
                                           {"Shipping", 2.5},
                                           {"customer_id", QVariant()}};
    const QMap<QString, QVariant> extras{{"template", "classic"},
                                         {"lineLocations", QVariantList{QVariantList{3, 7}}}};
    // Values are written as text: 2.5 becomes "2.5", a null becomes "", and the nested list
    // becomes its JSON text. Extras get a ~ before their name, which keeps them from clashing with
    // a snapshot key. The products entry does not appear.
    const QString sig = documentSignature(snapshot, extras);
    EXPECT_EQ(sig, R"({"Shipping":"2.5","customer_id":"","doc_sale_note":"Leave at door",)"
                   R"("~lineLocations":"[[3,7]]","~template":"classic"})");
    EXPECT_TRUE(QJsonDocument::fromJson(sig.toUtf8()).isObject());

    // Only a document key or an extra changes it.
    QMap<QString, QVariant> other = snapshot;
    // Emptying the product list leaves the signature unchanged, so a change in the lines has to be
    // noticed by other means.
    other["products"] = "[]";
    EXPECT_EQ(documentSignature(other, extras), sig);
    other["doc_sale_note"] = "Ring twice";
    EXPECT_NE(documentSignature(other, extras), sig);
    EXPECT_NE(documentSignature(snapshot, {{"template", "modern"}}), sig);
}

// Runs the duplicate flow with recording steps in place of the real saves. A form is saved first
// when it has unsaved changes or no stored document yet; otherwise the existing document is copied
// directly. The source picks which save runs: estimates use the quotation save, pending documents
// their own, and new forms and invoices the invoice save.
TEST(FormDuplicate, SavesWhatIsNotSavedAndCopiesTheKindItsSourceMakes)
{
    struct Case {
        bool unsaved;
        SaleCopy copy;
        bool hasExisting;
        DuplicateSource source;
        QVariant savedId;   // what the save answers (invalid: cancelled)
        const char* saved;  // the save that ran, "" for none
        const char* copied; // "<id> <kind>" duplicated, "" for none
        bool toldNotSynced;
    };
    // The number after the id is the SaleCopy value: 0 quotation, 1 invoice, 2 sales order. In the
    // second row nothing is unsaved, so existing document 7 is copied and no save runs. In the
    // third the save answers 41, and 41 is copied in place of 7. A text id such as LOCAL-3 is
    // reported as not synced, and a cancelled save ends the flow silently.
    const Case cases[] = {
        {false, SaleCopy::salesOrder, false, DuplicateSource::newForm, 41, "invoice", "41 2", false},
        {false, SaleCopy::invoice, true, DuplicateSource::estimate, 41, "", "7 1", false},
        {true, SaleCopy::invoice, true, DuplicateSource::estimate, 41, "quotation", "41 1", false},
        {true, SaleCopy::quotation, true, DuplicateSource::pending, 42, "pending", "42 0", false},
        {false, SaleCopy::quotation, false, DuplicateSource::invoice, 43, "invoice", "43 0", false},
        {false, SaleCopy::invoice, false, DuplicateSource::newForm, QString("LOCAL-3"), "invoice", "", true},
        {false, SaleCopy::invoice, false, DuplicateSource::newForm, QVariant(), "invoice", "", false},
    };
    for (const Case& c : cases) {
        QString saved, copied;
        bool notSynced = false;
        // Makes a save step that notes its name and answers the case's id. The name is captured by
        // value because the parameter is gone by the time the step runs.
        const auto save = [&](const char* which) {
            return [&saved, &c, which]() -> QCoro::Task<std::optional<SavedDocument>> {
                saved = QString::fromLatin1(which);
                if (!c.savedId.isValid()) {
                    co_return std::nullopt;
                }
                co_return SavedDocument{c.savedId, QStringLiteral("REF")};
            };
        };
        FormDuplicateSteps steps;
        steps.saveQuotation = save("quotation");
        steps.saveInvoice = save("invoice");
        steps.savePending = save("pending");
        // Sets the flag just when the document handed over is the one the save answered, so a
        // report about a wrong document would fail the case.
        steps.notSynced = [&](const SavedDocument& d) { notSynced = d.id == c.savedId; };
        steps.duplicate = [&](QJsonObject existing, SaleCopy kind) -> QCoro::Task<void> {
            copied = QString::number(existing.value("id").toInteger()) + ' ' +
                     QString::number(int(kind));
            co_return;
        };
        std::optional<QJsonObject> existing;
        if (c.hasExisting) {
            existing = QJsonObject{{"id", 7}, {"invoice_no", "EST-7"}};
        }
        // The locals captured by reference stay alive because the flow is waited on inside the
        // same loop turn.
        kbtest::wait(runFormDuplicate(c.unsaved, c.copy, existing, c.source, steps));
        EXPECT_EQ(saved, QString::fromLatin1(c.saved)) << c.copied;
        EXPECT_EQ(copied, QString::fromLatin1(c.copied)) << c.saved;
        EXPECT_EQ(notSynced, c.toldNotSynced) << c.copied;
    }
    // The reference is trimmed before it goes into the sentence; an empty one drops the "as ..."
    // part altogether.
    EXPECT_EQ(notSyncedCopyText(" E-12 "),
              "Saved as E-12. It is not on the server yet, so it cannot be copied — use Duplicate "
              "on it once it has synced.");
    EXPECT_TRUE(notSyncedCopyText("").startsWith("Saved. It is not"));
}

// The first line came from a sales order line. Its copy must not point at 88 again, yet it keeps
// the full quantity of 10. The entry that is not an object is skipped, so three entries give two
// lines.
TEST(DuplicateSale, ACopiedOrderLineLosesItsOrderLinkButNotItsQuantity)
{
    const QJsonObject sale{
        {"sell_lines", QJsonArray{QJsonObject{{"product_id", 4}, {"quantity", 10}, {"so_line_id", 88}},
                                  QJsonObject{{"product_id", 5}, {"quantity", 1.5}},
                                  QJsonValue("not a line")}}};
    const QVariantList lines = copiedSellLines(sale);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].toMap().contains("so_line_id"));
    EXPECT_EQ(lines[0].toMap().value("quantity").toDouble(), 10);
    EXPECT_EQ(lines[1].toMap().value("product_id").toInt(), 5);
    EXPECT_EQ(saleCopySlot(SaleCopy::salesOrder), "new_sales_order");
    EXPECT_EQ(saleCopyNoun(SaleCopy::salesOrder), "sales order");
}

// Shows a real, exposed window so that dialogs can be answered with mouse clicks. The tests start
// a flow, let it stop at its question, answer that, and then wait for the result.
class SalesDialogs : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
        shelltest::signInOwner();
    }
    void TearDown() override
    {
        // The checkout slots are held in a registry outside the fixture, so lines put into one
        // would otherwise be seen by the next test.
        RetailCheckout::resetRegistry();
        BooksTest::TearDown();
    }

    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }
    // Waits for the dialog and presses the button with that label.
    void answer(const QString& label, QString* asked = nullptr)
    {
        OverlayLayer* layer = OverlayLayer::of(&window);
        // The question may come up only after a network answer, so the event loop has to run
        // first. A failed assertion here leaves just this helper, not the test that called it.
        ASSERT_TRUE(kbtest::waitUntil([&] { return layer->top() != nullptr; }));
        QWidget* dialog = layer->top()->content();
        // The texts are collected before the click, since pressing a button can close the dialog
        // and take its labels with it.
        if (asked) {
            QStringList texts;
            for (QLabel* l : dialog->findChildren<QLabel*>()) {
                texts << l->text();
            }
            *asked = texts.join('\n');
        }
        QAbstractButton* pick = nullptr;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            if (b->text() == label) {
                pick = b;
            }
        }
        ASSERT_NE(pick, nullptr) << label.toStdString();
        QTest::mouseClick(pick, Qt::LeftButton);
    }

    QWidget window;
};

// Fills New Invoice with a line, starts a copy into it and declines. The answer must be none, and
// the stored lines must be the same text as before.
TEST_F(SalesDialogs, CopyingIntoAFilledNewInvoiceAsksAndKeepingItChangesNothing)
{
    // New Invoice has to be the slot in use before the products are written, because the
    // preference key carries no slot name of its own.
    kbtest::wait(RetailCheckout::useSlot(RetailCheckout::kNewInvoice));
    const QString products = R"([{"product_id":1,"quantity":2}])";
    kbtest::wait(kbtest::prefs().setString("products", products));
    // Guards the setup: the question under test is about a slot that holds lines, so an empty one
    // would not exercise it.
    ASSERT_TRUE(RetailCheckout::slot(RetailCheckout::kNewInvoice).holdsLines());

    const QJsonObject sale{{"id", 3}, {"invoice_no", "INV-3"},
                           {"sell_lines", QJsonArray{QJsonObject{{"product_id", 2}, {"quantity", 1}}}}};
    // The task is started but not waited on yet. Waiting here would block for good, as nobody
    // would be there to press the button.
    QCoro::Task<std::optional<bool>> copy =
        duplicateSale(&window, sale, SaleCopy::invoice, false);
    QString asked;
    answer("Keep editing", &asked);
    EXPECT_TRUE(asked.contains("An invoice is already being written in New Invoice. Starting the "
                               "copy there discards it."))
        << asked.toStdString();
    EXPECT_EQ(kbtest::wait(std::move(copy)), std::nullopt);
    EXPECT_EQ(kbtest::prefs().getString("products").value_or(""), products);
}

// The list row may be older than the payment, so the sale is read again before anything is asked.
// No button is pressed in this test: the payment of 5 in the fresh answer ends the flow before the
// question, and no delete is sent.
TEST_F(SalesDialogs, AnInvoiceThatGotAPaymentSinceListingIsNotDeleted)
{
    backend->script("sell/3", {books::Answer::json(
                                  200, QJsonObject{{"data", QJsonObject{{"id", 3},
                                                                        {"payment_lines",
                                                                         QJsonArray{QJsonObject{{"amount", 5}}}}}}})});
    EXPECT_FALSE(kbtest::wait(confirmAndDeleteInvoice(&window, false, "3", "INV-1003")));
    EXPECT_EQ(snackText(), "Invoice INV-1003 has payments on it. Delete them first (open each "
                           "under Payments on this invoice), or Void the invoice instead.");
    EXPECT_TRUE(backend->deletedSales().isEmpty());
}

// Three runs of the same flow: declined, accepted and refused by the books. The result is true
// just for the accepted one.
TEST_F(SalesDialogs, DeletingAsksAndTellsTheOutcome)
{
    // "Keep it" sends nothing.
    QCoro::Task<bool> kept = confirmAndDeleteInvoice(&window, false, "3", "INV-1003");
    QString asked;
    answer("Keep it", &asked);
    EXPECT_TRUE(asked.contains("Delete invoice INV-1003?")) << asked.toStdString();
    EXPECT_FALSE(kbtest::wait(std::move(kept)));
    EXPECT_TRUE(backend->exchanges("sell/3").size() == 1) << "only the payments check";

    // The tick is read before the delete and has to grow with it, since that is how the change to
    // the ledger is announced.
    const int before = LedgerChanges::tick();
    QCoro::Task<bool> deleted = confirmAndDeleteInvoice(&window, false, "3", "INV-1003");
    answer("Delete");
    EXPECT_TRUE(kbtest::wait(std::move(deleted)));
    EXPECT_EQ(snackText(), "Invoice INV-1003 deleted.");
    EXPECT_EQ(backend->deletedSales(), QList<qint64>{3});
    EXPECT_GT(LedgerChanges::tick(), before);

    // A refusal is told as the books word it.
    backend->setAnswer("sell/4", books::Answer::json(200, QJsonObject{{"success", false}}));
    QCoro::Task<bool> refused = confirmAndDeleteInvoice(&window, false, "4", "INV-1004");
    answer("Delete");
    EXPECT_FALSE(kbtest::wait(std::move(refused)));
    EXPECT_EQ(snackText(), "The invoice was not deleted.");
}

// Calls the delete directly, without dialogs, and checks how each kind of answer turns into ok,
// message and status.
TEST_F(SalesDialogs, TheDeleteCallReadsEveryAnswer)
{
    backend->setClosingDate("2026-01-05", "s3cret");
    const struct {
        const char* id;
        std::optional<books::Answer> answer;
        bool ok;
        const char* msg;
        std::optional<int> status;
    } cases[] = {
        {"7", std::nullopt, true, "", std::nullopt},
        {"6", books::Answer::json(200, QJsonObject{{"success", 1}}), true, "", std::nullopt},
        {"6", books::Answer::json(200, QJsonObject{{"success", false}, {"msg", "Linked to a return."}}),
         false, "Linked to a return.", std::nullopt},
        {"6", books::Answer::json(200, QJsonObject{{"success", "0"}}), false,
         "The invoice was not deleted.", std::nullopt},
        {"6", books::Answer::text(200, "<html>", "text/html"), false, "The invoice was not deleted.",
         std::nullopt},
        {"6", books::Answer::json(500, QJsonObject{}), false, "Server error 500", 500},
        {"4", std::nullopt, false,
         "This invoice is dated on or before the closing date. Enter the closing date password to "
         "change it.",
         403},
        {"999", std::nullopt, false, "Sale not found.", 404},
        {"../x", std::nullopt, false, "That invoice could not be deleted.", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString path = QStringLiteral("sell/") + c.id;
        if (c.answer) {
            backend->setAnswer(path, *c.answer);
        }
        const RetailResult<bool> r = kbtest::wait(RetailApi::instance().deleteInvoice(c.id));
        // Five cases share id 6, so a canned answer is removed as soon as it has been used and
        // cannot serve a later call.
        backend->clearAnswer(path);
        EXPECT_EQ(r.ok(), c.ok) << c.id << " " << c.msg;
        EXPECT_EQ(r.msg().value_or(""), QString::fromUtf8(c.msg)) << c.id;
        EXPECT_EQ(r.status(), c.status) << c.id << " " << c.msg;
    }
    // An id that would change the path is refused before anything is sent, which is why its case
    // has a message but no status.
    EXPECT_TRUE(backend->exchanges("sell/../x").isEmpty());

    // A session that ended reads as such.
    backend->revokeCredential(retailtest::kCredential);
    const RetailResult<bool> r = kbtest::wait(RetailApi::instance().deleteInvoice("6"));
    EXPECT_EQ(r.msg().value_or(""), "Session expired — please log in again.");
    EXPECT_EQ(r.status(), 401);
}

// Covers the two reads behind opening a document: one needs an object to succeed, the other
// accepts several shapes.
TEST_F(SalesDialogs, DocumentAndExpenseReads)
{
    const RetailResult<QJsonObject> doc = kbtest::wait(RetailApi::instance().documentById(9008));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.data()->value("type").toString(), "expense");
    const RetailResult<QJsonObject> missing = kbtest::wait(RetailApi::instance().documentById(8));
    EXPECT_EQ(missing.msg().value_or(""), "Document not found.");
    // The answer is a 200 but its data is an array, so the message differs from the one for a
    // document that does not exist.
    backend->setAnswer("documents/8", books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}));
    EXPECT_EQ(kbtest::wait(RetailApi::instance().documentById(8)).msg().value_or(""),
              "That document could not be opened.");

    EXPECT_EQ(kbtest::wait(RetailApi::instance().expense(9009)).data()->value("ref_no").toString(),
              "EXP-9009");
    // An expense may come as an object or as an array holding one. An empty array, an array of
    // something else and a plain text all give a successful result with an empty object, so
    // callers have to check for emptiness as well as for success.
    const struct {
        QJsonValue data;
        bool empty;
    } forms[] = {{QJsonArray{QJsonObject{{"ref_no", "E"}}}, false},
                 {QJsonObject{{"ref_no", "E"}}, false},
                 {QJsonArray{}, true},
                 {QJsonArray{3}, true},
                 {QJsonValue("x"), true}};
    for (const auto& f : forms) {
        backend->setAnswer("expense/5", books::Answer::json(200, QJsonObject{{"data", f.data}}));
        const RetailResult<QJsonObject> e = kbtest::wait(RetailApi::instance().expense(5));
        ASSERT_TRUE(e.ok());
        EXPECT_EQ(e.data()->isEmpty(), f.empty);
    }
}

} // namespace
