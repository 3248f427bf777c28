#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class AttachmentPending;
class KitButton;
class QCheckBox;
class QLabel;
class QVBoxLayout;

// Dropped paths split into the files that can be attached (folders read one level, each path
// once) and the names of what cannot.
struct DroppedPaths {
    QStringList accepted;
    QStringList rejected;
};
DroppedPaths splitDroppedPaths(const QStringList& paths);
// "Not attached (only …): a, b, c, d, e and 2 more."
QString rejectedDropText(const QStringList& names);
// The last component of a path, split at "/" and "\".
QString attachmentNameOf(const QString& path);
// The kind of icon a file shows: "pdf", "text", "grid", "article", "picture" or "file".
QString attachmentIconFor(const QString& fileName);
QString attachmentAddedText(const QJsonValue& createdAt);
// A record's shown name: `display_name`, else `file_name`, else `fallback`.
QString attachmentName(const QJsonObject& attachment, const QString& fallback = QStringLiteral("file"));

// Opens one saved attachment: a picture in the preview, anything else with the default
// application. `busy` is told when the download starts and ends.
QCoro::Task<void> openSavedAttachment(QPointer<QWidget> context, QJsonObject attachment);

// The one place where files are added to a record and managed: its saved attachments and the
// files still waiting for an unsaved record.
class AttachmentsWindow : public QWidget {
    Q_OBJECT
public:
    AttachmentsWindow(qint64 modelId, QString modelType, QString label,
                      AttachmentPending* pending, QWidget* parent = nullptr);

    struct Row {
        QString key;
        QString name;
        QJsonObject saved;  // a saved attachment
        QString path;       // a pending path
        QJsonObject media;  // a pending document-centre item
        bool isSaved() const { return !saved.isEmpty(); }
    };
    QList<Row> rows() const;
    const QSet<QString>& selection() const { return m_selection; }
    void setSelected(const QString& key, bool on);
    bool changed() const { return m_changed; }
    bool busy() const { return m_busy; }
    bool canAdd() const;

    QCoro::Task<void> load();
    QCoro::Task<void> addPaths(QStringList paths);
    QCoro::Task<void> dropPaths(QStringList paths);
    QCoro::Task<void> fromComputer();
    QCoro::Task<void> fromDocCenter();
    QCoro::Task<void> openSelected();
    QCoro::Task<void> detachSelected();
    QCoro::Task<void> viewDetails();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void setBusy(bool on);
    void toast(const QString& text, bool good);

    qint64 m_modelId;
    QString m_modelType;
    QString m_label;
    QPointer<AttachmentPending> m_pending;
    bool m_hasPending;
    QJsonArray m_saved;
    bool m_loading = false;
    bool m_busy = false;
    bool m_changed = false;
    bool m_dragging = false;
    QString m_failure;
    QSet<QString> m_selection;

    KitButton* m_computer = nullptr;
    KitButton* m_scanner = nullptr;
    KitButton* m_docCentre = nullptr;
    QWidget* m_dropZone = nullptr;
    QLabel* m_dropText = nullptr;
    QLabel* m_countLabel = nullptr;
    QCheckBox* m_all = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    KitButton* m_detach = nullptr;
    KitButton* m_details = nullptr;
    KitButton* m_open = nullptr;
    KitButton* m_done = nullptr;
    QLabel* m_spinner = nullptr;
};

// Shows the window as a dialog; true only when "Done" closed it after a change.
QCoro::Task<bool> showAttachmentsWindow(QWidget* context, qint64 modelId, QString modelType,
                                        QString label, AttachmentPending* pending = nullptr);

// A question with a "Why (optional)" field: the typed reason, or none when not confirmed.
QCoro::Task<std::optional<QString>> askWithReason(QWidget* context, QString title, QString text,
                                                  QString hint, QString cancelLabel,
                                                  QString confirmLabel, int width);

// The document-centre picker: the entries ticked, or none.
QCoro::Task<std::optional<QJsonArray>> pickFromDocCenter(QWidget* context);
