/*
 * Routes every custom report through one replaceable function, kept in a function-local static
 * that both public calls reach through errorReportSink().
 */
#include "diagnostics/error_reports.h"

#include "platform/platform_services.h"

#include <QDebug>

namespace diagnostics {
namespace {

int logErrorReport(const CustomErrorReport& report)
{
    qWarning().noquote() << "[ERROR_SERVICE] Reporting custom error: " + report.message;
    return 0;
}

ErrorReportSink& errorReportSink()
{
    static ErrorReportSink sink = logErrorReport;
    // The reset hook is registered once, on the first access; before that there is no sink to put
    // back.
    static const bool hooked = [] {
        platform::onReset([] { errorReportSink() = logErrorReport; });
        return true;
    }();
    (void)hooked;
    return sink;
}

} // namespace

int reportCustomError(const CustomErrorReport& report)
{
    return errorReportSink()(report);
}

void setErrorReportSink(ErrorReportSink sink)
{
    errorReportSink() = sink ? std::move(sink) : ErrorReportSink(logErrorReport);
}

} // namespace diagnostics
