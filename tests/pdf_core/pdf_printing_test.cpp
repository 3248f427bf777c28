// Silent printing of finished PDFs: which printer, how many copies, what the caller is told, and
// that the print file never outlives the print (through the stand-in lpstat and lp).

#include "document_printer_fixture.h"
#include "retail/print/retail_pdf_open.h"

#include <QDirIterator>

namespace {

using retail_pdf_open::lastPrintMessage;
using retail_pdf_open::printPdfDocument;
using retail_pdf_open::RetailPrintOutcome;
using retail_pdf_open::RetailPrintResult;

class PdfPrinting : public printfix::CupsToolsTest {
protected:
    // The files left in the folder print files are written to.
    QStringList leftOver() const
    {
        QStringList out;
        // Hidden files are listed too, so a leftover whose name starts with a dot is not missed.
        // Folders below this one are not searched.
        QDirIterator it(retail_pdf_open::privateFolder(), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            out << it.next();
        }
        return out;
    }

    RetailPrintResult print(const QString& name, bool automatic = false)
    {
        // The name is part of the bytes, so a test can tell from what lp received which document
        // it was.
        const QByteArray pdf = "%PDF-1.4 " + name.toUtf8();
        return kbtest::wait(printPdfDocument(pdf, name, automatic));
    }
};

TEST_F(PdfPrinting, ChosenPrinterGetsItsCopiesAndTheDefaultOne)
{
    storeChoice(DocumentPrinter::kDocumentKey,
                R"({"printer":"brother_HL","enabled":false,"copies":3})");
    // Switched off: an automatic print is skipped, the user's own print goes to that printer.
    const RetailPrintResult automatic = print("Invoice 1001", true);
    // Skipping is an outcome of its own, not a failure, and the reason is left in
    // lastPrintMessage().
    EXPECT_EQ(automatic.outcome, RetailPrintOutcome::skipped);
    EXPECT_EQ(lastPrintMessage(), "The document printer is switched off.");
    EXPECT_TRUE(jobs().isEmpty());

    // The slash and the colon are there to show how a name that does not suit a file is treated.
    const RetailPrintResult printed = print("Invoice 1001/A:2");
    EXPECT_EQ(printed.outcome, RetailPrintOutcome::printed);
    EXPECT_EQ(lastPrintMessage(), "brother_HL");
    ASSERT_EQ(jobs().size(), 1);
    const QStringList argv = jobs().first().argv;
    ASSERT_EQ(argv.size(), 5);
    // The queue and the stored count of 3 go to lp as options, with the print file as the fifth
    // and last argument.
    EXPECT_EQ(argv.mid(0, 4), (QStringList{"-d", "brother_HL", "-n", "3"}));
    EXPECT_EQ(QFileInfo(argv[4]).absolutePath(), retail_pdf_open::privateFolder());
    // The slash and the colon have become underscores; what follows the dash is left open here.
    EXPECT_TRUE(QFileInfo(argv[4]).fileName().startsWith("Invoice 1001_A_2-"))
        << argv[4].toStdString();
    // Only the file name is changed: the content arrives byte for byte as it was handed in.
    EXPECT_EQ(jobs().first().file, "%PDF-1.4 Invoice 1001/A:2");
    // Written for this user only, and gone once lp answered.
    EXPECT_EQ(jobs().first().mode, 0600);
    EXPECT_FALSE(QFile::exists(argv[4]));

    // Nothing chosen (a name of spaces): the system default, one copy whatever is stored.
    storeChoice(DocumentPrinter::kDocumentKey, R"({"printer":"   ","enabled":true,"copies":5})");
    // An automatic print needs a chosen printer and does not fall back to the default. The same
    // document printed by the user does, as the next print shows.
    EXPECT_EQ(print("Invoice 1002", true).outcome, RetailPrintOutcome::skipped);
    EXPECT_EQ(lastPrintMessage(), "No document printer has been chosen.");
    const RetailPrintResult fallback = print("Invoice 1002");
    EXPECT_EQ(fallback.outcome, RetailPrintOutcome::printed);
    // The detail names the queue that was really used, which the caller could not know from the
    // stored choice.
    EXPECT_EQ(fallback.detail, "Office_Laser");
    EXPECT_EQ(lastPrintMessage(), "Office_Laser");
    ASSERT_EQ(jobs().size(), 2);
    EXPECT_EQ(jobs()[1].argv.mid(0, 4), (QStringList{"-d", "Office_Laser", "-n", "1"}));
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(' ').toStdString();
}

TEST_F(PdfPrinting, ComputerWithoutPrintersOrWithoutDefaultFails)
{
    // One computer has no queues at all, the other has two but no default. With no printer chosen,
    // both end in the same message, so queues alone are not enough.
    const struct {
        QStringList queues;
        std::optional<QString> defaultQueue;
    } computers[] = {{{}, std::nullopt}, {{"brother_HL", "zebra_GK420"}, std::nullopt}};
    for (const auto& c : computers) {
        cups_tools::Script s;
        s.queues = c.queues;
        s.defaultQueue = c.defaultQueue;
        script(s);
        const RetailPrintResult got = print("Statement 7");
        EXPECT_EQ(got.outcome, RetailPrintOutcome::failed);
        EXPECT_EQ(lastPrintMessage(), "This computer has no printer set up. Add one in Printers.");
    }
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_TRUE(leftOver().isEmpty());
}

TEST_F(PdfPrinting, SecondPrintOfOneNameWhileTheFirstRunsIsSkipped)
{
    storeChoice(DocumentPrinter::kDocumentKey,
                R"({"printer":"Office_Laser","enabled":true,"copies":1})");
    // Started but not waited for, so this name is still taken when it is asked for again.
    auto first = printPdfDocument("%PDF-1.4", "Invoice pack INV-7");
    const RetailPrintResult second = print("Invoice pack INV-7");
    // Documents are told apart by name, not by content: the two calls hand over different bytes
    // and the second is skipped all the same.
    EXPECT_EQ(second.outcome, RetailPrintOutcome::skipped);
    EXPECT_EQ(second.detail, "Already printing this; one copy is on its way.");
    // Another document prints beside it.
    EXPECT_EQ(print("Invoice pack INV-8").outcome, RetailPrintOutcome::printed);
    EXPECT_EQ(kbtest::wait(std::move(first)).outcome, RetailPrintOutcome::printed);
    // Once the first print has ended its name is free again, so printing the same document later
    // is no duplicate.
    EXPECT_EQ(print("Invoice pack INV-7").outcome, RetailPrintOutcome::printed);
    // INV-7, INV-8 and INV-7 again; the skipped print never became a job.
    EXPECT_EQ(jobs().size(), 3);
}

TEST_F(PdfPrinting, RefusedAndHungJobsFailAndLeaveNothingBehind)
{
    storeChoice(DocumentPrinter::kDocumentKey,
                R"({"printer":"Office_Laser","enabled":true,"copies":2})");
    cups_tools::Script refuse;
    // An exit code other than 0 from lp counts as the printer refusing the document.
    refuse.lpExit = 1;
    script(refuse);
    const RetailPrintResult refused = print("Invoice 1003");
    EXPECT_EQ(refused.outcome, RetailPrintOutcome::failed);
    EXPECT_EQ(lastPrintMessage(), "The printer refused the document.");
    EXPECT_TRUE(
        kbtest::logged("[RETAIL_PDF] silent print failed: The printer refused the document."));

    cups_tools::Script hang;
    hang.lpHangs = true;
    script(hang);
    // The 400 milliseconds are the limit for lp, which the message below gives as 0.4 s. It is
    // short so that the test does not wait long for a job that never ends.
    useLimits(std::chrono::seconds(10), std::chrono::milliseconds(400));
    const RetailPrintResult hung = print("Invoice 1004");
    EXPECT_EQ(hung.outcome, RetailPrintOutcome::failed);
    EXPECT_EQ(lastPrintMessage(),
              "Could not reach the printer: lp did not finish in 0.4 s; the job may still print");
    // Shows that lp was really started; without this the next check would also pass if nothing had
    // run.
    ASSERT_TRUE(cups_tools::lastPid(state, "lp"));
    EXPECT_FALSE(stillRunning("lp"));
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(' ').toStdString();
    // The same name prints again once the hung job is over.
    script(cups_tools::Script{});
    EXPECT_EQ(print("Invoice 1004").outcome, RetailPrintOutcome::printed);
}

TEST_F(PdfPrinting, UnwritablePrintFileFailsBeforeAnyPrinter)
{
    storeChoice(DocumentPrinter::kDocumentKey,
                R"({"printer":"Office_Laser","enabled":true,"copies":1})");
    // The printer is chosen and switched on, so what stops this print is saving its file.
    const RetailPrintResult got = print("../escape");
    EXPECT_EQ(got.outcome, RetailPrintOutcome::failed);
    EXPECT_EQ(lastPrintMessage(), "The document could not be saved for printing.");
    EXPECT_TRUE(kbtest::loggedContaining("[RETAIL_PDF] write failed: "));
    // No job at all: the file is written before lp is called, and a failure there ends the print.
    EXPECT_TRUE(jobs().isEmpty());
}

} // namespace
