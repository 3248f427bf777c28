#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

// One USB printer as the channel lists it.
struct UsbPrinterDevice {
    QString deviceName;
    int vendorId = 0;
    int productId = 0;
};

// The USB printer channel: the attached printers, a connection by vendor and product id, and the
// bytes of one job. Each step answers yes or no; a channel without a native side answers no.
class UsbPrinterChannel {
public:
    virtual ~UsbPrinterChannel() = default;
    virtual QCoro::Task<QList<UsbPrinterDevice>> getUSBDeviceList() = 0;
    virtual QCoro::Task<bool> connect(int vendorId, int productId) = 0;
    virtual QCoro::Task<bool> printBytes(QByteArray bytes) = 0;
};
