#pragma once

#include "cart/services/sell_payload_builder.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class PreferenceStore;

// What the register's ways of recording an order share: reading the order blackboard, the
// table's release, closing the order's keys and the offline queue.
namespace sell_common {

// A screen's refresh callback: runs the change at once and repaints.
using Refresh = std::function<void(const std::function<void()>&)>;
void applyRefresh(const Refresh& refresh, const std::function<void()>& change);

// The stored value's text whatever its type; none when absent.
std::optional<QString> storedTextOf(const PreferenceStore& prefs, const QString& key);
// A stored whole number, also from a text or a fractional number; none when absent.
std::optional<qint64> storedInteger(const PreferenceStore& prefs, const QString& key);
double storedNumberOr0(const PreferenceStore& prefs, const QString& key);

// The current cart's sale lines and the sale's service type.
struct OrderLines {
    SellPayload payload;
    std::optional<qint64> serviceId;
};
// From the cart in memory, else the saved one.
QCoro::Task<OrderLines> currentOrderLines();

// {"sells": [sale]}.
OrderedJson sellsBody(OrderedJson sale);

// The table's row in the local `res_tables` set "available"; a failure is logged.
QCoro::Task<void> freeLocalTable(qint64 tableId, qint64 businessId);
// POST change-table-status; the failure's text, none when the backend took it.
QCoro::Task<std::optional<QString>> sendTableStatus(qint64 tableId,
                                                    QString status = QStringLiteral("available"));
QCoro::Task<void> sendTableStatusLogged(qint64 tableId, QString failurePrefix,
                                        QString status = QStringLiteral("available"));

// The order keys after a recorded or queued sale; the order's number is spent.
QCoro::Task<void> closeOrderKeys(QString orderId, QString invoiceNo, bool offline);
// Both carts emptied.
QCoro::Task<void> emptyCarts();

struct OfflineQueueing {
    bool ok = false;
    QString error;
};
// The offline queue row of a sale; a number already queued is not queued twice.
QCoro::Task<OfflineQueueing> queueOffline(OrderedJson record, QString invoiceNo,
                                          double totalAmount);

} // namespace sell_common
