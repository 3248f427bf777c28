// The stored printer choices, the system's queues through lpstat and print jobs through lp (the
// stand-ins of peers/cups_tools).

#include "document_printer_fixture.h"

#include <QTemporaryFile>

namespace {

using printfix::CupsToolsTest;

TEST(DocumentPrinterChoice, StoredTextReadsLeniently)
{
    // Text that is not a JSON object gives the default choice. Copies lose their fraction and are
    // held to 1 through 9: 2.7 gives 2, 12 gives 9, -2.7 gives 1, and 1e300 gives 9 although no
    // int can hold it. Quoted copies fall back to 1, and of these values only a real JSON true
    // enables printing. A numeric printer becomes text, and spaces around a name stay.
    const struct {
        const char* stored;
        const char* printer;
        bool enabled;
        int copies;
    } cases[] = {
        {"", "", false, 1},
        {"{}", "", false, 1},
        {"[]", "", false, 1},
        {"junk", "", false, 1},
        {"\"Office_Laser\"", "", false, 1},
        {R"({"printer":"Office_Laser","enabled":true,"copies":3})", "Office_Laser", true, 3},
        {R"({"copies":0})", "", false, 1},
        {R"({"copies":12})", "", false, 9},
        {R"({"copies":2.7})", "", false, 2},
        {R"({"copies":-2.7})", "", false, 1},
        {R"({"copies":1e300})", "", false, 9},
        {R"({"copies":"3"})", "", false, 1},
        {R"({"printer":42})", "42", false, 1},
        {R"({"printer":null,"enabled":"true"})", "", false, 1},
        {R"({"printer":" Front Desk ","enabled":1})", " Front Desk ", false, 1},
    };
    for (const auto& c : cases) {
        // Adds the stored text to a failure message, which would otherwise show only the differing
        // values.
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(kbtest::wait(kbtest::prefs().setString(DocumentPrinter::kLabelKey, c.stored)));
        const DocumentPrinterConfig got = kbtest::wait(DocumentPrinter::loadLabel());
        EXPECT_EQ(got.printerName, c.printer);
        EXPECT_EQ(got.enabled, c.enabled);
        EXPECT_EQ(got.copies, c.copies);
    }
}

TEST(DocumentPrinterChoice, OnlyANamedPrinterPrintsAutomaticallyAndChoicesKeepApart)
{
    // A name of spaces counts as no choice, so enabled alone must not start automatic printing.
    const DocumentPrinterConfig blank{QStringLiteral("   "), true, 2};
    EXPECT_FALSE(blank.isChosen());
    EXPECT_FALSE(blank.printsAutomatically());
    EXPECT_TRUE(blank.copyWith(QStringLiteral("Office_Laser")).printsAutomatically());
    EXPECT_FALSE(blank.copyWith(QStringLiteral("Office_Laser"), false).printsAutomatically());
    // copyWith keeps 12 as given; the limit of 9 seen above belongs to reading stored text.
    EXPECT_EQ(blank.copyWith(std::nullopt, std::nullopt, 12).copies, 12);

    const DocumentPrinterConfig docs{QStringLiteral("Office Laser"), true, 4};
    const DocumentPrinterConfig labels{QStringLiteral("Zebra Label"), true, 1};
    // Both choices are saved before either is loaded, so a shared key would show up as the label
    // choice replacing the document one.
    ASSERT_TRUE(kbtest::wait(DocumentPrinter::save(docs)));
    ASSERT_TRUE(kbtest::wait(DocumentPrinter::saveLabel(labels)));
    EXPECT_EQ(kbtest::wait(DocumentPrinter::load()), docs);
    EXPECT_EQ(kbtest::wait(DocumentPrinter::loadLabel()), labels);
    EXPECT_EQ(kbtest::prefs().getString(DocumentPrinter::kDocumentKey).value_or(QString()),
              R"({"copies":4,"enabled":true,"printer":"Office Laser"})");
}

TEST_F(CupsToolsTest, QueuesComeInDisplayOrderWithTheirDefault)
{
    cups_tools::Script s;
    // Six entries give four printers: the empty and the blank name are dropped, and the padded one
    // is trimmed.
    s.queues =
        QStringList{"Save_as_PDF", "zebra_GK420", "", "  brother_HL  ", "   ", "Office_Laser"};
    s.defaultQueue = QStringLiteral("Office_Laser");
    script(s);
    const QList<SystemPrinter> listed = kbtest::wait(DocumentPrinter::listSystemPrinters());
    // The default comes first, then the other paper queues, then the virtual one.
    EXPECT_EQ(listed, (QList<SystemPrinter>{{"Office_Laser", true},
                                            {"brother_HL", false},
                                            {"zebra_GK420", false},
                                            {"Save_as_PDF", false}}));
    EXPECT_EQ(kbtest::wait(DocumentPrinter::systemDefault()),
              std::optional<QString>("Office_Laser"));

    // A virtual default still follows every paper queue.
    s.defaultQueue = QStringLiteral("Save_as_PDF");
    script(s);
    // Being virtual outweighs being the default. Names sort without regard to case: by plain
    // character codes "Office_Laser" would come before "brother_HL".
    EXPECT_EQ(kbtest::wait(DocumentPrinter::listSystemPrinters()),
              (QList<SystemPrinter>{{"brother_HL", false},
                                    {"Office_Laser", false},
                                    {"zebra_GK420", false},
                                    {"Save_as_PDF", true}}));

    // "no system default destination" has no colon: nothing is the default.
    s.defaultQueue.reset();
    script(s);
    const QList<SystemPrinter> none = kbtest::wait(DocumentPrinter::listSystemPrinters());
    // Checked first because none_of is also true for an empty list.
    ASSERT_EQ(none.size(), 4);
    EXPECT_TRUE(
        std::none_of(none.begin(), none.end(), [](const SystemPrinter& p) { return p.isDefault; }));
    EXPECT_EQ(kbtest::wait(DocumentPrinter::systemDefault()), std::nullopt);

    // The queue name has a colon of its own, so the default is everything after the first colon of
    // the line, with the trailing space trimmed.
    EXPECT_EQ(
        DocumentPrinter::parseQueues("ipp:one\n", "system default destination: ipp:one ").value(0),
        (SystemPrinter{"ipp:one", true}));
    EXPECT_TRUE(SystemPrinter{"Microsoft OneNote"}.isVirtual());
    EXPECT_TRUE(SystemPrinter{"Office FAX"}.isVirtual());
    EXPECT_FALSE(SystemPrinter{"Office_Laser"}.isVirtual());
}

TEST_F(CupsToolsTest, ListingThatCannotRunOrHangsIsEmptyAndLeavesNothingRunning)
{
    // Only the lpstat path is wrong here. A tool that cannot start gives an empty list and a log
    // line, not an error for the caller.
    DocumentPrinter::setTools({kbtest::home() + "/no-such-lpstat", cups_tools::lpProgram()});
    EXPECT_TRUE(kbtest::wait(DocumentPrinter::listSystemPrinters()).isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining("[DOC_PRINTER] listing failed: "));

    cups_tools::Script s;
    s.lpstatHangs = true;
    script(s);
    useLimits(std::chrono::milliseconds(300), std::chrono::seconds(60));
    // Drops the lines of the first failure, so the next check sees only what the hanging run
    // logged.
    kbtest::clearLogs();
    EXPECT_EQ(kbtest::wait(DocumentPrinter::systemDefault()), std::nullopt);
    EXPECT_TRUE(kbtest::logged("[DOC_PRINTER] listing failed: lpstat did not finish in 0.3 s"))
        << kbtest::logs().join('\n').toStdString();
    // There is no wait here: the process must be ended and collected before the result arrives,
    // since a killed but uncollected process still answers signal 0.
    EXPECT_FALSE(stillRunning("lpstat"));
}

TEST_F(CupsToolsTest, JobArgumentsPassAsTheyAre)
{
    QTemporaryFile pdf(kbtest::home() + "/label-XXXXXX.pdf");
    ASSERT_TRUE(pdf.open());
    pdf.write("%PDF-1.4 label");
    pdf.flush();
    const SilentPrintResult label =
        kbtest::wait(DocumentPrinter::printPdfFile(pdf.fileName(), "Zebra Label", 3, true));
    EXPECT_EQ(label.printer, "Zebra Label");
    EXPECT_EQ(label.error, std::nullopt);
    const int copies[] = {0, 12};
    for (const int n : copies) {
        // The shell characters must arrive inside one argument, which shows that no shell splits
        // or runs the name.
        kbtest::wait(DocumentPrinter::printPdfFile(pdf.fileName(), "Office_Laser; rm -rf ~", n));
    }
    const QList<cups_tools::RecordedJob> sent = jobs();
    ASSERT_EQ(sent.size(), 3);
    // The last parameter, true for a label, adds the print-scaling option; the call that omits it
    // sends no -o at all.
    EXPECT_EQ(sent[0].argv, (QStringList{"-d", "Zebra Label", "-n", "3", "-o", "print-scaling=none",
                                         pdf.fileName()}));
    EXPECT_EQ(sent[0].file, "%PDF-1.4 label");
    EXPECT_EQ(sent[1].argv,
              (QStringList{"-d", "Office_Laser; rm -rf ~", "-n", "1", pdf.fileName()}));
    // Index 3 is the value after -n, where 12 copies became 9; the 0 above became 1.
    EXPECT_EQ(sent[2].argv.value(3), "9");
}

TEST_F(CupsToolsTest, RefusalsAndUnreachableToolsSayWhy)
{
    // Blank error output, even with spaces and a line break, gives the general sentence; other
    // output is passed on trimmed.
    const struct {
        int exit;
        const char* stderrText;
        const char* error;
    } refusals[] = {{1, "", "The printer refused the document."},
                    {1, "  \n", "The printer refused the document."},
                    {2, "  lp: The printer or class does not exist.\n",
                     "lp: The printer or class does not exist."}};
    for (const auto& r : refusals) {
        cups_tools::Script s;
        s.lpExit = r.exit;
        s.lpStderr = r.stderrText;
        script(s);
        const SilentPrintResult got =
            kbtest::wait(DocumentPrinter::printPdfFile("/tmp/x.pdf", "Office_Laser"));
        EXPECT_EQ(got.error, std::optional<QString>(r.error));
    }
    DocumentPrinter::setTools({cups_tools::lpstatProgram(), kbtest::home() + "/no-such-lp"});
    const SilentPrintResult missing =
        kbtest::wait(DocumentPrinter::printPdfFile("/tmp/x.pdf", "Office_Laser"));
    ASSERT_TRUE(missing.error);
    // Only the start is compared, because the rest describes the failed start and can differ
    // between systems.
    EXPECT_TRUE(missing.error->startsWith("Could not reach the printer: "))
        << missing.error->toStdString();
}

} // namespace
