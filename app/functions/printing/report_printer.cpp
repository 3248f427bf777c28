/*
 * Sends report lines to the default printer, cleaning each line's text first, and turns the
 * outcome, including a thrown standard exception, into a plain true or false.
 */
#include "functions/printing/report_printer.h"

#include "help/help_printer.h"

#include <QDebug>

#include <exception>

namespace report_printer {

QCoro::Task<std::optional<DbRow>> defaultReportPrinter()
{
    const std::optional<DbRow> row = co_await CardPrintouts::defaultPrinter();
    co_return row;
}

namespace {

QCoro::Task<bool> printCleaned(QList<ReportLine> lines)
{
    const std::optional<DbRow> printer = co_await CardPrintouts::defaultPrinter();
    // No default printer gives false without a log entry, so callers cannot tell it from a failed
    // print.
    if (!printer) {
        co_return false;
    }
    // Edits the coroutine's own by-value list; the caller's lines stay unchanged.
    for (ReportLine& line : lines) {
        line.text = HelpPrinter::sanitize(line.text);
    }
    const bool taken = co_await CardPrintouts::dispatchLines(*printer, lines);
    co_return taken;
}

} // namespace

QCoro::Task<bool> printReportLines(QList<ReportLine> lines)
{
    // The co_await stays inside the try so that exceptions from the lookup or the dispatch surface
    // here.
    try {
        const bool taken = co_await printCleaned(lines);
        co_return taken;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[REPORT_PRINTER] print failed: ") + QString::fromUtf8(e.what());
        co_return false;
    }
}

} // namespace report_printer
