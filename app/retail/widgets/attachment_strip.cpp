/*
 * Shows and edits the files attached to a record, as a button with a count, a strip of chips, or a
 * cell in a table. A record with an id above 0 has its files on the server and is read through
 * RetailApi; an unsaved one can collect files in an AttachmentPending list, which the strip
 * flushes to the server once setModelId brings the real id. The strip keeps its state in fields
 * and redraws itself whole through rebuild after each change. Server calls are coroutines that may
 * outlive their widget, so they hold a QPointer and test it after waiting before they touch
 * members.
 */
#include "retail/widgets/attachment_strip.h"

#include "retail/services/attachment_pending.h"
#include "retail/services/books_country.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/attachments_window.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

const QColor kRed = QColor::fromRgba(0xFFC22F2F);
const QColor kGreen = QColor::fromRgba(0xFF0B8A5C);

// Plural for everything but 1: "1 file attached", "3 files attached".
QString filesAttached(int n)
{
    return QStringLiteral("%1 file%2 attached").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// Runs `onClick` when the watched widget is clicked.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent), m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease) {
            // Consumes the release, so the watched widget does not handle it as well. The button
            // is not looked at: a right click runs the action too.
            m_onClick();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

// A clickable line of widgets.
class Chip : public QFrame {
public:
    Chip(const QString& icon, const QString& name, const QString& closeTip,
         std::function<void()> onOpen, std::function<void()> onClose)
        : m_onOpen(std::move(onOpen))
    {
        // The object name ties the border rule below to the chip itself; without the #attach-chip
        // selector the labels inside would be framed too.
        setObjectName(QStringLiteral("attach-chip"));
        setMaximumWidth(260);
        setStyleSheet(QStringLiteral("#attach-chip{border:1px solid #DFE3EF;border-radius:14px;}"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 4, 2);
        auto* iconLabel = new QLabel(icon);
        iconLabel->setObjectName(QStringLiteral("attach-chip-icon"));
        row->addWidget(iconLabel);
        auto* text = new QLabel;
        text->setObjectName(QStringLiteral("attach-chip-name"));
        // Cut to 180 pixels in the label's font, which leaves room for the icon and the close
        // button within the 260 maximum; the tooltip keeps the full name.
        text->setText(text->fontMetrics().elidedText(name, Qt::ElideRight, 180));
        text->setToolTip(name);
        row->addWidget(text, 1);
        auto* close = new KitButton(QStringLiteral("×"), KitButton::Variant::Text, KitButton::Tone::Primary);
        close->setObjectName(QStringLiteral("attach-chip-close"));
        close->setToolTip(closeTip);
        close->setAction(std::move(onClose));
        row->addWidget(close);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // onOpen may be empty, as it is for pending files; such a chip ignores clicks and only its
        // close button acts.
        if (m_onOpen && e->button() == Qt::LeftButton) {
            m_onOpen();
        }
    }

private:
    std::function<void()> m_onOpen;
};

QLabel* textLine(const QString& text, const QString& key, const QString& colour = {})
{
    auto* l = new QLabel(text);
    l->setObjectName(key);
    l->setWordWrap(true);
    if (!colour.isEmpty()) {
        l->setStyleSheet(QStringLiteral("color:") + colour);
    }
    return l;
}

// Wrapping is left to the layout's width: chips sit in rows of a flowing box.
QWidget* chipRow(const QList<QWidget*>& chips)
{
    auto* holder = new QWidget;
    auto* col = new QVBoxLayout(holder);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    QHBoxLayout* row = nullptr;
    int used = 0;
    for (QWidget* chip : chips) {
        // Starts a new row for the first chip and after every third: 7 chips give rows of 3, 3 and
        // 1. An empty list leaves row null, so the stretch after the loop is skipped and the
        // holder stays empty.
        if (row == nullptr || used >= 3) {
            row = new QHBoxLayout;
            row->setSpacing(8);
            col->addLayout(row);
            used = 0;
        }
        row->addWidget(chip);
        ++used;
    }
    if (row) {
        row->addStretch(1);
    }
    return holder;
}

} // namespace

QString attachmentDocumentNoun(const QString& modelType)
{
    static const QHash<QString, QString> nouns{
        {QStringLiteral("purchase"), QStringLiteral("Bill")},
        {QStringLiteral("expense"), QStringLiteral("Expense")},
        {QStringLiteral("purchase_return"), QStringLiteral("Vendor Credit")},
        {QStringLiteral("credit_note"), QStringLiteral("Credit Memo")},
        {QStringLiteral("invoice"), QStringLiteral("Invoice")},
        {QStringLiteral("payment"), QStringLiteral("Payment")},
        {QStringLiteral("deposit"), QStringLiteral("Deposit")},
        {QStringLiteral("journal"), QStringLiteral("General Journal Entry")},
        {QStringLiteral("contact"), QStringLiteral("Name")},
        {QStringLiteral("employee"), QStringLiteral("Employee")}};
    // Types without an entry read as "Transaction", so a new model type works before it is given a
    // noun here.
    return nouns.value(modelType, QStringLiteral("Transaction"));
}

// ---- the attach button ------------------------------------------------------------------------

AttachButton::AttachButton(QString modelType, qint64 modelId, QString label,
                           AttachmentPending* pending, std::function<void()> onChanged,
                           QString buttonText, QWidget* parent)
    : QWidget(parent), m_modelType(std::move(modelType)), m_modelId(modelId),
      m_label(std::move(label)), m_pending(pending), m_hasPending(pending != nullptr),
      m_onChanged(std::move(onChanged)),
      m_button(new KitButton(buttonText, KitButton::Variant::Outlined, KitButton::Tone::Primary)),
      m_badge(new QLabel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_button->setObjectName(QStringLiteral("attach-button"));
    m_button->setText(QStringLiteral("\U0001F4CE ") + buttonText);
    m_badge->setObjectName(QStringLiteral("attach-button-badge"));
    m_badge->setStyleSheet(QStringLiteral("background:#1A56DB;color:white;border-radius:8px;padding:0 5px;"));
    row->addWidget(m_button);
    row->addWidget(m_badge);
    const QPointer<AttachButton> self(this);
    // The button's action holds a guarded pointer, not this, so a press that comes after the
    // widget is gone does nothing.
    m_button->setAction([self] {
        if (self) {
            self->press();
        }
    });
    if (m_pending) {
        connect(m_pending, &AttachmentPending::changed, this, &AttachButton::refresh);
    }
    // Draws the badge from what is known now, then asks the server. For an unsaved record
    // loadCount ends without a request, and the pending files alone make up the count.
    refresh();
    loadCount();
}

int AttachButton::count() const
{
    // Pending files count only while the record is unsaved. With two files waiting and id 0 the
    // result is 0 + 2; once the id is 57 only the server's figure is used, because the pending
    // files are flushed to the server and would otherwise be counted twice.
    if (m_modelId >= 1 || !m_pending) {
        return m_loaded;
    }
    return m_loaded + m_pending->count();
}

void AttachButton::refresh()
{
    const int n = count();
    m_badge->setText(QString::number(n));
    m_badge->setVisible(n > 0);
    const QString tip = n == 0 ? QStringLiteral("Attach files") : filesAttached(n);
    m_button->setToolTip(tip);
    setToolTip(tip);
}

void AttachButton::setRecord(QString modelType, qint64 modelId)
{
    // Setting the same record again costs no request, so callers may do it on each update.
    if (modelType == m_modelType && modelId == m_modelId) {
        return;
    }
    m_modelType = std::move(modelType);
    m_modelId = modelId;
    loadCount();
}

QCoro::Task<void> AttachButton::loadCount()
{
    // An unsaved record has nothing on the server. The count is zeroed so that the figure of a
    // record shown earlier does not remain on the badge.
    if (m_modelId <= 0) {
        m_loaded = 0;
        refresh();
        co_return;
    }
    const QPointer<AttachButton> self(this);
    const RetailResult<QJsonArray> answer =
        co_await RetailApi::instance().attachments(m_modelType, m_modelId);
    if (!self) {
        co_return;
    }
    // A failed request leaves the last known count in place; a successful answer without data
    // counts as 0.
    if (answer.ok()) {
        m_loaded = static_cast<int>(answer.data().value_or(QJsonArray()).size());
    }
    refresh();
}

QCoro::Task<void> AttachButton::press()
{
    const QPointer<AttachButton> self(this);
    // Waits until the window is closed. Changes to the pending list in the meantime can make the
    // owning strip rebuild and drop this button, which is why self is tested next.
    const bool changed = co_await showAttachmentsWindow(this, m_modelId, m_modelType, m_label,
                                                        m_hasPending ? m_pending.data() : nullptr);
    if (!self) {
        co_return;
    }
    co_await loadCount();
    // Tested again because loadCount also waits. The count is reloaded after each visit to the
    // window, but the owner hears of it only if something changed. In the strip this callback
    // rebuilds the strip and so discards this very button, so it must remain the last step.
    if (self && changed && self->m_onChanged) {
        self->m_onChanged();
    }
}

// ---- the strip --------------------------------------------------------------------------------

AttachmentStrip::AttachmentStrip(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)), m_pendingList(m_in.pending),
      m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("attach-strip"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_pendingList) {
        connect(m_pendingList, &AttachmentPending::changed, this, &AttachmentStrip::rebuild);
    }
    // Draws the strip before the first request so that it is never blank; load then redraws it
    // with the waiting mark and again with the answer.
    rebuild();
    if (m_in.modelId > 0) {
        load();
    }
}

void AttachmentStrip::toast(const QString& text, bool good)
{
    showSnackBar(this, text, std::chrono::seconds(4), good ? kGreen : kRed);
}

void AttachmentStrip::setModelId(qint64 modelId)
{
    if (modelId == m_in.modelId) {
        return;
    }
    m_in.modelId = modelId;
    // Redrawn at once, since the id decides between the saved and the pending view and is also
    // handed to the new attach button.
    rebuild();
    if (modelId > 0) {
        flushThenLoad();
    }
}

void AttachmentStrip::rebuild()
{
    // Empties the strip before it is drawn again from the fields. Rebuild is often started by a
    // click on one of these very widgets, so they are released with deleteLater: a plain delete
    // would destroy a chip or button while its handler is still running. They are hidden first so
    // that old and new contents do not show together until the event loop removes them.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            // The header is a nested layout whose widgets belong to the strip, so deleting the
            // layout would leave them behind; they have to be taken out one by one.
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (inner->widget()) {
                    inner->widget()->hide();
                    inner->widget()->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    const int pendingCount = m_pendingList ? m_pendingList->count() : 0;

    auto* header = new QHBoxLayout;
    auto* title = textLine(m_in.title.toUpper(), QStringLiteral("attach-strip-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    if (!m_list.isEmpty()) {
        header->addWidget(textLine(QString::number(m_list.size()), QStringLiteral("attach-strip-count")));
    }
    if (m_loading || m_busy) {
        header->addWidget(textLine(QStringLiteral("…"), QStringLiteral("attach-strip-spinner")));
    }
    header->addStretch(1);
    const QPointer<AttachmentStrip> self(this);
    // A new button is made on each rebuild, and for a saved record its constructor asks the server
    // for the count by itself. Rebuilding is therefore not free: avoid calling it when nothing has
    // changed.
    m_button = new AttachButton(
        m_in.modelType, m_in.modelId,
        m_in.noun.isEmpty() ? attachmentDocumentNoun(m_in.modelType) : m_in.noun, m_pendingList,
        [self] {
            if (!self) {
                return;
            }
            // An unsaved record has no server list to fetch, so a redraw from the pending list is
            // enough.
            if (self->m_in.modelId <= 0) {
                self->rebuild();
            } else {
                self->load();
            }
        },
        QStringLiteral("Attach File"));
    // The name carries the record and both counts, so it changes with them: bill 57 with two saved
    // files and none pending gives "strip-attach-purchase-57-2-0".
    m_button->setObjectName(QStringLiteral("strip-attach-%1-%2-%3-%4")
                                .arg(m_in.modelType)
                                .arg(m_in.modelId)
                                .arg(m_list.size())
                                .arg(pendingCount));
    header->addWidget(m_button);
    m_layout->addLayout(header);

    // Chooses the view. A saved record, or a strip without a pending list, shows the server's
    // side, where the order of the tests matters: a failure hides chips from an earlier load, and
    // the empty text comes last. An unsaved record with a pending list goes on to the part after
    // this block.
    if (m_in.modelId > 0 || !m_pendingList) {
        if (m_in.modelId <= 0) {
            m_layout->addWidget(textLine(
                QStringLiteral("Save this document first — a file has to be attached to something that exists."),
                QStringLiteral("attach-strip-text")));
        } else if (!m_failure.isEmpty()) {
            auto* failed = new QWidget;
            auto* row = new QHBoxLayout(failed);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(textLine(m_failure, QStringLiteral("attach-strip-failure"), QStringLiteral("#C22F2F")), 1);
            auto* retry = new KitButton(QStringLiteral("Retry"), KitButton::Variant::Text, KitButton::Tone::Primary);
            retry->setObjectName(QStringLiteral("attach-strip-retry"));
            retry->setAction([self] {
                if (self) {
                    self->load();
                }
            });
            row->addWidget(retry);
            m_layout->addWidget(failed);
        } else if (!m_list.isEmpty() || m_loading) {
            // The list may still be empty here while the first load runs; an empty row is then
            // shown instead of the claim that there is no document.
            QList<QWidget*> chips;
            for (const QJsonValue& v : m_list) {
                const QJsonObject a = v.toObject();
                const bool image = a.value(QStringLiteral("is_image")).toBool();
                chips.append(new Chip(image ? QStringLiteral("[picture]") : QStringLiteral("[pdf]"),
                                      attachmentName(a), QStringLiteral("Remove"),
                                      [self, a] {
                                          // m_busy lets one open or removal run at a time; further
                                          // clicks are dropped, not queued.
                                          if (!self || self->m_busy) {
                                              return;
                                          }
                                          // The coroutine captures nothing and takes its data as
                                          // parameters. Parameters are copied into the coroutine's
                                          // frame, while captures would live in the closure, which
                                          // is a temporary here and is gone after the first wait.
                                          [](QPointer<AttachmentStrip> s, QJsonObject att) -> QCoro::Task<void> {
                                              s->m_busy = true;
                                              s->rebuild();
                                              co_await openSavedAttachment(QPointer<QWidget>(s.data()), att);
                                              // The strip may have been destroyed during the wait;
                                              // otherwise the flag must be cleared before the
                                              // rebuild, or the waiting mark would stay.
                                              if (s) {
                                                  s->m_busy = false;
                                                  s->rebuild();
                                              }
                                          }(self, a);
                                      },
                                      [self, a] {
                                          if (self && !self->m_busy) {
                                              self->remove(a);
                                          }
                                      }));
            }
            m_layout->addWidget(chipRow(chips));
        } else {
            QString text = m_in.emptyText;
            if (text.isEmpty()) {
                // The code US picks the IRS sentence and other codes the CRA one; a text given in
                // the inputs replaces both.
                const bool us = CountryVocabulary::current().code == QStringLiteral("US");
                text = QStringLiteral("No source document yet. Attach the supplier's invoice or receipt — ") +
                       (us ? QStringLiteral("an accountant will ask for it, and the IRS expects it kept with your records.")
                           : QStringLiteral("an accountant will ask for it, and CRA expects it kept for six years."));
            }
            m_layout->addWidget(textLine(text, QStringLiteral("attach-strip-text")));
        }
        return;
    }
    if (pendingCount == 0) {
        m_layout->addWidget(textLine(QStringLiteral("Attach the vendor's invoice now: it goes on when you save."),
                                     QStringLiteral("attach-strip-text")));
        return;
    }
    QList<QWidget*> chips;
    // The chips below hold the list, not the strip: removing a file acts on the shared list, and
    // the strip redraws when that list signals a change.
    const QPointer<AttachmentPending> list = m_pendingList;
    for (const QString& path : m_pendingList->paths()) {
        chips.append(new Chip(QStringLiteral("[clock]"), attachmentNameOf(path), QStringLiteral("Not this one"), {},
                              [list, path] {
                                  if (list) {
                                      list->removePath(path);
                                  }
                              }));
    }
    for (const QJsonObject& m : m_pendingList->media()) {
        const QString name = m.value(QStringLiteral("display_name")).toString();
        // The id can arrive as a JSON number or as text. Going through toInteger gives the same
        // key for both, so 42 and "42" each become "42" for removeMedia.
        const QString id = m.value(QStringLiteral("id")).isDouble()
                               ? QString::number(m.value(QStringLiteral("id")).toInteger())
                               : m.value(QStringLiteral("id")).toString();
        chips.append(new Chip(QStringLiteral("[clock]"), name.isEmpty() ? QStringLiteral("file") : name,
                              QStringLiteral("Not this one"), {}, [list, id] {
                                  if (list) {
                                      list->removeMedia(id);
                                  }
                              }));
    }
    m_layout->addWidget(chipRow(chips));
    m_layout->addWidget(textLine(QStringLiteral("Attached when you save."), QStringLiteral("attach-strip-text")));
}

QCoro::Task<void> AttachmentStrip::load()
{
    const QPointer<AttachmentStrip> self(this);
    // The old failure is cleared before the redraw, so Retry replaces the error with the waiting
    // mark at once. The list itself is kept, and chips from an earlier load stay visible until the
    // answer comes.
    m_loading = true;
    m_failure.clear();
    rebuild();
    const RetailResult<QJsonArray> answer =
        co_await RetailApi::instance().attachments(m_in.modelType, m_in.modelId);
    if (!self) {
        co_return;
    }
    m_loading = false;
    if (answer.ok()) {
        // Entries that are not objects are dropped here, so the number in the header matches the
        // chips and each chip gets real data.
        m_list = QJsonArray();
        for (const QJsonValue& v : answer.data().value_or(QJsonArray())) {
            if (v.isObject()) {
                m_list.append(v);
            }
        }
    } else {
        m_failure = answer.msg().value_or(QString());
    }
    rebuild();
}

QCoro::Task<void> AttachmentStrip::flushThenLoad()
{
    const QPointer<AttachmentStrip> self(this);
    // The flush has to finish before load asks for the list, or the files just attached would be
    // missing from it. With nothing pending the step is skipped and load starts straight away.
    if (m_pendingList && !m_pendingList->isEmpty()) {
        m_busy = true;
        rebuild();
        const int failed = co_await m_pendingList->flush(m_in.modelType, m_in.modelId);
        if (!self) {
            co_return;
        }
        m_busy = false;
        // flush returns how many files failed. The load below runs either way, so those that did
        // go through appear.
        if (failed > 0) {
            toast(QStringLiteral("%1 file(s) could not be attached — attach them again.").arg(failed), false);
        }
    }
    co_await load();
}

QCoro::Task<void> AttachmentStrip::remove(QJsonObject attachment)
{
    // The attachment is taken by value: the chip that started the removal is discarded by the
    // rebuild further down, and the data must outlast it.
    const QPointer<AttachmentStrip> self(this);
    const QString shown = attachment.value(QStringLiteral("display_name")).toString();
    const std::optional<QString> reason = co_await askWithReason(
        this,
        QStringLiteral("Remove ") + (shown.isEmpty() ? QStringLiteral("this attachment") : shown) +
            QStringLiteral(" from this document?"),
        QStringLiteral("It comes off this document, but the file is never deleted: source documents "
                       "are kept for the audit trail, and it stays in Company \u25B8 Doc Center with "
                       "who removed it and why."),
        QStringLiteral("Attached to the wrong bill"), QStringLiteral("Keep it"), QStringLiteral("Remove"), 400);
    // No reason means the user chose to keep the file. Nothing has been changed up to this point,
    // so there is nothing to undo.
    if (!self || !reason) {
        co_return;
    }
    const QJsonValue idValue = attachment.value(QStringLiteral("id"));
    bool ok = false;
    // Brings a numeric or text id to one integer: 42 and "42" both give 42, and text that is not a
    // whole number gives 0.
    qint64 id = (idValue.isDouble() ? QString::number(idValue.toInteger()) : idValue.toString()).toLongLong(&ok);
    if (!ok) {
        id = 0;
    }
    m_busy = true;
    rebuild();
    const RetailResult<bool> done = co_await RetailApi::instance().deleteAttachment(id, *reason);
    if (!self) {
        co_return;
    }
    // Cleared before the result is known to be good, so that the chips answer clicks again after a
    // failure too. m_list is not edited here: on success load fetches it anew, on failure the chip
    // stays.
    m_busy = false;
    rebuild();
    if (done.ok()) {
        toast(QStringLiteral("Removed from this document. The file is kept in the Doc Center."), true);
        co_await load();
    } else {
        toast(done.msg().value_or(QStringLiteral("Could not remove it.")), false);
    }
}

// ---- the count cell ---------------------------------------------------------------------------

QWidget* AttachCounts::cell(qint64 recordId, const QString& label)
{
    // The label has no parent yet; the caller has to place it in a widget or layout that takes
    // ownership.
    auto* cell = new QLabel;
    cell->setObjectName(QStringLiteral("attach-cell-%1").arg(recordId));
    const QPointer<AttachCounts> holder(this);
    const auto show = [cell, holder, recordId, label] {
        // A record absent from the counts shows as 0: a grey clip without a number. From 1 upwards
        // the clip turns blue with the number in bold.
        const int n = holder ? holder->value().value(recordId, 0) : 0;
        cell->setText(n > 0 ? QStringLiteral("\U0001F4CE <b>%1</b>").arg(n) : QStringLiteral("\U0001F4CE"));
        cell->setStyleSheet(n < 1 ? QStringLiteral("color:#98A0B8") : QStringLiteral("color:#1A56DB"));
        cell->setToolTip(n == 0 ? QStringLiteral("Attach files to ") + label : filesAttached(n));
    };
    show();
    // The cell is the context of the connection, so Qt drops it when the cell is destroyed and
    // show never writes to a dead label.
    connect(this, &AttachCounts::changed, cell, show);
    // Only a saved record can be clicked, since the window needs an id to attach to. The filter is
    // a child of the cell and goes with it.
    if (recordId > 0) {
        cell->setCursor(Qt::PointingHandCursor);
        auto* filter = new ClickFilter(cell, [cell, holder, recordId, label] {
            if (!holder) {
                return;
            }
            // Data goes in as parameters for the same reason as in the strip's open action. The
            // counts are reloaded after each visit, as the window's answer is not used here, and
            // the holder is tested first because it may be gone by then.
            [](QPointer<QWidget> c, QPointer<AttachCounts> h, qint64 id, QString l) -> QCoro::Task<void> {
                co_await showAttachmentsWindow(c, id, h->modelType(), l);
                if (h) {
                    co_await h->load();
                }
            }(cell, holder, recordId, label);
        });
        cell->installEventFilter(filter);
    }
    return cell;
}
