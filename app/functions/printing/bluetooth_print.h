#pragma once

#include "functions/printing/print_ticket.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class BluetoothPrinterChannel;

// The Bluetooth path: drop the current connection, then connect to the bonded device at the
// printer row's address (and no other) and run the printing step for it. Entry points start the
// sequence and return at once.
class BlueToothPrint {
public:
    // A printing step: builds a ticket and writes it to the connected printer.
    using PrintingStep = std::function<QCoro::Task<void>()>;

    // The receipt of a recorded sale: "ESC-POS" prints at the row's width, "Non ESC-POS" at
    // "80mm" or "58mm" only; another profile prints nothing. `heading` is printed under the
    // payment-method heading when not empty. Answers an empty text at once.
    static QString getPrinter(QString capabilityProfile, QString paperWidth, QString address,
                              int paymentIndex, QJsonObject record, QString orderSource,
                              qint64 serviceTypeId, QString heading = QString());
    // The drawer kick. Answers an empty text at once.
    static QString getPrinterCashDrawer(QString paperWidth, QString address);
    // Runs the path with `step` for the device at `address`.
    static QCoro::Task<void> run(QString address, PrintingStep step);
    // The same on `channel`.
    static QCoro::Task<void> run(std::shared_ptr<BluetoothPrinterChannel> channel,
                                 QString address, PrintingStep step);
};

// The Bluetooth entry points: each builds its ticket and hands it to the connected printer.
class TestPrint {
public:
    static QCoro::Task<void> ticketPrint(QString paperWidth, int paymentIndex, QJsonObject record,
                                         QString orderSource, qint64 serviceTypeId,
                                         QString heading);
    static QCoro::Task<void> sample(int paymentIndex, QJsonObject record, QString orderSource,
                                    qint64 serviceTypeId, QString heading);
    static QCoro::Task<void> online58mm(int paymentIndex, QJsonObject record, QString orderSource,
                                        qint64 serviceTypeId, QString heading);

    static QCoro::Task<void> offlineTicketPrint(QString paperWidth, QJsonArray data,
                                                qint64 serviceTypeId, QString heading);
    static QCoro::Task<void> sample2(QJsonArray data, qint64 serviceTypeId, QString heading);
    static QCoro::Task<void> offline58mm(QJsonArray data, qint64 serviceTypeId, QString heading);

    static QCoro::Task<void> printDeclinedTicket(QString paperWidth, QJsonArray data,
                                                 std::optional<DeclinedAttempt> attempt = std::nullopt);
    static QCoro::Task<void> printDeclinedSample2(QJsonArray data,
                                                  std::optional<DeclinedAttempt> attempt = std::nullopt);
    static QCoro::Task<void> printerDeclinedOffline58mm(
        QJsonArray data, std::optional<DeclinedAttempt> attempt = std::nullopt);

    // The drawer kick alone at the given width, and the check page at "80mm".
    static QCoro::Task<void> openDrawer(QString paperWidth);
    static QCoro::Task<void> testTicket();

    // The write step.
    static QCoro::Task<void> write(QByteArray bytes);
};
