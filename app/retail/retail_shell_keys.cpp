#include "retail/retail_shell_keys.h"

#include "retail/nav/qb_menu.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/nav/retail_nav.h"
#include "retail/quick_keys.h"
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

// The key's label in upper case: one character for a letter, digit or sign; empty otherwise.
QString keyLetter(int key)
{
    if (key <= 0x20 || key > 0xff) {
        return {};
    }
    return QString(QChar(key)).toUpper();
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

void RetailShellKeys::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

bool RetailShellKeys::menuBarShown() const
{
    return m_hooks.visibleModuleCount && m_hooks.visibleModuleCount() > 1;
}

bool RetailShellKeys::handleKey(const QKeyEvent& event)
{
    // Only fresh key presses count, and only while the shell is on screen.
    if (event.type() == QEvent::KeyRelease || event.isAutoRepeat()) {
        return false;
    }
    if (m_shellPage && !m_shellPage->isVisible()) {
        return false;
    }
    const int key = event.key();
    // A modifier pressed on its own is no binding (it arrives before every combination).
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_unknown:
        return false;
    default:
        break;
    }
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = ctrlHeld(mods);
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;

    // An open classic menu closes on Escape (not on Ctrl+Escape).
    if (key == Qt::Key_Escape && !ctrl && m_closeMenu && m_closeMenu()) {
        return true;
    }
    // Alt+letter opens the shown menu with that mnemonic; Alt+S and Alt+A save instead.
    if (menuBarShown() && alt && !ctrl && !shift) {
        const QString letter = keyLetter(key);
        if (letter.size() == 1 && letter != QLatin1String("S") && letter != QLatin1String("A") &&
            QbMenus::openByMnemonic(letter)) {
            return true;
        }
    }
    // A quick-key dialog keeps its own keys.
    if (m_quickKeyDialogOpen && quickDialogKey(key, mods) && m_quickKeyDialogOpen()) {
        return false;
    }
    if (key == Qt::Key_F1 && m_hooks.openHelp) {
        m_hooks.openHelp();
        return true;
    }
    // Ctrl+H and Ctrl+Y: the Edit menu's Transaction History and Transaction Journal.
    if (menuBarShown() && ctrl && !alt && !shift && (key == Qt::Key_H || key == Qt::Key_Y) &&
        m_hooks.pick) {
        const QString page = key == Qt::Key_H ? QStringLiteral("transaction_history")
                                              : QStringLiteral("transaction_journal");
        if (const auto host = qbHostOf(kQbMenus(), page)) {
            m_hooks.pick(*host);
            return true;
        }
    }
    RetailNavState* nav = m_shellPage ? RetailNavScope::maybeOf(m_shellPage) : nullptr;
    if (alt && key == Qt::Key_Left && nav && nav->isDrilledIn()) {
        return nav->popDrill();
    }
    if (key == Qt::Key_Escape) {
        return handleEscape(ctrl);
    }
    auto& manager = RWindowManager::instance();
    // Ctrl+Tab and Command+` bring the next window in front.
    const bool command = mods & Qt::MetaModifier;
    if (!manager.windows().isEmpty() &&
        ((ctrl && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) ||
         (command && key == Qt::Key_QuoteLeft))) {
        return manager.cycle(shift || key == Qt::Key_Backtab);
    }
    bool handled = false;
    if (windowKeys(key, mods, handled)) {
        return handled;
    }
    if (key == Qt::Key_F2) {
        if (m_hooks.newDocument) {
            m_hooks.newDocument();
        }
        return true;
    }
    auto& registry = RetailShortcuts::instance();
    if (key == Qt::Key_F5) {
        return registry.dispatch(RetailAction::summary) || registry.dispatch(RetailAction::refresh);
    }
    if ((key == Qt::Key_F3 || key == Qt::Key_F7) && !ctrl && !alt) {
        return registry.dispatch(key == Qt::Key_F3 ? RetailAction::find : RetailAction::filter);
    }
    if (key == Qt::Key_F9) {
        return registry.dispatch(RetailAction::charge);
    }
    if (ctrl && !alt) {
        return ctrlKeys(key, mods, handled) && handled;
    }
    if (alt && !ctrl) {
        return altKeys(key, mods, handled) && handled;
    }
    return false;
}

// The keyboard actions of the active in-app window; true when the rule decided (`handled` then
// holds the answer).
bool RetailShellKeys::windowKeys(int key, Qt::KeyboardModifiers mods, bool& handled)
{
    auto& manager = RWindowManager::instance();
    RWindowEntry* window = manager.active();
    if (!window || (mods & Qt::AltModifier)) {
        return false;
    }
    const bool ctrl = ctrlHeld(mods);
    std::optional<RetailAction> action;
    switch (key) {
    case Qt::Key_F5:
        action = window->keys.contains(RetailAction::summary) ? RetailAction::summary
                                                               : RetailAction::refresh;
        break;
    case Qt::Key_F3:
        action = RetailAction::find;
        break;
    case Qt::Key_F7:
        action = RetailAction::filter;
        break;
    case Qt::Key_F:
        action = ctrl ? std::optional(RetailAction::find) : std::nullopt;
        break;
    case Qt::Key_P:
        action = ctrl ? std::optional(RetailAction::print) : std::nullopt;
        break;
    case Qt::Key_S:
        action = ctrl ? std::optional(RetailAction::save) : std::nullopt;
        break;
    case Qt::Key_M:
        action = ctrl ? std::optional(RetailAction::memorize) : std::nullopt;
        break;
    default:
        break;
    }
    if (action && manager.dispatch(*action)) {
        handled = true;
        return true;
    }
    // A tool window swallows the charge and new-document keys.
    if (!window->isPage && (key == Qt::Key_F9 || key == Qt::Key_F2 || (key == Qt::Key_N && ctrl))) {
        handled = true;
        return true;
    }
    return false;
}

// Ctrl (Control or Command) without Alt; Shift may be held.
bool RetailShellKeys::ctrlKeys(int key, Qt::KeyboardModifiers mods, bool& handled)
{
    auto& registry = RetailShortcuts::instance();
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && m_hooks.visibleModuleCount && m_hooks.goModuleAt) {
        const int index = key - Qt::Key_1;
        if (index < m_hooks.visibleModuleCount()) {
            m_hooks.goModuleAt(index);
            handled = true;
            return true;
        }
    }
    switch (key) {
    case Qt::Key_K:
        if (m_hooks.openPalette) {
            m_hooks.openPalette();
            handled = true;
            return true;
        }
        break;
    case Qt::Key_N:
        if (m_hooks.newDocument) {
            m_hooks.newDocument();
        }
        handled = true;
        return true;
    case Qt::Key_P:
        handled = registry.dispatch(RetailAction::print);
        return true;
    case Qt::Key_F:
        handled = registry.dispatch(RetailAction::find);
        return true;
    case Qt::Key_S:
        handled = registry.dispatch(RetailAction::save);
        return true;
    case Qt::Key_M:
        if (registry.dispatch(RetailAction::memorize)) {
            handled = true;
            return true;
        }
        break;
    default:
        break;
    }
    if (m_hooks.quickKey) {
        handled = m_hooks.quickKey(key, focusInTextField(), mods & Qt::ShiftModifier);
        return true;
    }
    return false;
}

// Alt without Ctrl: Alt+S and Alt+A save; any other letter is a sub-tab's access letter.
bool RetailShellKeys::altKeys(int key, Qt::KeyboardModifiers, bool& handled)
{
    if (key == Qt::Key_S || key == Qt::Key_A) {
        auto& manager = RWindowManager::instance();
        handled = (manager.active() && manager.dispatch(RetailAction::save)) ||
                  RetailShortcuts::instance().dispatch(RetailAction::save);
        return true;
    }
    const QString letter = keyLetter(key);
    handled = letter.size() == 1 && m_hooks.goSubTabByLetter &&
              m_hooks.goSubTabByLetter(letter.at(0));
    return true;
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
