#include "diagnostics/error_report_diagnostics.h"

#include "navigator.h"
#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDateTime>
#include <QWidget>

ErrorReportDiagnosticsService::Capture
ErrorReportDiagnosticsService::captureDiagnostics(const QWidget* context, const QString& message)
{
    const QWidget* current = navigatorKey().currentScreen();
    Capture c;
    c.fields = {
        {QStringLiteral("diagnostics.source"), QStringLiteral("toast_report")},
        {QStringLiteral("diagnostics.time"),
         platform::clock().now().toLocalTime().toString(Qt::ISODate)},
        {QStringLiteral("diagnostics.message"), message},
        {QStringLiteral("diagnostics.route"),
         current ? QString::fromLatin1(current->metaObject()->className()) : QString()},
        {QStringLiteral("diagnostics.screen"),
         context ? QString::fromLatin1(context->metaObject()->className()) : QString()},
    };
    return c;
}
