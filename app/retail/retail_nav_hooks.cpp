/*
 * Keeps six callbacks in one process-wide set of slots, each tied to the QObject that installed
 * it. A setter fills a slot, the matching has function tells whether it can be run, and the
 * calling function runs a copy of it or does nothing. Owners are watched through QPointer, so a
 * destroyed owner makes its hook absent without a call to clear. There is no locking, so
 * installing, clearing and calling belong on one thread.
 */
#include "retail/retail_nav_hooks.h"

#include <QObject>
#include <QWidget>

namespace {

template <typename F>
struct Slot {
    QPointer<QObject> owner;
    bool set = false;
    F hook;

    // A destroyed owner turns the QPointer null, so the hook stops counting at once, though the
    // function and what it captured stay stored until the next install or clear.
    bool present() const { return set && owner && hook; }
    // The latest install wins, whoever owned the slot before. A null owner or an empty function
    // leaves the slot absent, so passing an empty function also removes a hook.
    void install(QObject* by, F f)
    {
        owner = by;
        // The test of f has to come before the next line moves it away.
        set = by != nullptr && static_cast<bool>(f);
        hook = set ? std::move(f) : F{};
    }
    void clear()
    {
        owner = nullptr;
        set = false;
        hook = F{};
    }
    // If A installs and B then replaces it, clearing for A leaves B's hook alone. A slot whose
    // owner is gone is cleared whoever asks, which also frees its captures.
    void clearIfOwnedBy(const QObject* by)
    {
        if (owner == by || !owner) {
            clear();
        }
    }
};

struct Hooks {
    Slot<RetailNavHooks::Go> go;
    Slot<RetailNavHooks::Page> page;
    Slot<RetailNavHooks::Command> command;
    Slot<RetailNavHooks::Command> menuCommand;
    Slot<RetailNavHooks::BooksAdmin> booksAdmin;
    Slot<RetailNavHooks::AdminScreen> adminScreen;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

} // namespace

void RetailNavHooks::setRetailGoHook(QObject* owner, Go hook) { hooks().go.install(owner, std::move(hook)); }
void RetailNavHooks::setRetailPageHook(QObject* owner, Page hook) { hooks().page.install(owner, std::move(hook)); }
void RetailNavHooks::setRetailCommandHook(QObject* owner, Command hook) { hooks().command.install(owner, std::move(hook)); }
void RetailNavHooks::setRetailMenuCommandHook(QObject* owner, Command hook) { hooks().menuCommand.install(owner, std::move(hook)); }
void RetailNavHooks::setBooksAdminHook(QObject* owner, BooksAdmin hook) { hooks().booksAdmin.install(owner, std::move(hook)); }
void RetailNavHooks::setAdminScreenHook(QObject* owner, AdminScreen hook) { hooks().adminScreen.install(owner, std::move(hook)); }

void RetailNavHooks::clearOwnedBy(const QObject* owner)
{
    Hooks& h = hooks();
    h.go.clearIfOwnedBy(owner);
    h.page.clearIfOwnedBy(owner);
    h.command.clearIfOwnedBy(owner);
    h.menuCommand.clearIfOwnedBy(owner);
    h.booksAdmin.clearIfOwnedBy(owner);
    h.adminScreen.clearIfOwnedBy(owner);
}

void RetailNavHooks::clearAll()
{
    Hooks& h = hooks();
    h.go.clear();
    h.page.clear();
    h.command.clear();
    h.menuCommand.clear();
    h.booksAdmin.clear();
    h.adminScreen.clear();
}

bool RetailNavHooks::hasRetailGoHook() { return hooks().go.present(); }
bool RetailNavHooks::hasRetailPageHook() { return hooks().page.present(); }
bool RetailNavHooks::hasRetailCommandHook() { return hooks().command.present(); }
bool RetailNavHooks::hasRetailMenuCommandHook() { return hooks().menuCommand.present(); }
bool RetailNavHooks::hasBooksAdminHook() { return hooks().booksAdmin.present(); }
bool RetailNavHooks::hasAdminScreenHook() { return hooks().adminScreen.present(); }

// Each caller copies the hook first: running it may replace or clear the hook.
void RetailNavHooks::retailGo(const QString& module, const QString& subTab)
{
    if (hasRetailGoHook()) {
        const Go hook = hooks().go.hook;
        hook(module, subTab);
    }
}

void RetailNavHooks::retailPage(const QString& key, const QString& title)
{
    if (hasRetailPageHook()) {
        const Page hook = hooks().page.hook;
        hook(key, title);
    }
}

void RetailNavHooks::retailCommand(const QString& id)
{
    if (hasRetailCommandHook()) {
        const Command hook = hooks().command.hook;
        hook(id);
    }
}

void RetailNavHooks::retailMenuCommand(const QString& id)
{
    if (hasRetailMenuCommandHook()) {
        const Command hook = hooks().menuCommand.hook;
        hook(id);
    }
}

// False covers both an absent hook and one that ran and answered false; a caller can't tell them
// apart.
bool RetailNavHooks::booksAdmin()
{
    if (!hasBooksAdminHook()) {
        return false;
    }
    const BooksAdmin hook = hooks().booksAdmin.hook;
    return hook();
}

bool RetailNavHooks::adminScreen(const QString& title, std::function<QWidget*()> screen)
{
    if (!hasAdminScreenHook()) {
        return false;
    }
    const AdminScreen hook = hooks().adminScreen.hook;
    return hook(title, std::move(screen));
}
