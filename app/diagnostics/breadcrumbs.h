#pragma once

#include <QString>

#include <functional>
#include <optional>

// The process-wide sink of activity breadcrumbs (kind, text, run time in ms). Until the hang
// watchdog connects itself, crumbs go to the debug category "kb.breadcrumbs", off by default.
// Called on the UI thread; the sink is reset to that default between tests.
namespace diagnostics {

using BreadcrumbSink =
    std::function<void(const QString& kind, const QString& text, std::optional<qint64> elapsedMs)>;

void breadcrumb(const QString& kind, const QString& text,
                std::optional<qint64> elapsedMs = std::nullopt);

// Replaces the sink; an empty function restores the default.
void setBreadcrumbSink(BreadcrumbSink sink);

} // namespace diagnostics
