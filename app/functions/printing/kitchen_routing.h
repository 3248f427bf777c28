#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <optional>

// The routing shared by a register order's kitchen send and an accepted online order's: the
// active kitchen tickets, the lines each one takes, its kitchen-display row and its print.
namespace kitchen_routing {

inline const QString kWalkIn = QStringLiteral("Walk-In Customer");
inline const QString kNotPrintedPrefix = QStringLiteral("Kitchen ticket not printed: ");
inline const QString kDisplayNotUpdatedPrefix = QStringLiteral("Kitchen display not updated: ");

// One send, with the order's context read once before it starts.
struct Send {
    QPointer<QWidget> context;
    OrderedJson lines = OrderedJson::array();
    OrderedJson alreadySent = OrderedJson::array();
    QString waiterName;   // on the tickets
    QString rowWaiter;    // `waiter_name` of a first row
    QString replacementWaiter; // `waiter_name` of a row that replaces an earlier one
    OrderedJson tableId;  // `table_id`; null for none
    QString tableShown;   // the "Table" row
    QString ticketInvoice;
    QString printMode;
    QString orderNote;
    QString orderType;
    QString deliveryType;
    QString orderFrom;
    QString fallbackStaff; // the "Waiter" row of the character layouts

    QString orderId;
    QString localInvoiceNo;
    QString kdsInvoiceNo;
    QString customerName;
    qint64 businessId = 0;
    qint64 locationId = 0;
    bool kdsEnabled = false;
    bool kotEnabled = false;

    // The online form: no whole-order fallback, no row without an order id, the printer found by
    // id, each line's own `updated_qty` in the items, no marking against the sent list.
    bool online = false;
    // Reads through the server till on a client till (the register form); the online form
    // reads through the database facade.
    QString role;
};

// Routes, writes and prints every active ticket. One order's sends run one after another.
// Answers the first failure that stopped a ticket, none when every ticket went its way.
QCoro::Task<std::optional<QString>> run(Send send);

// A select of the routing: on a client till ("client") through the paired server till, else, or
// when no server address is configured, through the database facade. Empty on any failure.
QCoro::Task<QList<QVariantMap>> executeQuery(QString sql, QVariantList args, QString role);

// The product id of a line: the whole part of its text form read as a decimal number; none when
// it is not a number.
std::optional<qint64> productIdOf(const OrderedJson& line);

} // namespace kitchen_routing
