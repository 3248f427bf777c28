#pragma once

#include "functions/printing/print_ticket.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

// The small senders of the register: the printer check page, the drawer kick, the offline
// receipt and the declined slip, to a network printer. The kind picks the ticket: "test" the
// check page, "test2" the drawer kick alone, "declined" the declined slip, anything else
// ("ticket") the offline receipt.
class NetworkTest {
public:
    static inline const QString kNotConnected = QStringLiteral("Printer Not Connected");
    static inline const QString kNotFound = QStringLiteral("Printer not Found");

    // Builds the ticket of `kind`, starts the send and returns without waiting for it.
    static QCoro::Task<void> getNetworkPrinters(QString paperWidth, QString kind, QString host,
                                                int port, QJsonValue data, qint64 serviceTypeId,
                                                QPointer<QWidget> context, QString heading,
                                                std::optional<DeclinedAttempt> attempt = std::nullopt);
    // Sends the bytes; a printer that cannot be reached shows "Printer not Found" for the kind
    // "test", else "Printer Not Connected".
    static QCoro::Task<void> printTicketFunc(QString kind, QByteArray bytes, QString host, int port,
                                             QPointer<QWidget> context);

    // The ticket of a kind.
    static QCoro::Task<QByteArray> build(QString paperWidth, QString kind, QJsonValue data,
                                         qint64 serviceTypeId, QString heading,
                                         std::optional<DeclinedAttempt> attempt);
};

// The same tickets to a USB printer: the one `data` names (`address` vendor id, `path` product
// id, as decimal texts) when both ids are usable, else the default USB printer.
class USBTest {
public:
    static inline const QString kNoPrinter = QStringLiteral("No Printer Found");

    static QCoro::Task<void> testUsbPrinter(QString paperWidth, QString kind, QJsonValue data,
                                            qint64 serviceTypeId, QPointer<QWidget> context,
                                            QString heading,
                                            std::optional<DeclinedAttempt> attempt = std::nullopt);
    // The drawer kick on the default USB printer.
    static QCoro::Task<void> testUsbPrinterCashDrawer(QString paperWidth,
                                                      QPointer<QWidget> context);
};
