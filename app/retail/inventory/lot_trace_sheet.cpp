#include "retail/inventory/lot_trace_sheet.h"

#include <QtGlobal>

namespace lot_trace_sheet {

QCoro::Task<void> showLotTraceSheet(QWidget* context, qint64 purchaseLineId)
{
    Q_UNUSED(context);
    Q_UNUSED(purchaseLineId);
    co_return;
}

} // namespace lot_trace_sheet
