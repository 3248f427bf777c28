#pragma once

// The receipts the ESC/POS printer stand-in has taken, decoded to text.

#include "escpos_printer/escpos_decode.h"
#include "escpos_printer/escpos_printer.h"
#include "harness.h"

#include <QStringList>

namespace kbtest {

// Every job so far, once `count` have been closed (or 8 s have passed).
inline QStringList printedJobs(const escpos::EscPosPrinter& printer, int count)
{
    waitUntil([&] { return printer.closedCount() >= count; }, std::chrono::seconds(8));
    processEvents();
    QStringList out;
    for (const QByteArray& b : printer.connections()) {
        out << escpos::decodeToText(b);
    }
    return out;
}

} // namespace kbtest
