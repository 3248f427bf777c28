/*
 * Wraps coroutines and plain handlers in a catch-all and turns what they throw into a log line and
 * an error report. Both entry points end in reportEscapedException(), which builds the text and
 * trace where the exception was caught and then reports on the application's thread.
 */
#include "diagnostics/safe_run.h"

#include "services/error_report_redaction.h"
#include "services/error_reporting_service.h"

#include <QCoreApplication>
#include <QThread>

namespace diagnostics {
namespace {

// Taken by value so that `start` lives in the coroutine frame: a lambda's captures must outlast
// the suspended coroutine it returned.
QCoro::Task<void> runGuarded(TaskStarter start, std::source_location where)
{
    try {
        co_await start();
    } catch (...) {
        reportEscapedException(std::current_exception(), where);
    }
}

} // namespace

void safeRun(TaskStarter start, std::source_location where)
{
    // The task runs on by itself; dropping it does not stop it.
    auto task = runGuarded(std::move(start), where);
    Q_UNUSED(task);
}

void safeCall(const std::function<void()>& fn, std::source_location where)
{
    try {
        fn();
    } catch (...) {
        reportEscapedException(std::current_exception(), where);
    }
}

QString describeException(std::exception_ptr error)
{
    if (!error) {
        return QStringLiteral("Unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString catchSiteTrace(const std::source_location& where)
{
    return QStringLiteral("#0 %1 (%2:%3:%4)")
        .arg(QString::fromUtf8(where.function_name()), QString::fromUtf8(where.file_name()))
        .arg(where.line())
        .arg(where.column());
}

void reportEscapedException(std::exception_ptr error, std::source_location where)
{
    const QString text = describeException(error);
    const QString trace = catchSiteTrace(where);
    qWarning("Uncaught error at %s:%u: %s", where.file_name(), where.line(),
             qPrintable(error_redaction::redactText(text)));
    const auto report = [text, trace] {
        ErrorReportingService::instance().reportError(text, trace,
                                                      QStringLiteral("Platform Error"));
    };
    // From another thread the report is queued to the application's thread; without an application
    // there is no loop to queue to, so it runs here. The lambda owns its strings because it may
    // run after this function returns.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, report, Qt::QueuedConnection);
    } else {
        report();
    }
}

} // namespace diagnostics
