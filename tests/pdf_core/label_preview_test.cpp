// The on-screen label: the barcode kind each field shows, what an empty box draws, text sizes,
// and a preview read back by a scanner, as the printed label is.
#include "harness.h"
#include "label_fixture.h"
#include "retail/print/label_preview.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The tests build a LabelPreview from a small design and one sample item, then check the choices
// it makes (barcode kind, text, boxes in pixels) and the pixels it paints. BarcodePainter is also
// tested alone, drawn on a white image whose ink share separates bars, plain text and nothing.
// Sizes follow from a scale in pixels per millimetre, so this 50 x 30 mm label is 200 x 120 pixels
// at the usual scale of 4. The last test scans a rendered preview to compare it with a printed
// label.
LabelStock stock50x30()
{
    LabelStock s;
    s.lw = s.pw = 50;
    s.lh = s.ph = 30;
    s.cols = s.rows = 1;
    return s;
}

LabelItem sample(const QString& number)
{
    LabelItem item;
    item.productName = QStringLiteral("Product name");
    item.barcode = number;
    item.price = 9.99;
    return item;
}

// Full width but 0.8 of the height, which leaves the bottom fifth free for a name below the bars.
LabelField barcodeField(LabelSymbology symbology)
{
    LabelField f;
    f.type = LabelFieldType::barcode;
    f.symbology = symbology;
    f.w = 1;
    f.h = 0.8;
    return f;
}

// The final false turns the outline off, so the fields are the sole thing drawn on the label's
// background.
LabelPreview preview(const LabelItem& item, const QList<LabelField>& fields, double scale = 4)
{
    LabelTemplate t;
    t.fields = fields;
    return LabelPreview(t, stock50x30(), item, scale, QStringLiteral("Your Store"), false);
}

// Returns the share of ink, or -1 when paint reports that it drew nothing, which keeps "refused to
// draw" apart from "drew a blank".
double inkIn(const BarcodePainter& b, QSize size)
{
    // A QImage with a zero side is null and cannot be painted on, so each side is at least one
    // pixel. The painter still gets the real size, zero included.
    QImage image(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const bool drew = b.paint(p, QSizeF(size));
    // Painting must end before the image is read.
    p.end();
    return drew ? labeltest::inkShare(image) : -1;
}

// Each row gives the kind asked for and the one shown. Ten digits are too few for EAN-13, so Code
// 128 is shown instead; Code 39 data is trimmed and put in capitals; a blank number gives no
// painter at all.
TEST(LabelPreview, FieldsShowTheKindThePdfPrints)
{
    using S = LabelSymbology;
    struct Case {
        S asked;
        QString number;
        std::optional<S> shown;
        QString data;
        bool text;
    };
    const Case cases[] = {
        {S::ean13, "8901234567890", S::ean13, "8901234567890", true},
        {S::ean13, "8901234567", S::code128, "8901234567", true},
        {S::upcE, "12-45", S::code128, "12-45", true},
        {S::code39, " abc-1 ", S::code39, "ABC-1", true},
        {S::qr, "abc", S::qr, "abc", false},
        {S::ean13, "  ", std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        const LabelField field = barcodeField(c.asked);
        const std::optional<BarcodePainter> b =
            preview(sample(c.number), {field}).barcodePainterFor(field);
        // Asserted because the block below dereferences the expected kind whenever a painter
        // exists.
        ASSERT_EQ(b.has_value(), c.shown.has_value()) << c.number.toStdString();
        if (b) {
            EXPECT_EQ(b->symbology, *c.shown) << c.number.toStdString();
            EXPECT_EQ(b->data, c.data);
            EXPECT_EQ(b->drawText, c.text);
        }
    }
    // Twelve digits are accepted because the check digit can be added; fourteen are too many. A
    // blank is refused even for Code 128.
    EXPECT_TRUE(encodesCleanly(S::ean13, "890123456789"));
    EXPECT_FALSE(encodesCleanly(S::ean13, "89012345678901"));
    EXPECT_FALSE(encodesCleanly(S::code128, " "));
    EXPECT_TRUE(encodesCleanly(S::code128, "anything"));
    EXPECT_EQ(barcodeFor(S::qr).option1, 1); // level L
    EXPECT_EQ(barcodeFor(S::pdf417).option1, 2);
}

TEST(LabelPreview, BarcodePainterDrawsSymbolsTextOrNothing)
{
    const BarcodePainter ean{LabelSymbology::ean13, QStringLiteral("8901234567890"), true};
    // With either side at zero there is no room to draw, so paint returns false.
    EXPECT_EQ(inkIn(ean, QSize(200, 0)), -1);
    EXPECT_EQ(inkIn(ean, QSize(0, 80)), -1);
    EXPECT_GT(inkIn(ean, QSize(200, 80)), 0.2);
    // A value the generator refuses shows as text: some ink, far less than bars.
    const BarcodePainter refused{LabelSymbology::ean13, QStringLiteral("8901234567891"), true};
    const double text = inkIn(refused, QSize(200, 80));
    EXPECT_GT(text, 0);
    EXPECT_LT(text, 0.1);

    // Starts as an equal copy, which needs no repaint. It is reset before the second change so
    // that each check differs from the original in one field.
    BarcodePainter changed = ean;
    EXPECT_FALSE(changed.shouldRepaint(ean));
    changed.symbology = LabelSymbology::code128;
    EXPECT_TRUE(changed.shouldRepaint(ean));
    changed = ean;
    changed.drawText = false;
    EXPECT_TRUE(changed.shouldRepaint(ean));
}

TEST(LabelPreview, SizesTextsAndToday)
{
    // Points become millimetres, then pixels: 9 * 25.4 / 72 = 3.175 mm, times 4 is 12.7.
    EXPECT_NEAR(LabelPreview::textPixels(9, 4), 12.7, 0.01);
    LabelField price;
    price.type = LabelFieldType::price;
    price.prefix = QStringLiteral("Now ");
    price.x = 0.5;
    price.y = 0.25;
    price.w = 0.5;
    const LabelPreview p = preview(sample({}), {price}, 4);
    EXPECT_EQ(p.labelSize(), QSize(200, 120));
    EXPECT_EQ(p.textFor(price), QStringLiteral("Now $9.99"));
    // Padding 1.5 mm = 6 px: the inner area is 188 x 108.
    EXPECT_EQ(p.fieldBox(price), QRectF(0.5 * 188 + 6, 0.25 * 108 + 6, 94, 0.2 * 108));

    kbtest::clock().setWallTime(QDateTime(QDate(2027, 1, 1), QTime(0, 5)));
    EXPECT_EQ(LabelPreview::today(), QStringLiteral("01/01/2027"));
}

// The design asks for a border in both rounds, yet the outline argument alone decides whether one
// is drawn.
TEST(LabelPreview, OutlineDecidesTheBorderNotTheDesign)
{
    LabelTemplate bordered;
    bordered.showBorder = true;
    for (bool outline : {false, true}) {
        LabelPreview p(bordered, stock50x30(), sample({}), 4, QStringLiteral("Your Store"),
                       outline);
        QImage image(p.labelSize(), QImage::Format_RGB32);
        // Starting from black shows that the preview paints its own background: any pixel it
        // missed would not count as white, and the round without an outline needs all 24000.
        image.fill(Qt::black);
        p.render(&image);
        int white = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                white += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
            }
        }
        const int all = image.width() * image.height();
        if (outline) {
            EXPECT_LT(white, all) << "the outline shows";
        } else {
            EXPECT_EQ(white, all);
        }
    }
}

TEST(LabelPreview, ScansLikeThePrintedLabel)
{
    LABEL_NEED_SCANNER();
    LabelField name;
    name.type = LabelFieldType::productName;
    name.w = 1;
    name.y = 0.8;
    // At 12 pixels per millimetre the image is 600 x 360, about 305 dpi, close to the resolution
    // at which the printed labels are scanned.
    LabelPreview p = preview(sample(QStringLiteral("8901234567890")),
                             {barcodeField(LabelSymbology::ean13), name}, 12);
    QImage image(p.labelSize(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    p.render(&image);
    EXPECT_EQ(labeltest::joined(labeltest::scanImage(image, QStringLiteral("label_preview"))),
              "EAN-13:8901234567890");
}

} // namespace
