#pragma once

#include <QCoroTask>

class QWidget;

namespace lot_trace_sheet {

// Where the lot brought in by that purchase line came from and where it went.
QCoro::Task<void> showLotTraceSheet(QWidget* context, qint64 purchaseLineId);

} // namespace lot_trace_sheet
