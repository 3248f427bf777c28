#pragma once

// The back-office shell's key handling: one application event filter that sees every key press
// (and the shortcut override before it) while the shell lives, turns keys into keyboard actions
// for the active in-app window and the registry, and runs the Escape order. A key it does not
// take reaches the focused control.

#include "retail/widgets/key_delivery.h"
#include "retail/widgets/retail_shortcuts.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;
struct QbItem;

// The action a key raises: F9 charge; Ctrl+S, Alt+S, Alt+A save; Ctrl+M memorize; F3 and Ctrl+F
// find; F7 filter; Ctrl+P print; F5 summary (refresh when nothing takes summary). Control and
// Meta (Command on macOS) count alike as Ctrl.
std::optional<RetailAction> retailActionForKey(int key, Qt::KeyboardModifiers modifiers);

class RetailShellKeys : public QObject {
    Q_OBJECT
public:
    // `shellPage` is the shell's own page: anything over it (a dialog, a pushed page) takes
    // Escape before the shell does.
    explicit RetailShellKeys(QWidget* shellPage, QObject* parent = nullptr);
    // Stops listening, then empties the registry.
    ~RetailShellKeys() override;

    // Starts listening to the application's keys and hooks the registry's back steps into the
    // window manager's Escape handling.
    void install();
    // Stops listening and empties the registry (sign-out, leaving the back office).
    void uninstall();
    bool installed() const { return m_installed; }

    // Closes an open menu of the menu bar; true when one was open.
    void setMenuCloser(std::function<bool()> closeOpenMenu);
    // True while one of the shell's quick-key dialogs is open: F9, F2, Ctrl+N, Ctrl+P and
    // Ctrl+S are then left to it.
    void setQuickKeyDialogOpen(std::function<bool()> open);

    // What the shell lends its key handling; an absent hook leaves its rule out.
    struct Hooks {
        // How many modules are visible: the menu bar shows with more than one, Ctrl+1…9 count
        // within them.
        std::function<int()> visibleModuleCount;
        // Carries out a classic-menu entry as the menu bar does.
        std::function<void(const QbItem&)> pick;
        // Goes to the visible module at this position (0-based).
        std::function<void(int)> goModuleAt;
        // Switches to the visible sub-tab of the current module whose access letter this is;
        // false when none has it.
        std::function<bool(QChar)> goSubTabByLetter;
        // F1.
        std::function<void()> openHelp;
        // Ctrl+K.
        std::function<void()> openPalette;
        // F2 and Ctrl+N.
        std::function<void()> newDocument;
        // A Ctrl combination none of the shell's keys takes (key, focus in a text field, Shift
        // held); true when it ran a quick action.
        std::function<bool(int, bool, bool)> quickKey;
    };
    void setHooks(Hooks hooks);

    // The decision for one key-down event; true when the shell took the key.
    bool handleKey(const QKeyEvent& event);
    // The Escape order alone.
    bool handleEscape(bool controlHeld);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool windowKeys(int key, Qt::KeyboardModifiers mods, bool& handled);
    bool ctrlKeys(int key, Qt::KeyboardModifiers mods, bool& handled);
    bool altKeys(int key, Qt::KeyboardModifiers mods, bool& handled);
    bool menuBarShown() const;
    KeyDelivery m_delivery;
    Hooks m_hooks;

    QPointer<QWidget> m_shellPage;
    bool m_installed = false;
    std::function<bool()> m_closeMenu;
    std::function<bool()> m_quickKeyDialogOpen;
    // The key whose shortcut override was already decided; its key press follows.
    struct Decided {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool handled = false;
    };
    std::optional<Decided> m_decided;
};
