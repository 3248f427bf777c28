/*
 * Holds the tables of back-office modules and sub-tabs and moves a workspace's place among them.
 * The constexpr rows are turned once, on first use, into static Qt lists that lookups return by
 * reference. go, goSubTab, goRemembering and the history step of back run through switchPlace,
 * which hands the request to a redirect or else resolves the sub-tab, records history and clears
 * the drill pages; goBack and syncTo set the place directly. RetailNavScope ties a state to a
 * widget through a child mark, and lookups climb the parent chain to the nearest live one. The
 * pending help id is one slot shared by all states.
 */
#include "retail/nav/retail_nav.h"

#include "retail/services/books_country.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

// name and label are decoded as Latin-1 and icon as UTF-8, so keep non-ASCII characters to icon.
struct RetailModuleInfo {
    RetailModule module;
    const char* name;
    const char* label;
    const char* icon;
};

// Rows must stand in the enum's order, because retailModuleInfo uses the enum value as the index:
// RetailModule::purchases is 2 and reads the third row. A module added to the enum at another
// position than here would give the modules after it the wrong row. retailModules takes its order
// from these rows too.
constexpr RetailModuleInfo kRetailModuleTable[] = {
    {RetailModule::dashboard, "dashboard", "Dashboard", "\u2302"},
    {RetailModule::sales, "sales", "Sales", "\u2197"},
    {RetailModule::purchases, "purchases", "Purchases", "\u2199"},
    {RetailModule::inventory, "inventory", "Inventory", "\u25A6"},
    {RetailModule::transfers, "transfers", "Transfers", "\u21C4"},
    {RetailModule::payments, "payments", "Payments", "\u00A4"},
    {RetailModule::contacts, "contacts", "Contacts", "\u263A"},
    {RetailModule::reports, "reports", "Reports", "\u2261"},
    {RetailModule::accounting, "accounting", "Accounting", "\u2211"},
    {RetailModule::payroll, "payroll", "Payroll", "\u2630"},
    {RetailModule::forecast, "forecast", "Forecast", "\u2248"},
    {RetailModule::edi, "edi", "EDI", "\u21CB"},
    {RetailModule::amazon, "amazon", "Amazon", "\u2605"},
};

// The index is not checked, so the value must be one of the enumerators.
const RetailModuleInfo& retailModuleInfo(RetailModule module)
{
    return kRetailModuleTable[static_cast<int>(module)];
}

// The sub-tab table: one row per sub-tab, modules in bar order, sub-tabs in each module's order.
// Kept as one flat list so it reads (and is reviewed) like the table it is.
struct SubTabRow {
    RetailModule module;
    const char* id;
    const char* label;
};

using M = RetailModule;
// The first row of a module is its default sub-tab, which retailSubTabFor falls back to, so
// reordering rows can change where an unknown or empty id lands. Ids need to be unique only within
// a module: "cash_flow" stands under both dashboard and accounting. A new module needs a row here,
// since retailSubTabsOf dereferences its entry without a check.
constexpr SubTabRow kSubTabRows[] = {
    {M::dashboard, "overview", "Overview"},
    {M::dashboard, "home", "Home Page"},
    {M::dashboard, "setup", "Getting Set Up"},
    {M::dashboard, "setup_wizard", "Setup Wizard"},
    {M::dashboard, "clients", "Clients"},
    {M::dashboard, "sales_analytics", "Sales Analytics"},
    {M::dashboard, "inventory_health", "Inventory Health"},
    {M::dashboard, "cash_flow", "Cash Flow"},

    {M::sales, "invoices", "Invoices"},
    {M::sales, "new_invoice", "New Invoice"},
    {M::sales, "edit_invoice", "Edit Invoice"},
    {M::sales, "quotations", "Quotations"},
    {M::sales, "new_estimate", "New Estimate"},
    {M::sales, "sales_orders", "Sales Orders"},
    {M::sales, "new_sales_order", "New Sales Order"},
    {M::sales, "credit_notes", "Credit Notes / Returns"},
    {M::sales, "held", "Held"},

    {M::purchases, "purchase_invoices", "Purchase Invoices"},
    {M::purchases, "new_purchase", "New Purchase"},
    {M::purchases, "edit_purchase", "Edit Bill"},
    {M::purchases, "purchase_orders", "Purchase Orders"},
    {M::purchases, "new_po", "New PO"},
    {M::purchases, "grns", "Goods Received"},
    {M::purchases, "purchase_returns", "Purchase Returns"},
    {M::purchases, "expenses", "Expenses"},
    {M::purchases, "new_expense", "New Expense"},
    {M::purchases, "bills_inbox", "Bills & Receipts"},

    {M::inventory, "products", "Products"},
    {M::inventory, "services", "Services"},
    {M::inventory, "stock_levels", "Stock Levels"},
    {M::inventory, "warehouse", "Warehouse"},
    {M::inventory, "adjustments", "Adjustments"},
    {M::inventory, "assemblies", "Assemblies"},
    {M::inventory, "expiry", "Expiry"},
    {M::inventory, "serial_lookup", "Serial Lookup"},
    {M::inventory, "labels", "Labels / Barcodes"},

    {M::transfers, "all_transfers", "All Transfers"},
    {M::transfers, "new_transfer", "New Transfer"},

    {M::payments, "receivables", "Receivables"},
    {M::payments, "payables", "Payables"},
    {M::payments, "payments_list", "All Payments"},
    {M::payments, "receive_payment", "Receive Payment"},
    {M::payments, "pay_supplier", "Pay Supplier"},
    {M::payments, "cheques", "Cheques"},

    {M::contacts, "customers", "Customers"},
    {M::contacts, "suppliers", "Suppliers"},
    {M::contacts, "customer_groups", "Customer Groups"},

    {M::reports, "report_centre", "Report Centre"},
    {M::reports, "sales_reports", "Sales"},
    {M::reports, "purchase_reports", "Purchases"},
    {M::reports, "inventory_reports", "Inventory"},
    {M::reports, "damaged_reports", "Damaged"},
    {M::reports, "tax_reports", "Tax (GST/PST)"},
    {M::reports, "saved_reports", "Saved Reports"},

    {M::accounting, "coa", "Chart of Accounts"},
    {M::accounting, "banking", "Banking"},
    {M::accounting, "write_checks", "Write Checks"},
    {M::accounting, "credit_card_charges", "Credit Card Charges"},
    {M::accounting, "trial_balance", "Trial Balance"},
    {M::accounting, "profit_loss", "Profit & Loss"},
    {M::accounting, "balance_sheet", "Balance Sheet"},
    {M::accounting, "cash_flow", "Cash Flow"},
    {M::accounting, "general_ledger", "General Ledger"},
    {M::accounting, "journal", "Journal"},
    {M::accounting, "deposits", "Deposits"},
    {M::accounting, "statements", "Statements"},
    {M::accounting, "payment_runs", "Payment Runs"},
    {M::accounting, "recurring", "Recurring"},
    {M::accounting, "budget", "Budget vs Actual"},
    {M::accounting, "fixed_assets", "Fixed Assets"},
    {M::accounting, "sales_tax", "Sales Tax"},
    {M::accounting, "opening_balance", "Opening Balances"},
    {M::accounting, "consolidated_day", "Consolidated Day"},
    {M::accounting, "projects", "Projects"},
    {M::accounting, "billables", "Time & Costs"},
    {M::accounting, "classes", "Classes"},
    {M::accounting, "registers", "Register"},
    {M::accounting, "foreign_currency", "Foreign Currency"},
    {M::accounting, "contractor_slips", "Contractor Slips"},
    {M::accounting, "tax_filing", "T2 / GIFI"},
    {M::accounting, "year_end", "Year-End"},
    {M::accounting, "audit_trail", "Audit Trail"},
    {M::accounting, "numbering", "Numbering"},
    {M::accounting, "posting_setup", "Setup"},
    {M::accounting, "migrate", "Move from QuickBooks"},

    {M::payroll, "runs", "Pay Runs"},
    {M::payroll, "employees", "Employees"},
    {M::payroll, "timesheets", "Timesheets"},
    {M::payroll, "components", "Benefits & Deductions"},
    {M::payroll, "balances", "Vacation & Banked Time"},
    {M::payroll, "pier", "PIER Review"},
    {M::payroll, "year_end", "Year-End Slips"},
    {M::payroll, "remittances", "Remittances"},
    {M::payroll, "roe", "Records of Employment"},
    {M::payroll, "levies", "Employer Levies"},
    {M::payroll, "setup", "Setup"},

    {M::forecast, "product_forecast", "Forecast"},
    {M::forecast, "reorder_levels", "Reorder Levels"},
    {M::forecast, "fba_shipping", "Ship to Amazon"},
    {M::forecast, "seasonal_calendar", "What's Coming"},

    {M::edi, "overview", "Overview"},
    {M::edi, "orders", "Purchase Orders"},
    {M::edi, "products", "Part Numbers"},
    {M::edi, "documents", "Documents"},
    {M::edi, "issues", "Issues"},
    {M::edi, "settings", "Settings"},

    {M::amazon, "overview", "Overview"},
    {M::amazon, "insights", "Insights"},
    {M::amazon, "settlements", "Settlements"},
    {M::amazon, "orders", "Orders"},
    {M::amazon, "taxes", "Taxes"},
    {M::amazon, "fees", "Fees"},
    {M::amazon, "products", "Products"},
    {M::amazon, "issues", "Issues"},
    {M::amazon, "returns", "Returns"},
    {M::amazon, "inbound", "Inbound"},
    {M::amazon, "storage", "Storage"},
    {M::amazon, "recovery", "Recovery"},
    {M::amazon, "buybox", "Buy Box"},
    {M::amazon, "traffic", "Traffic"},
    {M::amazon, "settings", "Settings"},
};

// Shown labels that differ from the stored one, by sub-tab id in any module. A row with a US
// wording uses it for a US business and `other` everywhere else.
struct ShownLabelRow {
    const char* id;
    const char* us;
    const char* other;
};

// The first row with a matching id wins, and an id without a row keeps its stored label.
// "write_checks" shows as "Write Checks" for a US code and "Write Cheques" for others, while
// "invoices" has no row and stays "Invoices". An id used by several modules, such as "overview",
// would be renamed in all of them.
constexpr ShownLabelRow kShownLabels[] = {
    {"tax_reports", "Tax", "Tax (GST/PST)"},
    {"tax_filing", "Income Tax", "T2 / GIFI"},
    {"clients", "My accountant", "My accountant"},
    {"quotations", "Estimates", "Estimates"},
    {"credit_notes", "Credit Memos", "Credit Memos"},
    {"purchase_invoices", "Bills", "Bills"},
    {"new_purchase", "Enter Bills", "Enter Bills"},
    {"receive_payment", "Receive Payments", "Receive Payments"},
    {"pay_supplier", "Pay Bills", "Pay Bills"},
    {"write_checks", "Write Checks", "Write Cheques"},
    {"grns", "Receive Items", "Receive Items"},
    {"purchase_returns", "Vendor Credits", "Vendor Credits"},
    {"receivables", "Customer Balances", "Customer Balances"},
    {"payables", "Vendor Balances", "Vendor Balances"},
    {"customers", "Customer Center", "Customer Centre"},
    {"suppliers", "Vendor Center", "Vendor Centre"},
    {"journal", "General Journal Entries", "General Journal Entries"},
    {"recurring", "Memorized Transactions", "Memorized Transactions"},
    {"customer_groups", "Price Levels", "Price Levels"},
};

// Returned by reference so that stamped can read and clear the same slot that setPendingHelpId
// fills. The local static makes it one slot for the process, not one per navigation state.
std::optional<QString>& pendingHelpIdSlot()
{
    static std::optional<QString> pending;
    return pending;
}

} // namespace

const QList<RetailModule>& retailModules()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const QList<RetailModule> all = [] {
        QList<RetailModule> out;
        for (const RetailModuleInfo& info : kRetailModuleTable) {
            out << info.module;
        }
        return out;
    }();
    return all;
}

QString retailModuleName(RetailModule module)
{
    return QString::fromLatin1(retailModuleInfo(module).name);
}

QString retailModuleLabel(RetailModule module)
{
    return QString::fromLatin1(retailModuleInfo(module).label);
}

QString retailModuleIcon(RetailModule module)
{
    // The glyphs are stored as multi-byte UTF-8, which Latin-1 decoding would split into several
    // characters.
    return QString::fromUtf8(retailModuleInfo(module).icon);
}

// The comparison is exact and case-sensitive: "sales" finds the module, "Sales" gives no value.
std::optional<RetailModule> retailModuleByName(const QString& name)
{
    for (const RetailModuleInfo& info : kRetailModuleTable) {
        if (name == QLatin1String(info.name)) {
            return info.module;
        }
    }
    return std::nullopt;
}

// Place sales with "invoices" gives "sales/invoices". The id is joined as given and not looked up
// in the module's sub-tabs.
QString retailHelpKey(RetailModule module, const QString& subTabId)
{
    return retailModuleName(module) + QLatin1Char('/') + subTabId;
}

QString RetailSubTab::label() const
{
    return labelFor(CountryVocabulary::current());
}

QString RetailSubTab::labelFor(const CountryVocabulary& vocabulary) const
{
    // Payroll's year-end screen is the slips screen: it is named after the country's slip.
    if (module == RetailModule::payroll && id == QLatin1String("year_end")) {
        return vocabulary.employeeSlip + QLatin1Char('s');
    }
    const bool us = BooksCountry::isUnitedStatesCode(vocabulary.code);
    for (const ShownLabelRow& row : kShownLabels) {
        if (id == QLatin1String(row.id)) {
            return QString::fromUtf8(us ? row.us : row.other);
        }
    }
    return storedLabel;
}

const QHash<RetailModule, QList<RetailSubTab>>& retailSubTabs()
{
    // QHash keeps no order among modules, but each list keeps the order of its rows because they
    // are appended one by one. Code that needs the modules in bar order should walk retailModules
    // instead.
    static const QHash<RetailModule, QList<RetailSubTab>> table = [] {
        QHash<RetailModule, QList<RetailSubTab>> out;
        for (const SubTabRow& row : kSubTabRows) {
            out[row.module].append(RetailSubTab{row.module, QString::fromLatin1(row.id),
                                                QString::fromUtf8(row.label)});
        }
        return out;
    }();
    return table;
}

const QList<RetailSubTab>& retailSubTabsOf(RetailModule module)
{
    // Every module has at least one row in the table.
    return *retailSubTabs().constFind(module);
}

// Never fails for a listed module: an empty or unknown id yields the first row, so
// retailSubTabFor(sales, "") is "invoices". The reference points into the static table and stays
// valid after the place changes.
const RetailSubTab& retailSubTabFor(RetailModule module, const QString& id)
{
    const QList<RetailSubTab>& tabs = retailSubTabsOf(module);
    for (const RetailSubTab& tab : tabs) {
        if (tab.id == id) {
            return tab;
        }
    }
    return tabs.first();
}

// Use this to tell a real id from the fallback, which retailSubTabFor does not report.
bool retailHasSubTab(RetailModule module, const QString& id)
{
    const QList<RetailSubTab>& tabs = retailSubTabsOf(module);
    return std::any_of(tabs.begin(), tabs.end(),
                       [&](const RetailSubTab& tab) { return tab.id == id; });
}

// ---------------------------------------------------------------------------------------------
// Drill pages

struct RetailDrillPage::Data {
    // Immutable once built and shared by the copies of a page; its address is what identity and
    // operator== compare.
    QString title;
    Builder builder;
    std::optional<QString> helpId;
};

RetailDrillPage::RetailDrillPage(QString title, Builder builder, std::optional<QString> helpId)
    : m_d(std::make_shared<const Data>(
          Data{std::move(title), std::move(builder), std::move(helpId)}))
{
}

QString RetailDrillPage::title() const
{
    // A default-constructed page has no data, so the accessors check the pointer and answer with
    // an empty value.
    return m_d ? m_d->title : QString();
}

std::optional<QString> RetailDrillPage::helpId() const
{
    return m_d ? m_d->helpId : std::nullopt;
}

// The builder runs again on each call and nothing is cached here. A null page and a page with an
// empty builder both give nullptr, which callers have to expect.
QWidget* RetailDrillPage::build() const
{
    return m_d && m_d->builder ? m_d->builder() : nullptr;
}

// The data is const and shared, so the id cannot be set in place. The result compares unequal to
// this page, even when the help id is the same.
RetailDrillPage RetailDrillPage::withHelpId(const QString& helpId) const
{
    return RetailDrillPage(title(), m_d ? m_d->builder : Builder(), helpId);
}

// ---------------------------------------------------------------------------------------------
// Navigation state

RetailNavState::RetailNavState(QObject* parent) : QObject(parent) {}

RetailNavState::~RetailNavState() = default;

const RetailSubTab& RetailNavState::subTab() const
{
    // Looked up on each call, because syncTo may have stored an id the module does not list; the
    // first sub-tab then stands in.
    return retailSubTabFor(m_module, m_subTabId);
}

void RetailNavState::switchPlace(RetailModule module, const QString& subTabId, bool remember)
{
    // With a redirect set, nothing below runs: this state's place, history and drill pages stay as
    // they are, and no changed signal is sent from here.
    if (m_redirect) {
        // The redirect may replace itself; call a copy.
        const Redirect redirect = m_redirect;
        redirect(module, subTabId);
        return;
    }
    // Resolved before comparing and storing, so that an empty id and the default sub-tab's own id
    // count as the same place.
    const QString resolved = retailSubTabFor(module, subTabId).id;
    // Going to the current place again adds no history entry, but it still closes the drill pages
    // and emits changed.
    if (remember && (module != m_module || resolved != m_subTabId)) {
        m_history.append(Place{m_module, m_subTabId});
        // Drops the oldest entry first: with 10 places kept, an eleventh pushes out the earliest.
        while (m_history.size() > kHistoryLimit) {
            m_history.removeFirst();
        }
    }
    m_module = module;
    m_subTabId = resolved;
    // Counts switches and pushes, not pops or replacements. takeOverlayResume compares it to learn
    // whether the user has moved since the overlay was stored.
    ++m_drillGeneration;
    m_drill.clear();
    emit changed();
}

void RetailNavState::go(RetailModule module, const QString& subTabId)
{
    // A plain jump gives up the way back, so both are cleared before switchPlace emits changed and
    // listeners read them.
    m_returnPoint.reset();
    m_overlay.reset();
    switchPlace(module, subTabId, true);
}

void RetailNavState::goSubTab(const QString& subTabId)
{
    go(m_module, subTabId);
}

void RetailNavState::goRemembering(RetailModule module, const QString& subTabId)
{
    // The place, drill pages and label are captured first, because switchPlace overwrites the
    // place and clears the pages. Unlike go, this leaves a stored overlay alone, so it can reopen
    // after goBack.
    ReturnPoint point;
    point.place = Place{m_module, m_subTabId};
    point.drill = m_drill;
    // Names what the user was looking at: the top page's title if one was open, otherwise the
    // sub-tab's label.
    point.label = m_drill.isEmpty() ? subTab().label() : m_drill.last().title();
    switchPlace(module, subTabId, true);
    m_returnPoint = std::move(point);
}

bool RetailNavState::goBack()
{
    if (!m_returnPoint) {
        return false;
    }
    // Taken out and cleared before changed is emitted, so listeners see no return point and a
    // second goBack returns false.
    ReturnPoint point = std::move(*m_returnPoint);
    m_returnPoint.reset();
    m_module = point.place.module;
    m_subTabId = point.place.subTabId;
    // Restores the same page handles, so their identities match those from before the jump.
    // switchPlace is bypassed because it would clear the pages and add a history entry.
    m_drill = point.drill;
    emit changed();
    return true;
}

// The order matters: pages lie on top of the place, so they close one at a time before the place
// itself changes. With two pages open and a return point set, the third call follows the return
// point.
bool RetailNavState::back()
{
    if (!m_drill.isEmpty()) {
        return popDrill();
    }
    if (m_returnPoint) {
        return goBack();
    }
    if (m_history.isEmpty()) {
        return false;
    }
    const Place previous = m_history.takeLast();
    // Passing false keeps the place being left out of the history; otherwise repeated calls would
    // bounce between two places.
    switchPlace(previous.module, previous.subTabId, false);
    return true;
}

RetailDrillPage RetailNavState::stamped(const RetailDrillPage& page)
{
    // A page with its own help id wins and leaves the pending id for a later page.
    if (page.helpId()) {
        return page;
    }
    std::optional<QString>& pending = pendingHelpIdSlot();
    if (!pending) {
        return page;
    }
    // Copied before the reset, because pending refers to the slot itself. Clearing it makes the id
    // apply to one page only. The page returned has a new identity, so the stored page no longer
    // equals the handle the caller passed in.
    const QString helpId = *pending;
    pending.reset();
    return page.withHelpId(helpId);
}

void RetailNavState::pushDrill(const RetailDrillPage& page)
{
    const RetailDrillPage top = stamped(page);
    // At 12 pages the bottom one is dropped and the new one appended, so the depth stays at 12 and
    // the dropped page can no longer be reached by popping.
    if (m_drill.size() >= kDrillLimit) {
        m_drill.removeFirst();
    }
    m_drill.append(top);
    ++m_drillGeneration;
    emit changed();
}

bool RetailNavState::popDrill()
{
    if (m_drill.isEmpty()) {
        return false;
    }
    m_drill.removeLast();
    // The generation is left alone, so an overlay stored before the push still sees a changed
    // counter once its page is on top again.
    emit changed();
    return true;
}

void RetailNavState::replaceDrill(const RetailDrillPage& page)
{
    // With nothing to replace, the page becomes the first one, and pushDrill does the stamping and
    // raises the generation. Replacing an existing page below does not raise it.
    if (m_drill.isEmpty()) {
        pushDrill(page);
        return;
    }
    m_drill.last() = stamped(page);
    emit changed();
}

void RetailNavState::popDrillTo(int index)
{
    if (index < 0 || index >= m_drill.size()) {
        return;
    }
    // With four pages open, index 1 keeps the bottom two.
    m_drill.resize(index + 1);
    emit changed();
}

void RetailNavState::popAllDrill()
{
    if (m_drill.isEmpty()) {
        return;
    }
    m_drill.clear();
    emit changed();
}

RetailDrillPage RetailNavState::topDrill() const
{
    return m_drill.isEmpty() ? RetailDrillPage() : m_drill.last();
}

void RetailNavState::syncTo(RetailModule module, const QString& subTabId)
{
    if (module == m_module && subTabId == m_subTabId) {
        return;
    }
    m_module = module;
    // Stored as given, without resolving it to a listed sub-tab; subTab applies the fallback when
    // read.
    m_subTabId = subTabId;
    emit changed();
}

// Stores where the overlay was opened, how many pages were open and the current generation,
// replacing any overlay stored before.
void RetailNavState::rememberOverlay(Reopen reopen)
{
    m_overlay = OverlayResume{Place{m_module, m_subTabId}, static_cast<int>(m_drill.size()),
                              m_drillGeneration, std::move(reopen)};
}

RetailNavState::Reopen RetailNavState::takeOverlayResume()
{
    if (!m_overlay) {
        return {};
    }
    const OverlayResume& resume = *m_overlay;
    // All three must hold: something was switched or pushed since, no more pages are open than
    // then, and the place is the same. Stored at depth 1 and generation 4, a push makes it depth 2
    // and generation 5, which gives nothing; after a pop, depth 1 and generation 5 give the
    // callback.
    const bool comeBack = resume.generation != m_drillGeneration &&
                          m_drill.size() <= resume.depth &&
                          resume.place == Place{m_module, m_subTabId};
    if (!comeBack) {
        // The overlay stays stored, so a later call can still succeed once the user is back.
        return {};
    }
    // Moved out before the reset destroys it, and handed over only once.
    Reopen reopen = std::move(m_overlay->reopen);
    m_overlay.reset();
    return reopen;
}

void RetailNavState::restartWorkspace()
{
    // Only the counter changes; place and pages stay. Listeners recognise a restart by comparing
    // workspaceRestarts with the value they last saw.
    ++m_workspaceRestarts;
    emit changed();
}

QString RetailNavState::returnLabel() const
{
    return m_returnPoint ? m_returnPoint->label : QString();
}

std::optional<QString> RetailNavState::pendingHelpId()
{
    return pendingHelpIdSlot();
}

void RetailNavState::setPendingHelpId(std::optional<QString> helpId)
{
    pendingHelpIdSlot() = std::move(helpId);
}

// ---------------------------------------------------------------------------------------------
// Scope

namespace {

// The mark a workspace carries: a child object naming its state, dropped with the state.
class RetailNavScopeMark : public QObject {
public:
    RetailNavScopeMark(QObject* parent, RetailNavState* state) : QObject(parent), state(state)
    {
        setObjectName(QStringLiteral("RetailNavScopeMark"));
    }
    // Becomes null by itself when the state is destroyed, so the mark never leads to a dead state.
    QPointer<RetailNavState> state;
};

RetailNavScopeMark* retailNavMarkOf(const QWidget* widget)
{
    // Looks at direct children only, so a mark belonging to a workspace nested deeper is not taken
    // for this widget's own.
    for (QObject* child : widget->children()) {
        // The mark class has no Q_OBJECT macro, so qobject_cast cannot pick it out and
        // dynamic_cast is used.
        if (auto* mark = dynamic_cast<RetailNavScopeMark*>(child)) {
            return mark;
        }
    }
    return nullptr;
}

} // namespace

void RetailNavScope::attach(QWidget* workspace, RetailNavState* state)
{
    if (!workspace) {
        return;
    }
    // A workspace carries at most one mark: attaching again points the existing one at the new
    // state.
    if (RetailNavScopeMark* mark = retailNavMarkOf(workspace)) {
        if (state) {
            mark->state = state;
            return;
        }
        delete mark;
        return;
    }
    if (state) {
        // The workspace owns the mark as its parent and deletes it with itself. The state is not
        // owned here.
        new RetailNavScopeMark(workspace, state);
    }
}

RetailNavState* RetailNavScope::maybeOf(const QWidget* context)
{
    // Starts at the context itself, and a null context gives nullptr. parentWidget also crosses
    // window borders, so a dialog parented to a screen finds that screen's state.
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (RetailNavScopeMark* mark = retailNavMarkOf(w)) {
            // A mark whose state is gone is passed over, and the search goes on to an outer
            // workspace.
            if (mark->state) {
                return mark->state;
            }
        }
    }
    return nullptr;
}

RetailNavState& RetailNavScope::of(const QWidget* context)
{
    RetailNavState* state = maybeOf(context);
    if (!state) {
        // qFatal ends the program, so the dereference below is reached only with a state. Use
        // maybeOf where a screen may stand outside a workspace.
        qFatal("RetailNavScope::of: no navigation state above this screen");
    }
    return *state;
}

std::optional<RetailNavState::Place> retailPageOf(const QString& windowId)
{
    if (!windowId.startsWith(QLatin1String("page:"))) {
        return std::nullopt;
    }
    // Skips the five characters of "page:" and cuts at the first "#": "page:sales:invoices#7"
    // leaves "sales:invoices", which splits into sales and "invoices".
    const QString rest = windowId.mid(5).section(QLatin1Char('#'), 0, 0);
    const auto module = retailModuleByName(rest.section(QLatin1Char(':'), 0, 0));
    // Takes everything after the first colon, so further colons stay part of the id. The id is not
    // checked against the module's sub-tabs.
    const QString subTab = rest.section(QLatin1Char(':'), 1);
    // An unknown module name, or an id such as "page:sales" without a sub-tab, names no page.
    if (!module || subTab.isEmpty()) {
        return std::nullopt;
    }
    return RetailNavState::Place{*module, subTab};
}

