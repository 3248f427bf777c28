#pragma once

// The supporting sheet of one stock adjustment: a found-stock note when stock was added, a
// write-off note when it was removed, with the items, their values and what the entry did to the
// books.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>

namespace stock_adjustment_pdf {

// The sheet's bytes; throws std::runtime_error when the PDF writer fails.
QCoro::Task<QByteArray> buildStockAdjustmentPdf(QJsonObject payload);

} // namespace stock_adjustment_pdf
