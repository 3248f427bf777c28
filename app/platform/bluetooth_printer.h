#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

// A paired (bonded) Bluetooth printer.
struct BluetoothDevice {
    QString name;
    QString address;
};

// The Bluetooth thermal-printer channel: the connection, the bonded devices, raw bytes and the
// character-mode calls of the kitchen tickets. A channel without a native side lists no device.
class BluetoothPrinterChannel {
public:
    virtual ~BluetoothPrinterChannel() = default;
    virtual QCoro::Task<bool> isConnected() = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    virtual QCoro::Task<QList<BluetoothDevice>> getBondedDevices() = 0;
    // True when the device is connected.
    virtual QCoro::Task<bool> connect(BluetoothDevice device) = 0;
    virtual QCoro::Task<bool> writeBytes(QByteArray bytes) = 0;
    virtual QCoro::Task<void> paperCut() = 0;
    virtual QCoro::Task<void> printNewLine() = 0;
    // Sizes and alignments as the channel numbers them; `charset` names the text's encoding.
    virtual QCoro::Task<void> printCustom(QString message, int size, int align, QString charset) = 0;
    virtual QCoro::Task<void> printLeftRight(QString left, QString right, int size,
                                             QString charset) = 0;
    virtual QCoro::Task<void> print3Column(QString first, QString second, QString third, int size,
                                           QString charset) = 0;
    virtual QCoro::Task<void> print4Column(QString first, QString second, QString third,
                                           QString fourth, int size, QString charset) = 0;
};
