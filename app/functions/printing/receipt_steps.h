#pragma once

#include "database_helper/db_result.h"
#include "functions/printing/print_ticket.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class LocalDB;

// What the payment screens print once a sale is recorded: the customer receipt (one copy per
// tender), the kitchen tickets, the warranty slip and the register reset; the declined-card
// slip; the bill of a held order. The helpers are plain so that every screen that finishes a
// sale shares them.
namespace receipt_steps {

inline const QString kFailed = QStringLiteral("Receipt printing failed — the order is saved.");
inline const QString kNoDefaultPrinter = QStringLiteral("No Default Printer");
inline const QString kChangeMethod = QStringLiteral("Cash ()(-)");
inline const QString kDeclinedHeading = QStringLiteral("Transaction Declined");

// The live `printers` rows whose `is_default` is 1, in the order they were stored.
QCoro::Task<DbRows> defaultPrinterRows(LocalDB& db);
// The default printer: the first of them.
QCoro::Task<std::optional<DbRow>> defaultPrinter(LocalDB& db);

// The copies a receipt record prints: one per entry of `data.payments`, the change line
// ("Cash ()(-)") excepted.
int copyCount(const QJsonObject& record);

// When `data.payments` is an empty list: one payment of `method` (or "Cash") for the whole
// total, the total paid and nothing due.
void addCashPayment(QJsonObject& record, const QString& method);

// The card terminal's result laid over the payments of a receipt record (when it has
// `data.payments`): with a stored result (`terminalResult`, the `Global_payment_data` text) the
// first card, credit or debit payment without a `payment_response_id` becomes the "Card"
// payment of that result, or, when the sale lists no payment, that payment is added. Without a
// result a sale that lists no payment gets one of `method` (or "Card"). A sale that listed no
// payment is then paid in full ("Paid", nothing due).
void addTerminalCardPayment(QJsonObject& record, const QString& terminalResult,
                            const QString& printData, const QString& method);

// The `warranty` rows the cart lines name, in cart order, one per warranty name; a line whose
// warranty has no row is passed over.
QCoro::Task<OrderedJson> warrantyRows(LocalDB& db, OrderedJson products);

// The till's location block (`name`, `mobile`, `email`, `city`, `state`, `zip_code`,
// `country`, `rp_name`): the `location_id` row, else the business's first live location; an
// empty object when neither is found.
QCoro::Task<QJsonObject> locationHeader(LocalDB& db, qint64 businessId, qint64 locationId);
// The `footer_text` rows of the business's invoice layout.
QCoro::Task<QJsonArray> footerRows(LocalDB& db, qint64 businessId);

// The local receipt record of a sale kept on the till: one object with `header`,
// `customerDetails`, `sellJson`, `invoiceTax`, `footerText` and `lables`. None when the token
// names no stored sale. An empty customer id stands for customer 1.
QCoro::Task<std::optional<QJsonArray>> localRecord(LocalDB& db, qint64 businessId,
                                                   qint64 locationId, QString customerId,
                                                   QString token);
// The declined slip record: one object with `header` and `footerText`.
QCoro::Task<QJsonArray> declinedRecord(LocalDB& db, qint64 businessId, qint64 locationId);

// One Bluetooth copy on the printer of the given profile, width and device address: a receipt
// record object of a recorded sale, or the record list of a sale kept on the till.
using BluetoothCopy = std::function<void(QString profile, QString width, QString address,
                                         int copyIndex, QJsonValue data, QString orderSource,
                                         qint64 serviceType)>;

// Copy `index` of a recorded sale's receipt on the printer `row` (network, USB, Bluetooth; any
// other connection type prints nothing). The network and USB sends are waited for; the
// Bluetooth one (`bluetooth`, else the till's own path) runs on by itself.
QCoro::Task<void> printOnlineCopy(DbRow row, int index, QJsonObject record, QString source,
                                  qint64 serviceType, QString label, QPointer<QWidget> context,
                                  BluetoothCopy bluetooth = {});

// The kitchen tickets of a sale body (`sells[0].products`, its `res_table_id`) under
// `invoiceNo`, for the waiter stored with the order. Answers the first failure a ticket met
// (already logged and shown), none when every ticket went its way.
QCoro::Task<std::optional<QString>> kitchenTickets(QPointer<QWidget> context, QString invoiceNo,
                                 OrderedJson saleBody);

// How a screen finishes a sale on paper.
struct Finish {
    QPointer<QWidget> context;
    // Printed under the payment-method heading of every online copy ("SPLIT" on the split
    // screen).
    QString label;
    // The tender screen adds a cash payment to a receipt that lists none and prints the
    // kitchen tickets; the split screen does neither.
    bool addCashPayment = true;
    bool kitchenTickets = true;
    // The warranty slip of a locally stored sale (the tender screen's).
    bool warrantyOnLocal = true;
    // The sale body the recording returned (`sells[0].products`, `sells[0].res_table_id`).
    OrderedJson kotJson;
    // Clears `waiterChosen` and redraws the screen.
    std::function<void()> waiterDone;
    // Starts the register reset.
    std::function<void()> reset;

    // ---- the quick-service register's receipt ----
    // The terminal's card result laid over the payments (addTerminalCardPayment) in place of
    // the added cash payment.
    bool cardAdjustment = false;
    // One copy at least, also for a sale that lists no payment.
    bool atLeastOneCopy = false;
    // A receipt record (or a stored sale) that cannot be had raises an error, nothing printed
    // and the order not ended, in place of kFailed.
    bool failWithoutRecord = false;
    // A default printer of an unknown connection type ends there, while printing is on: no
    // waiter update, slip or reset.
    bool unknownPrinterStops = false;
    // The name of the payment timing trace (empty: none).
    QString trace;
    // The database and the Bluetooth copy; the till's own when not given.
    LocalDB* db = nullptr;
    BluetoothCopy bluetoothCopy;
};

// The receipt of a sale the books recorded. A receipt record that cannot be had (no answer in
// 30 s, not JSON, no `data`) shows kFailed; the tickets, the slip and the reset still run.
QCoro::Task<void> onlineReceipt(Finish finish, QString businessId, QString locationId,
                                QString transactionId);
// The receipt of a sale kept on the till under `token`.
QCoro::Task<void> localReceipt(Finish finish, QString token);
// The declined-card slip; the card rows come from `attempt`, else from the stored terminal
// result. Nothing more happens.
QCoro::Task<void> declinedSlip(QPointer<QWidget> context,
                               std::optional<DeclinedAttempt> attempt = std::nullopt);
// Copy 0 of a held order's bill; false (with kFailed shown) when its record cannot be had.
QCoro::Task<bool> heldReceipt(QPointer<QWidget> context, QString businessId, QString locationId,
                              QString transactionId);

} // namespace receipt_steps
