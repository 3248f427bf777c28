#pragma once

// The A4 sales order: what the customer ordered, how much of each line has been delivered and
// how much is still to go, and a stamp while the order is part delivered.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>

namespace sales_order_pdf {

// The order's bytes from its document map (`customer`, `lines` with `delivered` and
// `outstanding`, `totals`, `ref_no`, `date`, `ship_by`, `status`, `channel`, `terms`, `notes`).
// Throws std::runtime_error when the PDF writer fails.
QCoro::Task<QByteArray> buildSalesOrderPdf(QJsonObject document);

// "Delivered in full" for "completed", "Part delivered" for "partial", "Ordered — awaiting
// delivery" for any other status; empty without one.
QString statusText(const QString& status);

} // namespace sales_order_pdf
