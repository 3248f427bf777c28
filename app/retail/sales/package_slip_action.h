#pragma once

// The package slip of a saved sale: what to pick from which warehouse bins, without prices,
// printed alone or added to the print pack.

#include "retail/print/package_slip_pdf.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class PdfDocument;

// Prints the slip of the sale `transactionId` (fetched when `tx` is not given), or adds its page
// to `into`; answers the message for the user ("" when added to `into`).
QCoro::Task<QString> printPackageSlipForTx(QString transactionId,
                                           std::optional<QJsonObject> tx = std::nullopt,
                                           PdfDocument* into = nullptr);

namespace package_slip_action {

// The slip's lines: from the warehouse pick list of the sale when it has one, else from the
// sale's own lines.
QCoro::Task<QList<PackageSlipLine>> slipLinesFor(QString transactionId, QJsonObject tx);

// The slip's lines taken from the sale itself, with names and SKUs from the local catalogue
// ("Item" and "" where it has none).
QCoro::Task<QList<PackageSlipLine>> _linesFromTx(QJsonObject tx);

// "Shirt - Red"; the product name alone for a default or dummy variation.
QString _lineName(const QString& name, const QString& variationName);

} // namespace package_slip_action
