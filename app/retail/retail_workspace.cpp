/*
 * Decides which screen a workspace shows for the present navigation state and swaps the widgets.
 * On each change build() either hands over to a drill host or asks _tabScreen for a
 * RetailScreenChoice, a plain description made from the rights, the screen table and the editing
 * state. identityOf turns the choice into text, and only a different text leads screenFor to make
 * a new widget and show() to replace the old one. A screen therefore keeps its state across
 * changes that lead to the same identity. Whatever sets two screens apart must be part of that
 * text, or the switch goes unnoticed.
 */
#include "retail/retail_workspace.h"
#include "retail/accounting/accounting_screen.h"
#include "retail/accounting/cash_flow_screen.h"
#include "retail/accounting/consolidated_day_screen.h"
#include "retail/accounting/classes_screen.h"
#include "retail/accounting/budget_vs_actual_screen.h"
#include "retail/accounting/journal_report_screen.h"
#include "retail/accounting/register_screen.h"
#include "retail/accounting/foreign_currency_screen.h"
#include "retail/payments/payables_screen.h"
#include "retail/payments/cheques_screen.h"
#include "retail/payments/payments_list_screen.h"
#include "retail/inventory/labels_screen.h"
#include "retail/payments/receivables_screen.h"
#include "retail/inventory/services_screen.h"
#include "retail/inventory/product_list_screen.h"
#include "retail/inventory/stock_levels_screen.h"

#include "retail/purchases/purchase_editor_screen.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/retail_shell_nav.h"
#include "retail/retail_shell_rules.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/services/books_access.h"
#include "retail/services/list_cache.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_page_storage.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_mode.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using Kind = RetailScreenChoice::Kind;

// The plain rows of the map: a module's sub-tab id, the screen that serves it and the screen's one
// argument. The editors, the Amazon and EDI hubs and the classic home page are decided in code.
struct ScreenRow {
    RetailModule module;
    const char* id;
    const char* screen;
    const char* argument;
};

// The lookup needs module and id together, since ids repeat across modules: "cash_flow" is one
// screen under dashboard and another under accounting, and "year_end" exists in accounting and
// payroll. _tabScreen searches these rows before its own cases, so a row added for an id that is
// decided in code would take it over. Two rows with the same module, screen and argument, such as
// "receivables" and "receive_payment", share one widget.
constexpr ScreenRow kScreenRows[] = {
    {RetailModule::dashboard, "setup", "OnboardingScreen", ""},
    {RetailModule::dashboard, "setup_wizard", "SetupWizardScreen", ""},
    {RetailModule::dashboard, "clients", "FirmDashboardScreen", ""},
    {RetailModule::dashboard, "overview", "DashboardScreen", ""},
    {RetailModule::dashboard, "inventory_health", "InventoryHealthScreen", ""},
    {RetailModule::dashboard, "cash_flow", "CashFlowScreen", ""},
    {RetailModule::dashboard, "sales_analytics", "SalesAnalyticsScreen", ""},

    {RetailModule::sales, "invoices", "InvoiceListScreen", ""},
    {RetailModule::sales, "quotations", "QuotationsScreen", ""},
    {RetailModule::sales, "sales_orders", "SalesOrdersScreen", ""},
    {RetailModule::sales, "credit_notes", "CreditNotesScreen", ""},
    {RetailModule::sales, "held", "HeldScreen", ""},

    {RetailModule::purchases, "purchase_invoices", "PurchaseListScreen", ""},
    {RetailModule::purchases, "purchase_orders", "POListScreen", ""},
    {RetailModule::purchases, "grns", "GrnScreen", ""},
    {RetailModule::purchases, "purchase_returns", "PurchaseReturnsScreen", ""},
    {RetailModule::purchases, "expenses", "ExpensesScreen", ""},
    {RetailModule::purchases, "bills_inbox", "BillsInboxScreen", ""},

    {RetailModule::inventory, "products", "ProductListScreen", ""},
    {RetailModule::inventory, "services", "ServicesScreen", ""},
    {RetailModule::inventory, "stock_levels", "StockLevelsScreen", ""},
    {RetailModule::inventory, "warehouse", "WarehouseScreen", ""},
    {RetailModule::inventory, "adjustments", "AdjustmentsScreen", ""},
    {RetailModule::inventory, "expiry", "ExpiryScreen", ""},
    {RetailModule::inventory, "serial_lookup", "SerialLookupScreen", ""},
    {RetailModule::inventory, "labels", "LabelsScreen", "no preselected items"},
    {RetailModule::inventory, "assemblies", "AssembliesScreen", ""},

    {RetailModule::forecast, "product_forecast", "ForecastScreen", ""},
    {RetailModule::forecast, "reorder_levels", "ReorderLevelsScreen", ""},
    {RetailModule::forecast, "fba_shipping", "FbaShippingScreen", ""},
    {RetailModule::forecast, "seasonal_calendar", "SeasonalCalendarScreen", ""},

    {RetailModule::transfers, "all_transfers", "TransfersScreen", ""},
    {RetailModule::transfers, "new_transfer", "TransferEditorScreen", ""},

    {RetailModule::payments, "receivables", "ReceivablesScreen", ""},
    {RetailModule::payments, "receive_payment", "ReceivablesScreen", ""},
    {RetailModule::payments, "payables", "PayablesScreen", ""},
    {RetailModule::payments, "pay_supplier", "PayablesScreen", ""},
    {RetailModule::payments, "payments_list", "PaymentsListScreen", ""},
    {RetailModule::payments, "cheques", "ChequesScreen", ""},

    {RetailModule::contacts, "customers", "ContactsScreen", "customers"},
    {RetailModule::contacts, "suppliers", "ContactsScreen", "suppliers"},
    {RetailModule::contacts, "customer_groups", "CustomerGroupsScreen", ""},

    {RetailModule::reports, "report_centre", "ReportCentre", ""},
    {RetailModule::reports, "sales_reports", "ReportsScreen", "ReportKind.sales"},
    {RetailModule::reports, "purchase_reports", "ReportsScreen", "ReportKind.purchases"},
    {RetailModule::reports, "inventory_reports", "ReportsScreen", "ReportKind.inventory"},
    {RetailModule::reports, "damaged_reports", "ReportsScreen", "ReportKind.damaged"},
    {RetailModule::reports, "tax_reports", "ReportsScreen", "ReportKind.tax"},
    {RetailModule::reports, "saved_reports", "SavedReportsScreen", ""},

    {RetailModule::accounting, "coa", "AccountingScreen", "AccountingView.chartOfAccounts"},
    {RetailModule::accounting, "trial_balance", "AccountingScreen", "AccountingView.trialBalance"},
    {RetailModule::accounting, "profit_loss", "AccountingScreen", "AccountingView.profitLoss"},
    {RetailModule::accounting, "balance_sheet", "AccountingScreen", "AccountingView.balanceSheet"},
    {RetailModule::accounting, "general_ledger", "AccountingScreen",
     "AccountingView.generalLedger"},
    {RetailModule::accounting, "cash_flow", "CashFlowStatementScreen", ""},
    {RetailModule::accounting, "journal", "JournalReportScreen", ""},
    {RetailModule::accounting, "deposits", "DepositsScreen", ""},
    {RetailModule::accounting, "write_checks", "ExpenseFormsScreen", "ExpenseFormKind.check"},
    {RetailModule::accounting, "credit_card_charges", "ExpenseFormsScreen", "ExpenseFormKind.card"},
    {RetailModule::accounting, "statements", "StatementsScreen", ""},
    {RetailModule::accounting, "payment_runs", "PaymentRunsScreen", ""},
    {RetailModule::accounting, "recurring", "RecurringScreen", ""},
    {RetailModule::accounting, "budget", "BudgetVsActualScreen", ""},
    {RetailModule::accounting, "fixed_assets", "FixedAssetsScreen", ""},
    {RetailModule::accounting, "contractor_slips", "ContractorSlipsScreen", ""},
    {RetailModule::accounting, "opening_balance", "OpeningBalanceScreen", ""},
    {RetailModule::accounting, "consolidated_day", "ConsolidatedDayScreen", ""},
    {RetailModule::accounting, "projects", "ProjectsScreen", ""},
    {RetailModule::accounting, "billables", "BillablesScreen", ""},
    {RetailModule::accounting, "classes", "ClassesScreen", ""},
    {RetailModule::accounting, "registers", "RegisterScreen", ""},
    {RetailModule::accounting, "foreign_currency", "ForeignCurrencyScreen", ""},
    {RetailModule::accounting, "sales_tax", "SalesTaxCentreScreen", ""},
    {RetailModule::accounting, "tax_filing", "TaxFilingScreen", ""},
    {RetailModule::accounting, "year_end", "YearEndScreen", ""},
    {RetailModule::accounting, "audit_trail", "AuditTrailScreen", ""},
    {RetailModule::accounting, "numbering", "DocumentNumberingScreen", ""},
    {RetailModule::accounting, "banking", "BankingScreen", ""},
    {RetailModule::accounting, "posting_setup", "PostingSetupScreen", ""},
    {RetailModule::accounting, "migrate", "MigrationWizard", ""},

    {RetailModule::payroll, "runs", "PayrollScreen", ""},
    {RetailModule::payroll, "employees", "PayrollEmployeesScreen", ""},
    {RetailModule::payroll, "year_end", "PayrollSlipsScreen", ""},
    {RetailModule::payroll, "timesheets", "PayrollTimesheetsScreen", ""},
    {RetailModule::payroll, "components", "PayrollComponentsScreen", ""},
    {RetailModule::payroll, "balances", "PayrollBalancesScreen", ""},
    {RetailModule::payroll, "pier", "PayrollPierScreen", ""},
    {RetailModule::payroll, "remittances", "PayrollRemittancesScreen", ""},
    {RetailModule::payroll, "roe", "PayrollRoeScreen", ""},
    {RetailModule::payroll, "levies", "PayrollLeviesScreen", ""},
    {RetailModule::payroll, "setup", "PayrollSetupScreen", ""},
};

const char* const kAmazonViews[] = {"overview", "insights", "settlements", "issues", "taxes",
                                    "products", "fees", "orders", "returns", "inbound",
                                    "storage", "recovery", "buybox", "traffic", "settings"};
const char* const kEdiViews[] = {"overview", "orders", "products", "documents", "issues",
                                 "settings"};

template<std::size_t N>
QString viewNamed(const char* const (&views)[N], const QString& id)
{
    // An id that is not in the list falls back to "overview", so a hub is never given a view it
    // does not list. Both view lists contain that name.
    for (const char* view : views) {
        if (id == QLatin1String(view)) {
            return id;
        }
    }
    return QStringLiteral("overview");
}

QString titleOf(RetailModule module, const QString& subTabId)
{
    return retailModuleLabel(module) + QStringLiteral(" › ") + retailSubTabFor(module, subTabId).label();
}

// The purchase editor for a bill or a purchase order, keyed by what it edits or copies.
void purchaseEditor(RetailScreenChoice& c, const QString& prefix, bool purchaseOrder,
                    const std::optional<QVariantMap>& document, bool duplicating)
{
    // The key tells one editor from another in identityOf. With the prefix "po-", document 42
    // gives "po-42", a copy of it "po-copy-42", and no document "po-new". A document without an id
    // is keyed as new as well. The document goes into copyFrom or editDocument, not both, so the
    // editor can tell a copy from an edit.
    c.screen = QStringLiteral("PurchaseEditorScreen");
    c.purchaseOrder = purchaseOrder;
    const QString id = document ? RetailPurchaseEditing::idOf(*document) : QString();
    c.key = prefix + (duplicating ? QStringLiteral("copy-") : QString())
            + (id.isEmpty() ? QStringLiteral("new") : id);
    if (duplicating) {
        c.copyFrom = document;
    } else {
        c.editDocument = document;
    }
}

// The bill editors' rows of the purchases module; false for any other id.
bool purchaseRow(RetailScreenChoice& c, const std::optional<QString>& documentKey)
{
    // The document being edited is not part of the navigation state but sits in this shared
    // object, so the answer for the same sub-tab can change with it.
    const RetailPurchaseEditing& editing = RetailPurchaseEditing::instance();
    const std::optional<QVariantMap> current = editing.current();
    const bool duplicating = editing.isDuplicating();
    const QString& id = c.subTabId;
    if (id == QLatin1String("new_po")) {
        // The shared object holds one current document of either kind. It is passed on only when
        // it is a purchase order, so a bill left open there does not turn up in the purchase order
        // editor.
        purchaseEditor(c, QStringLiteral("po-"), true,
                       editing.isPurchaseOrder() ? current : std::nullopt, duplicating);
        return true;
    }
    if (id != QLatin1String("new_purchase") && id != QLatin1String("edit_purchase")) {
        return false;
    }
    // Bills open in windows of their own exactly when pages do.
    if (RetailWindowMode::multiple()) {
        if (id == QLatin1String("edit_purchase")) {
            // With several windows the bill comes from the window's own document key and not from
            // the shared current document, which may belong to another window.
            const std::optional<QVariantMap> bill = editing.billFor(documentKey);
            if (!bill) {
                // No bill answers to the key, so the choice becomes a page that names the missing
                // thing and points to the list where one can be opened.
                c.kind = Kind::nothingOpen;
                c.noun = QStringLiteral("bill");
                c.listSubTab = QStringLiteral("purchase_invoices");
                c.listLabel = retailSubTabFor(RetailModule::purchases, c.listSubTab).label();
                return true;
            }
            c.screen = QStringLiteral("PurchaseEditorScreen");
            c.editDocument = bill;
            c.key = QStringLiteral("purchase-") + documentKey.value_or(QString());
            return true;
        }
        // In this mode a new bill takes nothing from the shared object except a bill that is being
        // copied. A current bill that is merely being edited is left out, and the editor starts
        // empty under "purchase-new". Testing current here is also what makes the dereference
        // below valid.
        const bool copies = duplicating && current && !editing.isPurchaseOrder();
        c.screen = QStringLiteral("PurchaseEditorScreen");
        if (copies) {
            c.copyFrom = current;
            c.key = QStringLiteral("purchase-copy-") + RetailPurchaseEditing::idOf(*current);
        } else {
            c.key = QStringLiteral("purchase-new");
        }
        return true;
    }
    // With a single window "new_purchase" and "edit_purchase" give the same answer: both show the
    // current bill, or an empty editor if there is none. As the identity leaves out the sub-tab
    // id, moving between the two keeps the editor and what has been typed into it.
    purchaseEditor(c, QStringLiteral("purchase-"), false,
                   editing.isPurchaseOrder() ? std::nullopt : current, duplicating);
    return true;
}

// The invoice editor's rows of the sales module; false for any other id.
bool salesEditorRow(RetailScreenChoice& c, const std::optional<QString>& documentKey)
{
    const QString& id = c.subTabId;
    if (id == QLatin1String("new_invoice")) {
        // The fixed key keeps one new-invoice editor however the state is reached; no document id
        // takes part in it.
        c.key = QStringLiteral("sales-entry-new");
    } else if (id == QLatin1String("edit_invoice")) {
        c.editMode = true;
        // A document id counts only when pages have windows of their own. Key 17 then gives
        // "sales-entry-edit-17", so each invoice has an editor of its own. Otherwise the id stays
        // empty, the key is "sales-entry-edit", and one editor serves whichever invoice is open.
        if (RetailWindowMode::multiple() && documentKey && !documentKey->isEmpty()) {
            c.documentId = *documentKey;
        }
        c.key = QStringLiteral("sales-entry-edit")
                + (c.documentId.isEmpty() ? QString() : QLatin1Char('-') + c.documentId);
    } else if (id == QLatin1String("new_sales_order")) {
        // Sales orders and estimates set no key. Their flags alone keep them apart from each other
        // and from invoices, because identityOf includes the flags.
        c.salesOrder = true;
    } else if (id == QLatin1String("new_estimate")) {
        c.estimate = true;
    } else {
        return false;
    }
    c.screen = QStringLiteral("InvoiceEditorScreen");
    return true;
}

QLabel* centredLabel(const QString& text, const QString& style)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QLabel* iconLabel(const QString& icon, const QColor& colour, int side)
{
    auto* label = new QLabel;
    // The icon is asked for and drawn at the same side length, so it is not scaled a second time.
    label->setPixmap(asset_icons::icon(icon, colour, side).pixmap(side, side));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A screen that stands in for one whose own issue has not come yet: the placeholder naming the
// screen's place and phase, marked with the screen it stands for.
QWidget* standIn(const RetailScreenChoice& c)
{
    auto* page = new RComingSoon(titleOf(c.module, c.subTabId), RetailWorkspace::_phaseFor(c.module));
    // The object name is the name of the screen being stood in for, so the widget can be looked up
    // by it although its class is the placeholder.
    page->setObjectName(c.screen);
    return page;
}

// A plain page naming what it opens (a classic-menu page).
QWidget* namedPage(const RetailScreenChoice& c)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("qbPage"));
    auto* col = new QVBoxLayout(page);
    // Equal stretches above and below keep the two labels in the vertical middle at any height.
    col->addStretch(1);
    col->addWidget(centredLabel(retailSubTabFor(c.module, c.subTabId).label(),
                                QStringLiteral("font-size:18px;font-weight:700;color:%1;")
                                    .arg(r_kit::mainText().name())));
    col->addWidget(centredLabel(QStringLiteral("Classic page “%1”").arg(c.argument),
                                QStringLiteral("color:%1;").arg(r_kit::mutedText().name())));
    col->addStretch(1);
    return page;
}

} // namespace

// The state must not be null, since build() reads it without a test and runs before the
// constructor ends.
RetailWorkspace::RetailWorkspace(RetailNavState* nav, QString key, QWidget* parent)
    : QWidget(parent), m_nav(nav), m_key(std::move(key)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Screens below find the state here, and keep their view places in the state's own bucket,
    // which outlives this workspace and the switches to and from drill pages.
    RetailNavScope::attach(this, m_nav);
    RPageStorage::attachShared(this, _drillPlaces().bucketFor(m_nav));
    // The order matters here: the state and the view places are attached above before the first
    // build(), so a screen created by it can already find both. The direct call is needed because
    // the signal reports later changes only.
    connect(m_nav, &RetailNavState::changed, this, &RetailWorkspace::build);
    build();
}

void RetailWorkspace::build()
{
    if (m_nav->isDrilledIn()) {
        // One host serves the whole drill stack, as it follows the state by itself; making another
        // on each push would lose the screens of the pages below. The word "drill" cannot equal an
        // identity from identityOf, because those contain separators. When the last page closes
        // the identities differ, and the tab's screen is made afresh with its view places read
        // from the bucket.
        if (m_identity != QLatin1String("drill")) {
            show(new _DrillHost(m_nav), QStringLiteral("drill"));
        }
        return;
    }
    const RetailScreenChoice choice = _tabScreen(*m_nav);
    const QString identity = identityOf(choice);
    // The state also signals changes that do not concern this screen, and those end here. The
    // content is tested too, so a screen that was destroyed elsewhere is made again even if its
    // identity still matches.
    if (identity == m_identity && m_content) {
        return;
    }
    // The accounting views share one screen in one place: a change of view keeps its state.
    if (auto* accounting = qobject_cast<AccountingScreen*>(m_content.data())) {
        // Only the views that AccountingScreen serves here qualify. Going from the trial balance
        // to the balance sheet gives no view, so that change takes the ordinary path and replaces
        // the widget.
        if (const std::optional<AccountingView> view = _accountingViewOf(choice)) {
            accounting->setView(*view);
            // The identity has to follow the view. If it still named the chart of accounts after a
            // switch to the trial balance, going back to the chart would look like no change, and
            // the trial balance would stay on the page.
            m_identity = identity;
            return;
        }
    }
    // The new screen is made while the old one still exists. It has no parent yet; show() puts it
    // in the layout, which makes it a child of this workspace.
    QWidget* screen = screenFor(choice, m_nav);
    show(screen, identity);
}

void RetailWorkspace::show(QWidget* content, const QString& identity)
{
    if (m_content) {
        // The old screen may be the one whose press moved the state: it goes once that is over.
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    // Content and identity are set together, since build() trusts the pair when it decides whether
    // to keep the screen.
    m_content = content;
    m_identity = identity;
    m_layout->addWidget(content);
}

RetailScreenChoice RetailWorkspace::_tabScreen(const RetailNavState& nav)
{
    return _tabScreen(nav.module(), nav.subTabId(), nav.documentKey());
}

RetailScreenChoice RetailWorkspace::_tabScreen(RetailModule module, const QString& subTabId,
                                               const std::optional<QString>& documentKey)
{
    RetailScreenChoice c;
    c.module = module;
    c.subTabId = subTabId;
    // The rights come first, for every id: a refused sub-tab never reaches the map below.
    if (!BooksAccess::instance().canView(booksSubTabRightsId(module, subTabId))) {
        c.kind = Kind::noAccess;
        c.title = titleOf(module, subTabId);
        return c;
    }
    // A row settles the choice completely: the key, document and flags stay as they were made, so
    // such a screen is told apart by module, screen and argument.
    for (const ScreenRow& row : kScreenRows) {
        if (row.module == module && subTabId == QLatin1String(row.id)) {
            c.screen = QLatin1String(row.screen);
            c.argument = QLatin1String(row.argument);
            return c;
        }
    }
    // What is left needs more than a table row: a hub with a view, the classic home page, or an
    // editor that depends on flags or an open document. A break means that the module did not know
    // the id either.
    switch (module) {
    case RetailModule::amazon:
        c.screen = QStringLiteral("AmazonHubScreen");
        // Each hub has one screen name for all its views, with the view as its argument. Since the
        // argument is part of the identity, changing the view replaces the widget.
        c.argument = viewNamed(kAmazonViews, subTabId);
        return c;
    case RetailModule::edi:
        c.screen = QStringLiteral("EdiHubScreen");
        c.argument = viewNamed(kEdiViews, subTabId);
        return c;
    case RetailModule::dashboard:
        if (subTabId == QLatin1String("home")) {
            // Home is its own kind, so screenFor makes a named page for it and does not look for a
            // screen class.
            c.kind = Kind::page;
            c.argument = QStringLiteral("home");
            return c;
        }
        break;
    case RetailModule::sales:
        if (salesEditorRow(c, documentKey)) {
            return c;
        }
        break;
    case RetailModule::purchases:
        // The expense editor is settled before purchaseRow, which knows only bills and purchase
        // orders and would return false for this id.
        if (subTabId == QLatin1String("new_expense")) {
            c.screen = QStringLiteral("ExpenseEditorScreen");
            c.afterSaveToExpenses = true;
            return c;
        }
        if (purchaseRow(c, documentKey)) {
            return c;
        }
        break;
    default:
        break;
    }
    // No row and no case matched, so the user gets a placeholder that names the place and its
    // phase. An id that is missing from the table therefore still leads to a page and not to an
    // empty workspace.
    c.kind = Kind::comingSoon;
    c.title = titleOf(module, subTabId);
    c.phase = _phaseFor(module);
    return c;
}

QString RetailWorkspace::_phaseFor(RetailModule module)
{
    // There is no default, so a compiler with switch warnings on can point out a module added to
    // the enumeration but not here. Until it has a case its phase is the empty text returned
    // below.
    switch (module) {
    case RetailModule::amazon:
        return QStringLiteral("Marketplace accounting");
    case RetailModule::edi:
        return QStringLiteral("Retail EDI");
    case RetailModule::sales:
        return QStringLiteral("Phase 1 (Sales core)");
    case RetailModule::payments:
    case RetailModule::contacts:
        return QStringLiteral("Phase 2 (Payments & statements)");
    case RetailModule::purchases:
        return QStringLiteral("Phase 3 (Purchases)");
    case RetailModule::inventory:
    case RetailModule::transfers:
        return QStringLiteral("Phase 4 (Inventory & transfers)");
    case RetailModule::dashboard:
    case RetailModule::reports:
        return QStringLiteral("Phase 5 (Dashboard & reports)");
    case RetailModule::accounting:
        return QStringLiteral("Phase 6 (Accounting suite)");
    case RetailModule::payroll:
        return QStringLiteral("Payroll");
    case RetailModule::forecast:
        return QStringLiteral("Demand forecasting");
    }
    return {};
}

QWidget* RetailWorkspace::screenFor(const RetailScreenChoice& choice, RetailNavState* nav)
{
    // The kinds that are not screens are settled first; they need only the texts already in the
    // choice. Only Kind::screen goes on to the comparisons below, where the screen name picks the
    // class.
    switch (choice.kind) {
    case Kind::noAccess:
        return new _NoAccess(choice.module, choice.subTabId);
    case Kind::nothingOpen:
        return new _NothingOpen(choice.noun, choice.listSubTab, choice.listLabel, nav);
    case Kind::comingSoon:
        return new RComingSoon(choice.title, choice.phase);
    case Kind::page:
        return namedPage(choice);
    case Kind::screen:
        break;
    }
    if (const std::optional<AccountingView> view = _accountingViewOf(choice)) {
        return new AccountingScreen(*view, nav);
    }
    // A table row alone does not bring up a real screen: its name has to be matched here too. The
    // names are compared as text, so a spelling that differs from the table raises no error and
    // quietly gives the placeholder.
    if (choice.module == RetailModule::accounting &&
        choice.screen == QLatin1String("CashFlowStatementScreen")) {
        return new CashFlowStatementScreen(nav);
    }
    if (choice.module == RetailModule::accounting &&
        choice.screen == QLatin1String("JournalReportScreen")) {
        return new JournalReportScreen(nav);
    }
    if (choice.module == RetailModule::accounting &&
        choice.screen == QLatin1String("ConsolidatedDayScreen")) {
        return new ConsolidatedDayScreen;
    }
    if (choice.module == RetailModule::accounting &&
        choice.screen == QLatin1String("RegisterScreen")) {
        return new RegisterScreen(nav);
    }
    if (choice.module == RetailModule::accounting &&
        choice.screen == QLatin1String("ClassesScreen")) {
        return new ClassesScreen;
    }
    if (choice.module == RetailModule::accounting &&
        choice.screen == QLatin1String("BudgetVsActualScreen")) {
        return new BudgetVsActualScreen(nav);
    }
    if (choice.module == RetailModule::accounting &&
        choice.screen == QLatin1String("ForeignCurrencyScreen")) {
        return new ForeignCurrencyScreen;
    }
    // Both "receivables" and "receive_payment" arrive here with equal choices, so the screen is
    // not told which of them was asked for.
    if (choice.module == RetailModule::payments &&
        choice.screen == QLatin1String("ReceivablesScreen")) {
        return new ReceivablesScreen;
    }
    if (choice.module == RetailModule::inventory &&
        choice.screen == QLatin1String("ServicesScreen")) {
        return new ServicesScreen;
    }
    if (choice.module == RetailModule::inventory &&
        choice.screen == QLatin1String("ProductListScreen")) {
        return new ProductListScreen;
    }
    if (choice.module == RetailModule::inventory &&
        choice.screen == QLatin1String("StockLevelsScreen")) {
        return new StockLevelsScreen;
    }
    if (choice.module == RetailModule::payments &&
        choice.screen == QLatin1String("PayablesScreen")) {
        return new PayablesScreen;
    }
    if (choice.module == RetailModule::payments &&
        choice.screen == QLatin1String("PaymentsListScreen")) {
        return new PaymentsListScreen;
    }
    if (choice.module == RetailModule::payments &&
        choice.screen == QLatin1String("ChequesScreen")) {
        return new ChequesScreen;
    }
    if (choice.module == RetailModule::inventory &&
        choice.screen == QLatin1String("LabelsScreen")) {
        return new LabelsScreen;
    }
    if (choice.screen == QLatin1String("InvoiceEditorScreen")) {
        // One editor per sales sub-tab, bound for its life to the slot its flags name.
        std::optional<QString> docKey;
        // An empty id becomes no key at all, so the editor can tell "no particular document" from
        // a document key.
        if (!choice.documentId.isEmpty()) {
            docKey = choice.documentId;
        }
        return new InvoiceEditorScreen(choice.editMode, choice.estimate, choice.salesOrder,
                                       docKey, nav);
    }
    if (choice.screen == QLatin1String("PurchaseEditorScreen")) {
        PurchaseEditorArgs args;
        // At most one of document and copyOf is set. With neither, as under the key
        // "purchase-new", the editor has nothing to start from.
        args.isPo = choice.purchaseOrder;
        args.document = choice.editDocument;
        args.copyOf = choice.copyFrom;
        args.key = choice.key;
        return new PurchaseEditorScreen(std::move(args), nav);
    }
    // This is reached by names without a class above, among them both hubs, the report screens and
    // the payroll screens.
    return standIn(choice);
}

QString RetailWorkspace::identityOf(const RetailScreenChoice& c)
{
    // The sub-tab id is left blank for real screens, so tabs served by the same screen share it,
    // but kept for the other kinds, whose pages show the tab's own name. The flags are packed into
    // one number, one bit each: editing 1, sales order 2, estimate 4, purchase order 8, so an
    // estimate gives 4 and a purchase order 8. The documents themselves are not compared; the key
    // stands for them, which means that new contents under the same id do not replace an open
    // editor.
    const QStringList parts{QString::number(int(c.kind)), retailModuleName(c.module),
                            c.kind == Kind::screen ? QString() : c.subTabId, c.screen, c.argument,
                            c.key, c.documentId,
                            QString::number(int(c.editMode) | int(c.salesOrder) << 1
                                            | int(c.estimate) << 2 | int(c.purchaseOrder) << 3)};
    // The separator keeps neighbouring parts from running together, so empty parts still hold
    // their position and a key cannot be taken for a document id.
    return parts.join(QLatin1Char('|'));
}

std::optional<AccountingView> RetailWorkspace::_accountingViewOf(const RetailScreenChoice& c)
{
    // The chart of accounts and the trial balance have their screen; the statements and the
    // general ledger keep their stand-ins until their views come.
    if (c.kind != Kind::screen || c.screen != QLatin1String("AccountingScreen")) {
        return std::nullopt;
    }
    // The argument is matched with the text of each view, so the table's spelling and toText()
    // have to agree. Adding a view to this list makes it use the shared screen both in screenFor
    // and in the in-place switch of build().
    for (const AccountingView view : {AccountingView::chartOfAccounts, AccountingView::trialBalance}) {
        if (c.argument == toText(view)) {
            return view;
        }
    }
    return std::nullopt;
}

void RetailWorkspace::afterExpenseSaved(RetailNavState* nav)
{
    // The cached list is dropped before the move, because going to the expenses tab may build its
    // screen at once and that screen should not start from rows without the new expense. The state
    // must not be null.
    ListCache::invalidate(QStringLiteral("expenses"));
    nav->go(RetailModule::purchases, QStringLiteral("expenses"));
}

_NoAccess::_NoAccess(RetailModule module, const QString& subTabId, QWidget* parent)
    : QWidget(parent)
{
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setSpacing(10);
    col->addWidget(iconLabel(QStringLiteral("lock"), r_kit::faintText(), 40));
    col->addWidget(centredLabel(titleFor(module, subTabId),
                                QStringLiteral("font-size:18px;font-weight:700;color:%1;")
                                    .arg(r_kit::mainText().name())));
    col->addWidget(centredLabel(QStringLiteral("Your role does not have access to this screen."),
                                QStringLiteral("color:%1;").arg(r_kit::bodyText().name())));
    col->addWidget(centredLabel(QStringLiteral("An administrator can grant it under Admin › Roles."),
                                QStringLiteral("font-size:12px;color:%1;")
                                    .arg(r_kit::mutedText().name())));
    // The card takes over the inner widget with its labels. Its width may vary between 400 and
    // 520, and the stretches on all four sides share out the remaining space, which keeps it
    // centred.
    auto* card = new RCard(inner, 28);
    card->setMinimumWidth(400);
    card->setMaximumWidth(520);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

QString _NoAccess::titleFor(RetailModule module, const QString& subTabId)
{
    // This makes the file's own title function available to callers outside, so the heading on
    // this page and the title in a refused choice have the same wording.
    return titleOf(module, subTabId);
}

_NothingOpen::_NothingOpen(QString noun, QString listSubTab, QString listLabel,
                           RetailNavState* nav, QWidget* parent)
    : QWidget(parent), m_listSubTab(std::move(listSubTab)), m_nav(nav)
{
    auto* inner = new QWidget;
    inner->setMaximumWidth(440);
    auto* col = new QVBoxLayout(inner);
    col->setSpacing(12);
    col->addWidget(iconLabel(QStringLiteral("note"), r_kit::faintText(), 44));
    // The noun is placed in fixed sentences and should be a singular in lower case: "bill" gives
    // "No bill open" and "Each bill you open has a window of its own".
    col->addWidget(centredLabel(QStringLiteral("No ") + noun + QStringLiteral(" open"),
                                QStringLiteral("font-size:18px;font-weight:700;color:%1;")
                                    .arg(r_kit::mainText().name())));
    col->addWidget(centredLabel(
        QStringLiteral("Each ") + noun
            + QStringLiteral(" you open has a window of its own. Open one from ") + listLabel
            + QStringLiteral(" and it appears there, beside anything else you have open."),
        QStringLiteral("color:%1;").arg(r_kit::mutedText().name())));
    // The button is a child of this page, so the captured pointer stays valid as long as the
    // button can be pressed. listLabel is still usable here because only listSubTab was moved from
    // in the initialiser list.
    m_goButton = new RButton(
        QStringLiteral("Go to ") + listLabel,
        [this] {
            // Without a state the button does nothing. goSubTab is given no module, so the list
            // has to belong to the module the state is in, as "purchase_invoices" does for a bill.
            if (m_nav) {
                m_nav->goSubTab(m_listSubTab);
            }
        },
        RButton::Options{.icon = QStringLiteral("table"), .primary = true, .big = true});
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_goButton);
    buttonRow->addStretch(1);
    col->addLayout(buttonRow);
    // The inner column is at most 440 wide; the stretches around it take the rest and keep it in
    // the middle of a large window.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(inner);
    row->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}
