// Label PDFs: where labels land on sheets and rolls, what each field prints, and every barcode
// kind read back by a scanner from the page drawn at 300 dpi, with the warnings of those that
// could not be printed as designed.
#include "document_printer_fixture.h"
#include "harness.h"
#include "label_fixture.h"
#include "retail/print/label_pdf.h"

#include <QDate>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The builders here make small stocks, designs and items, and the tests pass them through
// buildLabelsPdf, save the bytes as a PDF and read that file back as words, page sizes or a 300
// dpi image. A label's place is judged by turning a word's page coordinates back into a grid
// position, while barcodes are judged by what a scanner reads and by the share of ink. Warnings,
// counts and errors come straight from the render result. The last test sends finished bytes on to
// printLabelsPdf and inspects the recorded print job. The sheet built first holds 5 x 13 = 65
// labels, positions 0 to 64.
LabelStock sheet5x13()
{
    LabelStock s;
    s.media = LabelMedia::sheet;
    s.lw = 38.1;
    s.lh = 21.2;
    s.cols = 5;
    s.rows = 13;
    s.pw = 210;
    s.ph = 297;
    s.ml = 4.7;
    s.mt = 10.7;
    s.gx = 2.5;
    return s;
}

// A design that prints the product name only.
LabelTemplate nameOnly()
{
    LabelTemplate t;
    LabelField f;
    f.type = LabelFieldType::productName;
    f.w = 1;
    f.h = 1;
    f.fontSize = 8;
    t.fields = {f};
    return t;
}

// Names run L01, L02 and so on, padded to two digits, so a word tells which item it came from.
// Copies keep their default, which prints one label per item: 60 items give a labelCount of 60.
QList<LabelItem> numbered(int count)
{
    QList<LabelItem> items;
    for (int i = 1; i <= count; ++i) {
        LabelItem item;
        item.productName = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
        items << item;
    }
    return items;
}

// Waits for the asynchronous build to finish, so the tests can treat it as a plain call. The shop
// name is fixed because none of the designs rendered through here print it.
LabelRenderResult render(const QList<LabelItem>& items, int skip, const LabelStock& stock,
                         const LabelTemplate& design)
{
    return kbtest::wait(buildLabelsPdf(QStringLiteral("Corner Shop"), items, skip, stock, design));
}

// The position (from 0) of the label whose top-left area holds the word.
int positionOf(const labeltest::Word& w, const LabelStock& s)
{
    const int column = int((w.x - mm(s.ml)) / mm(s.lw + s.gx));
    const int row = int((w.y - mm(s.mt)) / mm(s.lh + s.gy));
    return row * s.cols + column;
}

// Asks for pdftotext before each test, since the checks depend on text read back from the saved
// PDF.
class LabelPdf : public ::testing::Test {
protected:
    void SetUp() override { PDF_NEED_TOOL("pdftotext"); }
};

// A skip of 7 leaves 65 - 7 = 58 places on the first sheet, so L01 to L58 take positions 7 to 64.
// L59 and L60 start the second sheet at 0 and 1, because the skip applies to the first sheet
// alone.
TEST_F(LabelPdf, SkipFillsTheRestOfTheFirstSheet)
{
    const LabelStock stock = sheet5x13();
    const LabelRenderResult r = render(numbered(60), 7, stock, nameOnly());
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.labelCount, 60);
    EXPECT_TRUE(r.warnings.isEmpty());
    const QString pdf = pdftest::save(r.bytes, QStringLiteral("label_skip7.pdf"));
    const QList<labeltest::Word> all = labeltest::words(pdf);
    const auto one = labeltest::wordsOnPage(all, 1);
    const auto two = labeltest::wordsOnPage(all, 2);
    // The sizes are asserted, not just expected, because the lines below index into both lists.
    ASSERT_EQ(one.size(), 58);
    ASSERT_EQ(two.size(), 2);
    // An empty third page guards against a trailing sheet being filled after the last label.
    EXPECT_TRUE(labeltest::wordsOnPage(all, 3).isEmpty());
    EXPECT_EQ(one.first().text, QStringLiteral("L01"));
    EXPECT_EQ(positionOf(one.first(), stock), 7);
    EXPECT_EQ(positionOf(one.last(), stock), 64);
    EXPECT_EQ(two[0].text, QStringLiteral("L59"));
    EXPECT_EQ(positionOf(two[0], stock), 0);
    EXPECT_EQ(positionOf(two[1], stock), 1);
    // A4 in whole points: 210 mm is about 595 and 297 mm about 842.
    EXPECT_EQ(pdftest::pageSizes(pdf).value(0).toSize(), QSize(595, 842));

    // A skip of a whole sheet or more leaves only the last position.
    const LabelRenderResult far = render(numbered(3), 200, stock, nameOnly());
    const auto farWords =
        labeltest::words(pdftest::save(far.bytes, QStringLiteral("label_skip200.pdf")));
    ASSERT_EQ(labeltest::wordsOnPage(farWords, 1).size(), 1);
    EXPECT_EQ(positionOf(farWords[0], stock), 64);
    EXPECT_EQ(labeltest::wordsOnPage(farWords, 2).size(), 2);
}

// Each feed of this roll is a page with two labels side by side: 1 + 50 + 2 + 50 + 1 = 104 mm.
// Copies of 2, 0 and 3 make five labels, so three pages, the last half filled. The skip of 3
// passed to the render must leave the first label at position 0.
TEST_F(LabelPdf, RollIgnoresSkipAndCopiesRepeatOrDropItems)
{
    LabelStock roll;
    roll.media = LabelMedia::roll;
    roll.lw = 50;
    roll.lh = 25;
    roll.cols = 2;
    roll.rows = 1;
    roll.pw = 104;
    roll.ph = 25;
    roll.ml = 1;
    roll.gx = 2;
    QList<LabelItem> items = numbered(3);
    items[0].copies = 2;
    items[1].copies = 0; // prints nothing and shifts nothing
    items[2].copies = 3;
    const LabelRenderResult r = render(items, 3, roll, nameOnly());
    EXPECT_EQ(r.labelCount, 5);
    const QString pdf = pdftest::save(r.bytes, QStringLiteral("label_roll.pdf"));
    ASSERT_EQ(pdftest::pageSizes(pdf).size(), 3);
    EXPECT_NEAR(pdftest::pageSizes(pdf).value(0).width(), mm(104), 0.5);
    const QList<labeltest::Word> all = labeltest::words(pdf);
    // Page, position and name are joined into one string per label, so a single comparison covers
    // order, placement and the absence of L02.
    QStringList order;
    for (const labeltest::Word& w : all) {
        order << QStringLiteral("%1:%2:%3").arg(w.page).arg(positionOf(w, roll)).arg(w.text);
    }
    EXPECT_EQ(order, (QStringList{"1:0:L01", "1:1:L01", "2:0:L03", "2:1:L03", "3:0:L03"}));

    for (LabelItem& item : items) {
        item.copies = 0;
    }
    // Nothing to print is a valid result, not a failure: no bytes, no warnings and no error. A
    // caller has to look at labelCount or the bytes, as the error stays empty.
    const LabelRenderResult none = render(items, 0, roll, nameOnly());
    EXPECT_EQ(none.labelCount, 0);
    EXPECT_TRUE(none.bytes.isEmpty());
    EXPECT_TRUE(none.warnings.isEmpty());
    EXPECT_TRUE(none.error.isEmpty());

    // A stock without columns has no position to print on, so the build reports an error and
    // returns no bytes, in contrast to the empty job above.
    roll.cols = 0;
    const LabelRenderResult refused = render(numbered(2), 0, roll, nameOnly());
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_TRUE(refused.bytes.isEmpty());
}

// Calls labelFieldText directly for the exact strings, then renders one label to see that the date
// reaches the page.
TEST_F(LabelPdf, FieldTextsFollowTheirTypes)
{
    LabelItem item;
    item.productName = QStringLiteral("Basmati Rice 5kg");
    item.barcode = QStringLiteral(" 8901234567890 ");
    item.brand = QStringLiteral("Tilda");
    item.price = 9.99;
    item.mrp = 0;
    item.batch = QStringLiteral("LOT-123");
    // Every call sets the custom text, even for types that ignore it, so a type that wrongly
    // picked it up would show. The item is captured by reference and shared by all calls.
    const auto text = [&](LabelFieldType type, const QString& prefix = {}) {
        LabelField f;
        f.type = type;
        f.prefix = prefix;
        f.text = QStringLiteral("  Fresh today ");
        return labelFieldText(f, item, QStringLiteral("Corner Shop"), QStringLiteral("05/03/2026"));
    };
    EXPECT_EQ(text(LabelFieldType::price, QStringLiteral("Now ")), QStringLiteral("Now $9.99"));
    // The prefix is joined as given, with no space added: "Rs" gives "Rs$9.99", while "Now "
    // brings its own space.
    EXPECT_EQ(text(LabelFieldType::price, QStringLiteral("Rs")), QStringLiteral("Rs$9.99"));
    // An MRP of 0 counts as no value, so only the prefix is left and its trailing space is
    // trimmed. Without a prefix the field is empty.
    EXPECT_EQ(text(LabelFieldType::mrp, QStringLiteral("MRP ")), QStringLiteral("MRP"));
    EXPECT_EQ(text(LabelFieldType::mrp), QString());
    // The SKU field takes its text from the barcode, with the surrounding spaces removed.
    EXPECT_EQ(text(LabelFieldType::sku), QStringLiteral("8901234567890"));
    EXPECT_EQ(text(LabelFieldType::customText), QStringLiteral("Fresh today"));
    EXPECT_EQ(text(LabelFieldType::businessName), QStringLiteral("Corner Shop"));
    EXPECT_EQ(text(LabelFieldType::packedDate), QStringLiteral("05/03/2026"));
    EXPECT_EQ(text(LabelFieldType::variation), QString());

    // In the PDF: the packed date is today's, and a border only when asked.
    kbtest::clock().setWallTime(QDateTime(QDate(2027, 1, 1), QTime(9, 30)));
    LabelTemplate design;
    LabelField date;
    date.type = LabelFieldType::packedDate;
    date.w = 1;
    design.fields = {date};
    LabelStock one;
    one.lw = one.pw = 50;
    one.lh = one.ph = 30;
    one.cols = one.rows = 1;
    const LabelRenderResult r = render({item}, 0, one, design);
    const QString pdf = pdftest::save(r.bytes, QStringLiteral("label_date.pdf"));
    // The date comes from the test clock set above, not from an argument: buildLabelsPdf is given
    // no date.
    EXPECT_TRUE(pdftest::pageTexts(pdf).value(0).contains(QStringLiteral("01/01/2027")));
}

// One row of the barcode table: the input, and what must come back from the scanner, the warnings
// and the page text. The scanned value has the form "KIND:data", so it checks the symbology as
// well as the digits.
struct CodeCase {
    LabelSymbology symbology;
    QString number;
    QString scanned; // what the scanner reads; empty: nothing
    QString warning; // empty: none
    bool textShown;  // the number appears as text on the page
};

// Three outcomes are covered. A number that suits its kind is encoded, with a missing check digit
// added: 890123456789 becomes 8901234567890. One of the wrong length or with non-digits falls back
// to Code 128 and warns. One of the right form that the encoder refuses is printed as text and
// warns.
TEST_F(LabelPdf, EveryBarcodeKindScansOrWarns)
{
    LABEL_NEED_SCANNER();
    using S = LabelSymbology;
    // Stands for any refused number, not just a bad check digit: the UPC-E row with number system
    // 9 uses it too. The loop also compares against it to choose which ink limit applies.
    const QString wrongCheck = label_warning::kNotEncoded;
    const QList<CodeCase> cases = {
        {S::ean13, "890123456789", "EAN-13:8901234567890", {}, true},
        {S::ean13, "8901234567890", "EAN-13:8901234567890", {}, true},
        {S::ean13, "8901234567891", {}, wrongCheck, true},
        {S::ean13, "8901234567", "CODE-128:8901234567",
         "EAN-13 needs 12 digits (this has 10) — printed as Code 128 instead", true},
        {S::ean8, "9638507", "EAN-8:96385074", {}, true},
        // The scanner reports UPC codes in their EAN-13 form (a leading 0; UPC-E expanded).
        {S::upcA, "03600029145", "EAN-13:0036000291452", {}, true},
        {S::upcA, "036000291452", "EAN-13:0036000291452", {}, true},
        {S::upcE, "0123456", "EAN-13:0012345000065", {}, true},
        // Number system 9 is not UPC-E: zint would quietly print another number.
        {S::upcE, "9234567", {}, wrongCheck, true},
        {S::upcE, "12345", "CODE-128:12345",
         "UPC-E needs 7 digits (this has 5) — printed as Code 128 instead", true},
        {S::itf14, "1234567890123", "I2/5:12345678901231", {}, true},
        {S::itf14, "12-4567890123", "CODE-128:12-4567890123",
         "ITF-14 needs 13 digits and this is not numeric — printed as Code 128 instead", true},
        {S::code128, "SKU-778/b", "CODE-128:SKU-778/b", {}, true},
        {S::code39, "abc-12", "CODE-39:ABC-12", {}, true},
        {S::code93, "TEA-42", "CODE-93:TEA-42", {}, true},
        {S::codabar, "40156", "Codabar:A40156B", {}, true},
        {S::qr, "https://shop.example/p/42", "QR-Code:https://shop.example/p/42", {}, false},
        // This scanner reads neither PDF417 nor Data Matrix: the symbol's ink is checked instead.
        {S::pdf417, "LOT-123 BEST 2027", {}, {}, false},
        {S::dataMatrix, "LOT-123", {}, {}, false},
    };
    LabelStock one;
    one.media = LabelMedia::roll;
    one.lw = one.pw = 60;
    one.lh = one.ph = 35;
    one.cols = one.rows = 1;
    // The single field fills the label inside 2 mm of padding, so the ink measured below comes
    // from the barcode and its text.
    LabelTemplate design;
    design.padding = 2;
    LabelField code;
    code.type = LabelFieldType::barcode;
    code.w = 1;
    code.h = 1;
    int n = 0;
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(LabelSymbologyX::label(c.symbology).toStdString() + " " +
                     c.number.toStdString());
        code.symbology = c.symbology;
        design.fields = {code};
        LabelItem item;
        item.productName = QStringLiteral("Item");
        item.barcode = c.number;
        const LabelRenderResult r = render({item}, 0, one, design);
        // Even a refused number must produce a PDF, as the label is still printed with the number
        // as text.
        ASSERT_FALSE(r.bytes.isEmpty());
        const QString pdf = pdftest::save(r.bytes, QStringLiteral("label_code_%1.pdf").arg(++n));
        const QImage page300 = pdftest::render(pdf, 1, 300);
        const QStringList scanned =
            labeltest::scanImage(page300, QStringLiteral("label_code_%1").arg(n));
        // Bars or modules cover well over 15% of the page, while a number printed as plain text
        // stays under 5%. The gap tells a symbol from text even for the two kinds the scanner
        // cannot read.
        if (c.warning != wrongCheck) {
            EXPECT_GT(labeltest::inkShare(page300), 0.15);
        } else {
            EXPECT_LT(labeltest::inkShare(page300), 0.05);
        }
        EXPECT_EQ(labeltest::joined(scanned), c.scanned.toStdString());
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(r.warnings.isEmpty());
        } else {
            // The warning carries the number as it was entered, not the form that was encoded, so
            // the user can find the item.
            ASSERT_EQ(r.warnings.size(), 1);
            EXPECT_EQ(r.warnings[0].value, c.number);
            EXPECT_EQ(r.warnings[0].message.toStdString(), c.warning.toStdString());
        }
        // The human-readable line (or the text printed instead), in capitals for Code 39.
        const QString page = pdftest::pageTexts(pdf).value(0).simplified().remove(' ');
        // Spaces were removed from the page text first, because a barcode's readable line may be
        // set in spaced groups. The refused numbers are looked for here too, since their text
        // replaces the bars.
        if (c.textShown) {
            const QString shown = c.symbology == S::code39 ? c.number.toUpper() : c.number;
            EXPECT_TRUE(page.contains(shown)) << page.toStdString();
        } else {
            EXPECT_TRUE(page.isEmpty()) << page.toStdString();
        }
    }
}

// An empty design leaves the border as the sole possible mark, so counting dark pixels is enough
// to detect it, although the item has a name.
TEST_F(LabelPdf, BorderOnlyWhenTheDesignAsksForIt)
{
    PDF_NEED_TOOL("pdftoppm");
    LabelStock one;
    one.lw = one.pw = 50;
    one.lh = one.ph = 30;
    one.cols = one.rows = 1;
    one.ml = one.mt = 0;
    LabelTemplate empty; // no fields at all
    // Returns the count of pixels darker than near-white, so faint or antialiased lines count as
    // well. The flag goes into the file name as 0 or 1, which keeps the two renders apart.
    const auto darkPixels = [&](bool border) {
        empty.showBorder = border;
        const LabelRenderResult r = render(numbered(1), 0, one, empty);
        const QImage page = pdftest::render(
            pdftest::save(r.bytes, QStringLiteral("label_border_%1.pdf").arg(border)), 1, 300);
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        int dark = 0;
        for (int y = 0; y < grey.height(); ++y) {
            for (int x = 0; x < grey.width(); ++x) {
                dark += grey.constScanLine(y)[x] < 250 ? 1 : 0;
            }
        }
        // A page that failed to render gives -1, which fails both checks below. A plain 0 would
        // pass as "no border".
        return page.isNull() ? -1 : dark;
    };
    EXPECT_EQ(darkPixels(false), 0);
    // At 300 dpi the label is about 591 x 354 pixels, with an outline near 1900 pixels long, so
    // even a one-pixel line passes 500.
    EXPECT_GT(darkPixels(true), 500);
}

// A barcode of spaces counts as missing. There is no number to name in the warning, so it carries
// the product name, and three copies give three equal warnings rather than one for the item.
TEST_F(LabelPdf, MissingNumberWarnsWithTheProductNameOncePerLabel)
{
    LabelStock one;
    one.lw = one.pw = 50;
    one.lh = one.ph = 30;
    one.cols = one.rows = 1;
    LabelTemplate design = nameOnly();
    LabelField code;
    code.type = LabelFieldType::barcode;
    code.symbology = LabelSymbology::ean13;
    design.fields << code;
    QList<LabelItem> items = numbered(1);
    items[0].barcode = QStringLiteral("   ");
    items[0].copies = 3;
    const LabelRenderResult r = render(items, 0, one, design);
    EXPECT_EQ(r.labelCount, 3);
    const LabelWarning expected{QStringLiteral("L01"), label_warning::kNoNumber};
    EXPECT_EQ(r.warnings, (QList<LabelWarning>{expected, expected, expected}));
    EXPECT_EQ(label_warning::kNoNumber,
              QStringLiteral("No barcode number — label printed without one"));
}

} // namespace

namespace {

// Uses the CUPS tools fixture, whose recorded jobs and scripted exit codes stand in for a printer.
class LabelPrinting : public printfix::CupsToolsTest {};

// Follows one PDF through printing and then repeats the call with the tool made to fail.
TEST_F(LabelPrinting, PrintsAtActualSizeOnTheLabelPrinterAndCleansUp)
{
    LabelStock one;
    one.lw = one.pw = 50;
    one.lh = one.ph = 25;
    one.cols = one.rows = 1;
    const LabelRenderResult r = kbtest::wait(
        buildLabelsPdf(QStringLiteral("Corner Shop"), numbered(2), 0, one, nameOnly()));
    const SilentPrintResult sent =
        kbtest::wait(printLabelsPdf(r.bytes, QStringLiteral("Zebra Label")));
    EXPECT_EQ(sent.error, std::nullopt);
    const QList<cups_tools::RecordedJob> printed = jobs();
    ASSERT_EQ(printed.size(), 1);
    // Scaling is turned off so a label keeps its measured size. The job asks for one copy, as
    // repeated labels are already in the PDF. The file path is the last argument and is checked
    // separately.
    EXPECT_EQ(printed[0].argv.mid(0, 6),
              (QStringList{"-d", "Zebra Label", "-n", "1", "-o", "print-scaling=none"}));
    // The recording keeps the file's content and mode, which matters because the file itself is
    // gone by now. Mode 0600 lets only its owner read or write it.
    EXPECT_EQ(printed[0].file, r.bytes);
    EXPECT_EQ(printed[0].mode, 0600);
    EXPECT_TRUE(QFileInfo(printed[0].argv.last()).fileName().startsWith("labels-"));
    EXPECT_FALSE(QFile::exists(printed[0].argv.last()));

    cups_tools::Script refuse;
    refuse.lpExit = 1;
    // From here the print tool exits with 1, which must come back as a readable error in the
    // result.
    script(refuse);
    const SilentPrintResult refused =
        kbtest::wait(printLabelsPdf(r.bytes, QStringLiteral("Zebra Label")));
    EXPECT_EQ(refused.error, std::optional<QString>("The printer refused the document."));
}

} // namespace
