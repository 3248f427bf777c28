/*
 * Checks the section where a system print queue is picked, once for documents and once for barcode
 * labels. Both sections read their queues from one shared source but keep separate choices. The
 * test changes that source and presses refresh to see how the list and a stored choice fare when
 * queues come and go.
 */
#include "printer_setup_fixture.h"

#include "retail/print/document_printer_section.h"

#include <QComboBox>
#include <QPushButton>

using namespace setupfix;

namespace {

class DocumentPrinter : public PrinterSetupTest {};

QStringList itemsOf(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
    }
    return out;
}

TEST_F(DocumentPrinter, EachVariantKeepsItsOwnChoiceAndLooksAgainOnRequest)
{
    QStringList queues{"Office_Laser", "Label_Zebra"};
    // Captured by reference, so later changes to queues are what the next refresh sees. It is set
    // before the sections are built, because they fill their lists without a refresh.
    DocumentPrinterSection::setQueueSource([&queues] { return queues; });
    DocumentPrinterSection documents(DocumentPrinterSection::Kind::Document);
    DocumentPrinterSection labels(DocumentPrinterSection::Kind::Label);
    EXPECT_EQ(documents.title(), QStringLiteral("Document printer"));
    EXPECT_EQ(labels.title(), QStringLiteral("Barcode label printer"));
    EXPECT_EQ(documents.refreshButton()->text(), QStringLiteral("Look for printers again"));
    EXPECT_EQ(itemsOf(documents.queues()), (QStringList{"Not chosen", "Office_Laser", "Label_Zebra"}));
    documents.queues()->setCurrentIndex(1);
    // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the test
    // emits it by hand.
    emit documents.queues()->activated(1);
    labels.choose("Label_Zebra");
    kbtest::processEvents();
    EXPECT_EQ(documents.chosen(), QStringLiteral("Office_Laser"));
    EXPECT_EQ(labels.chosen(), QStringLiteral("Label_Zebra"));
    // A queue that went away stays chosen and listed; a new one appears after the refresh.
    queues = {"Label_Zebra", "New_Inkjet"};
    documents.refreshButton()->click();
    EXPECT_EQ(itemsOf(documents.queues()), (QStringList{"Not chosen", "Office_Laser", "Label_Zebra", "New_Inkjet"}));
    EXPECT_EQ(documents.queues()->currentText(), QStringLiteral("Office_Laser"));
    queues.clear();
    labels.refreshButton()->click();
    // With no queues left the first entry changes its text, but the stored "Label_Zebra" is still
    // listed after it.
    EXPECT_EQ(itemsOf(labels.queues()), (QStringList{"No system printers found", "Label_Zebra"}));
}

} // namespace
