#pragma once

// The invoice page of a saved sale, and the texts every invoice builder prints for a sale line.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

class PdfPackDocument;

namespace invoice_pdf {

// The sale `tx` as an invoice. Drawn into `into` when given (the answer is then empty), else
// into a document of its own whose bytes are answered. A `hostedUrl` is printed under the total
// as the invoice's online page.
QCoro::Task<QByteArray> buildInvoicePdfForTemplate(QJsonObject tx, QString copyLabel = {},
                                                   PdfPackDocument* into = nullptr,
                                                   std::optional<QString> hostedUrl = std::nullopt);

// The sales editor's layout label: "Classic Trade" for "classic", "Tax Invoice" for
// "tax_invoice", "Modern" for anything else.
QString templateLabel(const QString& key);
// A stored editor design name, trimmed and lower-cased: "classic" and "elegant" give "classic",
// anything else "tax_invoice".
QString templateForDesign(const std::optional<QString>& name);

// False when the line's product has serial numbers on (`enable_sr_no` "1"): its note then holds
// the serials.
bool lineNoteIsDescription(const QJsonObject& line);
// The printed name of a sale line: its variation's name from `variationNames` (variation id text
// to name), else the product's name, else `fallback`.
QString lineItemName(const QJsonObject& line, const QHash<QString, QString>& variationNames = {},
                     const QString& fallback = QStringLiteral("Item"));
// Empty, or a newline and the batch/expiry, note (or serials) and warranty lines joined by
// newlines. Warranties run to a "covered until" date only when `saleDate` is given.
QString traceabilityLinesFor(const QJsonObject& line,
                             const std::optional<QDateTime>& saleDate = std::nullopt);

} // namespace invoice_pdf
