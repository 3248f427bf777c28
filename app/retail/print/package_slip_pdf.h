#pragma once

// The package slip: an A4 packing list without prices, each line with its pick instructions.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class PdfDocument;

// One row of the package slip.
struct PackageSlipLine {
    QString sku;  // "" when unknown
    QString name; // product name, " - " and the variation name unless a default variation
    double quantity = 0;
    QStringList bins; // one pick instruction per bin; empty for lines taken from the sale itself
};

namespace package_slip_pdf {

// The slip's pages, always A4: business name, number, date ("MMM d, yyyy  HH:mm"), ship-to, the
// rows with quantities as "#,##0.##", their bins and a box to tick, the total quantity and the
// packer's and checker's signatures; no prices. Drawn into `into` when given (the answer is then
// empty), else into a document of its own whose bytes are answered; throws std::runtime_error
// when the PDF writer fails.
QCoro::Task<QByteArray> buildPackageSlipPdf(QString customerName, std::optional<QDateTime> date,
                                            PdfDocument* into, QString number,
                                            QList<PackageSlipLine> lines, QString shipTo);

// "#,##0.##": thousands separated, at most two decimals, none when whole.
QString slipQuantityText(double quantity);

} // namespace package_slip_pdf
