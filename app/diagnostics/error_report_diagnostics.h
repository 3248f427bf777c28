#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <utility>

class QJsonArray;

// The boundary around the app's content that an error report screenshots. The root view puts
// one around every page; the one on screen is the root boundary.
class RootBoundary final : public QWidget {
    Q_OBJECT
public:
    explicit RootBoundary(QWidget* child, QWidget* parent = nullptr);
    ~RootBoundary() override;
};

// What a user's error report carries beside the notice: a JSON snapshot of the current order as
// the register keeps it, with cross-checks of the cart's line serials, and a screenshot of the
// window, both kept in `support_reports` in the support folder. Card numbers and secrets are
// taken out of the snapshot before it is written or returned.
class ErrorReportDiagnosticsService {
public:
    static inline const QString kFolder = QStringLiteral("support_reports");
    static constexpr qreal kScreenshotPixelRatio = 1.5;

    struct Capture {
        QList<std::pair<QString, QVariant>> fields; // in order; values are QJsonValues
        QStringList attachmentPaths;                // the snapshot, then the screenshot
    };

    // Never fails: a step that fails leaves its part out.
    static Capture captureDiagnostics(const QWidget* context, const QString& message);

    // The boundary on screen, or none.
    static RootBoundary* rootBoundaryKey();
    // The root boundary drawn at `pixelRatio` device pixels per logical pixel, as PNG; none when
    // there is no boundary or the picture cannot be made.
    static std::optional<QByteArray> renderRootBoundary(qreal pixelRatio);
    // Adds the boundary around every page of the root view.
    static void installRootBoundary();

    // An empty text gives an empty list, a JSON list itself, anything else a list holding the
    // raw text.
    static QJsonArray decodeList(const QString& text);
};
