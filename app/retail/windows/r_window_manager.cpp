#include "retail/windows/r_window_manager.h"

#include "retail/windows/r_windows.h"

#include "platform/platform_services.h"

#include <algorithm>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

struct RWindowManager::Impl {
    QList<std::shared_ptr<RWindowEntry>> windows;
    QString activeId;
    std::function<bool()> stepBackHook;
    DiscardQuestion discardQuestion;
    QList<std::pair<int, std::function<void()>>> listeners;
    int nextListener = 0;
    int layers = 0;
};

namespace {

// Dirty page windows whose discard question is open; Escape does not ask twice.
QStringList& askingWindows()
{
    static QStringList ids;
    return ids;
}

QCoro::Task<void> closeAfterDiscardQuestion(RWindowManager::DiscardQuestion ask, QString id,
                                            QPointer<QWidget> context)
{
    QWidget* const where = context;
    const bool discard = co_await ask(where);
    askingWindows().removeAll(id);
    auto& manager = RWindowManager::instance();
    if (discard && manager.find(id)) {
        manager.close(id);
    }
}

// A press anywhere inside a window's frame makes that window the active one.
class PressActivates : public QObject {
public:
    static void watch()
    {
        static QPointer<PressActivates> watcher;
        if (!watcher && qApp) {
            watcher = new PressActivates(qApp);
            qApp->installEventFilter(watcher);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            if (const RWindowEntry* entry = RWindows::of(static_cast<QWidget*>(watched))) {
                auto& manager = RWindowManager::instance();
                const RWindowEntry* active = manager.active();
                if (active != entry) {
                    manager.activate(entry->id);
                }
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
    static Impl state;
    return state;
}

void RWindowManager::closeAll()
{
    RWindowManager& m = instance();
    const auto open = m.windows();
    for (const auto& entry : open) {
        m.close(entry->id);
    }
}

RWindowEntry* RWindowManager::active() const
{
    const auto entry = find(impl().activeId);
    return entry && entry->shown ? entry.get() : nullptr;
}

QList<std::shared_ptr<RWindowEntry>> RWindowManager::windows() const
{
    return impl().windows;
}

std::shared_ptr<RWindowEntry> RWindowManager::find(const QString& id) const
{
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

void RWindowManager::open(std::shared_ptr<RWindowEntry> entry)
{
    if (!entry) {
        return;
    }
    Impl& s = impl();
    s.windows.removeIf([&](const auto& e) { return e->id == entry->id; });
    s.activeId = entry->id;
    s.windows.append(std::move(entry));
    PressActivates::watch();
    notifyListeners();
}

void RWindowManager::activate(const QString& id)
{
    impl().activeId = find(id) ? id : QString();
    notifyListeners();
}

void RWindowManager::close(const QString& id)
{
    Impl& s = impl();
    const auto entry = find(id);
    if (!entry) {
        return;
    }
    s.windows.removeAll(entry);
    askingWindows().removeAll(id);
    if (entry->frame) {
        entry->frame->hide();
    }
    if (s.activeId == id) {
        const auto back = find(entry->openedFrom);
        s.activeId = back ? back->id : QString();
    }
    notifyListeners();
}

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
    return !window->pageWindow;
}

bool RWindowManager::handleEscape()
{
    RWindowEntry* window = active();
    if (!window) {
        return false;
    }
    Impl& s = impl();
    if (s.stepBackHook) {
        const auto hook = s.stepBackHook;
        if (hook()) {
            return true;
        }
    }
    window = active(); // the back step may have changed the windows
    if (!window) {
        return true;
    }
    if (window->pageWindow && window->isDirty()) {
        if (!askingWindows().contains(window->id)) {
            askingWindows().append(window->id);
            DiscardQuestion ask = s.discardQuestion;
            if (!ask) {
                ask = [](QWidget* context) { return confirmDiscardChanges(context); };
            }
            closeAfterDiscardQuestion(std::move(ask), window->id, window->frame);
        }
        return true;
    }
    close(window->id);
    return true;
}

void RWindowManager::setStepBackHook(std::function<bool()> hook)
{
    impl().stepBackHook = std::move(hook);
}

void RWindowManager::setDiscardQuestion(DiscardQuestion ask)
{
    impl().discardQuestion = std::move(ask);
}

void RWindowManager::reset()
{
    impl() = Impl{};
    askingWindows().clear();
}

int RWindowManager::listen(std::function<void()> listener)
{
    Impl& s = impl();
    const int id = ++s.nextListener;
    s.listeners.append({id, std::move(listener)});
    return id;
}

void RWindowManager::unlisten(int id)
{
    impl().listeners.removeIf([id](const auto& l) { return l.first == id; });
}

int RWindowManager::layers() const
{
    return impl().layers;
}

void RWindowManager::attachLayer()
{
    ++impl().layers;
}

void RWindowManager::detachLayer()
{
    Impl& s = impl();
    s.layers = std::max(0, s.layers - 1);
}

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
