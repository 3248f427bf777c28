// The package slip as the packer reads it: who it goes to, the lines with their bins and
// quantities, the total, the signatures and the page footer; always on A4.
#include "harness.h"
#include "pdf_flow_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/package_slip_pdf.h"
#include "retail/print/pdf_flow.h"

#include <gtest/gtest.h>

namespace {

using namespace purchase_docs;
using package_slip_pdf::buildPackageSlipPdf;

// Seeds the business before each test, so the slips have a name to print at the top, which the
// tests expect as Northwind Market.
class PackageSlipPdf : public ::testing::Test {
protected:
    void SetUp() override { seedBusiness(); }
};

// Fixed rather than the current time, so the printed "Mar 5, 2025 14:07" can be compared word for
// word. Its year is also what the slip without a date is checked against.
const QDateTime kWhen(QDate(2025, 3, 5), QTime(14, 7));

// Passes a null document, so the builder makes its own PDF and answers with the bytes, and blocks
// until they are there. The defaults describe a complete slip; a test overrides just the parts it
// wants blank, with std::nullopt for no date.
QByteArray slip(const QString& customer, const QList<PackageSlipLine>& lines,
                const QString& number = QStringLiteral("1042"),
                const QString& shipTo = QStringLiteral("12 Main St\nHalifax, NS"),
                std::optional<QDateTime> when = kWhen)
{
    return kbtest::wait(buildPackageSlipPdf(customer, when, nullptr, number, lines, shipTo));
}

TEST_F(PackageSlipPdf, ASlipListsWhatToPackAndShowsNoPrices)
{
    PURCHASE_DOCS_NEED_POPPLER();
    const QByteArray pdf =
        slip("Ada Lovelace", {{"MUG-L", "Blue mug - Large", 2, {"Aisle 3 / Bin B", "Back room"}},
                              {"", "Tea towel", 1.5, {}}});
    const QString text = layoutText(pdf);
    // The sequence matters because short words repeat: the first "2" after the mug is its
    // quantity, the "2" after "Back room" is the number of the second row. The towel has neither
    // code nor bins, so its name follows the row number directly. The total is 2 + 1.5 = 3.5.
    EXPECT_TRUE(inOrder(text, {"Northwind Market",
                               "1042",
                               "PACKAGE SLIP",
                               "Mar 5, 2025 14:07",
                               "SHIP TO",
                               "Ada Lovelace",
                               "12 Main St",
                               "Halifax, NS",
                               "#",
                               "CODE",
                               "ITEM / WAREHOUSE LOCATION",
                               "QTY",
                               "PACKED",
                               "1",
                               "MUG-L",
                               "Blue mug - Large",
                               "2",
                               "Aisle 3 / Bin B",
                               "Back room",
                               "2",
                               "Tea towel",
                               "1.5",
                               "Total quantity: 3.5",
                               "PACKED BY",
                               "CHECKED BY",
                               "Name \u00B7 Date \u00B7 Signature",
                               "Package slip \u2014 no prices shown. Invoice 1042 travels "
                               "separately.",
                               "Page 1 of 1"}));
    // Searches the whole text, heading and footer included, so a price printed anywhere with a
    // dollar sign fails the test.
    EXPECT_FALSE(text.contains('$'));
    // A4 whatever paper the business's invoices use.
    EXPECT_EQ(pdftest::pageSizes(pdftest::save(pdf, "slip.pdf")).value(0).toSize(),
              QSize(595, 842));
}

TEST_F(PackageSlipPdf, QuantitiesTotalsAndBlanks)
{
    PURCHASE_DOCS_NEED_POPPLER();
    struct Case {
        const char* name;
        QList<double> quantities;
        QStringList rows; // each row's quantity, in order
        QString total;
    };
    // Whole quantities print without decimals, others with up to two: 2 stays "2", while 1234.567
    // is rounded and grouped to "1,234.57".
    for (const Case& c : {Case{"whole and half", {2, 1.5}, {"2", "1.5"}, "3.5"},
                          Case{"thousands, two decimals", {1234.567}, {"1,234.57"}, "1,234.57"}}) {
        SCOPED_TRACE(c.name);
        QList<PackageSlipLine> lines;
        QStringList words;
        for (double q : c.quantities) {
            // The name uses the list size before the append and the expected quantity the size
            // after it, less one, so both mean the same row: for the second quantity, "Item 2" and
            // c.rows[1].
            const QString name = QStringLiteral("Item %1").arg(lines.size() + 1);
            lines.append({QString(), name, q, {}});
            words << name << c.rows[lines.size() - 1];
        }
        words << QStringLiteral("Total quantity: ") + c.total;
        EXPECT_TRUE(inOrder(layoutText(slip("Ada", lines)), words));
    }

    // No customer, no number, no date and an address of blanks.
    const QString bare = layoutText(slip("", {{"", "Mug", 1, {}}}, "", "  \n ", std::nullopt));
    // A blank number and a blank customer each print as "-", and the footer sentence closes up
    // from "Invoice 1042 travels separately." to one without a number.
    EXPECT_TRUE(inOrder(bare, {"Northwind Market", "-", "PACKAGE SLIP", "SHIP TO", "-", "#",
                               "Invoice travels separately."}))
        << bare.toStdString();
    EXPECT_FALSE(bare.contains("2025"));
}

TEST_F(PackageSlipPdf, ALongSlipContinuesWithRowsOnly)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // Sixty rows, each with a bin, are more than one page holds. With a quantity of 1 each, the
    // expected total equals the row count.
    QList<PackageSlipLine> lines;
    for (int i = 1; i <= 60; ++i) {
        lines.append({QStringLiteral("SKU-%1").arg(i),
                      QStringLiteral("Widget %1").arg(i),
                      1,
                      {QStringLiteral("Bin %1").arg(i)}});
    }
    // A form feed ends a page in the extracted text. Skipping empty parts keeps one after the last
    // page from counting as another page.
    const QStringList pages =
        layoutText(slip("Ada", lines)).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // Has to be an assertion that stops the test, since pages[1] is read below.
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("ITEM / WAREHOUSE LOCATION"));
    EXPECT_FALSE(pages[1].contains("ITEM / WAREHOUSE LOCATION"));
    // The closing parts follow the last row and so belong on the last page, wherever the rows
    // happen to break.
    EXPECT_TRUE(inOrder(pages.last(), {"Widget 60", "Total quantity: 60", "CHECKED BY"}));
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(
            inOrder(pages[i], {"Invoice 1042 travels separately.",
                               QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size())}));
    }
}

TEST_F(PackageSlipPdf, IntoAGivenDocumentTheAnswerIsEmpty)
{
    PdfDocument doc;
    // Given a document, the builder draws into it and leaves finishing to the caller, so its own
    // answer carries no bytes.
    const QByteArray answer = kbtest::wait(
        buildPackageSlipPdf("Ada", kWhen, &doc, "1042", {{"", "Mug", 1, {}}}, QString()));
    EXPECT_TRUE(answer.isEmpty());
    // The bytes come from finish() here, which shows the slip did land in the caller's document.
    // Both assertions protect the first() below.
    ASSERT_FALSE(doc.finish().isEmpty());
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_TRUE(doc.pageTexts().first().contains("PACKAGE SLIP"));
}

} // namespace
