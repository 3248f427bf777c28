#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Routes an order's lines to the kitchen. This form records each call with the order identity it
// would print and prints nothing yet; the ticket printers and the kitchen display come with the
// kitchen-ticket work.
class KOTFunction {
public:
    // One call as the kitchen saw it.
    struct Call {
        QString printedNumber; // `kds_invoice_no`, else `kds_local_invoice_no`, else invoiceNo
        QString invoiceNo;
        OrderedJson lines;
        QString waiterName;
        OrderedJson heldQuantities;
        QString tableId;
        QString orderId; // the stored `order_id`, empty when none
        QString tableName;
        QString customerName; // "Walk-In Customer" when none is stored
    };

    // Failures come back as their text; none when the tickets went out.
    static QCoro::Task<std::optional<QString>> startKotPrint(QPointer<QWidget> context,
                                                             QString invoiceNo, OrderedJson lines,
                                                             QString waiterName,
                                                             OrderedJson heldQuantities,
                                                             QString tableId, QString extra1,
                                                             QString extra2);

    // The calls made so far in this process (cleared at a platform reset).
    static const QList<Call>& calls();
    // Every later call fails with this text (none: calls succeed again).
    static void setFailure(std::optional<QString> failure);
};
