// The page flow: page setups, paging rules, tables, widths, text, boxes, images, the chrome
// inside it, and several flows in one document; read back with poppler where the file matters.
#include "harness.h"
#include "pdf_flow_fixture.h"
#include "retail/print/pdf_flow.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// A drawing that remembers where the flow put it.
struct Spots {
    // Shared because the paint callbacks run later, when the document is drawn, and must write to
    // the list the test reads. It also lets at() be const, since only the list behind the pointer
    // changes.
    std::shared_ptr<QList<QRectF>> rects = std::make_shared<QList<QRectF>>();

    PdfItem at(qreal height, qreal naturalWidth = 0) const
    {
        // The callback holds its own reference to the list, so it does not depend on this Spots
        // still being there when the page is drawn.
        auto list = rects;
        return PdfPaint(
            height, [list](QPainter&, const QRectF& r) { list->append(r); }, naturalWidth);
    }
    // value() gives a null rectangle for an index that was never drawn, so a missing drawing fails
    // the comparison instead of reading past the end.
    QRectF operator[](qsizetype i) const { return rects->value(i); }
    qsizetype size() const { return rects->size(); }
};

std::optional<PdfTheme> theme()
{
    // Left optional because PdfFlow is built straight from it.
    return kbtest::wait(pdfTheme());
}

// Where each text is found: the page (from 0) of every occurrence.
QList<int> pagesOf(const QList<QStringList>& pages, const QString& text)
{
    // Only a whole text counts, so "Item 1" is not found in "Item 10". A page that holds the text
    // twice is listed twice, and the tests rely on this to notice a repeated line.
    QList<int> out;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        for (const QString& t : pages[p]) {
            if (t == text) {
                out << int(p);
            }
        }
    }
    return out;
}

bool near(qreal a, qreal b, qreal tolerance = 0.05)
{
    // The default allows for the rounding of sizes printed as decimals; callers widen it where
    // whole points are expected.
    return std::abs(a - b) <= tolerance;
}

TEST(PdfFlow, PageSetupsOfFlowsAndHandDrawnPages)
{
    PDF_NEED_TOOL("pdfinfo");
    PdfDocument doc(QStringLiteral("Setups"));
    PdfFlow letter(theme(), PdfPage::letter());
    letter.add(PdfText("Letter page"));
    letter.into(doc);
    PdfFlow a4(theme(), PdfPage::a4().landscape());
    a4.add(PdfText("A4 across"));
    a4.into(doc);
    // Set inside the page callback and checked after finish(), so the expectations in there cannot
    // be missed by the callback never running. It is captured by reference and has to outlive
    // finish().
    bool drawn = false;
    doc.addPage(PdfPage::custom(QSizeF(144, 72)), [&drawn](QPainter& p, const PdfPageInfo& page) {
        // Numbers run over the whole document: two flows of one page each come first, so this page
        // is 3 of 3.
        EXPECT_EQ(page.number, 3);
        EXPECT_EQ(page.count, 3);
        p.fillRect(QRectF(0, 0, 144, 72), Qt::black);
        drawn = true;
    });
    const QString path = pdftest::save(doc.finish(), "setups.pdf");
    EXPECT_TRUE(drawn);
    EXPECT_EQ(doc.pageCount(), 3);
    const QList<QSizeF> sizes = pdftest::pageSizes(path);
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_TRUE(near(sizes[0].width(), 612) && near(sizes[0].height(), 792)) << sizes[0].width();
    // Qt writes a standard page size in whole points.
    EXPECT_TRUE(near(sizes[1].width(), 841.89, 0.5) && near(sizes[1].height(), 595.28, 0.5))
        << sizes[1].width();
    EXPECT_TRUE(near(sizes[2].width(), 144) && near(sizes[2].height(), 72)) << sizes[2].width();
    // The margin comes off both sides, so 28 costs 56 each way: 595.28 - 56 = 539.28 wide and
    // 841.89 - 56 = 785.89 high.
    const QRectF body = PdfPage::a4(28).body();
    EXPECT_TRUE(near(body.top(), 28) && near(body.left(), 28));
    EXPECT_TRUE(near(body.width(), 595.28 - 56, 0.5) && near(body.height(), 841.89 - 56, 0.5));
}

TEST(PdfFlow, PagesAreNumberedOverTheWholeDocument)
{
    PDF_NEED_TOOL("pdftotext");
    PdfDocument doc;
    const Spots spots;
    PdfFlow first(theme(), PdfPage::a4(40));
    // No header on a flow's first page: its body starts at the margin there.
    first.header([](const PdfPageInfo& page) {
        // An empty PdfItem means no header and takes no height, which is why the first drawing is
        // expected at exactly 40, the margin.
        return page.flowNumber == 1 ? PdfItem()
                                    : PdfItem(PdfBox(PdfText("Running head")).padding(0, 10));
    });
    first.footer([](const PdfPageInfo& page) {
        return PdfItem(PdfText(QStringLiteral("Sheet %1 of %2, part %3 of %4")
                                   .arg(page.number)
                                   .arg(page.count)
                                   .arg(page.flowNumber)
                                   .arg(page.flowCount)));
    });
    // The explicit break gives two small drawings a page each. This flow therefore counts 2 pages
    // of its own, while the document counts 3 with the page of the second flow.
    first.add(spots.at(10)).newPage().add(spots.at(10));
    first.into(doc);
    PdfFlow second(theme(), PdfPage::a4());
    second.footer([](const PdfPageInfo& page) {
        return PdfItem(pdfFooter({page.number, page.count}, QStringLiteral("Closing part")));
    });
    second.add(PdfText("Last flow"));
    second.into(doc);
    const QString path = pdftest::save(doc.finish(), "numbered.pdf");

    ASSERT_EQ(doc.pageCount(), 3);
    ASSERT_EQ(spots.size(), 2);
    EXPECT_DOUBLE_EQ(spots[0].top(), 40);
    EXPECT_GT(spots[1].top(), 40 + 20); // under the running head and its padding
    const QStringList pages = pdftest::pageTexts(path);
    ASSERT_EQ(pages.size(), 3);
    // Both numberings are checked in one line: "of 3" is the document's total, "of 2" the flow's
    // own.
    EXPECT_TRUE(pages[0].contains("Sheet 1 of 3, part 1 of 2")) << pages[0].toStdString();
    EXPECT_FALSE(pages[0].contains("Running head"));
    EXPECT_TRUE(pages[1].contains("Sheet 2 of 3, part 2 of 2")) << pages[1].toStdString();
    EXPECT_TRUE(pages[1].contains("Running head"));
    EXPECT_TRUE(pages[2].contains("Page 3 of 3")) << pages[2].toStdString();
    EXPECT_TRUE(pages[2].contains("Powered by KavroBooks"));
    EXPECT_TRUE(pages[2].contains("Closing part"));

    // A flow with nothing in it is still one page, with its footer.
    PdfFlow empty(theme(), PdfPage::letter());
    empty.footer([](const PdfPageInfo& page) {
        return PdfItem(pdfFooter({page.number, page.count}));
    });
    // finish() called on the flow itself gives the PDF bytes directly, with no PdfDocument in
    // between.
    const QStringList one = pdftest::pageTexts(pdftest::save(empty.finish(), "empty.pdf"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].contains("Page 1 of 1"));
}

// The parameter says whether the table's header row is repeated on later pages.
class PdfFlowTable : public ::testing::TestWithParam<bool> {};

TEST_P(PdfFlowTable, BreaksBetweenRowsWithTheHeaderRepeatedOrNot)
{
    PDF_NEED_TOOL("pdftotext");
    const bool repeat = GetParam();
    // The fixed 60 is taken off first and the two flex columns share the rest 3 to 1.
    PdfTable table({PdfWidth::flex(3), PdfWidth::fixed(60), PdfWidth::flex(1)});
    table.grid(0.5).header(
        PdfTableRow({PdfText("ITEM").bold(), PdfText("QTY").align(Qt::AlignRight), "TOTAL"})
            .fill(pdfcolour::shade),
        repeat);
    for (int i = 1; i <= 70; ++i) {
        // Two lines in the first cell: a row cut in two would part them.
        table.row(PdfTableRow({PdfColumn({PdfText(QStringLiteral("Item %1").arg(i)),
                                          PdfText(QStringLiteral("under %1").arg(i)).size(7)}),
                               QString::number(i), QStringLiteral("%1.00").arg(i)}));
    }
    PdfDocument doc;
    PdfFlow flow(theme(), PdfPage::a4());
    flow.add(PdfText("Above the table")).space(8).add(table);
    flow.into(doc);
    const QString path = pdftest::save(doc.finish(), "table.pdf");

    const QList<QStringList> pages = doc.pageTexts();
    // Three pages mean at least two breaks to check, and they make read[1] below a valid index.
    ASSERT_GE(pages.size(), 3);
    for (int i = 1; i <= 70; ++i) {
        const QList<int> item = pagesOf(pages, QStringLiteral("Item %1").arg(i));
        ASSERT_EQ(item.size(), 1) << i;
        // Comparing the two lists wants both lines of a row on the same page, and also catches a
        // second line that is missing or drawn twice.
        EXPECT_EQ(pagesOf(pages, QStringLiteral("under %1").arg(i)), item) << i;
    }
    // pagesOf compares with case, so the heading "ITEM" is not confused with the rows. Repeated,
    // it is found once for each page; otherwise once in all.
    EXPECT_EQ(pagesOf(pages, "ITEM").size(), repeat ? pages.size() : 1);

    // And so the file reads.
    const QStringList read = pdftest::pageTexts(path);
    ASSERT_EQ(read.size(), pages.size());
    // Counts the rows in the file whatever their number; the heading in capitals does not match.
    static const QRegularExpression item(QStringLiteral("\\bItem (\\d+)\\b"));
    int seen = 0;
    for (const QString& page : read) {
        seen += int(page.count(item));
    }
    EXPECT_EQ(seen, 70);
    // The second page lies past the table's start, so a heading there can only be a repeated one.
    EXPECT_EQ(read[1].contains("ITEM"), repeat);
}

// Bool() runs the test twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(Header, PdfFlowTable, ::testing::Bool());

TEST(PdfFlow, BlocksStayWholeAndOnlyAPageTallOneIsCut)
{
    PDF_NEED_TOOL("pdftotext");
    const Spots spots;
    PdfDocument doc;
    PdfFlow flow(theme(), PdfPage::a4(28));
    const qreal body = PdfPage::a4(28).body().height();
    // Leaves 60 points on the first page. The eight lines of the block need more than that, so the
    // block has to move to the second page as a whole instead of filling the gap.
    flow.add(spots.at(body - 60));
    PdfColumn block;
    for (int i = 1; i <= 8; ++i) {
        block.add(PdfText(QStringLiteral("Kept line %1").arg(i)));
    }
    flow.add(block);
    flow.space(20); // dropped at the top of a page
    flow.newPage();
    flow.newPage(); // a second break on an empty page adds nothing
    // Two hundred lines in a single text are more than a page can hold, so this item has to be
    // cut, and the cuts must fall between lines.
    QStringList long_;
    for (int i = 1; i <= 200; ++i) {
        long_ << QStringLiteral("Long line %1").arg(i);
    }
    flow.add(PdfText(long_.join('\n')));
    flow.into(doc);
    const QString path = pdftest::save(doc.finish(), "blocks.pdf");

    const QList<QStringList> pages = doc.pageTexts();
    ASSERT_GE(pages.size(), 4);
    for (int i = 1; i <= 8; ++i) {
        // Pages count from 0 here, so 1 is the second page. The exact list also rejects a line
        // drawn twice.
        EXPECT_EQ(pagesOf(pages, QStringLiteral("Kept line %1").arg(i)), QList<int>{1}) << i;
    }
    const QStringList read = pdftest::pageTexts(path);
    ASSERT_EQ(read.size(), pages.size());
    EXPECT_FALSE(read[0].contains("Kept line"));
    EXPECT_FALSE(read[2].contains("Kept line"));
    EXPECT_TRUE(read[2].contains("Long line 1\n")) << read[2].toStdString();
    // The pages are joined so that each line can be counted over the whole file: 0 would mean a
    // line lost at a cut, 2 a line repeated on both sides of it.
    const QString all = read.join(QString());
    for (int i = 1; i <= 200; ++i) {
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\bLong line %1\\b").arg(i))), 1)
            << i;
    }
}

TEST(PdfFlow, WhatCannotBreakIsCutThroughAndATinyPageStillEnds)
{
    // A drawing 2.5 page bodies tall has no breaks of its own: it is cut across three pages.
    const Spots spots;
    PdfDocument tall;
    PdfFlow flow(theme(), PdfPage::a4(28));
    flow.add(PdfText("Before"));
    // The drawing has to start under "Before" on the first page. One text line and 2.5 bodies fit
    // into three pages, while starting on a fresh page would take four.
    flow.add(spots.at(PdfPage::a4(28).body().height() * 2.5));
    flow.into(tall);
    EXPECT_FALSE(tall.finish().isEmpty());
    EXPECT_EQ(tall.pageCount(), 3);
    // The paint callback runs once for each page the drawing is cut over, so three pages leave
    // three rectangles.
    EXPECT_EQ(spots.size(), 3);
    EXPECT_EQ(tall.pageTexts().value(0), QStringList{"Before"});

    // A page whose footer leaves no body takes its items anyway rather than paging forever.
    PdfDocument tiny;
    // The page is 40 high with margins of 10, which leaves 20, less than the 30 the footer below
    // takes.
    PdfFlow label(theme(), PdfPage::custom(QSizeF(100, 40), 10));
    label.footer([](const PdfPageInfo&) { return PdfItem(PdfSpace(30)); });
    label.add(PdfText("One")).add(PdfText("Two"));
    label.into(tiny);
    EXPECT_FALSE(tiny.finish().isEmpty());
    // Both texts are placed on the one page although there is no room for either; moving on to
    // another page would never find more.
    EXPECT_EQ(tiny.pageCount(), 1);
}

TEST(PdfFlow, FixedNaturalAndFlexWidthsInRowsAndTables)
{
    const Spots row;
    const Spots cells;
    PdfFlow flow(theme(), PdfPage::a4(28));
    // About 539.28 points: the A4 width of 595.28 less a margin of 28 on each side.
    const qreal width = PdfPage::a4(28).body().width();
    flow.add(PdfRow()
                 .fixed(100, row.at(5))
                 .flex(1, row.at(5))
                 .natural(row.at(5, 40))
                 .flex(3, row.at(12))
                 .spacing(10)
                 .align(Qt::AlignBottom));
    PdfTable table({PdfWidth::fixed(100), PdfWidth::flex(1), PdfWidth::flex(3)});
    // Without cell padding the rectangle a drawing gets is its column itself, so the widths below
    // need no correction.
    table.cellPadding(QMarginsF(0, 0, 0, 0))
        .row(PdfTableRow({cells.at(5), cells.at(5), cells.at(5)}));
    flow.add(table);
    // The bytes are not needed; finishing the flow is what makes the drawings run and fill the two
    // lists.
    flow.finish();

    ASSERT_EQ(row.size(), 4);
    // Four cells have three gaps. With a body of 539.28 the rest is 539.28 - 100 - 40 - 30 =
    // 369.28, so the flex cells get 92.32 and 276.96.
    const qreal rest = width - 100 - 40 - 3 * 10;
    EXPECT_NEAR(row[0].width(), 100, 0.01);
    // The left margin, the fixed cell of 100 and one gap of 10.
    EXPECT_NEAR(row[1].left(), 28 + 110, 0.01);
    EXPECT_NEAR(row[1].width(), rest / 4, 0.01);
    EXPECT_NEAR(row[2].width(), 40, 0.01);
    EXPECT_NEAR(row[3].width(), rest * 3 / 4, 0.01);
    EXPECT_NEAR(row[3].right(), 28 + width, 0.01);
    EXPECT_NEAR(row[0].bottom(), row[3].bottom(), 0.01); // aligned at their bottoms
    ASSERT_EQ(cells.size(), 3);
    // Table columns have no gap between them here, so the flex columns share 439.28 as 109.82 and
    // 329.46.
    EXPECT_NEAR(cells[1].width(), (width - 100) / 4, 0.01);
    EXPECT_NEAR(cells[2].left(), 28 + 100 + (width - 100) / 4, 0.01);
    // The fourth drawing is the tallest at 12, so its bottom is the bottom of the row, and the
    // table follows directly.
    EXPECT_NEAR(cells[0].top(), row[3].bottom(), 0.01);
}

TEST(PdfFlow, TextLineLimitLetterSpacingLinksAndSafeText)
{
    const Spots spots;
    PdfFlow flow(theme(), PdfPage::a4());
    const QString words = QStringLiteral("word ").repeated(400);
    // A mark under each text shows how tall the text is.
    flow.add(PdfColumn({PdfText(words).maxLines(1), spots.at(0)}));
    flow.add(PdfColumn({PdfText(words).maxLines(2), spots.at(0)}));
    flow.add(PdfColumn({PdfText(words), spots.at(0)}));
    // This mark stands to the right of the text instead of under it, so its left edge shows how
    // wide the text is.
    flow.add(PdfRow().natural(PdfText("ABCDEFGH")).add(spots.at(0)));
    flow.add(PdfRow().natural(PdfText("ABCDEFGH").letterSpacing(2)).add(spots.at(0)));
    flow.add(PdfText("See the terms").link(QStringLiteral("https://example.test/terms")));
    flow.add(PdfText(QStringLiteral("Smile \U0001F600")));
    // raw() keeps the arrow as it was given, while the emoji above, added without raw(), comes out
    // as a question mark.
    flow.add(PdfText(QStringLiteral("Kept \u2192")).raw());
    PdfDocument doc;
    flow.into(doc);
    const QByteArray bytes = doc.finish();

    ASSERT_EQ(spots.size(), 5);
    // The margin of a4() when none is given; the first text starts there.
    const qreal top0 = 28;
    const qreal one = spots[0].top() - top0;
    // Guards the comparisons below, which would hold for a line of no height as well.
    EXPECT_GT(one, 8);
    // The marks are 0 high, so the next text starts at the bottom of the mark before it and the
    // difference is the height of that text alone.
    const qreal two = spots[1].top() - spots[0].bottom();
    EXPECT_NEAR(two, 2 * one, 0.5);
    EXPECT_GT(spots[2].top() - spots[1].bottom(), 5 * one); // 400 words wrap to many lines
    // Eight letters spaced by 2 make the text 16 wider, so the space after the last letter counts
    // towards its width.
    EXPECT_NEAR(spots[4].left() - spots[3].left(), 8 * 2, 0.6);
    // Searched in the bytes of the file, so this needs the link to be written uncompressed.
    EXPECT_TRUE(bytes.contains("/URI (https://example.test/terms)"));
    const QStringList texts = doc.pageTexts().value(0);
    EXPECT_TRUE(texts.contains(QStringLiteral("Smile ?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Kept \u2192")));
}

TEST(PdfFlow, BoxFillBorderCornersAndImageReachThePage)
{
    PDF_NEED_TOOL("pdftoppm");
    const QColor green(0x20, 0xC0, 0x40);
    const QColor blue(0x10, 0x20, 0xF0);
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(QColor(0xE0, 0x10, 0x10));
    PdfFlow flow(theme(), PdfPage::a4(28));
    // Starts at the margin and covers x from 28 to 228 and y from 28 to 88, border included. Its
    // middle is (128, 58), and (128, 29) lies in the top border.
    flow.add(PdfBox(PdfSpace(60)).width(200).fill(green).border(4, blue).radius(20));
    // Covers y from 88 to 118 and, against the right margin, x from about 467 to 567.
    flow.add(PdfBox(PdfSpace(30)).width(100).align(Qt::AlignRight).fill(blue));
    // Only the width is given. The check 20 points below the image's top needs a real height, so 0
    // must not mean a flat image.
    flow.add(PdfImage(red, QSizeF(40, 0)).align(Qt::AlignHCenter));
    const QString path = pdftest::save(flow.finish(), "boxes.pdf");
    // At 72 dpi one pixel is one point, so the page coordinates of the boxes serve as pixel
    // positions.
    const QImage page = pdftest::render(path, 1, 72);
    ASSERT_FALSE(page.isNull());
    // A difference below 40 in each channel allows for small colour shifts in drawing and still
    // tells the four colours here apart.
    auto close = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    EXPECT_TRUE(close(page.pixelColor(128, 58), green))
        << page.pixelColor(128, 58).name().toStdString();
    EXPECT_TRUE(close(page.pixelColor(128, 29), blue))
        << page.pixelColor(128, 29).name().toStdString();
    // The corner's arc is centred on (48, 48). This pixel is more than 26 points from there,
    // beyond the radius of 20.
    EXPECT_TRUE(close(page.pixelColor(29, 29), Qt::white)); // outside the rounded corner
    // Cut to 567. The blue box is 100 wide, so 50 to the left of this edge is its middle and 150
    // to the left is bare page.
    const int right = int(595.28 - 28);
    EXPECT_TRUE(close(page.pixelColor(right - 50, 88 + 15), blue));
    EXPECT_TRUE(close(page.pixelColor(right - 150, 88 + 15), Qt::white));
    const int centre = int(595.28 / 2);
    EXPECT_TRUE(close(page.pixelColor(centre, 118 + 20), QColor(0xE0, 0x10, 0x10)))
        << page.pixelColor(centre, 118 + 20).name().toStdString();
    // The image is 40 wide and reaches 20 to each side of the centre, so 30 to the left is outside
    // it.
    EXPECT_TRUE(close(page.pixelColor(centre - 30, 118 + 20), Qt::white));
}

TEST(PdfFlow, ChromeBlocksAndRichTextFlowInside)
{
    PDF_NEED_TOOL("pdftotext");
    auto doc = std::make_shared<QTextDocument>();
    {
        QTextCursor cursor(doc.get());
        pdfInsertBlock(cursor, pdfPartyBlock("Ship to", {"1 Quay Street"}, "Harbour Stores"), 400);
        for (int i = 1; i <= 150; ++i) {
            // Starts a new block before the text, so the first paragraph does not run on from the
            // party block.
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("Paragraph %1").arg(i));
        }
    }
    PdfFlow flow(theme(), PdfPage::a4());
    flow.footer([](const PdfPageInfo& page) {
        return PdfItem(pdfFooter({page.number, page.count}));
    });
    flow.add(pdfLetterhead(PdfBusiness{}, "Debit note", "Returned to Acme",
                           PdfLetterheadOptions{"Mar 5, 2025", "DN-12"}));
    flow.add(pdfCopyStamp("copy"));
    flow.add(PdfRichText(doc));
    const QStringList pages = pdftest::pageTexts(pdftest::save(flow.finish(), "chrome.pdf"));
    ASSERT_GE(pages.size(), 2);
    // An empty PdfBusiness still gets a name in the letterhead, and the title "Debit note" is
    // drawn in capitals, as is the stamp.
    EXPECT_TRUE(pages[0].contains("Your business"));
    EXPECT_TRUE(pages[0].contains("DEBIT NOTE"));
    EXPECT_TRUE(pages[0].contains("COPY"));
    EXPECT_TRUE(pages[0].contains("Harbour Stores"));
    // One arg() fills both places of %1, so three pages give "Page 3 of 3".
    EXPECT_TRUE(pages.last().contains(QStringLiteral("Page %1 of %1").arg(pages.size())));
    const QString all = pages.join(QString());
    // Breaking the rich text over pages must neither lose a paragraph nor show one twice.
    for (int i = 1; i <= 150; ++i) {
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\bParagraph %1\\b").arg(i))), 1)
            << i;
    }
}

TEST(PdfFlow, LetterSpacingReachesThePageInTextAndChrome)
{
    PDF_NEED_TOOL("pdftotext");
    PdfFlow flow(theme(), PdfPage::a4());
    flow.add(pdfLetterhead(PdfBusiness{}, "Report", "Stock"));    // REPORT, spaced by 1.5
    flow.add(PdfText("REPORT").size(13).bold());                  // the same, unspaced
    flow.add(PdfText("REPORT").size(13).bold().letterSpacing(3)); // spaced by 3
    // The letterhead draws its title in capitals, so all three texts are found as the same word
    // and differ only in width.
    QList<qreal> widths =
        pdftest::wordWidths(pdftest::save(flow.finish(), "spacing.pdf"), "REPORT");
    ASSERT_EQ(widths.size(), 3);
    // Sorting by width makes the checks independent of the order in which the words are read back.
    std::sort(widths.begin(), widths.end()); // unspaced, 1.5, 3
    // Six letters: the word's box ends at its last glyph, so five spacings show.
    EXPECT_NEAR(widths[1] - widths[0], 5 * 1.5, 1);
    // Five gaps of 3 make 15, against 7.5 for the letterhead, so a tolerance of 1 cannot mix up
    // the two.
    EXPECT_NEAR(widths[2] - widths[0], 5 * 3, 1);
}

} // namespace
