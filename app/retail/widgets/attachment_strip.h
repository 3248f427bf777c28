#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AttachmentPending;
class KitButton;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

// The words naming a record kind in the attachments window ("Bill" for "purchase").
QString attachmentDocumentNoun(const QString& modelType);

// A paper-clip button with a count badge that opens the attachments window for one record.
class AttachButton : public QWidget {
    Q_OBJECT
public:
    AttachButton(QString modelType, qint64 modelId, QString label, AttachmentPending* pending,
                 std::function<void()> onChanged = {},
                 QString buttonText = QStringLiteral("Attach File"), QWidget* parent = nullptr);
    // The loaded count, with the pending files while the record has no id.
    int count() const;
    QCoro::Task<void> loadCount();
    QCoro::Task<void> press();
    void setRecord(QString modelType, qint64 modelId);

private:
    void refresh();

    QString m_modelType;
    qint64 m_modelId;
    QString m_label;
    QPointer<AttachmentPending> m_pending;
    bool m_hasPending;
    std::function<void()> m_onChanged;
    int m_loaded = 0;
    KitButton* m_button;
    QLabel* m_badge;
};

// A form's section listing the record's attachments as chips, with the attach button, and the
// files waiting in the form's pending list before the first save.
class AttachmentStrip : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString modelType;
        qint64 modelId = 0;
        QString title;
        AttachmentPending* pending = nullptr;
        QString noun;
        QString emptyText;
    };
    explicit AttachmentStrip(Inputs inputs, QWidget* parent = nullptr);

    // The host's rebuild with the record's id: a new id above 0 sends what is pending, then loads.
    void setModelId(qint64 modelId);
    qint64 modelId() const { return m_in.modelId; }
    const QJsonArray& attachments() const { return m_list; }
    bool busy() const { return m_busy; }
    AttachButton* button() const { return m_button; }

    QCoro::Task<void> load();
    QCoro::Task<void> flushThenLoad();
    QCoro::Task<void> remove(QJsonObject attachment);

private:
    void rebuild();
    void toast(const QString& text, bool good);

    Inputs m_in;
    QPointer<AttachmentPending> m_pendingList;
    QJsonArray m_list;
    bool m_loading = false;
    bool m_busy = false;
    QString m_failure;
    QVBoxLayout* m_layout;
    AttachButton* m_button = nullptr;
};
