// Getting an invoice out from the editor, against the books stand-in: a new sale shared by e-mail
// and WhatsApp (with the local fall-backs and the questions for missing details), an open invoice
// shared, its online link (made from its token, or asked of the books and opened only when it is
// a web page), its PDF in the viewer and on the printer, the document's form template and the
// template texts.
#include "editor_fixture.h"

#include "platform/memory_platform.h"
#include "retail/print/document_printer.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/sales/invoice_outputs_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_editing_invoice.h"
#include "retail/services/qb_form_templates.h"
#include "retail/services/retail_share_service.h"
#include "retail/widgets/r_alert_dialog.h"
#include "widgets/kit_widgets.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrlQuery>

namespace {

using retail_pdf_open::RetailPrintJob;
using retail_pdf_open::RetailPrintOutcome;
using retail_pdf_open::RetailPrintResult;

RetailCustomer customer(const QString& mobile, const QString& email)
{
    RetailCustomer c;
    c.id = QStringLiteral("2");
    c.name = QStringLiteral("Gold member");
    c.mobile = mobile;
    c.email = email;
    return c;
}

class OutputsScreen : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        recordOnline();
        QbFormTemplates::forget();
        kbtest::urlOpener().opened.clear();
        kbtest::urlOpener().succeed = true;
        backend->addStoredSale(QJsonObject{{"id", 880},
                                           {"invoice_no", "INV-880"},
                                           {"contact_id", 2},
                                           {"final_total", "15.00"},
                                           {"transaction_date", "2025-03-07 10:00:00"}});
        openEditor();
    }

    // Shares sale `orderId` as the charge does, to the end.
    void share(const QString& orderId, const RetailCustomer& to, bool email, bool whatsApp)
    {
        editor->_emailOnSave = email;
        editor->_whatsAppOnSave = whatsApp;
        kbtest::wait(editor->_shareInvoice(orderId, to, {}, 15));
    }

    // The editor holds invoice 880 open for correction, with `tx` as its loaded sale.
    void openInvoice(QVariantMap tx)
    {
        RetailEditingInvoice inv;
        inv.id = QStringLiteral("880");
        inv.ref = QStringLiteral("INV-880");
        tx.insert("id", 880);
        inv.tx = tx;
        editor->_checkout->setEditingInvoice(inv);
        kbtest::processEvents();
    }

    QList<books::ShareRequest> sent(const QString& path) const
    {
        QList<books::ShareRequest> out;
        for (const books::ShareRequest& r : backend->shareRequests()) {
            if (r.path == path) {
                out << r;
            }
        }
        return out;
    }

    // The shown widget of that name (a closed dialog's widgets may linger hidden a moment).
    template <typename T>
    T* shown(const QString& name) const
    {
        for (T* w : editor->window()->findChildren<T*>(name)) {
            if (w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

    // Waits for the contact question other than `previous`; `title` is the title it shows.
    RAlertDialog* contactDialog(QString* title, RAlertDialog* previous = nullptr)
    {
        RAlertDialog* dialog = nullptr;
        EXPECT_TRUE(kbtest::waitUntil([&] {
            dialog = shown<RAlertDialog>("share-contact-dialog");
            return dialog && dialog != previous;
        }));
        if (dialog && title) {
            QLabel* label = dialog->findChild<QLabel*>("kb_alert_title");
            *title = label ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : QString();
        }
        return dialog;
    }
};

TEST_F(OutputsScreen, OfflineSaleSendsNothingAndSaysSo)
{
    share(QString(), customer(QString(), QString()), true, true);
    EXPECT_EQ(editor->lastToast(), outputs_rules::kOfflineShareText);
    EXPECT_TRUE(backend->shareRequests().isEmpty());
    EXPECT_TRUE(backend->exchanges("get-invoice-url").isEmpty());
    EXPECT_FALSE(editor->window()->findChild<RAlertDialog*>("share-contact-dialog"));
}

TEST_F(OutputsScreen, NoHostedLinkSendsOnNoChannel)
{
    backend->setInvoiceUrlNull(true);
    share("880", customer("+1 416", "ada@example.com"), true, true);
    EXPECT_EQ(editor->lastToast(), outputs_rules::kNoLinkText);
    EXPECT_TRUE(backend->shareRequests().isEmpty());
}

TEST_F(OutputsScreen, EmailOfANewSaleCarriesThePdfAndTheLink)
{
    share("880", customer(QString(), "ada@example.com"), true, false);
    EXPECT_EQ(editor->lastToast(), "Emailed to ada@example.com with the PDF attached.");
    const QList<books::ShareRequest> mails = sent("share/email");
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject body = mails.first().body;
    EXPECT_EQ(body["to"].toString(), "ada@example.com");
    EXPECT_EQ(body["subject"].toString(), "Your invoice INV-880");
    EXPECT_EQ(body["transaction_id"].toString(), "880");
    EXPECT_EQ(body["filename"].toString(), "Invoice-INV-880.pdf");
    EXPECT_TRUE(mails.first().attachment.startsWith("%PDF"));
    const QString link = body["url"].toString();
    EXPECT_TRUE(link.endsWith("/invoice/INV-880")) << link.toStdString();
    EXPECT_TRUE(body["body"].toString().endsWith("View or download it here: " + link));
}

TEST_F(OutputsScreen, FailedServerEmailOpensTheMailApp)
{
    backend->setShareMode(books::ShareMode::ServerError);
    share("880", customer(QString(), "ada@example.com"), true, false);
    EXPECT_EQ(editor->lastToast(), "Server send failed (The mail server refused the message.) — "
                                   "opened your mail app instead.");
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    const QUrl mail = kbtest::urlOpener().opened.first();
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), "ada@example.com");
    EXPECT_EQ(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded), "Your invoice INV-880");

    kbtest::urlOpener().succeed = false;
    share("880", customer(QString(), "ada@example.com"), true, false);
    EXPECT_EQ(editor->lastToast(), "Email failed: The mail server refused the message.");
}

TEST_F(OutputsScreen, WhatsAppSaysHowTheBooksSentIt)
{
    struct Case {
        std::optional<bool> freeform;
        QString start;
    };
    const QList<Case> cases = {
        {true, "Queued to +1 (416) 555-0100. WhatsApp only delivers"},
        {false, "WhatsApp sent to +1 (416) 555-0100 — logged on the server."},
    };
    for (const Case& c : cases) {
        backend->setWhatsAppFreeform(c.freeform);
        share("880", customer("+1 (416) 555-0100", QString()), false, true);
        EXPECT_TRUE(editor->lastToast().startsWith(c.start)) << editor->lastToast().toStdString();
    }
    const QList<books::ShareRequest> chats = sent("share/whatsapp");
    ASSERT_EQ(chats.size(), 2);
    // The number goes to the books as typed; the template values name the sale.
    EXPECT_EQ(chats.first().body["to"].toString(), "+1 (416) 555-0100");
    const QJsonArray vars = chats.first().body["vars"].toArray();
    ASSERT_EQ(vars.size(), 4);
    EXPECT_EQ(vars[0].toString(), "Gold member");
    EXPECT_EQ(vars[1].toString(), "INV-880");

    // Refused by the books: WhatsApp itself opens with the digits only.
    backend->setShareMode(books::ShareMode::ServerError);
    share("880", customer("+1 (416) 555-0100", QString()), false, true);
    EXPECT_EQ(editor->lastToast(), "Server send failed (The mail server refused the message.) — "
                                   "opened WhatsApp to send manually.");
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    EXPECT_TRUE(kbtest::urlOpener().opened.first().path().endsWith("/14165550100"));
}

TEST_F(OutputsScreen, MissingDetailsAreAskedForWhatsAppFirstThenEmail)
{
    bool done = false;
    editor->_emailOnSave = true;
    editor->_whatsAppOnSave = true;
    [](InvoiceEditorScreen* e, bool* done) -> QCoro::Task<void> {
        co_await e->_shareInvoice("880", customer(QString(), QString()), {}, 15);
        *done = true;
    }(editor.get(), &done);
    QString title;
    RAlertDialog* first = contactDialog(&title);
    ASSERT_TRUE(first);
    EXPECT_EQ(title, "WhatsApp number");
    EXPECT_TRUE(first->findChild<QLabel*>("share-contact-help"));
    first->findChild<KitButton*>("share-contact-skip")->click();
    RAlertDialog* second = contactDialog(&title, first);
    ASSERT_TRUE(second);
    EXPECT_EQ(title, "Email address");
    EXPECT_FALSE(second->findChild<QLabel*>("share-contact-help"));
    auto* field = second->findChild<QLineEdit*>("share-contact-field");
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "  bo@example.com ");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_TRUE(sent("share/whatsapp").isEmpty());
    ASSERT_EQ(sent("share/email").size(), 1);
    EXPECT_EQ(sent("share/email").first().body["to"].toString(), "bo@example.com");
}

TEST_F(OutputsScreen, OpenInvoiceEmailUsesTheLocalContactAndShowsTheBalance)
{
    LocalDB db;
    ASSERT_FALSE(kbtest::wait(db.updateTable(
                                  "UPDATE contacts SET mobile = '555 0199', email = "
                                  "'staff@example.com' WHERE id = 3"))
                     .failed);
    openInvoice({{"invoice_no", "INV-880"},
                 {"final_total", "15.00"},
                 {"contact_id", "3"},
                 {"contact", QVariantMap{{"name", "Staff"}, {"mobile", "null"}}},
                 {"payment_lines", QVariantList{QVariantMap{{"amount", "5.00"}}}}});
    kbtest::wait(editor->_docShare(false));
    EXPECT_EQ(editor->lastToast(), "Emailed to staff@example.com with the PDF attached — logged.");
    ASSERT_EQ(sent("share/email").size(), 1);
    const QJsonObject body = sent("share/email").first().body;
    EXPECT_EQ(body["subject"].toString(), "Invoice INV-880");
    EXPECT_EQ(body["total_label"].toString(), "Invoice total");
    EXPECT_EQ(body["due_note"].toString(), RetailFmt::money(10) + " outstanding");
    EXPECT_EQ(body["greeting"].toString(), "Thank you for your business.");
}

TEST_F(OutputsScreen, OpenInvoiceOfTheWalkInAsksForTheNumber)
{
    openInvoice({{"invoice_no", "INV-880"},
                 {"final_total", "15.00"},
                 {"contact_id", "1"},
                 {"contact", QVariantMap{{"email", "walk@example.com"}}}});
    bool done = false;
    [](InvoiceEditorScreen* e, bool* done) -> QCoro::Task<void> {
        co_await e->_docShare(true);
        *done = true;
    }(editor.get(), &done);
    QString title;
    RAlertDialog* dialog = contactDialog(&title);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(title, "WhatsApp number");
    dialog->findChild<KitButton*>("share-contact-skip")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_TRUE(backend->shareRequests().isEmpty());
}

TEST_F(OutputsScreen, OnlineLinkFromTheTokenNeedsNoRequest)
{
    kbtest::wait(kbtest::prefs().setString(outputs_rules::kWebAppBaseKey, "https://app.example.com/"));
    openInvoice({{"invoice_no", "INV-880"}, {"invoice_token", "ab/c d"}});
    const std::optional<QString> link = kbtest::wait(editor->_onlineInvoiceLink());
    EXPECT_EQ(link, QStringLiteral("https://app.example.com/invoice/ab%2Fc%20d"));
    EXPECT_TRUE(backend->exchanges("get-invoice-url").isEmpty());
}

TEST_F(OutputsScreen, OnlineInvoiceOpensOnlyAWebPage)
{
    openInvoice({{"invoice_no", "INV-880"}});
    // The stand-in's own page on this computer opens.
    kbtest::wait(editor->_openOnlineInvoice());
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    EXPECT_EQ(kbtest::urlOpener().opened.first().host(), "127.0.0.1");
    const QJsonObject asked = QJsonDocument::fromJson(backend->exchanges("get-invoice-url").last().body).object();
    EXPECT_EQ(asked["invoice_number"].toString(), "INV-880");

    for (const char* answer : {"file:///etc/passwd", "http://pay.example.com/invoice/1",
                               "javascript:alert(1)"}) {
        kbtest::urlOpener().opened.clear();
        backend->setInvoiceUrl(QString::fromUtf8(answer));
        kbtest::wait(editor->_openOnlineInvoice());
        EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty()) << answer;
        EXPECT_EQ(editor->lastToast(), outputs_rules::kLinkNotMadeText) << answer;
    }

    backend->setInvoiceUrl(std::nullopt);
    backend->setInvoiceUrlNull(true);
    EXPECT_FALSE(kbtest::wait(editor->_onlineInvoiceLink()));
    EXPECT_EQ(editor->lastToast(), "No link.");
    backend->setAnswer("get-invoice-url",
                       books::Answer::json(422, QJsonObject{{"success", 0}, {"msg", "Invoice is void."}}));
    EXPECT_FALSE(kbtest::wait(editor->_onlineInvoiceLink()));
    EXPECT_EQ(editor->lastToast(), "Invoice is void.");
}

TEST_F(OutputsScreen, CopyLinkPutsItOnTheClipboard)
{
    openInvoice({{"invoice_no", "INV-880"}, {"invoice_token", "tok"}});
    kbtest::wait(kbtest::prefs().setString(outputs_rules::kWebAppBaseKey, "https://app.example.com"));
    kbtest::wait(editor->_copyOnlineInvoiceLink());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://app.example.com/invoice/tok");
    EXPECT_EQ(editor->lastToast(), "Online invoice link copied.");
}

TEST_F(OutputsScreen, PdfOpensFromThePrivateFolderUnderACleanName)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    retail_pdf_open::setFolders(QString(), QString(), temp.path());
    RetailEditingInvoice inv;
    inv.id = QStringLiteral("880");
    inv.ref = QStringLiteral("../../etc/x|y");
    inv.tx = QVariantMap{{"invoice_no", "INV-880"}, {"final_total", "15.00"}};
    editor->_checkout->setEditingInvoice(inv);
    kbtest::wait(editor->_docSavePdf());
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    const QString path = kbtest::urlOpener().opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(path).absolutePath(), retail_pdf_open::privateFolder());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("Invoice .._.._etc_x_y-"))
        << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(4) == "%PDF");

    kbtest::urlOpener().succeed = false;
    kbtest::wait(editor->_docSavePdf());
    EXPECT_EQ(editor->lastToast(), "Could not open the PDF viewer.");
    retail_pdf_open::setFolders(QString(), QString(), QString());
}

TEST_F(OutputsScreen, PrintingTheInvoiceSaysHowItWent)
{
    QList<RetailPrintJob> jobs;
    std::optional<RetailPrintResult> answer;
    kbtest::wait(kbtest::prefs().setString(DocumentPrinter::kDocumentKey,
                                           R"({"printer":"Office Laser","enabled":false,"copies":1})"));
    retail_pdf_open::setPrintSink([&](RetailPrintJob job) -> QCoro::Task<RetailPrintResult> {
        jobs << job;
        co_return answer.value_or(RetailPrintResult{RetailPrintOutcome::printed, job.printer});
    });
    kbtest::wait(editor->_printA4Invoice("880"));
    EXPECT_EQ(editor->lastToast(), "Invoice INV-880 sent to Office Laser.");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().title, "Invoice INV-880");
    EXPECT_TRUE(jobs.first().bytes.startsWith("%PDF"));

    answer = RetailPrintResult{RetailPrintOutcome::failed, "Out of paper."};
    kbtest::wait(editor->_printA4Invoice("880"));
    EXPECT_EQ(editor->lastToast(), "Invoice INV-880 did not print — Out of paper.");
    answer = RetailPrintResult{RetailPrintOutcome::skipped, "Already printing this."};
    editor->_toast("before");
    kbtest::wait(editor->_printA4Invoice("880"));
    EXPECT_EQ(editor->lastToast(), "before");

    kbtest::wait(editor->_printA4Invoice(QString()));
    EXPECT_EQ(editor->lastToast(), outputs_rules::kOfflinePrintText);
    kbtest::wait(editor->_printA4Invoice("4040"));
    EXPECT_EQ(editor->lastToast(), "Could not fetch the invoice to print it.");
    EXPECT_EQ(jobs.size(), 3);
}

TEST_F(OutputsScreen, TemplateFollowsTheCustomerAndDropsLateAnswers)
{
    ASSERT_TRUE(kbtest::wait(QbFormTemplates::remember("invoice", 12)));
    ASSERT_TRUE(kbtest::wait(QbFormTemplates::remember("invoice", 11, 2)));
    editor->_customer = RetailCustomer::walkIn();
    editor->_syncQbTemplate();
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_formTemplateName == "Packing invoice"; }));

    // A picked template (even "Standard") lasts only while the customer stays.
    editor->_formTemplateId = 0;
    editor->_syncQbTemplate();
    EXPECT_EQ(editor->_formTemplateId, 0);
    editor->_customer = customer(QString(), QString());
    editor->_syncQbTemplate();
    EXPECT_FALSE(editor->_formTemplateId);
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_formTemplateName == "Classic invoice"; }));

    // The walk-in's look-up answers late, after the customer changed again: it is dropped.
    const QJsonObject companyOnly{{"success", true},
                                  {"data", QJsonObject{{"company", 12}, {"contact", QJsonValue()},
                                                       {"document", QJsonValue()}}}};
    const auto lookUps = [&] {
        QList<books::Exchange> gets;
        for (const books::Exchange& e : backend->exchanges("qb/form-template-choice")) {
            if (e.method == "GET") {
                gets << e;
            }
        }
        return gets;
    };
    const qsizetype before = lookUps().size();
    backend->script("qb/form-template-choice", {books::Answer::json(200, companyOnly).after(300)});
    editor->_customer = RetailCustomer::walkIn();
    editor->_syncQbTemplate();
    editor->_customer = customer(QString(), QString());
    editor->_syncQbTemplate();
    ASSERT_TRUE(kbtest::waitUntil([&] {
        const QList<books::Exchange> asked = lookUps();
        return asked.size() == before + 2 && std::all_of(asked.begin(), asked.end(),
                                                [](const books::Exchange& e) { return e.status != 0; });
    }));
    kbtest::processEvents();
    EXPECT_EQ(editor->_formTemplateName, "Classic invoice");
    EXPECT_EQ(editor->_formTemplateKey, QStringLiteral("2|"));
}

TEST_F(OutputsScreen, PickingStandardSetsTheTile)
{
    bool done = false;
    [](InvoiceEditorScreen* e, bool* done) -> QCoro::Task<void> {
        co_await e->_editQbTemplate();
        *done = true;
    }(editor.get(), &done);
    KitButton* standard = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] { return (standard = shown<KitButton>("template-0")); }));
    ASSERT_TRUE(shown<KitButton>("template-12"));
    standard->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_EQ(editor->_formTemplateId, 0);
    EXPECT_EQ(editor->_formTemplateName, "Standard");
}

TEST_F(OutputsScreen, TemplateTextsAreSavedTrimmed)
{
    kbtest::wait(kbtest::prefs().setString(outputs_rules::kInvoiceNoteKey, "Old note"));
    const auto run = [&](const char* button) {
        bool done = false;
        [](InvoiceEditorScreen* e, bool* done) -> QCoro::Task<void> {
            co_await e->_templateSettings();
            *done = true;
        }(editor.get(), &done);
        QLineEdit* notice = nullptr;
        ASSERT_TRUE(kbtest::waitUntil([&] { return (notice = shown<QLineEdit>("template-notice")); }));
        EXPECT_EQ(notice->text(), "Old note");
        notice->setText("  Final Sale  ");
        shown<QPlainTextEdit>("template-terms")->setPlainText("\nNo Return.\n");
        shown<QPlainTextEdit>("template-bank")->setPlainText("   ");
        shown<KitButton>(button)->click();
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    };
    run("template-cancel");
    EXPECT_EQ(kbtest::prefs().getString(outputs_rules::kInvoiceNoteKey), QStringLiteral("Old note"));
    EXPECT_NE(editor->lastToast(), "Template settings saved.");
    run("template-save");
    EXPECT_EQ(kbtest::prefs().getString(outputs_rules::kInvoiceNoteKey), QStringLiteral("Final Sale"));
    EXPECT_EQ(kbtest::prefs().getString(outputs_rules::kInvoiceTermsKey), QStringLiteral("No Return."));
    EXPECT_EQ(kbtest::prefs().getString(outputs_rules::kBankDetailsKey), QString());
    EXPECT_EQ(editor->lastToast(), "Template settings saved.");
}

TEST_F(OutputsScreen, FailedLaunchLogsOnlyWhereItPointed)
{
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& msg) { logged << msg; });
    kbtest::urlOpener().succeed = false;
    const bool opened = RetailShareService::instance().whatsApp(
        "Invoice 7: https://pay.example.com/invoice/secret-token", "+1 416 555 0100");
    qInstallMessageHandler(previous);
    EXPECT_FALSE(opened);
    const QString line = logged.filter("launch failed").join('\n');
    const QUrl chat(RetailShareService::chatBase());
    EXPECT_TRUE(line.contains("launch failed for " + chat.scheme() + "://" + chat.host() + ":"))
        << line.toStdString();
    EXPECT_FALSE(line.contains("4165550100"));
    EXPECT_FALSE(line.contains("secret-token"));
}

// The text of a PDF by pdftotext -layout (saved in the test's home); empty when it fails.
QString pdfText(const QByteArray& pdf)
{
    const QString path = QDir(kbtest::home()).filePath(QStringLiteral("document.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        return {};
    }
    file.close();
    const kbtest::ToolRun r = kbtest::runTool(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}, 60);
    return r.ok ? r.output.simplified() : QString();
}

TEST_F(OutputsScreen, EstimatesOrdersAndCreditNotesPrintInTheirOwnLayout)
{
    if (!kbtest::findTool(QStringLiteral("pdftotext"))) {
        if (kbtest::requireTools()) {
            FAIL() << "pdftotext is missing";
        }
        GTEST_SKIP() << "pdftotext is missing";
    }
    const QJsonArray line{QJsonObject{{"product", QJsonObject{{"name", "Blue mug"}}},
                                      {"variations", QJsonObject{{"sub_sku", "MUG-L"}}},
                                      {"quantity", "5"},
                                      {"so_quantity_invoiced", "2"},
                                      {"quantity_returned", "1"},
                                      {"unit_price", "9.00"},
                                      {"unit_price_inc_tax", "9.45"},
                                      {"item_tax", "0.45"}}};
    const QJsonObject customer{{"name", "Jo Baker"},
                               {"supplier_business_name", "Acme Supplies"},
                               {"is_company", 1},
                               {"city", "Truro"}};
    backend->addStoredSale(QJsonObject{{"id", 881},
                                       {"invoice_no", "Q-881"},
                                       {"is_quotation", 1},
                                       {"status", "draft"},
                                       {"contact", customer},
                                       {"transaction_date", "2025-03-07 10:00:00"},
                                       {"total_before_tax", "45.00"},
                                       {"discount_type", "percentage"},
                                       {"discount_amount", "10"},
                                       {"final_total", "40.50"},
                                       {"sell_lines", line}});
    backend->addStoredSale(QJsonObject{{"id", 882},
                                       {"type", "sales_order"},
                                       {"invoice_no", "SO-882"},
                                       {"status", "partial"},
                                       {"contact", customer},
                                       {"additional_notes", "Ship by 2025-03-20 via SPS Commerce"},
                                       {"final_total", "45.00"},
                                       {"sell_lines", line}});
    backend->addStoredSale(
        QJsonObject{{"id", 883},
                    {"type", "sell_return"},
                    {"invoice_no", "CN-883"},
                    {"contact", customer},
                    {"return_parent_sell", QJsonObject{{"invoice_no", "INV-880"}}},
                    {"total_before_tax", "9.00"},
                    {"tax_amount", "0.45"},
                    {"final_total", "9.45"},
                    {"sell_lines", line}});
    kbtest::wait(kbtest::prefs().setString(
        DocumentPrinter::kDocumentKey, R"({"printer":"Office Laser","enabled":false,"copies":1})"));
    QList<RetailPrintJob> jobs;
    retail_pdf_open::setPrintSink([&](RetailPrintJob job) -> QCoro::Task<RetailPrintResult> {
        jobs << job;
        co_return RetailPrintResult{RetailPrintOutcome::opened, {}};
    });
    struct Case {
        const char* id;
        const char* title;
        QStringList words;
    };
    for (const Case& c :
         {Case{"881",
               "Estimate Q-881",
               {"QUOTATION", "Prepared for Acme Supplies", "Quotation: Q-881", "Jo Baker",
                "Date: Mar 7, 2025", "Truro", "Blue mug", "5", "$9.00", "$45.00", "SKU MUG-L",
                "Discount -$4.50", "QUOTED TOTAL $40.50"}},
          Case{"882",
               "Sales order SO-882",
               {"SALES ORDER", "Order for Acme Supplies", "Ship by: Mar 20, 2025",
                "Status: Part delivered", "Received via: SPS Commerce", "Blue mug", "5", "2", "3",
                "ORDER TOTAL $45.00", "PART DELIVERED \u2014 3 unit(s) still to go."}},
          Case{"883",
               "Credit note CN-883",
               {"CREDIT NOTE", "Credited to Acme Supplies", "Credit note: CN-883",
                "Against invoice: INV-880", "Blue mug", "1", "$9.00", "$0.45", "$9.45",
                "Goods returned $9.00", "Tax $0.45", "CREDIT ISSUED $9.45"}}}) {
        SCOPED_TRACE(c.id);
        jobs.clear();
        kbtest::wait(editor->_printA4Invoice(QString::fromLatin1(c.id)));
        ASSERT_EQ(jobs.size(), 1) << editor->lastToast().toStdString();
        EXPECT_EQ(jobs.first().title, QString::fromUtf8(c.title));
        EXPECT_EQ(editor->lastToast(), QString::fromUtf8(c.title) + " opened.");
        const QString text = pdfText(jobs.first().bytes);
        qsizetype at = 0;
        for (const QString& word : c.words) {
            const qsizetype found = text.indexOf(word, at);
            EXPECT_GE(found, 0) << word.toStdString() << " missing after " << at << " in\n"
                                << text.toStdString();
            at = found < 0 ? at : found + word.size();
        }
        EXPECT_FALSE(text.contains("INVOICE")) << text.toStdString();
    }
}

TEST_F(OutputsScreen, TheDemoDocumentsPrintTheirStates)
{
    if (!kbtest::findTool(QStringLiteral("pdftotext"))) {
        if (kbtest::requireTools()) {
            FAIL() << "pdftotext is missing";
        }
        GTEST_SKIP() << "pdftotext is missing";
    }
    kbtest::wait(kbtest::prefs().setString(
        DocumentPrinter::kDocumentKey, R"({"printer":"Office Laser","enabled":false,"copies":1})"));
    backend->addDemoSalesDocuments();
    QList<RetailPrintJob> jobs;
    retail_pdf_open::setPrintSink([&](RetailPrintJob job) -> QCoro::Task<RetailPrintResult> {
        jobs << job;
        co_return RetailPrintResult{RetailPrintOutcome::opened, {}};
    });
    kbtest::wait(editor->_printA4Invoice("9402"));
    kbtest::wait(editor->_printA4Invoice("9403"));
    ASSERT_EQ(jobs.size(), 2) << editor->lastToast().toStdString();
    const QString order = pdfText(jobs[0].bytes);
    EXPECT_TRUE(order.contains("Ship by: Dec 22, 2026")) << order.toStdString();
    EXPECT_TRUE(order.contains("PART DELIVERED \u2014 3 unit(s) still to go."))
        << order.toStdString();
    const QString credit = pdfText(jobs[1].bytes);
    EXPECT_TRUE(credit.contains("Against invoice: INV-9202")) << credit.toStdString();
    EXPECT_TRUE(credit.contains("CREDIT ISSUED $5.18")) << credit.toStdString();
}

} // namespace
