#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Sends the lines of a register order to the kitchen: for every active kitchen ticket, the lines
// its category, product and food-type mappings take (every line when none matches), one
// kitchen-display row in `kds_data`, and the ticket on the ticket's own printer.
class KOTFunction {
public:
    // `alreadySent`: entries `prod_id` / `updated_qty` of lines sent before (a changed held
    // order), else empty. `tableId` goes to `table_id` (NULL when empty). `printMode` "holdPrint"
    // prints the tickets of a held order again, every line in full, and writes no row.
    // Completes when every ticket is routed, its row written and its network or USB print
    // started; Bluetooth prints go on after it. Answers the first failure a ticket met (it has
    // been logged and shown), none when every ticket went its way.
    static QCoro::Task<std::optional<QString>> startKotPrint(QPointer<QWidget> context,
                                                             QString invoiceNo, OrderedJson lines,
                                                             QString waiterName,
                                                             OrderedJson alreadySent,
                                                             QString tableId, QString printMode,
                                                             QString orderNote);

    // One call as the kitchen saw it, with the order identity its tickets print.
    struct Call {
        QString printedNumber; // `kds_invoice_no`, else `kds_local_invoice_no`, else invoiceNo
        QString invoiceNo;
        OrderedJson lines;
        QString waiterName;
        OrderedJson heldQuantities; // the `alreadySent` entries
        QString tableId;
        QString orderId; // the stored `order_id`, empty when none
        QString tableName;
        QString customerName; // "Walk-In Customer" when none is stored
    };
    // The latest calls of this process (at most 20; cleared at a platform reset), for the
    // diagnostics and the tests of the screens that send orders to the kitchen.
    static const QList<Call>& calls();
    // Fault switch for those tests: every later call fails with this text and sends nothing
    // (none: calls go out again).
    static void setFailure(std::optional<QString> failure);
};
