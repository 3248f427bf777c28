#pragma once

#include "services/sale_sync_service.h"
#include "utils/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class RegisterController;

// The register's actions beside the cart: the kitchen-ticket reprint, the bill of a held order,
// the quick-service delivery switch, and the notices of paid sales not yet on the server.
namespace register_actions {

using Controller = std::shared_ptr<RegisterController>;

inline const QString kKotOnHold = QStringLiteral("KOT Can Reprint for Orders on Hold.");

struct HoldPrintResult {
    bool ok = true;
    QString error;
};

// What a bill print is handed: the paper width, the sale data, where the order came from, the
// service type, and for a network printer its address and port.
struct BillPrint {
    QString paperWidth;
    QString profile;
    QJsonObject sale;
    QString orderFrom;
    qint64 serviceTypeId = 0;
    QString address;
    int port = 0;
    int paymentIndex = 0;
};

// The printer senders of the till. Each answers an error text, empty when it printed.
struct PrintSenders {
    std::function<QCoro::Task<QString>(BillPrint)> usb;
    std::function<QCoro::Task<QString>(BillPrint)> network;
    // Bluetooth: the one paired device at `address`; runs detached.
    std::function<void(BillPrint)> bluetooth;
    // The kitchen tickets of a held order.
    std::function<QCoro::Task<void>(QPointer<QWidget>, QString)> holdKot;
};
PrintSenders& senders();

// The KOT button.
QCoro::Task<void> kotPressed(QPointer<QWidget> context);
// Prints the bill of a held order on the default printer.
QCoro::Task<HoldPrintResult> holdPrint(QString businessId, QString locationId,
                                       QString transactionId);
// Prints a sale's data (a receipt record, `data` holding the sale) on the default printer.
QCoro::Task<HoldPrintResult> printSaleData(QJsonObject sale);
// The pay screen's "Print" of an order not yet held: its pre-bill, when `enableCartPrint` is on.
QCoro::Task<void> cartPrint(QPointer<QWidget> context, OrderedJson products, double total);
// Starts the Bluetooth print of `print` in the background; answers empty text at once.
QString getPrinter(const BillPrint& print);

// The quick-service "Delivery" button. A tap while a switch runs is ignored.
QCoro::Task<void> toggleDeliveryMode(Controller c, QPointer<QWidget> context);
// Times one step of the switch from its making to its end and logs it when it took 200 ms or
// more, finished or failed.
class TimedDeliveryStep {
public:
    explicit TimedDeliveryStep(QString label);
    ~TimedDeliveryStep();
    TimedDeliveryStep(const TimedDeliveryStep&) = delete;
    TimedDeliveryStep& operator=(const TimedDeliveryStep&) = delete;

private:
    QString m_label;
    std::chrono::steady_clock::time_point m_started;
};
void logSlowStep(const QString& label, std::chrono::milliseconds took);

// The unsent-sale notices.
QCoro::Task<void> announceSaleNotOnServer(Controller c, QPointer<QWidget> context,
                                          QString invoice, double amount);
QCoro::Task<QVariantList> unsentSaleRows();
QCoro::Task<void> announceUnsentBeforeHistory(Controller c, QPointer<QWidget> context,
                                              QVariantList rows);
// The headline of the unsent-sales notice: "3 sales  ·  $15.50".
QString unsentHeadline(const QVariantList& rows, const QString& currencySymbol);
// The upload pass "Try again now" runs (the offline-sale uploader unless replaced).
using DrainPass = std::function<QCoro::Task<SaleDrainReport>()>;
void setDrainPass(DrainPass pass);

// A warning alert with one button that closes it.
QCoro::Task<void> showAlertDialog(QPointer<QWidget> context, QString title, QString text,
                                  QString button);

} // namespace register_actions
