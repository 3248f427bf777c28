#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

class QWidget;

// The register's state attached to a user's error report. For now only where it happened: no
// payloads and no attachments.
class ErrorReportDiagnosticsService {
public:
    struct Capture {
        QList<std::pair<QString, QVariant>> fields; // in order
        QStringList attachmentPaths;
    };

    // Fields "diagnostics.source", ".time", ".message", ".route" and ".screen".
    static Capture captureDiagnostics(const QWidget* context, const QString& message);
};
