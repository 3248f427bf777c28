#pragma once

#include "database_helper/db_result.h"
#include "dialog/card_printouts.h"

#include <QCoroTask>
#include <QList>

#include <optional>

// Plain report lines on the till's default receipt printer, whatever its connection type. The
// caller lays out every line; here each is made printable, set bold or centred, and sent on the
// same road as the card terminals' printouts.
namespace report_printer {

// The first live printer row with `is_default` 1, or none.
QCoro::Task<std::optional<DbRow>> defaultReportPrinter();
// True only when the printer took every byte (or, over Bluetooth, a printer was connected).
// Never throws.
QCoro::Task<bool> printReportLines(QList<ReportLine> lines);

} // namespace report_printer
