/*
 * Sends receipts, declined slips and drawer pulses to one paired Bluetooth printer. The entry
 * points choose a printing step and hand it to `run`, which drops any open connection, connects to
 * the bonded device with the given address and then awaits the step. Each step builds its bytes
 * with a ticket class and passes them to `write`, which uses the platform's printer channel. The
 * steps do not connect by themselves, so they need to run inside `run` or with a connection
 * already open.
 */
#include "functions/printing/bluetooth_print.h"

#include "functions/printing/invoice_function.h"
#include "functions/printing/test_printer_ticket.h"
#include "platform/bluetooth_printer.h"
#include "platform/platform_services.h"

#include <QDebug>

QCoro::Task<void> BlueToothPrint::run(QString address, PrintingStep step)
{
    platform::bluetoothPrinter(); // a till without the channel stops here
    // Passed as a shared pointer, so the channel stays alive until the job ends even if the
    // registry lets go of it.
    co_await run(platform::registry().bluetoothPrinter, address, step);
}

// Ends quietly when no bonded device matches. An empty address matches nothing, so a till with no
// printer set prints nothing.
QCoro::Task<void> BlueToothPrint::run(std::shared_ptr<BluetoothPrinterChannel> channel,
                                      QString address, PrintingStep step)
{
    const bool connected = co_await channel->isConnected();
    // The open connection may belong to another device, so it is closed before the bonded list is
    // searched.
    if (connected) {
        co_await channel->disconnect();
    }
    const QList<BluetoothDevice> bonded = co_await channel->getBondedDevices();
    for (const BluetoothDevice& device : bonded) {
        // Receipts and drawer kicks go to the till's own printer, never to every paired one.
        if (address.isEmpty() || device.address != address) {
            continue;
        }
        // A failed connect skips the step without a message. The connection is left open after the
        // step; the next job closes it at its start.
        const bool ok = co_await channel->connect(device);
        if (ok) {
            co_await step();
        }
    }
}

// The returned string is always empty and comes back before printing is done, so it says nothing
// about success. "ESC-POS" accepts any paper width, while "Non ESC-POS" knows just 80mm and 58mm;
// with "72mm", for example, the step stays empty and no job starts.
QString BlueToothPrint::getPrinter(QString capabilityProfile, QString paperWidth, QString address,
                                   int paymentIndex, QJsonObject record, QString orderSource,
                                   qint64 serviceTypeId, QString heading)
{
    PrintingStep step;
    const QString none = heading;
    if (capabilityProfile == QLatin1String("ESC-POS")) {
        // Captures by copy because the step runs after getPrinter may have returned, when
        // references to its parameters would dangle.
        step = [=] {
            return TestPrint::ticketPrint(paperWidth, paymentIndex, record, orderSource,
                                          serviceTypeId, none);
        };
    } else if (capabilityProfile == QLatin1String("Non ESC-POS") &&
               paperWidth == QLatin1String("80mm")) {
        step = [=] { return TestPrint::sample(paymentIndex, record, orderSource, serviceTypeId, none); };
    } else if (capabilityProfile == QLatin1String("Non ESC-POS") &&
               paperWidth == QLatin1String("58mm")) {
        step = [=] {
            return TestPrint::online58mm(paymentIndex, record, orderSource, serviceTypeId, none);
        };
    }
    if (step) {
        run(address, step); // runs on by itself
    }
    return QString();
}

// Needs no capability profile: the pulse takes the same connect-and-write path as a receipt, and
// the result is again an empty string.
QString BlueToothPrint::getPrinterCashDrawer(QString paperWidth, QString address)
{
    run(address, [paperWidth] { return TestPrint::openDrawer(paperWidth); });
    return QString();
}

// Fetches the channel from the platform, not from `run`, so both have to mean the same one. A
// refused job is logged and not passed on, so callers cannot tell that printing failed.
QCoro::Task<void> TestPrint::write(QByteArray bytes)
{
    const bool written = co_await platform::bluetoothPrinter().writeBytes(bytes);
    if (!written) {
        qWarning().noquote() << QStringLiteral("[BluetoothPrint] the printer did not take the job");
    }
}

// Builds the ticket from a payment record. As a step of `run`, it does so with the printer already
// connected, so a slow build holds the connection open.
QCoro::Task<void> TestPrint::ticketPrint(QString paperWidth, int paymentIndex, QJsonObject record,
                                         QString orderSource, qint64 serviceTypeId, QString heading)
{
    const QByteArray bytes = co_await OnlinePrintTicket::testTicket(
        paperWidth, paymentIndex, record, orderSource, serviceTypeId, heading);
    co_await write(bytes);
}

// Fixes the width at 80mm; online58mm below does the same for the narrow roll, so changes to the
// ticket belong in ticketPrint.
QCoro::Task<void> TestPrint::sample(int paymentIndex, QJsonObject record, QString orderSource,
                                    qint64 serviceTypeId, QString heading)
{
    const QString width = QStringLiteral("80mm");
    co_await ticketPrint(width, paymentIndex, record, orderSource, serviceTypeId, heading);
}

QCoro::Task<void> TestPrint::online58mm(int paymentIndex, QJsonObject record, QString orderSource,
                                        qint64 serviceTypeId, QString heading)
{
    const QString width = QStringLiteral("58mm");
    co_await ticketPrint(width, paymentIndex, record, orderSource, serviceTypeId, heading);
}

// The offline counterpart of ticketPrint: it takes the ticket data as an array and needs neither a
// payment index nor an order source.
QCoro::Task<void> TestPrint::offlineTicketPrint(QString paperWidth, QJsonArray data,
                                                qint64 serviceTypeId, QString heading)
{
    const QByteArray bytes =
        co_await PrintTicket::testTicket(paperWidth, data, serviceTypeId, heading);
    co_await write(bytes);
}

QCoro::Task<void> TestPrint::sample2(QJsonArray data, qint64 serviceTypeId, QString heading)
{
    const QString width = QStringLiteral("80mm");
    co_await offlineTicketPrint(width, data, serviceTypeId, heading);
}

QCoro::Task<void> TestPrint::offline58mm(QJsonArray data, qint64 serviceTypeId, QString heading)
{
    const QString width = QStringLiteral("58mm");
    co_await offlineTicketPrint(width, data, serviceTypeId, heading);
}

// The slip is built without waiting; only the write suspends. `attempt` may be empty and is handed
// on as it is.
QCoro::Task<void> TestPrint::printDeclinedTicket(QString paperWidth, QJsonArray data,
                                                 std::optional<DeclinedAttempt> attempt)
{
    const QString heading = QStringLiteral("Transaction Declined");
    const QByteArray slip = PrintTicket::declinedTicket(paperWidth, data, heading, attempt);
    co_await write(slip);
}

QCoro::Task<void> TestPrint::printDeclinedSample2(QJsonArray data,
                                                  std::optional<DeclinedAttempt> attempt)
{
    const QString width = QStringLiteral("80mm");
    co_await printDeclinedTicket(width, data, attempt);
}

QCoro::Task<void> TestPrint::printerDeclinedOffline58mm(QJsonArray data,
                                                        std::optional<DeclinedAttempt> attempt)
{
    const QString width = QStringLiteral("58mm");
    co_await printDeclinedTicket(width, data, attempt);
}

// The drawer is opened through the printer, so the pulse is written like any other print job.
QCoro::Task<void> TestPrint::openDrawer(QString paperWidth)
{
    const QByteArray pulse = TestPrinterTicket::openCash(paperWidth);
    co_await write(pulse);
}

// Uses 80mm whatever paper the till has, as no width is passed in.
QCoro::Task<void> TestPrint::testTicket()
{
    const QString width = QStringLiteral("80mm");
    const QByteArray page = co_await TestPrinterTicket::testTicket(width);
    co_await write(page);
}
