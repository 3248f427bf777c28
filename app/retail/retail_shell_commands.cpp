/*
 * Turns a picked menu item, command id or quick action into what the user sees: a move to a
 * sub-tab, a page over home, a dialog, a report or a cleared document. A pick runs through _qbPick
 * and _qbPickNow, which hand commands to _qbCommand and pages to _qbOpenDrill; New asks its
 * questions and checks rights first, then empties the document, for sales through _clearSession.
 * The shell can be destroyed while a coroutine waits, so the methods hold it in a QPointer and
 * test it again after a wait before touching it. Clearing work ends in bumpSession, which raises
 * the shell's counter and rebuilds the chrome.
 */
#include "retail/retail_shell_commands.h"
#include "retail/qb/qb_pages.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_viewer.h"

#include "admin/services/pos_permissions.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "drawer/clock_in_out.h"
#include "drawer/drawer_actions.h"
#include "functions/common_functions.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/print/cheque_dialogs.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/retail_chrome.h"
#include "retail/retail_workspace.h"
#include "retail/quick_keys.h"
#include "retail/retail_page_windows.h"
#include "retail/retail_shell_help.h"
#include "retail/nav/qb_favorites.h"
#include "retail/retail_shell.h"
#include "retail/retail_shell_nav.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_line.h"
#include "retail/services/books_access.h"
#include "retail/widgets/app_update_dialog.h"
#include "retail/widgets/retail_shortcuts.h"
#include "retail/widgets/switch_company_dialog.h"
#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_windows.h"
#include "retail/windows/second_screen_stretch.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

// The mask drops the top byte, so 0xFF0B8A5C becomes 0x0B8A5C: red 11, green 138, blue 92. QColor
// built from a plain RGB number is opaque, so the dropped byte changes nothing on screen.
const QColor kClearedGreen(0xFF0B8A5C & 0xFFFFFF);

// The screen of a form whose editor is not in this build yet: it names the form.
QWidget* formPlaceholder(const QString& title)
{
    // The page is created without a parent, so whoever calls the builder has to take ownership of
    // it. The layout and label belong to the page and go with it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("plain-target-page"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* label = new QLabel(title, page);
    label->setObjectName(QStringLiteral("plain-target-title"));
    layout->addWidget(label);
    layout->addStretch(1);
    return page;
}

// The title is captured by value because the builder is kept and run later, when the caller's
// string may no longer exist.
std::function<QWidget*()> placeholderBuilder(const QString& title)
{
    return [title] { return formPlaceholder(title); };
}

// The last return is a fallback as well as the answer for "record_deposits": an id that is neither
// of the two tested ends up on the deposits sub-tab. Callers must therefore filter the command
// first, as _qbCommand does.
QString subTabOfBanking(const QString& command)
{
    if (command == QLatin1String("write_cheque")) {
        return QStringLiteral("write_checks");
    }
    if (command == QLatin1String("card_charge")) {
        return QStringLiteral("credit_card_charges");
    }
    return QStringLiteral("deposits");
}

// The document number of the one-transaction report, asked in a small dialog; none on Cancel.
QCoro::Task<std::optional<QString>> askDocumentNumber(QPointer<QWidget> context, QString title)
{
    // If the context widget has gone the dialog opens without a parent. exec() runs its own event
    // loop, so other events are handled while the dialog is up, and callers must test the shell
    // again afterwards.
    QDialog dialog(context ? context->window() : nullptr);
    dialog.setObjectName(QStringLiteral("one_transaction_number"));
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(title, &dialog);
    layout->addWidget(heading);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("one_transaction_field"));
    field->setPlaceholderText(QStringLiteral("Document number (invoice, bill, cheque…)"));
    field->setFixedWidth(420);
    layout->addWidget(new QLabel(QStringLiteral("Document number (invoice, bill, cheque…)"), &dialog));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(field, &QLineEdit::returnPressed, &dialog, &QDialog::accept);
    field->setFocus();
    std::optional<QString> answer;
    // Cancel leaves the answer unset, while OK on a blank field gives an empty string.
    // _oneTransactionReport stops on both.
    if (dialog.exec() == QDialog::Accepted) {
        answer = field->text().trimmed();
    }
    co_return answer;
}

} // namespace

// ---- forms and journal requests --------------------------------------------------------------

const QHash<QString, QbFormCommand>& qbFormCommands()
{
    // The table is built on the first call and shared after that. _qbCommand looks a command up
    // here after its special cases, so an id added to the table opens as a form without another
    // branch.
    static const QHash<QString, QbFormCommand> forms = [] {
        QHash<QString, QbFormCommand> f;
        // The title is used twice, as the window title and as the text of the placeholder page.
        // The action is the extra right that _qbOpenDrill asks for after the right to the place;
        // of these forms only "general_entry" sets one, "create".
        auto add = [&f](const char* id, RetailModule module, const char* subTab, const char* title,
                        std::optional<QString> action = std::nullopt) {
            const QString t = QString::fromUtf8(title);
            f.insert(QLatin1String(id), QbFormCommand{module, QLatin1String(subTab), t,
                                                      placeholderBuilder(t), std::move(action)});
        };
        add("vendor_credit", RetailModule::purchases, "purchase_returns", "Credits");
        add("credit_memo", RetailModule::sales, "credit_notes", "Create Credit Memos/Refunds");
        add("finance_charges", RetailModule::accounting, "statements", "Assess Finance Charges");
        add("currency_list", RetailModule::accounting, "foreign_currency", "Currency List");
        add("general_entry", RetailModule::accounting, "journal", "General Entry",
            QStringLiteral("create"));
        return f;
    }();
    return forms;
}

JournalEntryRequests& JournalEntryRequests::instance()
{
    static JournalEntryRequests requests;
    return requests;
}

// The flag is set before the signal goes out, so a listener that calls take() from its slot
// already finds the request. A journal page built too late to hear the signal can still find the
// flag, which stays set until somebody takes it.
void JournalEntryRequests::requestNew()
{
    auto& r = instance();
    r.m_pending = true;
    ++r._ticks;
    emit r.ticksChanged(r._ticks);
}

// Reading the flag clears it, so one request is answered once. Two requests made before a take()
// merge into one: the first call returns true and the next returns false.
bool JournalEntryRequests::take()
{
    const bool was = m_pending;
    m_pending = false;
    return was;
}

// Sub-tabs outside the table, "new_invoice" among them, are called "invoice". A new kind of
// document needs an entry here, or the message after clearing will name the wrong thing.
QString _newDocumentName(const QString& subTab)
{
    static const QHash<QString, QString> nouns{
        {QStringLiteral("new_sales_order"), QStringLiteral("sales order")},
        {QStringLiteral("new_estimate"), QStringLiteral("estimate")},
        {QStringLiteral("new_purchase"), QStringLiteral("bill")},
        {QStringLiteral("new_po"), QStringLiteral("purchase order")},
        {QStringLiteral("new_expense"), QStringLiteral("expense")},
        {QStringLiteral("new_transfer"), QStringLiteral("transfer")},
    };
    return nouns.value(subTab, QStringLiteral("invoice"));
}

// The noun is what is ready next, the detail is what happened to the old work, and both may be
// absent. With books, detail "3 line(s) cleared" and noun "invoice" the text is "Cleared — 3
// line(s) cleared. New invoice ready."; without books or detail it is "Till cleared — new invoice
// ready."; with books and neither of the two it is "Cleared."
QString _clearedMessage(bool hasBooks, const QString& detail, const std::optional<QString>& noun)
{
    QString text = hasBooks ? QStringLiteral("Cleared") : QStringLiteral("Till cleared");
    if (!noun) {
        return detail.isEmpty() ? text + QLatin1Char('.')
                                : text + QStringLiteral(" — ") + detail + QLatin1Char('.');
    }
    if (!detail.isEmpty()) {
        return text + QStringLiteral(" — ") + detail + QStringLiteral(". New ") + *noun
               + QStringLiteral(" ready.");
    }
    return text + QStringLiteral(" — new ") + *noun + QStringLiteral(" ready.");
}

// Invoices and new documents each give one sentence, joined by a space, and two empty lists give
// an empty string. Two references "A1" and "A2" are counted and listed as "2 invoices … (A1, A2)",
// while a single one is named without a count. The nouns switch between "is … its window" and "are
// … their windows" at two.
QString _restoredMessage(const QStringList& invoiceRefs, const QStringList& newDocNouns)
{
    QStringList parts;
    if (invoiceRefs.size() == 1) {
        parts << QStringLiteral("Invoice ") + invoiceRefs.first()
                     + QStringLiteral(" was open when KavroBooks closed — it is back, with your "
                                      "unsaved changes.");
    } else if (invoiceRefs.size() > 1) {
        parts << QString::number(invoiceRefs.size())
                     + QStringLiteral(" invoices were open when KavroBooks closed (")
                     + invoiceRefs.join(QStringLiteral(", "))
                     + QStringLiteral(") — they are back, with your unsaved changes.");
    }
    if (!newDocNouns.isEmpty()) {
        const bool one = newDocNouns.size() == 1;
        parts << QStringLiteral("The ") + newDocNouns.join(QStringLiteral(" and "))
                     + QStringLiteral(" you were writing when KavroBooks closed ")
                     + (one ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" back in ")
                     + (one ? QStringLiteral("its window") : QStringLiteral("their windows"))
                     + QLatin1Char('.');
    }
    return parts.join(QLatin1Char(' '));
}

// ---- the shell's commands ---------------------------------------------------------------------

RetailShellCommands::RetailShellCommands(RetailShell* shell) : QObject(shell), m_shell(shell) {}
RetailShellCommands::~RetailShellCommands() = default;

// The commands object is made on the first request and parented to the shell, so there is one per
// shell and it is deleted along with it. Callers should fetch it through here instead of
// constructing their own, because this is also where the palette gets its runners. A null shell
// gives null.
RetailShellCommands* RetailShellCommands::of(RetailShell* shell)
{
    if (!shell) {
        return nullptr;
    }
    // The object is a direct child of the shell, so the search stops at that level and does not
    // walk the whole widget tree.
    if (auto* existing =
            shell->findChild<RetailShellCommands*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto* commands = new RetailShellCommands(shell);
    // The palette's menu picks and quick runs go through these commands.
    QPointer<RetailShellCommands> c(commands);
    // The runners are handed to the palette and may be called when these commands are already
    // gone. They hold a QPointer for that reason and then do nothing, or answer "not reachable".
    PaletteRunners runners;
    runners.pickMenuItem = [c](const QbItem& item) {
        diagnostics::safeRun([c, item]() -> QCoro::Task<void> {
            if (c) {
                co_await c->_qbPick(item);
            }
        });
    };
    runners.menuItemReachable = [c](const QbItem& item) { return c && c->_qbReachable(item); };
    runners.runQuick = [c](const QuickAction& action) {
        // The id is copied out because the action arrives by reference and the coroutine may still
        // be running after the caller's object has gone.
        const QString id = action.id;
        diagnostics::safeRun([c, id]() -> QCoro::Task<void> {
            if (c) {
                co_await c->_runQuick(id);
            }
        });
    };
    setPaletteRunners(commands, std::move(runners));
    return commands;
}

// With no shell on show this is null, so callers have to test the result.
RetailShellCommands* RetailShellCommands::current() { return of(RetailShell::current()); }

// A hidden shell counts as not alive, which is stricter than testing the pointer. It is used after
// a wait, before showing a message or opening something that makes sense only on a visible shell.
bool RetailShellCommands::alive() const { return !m_shell.isNull() && m_shell->isVisible(); }

// The counter goes up before the rebuild so that the rebuild already sees the new session. Both
// are private to the shell and reached through its friend declaration.
void RetailShellCommands::bumpSession()
{
    if (m_shell) {
        ++m_shell->m_sessionCounter;
        m_shell->rebuild();
    }
}

// The text is remembered even when the shell has gone and nothing can be shown, so m_lastMessage
// is the last message asked for, not necessarily the last one displayed.
void RetailShellCommands::snack(const QString& text, std::chrono::milliseconds duration,
                                std::optional<QColor> accent)
{
    m_lastMessage = text;
    if (m_shell) {
        showSnackBar(m_shell, text, duration, accent);
    }
}

// ---- picking ----------------------------------------------------------------------------------

QCoro::Task<void> RetailShellCommands::_qbPick(QbItem item)
{
    // The pick runs as the body of a help context carrying the item's own help id, or an empty id
    // if it has none. The body tests self again because the context decides when to call it.
    QPointer<RetailShellCommands> self(this);
    const QString help = helpIdOf(item).value_or(QString());
    std::function<QCoro::Task<void>()> body = [self, item]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_qbPickNow(item);
        }
    };
    co_await RetailHelpContext::run<void>(help, std::move(body));
}

// An item is read in a fixed order. A command wins over a place; an item lacking a module or
// sub-tab does nothing; a place without a page is a plain move; a place with a page opens that
// page. _qbReachable tests the command before the place too, so keep the two in step.
QCoro::Task<void> RetailShellCommands::_qbPickNow(QbItem item)
{
    if (!m_shell) {
        co_return;
    }
    if (item.command) {
        co_await _qbCommand(*item.command, true);
        co_return;
    }
    if (!item.module || !item.subTab) {
        co_return;
    }
    const RetailModule module = *item.module;
    const QString subTab = *item.subTab;
    if (!item.page) {
        co_await m_shell->goModule(module, subTab);
        co_return;
    }
    const QString page = *item.page;
    // If openHomePage refuses, the condition is false and "home" goes on to open below like
    // another page, by way of _qbOpenDrill.
    if (page == QLatin1String("home") && m_shell->openHomePage()) {
        retailUncoverHome(retailOpeningNav(m_shell->nav(), RetailModule::dashboard,
                                           QStringLiteral("home")));
        co_return;
    }
    const QString title = qbPageTitle(page, item.label);
    co_await _qbOpenDrill(module, subTab, title, qbPage(page, placeholderBuilder(title)),
                          std::nullopt, true, pageHelp(page));
}

// Opens a page known only by its key. The menus supply the module and sub-tab whose rights govern
// it, so a key without a complete host there opens nothing, apart from home, which is tried first.
QCoro::Task<void> RetailShellCommands::_qbOpenPageNow(QString key, QString label)
{
    if (!m_shell) {
        co_return;
    }
    if (key == QLatin1String("home") && m_shell->openHomePage()) {
        retailUncoverHome(retailOpeningNav(m_shell->nav(), RetailModule::dashboard,
                                           QStringLiteral("home")));
        co_return;
    }
    const auto host = qbHostOf(kQbMenus(), key);
    if (!host || !host->module || !host->subTab) {
        co_return;
    }
    // The title comes from the first non-empty of the given label, the host item's label and the
    // key itself. The call below passes false for fromMenu, so whether home gets uncovered depends
    // on what is in front.
    const QString title =
        qbPageTitle(key, !label.isEmpty() ? label : (!host->label.isEmpty() ? host->label : key));
    co_await _qbOpenDrill(*host->module, *host->subTab, title,
                          qbPage(key, placeholderBuilder(title)), std::nullopt, false,
                          pageHelp(key));
}

// Prepares what retailOpenPage needs and leaves the choice of where the page appears to it. It
// passes a rights check, a way to open over home (left empty when home is not available) and a way
// to move the shell to the module and open there. The callbacks hold the shell in a QPointer,
// since they may run after waits.
QCoro::Task<void> RetailShellCommands::_qbOpenDrill(RetailModule module, QString subTab,
                                                    QString title,
                                                    std::function<QWidget*()> builder,
                                                    std::optional<QString> action, bool fromMenu,
                                                    std::optional<QString> help)
{
    QPointer<RetailShell> shell = m_shell;
    if (!shell) {
        co_return;
    }
    RetailDrillPage page(title, std::move(builder), help);
    // A menu pick uncovers home whatever is in front. Other openings do so only if home is not in
    // front at this moment; the value is fixed here, before the rights questions can change the
    // screen.
    const bool uncover = fromMenu || !shell->homeInFront();
    // The checks are asked once; a refusal keeps the page from opening anywhere.
    auto refused = std::make_shared<bool>(false);
    // The refused flag is shared through a pointer because this callback writes it and the home
    // callback reads it. Copies captured by value would drift apart, and home could open after a
    // refusal.
    std::function<QCoro::Task<bool>()> mayOpen = [shell, module, subTab, action,
                                                  refused]() -> QCoro::Task<bool> {
        if (!shell) {
            *refused = true;
            co_return false;
        }
        // The dashboard's "overview" is checked under the right of "home": (dashboard, "overview")
        // is asked as (dashboard, "home"), while (purchases, "purchase_returns") is asked
        // unchanged. The action check further down still uses the sub-tab as it was passed in.
        const bool overview = module == RetailModule::dashboard
                              && subTab == QLatin1String("overview");
        const RetailModule checkModule = overview ? RetailModule::dashboard : module;
        const QString checkSubTab = overview ? QStringLiteral("home") : subTab;
        bool ok = co_await shell->mayOpen(checkModule, checkSubTab);
        // The right to the action is asked only once the place itself is granted, so a user who
        // may not enter sees one refusal and not two.
        if (ok && shell && action) {
            const QPointer<QWidget> context(shell.data());
            ok = co_await BooksAccess::instance().ensureAction(context, module, subTab, *action);
        }
        // A shell that went away during the questions counts as a refusal. The flag is written on
        // success too, so a later pass replaces an earlier refusal.
        const bool passed = ok && shell;
        *refused = !passed;
        co_return passed;
    };
    std::function<RetailNavState*()> home;
    // An empty function tells retailOpenPage that there is no home to open over. When the function
    // is set it can still return null, after a refusal or when the home page does not open.
    if (shell->homeAvailable()) {
        home = [shell, refused]() -> RetailNavState* {
            if (!shell || *refused || !shell->openHomePage()) {
                return nullptr;
            }
            return shell->nav();
        };
    }
    std::function<QCoro::Task<RetailNavState*>()> openingNav =
        [shell, module, subTab, mayOpen]() -> QCoro::Task<RetailNavState*> {
        RetailNavState* none = nullptr;
        if (!shell) {
            co_return none;
        }
        // This path runs the same check as the others before it moves, so a refused page does not
        // leave the user on another sub-tab.
        const bool passed = co_await mayOpen();
        if (!passed || !shell) {
            co_return none;
        }
        co_await shell->goModule(module, subTab);
        // goModule returns nothing, so the only sign of a move that was stopped is where the
        // navigation stands afterwards. Without this comparison the page would open in a place the
        // user did not reach.
        if (!shell || shell->nav()->module() != module || shell->nav()->subTabId() != subTab) {
            co_return none;
        }
        RetailNavState* state = retailOpeningNav(shell->nav(), module, subTab);
        co_return state;
    };
    co_await retailOpenPage(module, subTab, page, uncover, mayOpen, home, openingNav);
}

// ---- commands ---------------------------------------------------------------------------------

QCoro::Task<void> RetailShellCommands::_qbCommand(QString command, bool fromMenu)
{
    // Runs one command by its id. The order of the first branches matters: "window:" ids carry a
    // variable part, and "general_entry" without home has to be caught before the form table,
    // which contains it as well. Each branch down to the admin screens returns, and an unknown id
    // falls through the long chain without effect.
    QPointer<RetailShell> shell = m_shell;
    if (!shell) {
        co_return;
    }
    const QPointer<QWidget> context(shell.data());
    // The prefix "window:" is seven characters long, so mid(7) leaves the window's id:
    // "window:abc" focuses "abc".
    if (command.startsWith(QLatin1String("window:"))) {
        RWindowManager::instance().focus(command.mid(7));
        co_return;
    }
    if (command == QLatin1String("customize_favorites")) {
        co_await showCustomizeFavorites(shell);
        co_return;
    }
    // Without a home page the new entry is written on the journal sub-tab itself. The request is
    // made only after the move has succeeded; otherwise the pending flag would stay set and a
    // later take() would start an entry nobody asked for then.
    if (command == QLatin1String("general_entry") && !shell->homeAvailable()) {
        co_await shell->goModule(RetailModule::accounting, QStringLiteral("journal"));
        if (alive() && shell->nav()->module() == RetailModule::accounting
            && shell->nav()->subTabId() == QLatin1String("journal")) {
            JournalEntryRequests::requestNew();
        }
        co_return;
    }
    if (qbFormCommands().contains(command)) {
        co_await _qbOpenForm(qbFormCommands().value(command), fromMenu);
        co_return;
    }
    if (command == QLatin1String("write_cheque") || command == QLatin1String("card_charge")
        || command == QLatin1String("record_deposits")) {
        co_await _bankingForm(command, fromMenu);
        co_return;
    }
    if (command == QLatin1String("transaction_history")
        || command == QLatin1String("transaction_journal")) {
        co_await _oneTransactionReport(command, fromMenu);
        co_return;
    }
    if (command == QLatin1String("create_estimate")) {
        co_await shell->goModule(RetailModule::sales, QStringLiteral("new_estimate"));
        co_return;
    }
    // Each command maps to the permission to ask for and the admin section to open, and the two
    // names can differ. "tax_codes" asks for "pos.admin_taxes" and opens the section "taxes". The
    // section also serves as the title when the page opens over home.
    static const QHash<QString, QPair<QString, QString>> admin{
        {QStringLiteral("users_roles"), {QStringLiteral("pos.admin_users_roles"), QStringLiteral("users_roles")}},
        {QStringLiteral("tax_codes"), {QStringLiteral("pos.admin_taxes"), QStringLiteral("taxes")}},
        {QStringLiteral("payment_methods"), {QStringLiteral("pos.admin_payment_methods"), QStringLiteral("payment_methods")}},
        {QStringLiteral("printer_setup"), {QStringLiteral("pos.printer_setup"), QStringLiteral("printer_setup")}},
        {QStringLiteral("app_settings"), {QStringLiteral("pos.settings"), QStringLiteral("app_settings")}},
    };
    if (admin.contains(command)) {
        const auto entry = admin.value(command);
        co_await _qbAdminScreen(entry.first, placeholderBuilder(entry.second), entry.second);
        co_return;
    }
    if (command == QLatin1String("weighing_scale")) {
        co_await DrawerActions::weighingScale(context);
    } else if (command == QLatin1String("sync_data")) {
        // The rebuild is passed as a callback so that the sync decides when it is due; it tests
        // the shell because that may be long after this call.
        co_await DrawerActions::syncCompanyData(context, [shell] {
            if (shell) {
                shell->rebuild();
            }
        });
    } else if (command == QLatin1String("clear_local_data")) {
        co_await DrawerActions::clearLocalData(context);
    } else if (command == QLatin1String("app_theme")) {
        co_await DrawerActions::appTheme(context);
    } else if (command == QLatin1String("admin")) {
        co_await DrawerActions::admin(context, [shell] {
            if (shell) {
                shell->rebuild();
            }
        });
    } else if (command == QLatin1String("clock_in_out")) {
        clockInOut::showClockInOutDialog(shell);
    } else if (command == QLatin1String("about")) {
        co_await DrawerActions::about(context);
    } else if (command == QLatin1String("cheque_setup")) {
        // The alignment test opens in the viewer; the dialog stays open for the next try.
        const ChequePdfOpener openTest = [](QByteArray bytes) -> QCoro::Task<void> {
            retail_pdf_open::openPdfDocument(bytes, QStringLiteral("Cheque alignment test"));
            co_return;
        };
        co_await showChequeSetupDialog(QPointer<QWidget>(shell), openTest);
    } else if (command == QLatin1String("back_office")) {
        const bool granted = co_await PosPermissions::ensure(shell, QStringLiteral("pos.admin_back_office"));
        // Visibility is tested as well as the grant, since the permission question may have
        // outlasted the shell's time on screen.
        if (granted && alive()) {
            DrawerActions::openPlainPage(shell, QStringLiteral("Web back office"), QString());
        }
    } else if (command == QLatin1String("sign_out")) {
        // Nothing open is thrown away unasked: keeping a window keeps the session.
        const bool left = co_await retailCloseWindowsBeforeLeaving(shell);
        if (left && shell) {
            co_await CommonFunctions::logoutAndNavigateToLogin(context, false);
        }
    } else if (command == QLatin1String("find")) {
        // The active window gets the first chance at Find. The shell-wide shortcuts are tried only
        // if there is no active window or it does not take the action.
        auto& windows = RWindowManager::instance();
        if (windows.hasActive() && windows.dispatch(RetailAction::find)) {
            co_return;
        }
        RetailShortcuts::instance().dispatch(RetailAction::find);
    } else if (command == QLatin1String("memorize")) {
        // Memorize looks for a handler in three steps: the active window's own key table, then the
        // shell-wide shortcuts, then a message telling the user what to open first. A window
        // without a handler is not an error and simply passes the command on.
        if (RWindowEntry* active = RWindowManager::instance().active()) {
            const auto handler = active->keys.value(RetailAction::memorize);
            if (handler) {
                handler();
                co_return;
            }
        }
        if (!RetailShortcuts::instance().dispatch(RetailAction::memorize)) {
            snack(QStringLiteral("Open a transaction first — a bill, cheque, invoice, sales "
                                 "receipt, deposit or General Journal — then memorize it."),
                  std::chrono::seconds(4));
        }
    } else if (command == QLatin1String("palette")) {
        _openPalette();
    } else if (command == QLatin1String("view_one")) {
        RetailWindowMode::set(false);
    } else if (command == QLatin1String("view_multiple")) {
        RetailWindowMode::set(true);
    } else if (command == QLatin1String("stretch_monitors")) {
        // The command is a toggle, so the new value is the opposite of the one read here.
        auto& stretch = SecondScreenStretch::instance();
        const bool on = !stretch.enabled();
        co_await stretch.set(on);
    } else if (command == QLatin1String("check_updates")) {
        co_await checkForUpdatesNow(shell);
    } else if (command == QLatin1String("switch_company")) {
        co_await showSwitchCompany(shell);
    } else if (command == QLatin1String("close_all")) {
        co_await closeAllWindowsAsking(shell);
    } else if (command == QLatin1String("tile_vertical")
               || command == QLatin1String("tile_horizontal")
               || command == QLatin1String("cascade")) {
        // The command id is passed on unchanged as the name of the arrangement, so renaming one of
        // these commands also means changing what arrange() accepts.
        RWindowManager::instance().arrange(command);
    } else if (command == QLatin1String("team_chat") || command == QLatin1String("ilvy")) {
        DrawerActions::openPlainPage(shell,
                                     command == QLatin1String("ilvy") ? QStringLiteral("Ilvy")
                                                                      : QStringLiteral("Team Chat"),
                                     QString());
    } else if (command == QLatin1String("help")) {
        if (auto* help = RetailShellHelp::of(shell)) {
            help->_openHelp();
        }
    } else if (command == QLatin1String("knowledgebase")) {
        if (auto* help = RetailShellHelp::of(shell)) {
            co_await help->_openKnowledgebase(std::nullopt, std::nullopt, fromMenu);
        }
    } else if (command == QLatin1String("fit_home_page") && m_extraCommand) {
        // Fitting the home page belongs to the home page; it installs its toggle here.
        m_extraCommand(command, fromMenu);
    }
    // Anything else does nothing.
}

QCoro::Task<void> RetailShellCommands::_qbOpenForm(QbFormCommand form, bool fromMenu)
{
    // The form arrives by value, so the coroutine keeps its own copy of the builder and strings
    // while it waits. Rights and placement are left to _qbOpenDrill.
    co_await _qbOpenDrill(form.module, form.subTab, form.title, form.builder, form.action,
                          fromMenu, std::nullopt);
}

// Without a home page this is a plain move, and goModule makes the checks. With one, the form
// opens over home without any move, so both the place and the action have to be checked here
// first.
QCoro::Task<void> RetailShellCommands::_bankingForm(QString command, bool fromMenu)
{
    QPointer<RetailShell> shell = m_shell;
    if (!shell) {
        co_return;
    }
    const QString subTab = subTabOfBanking(command);
    if (!shell->homeAvailable()) {
        co_await shell->goModule(RetailModule::accounting, subTab);
        co_return;
    }
    const bool may = co_await shell->mayOpen(RetailModule::accounting, subTab);
    if (!may || !alive()) {
        co_return;
    }
    const QPointer<QWidget> context(shell.data());
    // Deposits ask for the "bank" right, while cheques and card charges ask for "create". The flag
    // picks the title below as well.
    const bool deposits = command == QLatin1String("record_deposits");
    const QString action = deposits ? QStringLiteral("bank") : QStringLiteral("create");
    const bool granted =
        co_await BooksAccess::instance().ensureAction(context, RetailModule::accounting, subTab, action);
    if (!granted || !alive()) {
        co_return;
    }
    const QString title = deposits ? QStringLiteral("Make Deposits")
                          : command == QLatin1String("write_cheque")
                              ? QStringLiteral("Write Cheques")
                              : QStringLiteral("Enter Credit Card Charges");
    shell->openOverHome(title, placeholderBuilder(title), fromMenu);
}

QCoro::Task<void> RetailShellCommands::_oneTransactionReport(QString command, bool fromMenu)
{
    QPointer<RetailShell> shell = m_shell;
    if (!shell) {
        co_return;
    }
    const QString title = command == QLatin1String("transaction_history")
                              ? QStringLiteral("Transaction History")
                              : QStringLiteral("Transaction Journal");
    std::optional<QString> answer;
    // An installed m_askNumber replaces the dialog, which lets the command run without a modal
    // window.
    if (m_askNumber) {
        answer = co_await m_askNumber(title);
    } else {
        answer = co_await askDocumentNumber(QPointer<QWidget>(shell.data()), title);
    }
    if (!answer || answer->trimmed().isEmpty() || !shell) {
        co_return;
    }
    // The text is trimmed here too because an installed m_askNumber may return it as typed. " 1042
    // " becomes "1042", and the page is titled "Transaction History · 1042".
    const QString ref = answer->trimmed();
    const QString pageTitle = title + QStringLiteral(" · ") + ref;
    std::optional<ReportInfo> entry = ReportCentreCache::instance().find(command);
    // The report may not be in the cache. A minimal entry is then made up from the command id and
    // title, with no date range, as the report is about one document and not a period.
    if (!entry) {
        entry = ReportInfo();
        entry->id = command;
        entry->name = title;
        entry->category = QStringLiteral("Accountant & Taxes");
        entry->group = QStringLiteral("One Transaction");
        entry->dateMode = ReportDateMode::none;
    }
    const ReportInfo info = *entry;
    // The entry and the reference are captured by value because the viewer is built later, after
    // this coroutine may have finished.
    std::function<QWidget*()> builder = [info, ref] {
        return new ReportViewer(info, QJsonObject{{QStringLiteral("ref"), ref}});
    };
    if (shell->homeAvailable()) {
        shell->openOverHome(pageTitle, builder, fromMenu);
        co_return;
    }
    co_await _qbOpenDrill(RetailModule::reports, QStringLiteral("report_centre"), pageTitle,
                          builder, std::nullopt, fromMenu, std::nullopt);
}

// The permission is asked before either way of opening. The admin screen is preferred; only if
// openBooksAdmin returns false does the passed-in screen open over home, with the section name as
// its title.
QCoro::Task<void> RetailShellCommands::_qbAdminScreen(QString key, std::function<QWidget*()> screen,
                                                      QString section)
{
    QPointer<RetailShell> shell = m_shell;
    if (!shell) {
        co_return;
    }
    const bool granted = co_await PosPermissions::ensure(shell, key);
    if (!granted || !alive()) {
        co_return;
    }
    if (!shell->openBooksAdmin(section)) {
        shell->openOverHome(section, std::move(screen), true);
    }
}

// ---- what is offered --------------------------------------------------------------------------

bool RetailShellCommands::_qbCanOpen(RetailModule module, const QString& subTab) const
{
    // Both the module and the sub-tab must be visible to this user. Without a shell the answer is
    // no, so commands tied to a place disappear with it.
    return m_shell && m_shell->visibleModules().contains(module)
           && m_shell->visibleSubTabs(module).contains(subTab);
}

// Commands tied to a place are offered only when that place can be opened, and the window
// arrangements only in multiple-window mode. An id not tested here counts as visible, so a new
// command that needs a right must get its own branch.
bool RetailShellCommands::_qbCommandVisible(const QString& command) const
{
    auto can = [this](RetailModule m, const char* sub) { return _qbCanOpen(m, QLatin1String(sub)); };
    if (command == QLatin1String("general_entry")) {
        return can(RetailModule::accounting, "journal");
    }
    if (command == QLatin1String("vendor_credit")) {
        return can(RetailModule::purchases, "purchase_returns");
    }
    if (command == QLatin1String("write_cheque") || command == QLatin1String("cheque_setup")) {
        return can(RetailModule::accounting, "write_checks");
    }
    if (command == QLatin1String("weighing_scale")) {
        return m_scaleEnabled || (m_shell && m_shell->scaleEnabled());
    }
    if (command == QLatin1String("card_charge")) {
        return can(RetailModule::accounting, "credit_card_charges");
    }
    if (command == QLatin1String("record_deposits")) {
        return can(RetailModule::accounting, "deposits");
    }
    if (command == QLatin1String("credit_memo")) {
        return can(RetailModule::sales, "credit_notes");
    }
    if (command == QLatin1String("finance_charges")) {
        return can(RetailModule::accounting, "statements");
    }
    if (command == QLatin1String("create_estimate")) {
        // Both places must be visible: a user who sees "quotations" but not "new_invoice" is not
        // offered the command.
        return can(RetailModule::sales, "quotations") && can(RetailModule::sales, "new_invoice");
    }
    if (command == QLatin1String("currency_list")) {
        return can(RetailModule::accounting, "foreign_currency");
    }
    if (command == QLatin1String("close_all") || command == QLatin1String("tile_vertical")
        || command == QLatin1String("tile_horizontal") || command == QLatin1String("cascade")) {
        return RetailWindowMode::multiple();
    }
    return true;
}

// A submenu is reachable as soon as one entry below it is, at any depth, and its own command or
// place is then ignored. An entry with neither a command nor a complete place is not reachable,
// which matches _qbPickNow doing nothing for it.
bool RetailShellCommands::_qbReachable(const QbItem& item) const
{
    if (!item.children.isEmpty()) {
        for (const QbItem& child : item.children) {
            if (_qbReachable(child)) {
                return true;
            }
        }
        return false;
    }
    if (item.command) {
        return _qbCommandVisible(*item.command);
    }
    if (!item.module || !item.subTab) {
        return false;
    }
    return m_shell && m_shell->visibleModules().contains(*item.module)
           && _qbCanOpen(*item.module, *item.subTab);
}

// ---- palette and quick actions ----------------------------------------------------------------

void RetailShellCommands::_openPalette()
{
    // An installed opener takes the place of the real palette. The leading :: in the other branch
    // is needed: without it the name would find this method and not the free function.
    if (m_paletteOpener) {
        m_paletteOpener();
    } else if (m_shell) {
        ::_openPalette(m_shell);
    }
}

// Runs one quick action at a time. A second request while the first is still waiting on a dialog
// or a rights check is dropped, not queued.
QCoro::Task<void> RetailShellCommands::_runQuick(QString actionId)
{
    if (m_quickBusy || !m_shell) {
        co_return;
    }
    m_quickBusy = true;
    QPointer<RetailShellCommands> self(this);
    // The flag is released by a destructor so that it is cleared however the coroutine ends, by
    // return or by exception. The owner is held in a QPointer because the commands object may be
    // deleted before the coroutine's frame is.
    struct Release {
        QPointer<RetailShellCommands> owner;
        ~Release()
        {
            if (owner) {
                owner->m_quickBusy = false;
            }
        }
    } release{self};
    // This id is handled before an installed m_quickRunner is consulted, so such a runner does not
    // see it.
    if (actionId == QLatin1String("chart_of_accounts")) {
        co_await m_shell->goModule(RetailModule::accounting, QStringLiteral("coa"));
    } else if (m_quickRunner) {
        co_await m_quickRunner(actionId);
    } else {
        // The action is copied out of the list because it is used across a wait. An id that is not
        // among the active actions leaves the optional empty and nothing runs; if an id appeared
        // twice, the later entry would be used.
        std::optional<QuickAction> action;
        for (const QuickAction& a : activeQuickActions()) {
            if (a.id == actionId) {
                action = a;
            }
        }
        QPointer<RetailShell> shell = m_shell;
        if (action && shell) {
            QuickKeys::MayOpen mayOpen = [shell](RetailModule m, QString sub) -> QCoro::Task<bool> {
                bool ok = false;
                if (shell) {
                    ok = co_await shell->mayOpen(m, sub);
                }
                co_return ok;
            };
            QuickAction chosen = *action;
            co_await QuickKeys::run(shell, shell->nav(), chosen, mayOpen);
        }
    }
}

// ---- New and Clear ----------------------------------------------------------------------------

QCoro::Task<int> RetailShellCommands::countLines(RetailCheckout* slot)
{
    // The slot must not be null. An installed m_lineCounter gives the number instead of the cart,
    // and a failure while reading the lines counts as 0, so the callers go on as if the slot were
    // empty.
    int count = 0;
    if (m_lineCounter) {
        count = co_await m_lineCounter(slot);
        co_return count;
    }
    try {
        const QList<RetailLine> lines = co_await slot->lines();
        count = int(lines.size());
    } catch (...) {
        count = 0;
    }
    co_return count;
}

// Empties the document at hand and moves to a fresh one. A given sub-tab names the document to
// start, as New does; without one the target follows from where the user is. Sales works on a
// checkout slot, while other modules drop the purchase document being edited. Both then raise the
// session, restart the workspace of the window concerned, move the navigation and show the
// message.
QCoro::Task<void> RetailShellCommands::_clearSession(std::optional<QString> subTab, bool quotation)
{
    QPointer<RetailShell> shell = m_shell;
    if (!shell) {
        co_return;
    }
    RetailNavState* nav = shell->nav();
    const RetailModule module = nav->module();
    const auto target = newDocumentFor(module, nav->subTabId());
    // Only a document editor names what is ready after clearing.
    const bool hasTarget = subTab.has_value() || (target && target->editor);
    // The explicit sub-tab wins, then the target known for the current place, then "new_invoice".
    // hasTarget is kept separately because the last fallback is only a default and must not be
    // named as ready.
    const QString targetSub = subTab ? *subTab : target ? target->subTabId : QStringLiteral("new_invoice");

    if (module != RetailModule::sales) {
        // Nothing open is thrown away unasked: an open purchase document asks first.
        if (RetailPurchaseEditing::instance().current()) {
            // An installed question replaces the standard dialog. A refusal returns before
            // anything has been changed.
            auto ask = RWindowManager::instance().discardQuestion();
            const bool discard = ask ? co_await ask(shell, QStringLiteral("Leaving it now discards the changes."))
                                     : co_await confirmDiscardChanges(shell);
            if (!discard || !shell) {
                co_return;
            }
        }
        // The editing state is dropped before the rebuild, so that the rebuilt pages no longer
        // find the old document.
        RetailPurchaseEditing::instance().clear();
        bumpSession();
        if (RWindowEntry* active = RWindowManager::instance().active()) {
            if (RetailNavState* state = _pageNavs().value(active->id)) {
                state->restartWorkspace();
            }
        }
        nav->go(module, targetSub);
        if (alive()) {
            snack(_clearedMessage(RetailShell::businessHasBooks(), QString(),
                                  hasTarget ? std::optional<QString>(_newDocumentName(targetSub))
                                            : std::nullopt),
                  std::chrono::seconds(2), kClearedGreen);
        }
        co_return;
    }

    // Without a sub-tab the live checkout is cleared, whatever document it holds. A named sub-tab
    // has its own slot, which is switched to first so that the clearing hits that one.
    RetailCheckout* slot = &RetailCheckout::instance();
    if (subTab) {
        const QString key = targetSub == QLatin1String("new_sales_order") ? RetailCheckout::kNewSalesOrder
                            : targetSub == QLatin1String("new_estimate")  ? RetailCheckout::kNewEstimate
                                                                          : RetailCheckout::kNewInvoice;
        slot = co_await RetailCheckout::useSlot(key);
    }
    if (!shell || !slot) {
        co_return;
    }
    // The lines are counted before the reset because both the message and the audit record depend
    // on the number.
    const int lines = co_await countLines(slot);
    if (!shell) {
        co_return;
    }
    QString detail;
    // The first match wins, and the line count is mentioned only if the slot holds no known
    // document. An edited invoice with 3 lines is reported as unchanged on the server, while a
    // plain new sale with 3 lines reads "3 line(s) cleared".
    if (slot->editingInvoice()) {
        detail = QStringLiteral("Invoice ") + slot->editingInvoice()->ref
                 + QStringLiteral(" is unchanged on the server");
    } else if (slot->resumedHeldSale) {
        detail = QStringLiteral("Held sale ") + slot->resumedHeldSale->ref
                 + QStringLiteral(" is still under Sales › Held");
    } else if (slot->editingQuotation) {
        detail = QStringLiteral("Quotation ") + slot->editingQuotation->ref
                 + QStringLiteral(" is unchanged");
    } else if (slot->fulfillingSalesOrder) {
        detail = QStringLiteral("Order ") + slot->fulfillingSalesOrder->ref
                 + QStringLiteral(" keeps its outstanding quantities");
    } else if (lines > 0) {
        detail = QString::number(lines) + QStringLiteral(" line(s) cleared");
    }
    if (lines > 0) {
        // The cart's audit record notes the cleared lines; a failure there does not stop Clear.
        try {
            co_await CartRuntime::service().recordCartClearedForAudit();
        } catch (...) {
        }
        if (!shell) {
            co_return;
        }
    }
    // The key is read ahead of the reset so that the window restarted below is the one the slot
    // belonged to before its state was cleared.
    const std::optional<QString> slotKey = slot->slotKey();
    co_await slot->resetSaleState();
    if (!shell) {
        co_return;
    }
    // This is set after the reset so that the reset cannot undo it.
    slot->quotationDraft = quotation || targetSub == QLatin1String("new_estimate");
    bumpSession();
    // A slot without a key falls back to the target sub-tab. If no page window has that id, the
    // lookup gives null and only the main navigation moves.
    const QString windowSub = slotKey.value_or(targetSub);
    if (RetailNavState* state = _pageNavs().value(retailPageWindowId(RetailModule::sales, windowSub))) {
        state->restartWorkspace();
    }
    nav->go(RetailModule::sales, targetSub);
    if (alive()) {
        // The quotation flag overrides the sub-tab's own noun, so "new_estimate" is announced as
        // "quotation" when the flag is set and as "estimate" otherwise.
        const QString noun = quotation ? QStringLiteral("quotation") : _newDocumentName(targetSub);
        snack(_clearedMessage(RetailShell::businessHasBooks(), detail, noun), std::chrono::seconds(2),
              kClearedGreen);
    }
}

// Starts a new document of the kind that fits the current place. Sales looks at the target's
// checkout slot and ends in _clearSession; other editors ask their page whether it holds work;
// places without an editor ask only about the active window. The question comes before the rights
// check, and the document is cleared only after both, so a refusal leaves the work in place.
QCoro::Task<void> RetailShellCommands::_newInCurrentModule()
{
    QPointer<RetailShell> shell = m_shell;
    if (!shell) {
        co_return;
    }
    RetailNavState* nav = shell->nav();
    const RetailModule module = nav->module();
    // The lambda is itself a coroutine and reads its captured shell while running, so the lambda
    // object has to outlive the wait. It does, because it is a local of this coroutine and both
    // uses are awaited here.
    auto ask = [shell](QString detail) -> QCoro::Task<bool> {
        auto question = RWindowManager::instance().discardQuestion();
        const bool yes = question ? co_await question(shell, detail)
                                  : co_await confirmDiscardChanges(shell, detail);
        co_return yes;
    };
    if (module == RetailModule::sales) {
        RetailCheckout& live = RetailCheckout::instance();
        // A quotation counts whether it is a new draft or an existing one being edited.
        // newDocumentFor is told, so that New can follow the kind of document being written.
        const bool writingQuotation = live.quotationDraft || live.editingQuotation.has_value();
        const auto target = newDocumentFor(module, nav->subTabId(), writingQuotation);
        const QString targetSub = target ? target->subTabId : QStringLiteral("new_invoice");
        const QString key = targetSub == QLatin1String("new_sales_order") ? RetailCheckout::kNewSalesOrder
                            : targetSub == QLatin1String("new_estimate")  ? RetailCheckout::kNewEstimate
                                                                          : RetailCheckout::kNewInvoice;
        // The lines are counted in the slot the new document will use, which need not be the one
        // on show. With 0 lines there New goes straight to the rights check; with 1 or more it
        // asks first, naming the kind of document that would be lost.
        RetailCheckout& slot = RetailCheckout::slot(key);
        if (!slot.editingInvoice()) {
            const int lines = co_await countLines(&slot);
            if (!shell) {
                co_return;
            }
            if (lines > 0) {
                const QString detail =
                    targetSub == QLatin1String("new_sales_order")
                        ? QStringLiteral("Starting a new one discards the sales order being written.")
                    : targetSub == QLatin1String("new_estimate")
                        ? QStringLiteral("Starting a new one discards the estimate being written.")
                        : QStringLiteral("Starting a new one discards the invoice being written in New Invoice.");
                const bool discard = co_await ask(detail);
                if (!discard || !shell) {
                    co_return;
                }
            }
        }
        // The right is checked before _clearSession, which does not ask for it itself, so the slot
        // stays untouched when the user may not open the target.
        const bool may = co_await shell->mayOpen(RetailModule::sales, targetSub);
        if (!may || !shell) {
            co_return;
        }
        co_await _clearSession(targetSub, target && target->quotation);
        co_return;
    }
    const auto target = newDocumentFor(module, nav->subTabId());
    if (target && target->editor) {
        if (retailPageHoldsWork(module, target->subTabId)) {
            const bool discard = co_await ask(QStringLiteral("Starting a new one discards the one being written."));
            if (!discard || !shell) {
                co_return;
            }
        }
        if (!alive()) {
            co_return;
        }
        const bool may = co_await shell->mayOpen(module, target->subTabId);
        if (!may || !shell) {
            co_return;
        }
        // The order matters: the old document is dropped, the shell rebuilds without it, the move
        // is made, and only then is the page's own workspace restarted, if it has a window.
        RetailPurchaseEditing::instance().clear();
        bumpSession();
        co_await shell->goSubTab(target->subTabId);
        if (RetailNavState* state = _pageNavs().value(retailPageWindowId(module, target->subTabId))) {
            state->restartWorkspace();
        }
        co_return;
    }
    if (RWindowEntry* active = RWindowManager::instance().active(); active && active->isDirty()) {
        // The id is kept instead of the pointer, because the window may be closed while the
        // question is open. The entry is looked up again by this id afterwards, and nothing
        // happens if it is gone.
        const QString id = active->id;
        auto question = RWindowManager::instance().discardQuestion();
        const bool discard = question ? co_await question(shell, QStringLiteral("Leaving it now discards the changes."))
                                      : co_await confirmDiscardChanges(shell);
        if (!discard) {
            co_return;
        }
        for (const auto& entry : RWindowManager::instance().windows()) {
            if (entry->id == id) {
                entry->unsavedWork.reset();
            }
        }
    }
    // Without a target there is no document to start in this place, so the command ends here.
    if (!alive() || !target) {
        co_return;
    }
    const bool may = co_await shell->mayOpen(module, target->subTabId);
    if (may && shell) {
        co_await shell->goSubTab(target->subTabId);
    }
}

// Brings back the windows of work restored from the last run. It does so only when invoices are
// edited in their own windows; otherwise it returns early and the new documents are not reopened
// here either.
QCoro::Task<void> RetailShellCommands::_reopenRestoredInvoices()
{
    QPointer<RetailShell> shell = m_shell;
    if (!shell || !RetailCheckout::perInvoiceWindows()) {
        co_return;
    }
    QStringList refs;
    for (const QString& id : RetailCheckout::openEditDocs()) {
        RetailCheckout& slot = RetailCheckout::slot(RetailCheckout::editSlotKey(id));
        // A document listed as open whose slot holds no invoice is skipped, so it gets neither a
        // window nor a mention in the message.
        if (slot.editingInvoice()) {
            openRetailPage(RetailModule::sales, RetailCheckout::kEditInvoice, id);
            const QString ref = slot.editingInvoice()->ref;
            // An invoice without a reference is named by its id, so that the message has no blank
            // in its list.
            refs << (ref.isEmpty() ? id : ref);
        }
    }
    const QStringList nouns = reopenRestoredNewDocuments();
    // The message is left out when nothing came back, as _restoredMessage would give an empty
    // text.
    if (!shell || (refs.isEmpty() && nouns.isEmpty())) {
        co_return;
    }
    snack(_restoredMessage(refs, nouns), std::chrono::seconds(5));
}
