#pragma once

// The invoice page of a saved sale, and the texts every invoice builder prints for a sale line.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class PdfDocument;

namespace invoice_pdf {

// The invoice PDF of a saved sale: from the form template the books resolve for it when one
// answers (`qbTemplateId` is the one picked in the sales editor), else in the company's design.
// `hostedUrl` is the invoice's online address, which the classic trade design prints as its QR
// code. With `into` the pages are added to that document and the answer is empty bytes.
QCoro::Task<QByteArray> buildInvoicePdfForTemplate(
    QJsonObject sale, QString copyLabel = {}, std::optional<QString> hostedUrl = std::nullopt,
    PdfDocument* into = nullptr, std::optional<qint64> qbTemplateId = std::nullopt);

// The sales editor's layout label: "Classic Trade" for "classic", "Tax Invoice" for
// "tax_invoice", "Modern" for anything else.
QString templateLabel(const QString& key);
// A stored editor design name, trimmed and lower-cased: "classic" and "elegant" give "classic",
// anything else "tax_invoice".
QString templateForDesign(const std::optional<QString>& name);

// The distinct variation ids of the sale lines that are whole numbers, as text, in first-seen
// order.
QStringList saleVariationIds(const QJsonArray& saleLines);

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
