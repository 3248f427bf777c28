#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The process-wide sink of explicit error reports (what the error reporter's custom-error entry
// takes). Until the error reporter connects itself, reports are logged as warnings. Called on the
// UI thread; the sink is reset to that default between tests. The sink answers the length of the
// reporter's queue once the report is in it (0 while nothing queues).
namespace diagnostics {

struct CustomErrorReport {
    QString message;
    QString detail;
    QString context;
    QVariantMap additionalData;
    QStringList attachmentPaths;
};

using ErrorReportSink = std::function<int(const CustomErrorReport&)>;

// The queue length the sink answers.
int reportCustomError(const CustomErrorReport& report);

// Replaces the sink; an empty function restores the default.
void setErrorReportSink(ErrorReportSink sink);

} // namespace diagnostics
