/*
 * Connects a shell to the callbacks that RetailShellKeys runs while deciding a key. Each callback
 * holds the shell weakly, so the hooks may outlive it. Navigation and commands go to safeRun as
 * coroutines that test their pointer again, while a callback returning bool answers at once
 * whether the key is taken.
 */
#include "retail/retail_shell_key_hooks.h"

#include "diagnostics/safe_run.h"
#include "retail/quick_keys.h"
#include "retail/retail_shell.h"
#include "retail/retail_shell_commands.h"
#include "retail/retail_shell_help.h"
#include "retail/retail_shell_nav.h"

#include <QPointer>

RetailShellKeys::Hooks retailShellKeyHooks(RetailShell* shell)
{
    QPointer<RetailShell> self(shell);
    RetailShellKeys::Hooks hooks;
    hooks.visibleModuleCount = [self] {
        // Zero for a vanished shell also hides the menu bar's keys and turns down Ctrl+1 to
        // Ctrl+9.
        return self ? static_cast<int>(self->visibleModules().size()) : 0;
    };
    hooks.goModuleAt = [self](int index) {
        if (!self) {
            return;
        }
        const QList<RetailModule> modules = self->visibleModules();
        // The list is read afresh, so the index is checked against it: with two modules, index 2
        // does nothing.
        if (index < 0 || index >= modules.size()) {
            return;
        }
        const RetailModule module = modules.at(index);
        diagnostics::safeRun([self, module]() -> QCoro::Task<void> {
            if (self) {
                co_await self->goModule(module);
            }
        });
    };
    hooks.goSubTabByLetter = [self](QChar letter) {
        if (!self || !self->nav()) {
            return false;
        }
        const RetailModule module = self->nav()->module();
        QList<RetailSubTab> tabs;
        for (const QString& id : self->visibleSubTabs(module)) {
            tabs.append(retailSubTabFor(module, id));
        }
        // Letters are worked out over the visible tabs together, on each press.
        const QHash<QString, QChar> letters = subTabAccessKeys(tabs);
        for (const RetailSubTab& tab : tabs) {
            const QChar own = letters.value(tab.id);
            // A null character marks a tab without a letter. Both sides are upper-cased, so "r"
            // matches "R".
            if (!own.isNull() && own.toUpper() == letter.toUpper()) {
                const QString id = tab.id;
                diagnostics::safeRun([self, id]() -> QCoro::Task<void> {
                    if (self) {
                        co_await self->goSubTab(id);
                    }
                });
                // Reports that a tab was matched, not that the switch has finished.
                return true;
            }
        }
        return false;
    };
    hooks.openHelp = [self] {
        if (auto* help = RetailShellHelp::of(self)) {
            help->_openHelp();
        }
    };
    hooks.openPalette = [self] { _openPalette(self.data()); };
    hooks.newDocument = [self] {
        QPointer<RetailShellCommands> commands = RetailShellCommands::of(self);
        diagnostics::safeRun([commands]() -> QCoro::Task<void> {
            if (commands) {
                co_await commands->_newInCurrentModule();
            }
        });
    };
    hooks.quickKey = [self](int key, bool inTextField, bool shift) {
        // Keeps to codes that are printable Latin-1 characters; F1, for one, is 0x01000030 and
        // does not fit a QChar.
        if (key <= 0x20 || key > 0xff) {
            return false;
        }
        const std::optional<QuickAction> action =
            quickActionFor(QChar(key), inTextField, shift);
        QPointer<RetailShellCommands> commands = RetailShellCommands::of(self);
        // False leaves the key to the focused control.
        if (!action || !commands) {
            return false;
        }
        const QString id = action->id;
        diagnostics::safeRun([commands, id]() -> QCoro::Task<void> {
            if (commands) {
                co_await commands->_runQuick(id);
            }
        });
        return true;
    };
    return hooks;
}
