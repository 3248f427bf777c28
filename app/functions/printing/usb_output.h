#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The USB path's shared steps: the default USB printer row and the hand-over to the channel.
namespace usb_output {

struct UsbIds {
    int vendor = 0;
    int product = 0;
    bool usable() const { return vendor != 0 && product != 0; }
};

// Decimal texts; a text that does not read as a decimal number counts as 0.
UsbIds parseIds(const QString& address, const QString& path);
// The ids of the first live default row of connection type "usb"; none without such a row.
QCoro::Task<std::optional<UsbIds>> defaultUsbPrinter();
// Connects to the printer and hands it the bytes; true only when both steps answered yes.
QCoro::Task<bool> send(QByteArray bytes, UsbIds ids);

} // namespace usb_output
