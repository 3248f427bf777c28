#pragma once

#include "retail/services/shared_flight.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The files chosen on a form before its record exists: local paths and document-centre items,
// sent once the record has an id. One per open form, never stored.
class AttachmentPending : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AttachmentPending() override;

    const QStringList& paths() const { return m_paths; }
    // Each holds exactly `id` and `display_name`.
    const QList<QJsonObject>& media() const { return m_media; }
    // False when the path (or an item with that id, compared as text) is already there.
    bool addPath(const QString& path);
    bool addMedia(const QJsonValue& id, const QString& displayName);
    void removePath(const QString& path);
    void removeMedia(const QString& id);
    bool isEmpty() const { return m_paths.isEmpty() && m_media.isEmpty(); }
    int count() const { return static_cast<int>(m_paths.size() + m_media.size()); }
    void clear();

    // Sends every item, one request at a time, and answers how many could not be sent; those
    // stay in the lists. Nothing is sent for an id of 0 or less. A flush asked while one runs
    // joins it and answers its count: each file goes up once.
    QCoro::Task<int> flush(QString modelType, qint64 modelId);
    bool flushing() const { return m_flight.running(); }

signals:
    void changed();

private:
    QStringList m_paths;
    QList<QJsonObject> m_media;
    SharedFlight m_flight;
    int m_lastFailures = 0;
};

// What a form does after a save: sends the pending files to the saved record (id above 0), or
// drops them when the record has no id yet (kept offline); a loss is told in a red snack bar.
QCoro::Task<void> flushPendingAttachments(QWidget* context, AttachmentPending* pending,
                                          QString modelType, qint64 modelId);
// The snack bar's texts for `n` files that could not be attached / could not go with the record.
QString attachFailedText(int n);
QString attachDroppedText(int n);

// The attachment counts of one kind of record, for a list's count column.
class AttachCounts : public QObject {
    Q_OBJECT
public:
    explicit AttachCounts(QString modelType, QObject* parent = nullptr);

    const QString& modelType() const { return m_modelType; }
    const QMap<qint64, int>& value() const { return m_value; }
    bool disposed() const { return m_disposed; }
    // Fetches the counts; a failure keeps the previous value, an answer after dispose() is dropped.
    QCoro::Task<void> load();
    void dispose();
    // The count cell of one record (built with the strip, attachment_strip.cpp).
    QWidget* cell(qint64 recordId, const QString& label);

signals:
    void changed();

private:
    QString m_modelType;
    QMap<qint64, int> m_value;
    bool m_disposed = false;
};
