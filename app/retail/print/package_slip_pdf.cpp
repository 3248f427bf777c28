#include "retail/print/package_slip_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_pack_document.h"

#include <QLocale>

#include <cmath>

namespace package_slip_pdf {

QString slipQuantityText(double quantity)
{
    const double rounded = std::round(quantity * 100) / 100;
    const bool whole = rounded == std::floor(rounded);
    QString text = QLocale(QLocale::English).toString(rounded, 'f', whole ? 0 : 2);
    if (!whole && text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    return text;
}

QCoro::Task<QByteArray> buildPackageSlipPdf(QString customerName, std::optional<QDateTime> date,
                                            PdfPackDocument* into, QString number,
                                            QList<PackageSlipLine> lines, QString shipTo)
{
    co_await pdfTheme();
    const PdfBusiness business = co_await PdfBusiness::load();
    std::unique_ptr<PdfPackDocument> own;
    PdfPackDocument* doc = into;
    if (!doc) {
        own = std::make_unique<PdfPackDocument>(QStringLiteral("Package slip ") + number);
        doc = own.get();
    }
    doc->startPage();
    const QString when =
        date ? QLocale::c().toString(*date, QStringLiteral("MMM d, yyyy  HH:mm")) : QString();
    doc->addBlock(*pdfLetterhead(business, QStringLiteral("Package slip"),
                                 QStringLiteral("Package slip ") + number,
                                 PdfLetterheadOptions{when, QString()}));
    doc->addSpace(10);
    QStringList shipLines;
    if (!shipTo.isEmpty()) {
        shipLines << shipTo;
    }
    doc->addBlock(*pdfPartyBlock(QStringLiteral("Ship to"), shipLines, customerName));
    doc->addSpace(12);
    const QList<qreal> widths{0.18, 0.4, 0.12, 0.3};
    const QList<bool> right{false, false, true, false};
    doc->addRow({QStringLiteral("SKU"), QStringLiteral("Item"), QStringLiteral("Qty"),
                 QStringLiteral("Pick from")},
                widths, right, true);
    for (const PackageSlipLine& line : lines) {
        doc->addRow({line.sku, line.name, slipQuantityText(line.quantity), line.bins.join(QLatin1Char('\n'))},
                    widths, right);
    }
    co_return own ? own->bytes() : QByteArray();
}

} // namespace package_slip_pdf
