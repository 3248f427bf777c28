/*
 * Checks how a module and sub-tab id are turned into a screen, and how the workspace widget shows
 * that choice. The first group of tests asks the map alone, through choose(), and compares the
 * returned kind, screen name, argument, key and documents. The second group builds a
 * RetailWorkspace over a navigation state, moves that state and looks at the content widget.
 * Access rights, the window mode, the purchase being edited and the list cache are shared by the
 * process, so tests set the ones they rely on before asking; signing in must come first, because a
 * place without rights is refused.
 */
#include "retail/accounting/accounting_screen.h"
#include "retail/accounting/consolidated_day_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/retail_shell_nav.h"
#include "retail/retail_workspace.h"
#include "retail/services/list_cache.h"
#include "retail/widgets/r_page_storage.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_mode.h"
#include "workspace_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = RetailScreenChoice::Kind;
using shelltest::signIn;
using shelltest::signInOwner;

// Asks the map directly, with no navigation state or widget. The document key is the one a window
// would hold; leaving it out means the place names no document.
RetailScreenChoice choose(RetailModule module, const QString& id,
                          std::optional<QString> documentKey = std::nullopt)
{
    return RetailWorkspace::_tabScreen(module, id, documentKey);
}

// Builds the smallest record the editors' tests need: document(7) gives id 7 and ref "D-7". The id
// is what the tests read back to tell which record was passed on.
QVariantMap document(int id)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("ref"), QStringLiteral("D-%1").arg(id)}};
}

// Searches labels at every depth below root and needs the whole text to match. Hidden labels count
// too, and root itself is not examined.
bool showsText(const QWidget* root, const QString& text)
{
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text) {
            return true;
        }
    }
    return false;
}

TEST(WorkspaceMap, SharedIdsMeanWhatTheirModuleSays)
{
    signInOwner();
    struct Row {
        RetailModule module;
        const char* id;
        const char* screen;
        const char* argument;
    };
    // The first rows pair one id with two modules: "cash_flow", "year_end" and "setup" each lead
    // to a different screen depending on the module. The hub rows cover the argument: a known view
    // passes through, while an unknown one becomes "overview". Ids are case-sensitive, so "Orders"
    // in edi falls back to "overview" although "documents" is kept.
    const Row rows[] = {
        {RetailModule::dashboard, "cash_flow", "CashFlowScreen", ""},
        {RetailModule::accounting, "cash_flow", "CashFlowStatementScreen", ""},
        {RetailModule::payroll, "year_end", "PayrollSlipsScreen", ""},
        {RetailModule::accounting, "year_end", "YearEndScreen", ""},
        {RetailModule::payroll, "setup", "PayrollSetupScreen", ""},
        {RetailModule::dashboard, "setup", "OnboardingScreen", ""},
        {RetailModule::payments, "receive_payment", "ReceivablesScreen", ""},
        {RetailModule::payments, "pay_supplier", "PayablesScreen", ""},
        {RetailModule::contacts, "suppliers", "ContactsScreen", "suppliers"},
        {RetailModule::reports, "tax_reports", "ReportsScreen", "ReportKind.tax"},
        {RetailModule::accounting, "credit_card_charges", "ExpenseFormsScreen", "ExpenseFormKind.card"},
        {RetailModule::amazon, "buybox", "AmazonHubScreen", "buybox"},
        {RetailModule::amazon, "no_such_view", "AmazonHubScreen", "overview"},
        {RetailModule::edi, "Orders", "EdiHubScreen", "overview"},
        {RetailModule::edi, "documents", "EdiHubScreen", "documents"},
    };
    for (const Row& row : rows) {
        // Names the module and id in a failure message, since all rows share the same three
        // checks.
        SCOPED_TRACE(retailModuleName(row.module).toStdString() + "/" + row.id);
        const RetailScreenChoice c = choose(row.module, QString::fromLatin1(row.id));
        EXPECT_EQ(c.kind, Kind::screen);
        EXPECT_EQ(c.screen, QLatin1String(row.screen));
        EXPECT_EQ(c.argument, QLatin1String(row.argument));
    }
    // Both ids of one screen are the same screen, so moving between them keeps it.
    EXPECT_EQ(RetailWorkspace::identityOf(choose(RetailModule::payments, "receivables")),
              RetailWorkspace::identityOf(choose(RetailModule::payments, "receive_payment")));
    // Home is kept out of the table above because its kind is page, not screen.
    EXPECT_EQ(choose(RetailModule::dashboard, "home").kind, Kind::page);
}

TEST(WorkspaceMap, EveryListedSubTabHasAScreenAndOtherIdsThePlaceholder)
{
    signInOwner();
    // Walks the navigation's own lists, so a sub-tab added there without a row in the map fails
    // here. Only the placeholder kind is ruled out, as a place may properly answer with a screen
    // or a page.
    for (RetailModule module : retailModules()) {
        for (const RetailSubTab& tab : retailSubTabsOf(module)) {
            const RetailScreenChoice c = choose(module, tab.id);
            EXPECT_NE(c.kind, Kind::comingSoon) << retailModuleName(module).toStdString() << "/"
                                                << tab.id.toStdString();
        }
    }
    // An id outside the list is titled with the module's first sub-tab.
    const RetailScreenChoice c = choose(RetailModule::inventory, QStringLiteral("Products"));
    // "Products" is no sub-tab id of the inventory module. The title therefore borrows the label
    // of the first sub-tab, while the phase comes from the module.
    EXPECT_EQ(c.kind, Kind::comingSoon);
    EXPECT_EQ(c.title, QStringLiteral("Inventory › ")
                           + retailSubTabsOf(RetailModule::inventory).first().label());
    EXPECT_EQ(c.phase, QStringLiteral("Phase 4 (Inventory & transfers)"));
}

TEST(WorkspaceMap, RightsComeBeforeEveryRow)
{
    // Nothing loaded grants nothing: every place is refused.
    BooksAccess::instance().reset();
    // After reset() without a load(), even a place that exists is refused, so a screen asked for
    // too early does not slip through.
    EXPECT_EQ(choose(RetailModule::sales, QStringLiteral("invoices")).kind, Kind::noAccess);
    EXPECT_EQ(choose(RetailModule::amazon, QStringLiteral("overview")).kind, Kind::noAccess);

    // signIn() empties the role tables, writes this role and loads the rights again, which
    // replaces the empty state above. The clerk holds the module's view right, the invoice list
    // and the new-invoice action, and nothing for quotations.
    signIn(QStringLiteral("Clerk#1"),
           {QStringLiteral("books.sales.view"), QStringLiteral("books.sales.invoices.view"),
            QStringLiteral("books.sales.new_invoice.allow")});
    EXPECT_EQ(choose(RetailModule::sales, QStringLiteral("invoices")).kind, Kind::screen);
    // "edit_invoice" shares "new_invoice"'s right.
    EXPECT_EQ(choose(RetailModule::sales, QStringLiteral("edit_invoice")).kind, Kind::screen);
    // A refusal still names the place asked for, using that sub-tab's own label rather than the
    // first one in the module.
    const RetailScreenChoice refused = choose(RetailModule::sales, QStringLiteral("quotations"));
    EXPECT_EQ(refused.kind, Kind::noAccess);
    EXPECT_EQ(refused.title, QStringLiteral("Sales › ")
                                 + retailSubTabFor(RetailModule::sales, "quotations").label());
    // An id with no screen of its own is refused too, not given the placeholder.
    EXPECT_EQ(choose(RetailModule::sales, QStringLiteral("bogus")).kind, Kind::noAccess);
}

TEST(WorkspaceMap, InvoiceEditorKeys)
{
    signInOwner();
    const RetailScreenChoice fresh = choose(RetailModule::sales, QStringLiteral("new_invoice"));
    EXPECT_EQ(fresh.screen, QStringLiteral("InvoiceEditorScreen"));
    // The key tells the workspace whether an editor already on show can stay. A new invoice has
    // one fixed key, distinct from those used for editing.
    EXPECT_EQ(fresh.key, QStringLiteral("sales-entry-new"));
    EXPECT_FALSE(fresh.editMode);

    // One window: the editor edits the one slot, whatever document key the state holds.
    RetailWindowMode::set(false);
    // The key "42" is passed in but ignored in this mode: the result keeps the shared edit key and
    // an empty document id.
    RetailScreenChoice edit = choose(RetailModule::sales, QStringLiteral("edit_invoice"), "42");
    EXPECT_TRUE(edit.editMode);
    EXPECT_EQ(edit.key, QStringLiteral("sales-entry-edit"));
    EXPECT_TRUE(edit.documentId.isEmpty());

    // The write that set() starts is not waited for, since the next line needs only the mode
    // itself, which changes at once. With several windows the document goes into the key, so
    // invoices 42 and 43 get separate editors.
    RetailWindowMode::set(true);
    edit = choose(RetailModule::sales, QStringLiteral("edit_invoice"), "42");
    EXPECT_EQ(edit.key, QStringLiteral("sales-entry-edit-42"));
    EXPECT_EQ(edit.documentId, QStringLiteral("42"));

    const RetailScreenChoice order = choose(RetailModule::sales, QStringLiteral("new_sales_order"));
    EXPECT_TRUE(order.salesOrder);
    EXPECT_TRUE(order.key.isEmpty());
    EXPECT_TRUE(choose(RetailModule::sales, QStringLiteral("new_estimate")).estimate);
}

// Runs the bill and order editors through the shared editing state. A case fixes the mode, the
// sub-tab, the window's document key and the record opened beforehand, then states the expected
// key and which record is edited or copied.
TEST(WorkspaceMap, PurchaseEditorKeysFollowTheEditingState)
{
    signInOwner();
    RetailPurchaseEditing& editing = RetailPurchaseEditing::instance();
    struct Case {
        const char* what;
        bool multiple;
        const char* id;
        std::optional<QString> documentKey;
        std::function<void()> arrange;
        const char* key;
        bool purchaseOrder;
        // The id expected in editDocument, and below it the one expected in copyFrom. No value
        // means the record must be absent, which differs from a record with id 0.
        std::optional<int> edits;
        std::optional<int> copies;
    };
    // Record 7 is opened as a bill and record 9, through the second argument, as a purchase order.
    const auto bill7 = [&] { editing.open(document(7)); };
    const auto po9 = [&] { editing.open(document(9), true); };
    // Wraps one of the openers above and turns duplicating on after it has run, so the flag
    // applies to the record just opened. The opener is captured by value because the returned
    // function outlives this call's parameter.
    const auto dup = [&](std::function<void()> open) {
        return [&editing, open] {
            open();
            editing.setDuplicating(true);
        };
    };
    // Bills and orders never stand in for each other. With bill 7 current, "new_purchase" in one
    // window gives "purchase-7", but "new_po" gives "po-new"; with order 9 current it is the other
    // way round, "purchase-new" and "po-9". Duplicating turns the same record from edited into
    // copied: bill 7 then gives "purchase-copy-7", with no editDocument and copyFrom holding id 7.
    const Case cases[] = {
        {"one window: the current bill", false, "edit_purchase", {}, bill7, "purchase-7", false, 7, {}},
        {"one window: new is the same screen", false, "new_purchase", {}, bill7, "purchase-7", false, 7, {}},
        {"one window: duplicating", false, "new_purchase", {}, dup(bill7), "purchase-copy-7", false, {}, 7},
        {"one window: an order is not a bill", false, "new_purchase", {}, po9, "purchase-new", false, {}, {}},
        {"windows: the window's bill", true, "edit_purchase", QStringLiteral("7"), bill7, "purchase-7", false, 7, {}},
        {"windows: a new bill copies", true, "new_purchase", {}, dup(bill7), "purchase-copy-7", false, {}, 7},
        {"windows: an order is not copied", true, "new_purchase", {}, dup(po9), "purchase-new", false, {}, {}},
        {"order with a bill current", true, "new_po", {}, bill7, "po-new", true, {}, {}},
        {"order: the current order", false, "new_po", {}, po9, "po-9", true, 9, {}},
        {"order: duplicating", false, "new_po", {}, dup(po9), "po-copy-9", true, {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the record and the duplicating flag of the previous case would carry over
        // into the next one.
        editing.clear();
        RetailWindowMode::set(c.multiple);
        c.arrange();
        const RetailScreenChoice got =
            choose(RetailModule::purchases, QString::fromLatin1(c.id), c.documentKey);
        EXPECT_EQ(got.kind, Kind::screen);
        EXPECT_EQ(got.screen, QStringLiteral("PurchaseEditorScreen"));
        EXPECT_EQ(got.key, QLatin1String(c.key));
        EXPECT_EQ(got.purchaseOrder, c.purchaseOrder);
        EXPECT_EQ(got.editDocument ? std::optional<int>(got.editDocument->value("id").toInt())
                                   : std::nullopt,
                  c.edits);
        EXPECT_EQ(got.copyFrom ? std::optional<int>(got.copyFrom->value("id").toInt()) : std::nullopt,
                  c.copies);
    }
}

// Base for tests that build the widget. The owner is signed in so that rights do not get in the
// way, and nav is a fixture member so that it outlives each workspace made over it in a test body.
class WorkspaceScreens : public ::testing::Test {
protected:
    void SetUp() override { signInOwner(); }
    RetailNavState nav;
};

TEST_F(WorkspaceScreens, ABillWindowWhoseBillIsGoneLeadsBackToTheList)
{
    RetailWindowMode::set(true);
    RetailPurchaseEditing::instance().open(document(7));
    // Opening and then forgetting bill 7 leaves a window whose document key names a record the
    // editing state no longer has.
    RetailPurchaseEditing::instance().forgetBill(QStringLiteral("7"));
    nav.go(RetailModule::purchases, QStringLiteral("edit_purchase"));
    nav.setDocumentKey(QStringLiteral("7"));
    RetailWorkspace workspace(&nav);
    workspace.build();

    auto* nothing = qobject_cast<_NothingOpen*>(workspace.content());
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(showsText(nothing, QStringLiteral("No bill open")));
    EXPECT_EQ(nothing->goButton()->text(), QStringLiteral("Go to Bills"));
    QTest::mouseClick(nothing->goButton(), Qt::LeftButton);
    EXPECT_EQ(nav.module(), RetailModule::purchases);
    EXPECT_EQ(nav.subTabId(), QStringLiteral("purchase_invoices"));
    // No build() follows the click: the workspace has to react to the navigation change by itself.
    // The old content is not touched again, as it has been replaced.
    ASSERT_NE(workspace.content(), nullptr);
    EXPECT_EQ(workspace.content()->objectName(), QStringLiteral("PurchaseListScreen"));
}

TEST_F(WorkspaceScreens, RefusalNamesThePlaceAndHasNoControls)
{
    // Replaces the owner from SetUp with a clerk who may view the accounting module but holds no
    // right to its chart of accounts.
    signIn(QStringLiteral("Clerk#1"), {QStringLiteral("books.accounting.view")});
    nav.go(RetailModule::accounting, QStringLiteral("coa"));
    RetailWorkspace workspace(&nav);
    auto* refusal = qobject_cast<_NoAccess*>(workspace.content());
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(showsText(refusal, QStringLiteral("Your role does not have access to this screen.")));
    EXPECT_TRUE(showsText(refusal, QStringLiteral("An administrator can grant it under Admin › Roles.")));
    EXPECT_TRUE(showsText(refusal, QStringLiteral("Accounting › ")
                                       + retailSubTabFor(RetailModule::accounting, "coa").label()));
    EXPECT_TRUE(refusal->findChildren<QAbstractButton*>().isEmpty());
}

TEST_F(WorkspaceScreens, KeyedEditorsKeepTheirScreenUntilTheKeyChanges)
{
    RetailWindowMode::set(true);
    nav.go(RetailModule::sales, QStringLiteral("edit_invoice"));
    nav.setDocumentKey(QStringLiteral("42"));
    RetailWorkspace workspace(&nav);
    workspace.build();
    // A QPointer turns null when its widget is deleted. After the key changes, a plain pointer
    // could still compare equal if the new screen were allocated at the old address.
    const QPointer<QWidget> first = workspace.content();
    ASSERT_TRUE(first);

    workspace.build();
    // Building again under the same key must keep the widget, so that whatever was typed into the
    // editor survives.
    EXPECT_EQ(workspace.content(), first.data());

    nav.setDocumentKey(QStringLiteral("43"));
    workspace.build();
    EXPECT_NE(workspace.content(), first.data());
}

TEST_F(WorkspaceScreens, DrillPagesReplaceTheScreenAndViewPlacesOutliveTheWorkspace)
{
    nav.go(RetailModule::sales, QStringLiteral("invoices"));
    // Held by pointer so that the test can later replace the workspace while keeping the same
    // navigation state.
    auto workspace = std::make_unique<RetailWorkspace>(&nav);
    EXPECT_EQ(workspace->content()->objectName(), QStringLiteral("InvoiceListScreen"));
    RPageStorage* storage = RPageStorage::nearest(workspace->content());
    ASSERT_NE(storage, nullptr);
    storage->write(QStringLiteral("scroll"), 120);

    // The page is given as a function that makes its widget, and the workspace puts the result
    // inside a _DrillHost. Popping it brings the list back, again without a build() call.
    nav.pushDrill(RetailDrillPage(QStringLiteral("INV-1"), [] { return new QLabel("INV-1"); }));
    EXPECT_NE(qobject_cast<_DrillHost*>(workspace->content()), nullptr);
    nav.popDrill();
    EXPECT_EQ(workspace->content()->objectName(), QStringLiteral("InvoiceListScreen"));

    // A workspace made again over the same state finds what the screen kept.
    workspace = std::make_unique<RetailWorkspace>(&nav);
    // The assignment builds the new workspace before it destroys the old one, so both exist for a
    // moment over the same state. The storage is looked up afresh, and reading 120 shows that the
    // value was not kept in the old widgets.
    storage = RPageStorage::nearest(workspace->content());
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->read(QStringLiteral("scroll")).toInt(), 120);
    EXPECT_EQ(RetailNavScope::maybeOf(workspace->content()), &nav);
}

TEST_F(WorkspaceScreens, ASavedExpenseShowsTheListFetchedAfresh)
{
    EXPECT_TRUE(choose(RetailModule::purchases, QStringLiteral("new_expense")).afterSaveToExpenses);
    // Two lists are cached so the test can tell dropping the expenses from emptying the whole
    // cache: afterwards "expenses" must be gone and "invoices" still there.
    ListCache::put(QStringLiteral("expenses"), QStringLiteral("all"), QJsonArray{QJsonObject{}});
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("all"), QJsonArray{QJsonObject{}});
    nav.go(RetailModule::purchases, QStringLiteral("new_expense"));
    RetailWorkspace::afterExpenseSaved(&nav);
    EXPECT_EQ(ListCache::get(QStringLiteral("expenses"), QStringLiteral("all")), std::nullopt);
    EXPECT_NE(ListCache::get(QStringLiteral("invoices"), QStringLiteral("all")), std::nullopt);
    EXPECT_EQ(nav.module(), RetailModule::purchases);
    EXPECT_EQ(nav.subTabId(), QStringLiteral("expenses"));
}

TEST_F(WorkspaceScreens, LaterScreensShowThePlaceholderWithTitleAndPhase)
{
    nav.go(RetailModule::payroll, QStringLiteral("runs"));
    RetailWorkspace workspace(&nav);
    // The placeholder is looked for as the widget actually built, not as a kind returned by the
    // map.
    auto* soon = qobject_cast<RComingSoon*>(workspace.content());
    ASSERT_NE(soon, nullptr);
    EXPECT_EQ(soon->titleLabel()->text(),
              QStringLiteral("Payroll › ") + retailSubTabFor(RetailModule::payroll, "runs").label());
    EXPECT_EQ(soon->lineLabel()->text(), RComingSoon::line(QStringLiteral("Payroll")));
}

} // namespace

// Stands outside the unnamed namespace, but the fixture is still visible because it belongs to the
// same source file.
TEST_F(WorkspaceScreens, TheChartAndTheTrialBalanceShareOneAccountingScreen)
{
    nav.go(RetailModule::accounting, QStringLiteral("coa"));
    RetailWorkspace workspace(&nav);
    const QPointer<AccountingScreen> screen = qobject_cast<AccountingScreen*>(workspace.content());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->view(), AccountingView::chartOfAccounts);
    // Set to a date other than the default, which the end of this test shows to be 2026-01-01, so
    // that a period kept and a screen made anew can be told apart.
    screen->_start = QDate(2025, 1, 1).startOfDay();

    // Moving to the trial balance only changes the view: the period stays.
    nav.goSubTab(QStringLiteral("trial_balance"));
    // If the workspace had rebuilt the screen, the QPointer would be null and this comparison
    // would fail.
    EXPECT_EQ(workspace.content(), screen.data());
    EXPECT_EQ(screen->view(), AccountingView::trialBalance);
    EXPECT_EQ(screen->_start.date(), QDate(2025, 1, 1));

    // The statements and the general ledger keep their stand-ins for now.
    for (const char* id : {"profit_loss", "balance_sheet", "general_ledger"}) {
        nav.goSubTab(QString::fromLatin1(id));
        EXPECT_EQ(qobject_cast<AccountingScreen*>(workspace.content()), nullptr) << id;
        EXPECT_NE(qobject_cast<RComingSoon*>(workspace.content()), nullptr) << id;
    }
    nav.goSubTab(QStringLiteral("coa"));
    auto* fresh = qobject_cast<AccountingScreen*>(workspace.content());
    ASSERT_NE(fresh, nullptr);
    // Passing through the other sub-tabs dropped the first screen, so the 2025 start set on it is
    // gone and the new one begins at its default.
    EXPECT_EQ(fresh->_start.date(), QDate(2026, 1, 1));
}

TEST_F(WorkspaceScreens, TheConsolidatedDayOpensItsOwnScreen)
{
    nav.go(RetailModule::accounting, QStringLiteral("consolidated_day"));
    RetailWorkspace workspace(&nav);
    // Both checks are needed to tell the real screen from the placeholder that other accounting
    // sub-tabs still show.
    EXPECT_NE(qobject_cast<ConsolidatedDayScreen*>(workspace.content()), nullptr);
    EXPECT_EQ(qobject_cast<RComingSoon*>(workspace.content()), nullptr);
}
