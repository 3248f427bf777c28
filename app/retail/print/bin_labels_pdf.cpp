/*
 * Draws QR-coded bin labels onto A4 pages and returns the finished PDF as bytes. buildBinLabelsPdf
 * waits for the theme, cuts the bins into runs of up to 24 and gives the document one paint
 * callback per run. The callback works out each label's place on the grid and hands it to
 * paintBin, which puts the QR square on the left and stacks the text lines beside it. The square's
 * content comes from binLabelQrText.
 */
#include "retail/print/bin_labels_pdf.h"

#include "retail/print/label_preview.h"
#include "retail/print/label_model.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"

#include <QFontMetricsF>
#include <QPainter>

#include <memory>
#include <optional>

namespace {

constexpr int kAcross = 3;
constexpr int kDown = 8;
constexpr int kPerPage = kAcross * kDown;
constexpr double kSideMargin = 7; // mm
constexpr double kTopMargin = 12; // mm
constexpr double kPadding = 6;    // pt
constexpr double kQrGap = 8;      // pt
const QColor kBorder{0xE0, 0xE0, 0xE0};
const QColor kGrey{0x61, 0x61, 0x61};
const QColor kLightGrey{0x9E, 0x9E, 0x9E};

struct Line {
    QString text;
    QFont font;
    QColor colour;
    bool shrink = false; // scaled down as a whole to fit, else cut to one line
};

void paintBin(QPainter& p, const std::optional<PdfTheme>& theme, const QRectF& label,
              const BinLabel& bin, const QString& location)
{
    p.save();
    p.setPen(QPen(kBorder, 0.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(label);
    p.restore();

    const QRectF inner = label.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // A label is 34.125 mm high, about 96.7 pt, so the square is about 82.7 pt and stays 1 pt
    // clear of the padding above and below.
    const double side = label.height() - 14;
    const QRectF qr(inner.x(), inner.center().y() - side / 2, side, side);
    label_draw::paintBarcode(p, qr, LabelSymbology::qr, binLabelQrText(bin), false, 0, QFont());

    const double left = qr.right() + kQrGap;
    const double width = inner.right() - left;
    QList<Line> lines{{bin.code, label_draw::themeFont(theme, 22, true), Qt::black, true}};
    if (!bin.zone.trimmed().isEmpty()) {
        lines << Line{QStringLiteral("Zone ") + bin.zone, label_draw::themeFont(theme, 9, false),
                      kGrey};
    }
    if (!bin.name.trimmed().isEmpty() && bin.name != bin.code) {
        lines << Line{bin.name, label_draw::themeFont(theme, 8, false), kGrey};
    }
    lines << Line{location, label_draw::themeFont(theme, 7, false), kLightGrey};

    QList<double> heights;
    double total = 0;
    // Fonts and texts are settled before anything is drawn, because the block can be centred only
    // once its total height is known. Metrics are taken for the painter's device, so widths match
    // the page and not the screen.
    for (Line& l : lines) {
        const QFontMetricsF m(l.font, p.device());
        if (l.shrink) {
            const double w = m.horizontalAdvance(l.text);
            if (w > width && w > 0) {
                // A code twice as wide as its column goes from 22 pt to 11 pt; its height is then
                // measured again with the smaller font.
                l.font.setPointSizeF(l.font.pointSizeF() * width / w);
            }
        } else {
            l.text = m.elidedText(l.text, Qt::ElideRight, width);
        }
        heights << QFontMetricsF(l.font, p.device()).height();
        total += heights.last();
    }
    double y = inner.center().y() - total / 2;
    p.save();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        p.setFont(lines[i].font);
        p.setPen(lines[i].colour);
        p.drawText(QRectF(left, y, width, heights[i]), int(Qt::AlignLeft | Qt::AlignVCenter),
                   lines[i].text);
        y += heights[i];
    }
    p.restore();
}

} // namespace

QString binLabelQrText(const BinLabel& bin)
{
    if (bin.url.startsWith(QLatin1String("http"))) {
        return bin.url;
    }
    return QStringLiteral("BIN:") + bin.code;
}

QCoro::Task<QByteArray> buildBinLabelsPdf(QList<BinLabel> bins, QString locationName)
{
    const std::optional<PdfTheme> theme = co_await pdfTheme();
    PdfDocument doc(QStringLiteral("Bin labels"));
    const PdfPage page = PdfPage::a4(0);
    const double labelW = mm((210 - 2 * kSideMargin) / kAcross);
    const double labelH = mm((297 - 2 * kTopMargin) / kDown);
    for (qsizetype start = 0; start < bins.size(); start += kPerPage) {
        const QList<BinLabel> run = bins.mid(start, kPerPage);
        // Captured by value, so the callback does not depend on this loop's variables when it
        // runs.
        doc.addPage(page, [=](QPainter& p, const PdfPageInfo&) {
            for (qsizetype i = 0; i < run.size(); ++i) {
                // Index 7 of a run lands in column 1, row 2 (7 % 3 and 7 / 3), both counted from
                // 0. The row must come from an integer division, made before the conversion to
                // double.
                const QRectF label(mm(kSideMargin) + labelW * double(i % kAcross),
                                   mm(kTopMargin) + labelH * double(i / kAcross), labelW, labelH);
                paintBin(p, theme, label, run[i], locationName);
            }
        });
    }
    const QByteArray bytes = doc.finish();
    co_return bytes;
}
