/*
 * Holds the files picked on a form that is not saved yet, sends them once the record has an id,
 * and keeps attachment counts per record for lists. A save goes through flushPendingAttachments,
 * which calls flush for a real id, then clears what is left and shows one message. Items leave the
 * lists as each upload or link succeeds, so the lists show what is still to be sent. The object
 * may be gone after any wait, so its members are touched again only once a QPointer shows it is
 * still there.
 */
#include "retail/services/attachment_pending.h"

#include "retail/services/retail_api.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace {

// A JSON number and a string of the same digits give the same text, so 42 and "42" count as one
// item. An id that is neither number nor string gives an empty text.
QString idText(const QJsonValue& id)
{
    if (id.isDouble()) {
        return QString::number(static_cast<qint64>(id.toDouble()));
    }
    return id.toString();
}

const QColor kLossColour = QColor::fromRgba(0xFFC22F2F);

} // namespace

AttachmentPending::~AttachmentPending()
{
    // A flush cut short by this deletion returns without reaching its own end(), so the flight is
    // ended here for the callers waiting on it.
    m_flight.end();
}

bool AttachmentPending::addPath(const QString& path)
{
    if (path.isEmpty() || m_paths.contains(path)) {
        return false;
    }
    m_paths.append(path);
    emit changed();
    return true;
}

bool AttachmentPending::addMedia(const QJsonValue& id, const QString& displayName)
{
    const QString key = idText(id);
    for (const QJsonObject& item : m_media) {
        if (idText(item.value(QStringLiteral("id"))) == key) {
            return false;
        }
    }
    m_media.append(QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("display_name"), displayName}});
    emit changed();
    return true;
}

void AttachmentPending::removePath(const QString& path)
{
    if (m_paths.removeOne(path)) {
        emit changed();
    }
}

void AttachmentPending::removeMedia(const QString& id)
{
    for (qsizetype i = 0; i < m_media.size(); ++i) {
        if (idText(m_media.at(i).value(QStringLiteral("id"))) == id) {
            m_media.removeAt(i);
            emit changed();
            return;
        }
    }
}

void AttachmentPending::clear()
{
    if (isEmpty()) {
        return;
    }
    m_paths.clear();
    m_media.clear();
    emit changed();
}

QCoro::Task<int> AttachmentPending::flush(QString modelType, qint64 modelId)
{
    // The joining call's own modelType and modelId go unused: it answers the count of the running
    // flush, or 0 when the object is gone after the wait.
    if (m_flight.running()) {
        const QPointer<AttachmentPending> self(this);
        co_await m_flight.wait(std::chrono::hours(24));
        const int joined = self ? self->m_lastFailures : 0;
        co_return joined;
    }
    if (modelId <= 0 || isEmpty()) {
        co_return 0;
    }
    const QPointer<AttachmentPending> self(this);
    m_flight.begin();
    int failures = 0;
    // A copy, because removePath changes m_paths during the loop. Paths added while a request is
    // out are not part of this run.
    const QStringList paths = m_paths;
    for (const QString& path : paths) {
        const RetailResult<QJsonObject> sent =
            co_await RetailApi::instance().uploadAttachment(path, modelId, modelType);
        // The count is a local of the coroutine, so it can still be returned when the object is
        // gone.
        if (!self) {
            co_return failures;
        }
        if (sent.ok()) {
            removePath(path);
        } else {
            ++failures;
        }
    }
    // Copied only after the paths are done, so items added during the uploads still go out in this
    // run.
    const QList<QJsonObject> media = m_media;
    for (const QJsonObject& item : media) {
        const QString id = idText(item.value(QStringLiteral("id")));
        bool parsed = false;
        qint64 mediaId = id.toLongLong(&parsed);
        if (!parsed) {
            mediaId = 0;
        }
        const RetailResult<QJsonObject> linked =
            co_await RetailApi::instance().linkAttachment(mediaId, modelType, modelId);
        if (!self) {
            co_return failures;
        }
        if (linked.ok()) {
            removeMedia(id);
        } else {
            ++failures;
        }
    }
    // Stored before the flight ends, so that joined callers read this run's count and not the
    // previous one.
    m_lastFailures = failures;
    m_flight.end();
    co_return failures;
}

QString attachFailedText(int n)
{
    return QStringLiteral("Saved, but %1 attached file%2 could not be attached. Open it and "
                          "attach %3 again.")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"))
        .arg(n == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QString attachDroppedText(int n)
{
    return QStringLiteral("Saved, but the %1 file%2 you attached could not go with it. Open it "
                          "(once it has synced, if it was saved offline) and attach %3 again.")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"))
        .arg(n == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QCoro::Task<void> flushPendingAttachments(QWidget* context, AttachmentPending* pending,
                                          QString modelType, qint64 modelId)
{
    if (pending == nullptr || pending->isEmpty()) {
        co_return;
    }
    const QPointer<QWidget> host(context);
    const QPointer<AttachmentPending> list(pending);
    QString text;
    if (modelId > 0) {
        const int failed = co_await pending->flush(modelType, modelId);
        if (failed <= 0) {
            co_return;
        }
        text = attachFailedText(failed);
    } else {
        // Counted before the clear() below, which would make it 0.
        text = attachDroppedText(pending->count());
    }
    if (list) {
        // Also done after a failed send: the text asks the user to attach the files again on the
        // saved record, so the leftovers must not go out with a later save.
        list->clear();
    }
    if (host) {
        showSnackBar(host, text, std::chrono::seconds(4), kLossColour);
    }
}

AttachCounts::AttachCounts(QString modelType, QObject* parent)
    : QObject(parent), m_modelType(std::move(modelType))
{
}

QCoro::Task<void> AttachCounts::load()
{
    if (m_disposed) {
        co_return;
    }
    const QPointer<AttachCounts> self(this);
    const RetailResult<QMap<qint64, int>> answer =
        co_await RetailApi::instance().attachmentCounts(m_modelType);
    if (!self || self->m_disposed || !answer.ok()) {
        co_return;
    }
    // A successful answer without data counts as an empty map and replaces the old counts.
    self->m_value = answer.data().value_or(QMap<qint64, int>());
    emit self->changed();
}

void AttachCounts::dispose()
{
    m_disposed = true;
    // Cuts off every receiver of changed, whoever connected it.
    disconnect(this, &AttachCounts::changed, nullptr, nullptr);
}
