#pragma once

#include <QByteArray>
#include <QString>

// The small tickets of the printer checks: for now the bare cash-drawer kick.
class TestPrinterTicket {
public:
    // The drawer pulse alone (ESC p, pin 2, 102 ms on, 96 ms off). Every paper width ("58mm",
    // "72mm", "80mm" or anything else, read as 80 mm) gets the same five bytes.
    static QByteArray openCash(const QString& charPerLine);
};
