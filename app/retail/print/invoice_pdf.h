#pragma once

// The invoice page of a saved sale: the business, the number and date, the customer, the lines
// with their amounts and the total, with the copy's label stamped on it.

#include <QByteArray>
#include <QCoroTask>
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

} // namespace invoice_pdf
