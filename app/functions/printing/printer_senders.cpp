#include "functions/printing/printer_senders.h"

#include "Local_db/local_db.h"
#include "functions/common_functions.h"
#include "functions/printing/test_printer_ticket.h"

#include <QCoroAbstractSocket>
#include <QCoroIODevice>
#include <QDebug>
#include <QTcpSocket>

namespace {

constexpr std::chrono::milliseconds kWriteTimeout{5000};

void showPrinterMessage(const QString& message, const QPointer<QWidget>& context)
{
    CommonFunctions::toastMsg(message, context.data());
}

} // namespace

QCoro::Task<bool> NetworkTest::getNetworkPrinters(QString charPerLine, QString kind, QString host,
                                                  int port, QPointer<QWidget> context)
{
    QByteArray ticket;
    if (kind == QLatin1String("test2")) {
        ticket = TestPrinterTicket::openCash(charPerLine);
    } else {
        // The other tickets arrive with the receipt printing.
        qWarning().noquote() << QStringLiteral("[NetworkPrinter] ticket kind not available: ") +
                                    kind;
        co_return false;
    }
    const QString failure = kind == QLatin1String("test") ? kNotFound : kNotConnected;
    if (port < 1 || port > 65535 || host.trimmed().isEmpty()) {
        showPrinterMessage(failure, context);
        co_return false;
    }
    QTcpSocket socket;
    // Named locals: no temporary may sit inside a co_await on this compiler.
    const QString target = host.trimmed();
    const quint16 targetPort = static_cast<quint16>(port);
    const std::chrono::milliseconds connectTimeout = kConnectTimeout;
    const QIODevice::OpenMode mode = QIODevice::ReadWrite;
    const QAbstractSocket::NetworkLayerProtocol protocol = QAbstractSocket::AnyIPProtocol;
    const bool connected =
        co_await qCoro(socket).connectToHost(target, targetPort, mode, protocol, connectTimeout);
    if (!connected) {
        qWarning().noquote() << QStringLiteral("[NetworkPrinter] no answer: ") +
                                    socket.errorString();
        showPrinterMessage(failure, context);
        co_return false;
    }
    socket.write(ticket);
    while (socket.bytesToWrite() > 0) {
        const std::chrono::milliseconds writeTimeout = kWriteTimeout;
        const std::optional<qint64> written =
            co_await qCoro(socket).waitForBytesWritten(writeTimeout);
        if (!written || *written <= 0) {
            // Swallowed: the printer took the connection, what it does with it is its own.
            qWarning().noquote() << QStringLiteral("[NetworkPrinter] send failed: ") +
                                        socket.errorString();
            co_return false;
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        const std::chrono::milliseconds closeTimeout = kWriteTimeout;
        co_await qCoro(socket).waitForDisconnected(closeTimeout);
    }
    co_return true;
}

QCoro::Task<void> USBTest::testUsbPrinterCashDrawer(QString charPerLine, QPointer<QWidget> context)
{
    const QByteArray pulse = TestPrinterTicket::openCash(charPerLine);
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT * FROM printers WHERE is_default = 1 AND connection_type = 'usb' "
                       "AND COALESCE(is_deleted, 0) = 0 LIMIT 1");
    const QVariantList noArgs;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, noArgs);
    if (rows.failed || rows.value.isEmpty()) {
        showPrinterMessage(kNoPrinter, context);
        co_return;
    }
    bool vidOk = false;
    bool pidOk = false;
    const int vendor = rows.value.first().value(QStringLiteral("address")).toString().toInt(&vidOk);
    const int product = rows.value.first().value(QStringLiteral("path")).toString().toInt(&pidOk);
    if (!vidOk || !pidOk || vendor == 0 || product == 0) {
        showPrinterMessage(kNoPrinter, context);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[USBCashDrawer] Sending to VID:") +
                             QString::number(vendor) + QStringLiteral(" PID:") +
                             QString::number(product);
    (void)pulse;
    qWarning().noquote() << QStringLiteral("[USBCashDrawer] Error: no USB printer channel");
    showPrinterMessage(kNoPrinter, context);
}

void BlueToothPrint::getPrinterCashDrawer(const QString& charPerLine)
{
    (void)charPerLine;
    qInfo().noquote() << QStringLiteral("[BluetoothCashDrawer] no paired printer to send to");
}
