#pragma once

// The A4 quotation: the customer's priced offer with its lines, totals, the customer's answer
// when there is one, and the online link to answer it. The link lets whoever holds it accept or
// decline, so it is printed only on the customer's own copy and never written to the log.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>

namespace quotation_pdf {

// The quotation's bytes from its document map (`customer`, `lines`, `totals`, `ref_no`, `date`,
// `valid_until`, `status`, `approved_by`, `approved_at`, `approval_url`, `terms`, `notes`); odd
// or missing values print as blank, 0 or no date. Throws std::runtime_error when the PDF writer
// fails.
QCoro::Task<QByteArray> buildQuotationPdf(QJsonObject document);

} // namespace quotation_pdf
