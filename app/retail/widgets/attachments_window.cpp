/*
 * Shows the files attached to one record in a modal window where the user can add, open, describe
 * and detach them. showAttachmentsWindow puts an AttachmentsWindow in a dialog and waits for it;
 * the result tells the caller whether something changed. New files come from a drop, the file
 * picker or the Doc Center, and go to the server when the record has an id, or into the form's
 * AttachmentPending list while it has none. The window keeps the saved list, selection, busy flag
 * and failure text in members, and rebuild redraws the widgets from them. Server calls and dialogs
 * are awaited in coroutines, which check a QPointer after the wait before touching the window
 * again.
 */
#include "retail/widgets/attachments_window.h"

#include "platform/file_picker.h"
#include "platform/platform_services.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/local_pinch_zoom.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both colours are written as alpha, red, green, blue, so the leading FF makes them opaque. This
// red is the same one the style sheets below spell as #C22F2F.
const QColor kRed = QColor::fromRgba(0xFFC22F2F);
const QColor kGreen = QColor::fromRgba(0xFF0B8A5C);

// Absent or "null" reads as empty.
QString textOf(const QJsonValue& v)
{
    // Stays empty for booleans, arrays, objects, null and absent values, so callers need only test
    // for an empty string.
    QString t;
    if (v.isString()) {
        t = v.toString();
    } else if (v.isDouble()) {
        // Fifteen significant digits keep a numeric id whole: 1234567 gives "1234567", where the
        // default of six digits would give "1.23457e+06" and idOf could no longer parse it.
        t = QString::number(v.toDouble(), 'g', 15);
    }
    return t == QStringLiteral("null") ? QString() : t;
}

// Reads an id sent either as a number or as text, by way of textOf. Both 42 and "42" give 42; an
// absent value, "abc" or 12.5 gives 0, which callers treat as no id.
qint64 idOf(const QJsonValue& v)
{
    bool ok = false;
    const qint64 id = textOf(v).toLongLong(&ok);
    return ok ? id : 0;
}

QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name with no dot, or whose only dot comes first, has no extension here, so ".env" gives an
    // empty string. "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz".
    if (dot <= 0) {
        return {};
    }
    return name.mid(dot + 1).toLower();
}

// Returns the button without a parent; the caller's layout takes it into the widget tree. The key
// becomes the object name, by which style sheets and lookups can find it.
KitButton* outlined(const QString& text, const QString& key, const QString& tip = {})
{
    auto* b = new KitButton(text, KitButton::Variant::Outlined, KitButton::Tone::Primary);
    b->setObjectName(key);
    b->setToolTip(tip);
    return b;
}

QLabel* plain(const QString& text, const QString& key = {})
{
    auto* l = new QLabel(text);
    if (!key.isEmpty()) {
        l->setObjectName(key);
    }
    return l;
}

// A dialog action that closes its dialog with what `value` gives at the time of the press.
KitButton* popWith(const QString& label, KitButton::Variant variant, KitButton::Tone tone,
                   std::function<QVariant()> value)
{
    auto* b = new KitButton(label, variant, tone);
    // The value function runs inside the press, while the dialog's fields still exist, so it can
    // read what the user has typed. The route is looked up at that moment too, because the button
    // is built before its dialog is shown.
    b->setAction([b, value = std::move(value)] {
        if (auto* route = ModalRoute::of(b)) {
            route->pop(value());
        }
    });
    return b;
}

// Shows an image inside the app and finishes only when the dialog closes, so a caller that awaits
// it opens one preview at a time. Bytes and name are taken by value because the coroutine and the
// "outside" button need them after the call has returned.
QCoro::Task<void> showImagePreview(QWidget* context, QByteArray bytes, QString name)
{
    auto* content = new QWidget;
    content->setFixedSize(720, 520);
    auto* col = new QVBoxLayout(content);
    auto* header = new QHBoxLayout;
    auto* title = plain(name, QStringLiteral("attach-preview-name"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The bold font is set before this line so that the text is measured as it will be drawn.
    // Names wider than 560 pixels end in an ellipsis, which leaves room for the two buttons in the
    // 720 pixel header.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, 560));
    header->addWidget(title, 1);
    auto* outside = new KitButton(QStringLiteral("Open outside the app"), KitButton::Variant::Text,
                                  KitButton::Tone::Primary);
    outside->setObjectName(QStringLiteral("attach-preview-outside"));
    outside->setAction([bytes, name] { retail_pdf_open::openAttachmentBytes(bytes, name); });
    header->addWidget(outside);
    header->addWidget(
        rPopButton(QStringLiteral("Close"), KitButton::Variant::Text, KitButton::Tone::Primary, {}));
    col->addLayout(header);
    auto* image = new ZoomableImage(QImage::fromData(bytes), 6.0);
    image->setObjectName(QStringLiteral("attach-preview-image"));
    col->addWidget(new LocalPinchZoom(image), 1);
    RAlertDialog::Fields f;
    f.content = content;
    f.backgroundColor = QColor(Qt::white);
    co_await showOverlayDialog(context, new RAlertDialog(f));
}

} // namespace

// Asks for confirmation with an optional reason, and keeps "no" apart from "yes, without a
// reason". The confirm button closes the dialog with the field's text as a QString, even if blank,
// while cancel closes it with false. So nullopt means do not go on, and an empty string means go
// on with no reason given.
QCoro::Task<std::optional<QString>> askWithReason(QWidget* context, QString title, QString text,
                                                  QString hint, QString cancelLabel,
                                                  QString confirmLabel, int width)
{
    auto* content = new QWidget;
    content->setFixedWidth(width);
    auto* col = new QVBoxLayout(content);
    auto* body = plain(text, QStringLiteral("kb_alert_body"));
    body->setWordWrap(true);
    col->addWidget(body);
    col->addWidget(plain(QStringLiteral("Why (optional)")));
    auto* reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("attach-reason"));
    reason->setPlaceholderText(hint);
    reason->setProperty("kbAutofocus", true);
    col->addWidget(reason);
    RAlertDialog::Fields f;
    f.title = rAlertTitle(title);
    f.content = content;
    f.actions = {rPopButton(cancelLabel, KitButton::Variant::Text, KitButton::Tone::Primary, false),
                 popWith(confirmLabel, KitButton::Variant::Filled, KitButton::Tone::Danger,
                         [reason] { return QVariant(reason->text()); })};
    const QVariant v = co_await showOverlayDialog(context, new RAlertDialog(f));
    // The type decides here, not the content: testing for empty text instead would turn a
    // confirmation with a blank reason into a cancel.
    if (v.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    const std::optional<QString> typed = v.toString();
    co_return typed;
}

QString attachmentNameOf(const QString& path)
{
    // Cuts after whichever separator comes last, so both slash styles work, even mixed in one
    // path. With neither present both searches give -1, and the whole string is returned from
    // position 0.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')),
                                   path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Sorts dropped paths into files that can be attached and names to report back. A folder stands
// for the files directly inside it; its subfolders are not entered. Accepted entries are full
// paths ready for upload, while rejected ones are bare names meant for rejectedDropText.
DroppedPaths splitDroppedPaths(const QStringList& paths)
{
    DroppedPaths out;
    const QStringList& allowed = retail_pdf_open::attachmentExtensions();
    const auto take = [&](const QString& path) {
        const QString name = attachmentNameOf(path);
        if (allowed.contains(extensionOf(name))) {
            // The same path dropped twice is sent once. The comparison is on the exact path text,
            // so two files with the same name in different folders are both kept.
            if (!out.accepted.contains(path)) {
                out.accepted.append(path);
            }
        } else {
            out.rejected.append(name);
        }
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QDir dir(info.absoluteFilePath());
            // An unreadable folder would list as having no entries, so it is reported under its
            // own name before the empty folder case can claim it.
            if (!dir.isReadable()) {
                out.rejected.append(attachmentNameOf(path));
                continue;
            }
            QStringList files;
            // Hidden files are listed, so one with a disallowed extension shows up among the
            // rejected names. Symbolic links are left out and go unreported.
            for (const QFileInfo& entry :
                 dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
                files.append(entry.absoluteFilePath());
            }
            // Sorting by full path gives the files of a folder a fixed upload order, whatever
            // order the file system lists them in.
            std::sort(files.begin(), files.end());
            // Also true for a folder that holds only subfolders or links, since neither ends up in
            // the list.
            if (files.isEmpty()) {
                out.rejected.append(info.fileName() + QStringLiteral(" (empty folder)"));
            }
            for (const QString& f : files) {
                take(f);
            }
        } else {
            take(path);
        }
    }
    return out;
}

// Names at most five files so that the toast stays short. With seven names it lists the first five
// and ends with " and 2 more."; with five or fewer there is no such tail.
QString rejectedDropText(const QStringList& names)
{
    QString text = QStringLiteral(
                       "Not attached (only PDF, Word, Excel, CSV, text and photos can be): ") +
                   names.mid(0, 5).join(QStringLiteral(", "));
    if (names.size() > 5) {
        text += QStringLiteral(" and %1 more").arg(names.size() - 5);
    }
    return text + QLatin1Char('.');
}

// Picks an icon kind from the extension alone, without looking at the content. "Scan.JPEG" gives
// "picture", "list.csv" gives "grid", and a name with no extension or an unlisted one gives
// "file".
QString attachmentIconFor(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == QStringLiteral("pdf")) {
        return QStringLiteral("pdf");
    }
    if (ext == QStringLiteral("doc") || ext == QStringLiteral("docx")) {
        return QStringLiteral("text");
    }
    if (ext == QStringLiteral("xls") || ext == QStringLiteral("xlsx") || ext == QStringLiteral("csv")) {
        return QStringLiteral("grid");
    }
    if (ext == QStringLiteral("txt")) {
        return QStringLiteral("article");
    }
    static const QStringList pictures{"jpg", "jpeg", "png", "webp", "heic", "heif", "tif", "tiff"};
    return pictures.contains(ext) ? QStringLiteral("picture") : QStringLiteral("file");
}

// Formats a creation time for display. The form with a space between date and time is tried first,
// then ISO 8601, and text that fits neither is shown unchanged rather than hidden. "2024-03-05
// 14:07:00" becomes "03/05/2024 2:07 PM".
QString attachmentAddedText(const QJsonValue& createdAt)
{
    const QString text = textOf(createdAt);
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) {
        when = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!when.isValid()) {
        return text;
    }
    // The English locale fixes the AM and PM marks whatever the system language. The time is
    // printed as it was parsed, with no conversion between time zones.
    return QLocale(QLocale::English).toString(when, QStringLiteral("MM/dd/yyyy h:mm AP"));
}

// Prefers the display name, then the file name, then the fallback. A value that is null, blank or
// the text "null" counts as missing, because textOf reads it as empty.
QString attachmentName(const QJsonObject& a, const QString& fallback)
{
    for (const char* key : {"display_name", "file_name"}) {
        const QString t = textOf(a.value(QLatin1String(key)));
        if (!t.isEmpty()) {
            return t;
        }
    }
    return fallback;
}

// Fetches the file's bytes and shows them: images in the preview dialog, other types through
// openAttachmentBytes. The arguments are copies, since the caller's objects may be gone by the
// time the answer arrives. Awaiting this for an image lasts until the preview is closed. Failures
// are shown as a toast and not returned to the caller.
QCoro::Task<void> openSavedAttachment(QPointer<QWidget> context, QJsonObject attachment)
{
    const qint64 id = idOf(attachment.value(QStringLiteral("id")));
    if (id <= 0) {
        co_return;
    }
    const RetailResult<QByteArray> bytes = co_await RetailApi::instance().attachmentBytes(id);
    // The window may have been closed during the download, in which case there is nothing to show
    // a dialog or toast on.
    if (!context) {
        co_return;
    }
    if (!bytes.ok()) {
        showSnackBar(context, bytes.msg().value_or(QStringLiteral("Could not open that attachment.")),
                     std::chrono::seconds(4), kRed);
        co_return;
    }
    const QString name = attachmentName(attachment, QStringLiteral("attachment"));
    const QByteArray data = bytes.data().value_or(QByteArray());
    if (attachment.value(QStringLiteral("is_image")).toBool()) {
        co_await showImagePreview(context, data, name);
        co_return;
    }
    if (!retail_pdf_open::openAttachmentBytes(data, name)) {
        showSnackBar(context, QStringLiteral("No application on this machine could open ") + name + QLatin1Char('.'),
                     std::chrono::seconds(4), kRed);
    }
}

// Builds the fixed widgets once; rebuild later fills in texts, enabled states and the rows. A
// record with an id loads its saved list straight away, while one without an id shows just the
// pending files.
AttachmentsWindow::AttachmentsWindow(qint64 modelId, QString modelType, QString label,
                                     AttachmentPending* pending, QWidget* parent)
    : QWidget(parent), m_modelId(modelId), m_modelType(std::move(modelType)),
      m_label(std::move(label)), m_pending(pending), m_hasPending(pending != nullptr)
{
    setObjectName(QStringLiteral("attach-window"));
    setFixedSize(760, 460);
    auto* col = new QVBoxLayout(this);

    auto* sources = new QHBoxLayout;
    sources->addWidget(plain(QStringLiteral("ATTACH FROM:")));
    m_computer = outlined(QStringLiteral("Computer"), QStringLiteral("attach-from-computer"),
                          QStringLiteral("Pick one or several files: PDF, Word, Excel, CSV, text or photos"));
    m_scanner = outlined(QStringLiteral("Scanner"), QStringLiteral("attach-from-scanner"),
                         QStringLiteral("Scanning straight into KavroBooks is not available. Scan "
                                        "to a PDF, then attach it from Computer."));
    // Stays off for good: rebuild switches the other two source buttons but does not touch this
    // one. Its tooltip tells the user to scan to a PDF instead.
    m_scanner->setEnabled(false);
    m_docCentre = outlined(QStringLiteral("Doc Centre"), QStringLiteral("attach-from-doc-centre"),
                           QStringLiteral("Attach a file already in the Doc Center"));
    // The button actions below hold this guarded pointer and not a bare this, so an action that
    // runs after the window is gone does nothing.
    const QPointer<AttachmentsWindow> self(this);
    m_computer->setAction([self] {
        if (self) {
            self->fromComputer();
        }
    });
    m_docCentre->setAction([self] {
        if (self) {
            self->fromDocCenter();
        }
    });
    sources->addWidget(m_computer);
    sources->addWidget(m_scanner);
    sources->addWidget(m_docCentre);
    m_spinner = plain(QStringLiteral("…"), QStringLiteral("attach-spinner"));
    sources->addWidget(m_spinner);
    sources->addStretch(1);
    col->addLayout(sources);

    m_dropZone = new QFrame;
    m_dropZone->setObjectName(QStringLiteral("attach-drop-zone"));
    m_dropZone->setFixedHeight(56);
    m_dropZone->setAcceptDrops(true);
    // The zone is a plain QFrame without handlers of its own, so eventFilter receives its drags,
    // drops and clicks.
    m_dropZone->installEventFilter(this);
    auto* dropRow = new QHBoxLayout(m_dropZone);
    m_dropText = plain({}, QStringLiteral("attach-drop-text"));
    m_dropText->setAlignment(Qt::AlignCenter);
    dropRow->addWidget(m_dropText);
    col->addWidget(m_dropZone);

    m_countLabel = plain({}, QStringLiteral("attach-count-label"));
    col->addWidget(m_countLabel);

    auto* header = new QHBoxLayout;
    m_all = new QCheckBox;
    m_all->setObjectName(QStringLiteral("attach-select-all"));
    // Listens to clicked rather than toggled because rebuild calls setChecked on this box.
    // Programmatic changes do not emit clicked, so redrawing cannot change the selection or start
    // another rebuild.
    connect(m_all, &QCheckBox::clicked, this, [this](bool on) {
        m_selection.clear();
        if (on) {
            for (const Row& r : rows()) {
                m_selection.insert(r.key);
            }
        }
        rebuild();
    });
    header->addWidget(m_all);
    for (const char* h : {"NAME", "DESCRIPTION", "ADDED", "KEYWORDS"}) {
        header->addWidget(plain(QString::fromLatin1(h)), 1);
    }
    col->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    col->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    m_detach = outlined(QStringLiteral("Detach"), QStringLiteral("attach-detach"));
    m_details = outlined(QStringLiteral("View Details"), QStringLiteral("attach-view-details"));
    m_open = outlined(QStringLiteral("Open"), QStringLiteral("attach-open"));
    m_done = new KitButton(QStringLiteral("Done"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    m_done->setObjectName(QStringLiteral("attach-done"));
    m_detach->setAction([self] {
        if (self) {
            self->detachSelected();
        }
    });
    m_details->setAction([self] {
        if (self) {
            self->viewDetails();
        }
    });
    m_open->setAction([self] {
        if (self) {
            self->openSelected();
        }
    });
    m_done->setAction([self] {
        if (self) {
            if (auto* route = ModalRoute::of(self)) {
                // This boolean is the dialog's result, which showAttachmentsWindow passes on to
                // its caller.
                route->pop(self->m_changed);
            }
        }
    });
    buttons->addWidget(m_detach);
    buttons->addWidget(m_details);
    buttons->addWidget(m_open);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    col->addLayout(buttons);

    if (m_pending) {
        // Redraws when the pending list changes, also when the change comes from outside this
        // window, as the list is handed in by the caller.
        connect(m_pending, &AttachmentPending::changed, this, &AttachmentsWindow::rebuild);
    }
    // Draws the first state before loading, so pending rows and button states are in place at
    // once. The load that follows is not awaited and redraws when its answer arrives.
    rebuild();
    if (m_modelId > 0) {
        load();
    }
}

// A file needs either a saved record to hang on or a pending list to wait in. With id 0 and no
// list, nothing can be added, and the drop zone asks the user to save first.
bool AttachmentsWindow::canAdd() const
{
    return m_modelId >= 1 || m_hasPending;
}

// Builds the table afresh from the saved list and then the pending paths and media, in that order.
// Each key starts with a letter for its source, so saved attachment 12 is "a12" and pending Doc
// Center file 12 is "d12", and selecting one does not select the other. The selection, the row
// widgets and the event filter all refer to rows by these keys.
QList<AttachmentsWindow::Row> AttachmentsWindow::rows() const
{
    QList<Row> out;
    for (const QJsonValue& v : m_saved) {
        const QJsonObject a = v.toObject();
        out.append(Row{QStringLiteral("a") + textOf(a.value(QStringLiteral("id"))),
                       attachmentName(a), a, {}, {}});
    }
    if (m_pending) {
        for (const QString& p : m_pending->paths()) {
            out.append(Row{QStringLiteral("p") + p, attachmentNameOf(p), {}, p, {}});
        }
        for (const QJsonObject& m : m_pending->media()) {
            const QString name = textOf(m.value(QStringLiteral("display_name")));
            out.append(Row{QStringLiteral("d") + textOf(m.value(QStringLiteral("id"))),
                           name.isEmpty() ? QStringLiteral("file") : name, {}, {}, m});
        }
    }
    return out;
}

// The rebuild is needed for more than the tick: the row's highlight, the select-all box and the
// action buttons all follow from the selection.
void AttachmentsWindow::setSelected(const QString& key, bool on)
{
    if (on) {
        m_selection.insert(key);
    } else {
        m_selection.remove(key);
    }
    rebuild();
}

// While busy, the source and action buttons are disabled and the spinner shows. The coroutines
// also test the flag on entry, because drops and double clicks do not go through those buttons.
void AttachmentsWindow::setBusy(bool on)
{
    m_busy = on;
    rebuild();
}

void AttachmentsWindow::toast(const QString& text, bool good)
{
    showSnackBar(this, text, std::chrono::seconds(4), good ? kGreen : kRed);
}

// Redraws the window from its members: button states first, then the whole row list from scratch.
// Code that changes the selection, the busy or loading flag, the failure text or the saved list
// has to call this for the change to be seen. It does not wait for anything, so it can be called
// before or after an await.
void AttachmentsWindow::rebuild()
{
    const QList<Row> all = rows();
    const bool add = canAdd();
    m_computer->setEnabled(add && !m_busy);
    m_docCentre->setEnabled(add && !m_busy);
    m_spinner->setVisible(m_loading || m_busy);
    m_dropText->setText(m_dragging ? QStringLiteral("Drop to attach.")
                        : add ? QStringLiteral("Drop documents from your desktop or folders here, or click to choose them.")
                              : QStringLiteral("Save this first: a file has to be attached to something that exists."));
    m_dropZone->setStyleSheet(
        m_dragging ? QStringLiteral("#attach-drop-zone{background:#E9F0FE;border:2px solid #1A56DB;border-radius:8px;}")
                   : QStringLiteral("#attach-drop-zone{background:#F5F7FB;border:1px solid #DFE3EF;border-radius:8px;}"));
    m_countLabel->setText(QStringLiteral("ATTACHMENTS (%1)").arg(all.size()));

    // Counts only rows that exist now, so a key left in the selection for a vanished row has no
    // effect on the buttons. With two saved rows and one pending row selected, the counts are 3
    // and 2: Detach and Open are on, and View Details is off.
    int selectedSaved = 0;
    int selected = 0;
    for (const Row& r : all) {
        if (m_selection.contains(r.key)) {
            ++selected;
            selectedSaved += r.isSaved() ? 1 : 0;
        }
    }
    m_all->setEnabled(!all.isEmpty());
    m_all->setChecked(!all.isEmpty() && selected == all.size());
    m_detach->setEnabled(selected > 0 && !m_busy);
    m_details->setEnabled(selected == 1 && selectedSaved == 1 && !m_busy);
    m_open->setEnabled(selectedSaved > 0 && !m_busy);

    // Clears the old rows together with the closing stretch, which is an item without a widget.
    // The widgets are hidden now but deleted later, because this often runs from a click on one of
    // those very rows, and deleting the sender inside its own signal or event would crash.
    // Deleting the layout item does not delete its widget.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // A failure takes the place of the rows and offers a retry. load clears the text when it
    // starts, so the rows can come back.
    if (!m_failure.isEmpty()) {
        auto* failed = new QWidget;
        auto* row = new QHBoxLayout(failed);
        auto* text = plain(m_failure, QStringLiteral("attach-failure"));
        text->setStyleSheet(QStringLiteral("color:#C22F2F"));
        row->addWidget(text, 1);
        auto* retry = outlined(QStringLiteral("Retry"), QStringLiteral("attach-retry"));
        const QPointer<AttachmentsWindow> self(this);
        retry->setAction([self] {
            if (self) {
                self->load();
            }
        });
        row->addWidget(retry);
        m_listLayout->addWidget(failed);
    } else if (all.isEmpty()) {
        // "Loading…" is seen only when there are no rows yet. A later reload keeps the present
        // rows on screen until the answer arrives.
        m_listLayout->addWidget(plain(m_loading ? QStringLiteral("Loading…") : QStringLiteral("Nothing attached yet."),
                                      QStringLiteral("attach-empty")));
    }
    if (m_failure.isEmpty()) {
        for (const Row& r : all) {
            auto* line = new QFrame;
            line->setObjectName(QStringLiteral("attach-row-") + r.key);
            // eventFilter reads this property to learn which row was clicked. The key, not the
            // frame, identifies a row, because each rebuild replaces the frames.
            line->setProperty("rowKey", r.key);
            line->setFrameShape(QFrame::NoFrame);
            line->installEventFilter(this);
            auto* h = new QHBoxLayout(line);
            auto* box = new QCheckBox;
            box->setChecked(m_selection.contains(r.key));
            // The handler needs its own copy, as r refers to a list that is gone once rebuild
            // returns.
            const QString key = r.key;
            connect(box, &QCheckBox::clicked, this, [this, key](bool on) { setSelected(key, on); });
            h->addWidget(box);
            auto* name = plain(QStringLiteral("[%1] ").arg(attachmentIconFor(r.name)) + r.name);
            name->setProperty("iconKind", attachmentIconFor(r.name));
            h->addWidget(name, 1);
            h->addWidget(plain(r.isSaved() ? textOf(r.saved.value(QStringLiteral("description"))) : QString()), 1);
            auto* added = plain(r.isSaved() ? attachmentAddedText(r.saved.value(QStringLiteral("created_at")))
                                            : QStringLiteral("When you save"));
            if (!r.isSaved()) {
                added->setStyleSheet(QStringLiteral("color:#98A0B8"));
            }
            h->addWidget(added, 1);
            h->addWidget(plain(r.isSaved() ? textOf(r.saved.value(QStringLiteral("keywords"))) : QString()), 1);
            if (m_selection.contains(r.key)) {
                line->setStyleSheet(QStringLiteral("QFrame{background:#EEF3FF;}"));
            }
            m_listLayout->addWidget(line);
        }
    }
    // Takes up the spare height so that a short list stays at the top instead of spreading out.
    m_listLayout->addStretch(1);
}

// Handles two kinds of watched widgets: the drop zone, and the row frames, which are known by
// their rowKey property. Returning true stops the event there; whatever is not handled goes on to
// QWidget.
bool AttachmentsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dropZone) {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // Accepting the drag is what makes Qt deliver the drop later. Without a record or
            // pending list, or when the drag carries no URLs, it is left unaccepted.
            if (canAdd() && e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
            }
            m_dragging = true;
            rebuild();
            return true;
        }
        case QEvent::DragLeave:
            m_dragging = false;
            rebuild();
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            m_dragging = false;
            QStringList paths;
            for (const QUrl& url : e->mimeData()->urls()) {
                // Links dragged from a browser have no local path and are skipped. Paths are
                // collected into a separate list because dropPaths runs as a coroutine and must
                // not depend on the event after this handler returns.
                if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
                    paths.append(url.toLocalFile());
                }
            }
            e->acceptProposedAction();
            rebuild();
            dropPaths(paths);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (canAdd() && !m_busy) {
                fromComputer();
            }
            return true;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    const QString key = watched->property("rowKey").toString();
    if (!key.isEmpty()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // A click anywhere on the row toggles it, just like the checkbox. Other selected rows
            // stay selected.
            setSelected(key, !m_selection.contains(key));
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            for (const Row& r : rows()) {
                // Only saved rows can be opened by a double click; a pending file has no
                // attachment id to fetch by.
                if (r.key == key && r.isSaved() && !m_busy) {
                    const QPointer<AttachmentsWindow> self(this);
                    // The window and attachment are passed as parameters and not captured, because
                    // a coroutine copies its parameters into its own frame, while captures live in
                    // the lambda object, which is gone once this statement ends.
                    [](QPointer<AttachmentsWindow> self, QJsonObject a) -> QCoro::Task<void> {
                        self->setBusy(true);
                        co_await openSavedAttachment(QPointer<QWidget>(self.data()), a);
                        if (self) {
                            self->setBusy(false);
                        }
                    }(self, r.saved);
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Fetches the saved list from the server and redraws twice: once to show that loading has begun,
// once with the result. On failure the earlier list is kept in m_saved while the message is shown
// in place of the rows. It is also the last step after attaching, detaching and editing details,
// so the table then shows what the server holds.
QCoro::Task<void> AttachmentsWindow::load()
{
    const QPointer<AttachmentsWindow> self(this);
    m_loading = true;
    m_failure.clear();
    rebuild();
    const RetailResult<QJsonArray> answer =
        co_await RetailApi::instance().attachments(m_modelType, m_modelId);
    if (!self) {
        co_return;
    }
    m_loading = false;
    if (answer.ok()) {
        m_saved = QJsonArray();
        for (const QJsonValue& v : answer.data().value_or(QJsonArray())) {
            if (v.isObject()) {
                m_saved.append(v);
            }
        }
        // Drops selected keys whose rows are gone. If "a12" and "a15" were selected and 12 is no
        // longer listed, only "a15" stays selected. Pending keys survive, since rows() includes
        // the pending files.
        QSet<QString> keys;
        for (const Row& r : rows()) {
            keys.insert(r.key);
        }
        m_selection.intersect(keys);
    } else {
        m_failure = answer.msg().value_or(QString());
    }
    rebuild();
}

// Common end of the picker and drop routes. Without a record id the paths just join the pending
// list, with nothing sent; otherwise they are uploaded one after another and the list is reloaded.
// The list is taken by value because it is still being walked after each wait.
QCoro::Task<void> AttachmentsWindow::addPaths(QStringList paths)
{
    if (paths.isEmpty()) {
        co_return;
    }
    if (m_modelId <= 0) {
        if (m_pending) {
            for (const QString& p : paths) {
                m_pending->addPath(p);
            }
        }
        m_changed = true;
        rebuild();
        co_return;
    }
    const QPointer<AttachmentsWindow> self(this);
    setBusy(true);
    // One refused file does not stop the others. Each refusal adds a line such as "a.pdf: not
    // accepted", and the lines are shown together in one toast at the end.
    QStringList notes;
    for (const QString& path : paths) {
        const RetailResult<QJsonObject> sent =
            co_await RetailApi::instance().uploadAttachment(path, m_modelId, m_modelType);
        // The window may have closed during the upload. The loop ends here without touching
        // members, so the files after this one are not sent.
        if (!self) {
            co_return;
        }
        if (!sent.ok()) {
            notes.append(attachmentNameOf(path) + QStringLiteral(": ") +
                         sent.msg().value_or(QStringLiteral("not accepted")));
        }
    }
    m_changed = true;
    setBusy(false);
    if (!notes.isEmpty()) {
        toast(notes.join(QLatin1Char('\n')), false);
    } else {
        toast(paths.size() == 1 ? QStringLiteral("Attached.")
                                : QStringLiteral("%1 files attached.").arg(paths.size()),
              true);
    }
    co_await load();
}

// Splits what was dropped, names the rejected files in a toast, and still attaches the rest. If
// nothing was accepted, addPaths returns at once on the empty list.
QCoro::Task<void> AttachmentsWindow::dropPaths(QStringList paths)
{
    if (!canAdd() || m_busy) {
        co_return;
    }
    paths.removeAll(QString());
    const DroppedPaths split = splitDroppedPaths(paths);
    if (!split.rejected.isEmpty()) {
        toast(rejectedDropText(split.rejected), false);
    }
    co_await addPaths(split.accepted);
}

QCoro::Task<void> AttachmentsWindow::fromComputer()
{
    if (!canAdd() || m_busy) {
        co_return;
    }
    const QPointer<AttachmentsWindow> self(this);
    FilePickOptions options;
    options.multiple = true;
    QStringList patterns;
    for (const QString& ext : retail_pdf_open::attachmentExtensions()) {
        patterns.append(QStringLiteral("*.") + ext);
    }
    // Puts the allowed extensions into a single filter entry. With "pdf" and "docx" allowed it
    // would read "Documents and photos (*.pdf *.docx)".
    options.nameFilters = {QStringLiteral("Documents and photos (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
    const std::optional<QStringList> picked = co_await platform::filePicker().pickFiles(options);
    // Two separate cases end here: the window closed while the picker was open, or the picker
    // returned no choice.
    if (!self || !picked) {
        co_return;
    }
    QStringList paths = *picked;
    paths.removeAll(QString());
    co_await addPaths(paths);
}

// Attaches files that are already in the Doc Center by linking them by id, so no bytes are
// uploaded. Without a record id they wait in the pending list as media, next to the paths that
// wait there for upload.
QCoro::Task<void> AttachmentsWindow::fromDocCenter()
{
    if (!canAdd() || m_busy) {
        co_return;
    }
    const QPointer<AttachmentsWindow> self(this);
    const std::optional<QJsonArray> picked = co_await pickFromDocCenter(this);
    if (!self || !picked || picked->isEmpty()) {
        co_return;
    }
    if (m_modelId <= 0) {
        if (m_pending) {
            for (const QJsonValue& v : *picked) {
                const QJsonObject e = v.toObject();
                m_pending->addMedia(e.value(QStringLiteral("id")), textOf(e.value(QStringLiteral("display_name"))));
            }
        }
        m_changed = true;
        rebuild();
        co_return;
    }
    setBusy(true);
    int failed = 0;
    for (const QJsonValue& v : *picked) {
        const qint64 mediaId = idOf(v.toObject().value(QStringLiteral("id")));
        const RetailResult<QJsonObject> linked =
            co_await RetailApi::instance().linkAttachment(mediaId, m_modelType, m_modelId);
        if (!self) {
            co_return;
        }
        // Failures are counted and the loop goes on, so with three files picked and one refused
        // the other two are linked and the toast reports 1.
        failed += linked.ok() ? 0 : 1;
    }
    m_changed = true;
    setBusy(false);
    if (failed > 0) {
        toast(QStringLiteral("%1 file(s) could not be attached.").arg(failed), false);
    }
    co_await load();
}

// Opens the selected saved files one after another. An image preview has to be closed before the
// next file opens, because openSavedAttachment waits for its dialog. Pending rows in the selection
// are passed over.
QCoro::Task<void> AttachmentsWindow::openSelected()
{
    if (m_busy) {
        co_return;
    }
    QList<QJsonObject> chosen;
    for (const Row& r : rows()) {
        // The limit of five takes the first ones in table order, so a large selection does not
        // open a long run of windows.
        if (r.isSaved() && m_selection.contains(r.key) && chosen.size() < 5) {
            chosen.append(r.saved);
        }
    }
    // The chosen objects were copied out of the rows first, so the rebuilds caused by setBusy
    // cannot disturb this loop.
    const QPointer<AttachmentsWindow> self(this);
    for (const QJsonObject& a : chosen) {
        setBusy(true);
        co_await openSavedAttachment(QPointer<QWidget>(this), a);
        if (!self) {
            co_return;
        }
        setBusy(false);
    }
}

// Detaches saved files on the server and takes pending ones off the waiting list. The question
// with a reason is asked only if saved files are among them; pending files go without asking.
// Cancelling leaves both kinds as they are, because the pending ones are removed after the
// question.
QCoro::Task<void> AttachmentsWindow::detachSelected()
{
    if (m_busy) {
        co_return;
    }
    QList<Row> saved;
    QList<Row> pending;
    for (const Row& r : rows()) {
        if (m_selection.contains(r.key)) {
            (r.isSaved() ? saved : pending).append(r);
        }
    }
    if (saved.isEmpty() && pending.isEmpty()) {
        co_return;
    }
    const QPointer<AttachmentsWindow> self(this);
    if (!saved.isEmpty()) {
        const QString title = saved.size() == 1
                                  ? QStringLiteral("Detach ") + saved.first().name + QLatin1Char('?')
                                  : QStringLiteral("Detach %1 files?").arg(saved.size());
        const QString text = QStringLiteral("It comes off ") + m_label +
                             QStringLiteral(", but nothing is deleted: the file is kept for the "
                                            "audit trail and stays in Company \u25B8 Doc Center, "
                                            "with who detached it, when and why.");
        const std::optional<QString> reason = co_await askWithReason(
            this, title, text, QStringLiteral("Attached to the wrong record"),
            QStringLiteral("Cancel"), QStringLiteral("Detach"), 420);
        // Only an absent reason stops here. An empty one is a confirmation and is passed on to the
        // server as it is.
        if (!self || !reason) {
            co_return;
        }
        setBusy(true);
        int failed = 0;
        for (const Row& r : saved) {
            const qint64 id = idOf(r.saved.value(QStringLiteral("id")));
            const RetailResult<bool> done =
                co_await RetailApi::instance().deleteAttachment(id, *reason);
            if (!self) {
                co_return;
            }
            failed += done.ok() ? 0 : 1;
        }
        setBusy(false);
        toast(failed == 0 ? QStringLiteral("Detached. The file is kept in the Doc Center.")
                          : QStringLiteral("%1 file(s) could not be detached.").arg(failed),
              failed == 0);
    }
    if (m_pending) {
        for (const Row& r : pending) {
            // A pending row is either a local path or a Doc Center entry, and an empty path marks
            // the latter. The rows here are copies, so removing entries from the list does not
            // affect the loop.
            if (!r.path.isEmpty()) {
                m_pending->removePath(r.path);
            } else {
                m_pending->removeMedia(textOf(r.media.value(QStringLiteral("id"))));
            }
        }
    }
    m_selection.clear();
    m_changed = true;
    rebuild();
    // With only pending rows there is nothing new on the server, and the rebuild above has already
    // shown the change.
    if (!saved.isEmpty()) {
        co_await load();
    }
}

// Edits the description and keywords of exactly one saved attachment. The row is copied, since the
// table may be rebuilt while the dialog is open. The button's enabled state follows the same rule,
// but it is tested again here.
QCoro::Task<void> AttachmentsWindow::viewDetails()
{
    std::optional<Row> row;
    for (const Row& r : rows()) {
        if (m_selection.contains(r.key)) {
            if (row) {
                co_return; // more than one
            }
            row = r;
        }
    }
    if (!row || !row->isSaved() || m_busy) {
        co_return;
    }
    auto* content = new QWidget;
    content->setFixedWidth(440);
    auto* col = new QVBoxLayout(content);
    col->addWidget(plain(QStringLiteral("Name: ") + row->name));
    col->addWidget(plain(QStringLiteral("Added: ") + attachmentAddedText(row->saved.value(QStringLiteral("created_at")))));
    col->addWidget(plain(QStringLiteral("Description")));
    auto* description = new QPlainTextEdit(textOf(row->saved.value(QStringLiteral("description"))));
    description->setObjectName(QStringLiteral("attach-details-description"));
    // Tall enough for three lines of text in the current font, plus 12 pixels for the frame and
    // margins.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3 + 12);
    col->addWidget(description);
    col->addWidget(plain(QStringLiteral("Keywords")));
    auto* keywords = new QLineEdit(textOf(row->saved.value(QStringLiteral("keywords"))));
    keywords->setObjectName(QStringLiteral("attach-details-keywords"));
    keywords->setPlaceholderText(QStringLiteral("Separate with commas"));
    col->addWidget(keywords);
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Attachment Details"));
    f.content = content;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text, KitButton::Tone::Primary, false),
                 popWith(QStringLiteral("Save"), KitButton::Variant::Filled, KitButton::Tone::Primary,
                         [description, keywords] {
                             // The order matters: description first, keywords second, as they are
                             // read back by position below.
                             return QVariant(QStringList{description->toPlainText().trimmed(),
                                                         keywords->text().trimmed()});
                         })};
    const QPointer<AttachmentsWindow> self(this);
    const QVariant v = co_await showOverlayDialog(this, new RAlertDialog(f));
    // Cancel closes the dialog with false, which is not a string list, so nothing is saved. Two
    // blank fields still make a list and are saved as blank.
    if (!self || v.typeId() != QMetaType::QStringList) {
        co_return;
    }
    const QStringList texts = v.toStringList();
    setBusy(true);
    const qint64 id = idOf(row->saved.value(QStringLiteral("id")));
    const RetailResult<QJsonObject> saved =
        co_await RetailApi::instance().saveAttachmentDetails(id, texts.value(0), texts.value(1));
    if (!self) {
        co_return;
    }
    setBusy(false);
    if (saved.ok()) {
        m_changed = true;
    } else {
        toast(saved.msg().value_or(QStringLiteral("The details were not saved.")), false);
    }
    // Reloads after a failed save too, so the table goes back to showing the server's texts.
    co_await load();
}

// Opens the window for one record and waits until it closes. True comes back only when the dialog
// ends with a boolean that is true, which the Done button gives after a change; a close that
// yields no boolean reads as false.
QCoro::Task<bool> showAttachmentsWindow(QWidget* context, qint64 modelId, QString modelType,
                                        QString label, AttachmentPending* pending)
{
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Attachments - ") + label);
    f.content = new AttachmentsWindow(modelId, modelType, label, pending);
    const QVariant v = co_await showOverlayDialog(context, new RAlertDialog(f));
    co_return v.typeId() == QMetaType::Bool && v.toBool();
}

namespace {

// Shared through a shared_ptr by the search, the row boxes and the Attach button, so it lives as
// long as the last of them. Ticks are kept by id text, apart from the boxes, so a redrawn row gets
// its tick back.
struct DocCentreState {
    QJsonArray entries;
    QSet<QString> ticked;
};

// Runs one Doc Center search, stores the entries in the shared state, then calls show to draw
// them. The guard watches the dialog's content, which also owns the status label, so it must be
// tested after the wait before the label is used.
QCoro::Task<void> docCentreLoad(QPointer<QWidget> guard, QString search, QLabel* status,
                                std::shared_ptr<DocCentreState> state, std::function<void()> show)
{
    status->setText(QStringLiteral("Loading…"));
    RetailApi::AttachmentRegisterQuery query;
    query.search = search;
    const RetailResult<QJsonArray> answer =
        co_await RetailApi::instance().attachmentRegister(query);
    if (!guard) {
        co_return;
    }
    // A failed search empties the list, so old results do not stand beneath the error message.
    state->entries = answer.ok() ? answer.data().value_or(QJsonArray()) : QJsonArray();
    status->setText(!answer.ok()                ? answer.msg().value_or(QString())
                    : state->entries.isEmpty() ? QStringLiteral("No files found.")
                                               : QString());
    status->setStyleSheet(answer.ok() ? QString() : QStringLiteral("color:#C22F2F"));
    show();
}

} // namespace

// Lets the user search the Doc Center and tick files, and returns the chosen entries as JSON
// objects. The pieces are small functions that share one state: load starts a search, show draws
// the rows, and updateButton keeps the Attach button in step with the ticks.
QCoro::Task<std::optional<QJsonArray>> pickFromDocCenter(QWidget* context)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("attach-doc-centre"));
    content->setFixedSize(640, 420);
    auto* col = new QVBoxLayout(content);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("attach-doc-centre-search"));
    search->setPlaceholderText(QStringLiteral("File name, description, keyword, number or name…"));
    search->setProperty("kbAutofocus", true);
    col->addWidget(search);
    auto* status = plain({}, QStringLiteral("attach-doc-centre-status"));
    col->addWidget(status);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    auto state = std::make_shared<DocCentreState>();
    auto* attach = popWith(QStringLiteral("Attach"), KitButton::Variant::Filled, KitButton::Tone::Primary,
                           [state] {
                               QJsonArray out;
                               for (const QJsonValue& v : state->entries) {
                                   if (state->ticked.contains(textOf(v.toObject().value(QStringLiteral("id"))))) {
                                       out.append(v);
                                   }
                               }
                               return QVariant(out);
                           });
    attach->setObjectName(QStringLiteral("attach-doc-centre-attach"));
    const auto updateButton = [attach, state] {
        const qsizetype n = state->ticked.size();
        attach->setText(n >= 2 ? QStringLiteral("Attach %1").arg(n) : QStringLiteral("Attach"));
        attach->setEnabled(n > 0);
    };
    // Nothing is ticked yet, so the button starts out disabled.
    updateButton();
    const QPointer<QWidget> guard(content);
    const auto show = [guard, listLayout, state, updateButton] {
        while (QLayoutItem* item = listLayout->takeAt(0)) {
            // Direct deletion works here because show is called after a search and not from a
            // row's own signal. The widget is fetched before its item is deleted; the stretch item
            // has none, and deleting a null pointer does nothing.
            delete item->widget();
            delete item;
        }
        for (const QJsonValue& v : state->entries) {
            const QJsonObject e = v.toObject();
            const QString id = textOf(e.value(QStringLiteral("id")));
            const QString name = textOf(e.value(QStringLiteral("display_name")));
            QStringList parts;
            for (const char* k : {"document", "number", "party"}) {
                const QString t = textOf(e.value(QLatin1String(k)));
                if (!t.isEmpty()) {
                    parts.append(t);
                }
            }
            QString subtitle = parts.join(QStringLiteral(" \u00B7 "));
            // Keeps what comes before the first space, so "2024-03-05 10:00:00" gives
            // "2024-03-05". With document "Bill", number "102" and no party, the subtitle reads
            // "Bill · 102 — 2024-03-05"; with no parts at all it is the date alone, without a
            // dash.
            const QString date = textOf(e.value(QStringLiteral("attached_at"))).section(QLatin1Char(' '), 0, 0);
            if (!date.isEmpty()) {
                subtitle += (subtitle.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + date;
            }
            auto* box = new QCheckBox(QStringLiteral("[%1] %2\n%3").arg(attachmentIconFor(name), name, subtitle));
            box->setObjectName(QStringLiteral("attach-doc-centre-row-") + id);
            box->setChecked(state->ticked.contains(id));
            // Connected after setChecked, so restoring a tick while drawing does not run this
            // handler.
            QObject::connect(box, &QCheckBox::toggled, box, [state, id, updateButton](bool on) {
                if (on) {
                    state->ticked.insert(id);
                } else {
                    state->ticked.remove(id);
                }
                updateButton();
            });
            listLayout->addWidget(box);
        }
        listLayout->addStretch(1);
    };
    const std::function<void()> load = [guard, search, status, state, show] {
        docCentreLoad(guard, search->text(), status, state, show);
    };
    // Using content as the context ends the connection with the dialog, so load cannot run on a
    // deleted search field. A search starts on Return and not on each keystroke.
    QObject::connect(search, &QLineEdit::returnPressed, content, [load] { load(); });
    // Starts a first search without waiting for it, so the user finds entries listed before typing
    // anything.
    load();

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Attach from the Doc Center"));
    f.content = content;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text, KitButton::Tone::Primary, {}),
                 attach};
    const QVariant v = co_await showOverlayDialog(context, new RAlertDialog(f));
    // Only the Attach button closes the dialog with a JSON array. Cancel and other ways of closing
    // it give another type, which is returned as nullopt.
    if (v.typeId() != QMetaType::QJsonArray) {
        co_return std::nullopt;
    }
    const std::optional<QJsonArray> picked = v.toJsonArray();
    co_return picked;
}
