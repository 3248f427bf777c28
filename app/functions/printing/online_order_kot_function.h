#pragma once

#include "functions/common_functions.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Sends an accepted online or catalogue order to the kitchen: the routing of the register's
// kitchen send, except that a ticket none of whose mappings matches gets nothing, a row needs the
// order id, the ticket's printer is found by its id, and the register's current order is reset
// at the end.
class OnlineOrderKotFunction {
public:
    static inline const QString kNoNote = QStringLiteral("N/A");

    // `waiterName`: "System" on acceptance, else empty. `tableId` is written to `table_id` and
    // shown as the table. `orderFrom` names where the order came from; `notes` "N/A" means none.
    // After the last ticket the refresh callback runs with an empty action and the register's
    // reset is started. Answers the first failure a ticket met (logged and shown).
    static QCoro::Task<std::optional<QString>> startKotPrint(
        QPointer<QWidget> context, CommonFunctions::Refresh refresh, OrderedJson lines,
        QString waiterName, OrderedJson alreadySent, QString tableId, QString orderFrom,
        QString notes, QString printMode, QString orderType, QString deliveryType);
};
