/*
 * Keeps the in-app windows in two lists, one in stacking order and one in opening order, together
 * with the id of the active window. A change looks the entry up by id, edits it, restacks it or
 * picks a new active window where needed, and then tells the listeners, which read the new state
 * back. Escape and action keys are offered to the active window, whose own handlers get the first
 * say over closing or minimising. Rectangles of windows closed one at a time are kept by key and
 * written to the preferences as JSON. Loading them has to come before the first close, because
 * each write replaces the stored text with the whole cache.
 */
#include "retail/windows/r_window_manager.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Both lists hold the same windows: opening adds to both and closing removes from both, while
// focusing reorders only the stacking list.
struct RWindowManager::Impl {
    // Stacking order, bottom first: the last entry is the front window.
    QList<std::shared_ptr<RWindowEntry>> windows;
    // Opening order (the strip).
    QStringList order;
    // Empty, or the id of an open window. It need not be the last one in the stack: a minimised
    // window keeps its place there, and activate() can clear the id while windows stay shown.
    QString activeId;
    int layers = 0;
    // Unset until setDeskSize is called; arrange() does nothing before that.
    std::optional<QSizeF> deskSize;
    QPointer<QWidget> context;
    std::function<bool()> closePagesOnEscape;
    std::function<bool()> stepBackHook;
    DiscardQuestion discardQuestion;
    QList<std::pair<int, std::function<void()>>> listeners;
    int nextListener = 0;
};

namespace {

// The stored value is one JSON object that maps a geometry key to [left, top, width, height].
const QString kGeometryKey = QStringLiteral("rwindow_geometry");

// Dirty page windows whose discard question is open; Escape does not ask twice.
QStringList& askingWindows()
{
    static QStringList ids;
    return ids;
}

// The parameters are taken by value because the coroutine outlives the Escape call that starts it.
QCoro::Task<void> closeAfterDiscardQuestion(RWindowManager::DiscardQuestion ask, QString id,
                                            QPointer<QWidget> context,
                                            std::optional<QString> returnTo)
{
    QWidget* const where = context;
    const bool discard = co_await ask(where, QStringLiteral("Leaving it now discards the changes."));
    // The mark goes whatever the answer was, so after a refusal the next Escape asks again.
    askingWindows().removeAll(id);
    auto& manager = RWindowManager::instance();
    // The window may have been closed by other means while the question was open, so it is looked
    // up again by id.
    if (discard && manager.find(id)) {
        manager.close(id);
        if (returnTo && manager.find(*returnTo)) {
            manager.focus(*returnTo);
        }
    }
}

struct GeometryState {
    QHash<QString, QRectF> cache;
    bool loaded = false;
};

// The state is allocated once and never deleted, so the pointer held by the reset callback stays
// valid; a reset empties the object in place.
GeometryState& geometry()
{
    static GeometryState* state = [] {
        auto* g = new GeometryState;
        platform::onReset([g] { *g = GeometryState{}; });
        return g;
    }();
    return *state;
}

// Tiling cells never go below zero on a tiny desk.
double cellSize(double total, int count, double gap)
{
    // There is one gap before each cell and one after the last, hence count + 1. With a total of
    // 1224, 3 cells and a gap of 6, a cell gets (1224 - 24) / 3 = 400; a total of 10 would give a
    // negative size and yields 0.
    return std::max(0.0, (total - (count + 1) * gap) / count);
}

// A press anywhere inside a window brings that window to the front and makes it active.
class PressFocuses : public QObject {
public:
    // Called on each new window but installs one filter only. The watcher is a child of the
    // application, so it dies with it, and the guarded pointer then lets a later application get
    // its own.
    static void watch()
    {
        static QPointer<PressFocuses> watcher;
        if (!watcher && qApp) {
            watcher = new PressFocuses(qApp);
            qApp->installEventFilter(watcher);
        }
    }

protected:
    // The press is only observed: the base class returns false, so it still reaches the widget. A
    // press in the window that is already active and in front causes no notification, since
    // focus() returns early.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            if (const RWindowEntry* entry = RWindows::of(static_cast<QWidget*>(watched))) {
                RWindowManager::instance().focus(entry->id);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
};

} // namespace

RWindowManager& RWindowManager::instance()
{
    static RWindowManager* manager = [] {
        auto* m = new RWindowManager;
        platform::onReset([m] { m->reset(); });
        return m;
    }();
    return *manager;
}

RWindowManager::Impl& RWindowManager::impl() const
{
    // The state belongs to this function, not to the manager object, so const methods can reach it
    // for writing too.
    static Impl state;
    return state;
}

// ---- the open windows ----------------------------------------------------------------------

RWindowCompletion RWindowManager::open(std::shared_ptr<RWindowEntry> entry)
{
    if (!entry) {
        return {};
    }
    Impl& s = impl();
    // Opening an id that is already open reuses its entry. Only the title, subtitle, icon and
    // content are taken over; the rectangle, key handlers and completion stay, so both callers
    // hold the completion of the same window.
    if (const auto existing = find(entry->id)) {
        existing->title = entry->title;
        existing->subtitle = entry->subtitle;
        existing->icon = entry->icon;
        // Passing the same widget again must not delete it. A replaced one is hidden at once but
        // deleted later from the event loop, so a handler of that widget may itself be the caller.
        if (existing->child != entry->child) {
            if (existing->child) {
                existing->child->hide();
                existing->child->deleteLater();
            }
            existing->child = entry->child;
        }
        existing->minimized = false;
        bringToFront(existing);
        notifyListeners();
        return existing->completion;
    }
    // These fields start afresh whatever the entry held, so key handlers and the pinned flag have
    // to be set after open(). The maximized flag is left as the caller set it.
    entry->minimized = false;
    entry->animate = false;
    entry->pinned = false;
    entry->keys.clear();
    entry->rect.reset();
    s.windows.append(entry);
    s.order.append(entry->id);
    s.activeId = entry->id;
    PressFocuses::watch();
    notifyListeners();
    return entry->completion;
}

// The local shared pointer keeps the entry alive after it leaves the lists, which also keeps `id`
// valid when the caller passes the entry's own id.
void RWindowManager::close(const QString& id)
{
    Impl& s = impl();
    const auto entry = find(id);
    if (!entry) {
        return;
    }
    s.windows.removeAll(entry);
    s.order.removeAll(id);
    askingWindows().removeAll(id);
    if (entry->rect) {
        _Geometry::remember(entry->geometryKey, *entry->rect);
    }
    if (entry->child) {
        entry->child->hide();
    }
    // Code run by the completion already finds the window gone. The active id is checked only
    // afterwards, so a window opened from there stays active.
    entry->completion.complete();
    if (s.activeId == id) {
        activateFrontMost();
    }
    notifyListeners();
}

// The lists are emptied before the first completion runs, so code reacting to it sees no open
// windows, and the loop walks a copy. Listeners hear of it once, and rectangles are not remembered
// here.
void RWindowManager::closeAll()
{
    RWindowManager& m = instance();
    Impl& s = m.impl();
    const auto open = s.windows;
    s.windows.clear();
    s.order.clear();
    s.activeId.clear();
    askingWindows().clear();
    for (const auto& entry : open) {
        if (entry->child) {
            entry->child->hide();
        }
        entry->completion.complete();
    }
    m.notifyListeners();
}

// The window keeps its place in the stack. Minimising the active one passes activity to the
// front-most window still shown, or to none.
void RWindowManager::minimize(const QString& id)
{
    Impl& s = impl();
    const auto entry = find(id);
    if (!entry) {
        return;
    }
    entry->minimized = true;
    if (s.activeId == id) {
        activateFrontMost();
    }
    notifyListeners();
}

void RWindowManager::focus(const QString& id)
{
    const auto entry = find(id);
    if (!entry) {
        return;
    }
    const Impl& s = impl();
    // All three conditions are needed: the active id may have been cleared while the window is
    // still last, and a minimised window can be last too.
    if (!entry->minimized && s.activeId == id && s.windows.last() == entry) {
        return;
    }
    entry->minimized = false;
    bringToFront(entry);
    notifyListeners();
}

// An empty or unknown id means that no window is to be active; the windows stay open and keep
// their order.
void RWindowManager::activate(const QString& id)
{
    if (find(id)) {
        focus(id);
        return;
    }
    if (!impl().activeId.isEmpty()) {
        impl().activeId.clear();
        notifyListeners();
    }
}

// The rectangle is left alone, so a second toggle returns the window to where it was.
void RWindowManager::toggleMaximize(const QString& id)
{
    const auto entry = find(id);
    if (!entry) {
        return;
    }
    entry->maximized = !entry->maximized;
    entry->minimized = false;
    entry->animate = true;
    bringToFront(entry);
    notifyListeners();
}

void RWindowManager::setRect(const QString& id, const QRectF& rect)
{
    const auto entry = find(id);
    if (!entry) {
        return;
    }
    // Stored as given, without clamping to the desk and without changing the stacking.
    entry->rect = rect;
    entry->animate = false;
    notifyListeners();
}

void RWindowManager::retitle(const QString& id, const QString& title)
{
    const auto entry = find(id);
    if (!entry) {
        return;
    }
    entry->title = title;
    notifyListeners();
}

void RWindowManager::arrange(const QString& mode)
{
    const Impl& s = impl();
    QList<std::shared_ptr<RWindowEntry>> shown;
    for (const auto& entry : s.windows) {
        if (!entry->minimized) {
            shown.append(entry);
        }
    }
    if (!s.deskSize || shown.isEmpty()) {
        return;
    }
    const double W = s.deskSize->width();
    const double H = s.deskSize->height();
    const int n = int(shown.size());
    // Up to three windows share one line; more are split over two. Five windows give first = 3:
    // tiled vertically that is 3 columns by 2 rows, otherwise 2 columns by 3 rows.
    const int first = n <= 3 ? n : (n + 1) / 2;
    const bool cascade = mode == QLatin1String("cascade");
    const bool vertical = mode == QLatin1String("tile_vertical");
    const int columns = vertical ? first : (n + first - 1) / first;
    const int rows = vertical ? (n + first - 1) / first : first;
    constexpr double gap = 6;
    const double cellW = cellSize(W, columns, gap);
    const double cellH = cellSize(H, rows, gap);
    for (int j = 0; j < n; ++j) {
        RWindowEntry& entry = *shown[j];
        entry.maximized = false;
        entry.animate = true;
        if (cascade) {
            // The offset runs from 12 to 222 in steps of 30 and starts again at the ninth window.
            const double k = (j % 8) * 30 + 12;
            entry.rect = QRectF(k, k, 0.7 * W, 0.75 * H);
            continue;
        }
        // Vertical tiling fills row by row, the other column by column. With five windows, j = 3
        // lands in column 0, row 1 when vertical, and in column 1, row 0 otherwise.
        const int column = vertical ? j % columns : j / rows;
        const int row = vertical ? j / columns : j % rows;
        entry.rect = QRectF(column * (cellW + gap) + gap, row * (cellH + gap) + gap, cellW, cellH);
    }
    notifyListeners();
}

bool RWindowManager::cycle(bool backwards)
{
    Impl& s = impl();
    if (s.windows.isEmpty()) {
        return false;
    }
    if (s.windows.size() == 1) {
        focus(s.windows.first()->id);
        return true;
    }
    if (backwards) {
        // With A, B, C stacked and C in front, going backwards gives C, A, B with B in front.
        // Going forwards focuses A and gives B, C, A. Each undoes the other, and a minimised
        // window reached this way is restored.
        s.windows.prepend(s.windows.takeLast());
        const auto front = s.windows.last();
        front->minimized = false;
        s.activeId = front->id;
        notifyListeners();
        return true;
    }
    focus(s.windows.first()->id);
    return true;
}

// Returns true when the key is used up here. The order matters: the back step first, then the
// window's own step, then the pinned check, and only then minimising or closing.
bool RWindowManager::handleEscape()
{
    Impl& s = impl();
    if (!active()) {
        return false;
    }
    if (s.stepBackHook) {
        // Called through a copy, so the hook may replace itself while it runs.
        const auto hook = s.stepBackHook;
        if (hook()) {
            return true;
        }
    }
    // The back step may have changed the windows.
    const auto window = find(s.activeId);
    // The key still counts as used, so one Escape does not act on a second window as well.
    if (!window || window->minimized) {
        return true;
    }
    // Copied because the entry's own value may be cleared below before the id is used.
    const std::optional<QString> returnTo = window->returnTo;
    std::optional<int> before;
    if (window->depth) {
        before = window->depth();
    }
    const auto step = window->escapeStep;
    if (step && step()) {
        std::optional<int> after;
        if (window->depth) {
            after = window->depth();
        }
        // Goes back to the earlier window only when the step went below the depth recorded in
        // asideDepth. With asideDepth 2, a step from 3 to 2 stays here, while one from 2 to 1
        // returns.
        if (returnTo && window->asideDepth && before && after && *after < *window->asideDepth &&
            *after < *before) {
            window->returnTo.reset();
            bringBack(returnTo);
        }
        return true;
    }
    if (window->pinned) {
        return true;
    }
    if (window->isPage) {
        const bool closes = s.closePagesOnEscape && s.closePagesOnEscape();
        if (!closes) {
            const bool otherShown = std::any_of(s.windows.cbegin(), s.windows.cend(),
                                                [&](const auto& e) {
                                                    return e != window && !e->minimized;
                                                });
            // A page that is the only window shown is neither minimised nor closed, and the key is
            // reported as unused.
            if (!otherShown) {
                return false;
            }
            minimize(window->id);
            bringBack(returnTo);
            return true;
        }
        if (window->isDirty()) {
            // Work the user has not saved is never dropped without the question; without the
            // shell's screen the window's own content is asked over.
            QPointer<QWidget> where = s.context ? s.context.data() : window->child.data();
            if (!where) {
                return true;
            }
            if (!askingWindows().contains(window->id)) {
                askingWindows().append(window->id);
                // Not awaited: this call returns while the question is open, and the coroutine
                // does the closing once it is answered.
                closeAfterDiscardQuestion(discardQuestion(), window->id, where, returnTo);
            }
            return true;
        }
    }
    close(window->id);
    bringBack(returnTo);
    return true;
}

// A window that is not a page uses up actions it has no handler for, while a page reports them as
// unhandled.
bool RWindowManager::dispatch(RetailAction action)
{
    RWindowEntry* window = active();
    if (!window) {
        return false;
    }
    const auto it = window->keys.constFind(action);
    if (it != window->keys.cend() && *it) {
        const auto handler = *it; // a copy: the handler may change the window's keys
        handler();
        return true;
    }
    return !window->isPage;
}

// ---- reading ---------------------------------------------------------------------------------

RWindowEntry* RWindowManager::active() const
{
    const auto entry = find(impl().activeId);
    return entry && !entry->minimized ? entry.get() : nullptr;
}

bool RWindowManager::hasActive() const
{
    return active() != nullptr;
}

QList<std::shared_ptr<RWindowEntry>> RWindowManager::windows() const
{
    return impl().windows;
}

// Follows the opening order, so focusing a window does not move its tab; minimised windows are
// included.
QList<std::shared_ptr<RWindowEntry>> RWindowManager::tabs() const
{
    QList<std::shared_ptr<RWindowEntry>> out;
    for (const QString& id : impl().order) {
        if (auto entry = find(id)) {
            out.append(std::move(entry));
        }
    }
    return out;
}

std::shared_ptr<RWindowEntry> RWindowManager::find(const QString& id) const
{
    // An empty id finds nothing, which is how active() comes out null when no window is active.
    if (id.isEmpty()) {
        return nullptr;
    }
    for (const auto& entry : impl().windows) {
        if (entry->id == id) {
            return entry;
        }
    }
    return nullptr;
}

// ---- layers and hooks ------------------------------------------------------------------------

int RWindowManager::attachLayer()
{
    return impl().layers++;
}

void RWindowManager::detachLayer()
{
    Impl& s = impl();
    // The count stops at zero, and a detach that leaves it there closes the windows, as nothing is
    // left to draw them.
    s.layers = std::max(0, s.layers - 1);
    if (s.layers == 0) {
        closeAll();
    }
}

int RWindowManager::layers() const
{
    return impl().layers;
}

std::optional<QSizeF> RWindowManager::deskSize() const
{
    return impl().deskSize;
}

void RWindowManager::setDeskSize(const QSizeF& size)
{
    // Listeners are not told, so one that reports the size during its own update does not start
    // another round.
    impl().deskSize = size;
}

void RWindowManager::setContext(QWidget* context)
{
    impl().context = context;
}

QWidget* RWindowManager::context() const
{
    return impl().context;
}

void RWindowManager::setClosePagesOnEscape(std::function<bool()> hook)
{
    impl().closePagesOnEscape = std::move(hook);
}

void RWindowManager::setStepBackHook(std::function<bool()> hook)
{
    impl().stepBackHook = std::move(hook);
}

void RWindowManager::setDiscardQuestion(DiscardQuestion ask)
{
    impl().discardQuestion = std::move(ask);
}

RWindowManager::DiscardQuestion RWindowManager::discardQuestion() const
{
    if (impl().discardQuestion) {
        return impl().discardQuestion;
    }
    return [](QWidget* context, QString detail) {
        return confirmDiscardChanges(context, std::move(detail));
    };
}

void RWindowManager::reset()
{
    // Drops listeners, hooks and the layer count along with the windows, without running
    // completions or notifying.
    impl() = Impl{};
    askingWindows().clear();
}

int RWindowManager::listen(std::function<void()> listener)
{
    Impl& s = impl();
    // Ids start at 1, so 0 never names a listener.
    const int id = ++s.nextListener;
    s.listeners.append({id, std::move(listener)});
    return id;
}

void RWindowManager::unlisten(int id)
{
    impl().listeners.removeIf([id](const auto& l) { return l.first == id; });
}

// Because the round runs over a copy, a listener removed during it is still called in that round,
// and one added waits for the next.
void RWindowManager::notifyListeners()
{
    // A copy: a listener may subscribe or unsubscribe.
    const auto listeners = impl().listeners;
    for (const auto& [id, listener] : listeners) {
        if (listener) {
            listener();
        }
    }
}

// `entry` must be the caller's own pointer, not a reference into the list, because the removal
// shifts the elements. Clearing the minimised flag and notifying are left to the caller.
void RWindowManager::bringToFront(const std::shared_ptr<RWindowEntry>& entry)
{
    Impl& s = impl();
    s.windows.removeAll(entry);
    s.windows.append(entry);
    s.activeId = entry->id;
}

// Searches from the front down without restacking; the active id stays empty when the remaining
// windows are all minimised.
void RWindowManager::activateFrontMost()
{
    Impl& s = impl();
    s.activeId.clear();
    for (auto it = s.windows.crbegin(); it != s.windows.crend(); ++it) {
        if (!(*it)->minimized) {
            s.activeId = (*it)->id;
            return;
        }
    }
}

void RWindowManager::bringBack(const std::optional<QString>& id)
{
    if (id && find(*id)) {
        focus(*id);
    }
}

// ---- remembered geometry ---------------------------------------------------------------------

void _Geometry::remember(const QString& key, const QRectF& rect)
{
    // An empty key marks a window whose rectangle is not remembered.
    if (key.isEmpty()) {
        return;
    }
    GeometryState& g = geometry();
    g.cache.insert(key, rect);
    QJsonObject all;
    for (auto it = g.cache.cbegin(); it != g.cache.cend(); ++it) {
        const QRectF& r = it.value();
        all.insert(it.key(), QJsonArray{r.left(), r.top(), r.width(), r.height()});
    }
    const QString text = QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
    // Not awaited; a failed write only loses the remembered rectangles.
    diagnostics::safeRun([text]() -> QCoro::Task<void> {
        co_await platform::preferences().setString(kGeometryKey, text);
    });
}

void _Geometry::load()
{
    GeometryState& g = geometry();
    if (g.loaded) {
        return;
    }
    // Set before reading, so missing or unreadable text is not tried again until a reset.
    g.loaded = true;
    const auto text = platform::preferences().getString(kGeometryKey);
    if (!text) {
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject()) {
        return;
    }
    const QJsonObject all = doc.object();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (!it.value().isArray()) {
            continue;
        }
        const QJsonArray values = it.value().toArray();
        // An entry of the wrong shape is skipped alone, unlike a value that is not a number, which
        // stops the loop.
        if (values.size() != 4) {
            continue;
        }
        double n[4];
        for (int i = 0; i < 4; ++i) {
            if (!values[i].isDouble()) {
                return; // a damaged value ends the load, keeping what came before it
            }
            n[i] = values[i].toDouble();
        }
        g.cache.insert(it.key(), QRectF(n[0], n[1], n[2], n[3]));
    }
}

// Reads memory only and does not trigger a load, so the result is empty until load() or remember()
// has supplied the key.
std::optional<QRectF> _Geometry::cached(const QString& key)
{
    const GeometryState& g = geometry();
    const auto it = g.cache.constFind(key);
    if (it == g.cache.cend()) {
        return std::nullopt;
    }
    return *it;
}

// Forgets the cache and the loaded flag but not the stored text, so the next load() reads it
// again.
void _Geometry::reset()
{
    geometry() = GeometryState{};
}
