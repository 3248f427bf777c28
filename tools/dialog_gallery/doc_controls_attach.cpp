/*
 * Saves pictures of the attachment widgets, for saved and unsaved documents, against a local books
 * backend. The backend is started and signed in to first; then each frame fills a fresh page, is
 * given time to load and is grabbed. One AttachmentPending list is shared by the frames for
 * unsaved documents, which makes their order matter. Frames about the attachments window open it
 * through a common helper that waits for its rows before acting on them.
 */
#include "doc_controls_attach.h"
#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "helpers/secure_auth_helper.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/attachments_window.h"
#include "services/books_server.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// One picture: `name` becomes part of the file name, and `open` fills the page it is given.
struct Frame {
    QString name;
    std::function<void(QWidget* page)> open;
};

// Used in two places: inside windowThen, so the rows are there before they are selected, and in
// the render loop, so whatever a frame opened last is ready for the grab.
void settle(int ms = 500)
{
    gallery_forms::settle(ms);
}

using gallery_forms::column;

// The style rule is bound to the object name, so the border and background apply to the card and
// are not inherited by the widgets inside it.
QWidget* card(QWidget* inside)
{
    auto* c = new QWidget;
    c->setObjectName(QStringLiteral("doc_card"));
    c->setStyleSheet(QStringLiteral("#doc_card{background:white;border:1px solid #DFE3EF;border-radius:10px;}"));
    auto* l = new QVBoxLayout(c);
    l->addWidget(inside);
    return c;
}

// The window of the demo bill with its rows, and `then` run on it once loaded.
void windowThen(QWidget* page, std::function<void(AttachmentsWindow*)> then)
{
    showAttachmentsWindow(page, 3, QStringLiteral("purchase"), QStringLiteral("Bill PO-503"));
    settle();
    // If no attachments window is found on the page, `then` is skipped and the picture shows the
    // page as it stands.
    if (auto* w = page->findChild<AttachmentsWindow*>()) {
        then(w);
    }
}

// The lambdas keep the raw `pending` pointer, so the list it points to must outlive the returned
// frames and the pages they fill.
QList<Frame> frames(AttachmentPending* pending)
{
    return {
        {QStringLiteral("strip_saved"),
         [](QWidget* page) {
             auto* col = column(page);
             // A saved document is given by its id, with a null pending list; the unsaved frames
             // below use id 0 instead.
             col->addWidget(card(new AttachmentStrip({QStringLiteral("purchase"), 3,
                                                      QStringLiteral("Vendor's invoice"), nullptr, {}, {}})));
             col->addWidget(card(new AttachmentStrip({QStringLiteral("journal"), 404,
                                                      QStringLiteral("Supporting document"), nullptr, {}, {}})));
             auto* row = new QHBoxLayout;
             row->addWidget(new AttachButton(QStringLiteral("purchase"), 3, QStringLiteral("Bill"), nullptr));
             row->addWidget(new AttachButton(QStringLiteral("transaction"), 9, QStringLiteral("Invoice"), nullptr,
                                             {}, QStringLiteral("Attach")));
             row->addStretch(1);
             col->addLayout(row);
             col->addStretch(1);
         }},
        {QStringLiteral("strip_unsaved"),
         [pending](QWidget* page) {
             // Cleared first so the frame starts from a known list: two file paths and one stored
             // media item. The entries are left in place afterwards, and window_unsaved draws from
             // the same list.
             pending->clear();
             pending->addPath(QStringLiteral("/home/demo/Coastal-Foods-8841.pdf"));
             pending->addPath(QStringLiteral("/home/demo/pallet.jpg"));
             pending->addMedia(QJsonValue(104), QStringLiteral("Lease-2027.pdf"));
             auto* col = column(page);
             col->addWidget(card(new AttachmentStrip({QStringLiteral("purchase"), 0,
                                                      QStringLiteral("Vendor's invoice"), pending, {}, {}})));
             col->addWidget(card(new AttachmentStrip({QStringLiteral("expense"), 0,
                                                      QStringLiteral("Receipt or invoice"), nullptr, {}, {}})));
             auto* row = new QHBoxLayout;
             row->addWidget(new AttachButton(QStringLiteral("deposit"), 0, QStringLiteral("Deposit"), pending));
             row->addStretch(1);
             col->addLayout(row);
             col->addStretch(1);
         }},
        {QStringLiteral("count_cells"),
         [](QWidget* page) {
             // One AttachCounts hands out the cells for all three rows. The last row has id 0, the
             // id used elsewhere here for a document that is not saved, so the picture covers that
             // case too.
             auto* counts = new AttachCounts(QStringLiteral("purchase"), page);
             auto* col = column(page);
             for (const auto& [id, label] : QList<std::pair<qint64, QString>>{
                      {3, QStringLiteral("PO-503")}, {2, QStringLiteral("PO-502")}, {0, QStringLiteral("Employee")}}) {
                 auto* row = new QHBoxLayout;
                 row->addWidget(new QLabel(label));
                 row->addWidget(counts->cell(id, label));
                 row->addStretch(1);
                 col->addLayout(row);
             }
             col->addStretch(1);
             // Loading starts after the cells have been made, so they already exist when the
             // counts arrive.
             counts->load();
         }},
        {QStringLiteral("window"),
         [](QWidget* page) {
             windowThen(page, [](AttachmentsWindow* w) {
                 // first() must not be called on an empty list, so a window without rows is drawn
                 // with nothing selected.
                 if (!w->rows().isEmpty()) {
                     w->setSelected(w->rows().first().key, true);
                 }
             });
         }},
        {QStringLiteral("window_unsaved"),
         [pending](QWidget* page) {
             // Shows what strip_unsaved left in `pending`. If this frame were moved ahead of it,
             // the list would still be empty. It acts on no rows, so it needs no windowThen.
             showAttachmentsWindow(page, 0, QStringLiteral("purchase"), QStringLiteral("Bill"), pending);
         }},
        {QStringLiteral("window_detach"),
         [](QWidget* page) {
             windowThen(page, [](AttachmentsWindow* w) {
                 for (const AttachmentsWindow::Row& r : w->rows()) {
                     w->setSelected(r.key, true);
                 }
                 // Every row has been selected by now, so the detach step covers them all.
                 w->detachSelected();
             });
         }},
        {QStringLiteral("window_details"),
         [](QWidget* page) {
             windowThen(page, [](AttachmentsWindow* w) {
                 if (!w->rows().isEmpty()) {
                     w->setSelected(w->rows().first().key, true);
                     w->viewDetails();
                 }
             });
         }},
        {QStringLiteral("window_doc_centre"),
         [](QWidget* page) { windowThen(page, [](AttachmentsWindow* w) { w->fromDocCenter(); }); }},
        {QStringLiteral("window_preview"),
         [](QWidget* page) {
             windowThen(page, [](AttachmentsWindow* w) {
                 for (const AttachmentsWindow::Row& r : w->rows()) {
                     if (r.saved.value(QStringLiteral("is_image")).toBool()) {
                         w->setSelected(r.key, true);
                     }
                 }
                 // Called even when no row is an image; in that case nothing has been selected by
                 // this frame.
                 w->openSelected();
             });
         }},
    };
}

} // namespace

int renderDocControlsAttach(const QString& folder)
{
    // The backend and the pending list are declared ahead of the frames and pages that use them,
    // so they are destroyed after them.
    books::BooksBackend backend;
    AttachmentPending pending;
    const QList<Frame> all = frames(&pending);
    if (backend.start() == 0) {
        // Without the backend no frame is drawn, so all of them count as failed.
        return int(all.size());
    }
    gallery_forms::signInTo(backend);
    int failures = 0;
    for (const Frame& frame : all) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
        // The layer is attached before the frame opens anything, since the closing step below
        // looks it up again through the page.
        OverlayLayer::attach(page.get());
        frame.open(page.get());
        settle();
        failures += !page->grab().save(QDir(folder).filePath(QStringLiteral("doc_%1.png").arg(frame.name)));
        // Dialogs are closed while their page is alive, and pending events run before the page is
        // destroyed at the end of the pass.
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}
