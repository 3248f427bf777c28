/*
 * Holds two lists of quick actions, finds entries in them by key, by place or by typed words, and
 * opens what a chosen action stands for. The palette dialog filters menu entries, actions and
 * modules by one text and hands the pick to callbacks, which come from installed runners or else
 * from fallbacks that lead to QuickKeys::run. That method moves the shell or shows a screen in a
 * tool window, at times after asking for a contact or an item. The item lookup searches an index
 * in memory while the catalogue's changes can be counted, and the database otherwise. The guard
 * count, the open palette, the runners and the index are shared by the whole process.
 */
#include "retail/quick_keys.h"

#include "Local_db/local_db.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/reports/report_party_picker.h"
#include "retail/reports/report_viewer.h"
#include "retail/retail_nav_hooks.h"
#include "retail/retail_shell.h"
#include "retail/retail_shell_nav.h"
#include "retail/retail_workspace.h"
#include "retail/services/search_match.h"
#include "retail/widgets/r_movable_dialog.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Builds one entry from literals. The texts go through fromUtf8 because the icons lie outside
// ASCII. The key must be given in upper case, since quickActionFor raises the pressed key before
// it compares.
QuickAction action(const char* id, const char* title, const char* hint, const char* icon, char key,
                   bool shift, RetailModule module, const char* subTab, const char* keywords)
{
    QuickAction a;
    a.id = QString::fromUtf8(id);
    a.title = QString::fromUtf8(title);
    a.hint = QString::fromUtf8(hint);
    a.icon = QString::fromUtf8(icon);
    a.key = QChar::fromLatin1(key);
    a.shift = shift;
    a.module = module;
    a.subTab = QString::fromUtf8(subTab);
    a.keywords = QString::fromUtf8(keywords);
    return a;
}

using M = RetailModule;

// The eleven actions both lists share, with the keys of the general list.
QList<QuickAction> sharedActions(bool books)
{
    // The order here is the order shown and the order in which a first match is taken. A letter
    // may stand twice only with different shift flags, as B does for money_to_collect and
    // bills_to_pay. The books flag changes nothing but the letter of the two ledgers: J when set,
    // L otherwise.
    return {
        action("customer_ledger", "Customer ledger & balance",
               "What a customer owes, and every invoice and payment behind it", "👤", books ? 'J' : 'L',
               false, M::contacts, "customers", "owe owes balance due statement account history"),
        action("supplier_ledger", "Supplier ledger & balance",
               "What you owe a supplier, and the bills and payments behind it", "🏭", books ? 'J' : 'L',
               true, M::contacts, "suppliers", "vendor owe balance bills payable"),
        action("money_to_collect", "Money to collect", "Every customer balance, by when it is due", "📥",
               'B', false, M::reports, "report_centre",
               "receivable receivables due overdue balances aging"),
        action("bills_to_pay", "Bills to pay", "Every supplier bill, by when it is due", "📤", 'B', true,
               M::reports, "report_centre", "payable payables due overdue suppliers aging"),
        action("chart_of_accounts", "Chart of accounts", "Every account and its balance", "📒", 'A',
               false, M::accounting, "coa", "coa accounts"),
        action("general_ledger", "General ledger", "Every entry, account by account", "📚", 'G', false,
               M::accounting, "general_ledger", "gl entries"),
        action("trial_balance", "Trial balance", "Debits and credits, account by account", "⚖",
               'T', true, M::accounting, "trial_balance", "tb"),
        action("profit_loss", "Profit & loss", "Earnings: income less expenses", "📈", 'E',
               true, M::accounting, "profit_loss", "p&l pl income statement earnings"),
        action("journal", "Journal", "Every journal entry, with its lines", "📓", 'G',
               true, M::accounting, "journal", "journal entries je"),
        action("item_lookup", "Item lookup", "Stock on hand, price and history for any item", "🔎",
               'I', true, M::inventory, "products", "product stock price sku barcode quantity"),
        action("todays_takings", "Today's takings", "What came in today, by payment method", "💵",
               'D', true, M::reports, "report_centre",
               "daily cash card sales today register"),
    };
}

// The number of live QuickKeys::Guard objects. As a count, not a flag, it lets guards overlap: the
// end of one does not cancel another.
int g_guard = 0;

// Turns null by itself when the dialog is destroyed, and that lets _openPalette open the next one.
QPointer<CommandPalette> g_palette;

// The runners count only while the owner lives. Once it is destroyed the pointer is null, and a
// newly opened palette gets the fallbacks instead.
struct RunnerSlot {
    QPointer<QObject> owner;
    PaletteRunners runners;
};
RunnerSlot& runnerSlot()
{
    static RunnerSlot slot;
    return slot;
}

// Both "Find…" and "Find..." become "Find". The palette uses the result for display, for matching
// and for spotting duplicates.
QString withoutEllipsis(QString text)
{
    return text.remove(QChar(0x2026)).remove(QStringLiteral("...")).trimmed();
}

} // namespace

// Gives a text such as "Ctrl B" or "Ctrl Shift B", used as the key cap in the palette and as the
// label of a ribbon tab.
QString QuickAction::keyLabel() const
{
    return (shift ? QStringLiteral("Ctrl Shift ") : QStringLiteral("Ctrl ")) + QString(key).toUpper();
}

const QList<QuickAction>& activeQuickActions()
{
    // Built on first use and unchanged afterwards, so a returned reference stays valid. The four
    // entries written here come before the eleven shared ones, and search results keep that order.
    static const QList<QuickAction> list = [] {
        QList<QuickAction> l{
            action("create_invoice", "Create Invoices", "A new invoice for a customer", "🧾", 'I',
                   false, M::sales, "new_invoice", "invoice new sale customer"),
            action("write_cheques", "Write Cheques", "Pay by cheque, straight to an expense account",
                   "✍", 'W', false, M::accounting, "write_checks", "cheque check write pay expense"),
            action("use_register", "Use Register", "An account with its running balance", "📑", 'R',
                   false, M::accounting, "registers", "register account running balance"),
            action("memorized_list", "Memorized Transaction List", "Transactions that repeat", "🔁",
                   'T', false, M::accounting, "recurring", "memorized memorize recurring repeat"),
        };
        l += sharedActions(true);
        return l;
    }();
    return list;
}

const QList<QuickAction>& generalQuickActions()
{
    static const QList<QuickAction> list = sharedActions(false);
    return list;
}

// Finds the actions whose title, hint and keywords together contain every typed word, in any order
// and also inside longer words. "owe supp" gives just the supplier ledger, whose hint holds "owe"
// and whose title holds "Supplier". Blank text gives the whole list.
QList<QuickAction> searchQuickActions(const QString& text)
{
    const QStringList words =
        text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return activeQuickActions();
    }
    QList<QuickAction> out;
    for (const QuickAction& a : activeQuickActions()) {
        // The blanks between the parts keep a typed word from matching across the end of one and
        // the start of the next.
        const QString hay = (a.title + QLatin1Char(' ') + a.hint + QLatin1Char(' ') + a.keywords).toLower();
        bool all = true;
        for (const QString& w : words) {
            if (!hay.contains(w)) {
                all = false;
                break;
            }
        }
        if (all) {
            out.append(a);
        }
    }
    return out;
}

// Looks up the action of a pressed key, given in either case. The focus matters for A alone: in a
// text field Ctrl A gives nothing, which leaves it to the field for selecting its text, while with
// Shift it gives the chart of accounts there too.
std::optional<QuickAction> quickActionFor(QChar key, bool inTextField, bool shift)
{
    const QChar k = key.toUpper();
    // A is settled here and does not reach the loop below, which takes no account of inTextField.
    if (k == QLatin1Char('A')) {
        if (!shift && inTextField) {
            return std::nullopt;
        }
        for (const QuickAction& a : generalQuickActions()) {
            if (a.id == QLatin1String("chart_of_accounts")) {
                return a;
            }
        }
        return std::nullopt;
    }
    for (const QuickAction& a : activeQuickActions()) {
        if (a.key == k && a.shift == shift) {
            return a;
        }
    }
    return std::nullopt;
}

// Climbs from the focused widget through its parents, since the focus may sit on an inner part of
// an editor. The first editor met decides, so a read-only line or text edit ends the climb with
// false. Without any focus the answer is false.
bool focusInTextField()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* le = qobject_cast<QLineEdit*>(w)) {
            return !le->isReadOnly();
        }
        if (auto* te = qobject_cast<QTextEdit*>(w)) {
            return !te->isReadOnly();
        }
        if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
            return !pe->isReadOnly();
        }
        if (qobject_cast<QAbstractSpinBox*>(w)) {
            return true;
        }
        // A combo box that is not editable takes no typed text, so the climb goes on to its
        // parents.
        if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->isEditable()) {
            return true;
        }
    }
    return false;
}

// Gives the key label for a ribbon tab, for example "Ctrl I" for new_invoice in the sales module,
// and none when no action leads to the tab.
std::optional<QString> ribbonQuickKeys(RetailModule module, const QString& subTab)
{
    for (const QuickAction& a : activeQuickActions()) {
        // The report centre carries three reports; its key would name only one of them.
        if (a.module == module && a.subTab == subTab && a.subTab != QLatin1String("report_centre")) {
            return a.keyLabel();
        }
    }
    return std::nullopt;
}

// ---- QuickKeys ----

int QuickKeys::guardCount()
{
    return g_guard;
}

QuickKeys::Guard::Guard()
{
    ++g_guard;
}

QuickKeys::Guard::~Guard()
{
    --g_guard;
}

namespace {

// True while the window manager has at least one layer. QuickKeys::window then completes as soon
// as its window is open; otherwise it holds a guard and waits until the window is done.
bool windowed()
{
    return RWindowManager::instance().layers() > 0;
}

// The screen of a module place, as the workspace builds it.
QWidget* placeScreen(RetailModule module, const QString& subTab, RetailNavState* nav)
{
    return RetailWorkspace::screenFor(RetailWorkspace::_tabScreen(module, subTab, std::nullopt), nav);
}

// The preference "customer_id" when it reads as a whole number.
std::optional<qint64> registerCustomerId()
{
    const PreferenceStore& prefs = platform::preferences();
    // The preference may be stored as a number or as text. A number is taken as it is, and text
    // such as " 42 " is read as 42.
    if (const auto n = prefs.getInt(QStringLiteral("customer_id"))) {
        return n;
    }
    bool ok = false;
    const qint64 id = prefs.getString(QStringLiteral("customer_id"))
                          .value_or(QString())
                          .trimmed()
                          .toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The page of one contact's ledger. The ledger sheet itself comes with the contacts screens;
// until then the page names the contact it is for.
QWidget* contactLedgerPage(const QString& title, qint64 contactId, const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("contact_ledger_page"));
    page->setProperty("contactId", contactId);
    auto* v = new QVBoxLayout(page);
    v->addStretch(1);
    auto* head = new QLabel(title + QStringLiteral(" \u00b7 ") + name.trimmed());
    head->setObjectName(QStringLiteral("contact_ledger_title"));
    // Keeps a contact name that holds angle brackets from being read as markup.
    head->setTextFormat(Qt::PlainText);
    head->setAlignment(Qt::AlignCenter);
    QFont f = head->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    head->setFont(f);
    v->addWidget(head);
    v->addStretch(1);
    return page;
}

} // namespace

// Shows the screen in a tool window whose id is derived from the title, with one window for each
// id. The screen is taken over in either case: it goes to the new window, or it is deleted when a
// window with that id is already open and gets the focus instead. Callers must not use the screen
// afterwards.
QCoro::Task<void> QuickKeys::window(QWidget* context, RetailNavState* nav, QString title,
                                    QWidget* screen)
{
    const QString id = windowId(title);
    RWindowManager& wm = RWindowManager::instance();
    if (wm.find(id)) {
        delete screen;
        wm.focus(id);
        co_return;
    }
    RWindows::ToolWindow w;
    w.child = new _CloseOnDrill(nav, screen);
    w.id = id;
    w.minSize = QSizeF(640, 420);
    w.size = QSizeF(1120, 720);
    w.geometryKey = QStringLiteral("quick_window");
    w.subtitle = QStringLiteral("Esc to close — what you were doing is still there");
    w.title = title;
    // Optional, so that the guard can last until the end of the coroutine and yet be absent when
    // layers are in use. The layers are checked before the window opens, because the new window
    // could change their number.
    std::optional<Guard> guard;
    if (!windowed()) {
        guard.emplace();
    }
    const RWindowCompletion done = RWindows::open(context, w);
    if (guard) {
        co_await done.wait();
    }
}

// Carries out one action, chosen by its id. The action is taken by value because the coroutine
// goes on after the caller has returned. The context is watched through a weak pointer and tested
// after the waits for permission, contact and item. An id without a branch, such as
// chart_of_accounts, ends without opening anything.
QCoro::Task<void> QuickKeys::run(QWidget* context, RetailNavState* nav, QuickAction action,
                                 MayOpen mayOpen)
{
    const QPointer<QWidget> alive(context);
    if (action.id == QLatin1String("write_cheques") && RetailNavHooks::hasRetailMenuCommandHook()) {
        RetailNavHooks::retailMenuCommand(QStringLiteral("write_cheque"));
        co_return;
    }
    if (mayOpen) {
        const RetailModule module = action.module;
        const QString subTab = action.subTab;
        const bool may = co_await mayOpen(module, subTab);
        // A refusal ends the action, and so does a context that was destroyed while the answer was
        // awaited.
        if (!may || !alive) {
            co_return;
        }
    }
    const QString& id = action.id;
    // These four move the shell to the action's place and open no window. Without a nav nothing
    // happens.
    if (id == QLatin1String("create_invoice") || id == QLatin1String("write_cheques")
        || id == QLatin1String("use_register") || id == QLatin1String("memorized_list")) {
        if (nav) {
            nav->go(action.module, action.subTab);
        }
        co_return;
    }
    // These four build the screen of the action's place but show it in a tool window, so this
    // branch does not move the shell.
    if (id == QLatin1String("general_ledger") || id == QLatin1String("trial_balance")
        || id == QLatin1String("profit_loss") || id == QLatin1String("journal")) {
        QWidget* screen = placeScreen(action.module, action.subTab, nav);
        const QString title = action.title;
        co_await window(context, nav, title, screen);
        co_return;
    }
    if (id == QLatin1String("money_to_collect") || id == QLatin1String("bills_to_pay")
        || id == QLatin1String("todays_takings")) {
        // One block serves three reports. The takings report covers a date range and filters by
        // location; the two balance reports are taken as of a date, filter by contact and get no
        // range.
        const bool takings = id == QLatin1String("todays_takings");
        ReportInfo info;
        info.id = id == QLatin1String("money_to_collect") ? QStringLiteral("receivables_by_due_date")
                  : takings                               ? QStringLiteral("daily_takings_by_method")
                                                          : QStringLiteral("payables_by_due_date");
        info.name = id == QLatin1String("money_to_collect")
                        ? QStringLiteral("Money to Collect by Due Date")
                    : takings ? QStringLiteral("Daily Takings by Method")
                              : QStringLiteral("Bills to Pay by Due Date");
        info.category = QString();
        info.dateMode = takings ? ReportDateMode::range : ReportDateMode::asOf;
        info.filters = {takings ? QStringLiteral("location") : QStringLiteral("contact")};
        std::optional<ReportRange> range;
        if (takings) {
            const QDate today = platform::clock().now().date();
            range = ReportRange{QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(0, 0))};
        }
        const QString title = info.name;
        QWidget* screen = new ReportViewer(info, {}, range);
        co_await window(context, nav, title, screen);
        co_return;
    }
    if (id == QLatin1String("customer_ledger") || id == QLatin1String("supplier_ledger")) {
        const bool supplier = id == QLatin1String("supplier_ledger");
        // The register's current customer is the one preselected; no supplier is.
        const std::optional<qint64> preselected = supplier ? std::nullopt : registerCustomerId();
        std::optional<ReportParty> party;
        {
            // The braces end this guard as soon as the picker is done, before window() decides
            // whether it needs one of its own.
            Guard guard;
            party = co_await showReportPartyPicker(context, preselected, supplier);
        }
        // A picker closed without a choice, an id of 0 and a lost context all end the action here.
        if (!party || party->id == 0 || !alive) {
            co_return;
        }
        const QString title =
            supplier ? QStringLiteral("Supplier ledger") : QStringLiteral("Customer ledger");
        QWidget* screen = contactLedgerPage(title, party->id, party->name);
        co_await window(context, nav, title, screen);
        co_return;
    }
    if (id == QLatin1String("item_lookup")) {
        std::optional<qint64> varId;
        {
            // Limited to the lookup dialog in the same way as the contact picker's guard.
            Guard guard;
            varId = co_await _ItemLookup::show(context);
        }
        if (!varId || !alive) {
            co_return;
        }
        QWidget* screen = placeScreen(action.module, action.subTab, nav);
        const QString title = action.title;
        co_await window(context, nav, title, screen);
    }
}

// ---- CommandPalette ----

CommandPalette::CommandPalette(CommandPaletteInputs inputs, QWidget* parent)
    : QDialog(parent), m_in(std::move(inputs))
{
    setObjectName(QStringLiteral("command_palette"));
    setWindowTitle(QStringLiteral("Go to"));
    setMaximumSize(560, 640);
    resize(560, 480);
    auto* layout = new QVBoxLayout(this);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("palette_search"));
    // The presence of onMenuItem is the switch for the whole menu part: without it this hint names
    // modules only, and _menuMatches returns nothing.
    m_field->setPlaceholderText(m_in.onMenuItem
                                    ? QStringLiteral("Find any page, report or form — or look something up…")
                                    : QStringLiteral("Go to a module, or look something up…"));
    m_field->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_field, 1);
    auto* esc = new QLabel(QStringLiteral("Esc"), this);
    esc->setObjectName(QStringLiteral("key_cap"));
    searchRow->addWidget(esc);
    layout->addLayout(searchRow);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);
    connect(m_field, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { _first(); });
    // The rows need m_field and m_rows, so this comes after both are made. With the field still
    // blank it lists no menu entries, just the available actions and the modules.
    rebuild();
    m_field->setFocus();
}

// Matches by text first and then drops what quickAvailable refuses. Without that callback every
// match stays.
QList<QuickAction> CommandPalette::search(const QString& text) const
{
    QList<QuickAction> out;
    for (const QuickAction& a : searchQuickActions(text)) {
        if (!m_in.quickAvailable || m_in.quickAvailable(a)) {
            out.append(a);
        }
    }
    return out;
}

QList<RetailModule> CommandPalette::_modules() const
{
    const QString text = m_field->text().trimmed().toLower();
    QList<RetailModule> out;
    for (RetailModule m : m_in.modules) {
        if (matchesSearch(text, {retailModuleLabel(m)})) {
            out.append(m);
        }
    }
    return out;
}

// Ranks the menu entries for the typed text: matching labels that start with it, then the other
// matching labels, then entries that match by path alone. Within each group the menu's own order
// is kept. Blank text gives none.
QList<QbFlatItem> CommandPalette::_menuMatches() const
{
    const QString text = m_field->text().trimmed().toLower();
    if (text.isEmpty() || !m_in.onMenuItem) {
        return {};
    }
    QList<QbFlatItem> starts, inside, byPath;
    QSet<QString> seen;
    for (const QbFlatItem& f : m_in.menuItems) {
        const QString label = withoutEllipsis(f.item.label);
        // The separator keeps label and path apart, so "ab" with "c" differs from "a" with "bc".
        // As the label has lost its ellipsis, "Print" and "Print…" on one path count as the same
        // entry, and the first is kept.
        const QString identity = label + QChar(0x1f) + f.path;
        if (seen.contains(identity)) {
            continue;
        }
        seen.insert(identity);
        // For "inv", a matching label "Invoices" goes to starts and "Create Invoices" to inside.
        // The path is tried only when the label does not match.
        if (matchesSearch(text, {label})) {
            (label.toLower().startsWith(text) ? starts : inside).append(f);
        } else if (matchesSearch(text, {f.path})) {
            byPath.append(f);
        }
    }
    QList<QbFlatItem> out = starts + inside + byPath;
    // The cut comes after the ranking, so path matches are the first to go: with 10 in starts, 15
    // in inside and 20 in byPath, only 5 of the last remain.
    if (out.size() > 30) {
        out = out.mid(0, 30);
    }
    return out;
}

// Answers Enter in the search field. It picks the first menu match, else the first module, else
// the first action, and returns whether there was anything to pick.
bool CommandPalette::_first()
{
    const QList<QbFlatItem> menus = _menuMatches();
    if (!menus.isEmpty()) {
        _pickMenuItem(menus.first().item);
        return true;
    }
    const QList<RetailModule> modules = _modules();
    // On blank text the modules are passed over and there are no menu matches either, so Enter
    // takes the first available action.
    if (!modules.isEmpty() && !m_field->text().trimmed().isEmpty()) {
        _pickModule(modules.first());
        return true;
    }
    const QList<QuickAction> actions = search(m_field->text());
    if (!actions.isEmpty()) {
        _pickAction(actions.first());
        return true;
    }
    return false;
}

// Like the other two pick methods, closes the palette before it calls back, so that whatever the
// callback opens does not compete with this dialog. Deletion on close waits for the event loop, so
// m_in can still be used after accept().
void CommandPalette::_pickMenuItem(const QbItem& item)
{
    accept();
    if (m_in.onMenuItem) {
        m_in.onMenuItem(item);
    }
}

void CommandPalette::_pickAction(const QuickAction& action)
{
    accept();
    if (m_in.onQuick) {
        m_in.onQuick(action);
    }
}

void CommandPalette::_pickModule(RetailModule module)
{
    accept();
    if (m_in.onModule) {
        m_in.onModule(module);
    }
}

namespace {

QPushButton* paletteRow(QWidget* parent, const QString& icon, const QString& title,
                        const QString& second, const QString& keyCap)
{
    // A full row reads as icon and title, then the second text on a new line, then the key as in "
    // [Ctrl B]". Empty parts are left out together with their separators.
    QString text = icon + QStringLiteral("  ") + title;
    if (!second.isEmpty()) {
        text += QLatin1Char('\n') + second;
    }
    if (!keyCap.isEmpty()) {
        text += QStringLiteral("    [") + keyCap + QLatin1Char(']');
    }
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("palette_row"));
    // Kept as properties as well, so that key and title can be read without taking the button's
    // text apart.
    b->setProperty("keyCap", keyCap);
    b->setProperty("rowTitle", title);
    b->setFlat(true);
    // In a dialog, Enter also presses an auto-default button. _first already answers Enter in the
    // search field, so without this line one key press could pick two things.
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("text-align: left; padding: 6px;"));
    return b;
}

QLabel* heading(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(CommandPalette::_heading(text), parent);
    l->setObjectName(QStringLiteral("palette_heading"));
    return l;
}

} // namespace

// Throws all rows away and builds them again from the current text; this runs once at the start
// and on each change of the field. The sections come as menus, actions and modules, and a section
// without matches gets no heading.
void CommandPalette::rebuild()
{
    // takeAt hands over the layout item, and deleting that item does not delete its widget, so
    // both are deleted here. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<QbFlatItem> menus = _menuMatches();
    const QList<QuickAction> actions = search(m_field->text());
    const QList<RetailModule> modules = _modules();
    if (!menus.isEmpty()) {
        m_rows->addWidget(heading(m_list, QStringLiteral("Menus")));
        for (const QbFlatItem& f : menus) {
            auto* b = paletteRow(m_list, QStringLiteral("☰"), withoutEllipsis(f.item.label), f.path,
                                 f.item.shortcut.value_or(QString()));
            // Copied for the click handler, because the list it comes from is gone when rebuild()
            // returns.
            const QbItem item = f.item;
            connect(b, &QPushButton::clicked, this, [this, item] { _pickMenuItem(item); });
            m_rows->addWidget(b);
        }
    }
    if (!actions.isEmpty()) {
        m_rows->addWidget(heading(m_list, QStringLiteral("Look up — opens over what you are doing")));
        for (const QuickAction& a : actions) {
            auto* b = paletteRow(m_list, a.icon, a.title, a.hint, a.keyLabel());
            connect(b, &QPushButton::clicked, this, [this, a] { _pickAction(a); });
            m_rows->addWidget(b);
        }
    }
    if (!modules.isEmpty()) {
        m_rows->addWidget(heading(m_list, QStringLiteral("Go to")));
        for (RetailModule m : modules) {
            // The number is the place in the full module list, not among the matches: the third
            // module shows "Ctrl 3" even when it is the only row left. From the tenth module on
            // there is no key cap.
            const int place = m_in.modules.indexOf(m);
            const QString cap = place < 9 ? QStringLiteral("Ctrl %1").arg(place + 1) : QString();
            auto* b = paletteRow(m_list, retailModuleIcon(m), retailModuleLabel(m), {}, cap);
            connect(b, &QPushButton::clicked, this, [this, m] { _pickModule(m); });
            m_rows->addWidget(b);
        }
    }
    if (menus.isEmpty() && actions.isEmpty() && modules.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Nothing matches"), m_list);
        none->setObjectName(QStringLiteral("palette_nothing"));
        m_rows->addWidget(none);
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    m_rows->addStretch(1);
}

// Replaces any runners set before. The owner is only watched, not kept alive.
void setPaletteRunners(QObject* owner, PaletteRunners runners)
{
    runnerSlot() = RunnerSlot{owner, std::move(runners)};
}

// Null when no palette exists.
CommandPalette* openPalette()
{
    return g_palette.data();
}

namespace {

// Until the shell's commands install their runners: a menu entry moves to its place (a page
// or command through the shell's hooks), a quick action runs with the shell's checks, the chart
// of accounts by moving there. One runs at a time.
void fallbackQuick(RetailShell* shell, const QuickAction& action)
{
    // Set while an action's task is under way, including its wait for a picker or a window, so a
    // second pick made meanwhile is ignored.
    static bool running = false;
    if (running || !shell) {
        return;
    }
    // QuickKeys::run has no branch for this id and would finish without showing anything. The move
    // is immediate, so it does not touch the running flag.
    if (action.id == QLatin1String("chart_of_accounts")) {
        shell->goModule(action.module, action.subTab);
        return;
    }
    running = true;
    const QPointer<RetailShell> s(shell);
    // The lambda captures nothing. Shell pointer and action are parameters, which the coroutine
    // copies into its own frame, so they remain usable after fallbackQuick has returned.
    auto task = [](QPointer<RetailShell> s, QuickAction a) -> QCoro::Task<void> {
        QuickKeys::MayOpen may = [s](RetailModule m, QString t) -> QCoro::Task<bool> {
            // The shell may be destroyed before the question is asked; that counts as a refusal.
            if (!s) {
                co_return false;
            }
            const bool ok = co_await s->mayOpen(m, t);
            co_return ok;
        };
        co_await QuickKeys::run(s.data(), s ? s->nav() : nullptr, a, may);
    };
    QCoro::connect(task(s, action), shell, [] { running = false; });
}

// The first target that an entry has wins: a command, then a page, then a module place. Only the
// last needs the shell, so the other two work with a null one.
void fallbackMenu(RetailShell* shell, const QbItem& item)
{
    if (item.command) {
        RetailNavHooks::retailMenuCommand(*item.command);
    } else if (item.page) {
        RetailNavHooks::retailPage(*item.page, withoutEllipsis(item.label));
    } else if (item.module && shell) {
        shell->goModule(*item.module, item.subTab);
    }
}

} // namespace

// Collects what the shell offers and opens the palette over the shell's window. It does nothing
// without a shell or while a palette is still there. The callbacks hold the shell through a weak
// pointer, since it may go away before a pick is made.
void _openPalette(RetailShell* shell)
{
    if (!shell || g_palette) {
        return;
    }
    // Copied at this moment, so an open palette keeps its runners even when setPaletteRunners is
    // called in the meantime.
    const PaletteRunners runners = runnerSlot().owner ? runnerSlot().runners : PaletteRunners{};
    CommandPaletteInputs in;
    const QPointer<RetailShell> s(shell);
    if (shell->menuBar()) {
        for (const QbFlatItem& f : qbAllItems()) {
            // An installed check decides alone. Without one, entries that lack a module or a tab
            // are listed unasked, and the others only when their tab applies to this shell.
            if (runners.menuItemReachable) {
                if (runners.menuItemReachable(f.item)) {
                    in.menuItems.append(f);
                }
            } else if (!f.item.module || !f.item.subTab
                       || shell->tabApplies(*f.item.module, *f.item.subTab)) {
                in.menuItems.append(f);
            }
        }
        in.onMenuItem = [s, runners](const QbItem& item) {
            if (runners.pickMenuItem) {
                runners.pickMenuItem(item);
            } else {
                fallbackMenu(s.data(), item);
            }
        };
    }
    in.modules = shell->visibleModules();
    in.onModule = [s](RetailModule m) {
        if (s) {
            s->goModule(m);
        }
    };
    in.onQuick = [s, runners](const QuickAction& a) {
        if (runners.runQuick) {
            runners.runQuick(a);
        } else {
            fallbackQuick(s.data(), a);
        }
    };
    // Refuses every action once the shell is gone.
    in.quickAvailable = [s](const QuickAction& a) { return s && s->quickAvailable(a.module, a.subTab); };
    auto* palette = new CommandPalette(std::move(in), shell->window());
    palette->setAttribute(Qt::WA_DeleteOnClose);
    g_palette = palette;
    // Returns at once and does not wait for a pick; the choice arrives through the callbacks set
    // above.
    palette->open();
}

// ---- _ItemLookup ----

_ItemLookup::_ItemLookup(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("item_lookup"));
    auto* layout = new QVBoxLayout(this);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("item_lookup_search"));
    m_field->setPlaceholderText(QStringLiteral("Find an item"));
    m_field->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    layout->addWidget(m_field);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("item_lookup_empty"));
    layout->addWidget(m_empty);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    m_rows = new QVBoxLayout(list);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    // Each change of the text starts a search of its own, and the returned task is dropped while
    // the coroutine runs on. The counter in _search decides which of them may still show rows.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& t) { _search(t); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (!m_results.isEmpty()) {
            emit picked(m_results.first().varId);
        }
    });
    // There are no results yet, so this puts up the "Start typing" line.
    rebuildRows();
    m_field->setFocus();
}

// Product "Tea" with variation "250 g" reads "Tea — 250 g". With a blank variation, "Dummy", or
// any name containing "default" in either case, it reads just "Tea".
QString _ItemLookup::_name(const ItemLookupRow& row)
{
    const QString v = row.vname.trimmed();
    if (!v.isEmpty() && v.compare(QLatin1String("dummy"), Qt::CaseInsensitive) != 0
        && !v.contains(QLatin1String("default"), Qt::CaseInsensitive)) {
        return row.pname + QStringLiteral(" — ") + v;
    }
    return row.pname;
}

// Builds the database search used when the index cannot be. The arguments must follow the question
// marks in the text: the business id, then those of the search condition, then the exact SKU for
// the ordering. A new placeholder needs its argument at the matching position.
std::pair<QString, QVariantList> _ItemLookup::query(const QString& trimmed, qint64 businessId)
{
    const SqlSearch cond = sqlSearch(trimmed, {QStringLiteral("p.name"), QStringLiteral("v.name"),
                                               QStringLiteral("v.sub_sku")});
    QString exact = trimmed;
    exact.remove(QLatin1Char('%')).remove(QLatin1Char('_'));
    const QString sql = QStringLiteral(
                            "SELECT v.id AS var_id, p.name AS pname, v.name AS vname, v.sub_sku AS sub_sku, "
                            "v.sell_price_inc_tax AS sell_price_inc_tax "
                            "FROM variations v JOIN products p ON p.id = v.product_id "
                            "WHERE p.business_id = ? AND (%1) "
                            "ORDER BY CASE WHEN v.sub_sku = ? THEN 0 ELSE 1 END, LOWER(p.name) "
                            "LIMIT 40")
                            .arg(cond.condition);
    QVariantList args{businessId};
    args += cond.args;
    args.append(exact);
    return {sql, args};
}

QString _ItemLookup::emptyText() const
{
    return m_field->text().trimmed().isEmpty() ? QStringLiteral("Start typing")
                                               : QStringLiteral("Nothing matches");
}

namespace {

// The lookup's index: the searched texts of one business's variations, held in memory so a
// keystroke scans lower-cased strings instead of making the database lower and strip every row.
// Temporary triggers on the catalogue count its changes on the till's one connection; a count
// that moved (or a connection reopened, which drops them) reloads the index. Where they cannot be
// made (a client till reads the server till's file), every keystroke queries the database.
struct LookupEntry {
    ItemLookupRow row;
    QString hay;     // product name, variation name and SKU, lower-cased, joined by blanks
    QString compact; // the same without blanks, hyphens, dots and slashes
    // The product name alone, lower-cased; it orders the matches that are not an exact SKU.
    QString sortName;
};

struct LookupIndex {
    // False until a load succeeds and again after a failed one, which forces the next refresh to
    // read the rows anew.
    bool usable = false;
    qint64 businessId = -1;
    // The change count at which the entries were loaded. A new counter starts at 0 and could equal
    // the stamp of an older load, so catalogueStamp sets -1 here when it makes one; no count has
    // that value.
    qint64 stamp = -1;
    // lastHits points into this vector, so whoever replaces or resizes it must clear lastHits too,
    // as refreshIndex does.
    std::vector<LookupEntry> entries;
    // The last search's text (letters, digits and blanks only) and all its matches.
    QString lastText;
    qint64 lastStamp = -1;
    std::vector<const LookupEntry*> lastHits;
};

LookupIndex& lookupIndex()
{
    static LookupIndex index;
    return index;
}

// A null and a text that reads "null" in any case both become empty, so that typing "null" does
// not find every row without a name or SKU.
QString loweredValue(const QVariant& v)
{
    if (v.isNull() || !v.isValid()) {
        return {};
    }
    const QString s = v.toString().toLower();
    return s == QLatin1String("null") ? QString() : s;
}

const QStringList& stampStatements()
{
    static const QStringList list = [] {
        // Both statements can be repeated: the table is made only when absent, and its single row
        // is added only when there is none.
        QStringList l{QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS item_lookup_stamp (n INTEGER)"),
                      QStringLiteral("INSERT INTO item_lookup_stamp (n) SELECT 0 WHERE NOT EXISTS "
                                     "(SELECT 1 FROM item_lookup_stamp)")};
        // Two tables with three events each give six triggers, such as
        // item_lookup_products_insert. SQLite fires them once per changed row, so an update of 500
        // rows adds 500; all that matters is that the count has moved.
        for (const char* table : {"products", "variations"}) {
            for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
                l << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS item_lookup_%1_%2 AFTER %3 ON main.%1 "
                                    "BEGIN UPDATE item_lookup_stamp SET n = n + 1; END")
                         .arg(QLatin1String(table), QString::fromLatin1(event).toLower(), QLatin1String(event));
            }
        }
        return l;
    }();
    return list;
}

// The catalogue's change count, making the counter when the connection has none; none when it
// cannot be kept.
QCoro::Task<std::optional<qint64>> catalogueStamp()
{
    LocalDB db;
    // Asked of the connection's own catalogue first, so a missing counter is no database error.
    const QString armedSql = QStringLiteral(
        "SELECT COUNT(*) AS c FROM sqlite_temp_master WHERE type = 'trigger' AND name LIKE 'item\\_lookup\\_%' "
        "ESCAPE '\\'");
    const DbResult<DbRows> armed = co_await db.getDataTable(armedSql);
    if (armed.failed || !armed.error.isEmpty() || armed.value.isEmpty()) {
        co_return std::nullopt;
    }
    // Fewer than the six triggers means this connection has no complete counter. The statements
    // skip whatever already exists, so a partly made counter is completed here.
    if (armed.value.first().value(QStringLiteral("c")).toLongLong() < 6) {
        for (const QString& sql : stampStatements()) {
            const DbResult<DbNothing> made = co_await db.updateTable(sql);
            if (made.failed) {
                co_return std::nullopt;
            }
        }
        // A new counter: whatever was loaded before may be stale.
        lookupIndex().stamp = -1;
    }
    const QString stampSql = QStringLiteral("SELECT n FROM temp.item_lookup_stamp");
    const DbResult<DbRows> r = co_await db.getDataTable(stampSql);
    if (r.failed || !r.error.isEmpty() || r.value.isEmpty()) {
        co_return std::nullopt;
    }
    const qint64 n = r.value.first().value(QStringLiteral("n")).toLongLong();
    co_return n;
}

// Brings the index up to date for one business. True means searchIndex may be used; false means
// the caller must query the database.
QCoro::Task<bool> refreshIndex(qint64 businessId)
{
    LookupIndex& index = lookupIndex();
    // Read before the rows. A change that falls between the two reads leaves new rows under an old
    // count, which costs one more reload; in the opposite order the change could go unnoticed.
    const std::optional<qint64> stamp = co_await catalogueStamp();
    if (!stamp) {
        index.usable = false;
        co_return false;
    }
    // All three must hold: a load that succeeded, for this business, at the current count. This is
    // the usual path while typing, and it reads no catalogue rows.
    if (index.usable && index.businessId == businessId && index.stamp == *stamp) {
        co_return true;
    }
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT v.id AS var_id, p.name AS pname, v.name AS vname, v.sub_sku AS sub_sku, "
                       "v.sell_price_inc_tax AS sell_price_inc_tax FROM variations v "
                       "JOIN products p ON p.id = v.product_id WHERE p.business_id = ? ORDER BY v.id");
    QVariantList args;
    args << businessId;
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    if (r.failed || !r.error.isEmpty()) {
        index.usable = false;
        co_return false;
    }
    // Filled apart from the index and moved in at the end. There is no wait from here to the
    // return, so another search cannot meet a half-filled index.
    std::vector<LookupEntry> entries;
    entries.reserve(r.value.size());
    for (const DbRow& row : r.value) {
        LookupEntry e;
        e.row = ItemLookupRow{row.value(QStringLiteral("var_id")), row.value(QStringLiteral("pname")).toString(),
                              row.value(QStringLiteral("vname")).toString(),
                              row.value(QStringLiteral("sub_sku")).toString(),
                              row.value(QStringLiteral("sell_price_inc_tax"))};
        e.hay = loweredValue(row.value(QStringLiteral("pname"))) + QLatin1Char(' ')
                + loweredValue(row.value(QStringLiteral("vname"))) + QLatin1Char(' ')
                + loweredValue(row.value(QStringLiteral("sub_sku")));
        e.compact = e.hay;
        // "AB-12.5" is held here as "ab125", which lets a SKU be found when it is typed without
        // its punctuation.
        e.compact.remove(QLatin1Char(' ')).remove(QLatin1Char('-')).remove(QLatin1Char('.')).remove(QLatin1Char('/'));
        e.sortName = row.value(QStringLiteral("pname")).toString().toLower();
        entries.push_back(std::move(e));
    }
    index.entries = std::move(entries);
    // The old matches point to entries that have just been replaced, so they go along with the
    // text that found them.
    index.lastText.clear();
    index.lastHits.clear();
    index.businessId = businessId;
    index.stamp = *stamp;
    index.usable = true;
    co_return true;
}

// The rows the database query would give: every word in the joined text as typed, or its
// letters and digits in the compact text; the exact SKU first, then by product name; 40 at most.
QList<ItemLookupRow> searchIndex(const QString& trimmed)
{
    const QStringList words = searchWords(trimmed);
    QStringList seconds;
    for (const QString& w : words) {
        QString c = w;
        c.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
        // A word made up only of symbols would leave an empty string, and every text contains
        // that, so such a word is kept as typed.
        seconds << (!c.isEmpty() && c != w ? c : w);
    }
    QString exact = trimmed;
    exact.remove(QLatin1Char('%')).remove(QLatin1Char('_'));
    // Typing on: when the text only grows and every word is letters and digits, whatever matches
    // now matched the shorter text too, so only the last search's matches need a look.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9 ]*$"));
    LookupIndex& index = lookupIndex();
    const QString lowered = trimmed.toLower();
    // After "red", typing "red 4" scans just the earlier matches. A reload changes the stamp or
    // clears lastText, and a text with other characters also leaves lastText empty; in each of
    // these cases the next search scans all entries.
    const bool narrow = index.lastStamp == index.stamp && !index.lastText.isEmpty()
                        && lowered.startsWith(index.lastText) && plain.match(lowered).hasMatch();
    std::vector<const LookupEntry*> hits;
    const auto test = [&](const LookupEntry& e) {
        for (int i = 0; i < words.size(); ++i) {
            // For the SKU "ABC-12", the word "abc12" is not in hay, which holds "abc-12", but it
            // is in compact. A word that is in neither rules the entry out.
            if (!e.hay.contains(words[i]) && !e.compact.contains(seconds[i])) {
                return;
            }
        }
        hits.push_back(&e);
    };
    if (narrow) {
        for (const LookupEntry* e : index.lastHits) {
            test(*e);
        }
    } else {
        for (const LookupEntry& e : index.entries) {
            test(e);
        }
    }
    index.lastText = plain.match(lowered).hasMatch() ? lowered : QString();
    index.lastStamp = index.stamp;
    // Stored before the sorting and the limit. If only the 40 shown were kept, a longer text could
    // miss an entry that was 41st for the shorter one.
    index.lastHits = hits;
    // Puts an entry whose SKU equals the typed text ahead of the rest, comparing in the case as
    // typed, and orders all others by product name.
    const auto before = [&exact](const LookupEntry* a, const LookupEntry* b) {
        const bool ea = a->row.subSku == exact;
        const bool eb = b->row.subSku == exact;
        if (ea != eb) {
            return ea;
        }
        return a->sortName < b->sortName;
    };
    // Only the first n are put in order: of 900 matches, 40 are sorted and the other 860 are left
    // in no particular order.
    const size_t n = std::min<size_t>(hits.size(), 40);
    std::partial_sort(hits.begin(), hits.begin() + n, hits.end(), before);
    QList<ItemLookupRow> rows;
    for (size_t i = 0; i < n; ++i) {
        rows.append(hits[i]->row);
    }
    return rows;
}

} // namespace

// Searches for the text and shows the result, from the index when it can be refreshed and else by
// query. The text is taken by value because it is needed after the waits. The searched signal
// follows each search that was not overtaken by a newer one.
QCoro::Task<void> _ItemLookup::_search(QString text)
{
    const QString trimmed = text.trimmed();
    // Counted up before anything else, for blank text too, so that an older search still waiting
    // sees a different number and drops its rows.
    const int mine = ++m_counter;
    if (trimmed.isEmpty()) {
        m_results.clear();
        rebuildRows();
        emit searched();
        co_return;
    }
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const QPointer<_ItemLookup> alive(this);
    const bool indexed = co_await refreshIndex(bid);
    // The pointer is tested first, since m_counter belongs to this widget and must not be read
    // once it is destroyed.
    if (!alive || mine != m_counter) {
        co_return;
    }
    if (indexed) {
        m_results = searchIndex(trimmed);
        rebuildRows();
        emit searched();
        co_return;
    }
    const auto [sql, args] = query(trimmed, bid);
    LocalDB db;
    const DbResult<DbRows> answer = co_await db.getDataTable(sql, args);
    // The query was another wait, so the widget may be gone or a newer search begun since the last
    // test.
    if (!alive || mine != m_counter) {
        co_return;
    }
    // The rows of the last successful search stay in place, and searched is still emitted, so a
    // listener is not left waiting.
    if (answer.failed || !answer.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[RETAIL] item lookup failed: ") + answer.error;
        emit searched();
        co_return;
    }
    QList<ItemLookupRow> rows;
    for (const DbRow& r : answer.value) {
        // The values are given by position, so their order here and in refreshIndex must follow
        // the fields of ItemLookupRow.
        rows.append(ItemLookupRow{r.value(QStringLiteral("var_id")), r.value(QStringLiteral("pname")).toString(),
                                  r.value(QStringLiteral("vname")).toString(),
                                  r.value(QStringLiteral("sub_sku")).toString(),
                                  r.value(QStringLiteral("sell_price_inc_tax"))});
    }
    m_results = rows;
    rebuildRows();
    emit searched();
}

void _ItemLookup::rebuildRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_empty->setVisible(m_results.isEmpty());
    m_empty->setText(emptyText());
    for (const ItemLookupRow& r : m_results) {
        bool ok = false;
        // A price that does not read as a number is shown as 0 in the system's currency format.
        const double price = r.sellPriceIncTax.toString().toDouble(&ok);
        const QString money = QLocale::system().toCurrencyString(ok ? price : 0.0);
        auto* b = new QPushButton(_name(r) + QLatin1Char('\n') + r.subSku + QStringLiteral("    ") + money, this);
        b->setObjectName(QStringLiteral("item_lookup_row"));
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 6px;"));
        // The handler needs its own copy, because r refers into m_results, which the next search
        // replaces.
        const QVariant id = r.varId;
        connect(b, &QPushButton::clicked, this, [this, id] { emit picked(id); });
        m_rows->addWidget(b);
    }
    m_rows->addStretch(1);
}

// Shows the lookup in a movable dialog and completes when that closes, with the picked variation
// id or with none.
QCoro::Task<std::optional<qint64>> _ItemLookup::show(QWidget* context)
{
    auto* body = new _ItemLookup;
    // Picking a row closes the dialog with the row's variation id (none when it is no number).
    connect(body, &_ItemLookup::picked, body, [body](const QVariant& id) {
        bool ok = false;
        const qint64 v = id.toString().toLongLong(&ok);
        // The dialog is looked up from the body at the moment of the pick. Without one there is
        // nothing to close, and the pick is ignored.
        if (ModalRoute* route = ModalRoute::of(body)) {
            route->pop(ok ? QVariant(v) : QVariant());
        }
    });
    RMovableDialog::Fields f;
    f.title = QStringLiteral("Item lookup");
    f.subtitle = QStringLiteral("Name, SKU or barcode — Enter opens the first match");
    f.child = body;
    f.id = QStringLiteral("quick_item_lookup");
    f.width = 560;
    f.height = 560;
    f.minWidth = 380;
    f.minHeight = 320;
    f.context = context;
    ModalOptions options;
    options.dismissible = false;
    options.barrierOpacity = 0.15;
    options.escapeMaybePops = true;
    const QVariant v = co_await showOverlayDialog(context, new RMovableDialog(std::move(f)), options);
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    // Closing without a pick and picking a row whose id is no number both end as none.
    if (!v.isValid() || !ok) {
        co_return std::nullopt;
    }
    co_return id;
}
