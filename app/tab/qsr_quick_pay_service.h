#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class BluetoothPrinterChannel;
class LocalDB;

namespace receipt_steps {
struct Finish;
}

// What the quick-service register does on paper once a sale is recorded: the customer receipt on
// the till's default printer (from the books backend's receipt record, or from the sale kept on
// the till), the warranty slips and the kitchen tickets; and the reprint of a recorded sale. The
// register state owns one for its lifetime.
class QsrPayService {
public:
    // The Bluetooth receipt entry points (by default the till's own receipt builders).
    struct BluetoothReceipts {
        std::function<QCoro::Task<void>(QString width, int copyIndex, QJsonObject record,
                                        QString orderSource, qint64 serviceType, QString heading)>
            ticketPrint;
        std::function<QCoro::Task<void>(int copyIndex, QJsonObject record, QString orderSource,
                                        qint64 serviceType, QString heading)>
            sample;
        std::function<QCoro::Task<void>(int copyIndex, QJsonObject record, QString orderSource,
                                        qint64 serviceType, QString heading)>
            online58mm;
        std::function<QCoro::Task<void>(QString width, QJsonArray data, qint64 serviceType,
                                        QString heading)>
            offlineTicketPrint;
        std::function<QCoro::Task<void>(QJsonArray data, qint64 serviceType, QString heading)> sample2;
        std::function<QCoro::Task<void>(QJsonArray data, qint64 serviceType, QString heading)>
            offline58mm;
        static BluetoothReceipts defaults();
    };

    // The collaborators; an empty one stands for the process's own. The receipt entry points
    // write to the process's Bluetooth channel: a test that replaces the channel replaces them
    // too.
    struct Collaborators {
        std::shared_ptr<BluetoothPrinterChannel> bluetooth;
        std::shared_ptr<BluetoothReceipts> testPrint;
        std::shared_ptr<LocalDB> db;
    };

    QsrPayService();
    explicit QsrPayService(Collaborators collaborators);
    ~QsrPayService();

    // The receipt of a sale the books recorded (`transactionId` its id), the waiter flag cleared
    // through `done`, then its warranty slips. Throws std::runtime_error when the receipt record
    // cannot be had (nothing printed, `done` not called): the payment screen tells the cashier
    // the sale is saved and printing failed.
    QCoro::Task<void> startPrint(QString businessId, QPointer<QWidget> context, QString locationId,
                                 std::function<void()> done, QString transactionId);
    // The reprint of a recorded sale; each refusal is told to the cashier. Throws
    // std::runtime_error when the books backend cannot be reached or answers with no JSON.
    QCoro::Task<void> reprintOnline(QString businessId, QPointer<QWidget> context,
                                    QString locationId, QString transactionId);
    // The receipt of a sale kept on the till under `localInvoiceNo` (printed once), then its
    // warranty slips. Throws std::runtime_error when no sale is kept under that number.
    QCoro::Task<void> startPrintLocal(QPointer<QWidget> context, std::function<void()> done,
                                      QString localInvoiceNo);
    // One Bluetooth receipt ("online" record object or "offline" record list) on the default
    // printer row's device (`address` when given). Answers an empty text at once; the printing
    // runs on by itself.
    QString getPrinter(QString capabilityProfile, QString paperWidth, QString mode, int copyIndex,
                       QJsonValue data, QString orderSource, qint64 serviceType,
                       QString address = QString());
    // The kitchen tickets of a recorded sale (`kotJson`: the recorder's sale body, `sells[0]`).
    // Never throws: a failure is logged and the sale goes on.
    QCoro::Task<void> dispatchKitchen(QPointer<QWidget> context, OrderedJson kotJson);

private:
    // How the receipts of this register end: the waiter flag cleared, then `done`.
    receipt_steps::Finish finish(QPointer<QWidget> context, std::function<void()> done);
    BluetoothPrinterChannel& bluetooth();
    const BluetoothReceipts& testPrint();
    LocalDB& db();

    Collaborators m_with;
};
