// The document and label printer cards of the printer screen, driven as a user would, against
// the stand-in lpstat and lp.

#include "document_printer_fixture.h"
#include "retail/print/document_printer_section.h"
#include "retail/print/retail_pdf_open.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

class PrinterCard : public printfix::CupsToolsTest {
protected:
    // A listing that never ends is reported with EXPECT, since ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<DocumentPrinterSection> open(bool forLabels)
    {
        auto card = std::make_unique<DocumentPrinterSection>(forLabels);
        card->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !card->loading(); }));
        return card;
    }

    // Finds a child by its object name. A missing one is reported under that name, and the null
    // pointer still goes back to the caller.
    template <typename T> static T* part(QWidget* card, const char* name)
    {
        T* found = card->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // isVisibleTo asks whether the part would show if the card did, so the answer does not depend
    // on the window itself. A part that does not exist counts as not shown.
    static bool shows(QWidget* card, const char* name)
    {
        QWidget* w = card->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(card);
    }

    // Reads the store and not the card, so a change the card shows but did not save is noticed.
    DocumentPrinterConfig storedDocs() const
    {
        return DocumentPrinter::stored(DocumentPrinter::kDocumentKey);
    }
};

TEST_F(PrinterCard, FreshCardThenChoosingAndCounting)
{
    auto card = open(false);
    auto* autoPrint = part<QCheckBox>(card.get(), "autoPrint");
    auto* test = part<QPushButton>(card.get(), "test");
    auto* fewer = part<QToolButton>(card.get(), "fewer");
    auto* more = part<QToolButton>(card.get(), "more");
    auto* printer = part<QComboBox>(card.get(), "printer");
    EXPECT_FALSE(autoPrint->isChecked());
    EXPECT_FALSE(autoPrint->isEnabled());
    EXPECT_FALSE(test->isEnabled());
    EXPECT_EQ(part<QLabel>(card.get(), "copies")->text(), "1");
    EXPECT_FALSE(fewer->isEnabled());
    // With nothing stored the box stays without a selection, even though queues are listed.
    EXPECT_EQ(printer->currentIndex(), -1);
    EXPECT_EQ(printer->count(), 4);
    EXPECT_EQ(printer->itemText(0), "Office_Laser");
    EXPECT_EQ(part<QLabel>(card.get(), "autoPrintSubtitle")->text(),
              "Off \u2014 nothing prints unless you tick Invoice or press Print.");

    // Choosing a queue switches automatic printing on, stored at once.
    printer->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the test
    // emits it by hand.
    emit printer->activated(1);
    kbtest::processEvents();
    EXPECT_TRUE(autoPrint->isChecked());
    EXPECT_TRUE(test->isEnabled());
    EXPECT_EQ(part<QLabel>(card.get(), "autoPrintSubtitle")->text(),
              "On \u2014 invoices print on this printer without opening.");
    EXPECT_EQ(storedDocs(), (DocumentPrinterConfig{"brother_HL", true, 1}));

    // Eight clicks lead from 1 to 9, where the button goes off; the last two rounds then find it
    // disabled and do nothing.
    for (int i = 0; i < 10; ++i) {
        if (more->isEnabled()) {
            QTest::mouseClick(more, Qt::LeftButton);
        }
    }
    EXPECT_EQ(part<QLabel>(card.get(), "copies")->text(), "9");
    EXPECT_FALSE(more->isEnabled());
    QTest::mouseClick(fewer, Qt::LeftButton);
    QTest::mouseClick(autoPrint, Qt::LeftButton);
    kbtest::processEvents();
    // One step down from 9 gives 8, and the click on the switch turned printing off; both changes
    // must be stored together.
    EXPECT_EQ(storedDocs(), (DocumentPrinterConfig{"brother_HL", false, 8}));
    // The label card keeps its own choice and shows neither switch nor copies.
    auto labels = open(true);
    // Looked up directly because part() would report the missing widget as a failure, and here it
    // must not exist at all.
    EXPECT_EQ(labels->findChild<QCheckBox*>("autoPrint"), nullptr);
    EXPECT_EQ(labels->findChild<QWidget*>("copies"), nullptr);
    EXPECT_FALSE(labels->config().isChosen());
}

TEST_F(PrinterCard, PrinterThatWentAwayIsNamedAndStillUsable)
{
    // The stored printer is missing from the empty queue list scripted below, so the card must
    // keep a choice that the listing does not confirm.
    storeChoice(DocumentPrinter::kDocumentKey, R"({"printer":"X","enabled":true,"copies":2})");
    cups_tools::Script none;
    none.queues.clear();
    none.defaultQueue.reset();
    script(none);
    auto card = open(false);
    EXPECT_TRUE(shows(card.get(), "noPrinters"));
    EXPECT_FALSE(shows(card.get(), "printer"));
    ASSERT_TRUE(shows(card.get(), "notInstalled"));
    EXPECT_EQ(part<QLabel>(card.get(), "notInstalled")->text(),
              "\"X\" is no longer installed on this computer. Choose another.");
    // A printer missing from the list does not reset the choice: testing stays possible and the
    // switch keeps its stored state.
    EXPECT_TRUE(part<QPushButton>(card.get(), "test")->isEnabled());
    EXPECT_TRUE(part<QCheckBox>(card.get(), "autoPrint")->isChecked());

    // Looking again finds it back.
    cups_tools::Script back;
    back.queues = QStringList{"X", "Office_Laser"};
    script(back);
    // The refresh runs lpstat again, so the new script had to be written before this click.
    QTest::mouseClick(part<QToolButton>(card.get(), "refresh"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !card->loading(); }));
    EXPECT_FALSE(shows(card.get(), "notInstalled"));
    EXPECT_EQ(part<QComboBox>(card.get(), "printer")->currentText(), "X");
}

TEST_F(PrinterCard, TestPagesGoToTheChosenPrinter)
{
    // Four copies and a switched-off printer are stored on purpose: the test page must still go
    // out, and only once.
    storeChoice(DocumentPrinter::kDocumentKey,
                R"({"printer":"Office_Laser","enabled":false,"copies":4})");
    storeChoice(DocumentPrinter::kLabelKey,
                R"({"printer":"Zebra Label","enabled":true,"copies":1})");
    auto docs = open(false);
    QTest::mouseClick(part<QPushButton>(docs.get(), "test"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !docs->testing(); }));
    EXPECT_EQ(part<QLabel>(docs.get(), "result")->text(), "Test page sent to Office_Laser.");
    EXPECT_FALSE(docs->messageIsError());

    auto labels = open(true);
    QTest::mouseClick(part<QPushButton>(labels.get(), "test"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !labels->testing(); }));
    EXPECT_EQ(labels->message(), std::optional<QString>("Test page sent to Zebra Label."));

    const QList<cups_tools::RecordedJob> sent = jobs();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].argv.mid(0, 4), (QStringList{"-d", "Office_Laser", "-n", "1"}));
    // Five arguments are -d, the name, -n, the count and the file, so a document page carries no
    // scaling option.
    EXPECT_EQ(sent[0].argv.size(), 5);
    // Sizes are in points, 72 to the inch: 612 x 792 is 8.5 by 11 inches, and the label's 144 x 72
    // is 2 by 1.
    EXPECT_EQ(printfix::pdfPageSize(sent[0].file), "612 x 792");
    // The font may join "ffi" into one ligature glyph.
    const QString page = printfix::popplerOutput("pdftotext", {}, sent[0].file)
                             .simplified()
                             .replace(QChar(0xFB03), "ffi");
    EXPECT_TRUE(page.startsWith("Test page Printer: Office_Laser Printed: 20"))
        << page.toStdString();
    EXPECT_TRUE(page.endsWith(
        "If you can read this, invoices will print here without anything opening on screen."))
        << page.toStdString();
    EXPECT_EQ(sent[1].argv.mid(0, 6),
              (QStringList{"-d", "Zebra Label", "-n", "1", "-o", "print-scaling=none"}));
    EXPECT_EQ(printfix::pdfPageSize(sent[1].file), "144 x 72");
    EXPECT_EQ(printfix::popplerOutput("pdftotext", {}, sent[1].file).simplified(),
              "Label test Zebra Label 123456789012");
    EXPECT_TRUE(QFileInfo(sent[1].argv.last()).fileName().startsWith("printer-test-"));
    // The mode was recorded while lp ran: the temporary file is open to its owner alone, and it is
    // gone once the test has ended.
    EXPECT_EQ(sent[1].mode, 0600);
    EXPECT_FALSE(QFile::exists(sent[1].argv.last()));

    // A refusal is shown as an error; a new change clears it.
    cups_tools::Script refuse;
    refuse.lpExit = 1;
    script(refuse);
    QTest::mouseClick(part<QPushButton>(docs.get(), "test"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !docs->testing(); }));
    EXPECT_EQ(docs->message(), std::optional<QString>("The printer refused the document."));
    EXPECT_TRUE(docs->messageIsError());
    // Any change to the choice will do; here the copies go from 4 to 5.
    QTest::mouseClick(part<QToolButton>(docs.get(), "more"), Qt::LeftButton);
    EXPECT_EQ(docs->message(), std::nullopt);
    EXPECT_FALSE(shows(docs.get(), "result"));
}

TEST_F(PrinterCard, ClosingDuringATestDropsTheResult)
{
    storeChoice(DocumentPrinter::kDocumentKey,
                R"({"printer":"Office_Laser","enabled":true,"copies":1})");
    cups_tools::Script hang;
    hang.lpHangs = true;
    script(hang);
    // lp hangs, so only this short print limit ends the job; the listing keeps its ten seconds for
    // open().
    useLimits(std::chrono::seconds(10), std::chrono::milliseconds(300));
    auto card = open(false);
    QTest::mouseClick(part<QPushButton>(card.get(), "test"), Qt::LeftButton);
    // No events have run since the click, so the card must mark itself busy at once and block a
    // second test.
    EXPECT_TRUE(card->testing());
    EXPECT_FALSE(part<QPushButton>(card.get(), "test")->isEnabled());
    // Without this wait stillRunning("lp") could be false simply because lp had not started, and
    // the check below would prove nothing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return cups_tools::lastPid(state, "lp").has_value(); }));
    // The card is destroyed while its job runs, so the result arrives with no card left to show
    // it.
    card.reset();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !stillRunning("lp"); }));
    // The condition is never true: this only keeps events running for 200 ms, giving late
    // callbacks time to run and the temporary PDF time to be removed.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    QDirIterator left(retail_pdf_open::privateFolder(), QDir::Files);
    EXPECT_FALSE(left.hasNext());
}

} // namespace
