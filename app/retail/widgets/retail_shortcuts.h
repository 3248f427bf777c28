#pragma once

// The back office's keyboard action registry: which open screen answers F9, Ctrl+S, Ctrl+M, F3,
// F7, Ctrl+P and F5, and which screen takes one step back on Escape. Every registration is tied
// to the in-app window that held the registering screen (its scope); only registrations of the
// active window's scope answer, and without an active window only those made outside windows.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The keyboard actions of the back office. Nothing depends on their order.
enum class RetailAction {
    charge,   // F9
    save,     // Ctrl+S, Alt+S, Alt+A
    memorize, // Ctrl+M
    find,     // F3, Ctrl+F
    filter,   // F7
    print,    // Ctrl+P
    summary,  // F5
    refresh,  // F5 when nothing takes summary
};

// The action's name ("charge", "save", …), for logs and tests.
QString retailActionName(RetailAction action);

class RetailShortcuts {
public:
    // The one registry of the process, created empty on first use.
    static RetailShortcuts& instance();

    // A registration is known by its owner (the screen or behaviour that made it) and its
    // action; registering again for the same owner and action moves it to the newest place with
    // the scope read now. The scope is the id of the in-app window holding `context` (none
    // outside windows), read once here.
    void registerHandler(RetailAction action, const void* owner, std::function<void()> handler,
                         const QWidget* context);
    // Removes the owner's handler of `action`; nothing when there is none.
    void clear(RetailAction action, const void* owner);
    // Runs the newest handler of `action` whose scope matches the active window's; true when one
    // ran (its own result is ignored and it is not guarded against throwing).
    bool dispatch(RetailAction action);
    // Whether `action` has a registration at all (in any scope).
    bool hasAction(RetailAction action) const;

    // A back step of the window holding `context`: answers true when it stepped back.
    void registerBackStep(const void* owner, std::function<bool()> step, const QWidget* context);
    void clearBackStep(const void* owner);
    // Asks the newest back step of the active scope only; its answer is the result, false when
    // the active scope has none.
    bool stepBack();

    // Removes every registration of `owner`, handlers and back steps alike.
    void clearOwner(const void* owner);
    // Empties the registry (the back-office shell closing).
    void clearAll();

    // The scope the registry would give a registration made from `context` now.
    static std::optional<QString> scopeOf(const QWidget* context);
    // The scope of the active in-app window, none without one.
    static std::optional<QString> activeScope();

private:
    RetailShortcuts() = default;

    struct ScopedHandler {
        RetailAction action;
        const void* owner;
        std::function<void()> handler;
        std::optional<QString> scope;
    };
    struct ScopedBackStep {
        const void* owner;
        std::function<bool()> step;
        std::optional<QString> scope;
    };

    QList<ScopedHandler> m_handlers;   // oldest first, all actions
    QList<ScopedBackStep> m_backSteps; // oldest first
};
