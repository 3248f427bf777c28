// Our ESC/POS builder: paper widths, the column grid, styles sent only on change, the text
// substitutions and the barcodes.
#include "escpos_printer/escpos_decode.h"
#include "functions/printing/esc_pos.h"

#include <QImage>

#include <gtest/gtest.h>

using escpos::Generator;
using escpos::PaperSize;
using escpos::PosAlign;
using escpos::PosColumn;
using escpos::PosStyles;

namespace {

struct PaperCase {
    const char* width;
    int chars;
    int dots;
    int fiveUnits;  // capacity of a 5-unit column at the line's start
    int threeUnits; // capacity of the last 3 units
};

class Paper : public ::testing::TestWithParam<PaperCase> {};

TEST_P(Paper, WidthGivesCharactersDotsAndColumnCapacities)
{
    const PaperCase c = GetParam();
    const PaperSize paper = PaperSize::fromWidth(QString::fromLatin1(c.width));
    EXPECT_EQ(paper.charsPerLine, c.chars);
    EXPECT_EQ(paper.dots, c.dots);
    const Generator g(paper);
    EXPECT_EQ(g.unitStart(0), 0);
    EXPECT_EQ(g.columnCapacity(0, 5), c.fiveUnits);
    EXPECT_EQ(g.columnCapacity(9, 3), c.threeUnits);
}

// Unit c starts at dot floor(dots*c/12 - 1); a column holds
// floor((end - 5 - start) / (dots / chars)) characters.
INSTANTIATE_TEST_SUITE_P(Widths, Paper,
                         ::testing::Values(PaperCase{"58mm", 32, 372, 12, 7},
                                           PaperCase{"72mm", 42, 503, 16, 10},
                                           PaperCase{"80mm", 48, 558, 19, 11},
                                           PaperCase{"", 48, 558, 19, 11},
                                           PaperCase{"110mm", 48, 558, 19, 11}));

TEST(Builder, TextIsLatin1WithSubstitutionsAndQuestionMarks)
{
    EXPECT_EQ(Generator::encode(QStringLiteral("Zoë Łukasz")), QByteArray("Zo\xEB ?ukasz"));
    EXPECT_EQ(Generator::encode(QStringLiteral("it’s ´a» b\u00A0•")), QByteArray("it's 'a\" b ."));
    EXPECT_EQ(Generator::encode(QStringLiteral("日本")), QByteArray("??"));
}

TEST(Builder, AStyleIsSentOnlyWhenItChanges)
{
    Generator g(PaperSize::fromWidth(QStringLiteral("80mm")));
    PosStyles bold;
    bold.bold = true;
    EXPECT_EQ(g.text(QStringLiteral("a"), bold), QByteArray("\x1B\x45\x01\x1C.a\n"));
    EXPECT_EQ(g.text(QStringLiteral("b"), bold), QByteArray("\x1C.b\n"));
    PosStyles big;
    big.align = PosAlign::Center;
    big.height = 2;
    EXPECT_EQ(g.text(QStringLiteral("c"), big),
              QByteArray("\x1B\x61\x31\x1B\x45\x00\x1D\x21\x01\x1C.c\n", 13));
}

TEST(Builder, RowsPlaceColumnsByDotAndWrapLongTextInItsColumn)
{
    Generator g(PaperSize::fromWidth(QStringLiteral("58mm")));
    PosColumn name{QStringLiteral("Extra Large Caramel Latte"), 6, {}};
    PosColumn total{QStringLiteral("9.50"), 6, {}};
    total.styles.align = PosAlign::Right;
    const QByteArray row = g.row({name, total});
    const QStringList lines = escpos::decodeToText(row).split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Extra Large Car "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" 9.50"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("amel Latte"));
    // Widths that do not add up to 12 print nothing.
    EXPECT_TRUE(g.row({name}).isEmpty());
}

TEST(Builder, CutDrawerAndFeedBytes)
{
    Generator g(PaperSize::fromWidth(QStringLiteral("80mm")));
    EXPECT_EQ(g.cut(), QByteArray("\n\n\n\n\n\x1D\x56\x30"));
    EXPECT_EQ(Generator::drawer(), QByteArray("\x1B\x70\x30\x33\x30"));
    EXPECT_EQ(g.feed(2), QByteArray("\x1B\x64\x02"));
    EXPECT_EQ(g.hr(), QByteArray("\x1C.") + QByteArray(48, '-') + '\n');
}

TEST(Builder, Code39RefusesShortAndForeignDataAndCentresTheRest)
{
    Generator g(PaperSize::fromWidth(QStringLiteral("80mm")));
    QString error;
    EXPECT_TRUE(g.barcode39(QStringLiteral("A"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_TRUE(g.barcode39(QStringLiteral("ab"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    const QByteArray bars = g.barcode39(QStringLiteral("INV-9001"), &error);
    EXPECT_EQ(bars, QByteArray("\x1B\x61\x31\x1D\x48\x02\x1D\x6B\x04INV-9001\x00", 18));
}

TEST(Builder, ImagesGoOutAsDoubleDensityBands)
{
    Generator g(PaperSize::fromWidth(QStringLiteral("80mm")));
    QImage image(8, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    const QByteArray bytes = g.image(image);
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x1B\x61\x31\x1B\x33\x00\x1B\x2A\x21\x08\x00\x80", 12)));
    EXPECT_TRUE(bytes.endsWith(QByteArray("\x1B\x32")));
    EXPECT_EQ(escpos::decodeToText(bytes), QStringLiteral("[IMAGE 8x48]"));
}

} // namespace
