/*
 * Connects screens with the in-app windows around them. A screen passes any of its widgets; the
 * parent chain is climbed to the window holding it, and the request goes to the window manager, or
 * to the enclosing modal route when there is no such window. Opening a panel likewise has two
 * paths, a managed window or an overlay dialog, and both give the caller the same kind of
 * completion. Copies of a completion share one state, so whoever completes a copy releases
 * everyone waiting on the others.
 */
#include "retail/windows/r_windows.h"

#include "diagnostics/safe_run.h"
#include "retail/widgets/r_movable_dialog.h"
#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCoroSignal>
#include <QObject>

#include <exception>

// ---- completion --------------------------------------------------------------------------------

struct RWindowCompletion::State {
    bool completed = false;
    QList<std::function<void()>> waiting;
    // Carries the signal an awaiting task waits on.
    std::unique_ptr<QObject> notifier = std::make_unique<QObject>();
};

RWindowCompletion::RWindowCompletion() : m_state(std::make_shared<State>()) {}

bool RWindowCompletion::isCompleted() const
{
    return m_state->completed;
}

void RWindowCompletion::onCompleted(std::function<void()> then) const
{
    if (!then) {
        return;
    }
    // A late subscriber runs immediately, inside this call; otherwise its callback would wait for
    // a completion that has already passed.
    if (m_state->completed) {
        then();
        return;
    }
    m_state->waiting.append(std::move(then));
}

QCoro::Task<void> RWindowCompletion::wait() const
{
    const auto state = m_state; // kept alive while waiting
    if (state->completed) {
        co_return;
    }
    QObject* const notifier = state->notifier.get();
    // The name change serves as a one-time signal: the notifier starts unnamed and is named only
    // in complete(). The check above is needed because a task that began waiting after that would
    // never be resumed.
    co_await qCoro(notifier, &QObject::objectNameChanged);
}

void RWindowCompletion::complete() const
{
    // A local copy keeps the state alive if a callback drops the last completion that refers to
    // it.
    const auto state = m_state;
    if (state->completed) {
        return;
    }
    // Set before the callbacks run, so one that calls complete() again returns at once, and one
    // that registers another callback has it run immediately.
    state->completed = true;
    // Emptying the list first also releases what the callbacks captured once this call ends.
    const auto waiting = std::exchange(state->waiting, {});
    for (const auto& then : waiting) {
        then();
    }
    // Comes last, so waiting tasks are woken after the plain callbacks have run.
    state->notifier->setObjectName(QStringLiteral("completed"));
}

// ---- entry -------------------------------------------------------------------------------------

RWindowEntry::RWindowEntry(QString id_, QWidget* child_, bool isPage_)
    : isPage(isPage_), id(std::move(id_)), child(child_)
{
}

bool RWindowEntry::isDirty() const
{
    const auto probe = unsavedWork; // the probe may clear the window's probe while it runs
    // Covers both a missing probe and a probe object holding an empty function, which would throw
    // when called.
    if (!probe || !*probe) {
        return false;
    }
    try {
        return (*probe)();
    } catch (...) {
        // A probe that cannot answer leaves the window clean: Escape must still close it.
        return false;
    }
}

// ---- screens inside windows -----------------------------------------------------------------

RWindowEntry* RWindows::of(const QWidget* context)
{
    if (!context) {
        return nullptr;
    }
    const auto open = RWindowManager::instance().windows();
    // The innermost window holding the context: its scope in the layer, or its content.
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (const auto* scope = qobject_cast<const RWindowScope*>(w)) {
            const auto entry = scope->entry();
            // A scope can still be on screen after its window has left the manager; it is passed
            // over and the climb goes on outwards.
            if (entry && open.contains(entry)) {
                return entry.get();
            }
        }
        for (const auto& entry : open) {
            if (entry->child && entry->child == w) {
                return entry.get();
            }
        }
    }
    return nullptr;
}

RWindowEntry* RWindows::focusedWindow()
{
    return of(QApplication::focusWidget());
}

void RWindows::close(const QWidget* context)
{
    if (const RWindowEntry* entry = of(context)) {
        RWindowManager::instance().close(entry->id);
        return;
    }
    if (ModalRoute* route = ModalRoute::of(context)) {
        route->pop();
    }
}

void RWindows::stepAside(const QWidget* context)
{
    const RWindowEntry* holder = of(context);
    if (!holder) {
        if (ModalRoute* route = ModalRoute::of(context)) {
            route->pop();
        }
        return;
    }
    auto& manager = RWindowManager::instance();
    const QString holderId = holder->id;
    // Done before the holder is minimised, while active() still names the window the user was sent
    // to. If the holder itself is active, no link is recorded.
    if (RWindowEntry* active = manager.active(); active && active->id != holderId) {
        active->returnTo = holderId;
        // The depth at departure is the mark for coming back: a window now at depth 2 stores 2,
        // and one that reports no depth stores 0.
        active->asideDepth = active->depth ? active->depth() : 0;
    }
    manager.minimize(holderId);
}

RWindowCompletion RWindows::open(QWidget* context, ToolWindow window)
{
    auto& manager = RWindowManager::instance();
    // On this path `context` is not used; the manager alone decides where the window goes.
    if (manager.layers() > 0) {
        auto entry = std::make_shared<RWindowEntry>(window.id, window.child, false);
        entry->icon = window.icon;
        entry->title = window.title;
        entry->subtitle = window.subtitle;
        entry->size = window.size;
        entry->minSize = window.minSize;
        entry->geometryKey = window.geometryKey;
        entry->maximized = window.maximized;
        entry->place = window.place;
        return manager.open(std::move(entry));
    }
    // No window layer on screen: the panel shows as a dialog.
    RWindowCompletion done;
    QPointer<QWidget> where(context);
    // The task gets its own copy of the completion, sharing state with the one returned below, so
    // the caller can subscribe while the dialog is open.
    diagnostics::safeRun([where, window, done]() -> QCoro::Task<void> {
        if (!where) {
            // The widget to show the dialog over is gone. Completing here still lets the opener
            // clean up, although nothing was shown.
            done.complete();
            co_return;
        }
        QWidget* const over = where;
        // A child with its own frame is shown bare; any other is wrapped in a movable dialog that
        // supplies the title and sizes.
        if (window.selfFramed) {
            ModalOptions options;
            options.escapeMaybePops = true;
            co_await showOverlayDialog(over, window.child, options);
        } else {
            RMovableDialog::Fields f;
            f.title = window.title;
            if (!window.subtitle.isEmpty()) {
                f.subtitle = window.subtitle;
            }
            f.child = window.child;
            f.id = window.geometryKey;
            f.width = window.size.width();
            f.height = window.size.height();
            f.minWidth = window.minSize.width();
            f.minHeight = window.minSize.height();
            f.context = over;
            ModalOptions options;
            options.dismissible = false;
            options.barrierOpacity = 0.15;
            options.escapeMaybePops = true;
            co_await showOverlayDialog(over, new RMovableDialog(std::move(f)), options);
        }
        done.complete();
    });
    return done;
}
