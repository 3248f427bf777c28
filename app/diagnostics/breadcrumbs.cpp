/*
 * Sends each breadcrumb to one replaceable sink shared by the whole process, which starts out as
 * the debug logger.
 */
#include "diagnostics/breadcrumbs.h"

#include "platform/platform_services.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBreadcrumbs, "kb.breadcrumbs", QtInfoMsg)

namespace diagnostics {
namespace {

void logBreadcrumb(const QString& kind, const QString& text, std::optional<qint64> elapsedMs)
{
    // Both values go in with one arg call, so a "%2" inside the kind stays as written.
    QString line = QStringLiteral("[%1] %2").arg(kind, text);
    if (elapsedMs) {
        line += QStringLiteral(" (%1ms)").arg(*elapsedMs);
    }
    qCDebug(lcBreadcrumbs).noquote() << line;
}

BreadcrumbSink& breadcrumbSink()
{
    static BreadcrumbSink sink = logBreadcrumb;
    // Runs once, on first use, so the reset hook is registered a single time.
    static const bool hooked = [] {
        platform::onReset([] { breadcrumbSink() = logBreadcrumb; });
        return true;
    }();
    (void)hooked;
    return sink;
}

} // namespace

void breadcrumb(const QString& kind, const QString& text, std::optional<qint64> elapsedMs)
{
    breadcrumbSink()(kind, text, elapsedMs);
}

void setBreadcrumbSink(BreadcrumbSink sink)
{
    breadcrumbSink() = sink ? std::move(sink) : BreadcrumbSink(logBreadcrumb);
}

} // namespace diagnostics
