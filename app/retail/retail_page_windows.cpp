/*
 * Opens retail pages as windows of their own in the multiple-window mode, one window per id built
 * from module, sub-tab and document or menu title. Opening focuses an existing window, or makes a
 * navigation state, a frame with a workspace and a window entry, and hands the entry to
 * RWindowManager. A process-wide registry ties the id to the state and the page's details; the
 * window's completion takes both out and lets go of the document through hooks the editors
 * install. Signals from the state drive titles, fresh workspaces and the closing of menu pages.
 * Opening needs the multiple-window mode and at least one window layer.
 */
#include "retail/retail_page_windows.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "retail/retail_workspace.h"
#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_windows.h"

#include "ui_widgets/asset_icon.h"

#include <QDebug>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

const QString kDocSeparator = QStringLiteral("#");
const QString kMenuMark = QStringLiteral("#menu:");

// ---- the document editors' hooks ----

struct DocumentHooks {
    // Any of these may be empty, so each use tests its hook first and falls back to no document,
    // no reference or no action.
    std::function<std::optional<QString>()> currentEditInvoice;
    std::function<QString(const QString&)> editInvoiceReference;
    std::function<void(const QString&)> discardEditSlot;
    std::function<bool(const QString&)> newSlotExists;
    std::function<bool(const QString&)> newSlotHoldsLines;
    std::function<void(const QString&)> discardNewSlot;
    std::function<std::optional<QString>()> currentEditBill;
    std::function<QString(const QString&)> billRefNo;
    std::function<void(const QString&)> forgetBill;
};

DocumentHooks& hooks()
{
    static DocumentHooks h;
    return h;
}

// Only these two sub-tabs carry a document in their window id, so several of them can be open at
// once, one per document.
bool isEditorSubTab(RetailModule module, const QString& subTabId)
{
    return (module == RetailModule::sales && subTabId == QLatin1String("edit_invoice"))
           || (module == RetailModule::purchases && subTabId == QLatin1String("edit_purchase"));
}

bool isNewSalesDocument(RetailModule module, const QString& subTabId)
{
    return module == RetailModule::sales
           && (subTabId == QLatin1String("new_invoice") || subTabId == QLatin1String("new_sales_order")
               || subTabId == QLatin1String("new_estimate"));
}

// ---- what this file keeps per page window ----

struct PageWindow {
    // The state is deleted later than its registration is dropped, or by other code, so readers
    // check this pointer before using it.
    QPointer<RetailNavState> nav;
    RetailModule module = RetailModule::dashboard;
    QString subTabId;
    std::optional<QString> doc;
    bool menu = false;
    bool pinned = false;
    // Id of the window to focus when this one closes; empty means none. It is an id and not a
    // pointer because that window may be gone by then.
    QString returnTo;
    // The dirty question of the escape step is open.
    bool asking = false;
};

// Both hashes share the window id as key. A state enters navs before its page enters windows, so
// code running in between can find one without the other.
struct Registry {
    QHash<QString, RetailNavState*> navs;
    QHash<QString, PageWindow> windows;
    QPointer<QWidget> host;
    // Bumped by a reset: completions of windows from before it do nothing.
    int generation = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Without a layer there is nowhere to show a page window, so the mode alone isn't enough. Callers
// then fall back to the state they already have, or do nothing.
bool pagesMayOpen()
{
    return RetailWindowMode::multiple() && RWindowManager::instance().layers() >= 1;
}

void focusWindow(const QString& id)
{
    RWindowManager& manager = RWindowManager::instance();
    if (manager.find(id)) {
        manager.focus(id);
    }
}

// A module's glyph drawn as the window's icon.
QIcon glyphIcon(const QString& glyph)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(QColor(0x3A, 0x42, 0x58));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    // Painting ends before the icon takes the pixmap, so the painter no longer holds it when it is
    // shared.
    painter.end();
    return QIcon(pixmap);
}

// The window's navigation state goes with the window; documents it held are let go.
void windowClosed(const QString& id)
{
    Registry& r = registry();
    // Both registrations go first, so a document hook that comes back into this code finds the
    // window already gone. For an unknown id take gives a default page on the dashboard, which
    // matches no document branch below.
    const PageWindow page = r.windows.take(id);
    RetailNavState* nav = r.navs.take(id);
    if (nav) {
        // The state lives on until the event loop deletes it; emptying the redirect keeps a late
        // navigation on it from opening another page window.
        nav->setRedirect({});
        nav->deleteLater();
    }
    // Switching to one window closes the page windows and keeps every document they held,
    // corrections included: only a window closed in the multiple-window mode lets go of its own.
    if (page.menu || !RetailWindowMode::multiple()) {
        return;
    }
    DocumentHooks& h = hooks();
    // Editors are let go by document id, while the new documents have one slot per sub-tab and are
    // let go by its name. An editor window without a document lets go of nothing.
    if (page.module == RetailModule::sales && page.subTabId == QLatin1String("edit_invoice")
        && page.doc) {
        if (h.discardEditSlot) {
            h.discardEditSlot(*page.doc);
        }
    } else if (isNewSalesDocument(page.module, page.subTabId)) {
        if (h.discardNewSlot) {
            h.discardNewSlot(page.subTabId);
        }
    } else if (page.module == RetailModule::purchases
               && page.subTabId == QLatin1String("edit_purchase") && page.doc) {
        if (h.forgetBill) {
            h.forgetBill(*page.doc);
        }
    }
}

// Opens the window; its closing lets go of what the page window held.
void openWindow(const std::shared_ptr<RWindowEntry>& entry)
{
    const QString id = entry->id;
    // A window opened at generation 3 and completed after a reset has moved it to 4 is ignored, so
    // it can't remove a later window registered under the same id.
    const int generation = registry().generation;
    RWindowCompletion done = RWindowManager::instance().open(entry);
    done.onCompleted([id, generation] {
        if (registry().generation == generation) {
            windowClosed(id);
        }
    });
}

RetailNavState* newPageNav(RetailModule module, const QString& subTabId)
{
    auto* nav = new RetailNavState;
    // The state is placed on its page before the redirect exists, so this first move isn't sent
    // off to open a window. Later moves handed to the redirect open or focus the target page. The
    // state has no parent: windowClosed or the reset deletes it.
    nav->syncTo(module, subTabId);
    nav->setRedirect([](RetailModule m, const QString& s) { openRetailPage(m, s); });
    _reopenOverlaysOn(nav);
    return nav;
}

// The key tells one workspace from its successor: after two restarts it ends in -2, and a
// differing key makes the frame rebuild. A menu page leaves the counter out, so its key stays the
// same for the life of the window.
QString workspaceKey(const QString& id, const RetailNavState* nav, bool menu)
{
    QString key = QStringLiteral("page-") + id;
    if (!menu) {
        key += QLatin1Char('-') + QString::number(nav->workspaceRestarts());
    }
    return key;
}

// The frame's content: the workspace of the window's state, made afresh when the state's
// workspace restarts counter moves.
QWidget* makeFrame(const QString& id, RetailNavState* nav, bool menu)
{
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("pageWindow"));
    frame->setProperty("windowId", id);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* workspace = new RetailWorkspace(nav, workspaceKey(id, nav, menu), frame);
    layout->addWidget(workspace);
    if (!menu) {
        QPointer<QWidget> holder(frame);
        // Using the frame as context ends the connection when the frame is destroyed, even if the
        // state lives a little longer.
        QObject::connect(nav, &RetailNavState::changed, frame, [holder, id, nav] {
            if (!holder) {
                return;
            }
            auto* current = holder->findChild<RetailWorkspace*>(QString(), Qt::FindDirectChildrenOnly);
            const QString key = workspaceKey(id, nav, false);
            // The state also reports changes such as drilling in, which must keep the present
            // workspace and what the user typed in it.
            if (current && current->key() == key) {
                return;
            }
            if (current) {
                current->hide();
                // The signal may come from code inside the old workspace, so it is hidden now and
                // deleted once control is back in the event loop.
                current->deleteLater();
            }
            auto* fresh = new RetailWorkspace(nav, key, holder);
            static_cast<QVBoxLayout*>(holder->layout())->addWidget(fresh);
            // A widget made under an already visible parent starts hidden. Under a hidden frame it
            // appears along with the frame.
            if (holder->isVisible()) {
                fresh->setVisible(true);
            }
        });
    }
    return frame;
}

// An id with no open window counts as holding no work.
bool windowHoldsWork(const QString& id)
{
    const auto entry = RWindowManager::instance().find(id);
    return entry && entry->isDirty();
}

// Pops the top drill page of a page window, asking first when the window holds unsaved work.
bool popAsking(const QString& id)
{
    // True means the escape step was dealt with, even if nothing was popped yet; false leaves it
    // to the window. The question runs on as a coroutine, so this returns before the user has
    // answered.
    Registry& r = registry();
    auto it = r.windows.find(id);
    if (it == r.windows.end() || !it->nav) {
        return false;
    }
    if (!windowHoldsWork(id)) {
        it->nav->popDrill();
        return true;
    }
    // While a question is open, further steps are swallowed so that a second one can't stack on
    // it. With no host there is nowhere to ask, so the page and its unsaved work stay.
    if (it->asking || !r.host) {
        return true;
    }
    it->asking = true;
    QPointer<QWidget> context(r.host);
    diagnostics::safeRun([id, context]() -> QCoro::Task<void> {
        QWidget* const where = context;
        const bool discard = co_await confirmDiscardChanges(where);
        Registry& reg = registry();
        // The window may have closed while the question was open, and the hash may have changed,
        // so the page is looked up again by id instead of keeping the earlier iterator.
        auto page = reg.windows.find(id);
        if (page == reg.windows.end()) {
            co_return;
        }
        // The mark is lifted before the answer is looked at, so a user who kept the changes is
        // asked again at the next step.
        page->asking = false;
        if (!discard || !page->nav) {
            co_return;
        }
        if (const auto entry = RWindowManager::instance().find(id)) {
            // The user agreed to discard, so the entry's record of unsaved work goes before the
            // page it belonged to.
            entry->unsavedWork.reset();
        }
        page->nav->popDrill();
    });
    return true;
}

void retitle(const QString& id, const QString& title)
{
    RWindowManager& manager = RWindowManager::instance();
    // The state reports many changes that leave the title as it was; those don't reach the
    // manager.
    if (const auto entry = manager.find(id); entry && entry->title != title) {
        manager.retitle(id, title);
    }
}

// The values every page window opens with.
std::shared_ptr<RWindowEntry> pageEntry(const QString& id, QWidget* content, RetailNavState* nav,
                                        const QString& title, const QString& subtitle, QIcon icon)
{
    auto entry = std::make_shared<RWindowEntry>(id, content, true);
    entry->title = title;
    entry->subtitle = subtitle;
    entry->icon = std::move(icon);
    entry->maximized = true;
    entry->minSize = QSizeF(520, 360);
    entry->size = QSizeF(1200, 760);
    entry->geometryKey = QStringLiteral("page_window");
    // The entry can outlive the state, so the depth is read through a guarded pointer and is 0
    // once the state is gone. The escape step holds just the id and looks the page up afresh.
    QPointer<RetailNavState> state(nav);
    entry->depth = [state] { return state ? int(state->drill().size()) : 0; };
    entry->escapeStep = [id] { return retailPageEscapeStep(id); };
    return entry;
}

} // namespace

// ---- naming ------------------------------------------------------------------------------------

QString retailPageWindowId(RetailModule module, const QString& subTabId,
                           const std::optional<QString>& doc)
{
    // Sales, edit_invoice and document 7 give an id ending in :edit_invoice#7. The same document
    // passed with new_invoice adds nothing, and an empty document counts as none. These ids are
    // the registry's keys, so opening and looking up must both build them here.
    QString id = QStringLiteral("page:") + retailModuleName(module) + QLatin1Char(':') + subTabId;
    if (doc && !doc->isEmpty() && isEditorSubTab(module, subTabId)) {
        id += kDocSeparator + *doc;
    }
    return id;
}

QString retailMenuPageWindowId(const QString& title)
{
    // The title is the whole difference between menu pages, so two with the same title share one
    // window. A page titled Stock gets the dashboard home id followed by #menu:Stock.
    return retailPageWindowId(RetailModule::dashboard, QStringLiteral("home")) + kMenuMark + title;
}

bool retailIsMenuPageWindow(const QString& id)
{
    return id.contains(kMenuMark);
}

// ---- the document editors' hooks ---------------------------------------------------------------

void RetailPageDocuments::setCurrentEditInvoice(std::function<std::optional<QString>()> hook)
{
    hooks().currentEditInvoice = std::move(hook);
}
void RetailPageDocuments::setEditInvoiceReference(std::function<QString(const QString&)> hook)
{
    hooks().editInvoiceReference = std::move(hook);
}
void RetailPageDocuments::setDiscardEditSlot(std::function<void(const QString&)> hook)
{
    hooks().discardEditSlot = std::move(hook);
}
void RetailPageDocuments::setNewSlotExists(std::function<bool(const QString&)> hook)
{
    hooks().newSlotExists = std::move(hook);
}
void RetailPageDocuments::setNewSlotHoldsLines(std::function<bool(const QString&)> hook)
{
    hooks().newSlotHoldsLines = std::move(hook);
}
void RetailPageDocuments::setDiscardNewSlot(std::function<void(const QString&)> hook)
{
    hooks().discardNewSlot = std::move(hook);
}
void RetailPageDocuments::setCurrentEditBill(std::function<std::optional<QString>()> hook)
{
    hooks().currentEditBill = std::move(hook);
}
void RetailPageDocuments::setBillRefNo(std::function<QString(const QString&)> hook)
{
    hooks().billRefNo = std::move(hook);
}
void RetailPageDocuments::setForgetBill(std::function<void(const QString&)> hook)
{
    hooks().forgetBill = std::move(hook);
}
void RetailPageDocuments::clear()
{
    // Assigning a fresh set empties all the hooks together, along with anything they captured.
    hooks() = DocumentHooks{};
}

// ---- the routines --------------------------------------------------------------------------------

QHash<QString, RetailNavState*>& _pageNavs()
{
    // This is the live map, not a copy: changing it also changes what openings, restarts and the
    // reset see.
    return registry().navs;
}

// Gives nothing for a null state or one that belongs to no page window, such as that of the main
// shell; retailOpeningNav uses this to tell the two apart.
std::optional<QString> retailPageWindowIdForNav(const RetailNavState* nav)
{
    if (!nav) {
        return std::nullopt;
    }
    const auto& navs = registry().navs;
    for (auto it = navs.cbegin(); it != navs.cend(); ++it) {
        if (it.value() == nav) {
            return it.key();
        }
    }
    return std::nullopt;
}

void raiseRetailPageOf(const RetailNavState* nav)
{
    if (const auto id = retailPageWindowIdForNav(nav)) {
        focusWindow(*id);
    }
}

// Does nothing when page windows may not open. Otherwise the sub-tab and document are settled
// first, because the id made from them decides between focusing a window and making one.
void openRetailPage(RetailModule module, const QString& subTabId, const std::optional<QString>& doc)
{
    if (!pagesMayOpen()) {
        return;
    }
    const QString subTab = retailSubTabFor(module, subTabId).id;
    std::optional<QString> docId;
    DocumentHooks& h = hooks();
    if (module == RetailModule::sales && subTab == QLatin1String("edit_invoice")) {
        // A document given by the caller wins; otherwise the editor is asked which one it is on.
        // If neither has one, the window opens under the plain id.
        docId = doc ? doc : (h.currentEditInvoice ? h.currentEditInvoice() : std::nullopt);
    } else if (module == RetailModule::purchases && subTab == QLatin1String("edit_purchase")) {
        docId = doc ? doc : (h.currentEditBill ? h.currentEditBill() : std::nullopt);
    }
    if (docId && docId->isEmpty()) {
        docId.reset();
    }
    const QString id = retailPageWindowId(module, subTab, docId);
    RWindowManager& manager = RWindowManager::instance();
    Registry& r = registry();

    // Both the manager and the registry must know the id; a window known to just one of them isn't
    // usable as a page.
    if (manager.find(id) && r.windows.contains(id)) {
        focusWindow(id);
        return;
    }
    // A registration whose window went meanwhile is let go before a fresh one is made.
    if (r.windows.contains(id)) {
        windowClosed(id);
    }
    RetailNavState* nav = newPageNav(module, subTab);
    nav->setDocumentKey(docId);
    r.navs.insert(id, nav);

    if (docId) {
        // The same editor without a document gives way to the document's own window.
        const QString plain = retailPageWindowId(module, subTab);
        if (manager.find(plain)) {
            manager.close(plain);
        }
    }
    // Room is made before the new entry reaches the manager, so the new window isn't counted among
    // those that may be closed.
    _makeRoomFor(id);

    QString title;
    if (!docId) {
        title = retailSubTabFor(module, subTab).label();
    } else if (module == RetailModule::purchases) {
        title = _billWindowTitle(*docId);
    } else {
        title = _editWindowTitle(*docId);
    }

    PageWindow page;
    page.nav = nav;
    page.module = module;
    page.subTabId = subTab;
    page.doc = docId;
    page.pinned = module == RetailModule::dashboard && subTab == QLatin1String("home");
    QWidget* content = makeFrame(id, nav, false);
    // The page is registered before the window opens, so an escape step or completion that comes
    // during opening already finds it.
    r.windows.insert(id, page);

    // A document window keeps the title built from its reference, whatever is drilled into.
    if (!docId) {
        // The title follows the top drill page, else the sub-tab's label.
        QObject::connect(nav, &RetailNavState::changed, nav, [id, nav] {
            const QString t = nav->isDrilledIn() ? nav->topDrill().title() : nav->subTab().label();
            retitle(id, t);
        });
    }

    auto entry = pageEntry(id, content, nav, title, retailModuleLabel(module),
                           glyphIcon(retailModuleIcon(module)));
    entry->pinned = page.pinned;
    openWindow(entry);
}

// Picks the state a page should be pushed on. A state that already belongs to a page window is
// kept, so drilling stays in that window; so is the given one in the single-window mode, without a
// layer, or when no state is registered under the sub-tab's plain id.
RetailNavState* retailOpeningNav(RetailNavState* nav, RetailModule module, const QString& subTabId)
{
    if (!RetailWindowMode::multiple() || retailPageWindowIdForNav(nav)
        || RWindowManager::instance().layers() < 1) {
        return nav;
    }
    const QString subTab = retailSubTabFor(module, subTabId).id;
    openRetailPage(module, subTab);
    RetailNavState* opened = registry().navs.value(retailPageWindowId(module, subTab));
    return opened ? opened : nav;
}

// False means no window could be used, and the caller should show the page some other way; true
// covers both a new window and a focused one.
bool retailOpenPageWindow(const RetailDrillPage& page)
{
    if (!pagesMayOpen()) {
        return false;
    }
    const QString id = retailMenuPageWindowId(page.title());
    RWindowManager& manager = RWindowManager::instance();
    Registry& r = registry();
    const RWindowEntry* active = manager.active();
    // The active window is read before anything opens or takes focus, as it is the one to go back
    // to.
    const QString from = active ? active->id : QString();

    if (manager.find(id) && r.windows.contains(id)) {
        // A window already in front keeps its earlier return target, since pointing it at itself
        // would lead nowhere on closing.
        if (!from.isEmpty() && from != id) {
            r.windows[id].returnTo = from;
            manager.find(id)->returnTo = from;
        }
        focusWindow(id);
        return true;
    }
    if (r.windows.contains(id)) {
        windowClosed(id);
    }
    RetailNavState* nav = newPageNav(RetailModule::dashboard, QStringLiteral("home"));
    // The page is pushed before the handler below is connected, so the handler doesn't take an
    // empty drill for the user's leaving.
    nav->pushDrill(page);
    r.navs.insert(id, nav);

    PageWindow window;
    window.nav = nav;
    window.menu = true;
    window.module = RetailModule::dashboard;
    window.subTabId = QStringLiteral("home");
    window.returnTo = from;
    QWidget* content = makeFrame(id, nav, true);

    // The last drill page going closes the window and brings back the one it came from.
    QObject::connect(nav, &RetailNavState::changed, nav, [id, nav] {
        if (nav->isDrilledIn()) {
            retitle(id, nav->topDrill().title());
            return;
        }
        // The change is reported from inside the state, so closing waits for the event loop. A new
        // page may have been pushed or the window closed by then, which is why each condition is
        // tested again.
        QTimer::singleShot(0, [id] {
            Registry& reg = registry();
            const auto it = reg.windows.constFind(id);
            RWindowManager& m = RWindowManager::instance();
            if (it == reg.windows.cend() || !it->nav || it->nav->isDrilledIn() || !m.find(id)) {
                return;
            }
            // Copied first, because closing can take the registry entry the iterator points at.
            const QString back = it->returnTo;
            m.close(id);
            if (!back.isEmpty() && m.find(back)) {
                focusWindow(back);
            }
        });
    });
    r.windows.insert(id, window);

    _makeRoomFor(id);
    auto entry = pageEntry(id, content, nav, page.title(), QStringLiteral("Dashboard"),
                           asset_icons::icon(QStringLiteral("grid"), QColor(0x3A, 0x42, 0x58), 16));
    if (!from.isEmpty()) {
        entry->returnTo = from;
    }
    openWindow(entry);
    return true;
}

// Arguments are taken by value because the coroutine may still need them after the caller has
// returned. Without home the page goes onto the state openingNav gives; with it, a window is tried
// if mayOpen agrees, and the home state takes the page otherwise.
QCoro::Task<void> retailOpenPage(RetailModule module, QString subTabId, RetailDrillPage page,
                                 bool uncover, std::function<QCoro::Task<bool>()> mayOpen,
                                 std::function<RetailNavState*()> home,
                                 std::function<QCoro::Task<RetailNavState*>()> openingNav)
{
    (void)module;
    (void)subTabId;
    if (!home) {
        if (!openingNav) {
            co_return;
        }
        // Held through a guarded pointer, so a state that is gone is skipped.
        QPointer<RetailNavState> nav = co_await openingNav();
        if (nav) {
            nav->pushDrill(page);
        }
        co_return;
    }
    bool inWindow = false;
    if (mayOpen) {
        inWindow = co_await mayOpen();
    }
    // A missing mayOpen counts as a no. If it says yes but no window can open, the page still
    // falls through to the home state.
    if (inWindow && retailOpenPageWindow(page)) {
        co_return;
    }
    if (RetailNavState* nav = home()) {
        retailOpenOverHome(nav, page, uncover);
    }
}

void retailOpenOverHome(RetailNavState* nav, const RetailDrillPage& page, bool uncover)
{
    if (!nav) {
        return;
    }
    if (uncover) {
        retailUncoverHome(nav);
    }
    nav->pushDrill(page);
}

// Pops all drill pages, except in a page window with unsaved work, where they stay. A state
// outside the page windows is popped without that test.
void retailUncoverHome(RetailNavState* nav)
{
    if (!nav || !nav->isDrilledIn()) {
        return;
    }
    if (const auto id = retailPageWindowIdForNav(nav); id && windowHoldsWork(*id)) {
        return;
    }
    nav->popAllDrill();
}

// True when the window around the widget was a page window and has been closed. Pinned, dashboard
// and menu pages are refused, leaving the caller to step back in another way.
bool retailCloseOwnPageWindow(const QWidget* context)
{
    RWindowEntry* entry = RWindows::of(context);
    if (!entry || !entry->isPage) {
        return false;
    }
    const QString id = entry->id;
    const auto it = registry().windows.constFind(id);
    const bool pinned = it != registry().windows.cend() && it->pinned;
    const auto place = retailPageOf(id);
    if (pinned || !place || place->module == RetailModule::dashboard || retailIsMenuPageWindow(id)) {
        return false;
    }
    // Taken before the close, as the entry may not outlast it. The unsaved work is then dropped
    // without a question, so callers should be done with it.
    const QString back = entry->returnTo.value_or(QString());
    entry->unsavedWork.reset();
    RWindowManager& manager = RWindowManager::instance();
    manager.close(id);
    if (!back.isEmpty() && manager.find(back)) {
        focusWindow(back);
    }
    return true;
}

// Opens or focuses the purchases page, then moves its restart counter, which gives the frame a new
// workspace key and so a new workspace.
void restartRetailPage(const QString& subTabId)
{
    openRetailPage(RetailModule::purchases, subTabId);
    const QString subTab = retailSubTabFor(RetailModule::purchases, subTabId).id;
    if (RetailNavState* nav = registry().navs.value(retailPageWindowId(RetailModule::purchases, subTab))) {
        nav->restartWorkspace();
    }
}

void restartAllRetailPages()
{
    // Loops over a copy, so a restart that opens or closes a page can't disturb it. Menu pages
    // keep their workspace, because their frame doesn't follow the counter.
    const auto navs = registry().navs.values();
    for (RetailNavState* nav : navs) {
        if (nav) {
            nav->restartWorkspace();
        }
    }
}

// Asks about the sub-tab's plain window, the one without a document in its id.
bool retailPageHoldsWork(RetailModule module, const QString& subTabId)
{
    return windowHoldsWork(retailPageWindowId(module, subTabId));
}

void closeAllRetailPages()
{
    RWindowManager& manager = RWindowManager::instance();
    // The list is copied because each close changes the manager's own. Windows that aren't retail
    // pages stay open, and no question is asked here.
    const auto open = manager.tabs();
    for (const auto& entry : open) {
        if (retailPageOf(entry->id)) {
            manager.close(entry->id);
        }
    }
}

// Returns the nouns of the documents brought back, for a message to the user. With lines in the
// invoice slot and an empty estimate slot, the invoice opens, the estimate slot is discarded and
// the result is just invoice. In the single-window mode the slots are left alone.
QStringList reopenRestoredNewDocuments()
{
    if (!RetailWindowMode::multiple()) {
        return {};
    }
    static const QList<std::pair<QString, QString>> kinds{
        {QStringLiteral("new_invoice"), QStringLiteral("invoice")},
        {QStringLiteral("new_sales_order"), QStringLiteral("sales order")},
        {QStringLiteral("new_estimate"), QStringLiteral("estimate")},
    };
    DocumentHooks& h = hooks();
    QStringList nouns;
    for (const auto& [subTab, noun] : kinds) {
        if (!h.newSlotExists || !h.newSlotExists(subTab)) {
            continue;
        }
        if (h.newSlotHoldsLines && h.newSlotHoldsLines(subTab)) {
            openRetailPage(RetailModule::sales, subTab);
            nouns.append(noun);
        } else if (h.discardNewSlot) {
            h.discardNewSlot(subTab);
        }
    }
    return nouns;
}

// Closes pages until one more fits. Were the limit 3 with three pages open, one would go, leaving
// two and room for the new one. Pages with unsaved work are never closed here, so the limit can be
// exceeded.
void _makeRoomFor(const QString& id)
{
    RWindowManager& manager = RWindowManager::instance();
    for (;;) {
        QList<std::shared_ptr<RWindowEntry>> pages;
        for (const auto& entry : manager.tabs()) {
            if (retailPageOf(entry->id)) {
                pages.append(entry);
            }
        }
        if (pages.size() < kRetailPageWindowLimit) {
            return;
        }
        const RWindowEntry* active = manager.active();
        std::shared_ptr<RWindowEntry> pick;
        // The first choice is the earliest clean tab that is neither the active window nor the
        // page being opened.
        for (const auto& entry : pages) {
            if (entry->id != id && entry.get() != active && !entry->isDirty()) {
                pick = entry;
                break;
            }
        }
        // When nothing else is clean, even the active window may go.
        if (!pick) {
            for (const auto& entry : pages) {
                if (!entry->isDirty()) {
                    pick = entry;
                    break;
                }
            }
        }
        if (!pick) {
            pick = pages.first();
        }
        // Reached with unsaved work when all pages have some: the loop gives up and the new page
        // opens beyond the limit.
        if (pick->id == id || pick->isDirty()) {
            return;
        }
        manager.close(pick->id);
    }
}

void retailResumeOverlay(RetailNavState* nav, QWidget* context, std::function<bool()> mounted)
{
    RetailNavState::Reopen reopen = nav ? nav->takeOverlayResume() : RetailNavState::Reopen();
    if (!reopen) {
        return;
    }
    QPointer<QWidget> where(context);
    // Reopening waits for the event loop, so the change that led here is finished first. With the
    // state as context the call is dropped if the state is destroyed meanwhile, and the widget is
    // checked again for the same reason.
    QTimer::singleShot(0, nav, [reopen, where, mounted] {
        if (!where || (mounted && !mounted())) {
            return;
        }
        // An exception must not pass out into Qt's event loop, so a sheet that fails to reopen is
        // logged and left closed.
        try {
            reopen(where);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[retail] could not reopen the sheet: ")
                                        + QString::fromUtf8(e.what());
        }
    });
}

void _reopenOverlaysOn(RetailNavState* nav)
{
    // The host is read at each signal instead of being captured, so a state made before the host
    // was set or replaced still uses the current one.
    QObject::connect(nav, &RetailNavState::changed, nav,
                     [nav] { retailResumeOverlay(nav, registry().host); });
}

// A reference of INV-12 with spaces around it gives Invoice INV-12; a blank one, or no hook, shows
// the document id instead.
QString _editWindowTitle(const QString& docId)
{
    const auto& h = hooks();
    const QString reference = h.editInvoiceReference ? h.editInvoiceReference(docId).trimmed() : QString();
    return QStringLiteral("Invoice ") + (reference.isEmpty() ? docId : reference);
}

QString _billWindowTitle(const QString& billId)
{
    const auto& h = hooks();
    const QString ref = h.billRefNo ? h.billRefNo(billId).trimmed() : QString();
    return QStringLiteral("Bill ") + (ref.isEmpty() ? billId : ref);
}

// The host is where discard questions and reopened sheets appear. While it is null or destroyed,
// escape steps on unsaved work are swallowed and sheets aren't reopened.
void setRetailPageWindowHost(QWidget* host)
{
    registry().host = host;
}

bool retailPageEscapeStep(const QString& id)
{
    const auto it = registry().windows.constFind(id);
    if (it == registry().windows.cend() || !it->nav) {
        return false;
    }
    // With one drill page, an ordinary window pops it and a menu window returns false; with two,
    // both pop the top one.
    const int depth = it->nav->drill().size();
    // A menu page window keeps its own page: Escape on it closes the window.
    if (depth < (it->menu ? 2 : 1)) {
        return false;
    }
    return popAsking(id);
}

// True means leaving may go on. Windows of all kinds count, not just pages. With no unsaved work
// nothing is asked or closed here.
QCoro::Task<bool> retailCloseWindowsBeforeLeaving(QWidget* context)
{
    const auto anyDirty = [] {
        const auto open = RWindowManager::instance().windows();
        return std::any_of(open.cbegin(), open.cend(), [](const auto& e) { return e->isDirty(); });
    };
    if (!anyDirty()) {
        co_return true;
    }
    co_await closeAllWindowsAsking(context);
    // The windows are checked again after the asking, so the result rests on whether unsaved work
    // is left and not on which answers were given.
    const bool kept = anyDirty();
    co_return !kept;
}

// Forgets the pages without closing their windows or calling the document hooks, so kept documents
// stay as they are. The host also stays set.
void resetRetailPageWindows()
{
    Registry& r = registry();
    const QStringList ids = r.windows.keys();
    for (const QString& id : ids) {
        r.windows.take(id);
    }
    for (RetailNavState* nav : std::as_const(r.navs)) {
        if (nav) {
            nav->setRedirect({});
            nav->deleteLater();
        }
    }
    r.navs.clear();
    // From here on, completions of the windows opened earlier no longer match and change nothing.
    ++r.generation;
}
