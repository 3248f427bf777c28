/*
 * Builds the tree of books permissions and converts between node ids and permission names. The
 * tree has three levels, module, sub-tab and action, put together once on first use from the
 * navigation's modules and tabs, a table of actions, and two modules added by hand. An id is the
 * dotted path of a node; a permission name wraps it in a "books." prefix and a ".view" or ".allow"
 * suffix. Helpers map sub-tabs that share a permission, add a second accepted id for some payroll
 * nodes, produce labels, and pick out sensitive actions by the last word of the id.
 */
#include "retail/services/books_permissions.h"

#include "admin/services/pos_permissions.h"
#include "retail/nav/retail_nav.h"

#include <utility>

namespace {

// Sub-tabs that have no permission of their own and use that of another. Keys are bare tab names
// without a module, so they apply in whichever module the name occurs. Lookup takes a single step,
// so a value must not itself be a key.
const QHash<QString, QString>& subTabAliases()
{
    static const QHash<QString, QString> aliases{
        {QStringLiteral("edit_invoice"), QStringLiteral("new_invoice")},
        {QStringLiteral("edit_purchase"), QStringLiteral("new_purchase")},
        {QStringLiteral("home"), QStringLiteral("overview")},
        {QStringLiteral("new_estimate"), QStringLiteral("quotations")},
        {QStringLiteral("setup_wizard"), QStringLiteral("setup")},
        {QStringLiteral("bills_inbox"), QStringLiteral("new_purchase")},
    };
    return aliases;
}

// Maps a payroll sub-tab id to the accounting id that withLegacy lists beside it. Only sub-tabs
// are entered; their actions are derived from these rows.
const QHash<QString, QString>& legacyIds()
{
    static const QHash<QString, QString> legacy{
        {QStringLiteral("payroll.runs"), QStringLiteral("accounting.payroll")},
        {QStringLiteral("payroll.employees"), QStringLiteral("accounting.payroll_employees")},
        {QStringLiteral("payroll.year_end"), QStringLiteral("accounting.payroll_slips")},
    };
    return legacy;
}

using ActionList = QList<std::pair<const char*, const char*>>;

// The actions of each sub-tab, in order: last segment of the id and title.
const QList<std::pair<const char*, ActionList>>& actionTable()
{
    // Each key must equal the module name, a dot and the tab id as buildCatalog joins them; a row
    // that matches no tab, or names an aliased one, is dropped without notice. The action words
    // end up in permission names and are also what isSensitiveBooksAction judges, so renaming
    // "delete" or "undo_reconcile" changes both the name and the sensitivity.
    static const QList<std::pair<const char*, ActionList>> table{
        {"sales.invoices", {{"edit", "Edit Saved Invoice"}, {"refund", "Refund / Credit Note"},
                            {"cancel", "Cancel Invoice"}, {"receive", "Take Payment"},
                            {"send", "Email / WhatsApp"}}},
        {"sales.new_invoice", {{"price_override", "Override Price"}, {"discount", "Apply Discount"},
                               {"date", "Change the Invoice Date"}}},
        {"sales.quotations", {{"convert", "Convert to Invoice"}, {"delete", "Delete Quotation"}}},
        {"sales.sales_orders", {{"fulfil", "Fulfil / Invoice Order"}, {"delete", "Delete Sales Order"}}},
        {"sales.credit_notes", {{"create_memo", "Create Credit Memo"}, {"delete", "Delete Credit Note"}}},
        {"sales.held", {{"resume", "Resume Held Sale"}, {"delete", "Delete Held Sale"}}},
        {"purchases.purchase_invoices", {{"edit", "Edit Supplier Bill"}, {"delete", "Delete Supplier Bill"},
                                         {"return_to_supplier", "Return to Supplier"},
                                         {"date", "Change the Bill Date"}}},
        {"purchases.purchase_orders", {{"approve", "Approve Purchase Order"},
                                       {"delete", "Delete Purchase Order"}}},
        {"purchases.grns", {{"delete", "Delete Goods Receipt"}, {"receive", "Receive Goods"},
                            {"debit_note", "Raise Debit Note"}}},
        {"purchases.purchase_returns", {{"delete", "Delete Debit Note"}}},
        {"purchases.expenses", {{"create", "Record Expense"}, {"edit", "Edit Expense"},
                                {"refund", "Record Supplier Refund"}, {"delete", "Delete Expense"}}},
        {"inventory.products", {{"edit", "Edit Product"}, {"view_cost", "View Cost & Margin"},
                                {"merge", "Merge Products"}}},
        {"inventory.services", {{"edit", "Add or Edit Service"}}},
        {"inventory.warehouse", {{"manage", "Set Up Bins"}, {"move", "Put Away & Pick"},
                                 {"count", "Count Bins"}}},
        {"inventory.adjustments", {{"create", "Post Stock Adjustment"}}},
        {"inventory.labels", {{"print", "Print Labels"}}},
        {"transfers.all_transfers", {{"receive", "Receive Transfer"}, {"cancel", "Cancel Transfer"}}},
        {"transfers.new_transfer", {{"send", "Send Transfer"}}},
        {"payments.receivables", {{"statement", "Send Statement"}}},
        {"payments.payments_list", {{"edit", "Edit Payment"}, {"delete", "Delete Payment"}}},
        {"payments.receive_payment", {{"record", "Record Customer Payment"}}},
        {"payments.pay_supplier", {{"record", "Record Supplier Payment"}}},
        {"contacts.customers", {{"create", "Add Customer"}, {"edit", "Edit Customer"},
                                {"merge", "Merge Customers"}}},
        {"contacts.suppliers", {{"create", "Add Supplier"}, {"edit", "Edit Supplier"},
                                {"merge", "Merge Suppliers"}}},
        {"contacts.customer_groups", {{"edit", "Add or Edit Group"}, {"delete", "Delete Group"}}},
        {"reports.report_centre", {{"build", "Build a Custom Report"}, {"export", "Export / Download"}}},
        {"accounting.coa", {{"create", "Add Account"}, {"edit", "Edit Account"}, {"merge", "Merge Accounts"},
                            {"deactivate", "Activate / Deactivate Account"}}},
        {"accounting.banking", {{"new_account", "Add Bank Account"}, {"connect_feed", "Connect Bank Feed"},
                                {"disconnect_feed", "Disconnect Bank Feed"},
                                {"remove_account", "Remove Bank Account"},
                                {"import", "Import Statement (CSV)"}, {"reconcile", "Reconcile"},
                                {"code_line", "Categorize Bank Lines"}, {"rules", "Manage Bank Rules"},
                                {"undo_reconcile", "Undo a Reconciliation"}}},
        {"accounting.write_checks", {{"create", "Write Check"}, {"edit", "Edit Check"},
                                     {"delete", "Delete Check"}}},
        {"accounting.credit_card_charges", {{"create", "Enter Credit Card Charge / Credit"},
                                            {"edit", "Edit Credit Card Charge / Credit"},
                                            {"delete", "Delete Credit Card Charge / Credit"}}},
        {"accounting.journal", {{"create", "Post Journal Entry"}, {"edit", "Edit Journal Entry"},
                                {"reverse", "Reverse Journal Entry"}, {"delete", "Delete Journal Entry"}}},
        {"accounting.deposits", {{"bank", "Make Deposit"}, {"void", "Void Deposit"}}},
        {"accounting.statements", {{"send", "Send Statement"}}},
        {"accounting.payment_runs", {{"execute", "Execute Payment Run"}}},
        {"accounting.recurring", {{"create", "Create Recurring Entry"}, {"edit", "Edit Recurring Entry"},
                                  {"run", "Raise One Now"}, {"delete", "Delete Recurring Entry"}}},
        {"accounting.fixed_assets", {{"create", "Add Fixed Asset"}, {"record_cca", "Record Depreciation / CCA"}}},
        {"accounting.sales_tax", {{"file", "File a Return"}, {"remit", "Record a Remittance"},
                                  {"unfile", "Reverse a Filing"}, {"remove_remittance", "Remove a Remittance"},
                                  {"accrue", "Accrue Use Tax"},
                                  {"configure", "Configure Registrations & Nexus"},
                                  {"certificates", "Manage Exemption Certificates"}}},
        {"accounting.opening_balance", {{"post", "Post Opening Balance"}}},
        {"accounting.projects", {{"create", "Add Project"}, {"edit", "Edit Project"},
                                 {"delete", "Delete Project"}, {"record_time", "Record Billable Time"},
                                 {"write_off", "Write Off / Re-charge"}}},
        {"accounting.billables", {{"record_time", "Record Billable Time"},
                                  {"write_off", "Write Off / Re-charge"}}},
        {"accounting.classes", {{"create", "Add Class"}, {"edit", "Edit Class"}, {"delete", "Delete Class"}}},
        {"accounting.registers", {{"reclassify", "Reclassify Entries"}}},
        {"accounting.tax_filing", {{"accept_codes", "Accept Suggested GIFI Codes"},
                                   {"edit_code", "Change a GIFI Code"}}},
        {"accounting.year_end", {{"close", "Close the Books"}, {"reopen", "Reopen the Books"},
                                 {"accountant_link", "Create Accountant Link"},
                                 {"revoke_link", "Revoke Accountant Link"}}},
        {"accounting.audit_trail", {{"mark_audited", "Mark Documents Audited"}}},
        {"accounting.posting_setup", {{"edit", "Edit Posting Map"}, {"backfill", "Re-post History"},
                                      {"setup_wizard", "Run the Setup Wizard"}}},
        {"accounting.migrate", {{"commit", "Commit a Migration"}, {"rollback", "Undo a Migration"}}},
        {"payroll.runs", {{"open", "Open a Pay Period"}, {"calculate", "Calculate Pay"},
                          {"approve", "Approve a Pay Run"}, {"post", "Post Pay to the Ledger"}}},
        {"payroll.employees", {{"edit", "Edit Payroll Setup"}}},
        {"payroll.components", {{"define", "Define a Benefit or Deduction"}}},
        {"payroll.year_end", {{"file", "Build the Year-End Return"}}},
        {"payroll.remittances", {{"record", "Record a Remittance"}}},
        {"payroll.roe", {{"issue", "Draft, Issue or Amend an ROE"}}},
        {"payroll.levies", {{"set_rates", "Set Levy Rates"}}},
        {"payroll.setup", {{"edit", "Edit Payroll Setup and Clock Rules"}}},
        {"amazon.fees", {{"map_role", "Map a Fee"}}},
        {"amazon.products", {{"map", "Map a Listing"}}},
        {"amazon.issues", {{"resolve", "Resolve an Issue"}}},
        {"amazon.settings", {{"edit", "Edit Marketplace Settings"}}},
    };
    return table;
}

// The hash has no useful order; order lives in top for the modules and in each node's childIds
// below them. Ids must be unique, since a second insert would replace the node together with its
// child list.
struct Catalog {
    QStringList top;
    QHash<QString, BooksNode> byId;

    // A parent has to be added before its children. Otherwise the hash's operator[] would create
    // an empty parent to hold the child id, and the later insert of the real parent would
    // overwrite it and lose that child.
    void add(BooksNode node)
    {
        if (node.parentId) {
            byId[*node.parentId].childIds.append(node.id);
        } else {
            top.append(node.id);
        }
        byId.insert(node.id, std::move(node));
    }

    void addModule(const QString& id, const QString& title, const QString& description,
                   const QString& icon)
    {
        add({id, BooksNodeKind::module, title, description, icon, std::nullopt, {}});
    }

    // Takes the full id, such as "ilvy.chat", whereas addAction takes only the last word and joins
    // it to the sub-tab id itself.
    void addSubTab(const QString& module, const QString& id, const QString& title,
                   const QString& description, const QString& icon)
    {
        add({id, BooksNodeKind::subTab, title, description, icon, module, {}});
    }

    void addAction(const QString& subTab, const QString& word, const QString& title,
                   const QString& description)
    {
        // An action takes its sub-tab's icon, one more reason for the sub-tab to exist first: for
        // an unknown id, value() gives a default node.
        const QString icon = byId.value(subTab).icon;
        add({subTab + QLatin1Char('.') + word, BooksNodeKind::action, title, description, icon, subTab, {}});
    }
};

// With a module named "sales" and a tab "held", the loop adds "sales", then "sales.held", then
// "sales.held.resume" and "sales.held.delete" from the table. Parents therefore always precede
// children, as Catalog::add requires.
Catalog buildCatalog()
{
    Catalog c;
    QHash<QString, ActionList> actions;
    // Indexed by id for the lookup in the tab loop; the order of the actions inside each list is
    // kept.
    for (const auto& [subTab, list] : actionTable()) {
        actions.insert(QString::fromLatin1(subTab), list);
    }
    for (const RetailModule module : retailModules()) {
        const QString moduleId = retailModuleName(module);
        const QString label = retailModuleLabel(module);
        const QString icon = retailModuleIcon(module);
        c.addModule(moduleId, label, QStringLiteral("The whole ") + label + QStringLiteral(" module"), icon);
        for (const RetailSubTab& tab : retailSubTabsOf(module)) {
            // An aliased tab gets no node, because its permission is that of the tab it stands
            // for. A node here would offer a switch that subTabId never leads to.
            if (subTabAliases().contains(tab.id)) {
                continue;
            }
            const QString id = moduleId + QLatin1Char('.') + tab.id;
            const QString title = tab.label();
            c.addSubTab(moduleId, id, title, label + QStringLiteral(" › ") + title, icon);
            // A tab without a row in the table gives an empty list and so becomes a node without
            // children. The one text serves as both title and description.
            for (const auto& [word, actionTitle] : actions.value(id)) {
                const QString t = QString::fromUtf8(actionTitle);
                c.addAction(id, QString::fromLatin1(word), t, t);
            }
        }
    }

    // Added after the loop, so this module and the chat one come last in topIds.
    c.addModule(QStringLiteral("ilvy"), QStringLiteral("Ilvy"),
                QStringLiteral("The AI assistant — chat, briefings and proposals"), QStringLiteral("✦"));
    c.addSubTab(QStringLiteral("ilvy"), QStringLiteral("ilvy.chat"), QStringLiteral("Chat"),
                QStringLiteral("Ilvy › ask about the books, get answers from the live ledger"),
                QStringLiteral("✦"));
    // The words become ids such as "ilvy.chat.code_bill". Texts are decoded as UTF-8 because
    // several contain an em dash. None of these words matches the patterns of
    // isSensitiveBooksAction, so it returns false for all of them.
    static const QList<std::pair<const char*, std::pair<const char*, const char*>>> ilvyActions{
        {"categorize_bank_line", {"Approve: Categorize Bank Line",
                                  "Approve Ilvy coding a bank statement line to an account"}},
        {"draft_journal_entry", {"Approve: Journal Entry",
                                 "Approve a journal entry Ilvy drafted — this posts to the ledger"}},
        {"send_customer_statements", {"Approve: Send Statements",
                                      "Approve Ilvy emailing customers their account statements"}},
        {"draft_payment_run", {"Approve: Payment Run", "Approve a supplier payment batch Ilvy drafted"}},
        {"draft_purchase_order", {"Approve: Purchase Order", "Approve a purchase order Ilvy drafted"}},
        {"code_receipt", {"Approve: Expense from Receipt", "Approve an expense Ilvy read from a receipt"}},
        {"code_bill", {"Approve: Bill from Invoice",
                       "Approve a stock bill Ilvy read from a supplier invoice — this moves stock"}},
        {"code_purchase", {"Approve: Bill from Document",
                           "Approve a bill Ilvy read from any purchase document, and the Automatic setting"}},
        {"create_invoice", {"Approve: Invoice", "Approve an invoice Ilvy was asked to create"}},
        {"receive_payment", {"Approve: Receive Payment", "Approve money received that Ilvy was asked to record"}},
        {"make_deposit", {"Approve: Make Deposit",
                          "Approve Ilvy depositing Undeposited Funds into a bank account"}},
    };
    for (const auto& [word, text] : ilvyActions) {
        c.addAction(QStringLiteral("ilvy.chat"), QString::fromLatin1(word), QString::fromUtf8(text.first),
                    QString::fromUtf8(text.second));
    }
    c.addSubTab(QStringLiteral("ilvy"), QStringLiteral("ilvy.briefings"), QStringLiteral("Briefings"),
                QStringLiteral("Ilvy › see the live morning brief"), QStringLiteral("✦"));
    c.addSubTab(QStringLiteral("ilvy"), QStringLiteral("ilvy.settings"), QStringLiteral("Settings"),
                QStringLiteral("Ilvy › persona, abilities, kill switch — the controls, not the chat"),
                QStringLiteral("✦"));

    // A module of its own with the id "chat", separate from the sub-tab "ilvy.chat". Its two
    // sub-tabs have no actions.
    c.addModule(QStringLiteral("chat"), QStringLiteral("Chat"),
                QStringLiteral("Messaging between the people of this business"), QStringLiteral("✉"));
    c.addSubTab(QStringLiteral("chat"), QStringLiteral("chat.messages"), QStringLiteral("Messages"),
                QStringLiteral("Chat › message colleagues, and be listed as somebody they can message"),
                QStringLiteral("✉"));
    c.addSubTab(QStringLiteral("chat"), QStringLiteral("chat.groups"), QStringLiteral("Group conversations"),
                QStringLiteral("Chat › start a group, and add or remove its people. Without this a role can "
                               "still take part in a group somebody else started"),
                QStringLiteral("✉"));
    return c;
}

// Built on the first call and constant from then on, which is why the accessors below can hand out
// references and pointers into it. Titles are fixed at that moment: a tab label that changes later
// is not picked up.
const Catalog& catalog()
{
    static const Catalog c = buildCatalog();
    return c;
}

} // namespace

// "sales.invoices" becomes "books.sales.invoices.view". The id is not checked against the catalog.
QString BooksPerm::view(const QString& id)
{
    return QStringLiteral("books.") + id + QStringLiteral(".view");
}

QString BooksPerm::allow(const QString& id)
{
    return QStringLiteral("books.") + id + QStringLiteral(".allow");
}

// Tests the prefix only. "books.sales" is owned although it has no suffix and nodeIdOf finds no id
// in it.
bool BooksPerm::owns(const QString& name)
{
    return name.startsWith(QLatin1String("books."));
}

// Uses the sub-tab name as given, without resolving aliases as subTabId does, so pass the name of
// the tab that holds the action.
QString BooksPerm::actionId(RetailModule module, const QString& subTab, const QString& action)
{
    return retailModuleName(module) + QLatin1Char('.') + subTab + QLatin1Char('.') + action;
}

// A name that is not an alias comes back unchanged, so this can be applied to any sub-tab.
QString BooksPerm::aliasOf(const QString& subTab)
{
    return subTabAliases().value(subTab, subTab);
}

// With a module named "sales", "edit_invoice" and "new_invoice" both give "sales.new_invoice".
QString BooksPerm::subTabId(RetailModule module, const QString& subTab)
{
    return retailModuleName(module) + QLatin1Char('.') + aliasOf(subTab);
}

// Undoes view and allow. "books.sales.invoices.view" loses the six characters of "books." and then
// ".view", leaving "sales.invoices". "books.view" gives none, as what remains is "view" without
// the dot. The result need not be a node of the catalog.
std::optional<QString> BooksPerm::nodeIdOf(const QString& name)
{
    if (!owns(name)) {
        return std::nullopt;
    }
    const QString rest = name.mid(6);
    for (const QLatin1String suffix : {QLatin1String(".view"), QLatin1String(".allow")}) {
        if (rest.endsWith(suffix)) {
            return rest.chopped(suffix.size());
        }
    }
    return std::nullopt;
}

// Gives the id itself first, followed by its second id if there is one. "payroll.runs" adds
// "accounting.payroll".
QStringList BooksPerm::withLegacy(const QString& id)
{
    const auto& legacy = legacyIds();
    if (const auto it = legacy.constFind(id); it != legacy.constEnd()) {
        return {id, *it};
    }
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    // For an action the sub-tab part is looked up and the last word carried over:
    // "payroll.runs.approve" splits at position 12 and adds "accounting.payroll.approve". The test
    // rules out an id without a dot, where the position is -1.
    if (dot > 0) {
        if (const auto it = legacy.constFind(id.left(dot)); it != legacy.constEnd()) {
            return {id, *it + id.mid(dot)};
        }
    }
    return {id};
}

// Differs from withLegacy only for the bare module id "payroll", which has no row in legacyIds and
// would otherwise come back alone; here "accounting" is listed after it.
QStringList BooksPerm::withLegacyGrant(const QString& id)
{
    if (id == QLatin1String("payroll")) {
        return {id, QStringLiteral("accounting")};
    }
    return withLegacy(id);
}

const QStringList& BooksPermCatalog::topIds()
{
    return catalog().top;
}

// Iteration order is unspecified. To walk the tree in display order, start from topIds and follow
// childIds.
const QHash<QString, BooksNode>& BooksPermCatalog::byId()
{
    return catalog().byId;
}

// Null for an unknown id. The match is exact: aliases and full permission names have to be
// converted first. The pointer refers into the static catalog, so the caller must not delete it.
const BooksNode* BooksPermCatalog::node(const QString& id)
{
    const auto& map = byId();
    const auto it = map.constFind(id);
    return it == map.constEnd() ? nullptr : &*it;
}

// Accepts a bare node id or a full permission name. "books.ilvy.chat.code_bill.allow" is reduced
// to "ilvy.chat.code_bill" and gives "Chat › Approve: Bill from Invoice".
QString BooksPermCatalog::labelFor(const QString& idOrName)
{
    QString id = BooksPerm::nodeIdOf(idOrName).value_or(idOrName);
    // Covers a name with the prefix but neither suffix: "books.ilvy.chat" becomes "ilvy.chat" and
    // is labelled "Chat".
    if (!BooksPerm::nodeIdOf(idOrName) && BooksPerm::owns(idOrName)) {
        id = idOrName.mid(6);
    }
    const BooksNode* n = node(id);
    if (!n) {
        // Ids outside this catalog are left to the POS catalog, which receives the id with any
        // books prefix and suffix already removed.
        return PosPermCatalog::labelFor(id);
    }
    // Action titles can repeat: "Record Billable Time" belongs to both projects and billables, so
    // the sub-tab's title goes in front to tell them apart. Modules and sub-tabs show their own
    // title alone.
    if (n->kind == BooksNodeKind::action && n->parentId) {
        if (const BooksNode* parent = node(*n->parentId)) {
            return parent->title + QStringLiteral(" › ") + n->title;
        }
    }
    return n->title;
}

// Judges by the wording of the last segment and never consults the catalog. Pass a node id, not a
// permission name: with ".allow" at the end the last segment would be "allow" and the answer
// false. Without a dot, lastIndexOf gives -1 and the whole text is used.
bool isSensitiveBooksAction(const QString& id)
{
    const QString last = id.mid(id.lastIndexOf(QLatin1Char('.')) + 1);
    static const QStringList undoing{
        QStringLiteral("cancel"), QStringLiteral("reverse"),  QStringLiteral("undo"),
        QStringLiteral("remove"), QStringLiteral("reopen"),   QStringLiteral("revoke"),
        QStringLiteral("disconnect"), QStringLiteral("rollback"), QStringLiteral("unfile")};
    for (const QString& word : undoing) {
        // Matches the word alone or followed by an underscore, so "reverse", "undo_reconcile" and
        // "remove_account" count, while a longer word that merely begins the same, such as
        // "unfiled", does not.
        if (last == word || last.startsWith(word + QLatin1Char('_'))) {
            return true;
        }
    }
    // These count as a whole word here; the checks below add the longer forms. "date" is kept out
    // of the prefix check because it qualifies as an ending instead.
    static const QStringList whole{QStringLiteral("delete"), QStringLiteral("void"), QStringLiteral("merge"),
                                   QStringLiteral("date")};
    if (whole.contains(last)) {
        return true;
    }
    for (const QLatin1String prefix : {QLatin1String("delete_"), QLatin1String("void_"), QLatin1String("merge_")}) {
        if (last.startsWith(prefix)) {
            return true;
        }
    }
    // The underscore matters: "invoice_date" is sensitive, "update" is not.
    return last.endsWith(QLatin1String("_date"));
}
