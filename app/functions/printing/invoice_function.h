#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

struct RegisterAnswer;
#include <optional>

// The customer receipt of a sale the books backend recorded, built from its receipt record
// (`data` holds the sale as the backend returns it for printing).
class OnlinePrintTicket {
public:
    // The receipt's bytes for the tender at `paymentIndex`. The logo comes from the record's
    // `logo` address (left out when it cannot be had), the tax registration line from the local
    // receipt layout when the record has none.
    static QCoro::Task<QByteArray> testTicket(QString paperWidth, int paymentIndex,
                                              QJsonObject record, QString orderSource,
                                              qint64 serviceTypeId, QString heading);
    // The layout alone, with the logo and the tax registration line already at hand.
    static QByteArray layout(const QString& paperWidth, int paymentIndex, const QJsonObject& data,
                             const QString& orderSource, qint64 serviceTypeId,
                             const QString& heading, const std::optional<QImage>& logo,
                             const QString& taxLine);

    // The books backend's answer to the receipt-record request of a recorded sale
    // (`invoice-flutter`, form `business_id`, `location_id`, `transaction_id`, 30 s).
    static QCoro::Task<RegisterAnswer> requestRecord(QString businessId, QString locationId,
                                                     QString transactionId);
    // The receipt record of a recorded sale from the books backend (`invoice-flutter`, 30 s);
    // none with `error` set when it cannot be had.
    static QCoro::Task<std::optional<QJsonObject>> fetchRecord(QString businessId,
                                                               QString locationId,
                                                               QString transactionId,
                                                               std::shared_ptr<QString> error);
    // Prints a recorded sale's receipt on the default printer while printing is on: one copy per
    // tender, each waited for on the network and USB paths. "No Default Printer" without one.
    static QCoro::Task<void> printRecordedSale(QString transactionId, QPointer<QWidget> context);

    // The copies a recorded sale prints: one per tender, the change row excepted; one when the
    // record has no tender.
    static QList<int> copyIndexes(const QJsonObject& record);
};

// "Mobile No:" and "Mobile:" at the start of a contact line read "Phone: ".
QString normalizeBusinessContactLine(const QString& line);
// The tax registration text, trimmed; empty for none or "null".
QString normalizeBusinessTaxText(const QJsonValue& value);

// The receipt over the network.
class NetworkPrint {
public:
    // Builds the receipt and sends it; completes when the job is done or has failed.
    static QCoro::Task<void> getNetworkPrinters(QString paperWidth, QString host, int port,
                                                int paymentIndex, QJsonObject record,
                                                QString orderSource, qint64 serviceTypeId,
                                                QString heading, QPointer<QWidget> context);
    // Sends finished ticket bytes, with the notices of a printer that cannot be reached or that
    // broke off the job.
    static QCoro::Task<void> printTicketFunc(QByteArray bytes, QString host, int port,
                                             QPointer<QWidget> context);
};

// The receipt on the default USB printer.
class USBPrint {
public:
    static QCoro::Task<void> usbPrint(QString paperWidth, int paymentIndex, QJsonObject record,
                                      QString orderSource, qint64 serviceTypeId, QString heading,
                                      QPointer<QWidget> context);
};
