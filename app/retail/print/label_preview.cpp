/*
 * Turns a barcode value into zint's vector shapes and paints them, with the field texts, through a
 * QPainter; the LabelPreview widget draws a whole label this way. paintEvent takes the design's
 * fields in list order: fieldBox places one, then a barcode field goes through barcodePainterFor
 * and BarcodePainter::paint to paintBarcode, a text field through textFor to paintFieldText. A
 * value is judged twice: encodesCleanly picks the kind beforehand, and encode tests more while
 * painting, so a value can pass the first and still end as plain text.
 */
#include "retail/print/label_preview.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/print/label_pdf.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <zint.h>

#include <algorithm>
#include <memory>

namespace {

// Compares with '0' to '9' because QChar::isDigit also accepts digits of other scripts, while
// gs1Check subtracts '0'. Empty text gives false, where std::all_of alone would give true.
bool allDigits(const QString& value)
{
    return !value.isEmpty() &&
           std::all_of(value.begin(), value.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

// The GS1 modulo-10 check digit of `digits`.
int gs1Check(const QString& digits)
{
    // Weights alternate 3, 1, 3 from the last digit backwards, so the last one weighs 3 whatever
    // the length. For 1234567 the sum is 21+6+15+4+9+2+3 = 60.
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    // The outer modulo turns 10 into 0: a sum of 60 gives check digit 0, a sum of 57 gives 3.
    return (10 - sum % 10) % 10;
}

struct ZintDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, ZintDeleter>;

// The value encoded by zint with its vector drawing, or none when it is refused.
Symbol encode(LabelSymbology symbology, const QString& value, bool showText)
{
    if (value.isEmpty()) {
        return nullptr;
    }
    const LabelBarcodeKind kind = barcodeFor(symbology);
    int zintKind = kind.zintSymbology;
    QString data = value;
    if (const std::optional<int> digits = LabelSymbologyX::requiredDigits(symbology)) {
        // Two lengths pass: for EAN-13, 12 digits, to which zint adds the check digit, or 13 with
        // it already there. The steps below rely on this test, since value[0] and gs1Check need
        // plain digits.
        if (!allDigits(value) || (value.size() != *digits && value.size() != *digits + 1)) {
            return nullptr;
        }
        // UPC-E carries number system 0 or 1; zint would quietly print another number.
        if (symbology == LabelSymbology::upcE && value[0] != '0' && value[0] != '1') {
            return nullptr;
        }
        if (value.size() == *digits + 1) {
            // A full-length value carries its own check digit, which must be right.
            if (gs1Check(value.left(*digits)) != value.back().unicode() - '0') {
                return nullptr;
            }
            // The plain zint kinds work out the check digit themselves, while the _CHK kinds
            // expect the data to end in it. The kind and the data must therefore change together.
            if (symbology == LabelSymbology::itf14) {
                data = value.left(*digits); // zint adds it back
            } else if (symbology == LabelSymbology::upcA) {
                zintKind = BARCODE_UPCA_CHK;
            } else if (symbology == LabelSymbology::upcE) {
                zintKind = BARCODE_UPCE_CHK;
            } else {
                zintKind = BARCODE_EANX_CHK;
            }
        }
    }
    if (symbology == LabelSymbology::code39) {
        data = data.toUpper();
    }
    // Codabar needs a start and a stop letter; paintBarcode takes both off the shown text again.
    if (symbology == LabelSymbology::codabar) {
        data = QLatin1Char('A') + data + QLatin1Char('B');
    }
    Symbol symbol(ZBarcode_Create());
    if (!symbol) {
        return nullptr;
    }
    symbol->symbology = zintKind;
    // Written only when set, because a 0 here would replace the default that ZBarcode_Create put
    // there.
    if (kind.option1 != 0) {
        symbol->option_1 = kind.option1;
    }
    symbol->input_mode = UNICODE_MODE;
    // A QR code's bytes carry no character set of their own: text beyond ASCII says it is UTF-8,
    // or readers guess (one reads "·" as a Japanese character).
    if (symbology == LabelSymbology::qr &&
        std::any_of(data.cbegin(), data.cend(), [](QChar c) { return c.unicode() > 0x7F; })) {
        symbol->eci = 26;
    }
    symbol->show_hrt = showText ? 1 : 0;
    const QByteArray bytes = data.toUtf8();
    // Results below ZINT_ERROR are warnings, and the symbol is still used. The vector is built
    // only after a successful encode, which the order of the || terms ensures. A symbol without a
    // size is refused because paintBarcode divides by it.
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                        int(bytes.size())) >= ZINT_ERROR ||
        ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector ||
        symbol->vector->width <= 0 || symbol->vector->height <= 0) {
        return nullptr;
    }
    return symbol;
}

// Cuts the rectangle to the box so that nothing is marked outside it. Pen and brush are the
// caller's; paintBarcode sets no pen, as a stroke would widen the bars.
void fillBar(QPainter& p, const QRectF& bar, const QRectF& box)
{
    const QRectF r = bar.intersected(box);
    if (!r.isEmpty()) {
        p.drawRect(r);
    }
}

// A font as tall as `height` in the painter's units, no wider than `width` for `text`.
QFont fitted(const QFont& font, const QString& text, qreal width, QPaintDevice* device)
{
    QFont f = font;
    const qreal w = QFontMetricsF(f, device).horizontalAdvance(text);
    if (w > width && width > 0 && w > 0) {
        // A QFont set in points reports a pixel size of -1, which tells the two units apart. The
        // size shrinks in proportion: 20 pixels for a text 100 wide in a width of 50 gives 10. The
        // lower limits keep it above zero, which Qt does not accept.
        if (f.pixelSize() > 0) {
            f.setPixelSize(std::max(1, int(f.pixelSize() * width / w)));
        } else {
            f.setPointSizeF(std::max(0.5, f.pointSizeF() * width / w));
        }
    }
    return f;
}

} // namespace

LabelBarcodeKind barcodeFor(LabelSymbology symbology)
{
    switch (symbology) {
    case LabelSymbology::code128:
        return {BARCODE_CODE128, 0};
    case LabelSymbology::code39:
        return {BARCODE_CODE39, 0};
    case LabelSymbology::code93:
        return {BARCODE_CODE93, 0};
    case LabelSymbology::ean13:
        return {BARCODE_EANX, 0};
    // Shares zint's EANX with EAN-13; zint tells them apart by the number of digits, which encode
    // has checked.
    case LabelSymbology::ean8:
        return {BARCODE_EANX, 0};
    case LabelSymbology::upcA:
        return {BARCODE_UPCA, 0};
    case LabelSymbology::upcE:
        return {BARCODE_UPCE, 0};
    case LabelSymbology::itf14:
        return {BARCODE_ITF14, 0};
    case LabelSymbology::codabar:
        return {BARCODE_CODABAR, 0};
    case LabelSymbology::qr:
        return {BARCODE_QRCODE, 1};
    case LabelSymbology::dataMatrix:
        return {BARCODE_DATAMATRIX, 0};
    case LabelSymbology::pdf417:
        return {BARCODE_PDF417, 2};
    }
    return {BARCODE_CODE128, 0};
}

// Tests length and digits but neither the check digit nor the character set, so true does not
// promise that encode accepts the value. For EAN-13, ten digits give false and 12 or 13 give true.
// It trims for itself, whereas encode takes the value as it comes.
bool encodesCleanly(LabelSymbology symbology, const QString& value)
{
    const QString v = value.trimmed();
    if (v.isEmpty()) {
        return false;
    }
    const std::optional<int> digits = LabelSymbologyX::requiredDigits(symbology);
    if (!digits) {
        return true;
    }
    return allDigits(v) && (v.size() == *digits || v.size() == *digits + 1);
}

namespace label_draw {

bool paintBarcode(QPainter& painter, const QRectF& box, LabelSymbology symbology,
                  const QString& data, bool drawText, qreal textHeight, const QFont& textFont)
{
    if (box.width() <= 0 || box.height() <= 0) {
        return false;
    }
    const bool twoD = LabelSymbologyX::isTwoDimensional(symbology);
    const bool withText = drawText && !twoD && textHeight > 0;
    const Symbol symbol = encode(symbology, data, withText);
    if (!symbol) {
        return false;
    }
    const zint_vector& v = *symbol->vector;
    // Saved after the refusals above, so a false return leaves the painter untouched; both
    // successful paths restore it.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const auto dark = [](const zint_vector_rect* r) { return r->colour != 8; }; // 8: white
    // One scale for both directions: a 25 by 25 symbol in a box of 100 by 50 gets s = 2 and starts
    // 25 from the left.
    if (twoD) {
        // Square modules, as large as the box allows, centred.
        const qreal s = std::min(box.width() / v.width, box.height() / v.height);
        const QPointF at(box.x() + (box.width() - v.width * s) / 2,
                         box.y() + (box.height() - v.height * s) / 2);
        for (const zint_vector_rect* r = v.rectangles; r; r = r->next) {
            if (dark(r)) {
                fillBar(painter,
                        QRectF(at.x() + r->x * s, at.y() + r->y * s, r->width * s, r->height * s),
                        box);
            }
        }
        painter.restore();
        return true;
    }
    // Linear: the bars fill the width, and the height above the text line.
    const qreal sx = box.width() / v.width;
    qreal top = 0; // where zint's text line starts, in its units
    for (const zint_vector_rect* r = v.rectangles; r; r = r->next) {
        top = std::max(top, qreal(r->y + r->height));
    }
    const bool hasStrings = withText && v.strings;
    // With strings, the scale is measured to the highest text top instead of the lowest bar end,
    // so bars that reach further down, such as guard bars, run on into the text band.
    if (hasStrings) {
        for (const zint_vector_string* s = v.strings; s; s = s->next) {
            top = std::min(top, qreal(s->y - s->fsize));
        }
    }
    // For a box 50 high with a text line of 10 the band is 40, and a top of 80 gives sy = 0.5.
    // Without strings the bars take the full 50.
    const qreal band = box.height() - (hasStrings ? textHeight : 0);
    const qreal sy = top > 0 ? band / top : 1;
    for (const zint_vector_rect* r = v.rectangles; r; r = r->next) {
        if (dark(r)) {
            fillBar(painter,
                    QRectF(box.x() + r->x * sx, box.y() + r->y * sy, r->width * sx, r->height * sy),
                    box);
        }
    }
    if (hasStrings) {
        painter.setPen(Qt::black);
        for (const zint_vector_string* s = v.strings; s; s = s->next) {
            QString text = QString::fromUtf8(reinterpret_cast<const char*>(s->text), s->length);
            if (symbology == LabelSymbology::codabar && text.size() >= 2) {
                text = text.mid(1, text.size() - 2); // start and stop are not shown
            }
            const qreal width = std::max<qreal>(s->width, 1) * sx;
            const qreal x = box.x() + s->x * sx;
            QRectF element(x - width / 2, box.bottom() - textHeight, width, textHeight);
            Qt::Alignment align = Qt::AlignHCenter;
            // zint's halign is 0 for text centred on x, 1 for text starting there and 2 for text
            // ending there. A number may come as several strings, and this keeps each at its own
            // place under the bars.
            if (s->halign == 1) {
                element.moveLeft(x);
                align = Qt::AlignLeft;
            } else if (s->halign == 2) {
                element.moveRight(x);
                align = Qt::AlignRight;
            }
            painter.setFont(fitted(textFont, text, element.width(), painter.device()));
            painter.drawText(element, int(align | Qt::AlignTop) | Qt::TextDontClip, text);
        }
    }
    painter.restore();
    return true;
}

QFont themeFont(const std::optional<PdfTheme>& theme, qreal points, bool bold)
{
    if (theme) {
        return theme->font(points, bold);
    }
    QFont f(QStringLiteral("Helvetica"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void paintFieldText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                    LabelAlign align)
{
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0) {
        return;
    }
    QTextLayout layout(text, font, painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(align == LabelAlign::left    ? Qt::AlignLeft
                        : align == LabelAlign::right ? Qt::AlignRight
                                                     : Qt::AlignHCenter);
    layout.setTextOption(option);
    const qreal lineHeight = QFontMetricsF(font, painter.device()).height() * 1.1;
    int lines = 0;
    layout.beginLayout();
    for (;;) {
        // createLine hands out lines until the text is used up. Lines past the second still need a
        // width to consume their text, but they are moved away and not counted in `lines`, so the
        // drawing loop skips them.
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        if (lines == 2) {
            // Only two lines show; the rest is dropped with this one.
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, -1e6));
            continue;
        }
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, lines * lineHeight + (lineHeight - line.height()) / 2));
        ++lines;
    }
    layout.endLayout();
    // Two lines of 11 in a box of 40 leave 18, so the block starts 9 down. A block taller than the
    // box starts above it, and the clip cuts both ends.
    const qreal used = lines * lineHeight;
    painter.save();
    painter.setPen(Qt::black);
    // Intersecting narrows a clip already set, such as the label's in paintEvent, instead of
    // replacing it.
    painter.setClipRect(box, Qt::IntersectClip);
    for (int i = 0; i < std::min(lines, layout.lineCount()); ++i) {
        layout.lineAt(i).draw(&painter, QPointF(box.x(), box.y() + (box.height() - used) / 2));
    }
    painter.restore();
}

} // namespace label_draw

bool BarcodePainter::paint(QPainter& painter, const QSizeF& size) const
{
    if (size.width() <= 0 || size.height() <= 0) {
        return false;
    }
    const QRectF box(QPointF(0, 0), size);
    // A box 100 high gives the number 20, with a font of 18 pixels. Without text the font is held
    // at 1 pixel, since 0 is not a valid size.
    const qreal textHeight = drawText ? 0.2 * size.height() : 0;
    QFont font = painter.font();
    font.setPixelSize(std::max(1, qRound(0.92 * textHeight)));
    if (label_draw::paintBarcode(painter, box, symbology, data, drawText, textHeight, font)) {
        return true;
    }
    // Refused: the value as text, centred.
    QFont plain = painter.font();
    plain.setPixelSize(std::max(1, qRound(0.4 * size.height())));
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(plain);
    painter.drawText(box, int(Qt::AlignCenter | Qt::TextWordWrap), data);
    painter.restore();
    // Text in place of bars counts as drawn, so false means an empty box.
    return true;
}

bool BarcodePainter::shouldRepaint(const BarcodePainter& old) const
{
    return symbology != old.symbology || data != old.data || drawText != old.drawText;
}

LabelPreview::LabelPreview(LabelTemplate design, LabelStock stock, LabelItem item, double scale,
                           QString businessName, bool outline, QWidget* parent)
    : QWidget(parent), m_design(std::move(design)), m_stock(stock), m_item(std::move(item)),
      m_scale(scale), m_businessName(std::move(businessName)), m_outline(outline)
{
    setFixedSize(labelSize());
}

QSize LabelPreview::labelSize() const
{
    // Whole pixels for the widget, while paintEvent draws with the exact size: 38.1 mm at 4 pixels
    // a millimetre is 152 here and 152.4 there.
    return QSize(std::max(0, qRound(m_stock.lw * m_scale)),
                 std::max(0, qRound(m_stock.lh * m_scale)));
}

QSize LabelPreview::sizeHint() const
{
    return labelSize();
}

QRectF LabelPreview::fieldBox(const LabelField& field) const
{
    // Field positions and sizes are fractions of the area inside the padding. A 50 mm wide label
    // at scale 4 with padding 1.5 has p = 6 and w = 188, so x = 0.5 starts at 100 and a width of
    // 0.5 ends at 194, the right padding edge.
    const double p = m_design.padding * m_scale;
    const double w = m_stock.lw * m_scale - 2 * p;
    const double h = m_stock.lh * m_scale - 2 * p;
    return QRectF(field.x * w + p, field.y * h + p, field.w * w, field.h * h);
}

std::optional<BarcodePainter> LabelPreview::barcodePainterFor(const LabelField& field) const
{
    const QString number = m_item.barcode.trimmed();
    if (number.isEmpty()) {
        return std::nullopt;
    }
    BarcodePainter b;
    // Ten digits in an EAN-13 field become Code 128. Thirteen digits with a wrong check digit stay
    // EAN-13, are refused by encode and appear as text.
    b.symbology =
        encodesCleanly(field.symbology, number) ? field.symbology : LabelSymbology::code128;
    b.data = b.symbology == LabelSymbology::code39 ? number.toUpper() : number;
    b.drawText = !LabelSymbologyX::isTwoDimensional(b.symbology) && field.showBarcodeText;
    return b;
}

QString LabelPreview::textFor(const LabelField& field) const
{
    return labelFieldText(field, m_item, m_businessName, today());
}

double LabelPreview::textPixels(double points, double scale)
{
    // A point is 1/72 inch, or 25.4/72 mm, which is the factor here: 7 points at 4 pixels a
    // millimetre are about 9.88 pixels.
    return points * 0.35277777777777775 * scale;
}

QString LabelPreview::today()
{
    return QDateTime::fromMSecsSinceEpoch(platform::clock().nowMs())
        .date()
        .toString(QStringLiteral("dd/MM/yyyy"));
}

void LabelPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF label(QPointF(0, 0), QSizeF(m_stock.lw * m_scale, m_stock.lh * m_scale));
    p.fillRect(label, Qt::white);
    if (m_outline) {
        p.setPen(QPen(QColor(0xDF, 0xE3, 0xEF), 0.7));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's 0.7, so the whole stroke stays inside the label.
        p.drawRect(label.adjusted(0.35, 0.35, -0.35, -0.35));
    }
    p.setClipRect(label);
    for (const LabelField& field : m_design.fields) {
        const QRectF box = fieldBox(field);
        if (field.type == LabelFieldType::barcode) {
            if (const std::optional<BarcodePainter> b = barcodePainterFor(field)) {
                p.save();
                // BarcodePainter draws from (0, 0), so the origin moves to the field's corner and
                // is restored before the next field.
                p.translate(box.topLeft());
                b->paint(p, box.size());
                p.restore();
            }
            continue;
        }
        // The PDF's face; pixels on this screen as points of its resolution.
        QFont font = pdfFont(field.fontSize, field.bold);
        // Qt turns points into pixels by the screen's resolution, so the wanted pixels are
        // converted back: 9.88 pixels at 96 dpi are set as 7.41 points.
        font.setPointSizeF(
            std::max(0.1, textPixels(field.fontSize, m_scale) * 72.0 / std::max(1, logicalDpiY())));
        font.setWeight(field.bold ? QFont::Bold : QFont::Normal); // 700 or 400
        label_draw::paintFieldText(p, box, textFor(field), font, field.align);
    }
}
