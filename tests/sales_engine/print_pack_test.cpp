// The print pack and the package slip: what the pack holds per device, the copies' labels, the
// bins' pick lines, the slip's lines (pick list or the sale's own), the messages the user sees
// for every printing outcome, and the silent PDF printing they go through.

#include "../dialog/dialog_fixture.h"
#include "../retail/books_fixture.h"
#include "cups_tools/cups_tools.h"
#include "Local_db/local_db.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/print/document_printer.h"
#include "retail/print/invoice_pdf.h"
#include "retail/print/pdf_flow.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/sales/invoice_print_pack.h"
#include "retail/sales/package_slip_action.h"
#include "retail/services/warehouse_api.h"
#include "widgets/kit_widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using retail_pdf_open::RetailPrintJob;
using retail_pdf_open::RetailPrintOutcome;
using retail_pdf_open::RetailPrintResult;

// Counts page objects in the raw PDF. The character after "Page" must not be an s, so the "/Pages"
// tree node is not counted. Latin-1 maps each byte to one character, which lets binary content
// through. It works only while the page objects are written uncompressed.
int pdfPages(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(pdf).count(page));
}

// Mixes numbers and text on purpose: variation "12" and quantity "1.5" must read like numbers, and
// quantity "x" reads as 0. Variation 99 is in no catalogue. The total of 30.00 is not the sum of
// the lines (20 + 7.5), so a printed $30.00 shows that it comes from final_total.
QJsonObject sale()
{
    return QJsonObject{
        {"id", 41},
        {"invoice_no", "INV-7"},
        {"transaction_date", "2026-03-02 14:05:00"},
        {"shipping_address", " 12 Quay St, Halifax "},
        {"final_total", "30.00"},
        {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 11}, {"quantity", 2},
                                              {"unit_price_inc_tax", "10.00"}},
                                  QJsonObject{{"variation_id", "12"}, {"quantity", "1.5"},
                                              {"unit_price_inc_tax", "5.00"}},
                                  QJsonObject{{"variation_id", 99}, {"quantity", "x"}}}}};
}

// Records what would have been printed and answers as told.
struct PrintRecorder {
    QList<RetailPrintJob> jobs;
    RetailPrintResult answer{RetailPrintOutcome::printed, QStringLiteral("Office Laser")};
    // Above 0 the print stays under way for that many milliseconds, which lets a test start a
    // second one meanwhile.
    int delayMs = 0;

    // Replaces real printing with this recorder, so the code under test runs unchanged up to the
    // point where a job would leave for the printer.
    void install()
    {
        retail_pdf_open::setPrintSink([this](RetailPrintJob job) -> QCoro::Task<RetailPrintResult> {
            // The job is noted before the delay, so the list counts prints that were started, not
            // finished.
            jobs << job;
            if (delayMs > 0) {
                QTimer timer;
                timer.start(delayMs);
                co_await timer;
            }
            const RetailPrintResult result = answer;
            co_return result;
        });
    }
};

// Gives each test the books backend, a chosen document printer and the recorder. The stored
// "enabled": false blocks automatic prints only; the packs and slips a user asks for still go to
// Office Laser.
class PrintPackTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        // Prints go to the chosen document printer; the sink records them.
        store(DocumentPrinter::kDocumentKey,
              PreferenceValue(QStringLiteral(R"({"printer":"Office Laser","enabled":false,"copies":1})")));
        recorder.install();
    }

    // Waits for the write, so the setting is in place before the code under test reads it.
    void store(const QString& key, PreferenceValue value)
    {
        kbtest::wait(kbtest::prefs().set(key, std::move(value)));
    }

    // Variations 11 and 12 are the ones sale() refers to; 99 is left out to exercise the fallback.
    // 'DUMMY' and the spaces around ' MUG-1 ' are there because the slip must hide the first and
    // trim the second.
    void seedCatalogue()
    {
        // ASSERT needs a function returning void, and on failure it leaves only this lambda, not
        // the test.
        const auto exec = [](const QString& sql) {
            LocalDB db;
            const auto r = kbtest::wait(db.updateTable(sql));
            ASSERT_FALSE(r.failed) << r.error.toStdString();
        };
        exec("INSERT INTO products (id, business_id, name) VALUES (1, 1, 'Shirt'), (2, 1, 'Mug')");
        exec("INSERT INTO variations (id, product_id, name, sub_sku, sell_price_inc_tax) VALUES "
             "(11, 1, 'Red', 'SH-R', 10), (12, 2, 'DUMMY', ' MUG-1 ', 5)");
    }

    PrintRecorder recorder;
};

// Zero copies drop out of the summary instead of showing as "0 invoices", and one copy takes the
// singular. With neither part chosen the text says so.
TEST(PrintPackSettings, SummaryAndCopyLabels)
{
    const struct {
        int copies;
        bool packing;
        const char* summary;
    } summaries[] = {{2, true, "2 invoices + packing list"},
                     {1, false, "1 invoice"},
                     {0, true, "packing list"},
                     {0, false, "nothing selected"},
                     {5, false, "5 invoices"}};
    for (const auto& c : summaries) {
        const InvoicePackSettings s = InvoicePackSettings{}.copyWith(c.copies, c.packing);
        EXPECT_EQ(s.summary(), QString::fromUtf8(c.summary)) << c.copies;
    }

    // Copies are numbered from 1. The first two have fixed names, and from the third on the label
    // gives the position and the total.
    const InvoicePackSettings three = InvoicePackSettings{}.copyWith(3);
    EXPECT_EQ(QStringList({three.copyLabel(1), three.copyLabel(2), three.copyLabel(3)}),
              QStringList({"Customer Copy", "Store Copy", "Copy 3 of 3"}));
    // A single copy needs no telling apart, so it gets no label even with labels switched on.
    EXPECT_EQ(InvoicePackSettings{}.copyWith(1).copyLabel(1), QString());
    // An absent argument to copyWith keeps the value: the three copies and the packing list stay,
    // and only the labels are switched off.
    const InvoicePackSettings unlabelled = three.copyWith(std::nullopt, std::nullopt, false);
    EXPECT_EQ(unlabelled.copyLabel(1), QString());
    EXPECT_EQ(unlabelled.copyLabel(3), QString());
    // copyWith holds the number at 5, the same upper bound that load and save use.
    EXPECT_EQ(InvoicePackSettings{}.copyWith(9).invoiceCopies, 5);
}

TEST_F(PrintPackTest, SettingsReadClampedWithDefaultsAndSaveClamped)
{
    // Nothing is stored yet, so these are the values a new device starts with.
    const InvoicePackSettings defaults = kbtest::wait(InvoicePackSettings::load());
    EXPECT_EQ(defaults.invoiceCopies, 2);
    EXPECT_TRUE(defaults.packingList);
    EXPECT_TRUE(defaults.labelCopies);

    // Stored values outside 0 to 5 are moved to the nearest bound on reading, so 9 gives 5 and -1
    // gives 0.
    for (const auto& [stored, read] : {std::pair{9, 5}, {-1, 0}, {3, 3}}) {
        store(InvoicePackSettings::kInvoiceCopiesKey, PreferenceValue(qint64(stored)));
        EXPECT_EQ(kbtest::wait(InvoicePackSettings::load()).invoiceCopies, read) << stored;
    }

    InvoicePackSettings edited;
    // Setting the field directly bypasses copyWith, so 7 reaches save. The raw preference checked
    // below holds 5, which shows that save limits the value itself and does not leave it to the
    // next load.
    edited.invoiceCopies = 7;
    edited.packingList = false;
    edited.labelCopies = false;
    ASSERT_TRUE(kbtest::wait(edited.save()));
    EXPECT_EQ(kbtest::prefs().getInt(InvoicePackSettings::kInvoiceCopiesKey), 5);
    const InvoicePackSettings back = kbtest::wait(InvoicePackSettings::load());
    EXPECT_FALSE(back.packingList);
    EXPECT_FALSE(back.labelCopies);
}

// Walks through the parts of a pick line. Missing parts are skipped, and the text "null" counts as
// missing. The bin's name is bin_code, or else code. The amount is allocated, or qty when
// allocated is absent; an allocated 0 leaves out the pick part even with qty 4. Only the source
// "held" is shown.
TEST(PackageSlip, BinPickLinesAndLineNames)
{
    const struct {
        QJsonObject bin;
        const char* line;
    } bins[] = {
        {{{"zone", "A"}, {"rack", 3}, {"bin_code", "A3-07"}, {"allocated", 2}, {"source", "held"}},
         "Zone A \u00B7 Rack 3 \u00B7 Bin A3-07 \u2014 pick 2 (held)"},
        {{{"zone", "B"}, {"shelf", "2"}, {"bin_code", "B-1"}, {"allocated", 0}, {"qty", 4}},
         "Zone B \u00B7 Shelf 2 \u00B7 Bin B-1"},
        {{{"code", " C9 "}, {"allocated", "1.5"}, {"source", "stock"}}, "Bin C9 \u2014 pick 1.50"},
        {{{"zone", "null"}, {"bin_code", ""}, {"code", "D4"}, {"qty", "3"}}, "Bin D4 \u2014 pick 3"},
    };
    for (const auto& c : bins) {
        EXPECT_EQ(warehouse_api::binPickLine(c.bin), QString::fromUtf8(c.line));
    }

    using package_slip_action::_lineName;
    // "Default Size", "DUMMY" and an empty name stand for a product without real variations, so
    // only the product's name is printed.
    EXPECT_EQ(_lineName("Shirt", "Red"), "Shirt - Red");
    EXPECT_EQ(_lineName("Shirt", "Default Size"), "Shirt");
    EXPECT_EQ(_lineName("Mug", "DUMMY"), "Mug");
    EXPECT_EQ(_lineName("Mug", ""), "Mug");
    // Slip quantities group thousands and drop needless zeros, unlike the pick line above, where
    // 1.5 is written as 1.50.
    EXPECT_EQ(package_slip_pdf::slipQuantityText(1234.5), "1,234.5");
    EXPECT_EQ(package_slip_pdf::slipQuantityText(2), "2");
}

// The pick list is preferred because it knows the bins. The fallback has no bins and only
// variation ids, so its names and SKUs have to come from the local catalogue seeded here.
TEST_F(PrintPackTest, SlipLinesComeFromThePickListElseTheSaleWithCatalogueNames)
{
    seedCatalogue();
    backend->setPickList("41", QJsonArray{QJsonObject{
                                   {"sub_sku", " SH-R "}, {"product_name", "Shirt"},
                                   {"variation_name", "Red"}, {"quantity", 2},
                                   {"bins", QJsonArray{QJsonObject{{"zone", "A"}, {"bin_code", "A1"},
                                                                   {"allocated", 2}}}}}});
    const QList<PackageSlipLine> picked =
        kbtest::wait(package_slip_action::slipLinesFor("41", sale()));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].sku, "SH-R");
    EXPECT_EQ(picked[0].name, "Shirt - Red");
    EXPECT_EQ(picked[0].quantity, 2);
    EXPECT_EQ(picked[0].bins, QStringList({"Zone A \u00B7 Bin A1 \u2014 pick 2"}));

    // An empty pick list and a failing one both fall back to the sale's own lines.
    for (const bool fails : {false, true}) {
        // The first round has an empty list and a working request, the second makes the request
        // fail. Both have to end in the same three lines.
        backend->setPickList("41", QJsonArray{});
        backend->setPickListFails(fails);
        const QList<PackageSlipLine> own =
            kbtest::wait(package_slip_action::slipLinesFor("41", sale()));
        // The unknown variation 99 is not dropped. It stays as "Item" with no SKU and quantity 0,
        // so the packer can see that the sale has a third line.
        ASSERT_EQ(own.size(), 3) << fails;
        EXPECT_EQ(own[0].name, "Shirt - Red");
        EXPECT_EQ(own[0].sku, "SH-R");
        EXPECT_EQ(own[1].name, "Mug");
        EXPECT_EQ(own[1].sku, "MUG-1");
        EXPECT_EQ(own[1].quantity, 1.5);
        EXPECT_EQ(own[2].name, "Item");
        EXPECT_EQ(own[2].sku, "");
        EXPECT_EQ(own[2].quantity, 0);
        EXPECT_TRUE(own[2].bins.isEmpty());
    }
}

// The two invoice copies and the packing list are three pages of one PDF, sent as one job.
TEST_F(PrintPackTest, DefaultPackPrintsTwoLabelledCopiesAndThePackingList)
{
    const QString message = kbtest::wait(printInvoicePack(sale(), "41"));
    EXPECT_EQ(message, "Print pack INV-7 sent to Office Laser (2 invoices + packing list).");
    ASSERT_EQ(recorder.jobs.size(), 1);
    const RetailPrintJob& job = recorder.jobs.first();
    EXPECT_EQ(job.title, "Invoice pack INV-7");
    EXPECT_EQ(job.printer, "Office Laser");
    // The job asks for one copy because the invoice copies are already pages, each with its own
    // label. Asking the printer for two would print the whole pack twice.
    EXPECT_EQ(job.copies, 1);
    EXPECT_TRUE(job.bytes.startsWith("%PDF"));
    EXPECT_EQ(pdfPages(job.bytes), 3);

    // An invoice page carries its copy label, its lines and the sale's total.
    PdfDocument doc;
    // When a document is passed in, the pages are drawn into it and the returned bytes stay empty.
    // That lets several copies share one PDF, and the caller has to call finish().
    EXPECT_TRUE(kbtest::wait(invoice_pdf::buildInvoicePdfForTemplate(sale(), "Store Copy",
                                                                      std::nullopt, &doc))
                    .isEmpty());
    ASSERT_FALSE(doc.finish().isEmpty());
    ASSERT_EQ(doc.pageCount(), 1);
    const QString texts = doc.pageTexts().first().join('|');
    // The label is printed in capitals, though it is passed as "Store Copy".
    EXPECT_TRUE(texts.contains("STORE COPY")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("Invoice INV-7"));
    EXPECT_TRUE(texts.contains("$30.00"));
}

TEST_F(PrintPackTest, PackReachesTheSystemPrintQueue)
{
    // No recorder: the pack goes through lp (the stand-in), on the system default.
    retail_pdf_open::setPrintSink({});
    const QString state = QDir(kbtest::home()).filePath("cups");
    qputenv(cups_tools::kStateVariable, state.toLocal8Bit());
    ASSERT_TRUE(cups_tools::Script{}.write(state));
    DocumentPrinter::setTools({cups_tools::lpstatProgram(), cups_tools::lpProgram()});
    // Removes the printer chosen in SetUp, so the job goes to the system's default queue. That is
    // why the message names Office_Laser with an underscore and not "Office Laser".
    kbtest::wait(kbtest::prefs().remove(DocumentPrinter::kDocumentKey));
    const QString message = kbtest::wait(printInvoicePack(sale(), "41"));
    const QList<cups_tools::RecordedJob> jobs = cups_tools::recordedJobs(state);
    qunsetenv(cups_tools::kStateVariable);
    EXPECT_EQ(message, "Print pack INV-7 sent to Office_Laser (2 invoices + packing list).");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().argv.mid(0, 4), (QStringList{"-d", "Office_Laser", "-n", "1"}));
    EXPECT_EQ(pdfPages(jobs.first().file), 3);
    EXPECT_FALSE(QFile::exists(jobs.first().argv.last()));
}

// Pages are the invoice copies plus one for the packing list: 0 + 1, 3 + 0 and 1 + 1.
TEST_F(PrintPackTest, WhatThePackHoldsDecidesItsPages)
{
    const struct {
        int copies;
        bool packing;
        int pages;
        const char* summary;
    } cases[] = {{0, true, 1, "packing list"}, {3, false, 3, "3 invoices"}, {1, true, 2, "1 invoice + packing list"}};
    for (const auto& c : cases) {
        recorder.jobs.clear();
        // printInvoicePack takes no settings and reads the stored ones, so each case has to save
        // its choice first.
        ASSERT_TRUE(kbtest::wait(InvoicePackSettings{}.copyWith(c.copies, c.packing).save()));
        const QString message = kbtest::wait(printInvoicePack(sale(), "41"));
        EXPECT_EQ(message, QStringLiteral("Print pack INV-7 sent to Office Laser (%1).")
                               .arg(QString::fromUtf8(c.summary)));
        ASSERT_EQ(recorder.jobs.size(), 1);
        EXPECT_EQ(pdfPages(recorder.jobs.first().bytes), c.pages) << c.copies;
    }
}

// Both refusals come before anything reaches the printer. An empty id means the sale has not been
// synced yet. A pack of no copies and no packing list has no pages, and buildInvoicePack gives no
// result for it.
TEST_F(PrintPackTest, PackThatCannotPrintSaysWhyAndSendsNothing)
{
    EXPECT_EQ(kbtest::wait(printInvoicePack(sale(), "")),
              "Sale saved offline \u2014 the print pack works once it syncs.");
    ASSERT_TRUE(kbtest::wait(InvoicePackSettings{}.copyWith(0, false).save()));
    EXPECT_EQ(kbtest::wait(printInvoicePack(sale(), "41")),
              "The print pack is set to print nothing \u2014 open its settings.");
    EXPECT_FALSE(kbtest::wait(buildInvoicePack(sale(), "41", InvoicePackSettings{}.copyWith(0, false))));
    EXPECT_TRUE(recorder.jobs.isEmpty());
}

// Maps each printing outcome to the texts for pack and slip. A skipped slip returns an empty text,
// so there is nothing to show, while a skipped pack says that it was not printed. On failure the
// printer's own detail is passed on.
TEST_F(PrintPackTest, EveryPrintingOutcomeHasItsMessage)
{
    QJsonObject unnumbered = sale();
    unnumbered.remove("invoice_no");
    const struct {
        RetailPrintResult answer;
        QJsonObject tx;
        const char* pack;
        const char* slip;
    } cases[] = {
        {{RetailPrintOutcome::opened, {}}, sale(), "Print pack INV-7 opened.", "Package slip INV-7 opened."},
        {{RetailPrintOutcome::skipped, {}}, sale(), "Print pack INV-7 was not printed.", ""},
        {{RetailPrintOutcome::failed, "Paper jam"}, sale(),
         "Print pack INV-7 did not print \u2014 Paper jam", "Package slip INV-7 did not print \u2014 Paper jam"},
        // Without a number the pack is named by the id; the slip's text keeps the empty number.
        {{RetailPrintOutcome::printed, "Office Laser"}, unnumbered,
         "Print pack 41 sent to Office Laser (2 invoices + packing list).",
         "Package slip  sent to Office Laser."},
    };
    for (const auto& c : cases) {
        recorder.answer = c.answer;
        recorder.jobs.clear();
        EXPECT_EQ(kbtest::wait(printInvoicePack(c.tx, "41")), QString::fromUtf8(c.pack));
        EXPECT_EQ(kbtest::wait(printPackageSlipForTx("41", c.tx)), QString::fromUtf8(c.slip));
        // Every case reaches the sink twice, once for the pack and once for the slip, whatever the
        // answer is.
        ASSERT_EQ(recorder.jobs.size(), 2);
    }
    // The job's title does fall back to the id when the number is missing, unlike the slip's
    // message above.
    EXPECT_EQ(recorder.jobs.last().title, "Package slip 41");
    EXPECT_EQ(pdfPages(recorder.jobs.last().bytes), 1);
}

// Three ways to have nothing to print: no id because the sale is not synced, an id for which no
// sale can be fetched, and a sale without lines. Each has its own text, and none reaches the
// printer.
TEST_F(PrintPackTest, SlipWithoutSaleOrLinesSaysSo)
{
    EXPECT_EQ(kbtest::wait(printPackageSlipForTx("")),
              "Sale saved offline \u2014 the package slip prints once it syncs.");
    EXPECT_EQ(kbtest::wait(printPackageSlipForTx("not-an-id")),
              "Could not fetch the invoice for the package slip.");
    QJsonObject empty = sale();
    empty.insert("sell_lines", QJsonArray{});
    EXPECT_EQ(kbtest::wait(printPackageSlipForTx("41", empty)), "This invoice has no lines to pack.");
    EXPECT_TRUE(recorder.jobs.isEmpty());
}

TEST_F(PrintPackTest, PdfPrintingRefusesWhatCannotPrint)
{
    using retail_pdf_open::printPdfDocument;
    // Automatic prints need a document printer that is switched on.
    const RetailPrintResult automatic = kbtest::wait(printPdfDocument("%PDF-1.4", "Receipt 1", true));
    EXPECT_EQ(automatic.outcome, RetailPrintOutcome::skipped);
    EXPECT_EQ(automatic.detail, "The document printer is switched off.");

    store(DocumentPrinter::kDocumentKey,
          PreferenceValue(QStringLiteral(R"({"printer":"Back Office","enabled":true,"copies":2})")));
    EXPECT_EQ(kbtest::wait(printPdfDocument("%PDF-1.4", "Receipt 1", true)).outcome,
              RetailPrintOutcome::printed);
    // Printer and copies come from the stored setting, so the job asks for 2 copies at Back
    // Office.
    ASSERT_EQ(recorder.jobs.size(), 1);
    EXPECT_EQ(recorder.jobs.first().printer, "Back Office");
    EXPECT_EQ(recorder.jobs.first().copies, 2);

    // Nothing chosen and a computer without printers: the stand-in lpstat lists none.
    const QString state = QDir(kbtest::home()).filePath("cups");
    qputenv(cups_tools::kStateVariable, state.toLocal8Bit());
    // Writes a computer with no queues and no default. Together with the removed preference, no
    // printer is left to fall back on.
    cups_tools::Script empty;
    empty.queues.clear();
    empty.defaultQueue.reset();
    ASSERT_TRUE(empty.write(state));
    DocumentPrinter::setTools({cups_tools::lpstatProgram(), cups_tools::lpProgram()});
    kbtest::wait(kbtest::prefs().remove(DocumentPrinter::kDocumentKey));
    // This print is not automatic, so the missing printer is a failure the user must hear about,
    // not a quiet skip.
    const RetailPrintResult none = kbtest::wait(printPdfDocument("%PDF-1.4", "Receipt 2"));
    qunsetenv(cups_tools::kStateVariable);
    EXPECT_EQ(none.outcome, RetailPrintOutcome::failed);
    EXPECT_EQ(none.detail, "This computer has no printer set up. Add one in Printers.");
    // Still the one job from Back Office: neither the skipped nor the failed print got as far as
    // the sink.
    EXPECT_EQ(recorder.jobs.size(), 1);
}

// Guards against a double click sending the same document twice. The block lasts only while the
// first print is under way; afterwards the same document prints again, which makes two jobs in
// all.
TEST_F(PrintPackTest, SameTitleWhilePrintingIsSkippedOnce)
{
    // The delay keeps the first print open while the second is started; without it the first could
    // be finished already and nothing would be refused.
    recorder.delayMs = 50;
    auto first = retail_pdf_open::printPdfDocument("%PDF-1.4", "Invoice pack INV-7");
    const RetailPrintResult second =
        kbtest::wait(retail_pdf_open::printPdfDocument("%PDF-1.4", "Invoice pack INV-7"));
    EXPECT_EQ(second.outcome, RetailPrintOutcome::skipped);
    EXPECT_EQ(second.detail, "Already printing this; one copy is on its way.");
    EXPECT_EQ(kbtest::wait(std::move(first)).outcome, RetailPrintOutcome::printed);
    EXPECT_EQ(kbtest::wait(retail_pdf_open::printPdfDocument("%PDF-1.4", "Invoice pack INV-7")).outcome,
              RetailPrintOutcome::printed);
    EXPECT_EQ(recorder.jobs.size(), 2);
}

TEST_F(PrintPackTest, DialogEditsAndSavesOnlyOnSave)
{
    using dialogtest::findNamed;
    // 4 is a valid stored value, but the dialog offers only 0 to 3. No chip may appear chosen, and
    // the summary still has to show the stored 4.
    store(InvoicePackSettings::kInvoiceCopiesKey, PreferenceValue(qint64(4)));
    dialogtest::TestWindow w;
    // The task is kept, not awaited, because it ends only when the dialog closes. The test works
    // the dialog meanwhile and collects the answer after Save.
    auto saved = showPrintPackSettings(&w.window);
    QWidget* dialog = w.content();
    ASSERT_NE(dialog, nullptr);
    QList<QPushButton*> chips;
    for (int n = 0; n <= 3; ++n) {
        chips << findNamed<QPushButton>(dialog, QStringLiteral("kb_print_pack_chip_%1").arg(n).toLatin1());
        ASSERT_NE(chips.last(), nullptr);
        EXPECT_FALSE(chips.last()->isChecked()) << "a stored 4 has no chip";
    }
    EXPECT_EQ(findNamed<QPushButton>(dialog, "kb_print_pack_chip_4"), nullptr);
    auto* labels = findNamed<QCheckBox>(dialog, "kb_print_pack_labels");
    auto* packing = findNamed<QCheckBox>(dialog, "kb_print_pack_packing");
    auto* summary = findNamed<QLabel>(dialog, "kb_print_pack_summary");
    EXPECT_EQ(summary->text(), "Prints: 4 invoices + packing list");

    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_TRUE(chips[1]->isChecked());
    // One copy never gets a label, so the choice of labels is switched off with it.
    EXPECT_FALSE(labels->isEnabled());
    // The packing list is on by default, so this click turns it off.
    packing->click();
    EXPECT_EQ(summary->text(), "Prints: 1 invoice");
    findNamed<KitButton>(dialog, "kb_print_pack_save")->click();
    EXPECT_TRUE(kbtest::wait(std::move(saved)));
    InvoicePackSettings stored = kbtest::wait(InvoicePackSettings::load());
    EXPECT_EQ(stored.invoiceCopies, 1);
    EXPECT_FALSE(stored.packingList);

    // Through the button: Cancel keeps what is stored and tells nobody.
    int prints = 0;
    int savedCalls = 0;
    // The callbacks refer to the counters above, which are declared first so that they outlive the
    // row. The unique_ptr deletes the row at the end of the test.
    std::unique_ptr<QWidget> row(printPackButton(&w.window, [&] { ++prints; }, [&] { ++savedCalls; }));
    findNamed<KitButton>(row.get(), "kb_print_pack")->click();
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(findNamed<QToolButton>(row.get(), "kb_print_pack_settings")->toolTip(),
              "What the print pack contains");
    findNamed<QToolButton>(row.get(), "kb_print_pack_settings")->click();
    // The dialog does not have to be there as soon as the click returns, so the test waits for it
    // to appear before looking for its chips.
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.content() != nullptr; }));
    QTest::mouseClick(findNamed<QPushButton>(w.content(), "kb_print_pack_chip_3"), Qt::LeftButton);
    findNamed<KitButton>(w.content(), "kb_print_pack_cancel")->click();
    // Waits for the dialog to close before reading the settings, so a late write could not be
    // missed. The chosen 3 must be forgotten, with the earlier 1 still stored.
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.content() == nullptr; }));
    EXPECT_EQ(kbtest::wait(InvoicePackSettings::load()).invoiceCopies, 1);
    EXPECT_EQ(savedCalls, 0);

    findNamed<QToolButton>(row.get(), "kb_print_pack_settings")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.content() != nullptr; }));
    QTest::mouseClick(findNamed<QPushButton>(w.content(), "kb_print_pack_chip_0"), Qt::LeftButton);
    findNamed<KitButton>(w.content(), "kb_print_pack_save")->click();
    // The callback marks the end of a successful save, so waiting for it comes before reading the
    // stored value. It must have been called exactly once, for this Save and not for the Cancel
    // before it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return savedCalls == 1; }));
    EXPECT_EQ(kbtest::wait(InvoicePackSettings::load()).invoiceCopies, 0);
}

} // namespace
