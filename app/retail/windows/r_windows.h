#pragma once

#include "retail/widgets/retail_shortcuts.h"

#include <QCoroTask>
#include <QHash>
#include <QIcon>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// Completed once when an in-app window closes; the opener keeps it to clean up after the window.
class RWindowCompletion {
public:
    RWindowCompletion();

    bool isCompleted() const;
    // Runs `then` once the window has closed (at once when it already has).
    void onCompleted(std::function<void()> then) const;
    // Waits until the window has closed.
    QCoro::Task<void> wait() const;
    // Completes it; a second call does nothing.
    void complete() const;

    bool operator==(const RWindowCompletion& other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// One in-app window of the back office: what it shows, where it is, and what its screens
// registered with it (their keys, their Escape step, their unsaved-work probe).
class RWindowEntry {
public:
    RWindowEntry(QString id, QWidget* child, bool isPage = false);

    // A page window holds a whole module page; a tool window holds one panel. Fixed at opening.
    bool isPage = false;
    // The window's id: the scope of keyboard registrations made inside it.
    QString id;
    QString title;
    QString subtitle;
    QIcon icon;
    // The window's content; a control inside it is inside the window.
    QPointer<QWidget> child;
    // The key its rectangle is remembered under; several windows may share one.
    QString geometryKey;
    // The preferred size of the first placement and the smallest size resizing allows.
    QSizeF size{900, 640};
    QSizeF minSize{420, 320};
    // Where the first placement puts it on the desk (x and y from -1 to 1); none: centred with a
    // cascade offset.
    std::optional<QPointF> place;
    // The rectangle in desk coordinates; none until a window layer first places it.
    std::optional<QRectF> rect;
    bool minimized = false;
    bool maximized = false;
    // The next change of the shown rectangle is animated.
    bool animate = false;
    // The window's own key handlers, filled by screens that live in it.
    QHash<RetailAction, std::function<void()>> keys;
    // Steps the content back one step on Escape; true when it did.
    std::function<bool()> escapeStep;
    // The content's current drill depth.
    std::function<int()> depth;
    // The window to bring back when this one closes or steps back past `asideDepth`.
    std::optional<QString> returnTo;
    std::optional<int> asideDepth;
    // Never closed or minimised by Escape (the home page window).
    bool pinned = false;
    // The unsaved-work probe, set and cleared by RUnsavedWork; compared by identity.
    std::shared_ptr<std::function<bool()>> unsavedWork;
    // Completed when the window closes.
    RWindowCompletion completion;

    // Runs the probe: no probe, or a probe that throws, gives false.
    bool isDirty() const;
};

class RWindows {
public:
    // The in-app window holding `context`, or null outside windows. Only reads.
    static RWindowEntry* of(const QWidget* context);
    // The window holding the control with the keyboard focus, or null.
    static RWindowEntry* focusedWindow();
    // Closes the holder's window without asking; outside every window it closes the page or
    // dialog `context` is shown in, when there is one.
    static void close(const QWidget* context);
    // The holder's screen just sent the user to another window: that window brings the holder
    // back when Escape steps it back below its present depth; the holder is minimised.
    static void stepAside(const QWidget* context);

    struct ToolWindow {
        QWidget* child = nullptr;
        QIcon icon;
        QString id;
        QSizeF minSize;
        QSizeF size;
        QString geometryKey;
        QString subtitle;
        QString title;
        bool maximized = false;
        std::optional<QPointF> place;
        // The child draws its own frame (used when no window layer is on screen).
        bool selfFramed = false;
    };
    // Opens a tool window in the window layer, or a dialog when no layer is attached; the result
    // completes when the window or dialog closes.
    static RWindowCompletion open(QWidget* context, ToolWindow window);
};
