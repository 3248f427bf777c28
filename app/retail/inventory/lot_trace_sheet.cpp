#include "retail/inventory/lot_trace_sheet.h"

#include "retail/nav/plain_target_page.h"

#include <QString>
#include <QWidget>

namespace lot_trace_sheet {

QCoro::Task<void> showLotTraceSheet(QWidget* context, qint64 purchaseLineId)
{
    if (!context) {
        co_return;
    }
    // The recall view comes with stock control; until then a page names the batch's line.
    showPlainTargetPage(context, QStringLiteral("Lot trace"),
                        QStringLiteral("Where the batch of purchase line ") +
                            QString::number(purchaseLineId) +
                            QStringLiteral(" came from and went opens here once the lot trace is "
                                           "in place."));
    co_return;
}

} // namespace lot_trace_sheet
