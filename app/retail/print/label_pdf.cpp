/*
 * Lays out copies of queued items on label pages as a PDF, and prints a finished PDF.
 * buildLabelsPdf expands the items into one flat list of positions, cuts it into page-sized runs
 * and paints each through paintLabel, which passes barcode fields to barcodeField and gets the
 * text of the others from labelFieldText. The pages share one Render, whose warnings grow as
 * labels are painted, so they are collected after the document is finished. printLabelsPdf works
 * separately, on bytes already built.
 */
#include "retail/print/label_pdf.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/print/label_preview.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/services/retail_fmt.h"

#include <QDateTime>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <optional>

namespace label_warning {

QString wrongDigits(LabelSymbology symbology, const QString& value)
{
    const int digits = LabelSymbologyX::requiredDigits(symbology).value_or(0);
    // Accepts just ASCII 0 to 9, where QChar::isDigit would also pass digits of other scripts. An
    // empty value counts as numeric, but barcodeField returns before that can arise.
    const bool numeric =
        std::all_of(value.begin(), value.end(), [](QChar c) { return c >= '0' && c <= '9'; });
    return LabelSymbologyX::label(symbology) + QStringLiteral(" needs ") + QString::number(digits) +
           QStringLiteral(" digits") +
           (numeric ? QStringLiteral(" (this has %1)").arg(value.size())
                    : QStringLiteral(" and this is not numeric")) +
           QStringLiteral(" — printed as Code 128 instead");
}

} // namespace label_warning

namespace {

const QString kNoPositions =
    QStringLiteral("The label stock has no label positions: it needs at least one column and "
                   "one row.");
const QString kNotWritten = QStringLiteral("The label PDF could not be written.");

// What every page of one render shares.
struct Render {
    std::optional<PdfTheme> theme;
    QString businessName;
    QString today;
    LabelStock stock;
    LabelTemplate design;
    // Appended per painted label, so three copies of an item with a bad barcode add three equal
    // entries.
    QList<LabelWarning> warnings;
};

// The content of a barcode field for `item`, or its warning and fallback.
void barcodeField(QPainter& p, Render& r, const QRectF& box, const LabelField& field,
                  const LabelItem& item)
{
    const QString number = item.barcode.trimmed();
    if (number.isEmpty()) {
        r.warnings << LabelWarning{item.productName, label_warning::kNoNumber};
        return;
    }
    LabelSymbology kind = field.symbology;
    // An EAN-13 field given "12345" gets a warning and goes on as Code 128; the free-text kinds
    // skip this check and can fail only when painted.
    if (LabelSymbologyX::isStrictNumeric(kind) && !encodesCleanly(kind, number)) {
        r.warnings << LabelWarning{number, label_warning::wrongDigits(kind, number)};
        kind = LabelSymbology::code128;
    }
    // Code 39 has no lowercase letters in its basic set, so "ab-1" is encoded as "AB-1". This
    // follows the fallback above, so it tests the kind really printed.
    const QString value = kind == LabelSymbology::code39 ? number.toUpper() : number;
    const bool text = field.showBarcodeText && !LabelSymbologyX::isTwoDimensional(kind);
    if (box.width() <= 0 || box.height() <= 0) {
        return; // no room: nothing to draw or to check
    }
    p.fillRect(box, Qt::white);
    if (label_draw::paintBarcode(p, box, kind, value, text, 6,
                                 label_draw::themeFont(r.theme, 5, false))) {
        return;
    }
    // The number is still printed as plain text so the label stays identifiable. TextDontClip lets
    // it run past its box, though the clip set by paintLabel still applies.
    r.warnings << LabelWarning{number, label_warning::kNotEncoded};
    p.save();
    p.setPen(Qt::black);
    p.setFont(label_draw::themeFont(r.theme, 6, false));
    p.drawText(box, int(Qt::AlignCenter) | Qt::TextDontClip, pdfSafeText(value));
    p.restore();
}

// One label with its top-left corner at `origin` (points).
void paintLabel(QPainter& p, Render& r, QPointF origin, const LabelItem& item)
{
    const QRectF label(origin, QSizeF(mm(r.stock.lw), mm(r.stock.lh)));
    // Drawn before the clip is set, since the border lies on the label's edge, outside the padded
    // area.
    if (r.design.showBorder) {
        p.save();
        p.setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 0.3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(label);
        p.restore();
    }
    const qreal pad = mm(r.design.padding);
    // With 1.5 mm padding, a 38.1 x 21.2 mm label leaves 35.1 x 18.2 mm for fields.
    const QRectF inner = label.adjusted(pad, pad, -pad, -pad);
    p.save();
    // The clip intersects with the current one, so the restore after the loop is essential:
    // without it the next label would be clipped to this one's area as well.
    p.setClipRect(inner, Qt::IntersectClip);
    for (const LabelField& f : r.design.fields) {
        const QRectF box(inner.x() + f.x * inner.width(), inner.y() + f.y * inner.height(),
                         f.w * inner.width(), f.h * inner.height());
        if (f.type == LabelFieldType::barcode) {
            barcodeField(p, r, box, f, item);
            continue;
        }
        const QString text = pdfSafeText(labelFieldText(f, item, r.businessName, r.today));
        label_draw::paintFieldText(p, box, text, label_draw::themeFont(r.theme, f.fontSize, f.bold),
                                   f.align);
    }
    p.restore();
}

} // namespace

// The prefix is joined before trimming, so a field with an empty value still yields its prefix: an
// mrp of 0 with prefix "MRP " gives "MRP".
QString labelFieldText(const LabelField& field, const LabelItem& item, const QString& businessName,
                       const QString& today)
{
    QString value;
    switch (field.type) {
    case LabelFieldType::businessName:
        value = businessName;
        break;
    case LabelFieldType::brand:
        value = item.brand;
        break;
    case LabelFieldType::productName:
        value = item.productName;
        break;
    case LabelFieldType::variation:
        value = item.variation;
        break;
    case LabelFieldType::sku:
        value = item.barcode;
        break;
    case LabelFieldType::barcode:
        // Returns before the prefix is added: bars are drawn by barcodeField, not as text.
        return {};
    case LabelFieldType::price:
        value = RetailFmt::money(item.price);
        break;
    case LabelFieldType::mrp:
        value = item.mrp > 0 ? RetailFmt::money(item.mrp) : QString();
        break;
    case LabelFieldType::category:
        value = item.category;
        break;
    case LabelFieldType::packedDate:
        value = today;
        break;
    case LabelFieldType::batch:
        value = item.batch;
        break;
    case LabelFieldType::customText:
        value = field.text;
        break;
    }
    return (field.prefix + value).trimmed();
}

// Parameters are taken by value so they live in the coroutine across the co_await. With no labels
// to print, the result has neither bytes nor an error.
QCoro::Task<LabelRenderResult> buildLabelsPdf(QString businessName, QList<LabelItem> items,
                                              int skip, LabelStock stock, LabelTemplate design)
{
    LabelRenderResult result;
    const int perPage = stock.perPage();
    // Each count is tested, as -2 x -3 would give a plausible 6. A perPage of 0 would also break
    // the clamp's range and keep the page loop from advancing.
    if (stock.cols < 1 || stock.rows < 1) {
        result.error = kNoPositions;
        co_return result;
    }
    const std::optional<PdfTheme> theme = co_await pdfTheme();
    auto render = std::make_shared<Render>();
    render->theme = theme;
    render->businessName = businessName;
    // Read once, so every label carries the same date even if midnight passes during the render.
    render->today = QDateTime::fromMSecsSinceEpoch(platform::clock().nowMs())
                        .date()
                        .toString(QStringLiteral("dd/MM/yyyy"));
    render->stock = stock;
    render->design = design;

    // Empty positions first, then each item as many times as its copies.
    const int first = stock.media == LabelMedia::roll ? 0 : std::clamp(skip, 0, perPage - 1);
    // Starts with empty optionals, which hold a place but paint nothing. On a sheet of 65, a skip
    // of 70 becomes 64, leaving the last position usable.
    QList<std::optional<LabelItem>> positions(first);
    for (const LabelItem& item : items) {
        for (int c = 0; c < item.copies; ++c) {
            positions << item;
        }
    }
    result.labelCount = int(positions.size()) - first;
    if (result.labelCount == 0) {
        co_return result;
    }

    PdfDocument doc(QStringLiteral("Labels"));
    const PdfPage page = PdfPage::custom(QSizeF(mm(stock.pw), mm(stock.ph)));
    // With 65 per page, 3 skipped and 70 labels, the 73 positions make a page of 65 and one of 8.
    for (qsizetype start = 0; start < positions.size(); start += perPage) {
        const QList<std::optional<LabelItem>> run = positions.mid(start, perPage);
        // Captures by value, so the callback keeps its run and the shared Render alive whenever it
        // is called.
        doc.addPage(page, [render, run](QPainter& p, const PdfPageInfo&) {
            for (qsizetype i = 0; i < run.size(); ++i) {
                if (run[i]) {
                    const QPointF at = render->stock.originOf(int(i));
                    paintLabel(p, *render, QPointF(mm(at.x()), mm(at.y())), *run[i]);
                }
            }
        });
    }
    result.bytes = doc.finish();
    result.warnings = render->warnings;
    if (result.bytes.isEmpty()) {
        result.error = kNotWritten;
    }
    co_return result;
}

QCoro::Task<SilentPrintResult> printLabelsPdf(QByteArray bytes, QString printer)
{
    QString error;
    const std::optional<QString> path = retail_pdf_open::writePrivateFile(
        bytes, QStringLiteral("labels-%1.pdf").arg(platform::clock().nowMs()), &error);
    if (!path) {
        const SilentPrintResult failed{printer, error};
        co_return failed;
    }
    const QString file = *path;
    // One copy, because each item's copies are already laid out as positions.
    const int copies = 1;
    // Scaling to fit the paper would move the labels off the die-cut positions of the stock.
    const bool actualSize = true;
    const SilentPrintResult sent =
        co_await DocumentPrinter::printPdfFile(file, printer, copies, actualSize);
    // The spooler keeps its own copy once lp has answered.
    QFile::remove(file);
    co_return sent;
}
