#pragma once

// The PDF of a saved sales document, whatever its kind: an invoice in the company's design, and
// an estimate, a sales order or a credit note in its own layout. A form template the books
// resolve for the document wins for every kind.

#include "retail/print/credit_note_pdf.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sales_document_pdf {

// The document map the quotation PDF reads, from a saved estimate.
QJsonObject quotationDocument(const QJsonObject& tx);
// The document map the sales order PDF reads, from a saved sales order.
QJsonObject salesOrderDocument(const QJsonObject& tx);
// The returned lines of a credit note as its PDF prints them.
QList<credit_note_pdf::CreditNoteLine> creditNoteLines(const QJsonObject& tx);

// What the document is called on screen and in print jobs: "Estimate", "Sales order", "Credit
// note" or "Invoice".
QString documentName(const QJsonObject& tx);

// The document's PDF: its form template's when one answers, else by its kind (`type`
// "sales_order", "sell_return", `is_quotation` 1, anything else an invoice). `hostedUrl` and
// `templateId` are the invoice's, as the invoice PDF takes them.
QCoro::Task<QByteArray> documentPdf(QJsonObject tx, QString copyLabel = {},
                                    std::optional<QString> hostedUrl = std::nullopt,
                                    std::optional<qint64> templateId = std::nullopt);

} // namespace sales_document_pdf
