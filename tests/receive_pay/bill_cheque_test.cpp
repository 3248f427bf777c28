// The cheque of a recorded bill payment: its status line, and printing and reprinting it from
// the panel against the books stand-in (two bills paid by one cheque), with the stock question,
// a viewer that does not open, and the cancels that send nothing.
#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "books_backend/books_pay_bills.h"
#include "retail/payments/bill_cheque.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using namespace books::paybills;

// Checks the status text from JSON alone, then drives the cheque panel, the API calls and the
// receipt page against a backend with two bills paid in one run. The panel tests hand a stored
// cheque record to the panel, answer its number and stock dialogs by object name, and compare
// snack texts, reload counts, busy changes and the backend's record. The panel shows the record it
// was given, so a test that wants the state after a print has to call show() again.
TEST(BillChequeStatus, ReadsWhereTheChequeStands)
{
    struct Case {
        const char* name;
        const char* cheque; // JSON
        const char* line;
    };
    // Blank texts and the text "null" count as missing, and surrounding spaces are trimmed. A
    // reprint count may be a number or text: "2" reads as 2 and "x" as none. In the second case
    // 23:30 UTC still reads as Mar 5, where a shift to a zone further east could give Mar 6. A
    // print time that is no date, such as "soon", still means printed, but without a day.
    const Case cases[] = {
        {"queued wins over everything", R"({"to_be_printed":true,"number":"1042",
          "printed_at":"2026-03-05T10:00:00Z","reprints":3})",
         "To be printed — waiting in Print Cheques."},
        {"printed and reprinted once",
         R"({"number":" 1042 ","printed_at":"2026-03-05T23:30:00Z","printed_by":" A ",
          "reprints":1,"last_reprinted_at":"2026-03-09T08:00:00Z","last_reprinted_by":"B"})",
         "Cheque 1042 · printed Mar 5, 2026 by A · reprinted 1 time, last Mar 9, 2026 by B."},
        {"reprints as text, twice",
         R"({"number":"1042","printed_at":"2026-03-05T10:00:00","printed_by":"A",
          "reprints":"2","last_reprinted_at":"2026-03-10T10:00:00","last_reprinted_by":"null"})",
         "Cheque 1042 · printed Mar 5, 2026 by A · reprinted 2 times, last Mar 10, 2026."},
        {"numbered, not printed", R"({"number":"77","printed_at":"null","reprints":"x"})",
         "Cheque 77."},
        {"no number yet", R"({"number":"null","to_be_printed":false})", "No cheque number yet."},
        {"a print time that is no date", R"({"number":"5","printed_at":"soon","printed_by":""})",
         "Cheque 5 · printed."},
    };
    for (const Case& c : cases) {
        const QJsonObject cheque = QJsonDocument::fromJson(c.cheque).object();
        EXPECT_EQ(bill_cheque::chequeStatus(cheque), QString::fromUtf8(c.line)) << c.name;
    }
    // A cheque that is text instead of an object counts as no cheque.
    EXPECT_FALSE(bill_cheque::chequeOf(QJsonObject{{"cheque", "1042"}}));
    // A "null" print time does not make the cheque printed.
    EXPECT_FALSE(bill_cheque::chequePrinted(
        bill_cheque::chequeOf(QJsonObject{{"cheque", QJsonObject{{"printed_at", "null"}}}})));
}

class BillChequeTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        shelltest::signInOwner();
        ASSERT_TRUE(files.isValid());
        // Sends the PDFs to a temporary folder that goes away with the fixture.
        retail_pdf_open::setFolders(files.path(), files.path(), files.path());
        // The opener is shared between tests, so both its list and its success flag are reset; one
        // test below switches the flag off.
        kbtest::urlOpener().opened.clear();
        kbtest::urlOpener().succeed = true;
        // The bills have to exist before payTwoBillsByCheque() can pay them.
        backend->addDemoBills();
        window.resize(1100, 800);
        OverlayLayer::attach(&window);
        auto* col = new QVBoxLayout(&window);
        // The two callbacks only record: how often the panel asked for a reload, and in what order
        // it became busy and free.
        panel = new BillChequePanel([this] { ++reloads; }, [this](bool b) { busy << b; });
        col->addWidget(panel);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    void TearDown() override
    {
        // The folder setting outlives the fixture, so it is emptied before the temporary folder is
        // removed.
        retail_pdf_open::setFolders({}, {}, {});
        BooksTest::TearDown();
    }

    // Two bills paid by one cheque on the cheque account, as Pay Bills records them.
    qint64 payTwoBillsByCheque(const QString& number = {})
    {
        RetailApi::PayTransactionArgs named;
        // An empty number leaves the cheque unnumbered, and the panel then proposes the account's
        // next one.
        named.chequeNumber = number;
        named.paidOn = QStringLiteral("2026-03-05 10:00:00");
        const auto first = kbtest::wait(
            api().payTransaction(kChequeAccount, "key-1", "cheque", {}, kBill45Days, 100, named));
        EXPECT_TRUE(first.ok());
        // Giving the second payment the first one's reference puts both in one run, so they share
        // one cheque: 100 + 80 = 180.00.
        named.paymentRefNo = first.data()->value("payment_ref_no").toString();
        const auto second = kbtest::wait(
            api().payTransaction(kChequeAccount, "key-2", "cheque", {}, kBill5Days, 80, named));
        EXPECT_TRUE(second.ok());
        // Returns the first payment's id. Tests reach the second as id + 1, which relies on the
        // backend numbering the two in sequence.
        return first.data()->value("payment_id").toInteger();
    }

    void show(qint64 id)
    {
        // A snapshot of the record: what the backend changes later does not reach the panel until
        // the next call.
        const std::optional<QJsonObject> cheque = backend->chequeRecordOf(id);
        ASSERT_TRUE(cheque);
        panel->setPayment(id, QJsonObject{{"cheque", *cheque}});
    }

    // Waits for a widget in the topmost dialog and returns null on a timeout, without recording a
    // failure itself. Callers cast the result with static_cast, so the name must belong to a
    // widget of the type they expect.
    QWidget* dialogNamed(const char* name)
    {
        QWidget* found = nullptr;
        kbtest::waitUntil([&] {
            ModalRoute* top = OverlayLayer::of(&window)->top();
            found = top ? top->content()->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
            // findChild searches only below the content widget, so the content's own name is
            // compared separately.
            if (!found && top && top->content()->objectName() == QLatin1String(name)) {
                found = top->content();
            }
            return found != nullptr;
        });
        return found;
    }

    // Finds a button by its exact text, for a dialog whose buttons are not looked up by name. If
    // two carry the same text, the last one found is returned.
    KitButton* topButton(const QString& label)
    {
        KitButton* found = nullptr;
        kbtest::waitUntil([&] {
            ModalRoute* top = OverlayLayer::of(&window)->top();
            for (KitButton* b :
                 top ? top->content()->findChildren<KitButton*>() : QList<KitButton*>()) {
                if (b->text() == label) {
                    found = b;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Looks through all labels of the window for the exact text, whether or not they are visible.
    bool snackSays(const QString& text)
    {
        return kbtest::waitUntil([&] {
            for (const QLabel* l : window.findChildren<QLabel*>()) {
                if (l->text() == text) {
                    return true;
                }
            }
            return false;
        });
    }

    // Counts by path only: a request to payments/5/cheque/print adds one, as does a reprint or one
    // that is refused.
    int chequePosts() const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path.contains(QStringLiteral("/cheque/")) ? 1 : 0;
        }
        return n;
    }

    void pressPanelButton()
    {
        // The panel has no button when its cheque cannot be printed, so this is checked before the
        // click.
        ASSERT_NE(panel->button(), nullptr);
        panel->button()->click();
    }

    // The stock question, answered with the single-cheque stock.
    void printOnSingleStock()
    {
        // The style is chosen before printing, as the print button closes the question.
        QWidget* single = dialogNamed("cheque-style-single");
        ASSERT_NE(single, nullptr);
        static_cast<QRadioButton*>(single)->click();
        auto* print = static_cast<KitButton*>(dialogNamed("cheque-stock-print"));
        ASSERT_NE(print, nullptr);
        print->click();
    }

    QTemporaryDir files;
    QWidget window;
    BillChequePanel* panel = nullptr;
    int reloads = 0;
    QList<bool> busy;
};

TEST_F(BillChequeTest, PrintsUnderTheAccountsNextNumberThenReprintsUnderTheSame)
{
    const qint64 id = payTwoBillsByCheque();
    show(id);
    EXPECT_EQ(panel->statusLabel()->text(), "No cheque number yet.");
    pressPanelButton();
    // No number of its own: the account's next one is proposed.
    auto* field = static_cast<QLineEdit*>(dialogNamed("kb_cheque_number"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QString::number(kFirstCheque));
    static_cast<KitButton*>(dialogNamed("kb_cheque_number_print"))->click();
    printOnSingleStock();
    // Waiting for the snack first lets the checks below read their values without further waits.
    ASSERT_TRUE(snackSays("Cheque 1005 sent to print."));
    EXPECT_EQ(reloads, 1);
    // One print makes the panel busy once and frees it once.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    const QString pdf = kbtest::urlOpener().opened.first().toLocalFile();
    EXPECT_TRUE(pdf.endsWith(".pdf")) << pdf.toStdString();
    EXPECT_TRUE(QFileInfo(pdf).fileName().startsWith("Cheque 1005")) << pdf.toStdString();

    // One cheque for the run: both payments read it as printed under 1005, for 180.00.
    const QJsonObject cheque = *backend->chequeRecordOf(id);
    EXPECT_EQ(cheque.value("number").toString(), "1005");
    EXPECT_TRUE(bill_cheque::chequePrinted(cheque));
    // Hands the printed record to the panel, which turns its button from print to reprint.
    show(id);
    EXPECT_EQ(panel->button()->label(), "Reprint Cheque");
    pressPanelButton();
    // A reprint asks for confirmation in place of a number, then puts the same stock question.
    KitButton* reprint = topButton("Reprint");
    ASSERT_NE(reprint, nullptr);
    reprint->click();
    printOnSingleStock();
    // The counter runs on from the first print, so 2 means one more reload.
    ASSERT_TRUE(kbtest::waitUntil([&] { return reloads == 2; }));
    const QJsonObject again = *backend->chequeRecordOf(id);
    EXPECT_EQ(again.value("number").toString(), "1005");
    EXPECT_EQ(again.value("reprints").toInt(), 1);
    EXPECT_TRUE(bill_cheque::chequeStatus(again).contains(" · reprinted 1 time, last "));
}

TEST_F(BillChequeTest, TheBooksDrawOneChequeForTheRunAndKeepItsNumber)
{
    const qint64 id = payTwoBillsByCheque();
    // Nothing to reprint before the first print.
    EXPECT_EQ(kbtest::wait(api().reprintBillPaymentCheque(id)).status(), 409);
    const auto printed = kbtest::wait(api().printBillPaymentCheque(id, "1200"));
    ASSERT_TRUE(printed.ok());
    // Read right after the print call, while that is still the last exchange. The body holds the
    // number and nothing else.
    EXPECT_EQ(backend->exchanges().last().body, QByteArray(R"({"cheque_number":"1200"})"));
    const QJsonObject drawn = printed.data()->value("cheques").toArray().first().toObject();
    EXPECT_EQ(drawn.value("cheque_no").toString(), "1200");
    // The cheque is drawn for the whole run, 100 + 80, although the call names only the first
    // payment.
    EXPECT_EQ(drawn.value("amount").toString(), "180.00");
    EXPECT_EQ(drawn.value("amount_in_words").toString(), "One Hundred Eighty and 00/100");
    EXPECT_EQ(drawn.value("bills").toArray().size(), 2);
    EXPECT_FALSE(printed.data()->value("run").toObject().value("ref_no").toString().isEmpty());
    // The second payment of the run shares the printed cheque.
    EXPECT_TRUE(bill_cheque::chequePrinted(backend->chequeRecordOf(id + 1)));
    // A printed cheque is reprinted, never printed again under another number.
    EXPECT_EQ(kbtest::wait(api().printBillPaymentCheque(id, "1201")).status(), 409);
    const auto reprinted = kbtest::wait(api().reprintBillPaymentCheque(id));
    ASSERT_TRUE(reprinted.ok());
    EXPECT_EQ(reprinted.data()->value("cheques").toArray().first().toObject().value("cheque_no"),
              "1200");
    // Only the successful reprint counts; the two calls answered with 409 leave the counter alone.
    EXPECT_EQ(backend->chequeRecordOf(id)->value("reprints").toInt(), 1);
}

TEST_F(BillChequeTest, AViewerThatDoesNotOpenStillReloadsTheNumberedCheque)
{
    const qint64 id = payTwoBillsByCheque("2040");
    show(id);
    // Only the opening of the PDF fails. By then the print is recorded in the books, so the panel
    // still reloads and the cheque counts as printed.
    kbtest::urlOpener().succeed = false;
    pressPanelButton();
    auto* field = static_cast<QLineEdit*>(dialogNamed("kb_cheque_number"));
    ASSERT_NE(field, nullptr);
    // A number given with the payment is proposed as it is, ahead of the account's next one.
    EXPECT_EQ(field->text(), "2040");
    static_cast<KitButton*>(dialogNamed("kb_cheque_number_print"))->click();
    printOnSingleStock();
    ASSERT_TRUE(snackSays(bill_cheque::kViewerFailed));
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(bill_cheque::chequePrinted(backend->chequeRecordOf(id)));
}

TEST_F(BillChequeTest, CancelsAndAnEmptyNumberSendNothing)
{
    const qint64 id = payTwoBillsByCheque("3001");
    show(id);
    // An emptied number field.
    pressPanelButton();
    auto* field = static_cast<QLineEdit*>(dialogNamed("kb_cheque_number"));
    ASSERT_NE(field, nullptr);
    field->clear();
    static_cast<KitButton*>(dialogNamed("kb_cheque_number_print"))->click();
    // Cancel in the stock question.
    kbtest::waitUntil([&] { return OverlayLayer::of(&window)->top() == nullptr; });
    pressPanelButton();
    static_cast<KitButton*>(dialogNamed("kb_cheque_number_print"))->click();
    auto* cancel = static_cast<KitButton*>(dialogNamed("cheque-stock-cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    kbtest::waitUntil([&] { return OverlayLayer::of(&window)->top() == nullptr; });
    // Gives a request that was wrongly queued the chance to go out before the log is counted.
    kbtest::processEvents();
    EXPECT_EQ(chequePosts(), 0);
    EXPECT_EQ(reloads, 0);
    // The panel does not become busy while it is still asking, only once there is something to
    // send.
    EXPECT_TRUE(busy.isEmpty());
}

TEST_F(BillChequeTest, AFailedPrintShowsItsMessageAndDoesNotReload)
{
    const qint64 id = payTwoBillsByCheque();
    // Replaces the answer for this payment's print path only. The message in the answer is what
    // the snack has to show, word for word.
    backend->setAnswer(
        QStringLiteral("payments/%1/cheque/print").arg(id),
        books::Answer::json(422, QJsonObject{{"success", 0}, {"msg", "Cheque stock is locked."}}));
    show(id);
    pressPanelButton();
    static_cast<KitButton*>(dialogNamed("kb_cheque_number_print"))->click();
    printOnSingleStock();
    ASSERT_TRUE(snackSays("Cheque stock is locked."));
    EXPECT_EQ(reloads, 0);
    // A failure has to free the panel too, or it would stay busy.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(bill_cheque::chequePrinted(backend->chequeRecordOf(id)));
}

TEST_F(BillChequeTest, NoButtonWhenTheChequeCannotBePrintedHereNorWithoutACheque)
{
    // A false can_print removes the button but leaves the status line, so the number can still be
    // read.
    panel->setPayment(1,
                      QJsonObject{{"cheque", QJsonObject{{"number", "9"}, {"can_print", false}}}});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->statusLabel()->text(), "Cheque 9.");
    EXPECT_EQ(panel->button(), nullptr);
    // A payment without a cheque hides the whole panel, not just its button.
    panel->setPayment(1, QJsonObject{{"method", "cash"}});
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(BillChequeTest, TheDemoHasAnUnnumberedChequeToPrint)
{
    backend->addDemoChequeToPrint(retailtest::kCredential);
    // The payment may appear only after the call above has returned, so the test waits before
    // taking the first one.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->billPayments().isEmpty(); }));
    const books::BillPayment paid = backend->billPayments().first();
    EXPECT_EQ(paid.method, "cheque");
    const QJsonObject cheque = *backend->chequeRecordOf(paid.id);
    EXPECT_EQ(bill_cheque::chequeStatus(cheque), "No cheque number yet.");
    EXPECT_EQ(cheque.value("account_id").toInteger(), kChequeAccount);
}

TEST_F(BillChequeTest, TheReceiptPagePrintsItsChequeAndShowsTheNewStatus)
{
    const qint64 id = payTwoBillsByCheque();
    // Registers the cheque section for the page class as a whole, so it must be in place before
    // the page is built and is taken out again at the end of the test.
    installBillChequeSection();
    PaymentReceiptCalls calls;
    calls.showAttachments = false;
    // Reads the backend's record anew on each call, so a reload after the print brings the new
    // status.
    calls.payment = [this](qint64 paymentId) -> QCoro::Task<RetailResult<QJsonObject>> {
        const QJsonObject record{{"id", paymentId},
                                 {"method", "cheque"},
                                 {"total", "180.00"},
                                 {"cheque", *backend->chequeRecordOf(paymentId)}};
        co_return RetailResult<QJsonObject>::success(record);
    };
    // The invoices fail on purpose: the page still has to finish loading and show its cheque.
    calls.openInvoices = [](QString) -> QCoro::Task<RetailResult<QJsonArray>> {
        co_return RetailResult<QJsonArray>::failure("offline");
    };
    QPointer<PaymentReceiptPage> page = new PaymentReceiptPage(id, calls);
    window.layout()->addWidget(page);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->loading(); }));
    // Looks the label up on each call, because a repaint of the page may replace its widgets and
    // leave an old pointer dangling.
    const auto status = [&] {
        const auto* l = page->findChild<QLabel*>("kb_bill_cheque_status");
        return l ? l->text() : QString();
    };
    EXPECT_EQ(status(), "No cheque number yet.");
    auto* button = page->findChild<RButton*>("kb_bill_cheque_button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->label(), "Print Cheque…");
    button->click();
    static_cast<KitButton*>(dialogNamed("kb_cheque_number_print"))->click();
    printOnSingleStock();
    // The page repaints while busy and reloads after the print: the new status shows.
    EXPECT_TRUE(kbtest::waitUntil([&] { return status().startsWith("Cheque 1005 · printed "); }))
        << status().toStdString();
    EXPECT_FALSE(page->busy());
    // Fetched again for the same reason; the button clicked above may no longer exist.
    auto* reprint = page->findChild<RButton*>("kb_bill_cheque_button");
    ASSERT_NE(reprint, nullptr);
    EXPECT_EQ(reprint->label(), "Reprint Cheque");
    // Takes the section out of the class so that later tests do not get it, then deletes the page
    // while the fixture its callbacks use still stands.
    PaymentReceiptPage::setChequeSection({});
    delete page.data();
}

TEST_F(BillChequeTest, ABillPaymentsRecordCarriesItsChequeBeforeAndAfterPrinting)
{
    const qint64 id = payTwoBillsByCheque();
    // Goes through the API's payment record, not the backend's own getter, so it also checks that
    // the cheque is carried in the answer.
    const auto before = kbtest::wait(api().payment(id));
    ASSERT_TRUE(before.ok()) << before.msg().value_or(QString()).toStdString();
    const QJsonObject waiting = before.data()->value("cheque").toObject();
    EXPECT_EQ(bill_cheque::chequeStatus(waiting), "No cheque number yet.");
    EXPECT_FALSE(bill_cheque::chequePrinted(waiting));

    ASSERT_TRUE(kbtest::wait(api().printBillPaymentCheque(id, "1200")).ok());
    // Both payments of the run read the printed cheque in their own records.
    for (const qint64 paymentId : {id, id + 1}) {
        const auto after = kbtest::wait(api().payment(paymentId));
        ASSERT_TRUE(after.ok()) << paymentId;
        const QJsonObject cheque = after.data()->value("cheque").toObject();
        EXPECT_EQ(cheque.value("number").toString(), "1200") << paymentId;
        EXPECT_TRUE(bill_cheque::chequePrinted(cheque)) << paymentId;
    }
}

} // namespace
