#include "retail/retail_shell_keys.h"

#include "retail/nav/retail_nav.h"
#include "retail/widgets/escape_owner.h"
#include "retail/widgets/f9_saves_form.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

constexpr Qt::KeyboardModifiers kCtrlKeys = Qt::ControlModifier | Qt::MetaModifier;

bool ctrlHeld(Qt::KeyboardModifiers m)
{
    return (m & kCtrlKeys) != 0;
}

// Ctrl alone (Control or Command; Shift and Alt not held).
bool onlyCtrl(Qt::KeyboardModifiers m)
{
    return ctrlHeld(m) && !(m & (Qt::ShiftModifier | Qt::AltModifier));
}

bool onlyAlt(Qt::KeyboardModifiers m)
{
    return (m & Qt::AltModifier) && !(m & (kCtrlKeys | Qt::ShiftModifier));
}

bool isNewKey(int key, Qt::KeyboardModifiers m)
{
    return key == Qt::Key_F2 || (key == Qt::Key_N && onlyCtrl(m));
}

// The keys a quick-key dialog of the shell keeps for itself: F9, F2, Ctrl+N, Ctrl+P, Ctrl+S.
bool quickDialogKey(int key, Qt::KeyboardModifiers m)
{
    return key == Qt::Key_F9 || isNewKey(key, m) ||
           ((key == Qt::Key_P || key == Qt::Key_S) && onlyCtrl(m));
}

} // namespace

std::optional<RetailAction> retailActionForKey(int key, Qt::KeyboardModifiers m)
{
    m &= ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_F9:
        return RetailAction::charge;
    case Qt::Key_F3:
        return RetailAction::find;
    case Qt::Key_F7:
        return RetailAction::filter;
    case Qt::Key_F5:
        return RetailAction::summary;
    case Qt::Key_S:
        if (onlyCtrl(m) || onlyAlt(m)) {
            return RetailAction::save;
        }
        break;
    case Qt::Key_A:
        if (onlyAlt(m)) {
            return RetailAction::save;
        }
        break;
    case Qt::Key_M:
        if (onlyCtrl(m)) {
            return RetailAction::memorize;
        }
        break;
    case Qt::Key_F:
        if (onlyCtrl(m)) {
            return RetailAction::find;
        }
        break;
    case Qt::Key_P:
        if (onlyCtrl(m)) {
            return RetailAction::print;
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

RetailShellKeys::RetailShellKeys(QWidget* shellPage, QObject* parent)
    : QObject(parent), m_shellPage(shellPage)
{
}

RetailShellKeys::~RetailShellKeys()
{
    uninstall();
}

void RetailShellKeys::install()
{
    if (m_installed) {
        return;
    }
    m_installed = true;
    qApp->installEventFilter(this);
    RWindowManager::instance().setStepBackHook(
        [] { return RetailShortcuts::instance().stepBack(); });
    // In the back office Escape closes a page window (asking first when it holds unsaved work).
    RWindowManager::instance().setClosePagesOnEscape([] { return true; });
}

void RetailShellKeys::uninstall()
{
    if (!m_installed) {
        return;
    }
    m_installed = false;
    qApp->removeEventFilter(this);
    RWindowManager::instance().setStepBackHook(nullptr);
    RWindowManager::instance().setClosePagesOnEscape(nullptr);
    // Only after the keyboard is no longer heard: no handler of a closed back office survives.
    RetailShortcuts::instance().clearAll();
}

void RetailShellKeys::setMenuCloser(std::function<bool()> closeOpenMenu)
{
    m_closeMenu = std::move(closeOpenMenu);
}

void RetailShellKeys::setQuickKeyDialogOpen(std::function<bool()> open)
{
    m_quickKeyDialogOpen = std::move(open);
}

bool RetailShellKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!m_delivery.first(watched, event)) {
        return false; // the same key travelling to a parent: decided already
    }
    if (type == QEvent::ShortcutOverride) {
        // Decided before any shortcut of a menu or a widget gets the key; a key taken here is
        // not delivered again as a press.
        const bool handled = handleKey(*key);
        m_decided = Decided{key->key(), key->modifiers(), handled};
        if (handled) {
            event->accept();
        }
        return handled;
    }
    if (m_decided && m_decided->key == key->key() && m_decided->modifiers == key->modifiers()) {
        const bool handled = m_decided->handled;
        m_decided.reset();
        return handled;
    }
    m_decided.reset();
    return handleKey(*key);
}

bool RetailShellKeys::handleKey(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (key == Qt::Key_Escape) {
        return handleEscape(ctrlHeld(mods));
    }
    if (m_quickKeyDialogOpen && quickDialogKey(key, mods) && m_quickKeyDialogOpen()) {
        return false;
    }
    RWindowEntry* window = RWindowManager::instance().active();
    if (isNewKey(key, mods)) {
        // A window that is not a module page keeps its new-document keys to itself.
        return window && !window->isPage;
    }
    const std::optional<RetailAction> action = retailActionForKey(key, mods);
    if (!action) {
        return false;
    }
    return dispatchAction(*action);
}

bool RetailShellKeys::dispatchAction(RetailAction action)
{
    auto& manager = RWindowManager::instance();
    auto& registry = RetailShortcuts::instance();
    const RWindowEntry* window = manager.active();
    if (window) {
        if (action == RetailAction::charge) {
            if (!window->isPage) {
                return true; // F9 ends in a window that is not a module page
            }
        } else {
            RetailAction asked = action;
            if (action == RetailAction::summary && !window->keys.contains(RetailAction::summary)) {
                asked = RetailAction::refresh;
            }
            if (manager.dispatch(asked)) {
                return true;
            }
        }
    }
    if (action == RetailAction::summary) {
        return registry.dispatch(RetailAction::summary) || registry.dispatch(RetailAction::refresh);
    }
    return registry.dispatch(action);
}

bool RetailShellKeys::handleEscape(bool controlHeld)
{
    // 1. An open menu of the menu bar.
    if (!controlHeld && m_closeMenu && m_closeMenu()) {
        return true;
    }
    // A popup of the toolkit (a menu, a completer's list) closes itself on Escape.
    if (QApplication::activePopupWidget()) {
        return false;
    }
    // 2. A dialog or a page over the shell's own page takes Escape, or nothing here does.
    if (m_shellPage && !saveKeysReachForm(m_shellPage)) {
        return escapeClosesTopPopup() || escapeClosesTopPage();
    }
    auto& manager = RWindowManager::instance();
    // 3. The focus is outside the active window: the window takes Escape when the focus is in
    // another window or the active one is not a module page.
    if (const RWindowEntry* active = manager.active()) {
        const RWindowEntry* focused = RWindows::focusedWindow();
        if (focused != active && (focused || !active->isPage) && manager.handleEscape()) {
            return true;
        }
    }
    // 4. The focused field's own Escape.
    if (escapeBelongsToFocusedField()) {
        if (escapeOnlyLeavesField()) {
            if (QWidget* focused = QApplication::focusWidget()) {
                focused->clearFocus();
            }
            return true;
        }
        return false;
    }
    // 5. The active window, then the screens' back steps, then the navigation.
    if (manager.handleEscape() || RetailShortcuts::instance().stepBack()) {
        return true;
    }
    RetailNavState* nav = RetailNavScope::maybeOf(m_shellPage);
    return nav && nav->back();
}
