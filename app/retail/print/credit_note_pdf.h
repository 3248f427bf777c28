#pragma once

// The A4 credit note: the goods a customer returned, what each was credited at, and the credit
// issued against the original invoice. It is headed as a credit note, never as an invoice.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace credit_note_pdf {

// One returned line.
struct CreditNoteLine {
    QString name;
    double qty = 0;
    QString sku;        // may be empty
    double unitInc = 0; // unit price with tax
    double unitTax = 0; // the tax in one unit
};

// The credit note's bytes. The three amounts print as given (the lines are not added up).
// Throws std::runtime_error when the PDF writer fails.
QCoro::Task<QByteArray> buildCreditNotePdf(QString againstInvoice, QString creditNoteNo,
                                           QString companyName, QString email, QString name,
                                           QString mobile, double creditTotal, double goods,
                                           double tax, QDateTime issued,
                                           QList<CreditNoteLine> lines,
                                           std::optional<bool> customerIsCompany = std::nullopt);

} // namespace credit_note_pdf
