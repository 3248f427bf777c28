#include "diagnostics/breadcrumbs.h"

#include "platform/platform_services.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBreadcrumbs, "kb.breadcrumbs", QtInfoMsg)

namespace diagnostics {
namespace {

void logBreadcrumb(const QString& kind, const QString& text, std::optional<qint64> elapsedMs)
{
    if (elapsedMs) {
        qCDebug(lcBreadcrumbs).noquote() << "[" + kind + "]" << text << "(" << *elapsedMs << "ms)";
    } else {
        qCDebug(lcBreadcrumbs).noquote() << "[" + kind + "]" << text;
    }
}

BreadcrumbSink& breadcrumbSink()
{
    static BreadcrumbSink sink = logBreadcrumb;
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
