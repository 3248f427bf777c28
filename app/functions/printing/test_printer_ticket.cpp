#include "functions/printing/test_printer_ticket.h"

QByteArray TestPrinterTicket::openCash(const QString& charPerLine)
{
    (void)charPerLine; // the pulse does not depend on the paper
    static const QByteArray pulse("\x1B\x70\x30\x33\x30", 5);
    return pulse;
}
