#include "retail/print/package_slip_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"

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
                                            PdfDocument* into, QString number,
                                            QList<PackageSlipLine> lines, QString shipTo)
{
    const std::optional<PdfTheme> theme = co_await pdfTheme();
    const PdfBusiness business = co_await PdfBusiness::load();
    const QString when =
        date ? QLocale::c().toString(*date, QStringLiteral("MMM d, yyyy  HH:mm")) : QString();
    PdfFlow flow(theme, PdfPage::a4(28));
    flow.add(pdfLetterhead(business, QStringLiteral("Package slip"),
                           QStringLiteral("Package slip ") + number,
                           PdfLetterheadOptions{when, QString()}));
    flow.space(10);
    QStringList shipLines;
    if (!shipTo.isEmpty()) {
        shipLines << shipTo;
    }
    flow.add(pdfPartyBlock(QStringLiteral("Ship to"), shipLines, customerName));
    flow.space(12);
    PdfTable table(
        {PdfWidth::flex(0.18), PdfWidth::flex(0.4), PdfWidth::flex(0.12), PdfWidth::flex(0.3)});
    table.rowRules(0.5, pdfcolour::rule);
    const auto heading = [](const char* text, Qt::Alignment align = Qt::AlignLeft) {
        return PdfText(QString::fromLatin1(text)).bold().align(align);
    };
    table.header(PdfTableRow({heading("SKU"), heading("Item"), heading("Qty", Qt::AlignRight),
                              heading("Pick from")})
                     .fill(pdfcolour::shade));
    for (const PackageSlipLine& line : lines) {
        table.row(PdfTableRow({PdfText(line.sku), PdfText(line.name),
                               PdfText(slipQuantityText(line.quantity)).align(Qt::AlignRight),
                               PdfText(line.bins.join(QLatin1Char('\n')))}));
    }
    flow.add(table);
    if (into) {
        flow.into(*into);
        co_return QByteArray();
    }
    flow.title(QStringLiteral("Package slip ") + number);
    const QByteArray bytes = flow.finish();
    co_return bytes;
}

} // namespace package_slip_pdf
