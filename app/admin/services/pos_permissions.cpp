/*
 * Decides which register features the signed-in user may use. A fixed catalogue lists the known
 * rights, and one shared PosPermissions object caches the user's grants, taken from the stored
 * preferences or, failing that, from the user and role tables of the local database. The static
 * checks first await load(), which returns once the cache is filled, and then answer from m_all or
 * m_granted. m_loading lets checks that overlap share one load, and m_generation lets invalidate()
 * discard a load that is still running. ensure() builds on can() and asks for an approval when the
 * right is missing.
 */
#include "admin/services/pos_permissions.h"

#include "Local_db/local_db.h"
#include "admin/admin_auth_gate.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWidget>

#include <qcorosignal.h>

#include <chrono>

namespace {

// Decodes the literals as UTF-8, which matters because a description below contains a dash outside
// ASCII.
PosPermEntry entry(const char* key, const char* label, const char* description, const char* icon)
{
    return PosPermEntry{QString::fromUtf8(key), QString::fromUtf8(label),
                        QString::fromUtf8(description), QString::fromUtf8(icon)};
}

// The keys are compared as exact text with the permission names in the preferences and the
// database, so changing one here cuts it off from grants already stored under the old name.
// Labels, descriptions and icons take no part in a check. The "pos.admin_" beginning carries
// meaning as well: "pos.admin_printer_setup" counts as an admin tile, while "pos.printer_setup" is
// a separate right and does not.
QList<PosPermCatalog::Group> buildGroups()
{
    return {
        {QStringLiteral("Sales & Transactions"),
         {entry("pos.recent_transactions", "Recent Transactions",
                "View the recent transactions list", "receipt_long"),
          entry("pos.refund", "Refund / Cancel Invoice", "Refund or void a completed sale",
                "undo"),
          entry("pos.edit_sale", "Edit Completed Sale", "Reopen and modify a completed sale",
                "edit_note"),
          entry("pos.daily_sales_report", "Daily Sales Report",
                "View the DSR (sales, tax, collected)", "assessment"),
          entry("pos.open_close_register", "Open / Close Register",
                "Open or close the cash register", "point_of_sale")}},
        {QStringLiteral("Checkout Buttons"),
         {entry("pos.checkout_clear", "Clear Cart", "Wipe the current cart with one tap",
                "remove_shopping_cart"),
          entry("pos.checkout_adjust", "Adjust / Discount", "Apply discounts or adjust the total",
                "percent"),
          entry("pos.checkout_hold", "Hold Order", "Put the current order on hold", "pause"),
          entry("pos.checkout_delivery", "Delivery Mode", "Switch an order to delivery",
                "delivery_dining"),
          entry("pos.checkout_split", "Split Payment", "Split a bill across multiple payments",
                "call_split"),
          entry("pos.checkout_print", "Print Bill", "Print the bill before payment", "print")}},
        {QStringLiteral("Payment Types"),
         {entry("pos.pay_cash", "Cash Payment", "Take cash payments", "payments"),
          entry("pos.pay_debit", "Debit Payment", "Take debit card payments", "credit_card"),
          entry("pos.pay_credit", "Credit Payment", "Take credit card payments", "credit_score"),
          entry("pos.pay_other", "Other Payment Methods", "Take custom payment methods",
                "account_balance_wallet")}},
        {QStringLiteral("Admin Sections"),
         {entry("pos.admin_products", "Products", "Add, edit and remove products", "inventory_2"),
          entry("pos.admin_categories", "Categories", "Manage product categories", "category"),
          entry("pos.admin_units", "Units", "Units of measure", "straighten"),
          entry("pos.admin_taxes", "Taxes", "Tax rates", "request_quote"),
          entry("pos.admin_variations", "Variation Groups", "Product size/option groups",
                "style"),
          entry("pos.admin_modifiers", "Modifier Groups", "Toppings and add-ons", "tune"),
          entry("pos.admin_users_roles", "Users & Roles", "Staff accounts and permissions",
                "manage_accounts"),
          entry("pos.admin_restaurant", "Edit Restaurant", "Business name, tax labels, logo",
                "storefront"),
          entry("pos.admin_receipt_layout", "Receipt Layout", "Receipt headings, footer, barcode",
                "receipt"),
          entry("pos.admin_types_of_service", "Types of Service", "Dine-in, delivery, takeout",
                "room_service"),
          entry("pos.admin_payment_methods", "Payment Methods",
                "Configure available tender types", "payment"),
          entry("pos.admin_reward_points", "Reward Points", "Loyalty points settings", "stars"),
          entry("pos.admin_printer_setup", "Printer Setup (Admin)",
                "Printer configuration from Admin", "print"),
          entry("pos.admin_hrm", "HRM & Payroll", "Shifts, attendance, payroll", "badge"),
          entry("pos.admin_back_office", "Back Office", "Open the web Back Office", "language"),
          entry("pos.admin_catalogue_qr", "Catalogue QR", "Online catalogue QR code", "qr_code"),
          entry("pos.admin_server_client", "Server / Client Mode",
                "Multi-terminal database sharing", "lan"),
          entry("pos.admin_demo_data", "Demo Data", "Add or remove sample data", "dataset"),
          entry("pos.admin_import_export", "Import / Export",
                "Excel download and product import", "import_export")}},
        {QStringLiteral("Retail Mode"),
         {entry("pos.retail_view_cost", "View Cost & Margin",
                "See purchase cost, margin and stock value", "visibility"),
          entry("pos.retail_price_override", "Override Price",
                "Change an item's price on the invoice", "price_change"),
          entry("pos.retail_edit_invoice", "Edit Saved Invoice",
                "Reopen a saved invoice to change or refund it", "edit_document"),
          entry("pos.retail_purchases", "Purchases Module",
                "Supplier bills, purchase orders and returns", "shopping_bag"),
          entry("pos.retail_payments", "Payments Module", "Receivables, payables and statements",
                "account_balance"),
          entry("pos.retail_inventory", "Inventory Module", "Stock levels and stock adjustments",
                "warehouse"),
          entry("pos.retail_transfers", "Transfers Module", "Move stock between locations",
                "local_shipping"),
          entry("pos.retail_reports", "Reports Module",
                "Sales, purchase, inventory and tax reports", "bar_chart")}},
        {QStringLiteral("Device & Setup"),
         {entry("pos.printer_setup", "Printer Setup", "Add, edit or remove printers", "print"),
          entry("pos.customer_display", "Multi Monitor",
                "Set up the second screen — customer display, or a window of its own",
                "monitor"),
          entry("pos.kot_mapping", "KOT Mapping", "Map kitchen ticket printers", "restaurant"),
          entry("pos.kds_cleanup", "KDS Cleanup", "Kitchen display cleanup settings",
                "cleaning_services"),
          entry("pos.settings", "App Settings", "Open the POS settings screen", "settings"),
          entry("pos.sync_database", "Sync Database", "Trigger a manual data sync", "sync")}},
    };
}

// Only the name is trimmed and lower-cased, so the prefixes must be passed in lower case. With the
// prefix "admin#", " Admin#12 " becomes "admin#12" and matches, while "Administrator" does not,
// because the "#" is part of the prefix.
bool roleIs(const QString& name, const QStringList& prefixes)
{
    const QString n = name.trimmed().toLower();
    for (const QString& p : prefixes) {
        if (n.startsWith(p)) {
            return true;
        }
    }
    return false;
}

// Permission names without this beginning are dropped while loading, so m_granted holds register
// rights alone.
const QString kPosPrefix = QStringLiteral("pos.");
// Both placeholders take the same identity, which the caller has already lower-cased to match the
// LOWER() on the columns.
const QString kUserSql =
    QStringLiteral("SELECT id FROM users WHERE LOWER(username) = ? OR LOWER(email) = ? LIMIT 1");
const QString kRoleSql = QStringLiteral(
    "SELECT roles.id AS id, roles.name AS name FROM roles JOIN model_has_roles ON "
    "model_has_roles.role_id = roles.id WHERE model_has_roles.model_id = ?");
// %1 is filled with one "?" per role id. DISTINCT folds together a permission that several of the
// user's roles share.
const QString kPermissionSql = QStringLiteral(
    "SELECT DISTINCT permissions.name AS name FROM permissions JOIN role_has_permissions ON "
    "role_has_permissions.permission_id = permissions.id WHERE role_has_permissions.role_id IN "
    "(%1)");

// Whether every value of a column is a whole number; the ids themselves.
std::optional<QVariantList> wholeIds(const DbRows& rows, const QString& column)
{
    // The ids keep the order of the rows. One value that does not convert rejects the whole
    // column, so a query never runs with only part of the ids; no rows at all give an empty list,
    // not a failure.
    QVariantList ids;
    for (const DbRow& row : rows) {
        bool ok = false;
        const qint64 id = row.value(column).toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        ids.append(id);
    }
    return ids;
}

// Gives "?,?,?" for 3 and an empty text for 0. The ids themselves are still bound as arguments and
// never become part of the SQL text.
QString placeholders(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i) {
        marks.append(QStringLiteral("?"));
    }
    return marks.join(QLatin1Char(','));
}

} // namespace

const QList<PosPermCatalog::Group>& PosPermCatalog::groups()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<Group> g = buildGroups();
    return g;
}

const QList<PosPermEntry>& PosPermCatalog::all()
{
    // Flattens the groups once, in their order. lockedKeys() relies on that order for its result.
    static const QList<PosPermEntry> entries = [] {
        QList<PosPermEntry> out;
        for (const Group& g : groups()) {
            out.append(g.second);
        }
        return out;
    }();
    return entries;
}

QString PosPermCatalog::labelFor(const QString& key)
{
    // A linear search, which is enough for a short fixed list that is only consulted for a label.
    for (const PosPermEntry& e : all()) {
        if (e.key == key) {
            return e.label;
        }
    }
    return key;
}

bool PosPermCatalog::isAdminTilePerm(const QString& key)
{
    return key.startsWith(QStringLiteral("pos.admin_"));
}

bool isOwnerRoleName(const QString& name)
{
    return roleIs(name, {QStringLiteral("admin#")});
}

bool isApproverRoleName(const QString& name)
{
    // Owners count as approvers too, so a name accepted by isOwnerRoleName() is also accepted
    // here.
    return roleIs(name, {QStringLiteral("admin#"), QStringLiteral("manager#")});
}

PosPermissions& PosPermissions::instance()
{
    static PosPermissions* permissions = new PosPermissions; // lives for the process
    // The static initialiser registers the reset hook exactly once, and only after the object
    // exists. The lambda needs no capture because `permissions` is a static local.
    static const bool hooked = [] {
        platform::onReset([] { permissions->invalidate(); });
        return true;
    }();
    (void)hooked;
    return *permissions;
}

void PosPermissions::invalidate()
{
    m_granted.clear();
    m_all = false;
    m_loaded = false;
    // A load still running belongs to the old session: its result is dropped.
    ++m_generation;
    // Clearing m_loading before the signal matters: a waiting check that wakes up sees neither a
    // loaded cache nor a running load and starts a new one. Without the signal it would sit out
    // its timeout first.
    if (m_loading) {
        m_loading = false;
        emit loadFinished();
    }
}

QCoro::Task<void> PosPermissions::load()
{
    // Checks that arrive during a load wait for it rather than read a half-built set.
    while (!m_loaded) {
        if (m_loading) {
            // The 30 seconds bound one wait, not the load as a whole: after a timeout the loop
            // looks at the flags again and goes on waiting if the load still runs.
            co_await qCoro(this, &PosPermissions::loadFinished, std::chrono::seconds(30));
            continue;
        }
        // Returning from here does not prove that the cache is filled, since invalidate() may have
        // run in the meantime. The loop condition therefore checks m_loaded again.
        co_await loadNow(m_generation);
    }
}

// Collects the rights in local variables and publishes them at the end, so nobody reads a partial
// set across the suspensions. The sources are tried in order: the admin flag, the stored
// permission list, then the database by user, roles and role permissions. A source that settles
// the matter ends the search.
QCoro::Task<void> PosPermissions::loadNow(quint64 generation)
{
    m_loading = true;
    QSet<QString> granted;
    bool all = false;
    const PreferenceStore& prefs = platform::preferences();
    // Runs once; the loop exists so that `break` can jump from any step to the common ending
    // below. A break before anything was collected, as after a failed query, publishes an empty
    // set that still counts as loaded until invalidate().
    do {
        if (prefs.getBool(QStringLiteral("is_admin")).value_or(false)) {
            all = true;
            break;
        }
        const QString listed = prefs.getString(QStringLiteral("all_permissions")).value_or(QString());
        if (!listed.isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(listed.toUtf8());
            // A valid array is final even when it holds no register right:
            // ["pos.refund","user.view"] grants just "pos.refund", and [] grants nothing, both
            // without touching the database. Text that is not a JSON array falls through to the
            // queries.
            if (doc.isArray()) {
                for (const QJsonValue& v : doc.array()) {
                    const QString name = v.toVariant().toString();
                    if (name.startsWith(kPosPrefix)) {
                        granted.insert(name);
                    }
                }
                break;
            }
        }
        QString identity = prefs.getString(QStringLiteral("user_id")).value_or(QString());
        // The presence of the key decides, not its value: the username, and after it the email,
        // are consulted only when "user_id" is not stored at all.
        if (!prefs.contains(QStringLiteral("user_id"))) {
            identity = prefs.getString(QStringLiteral("username"))
                           .value_or(prefs.getString(QStringLiteral("user_email")).value_or(QString()));
        }
        identity = identity.trimmed().toLower();
        if (identity.isEmpty()) {
            break;
        }
        LocalDB db;
        // The SQL text and its arguments are named locals, which live in the coroutine frame and
        // so stay valid while the query is suspended.
        const QString usersSql = kUserSql;
        const QVariantList usersArgs{identity, identity};
        const DbResult<DbRows> users = co_await db.getDataTable(usersSql, usersArgs);
        if (users.failed) {
            qWarning().noquote() << QStringLiteral("[PosPermissions] load failed: ") + users.error;
            break;
        }
        if (users.value.isEmpty()) {
            break;
        }
        const auto userIds = wholeIds(users.value, QStringLiteral("id"));
        if (!userIds) {
            qWarning().noquote() << QStringLiteral("[PosPermissions] load failed: user id");
            break;
        }
        const QString rolesSql = kRoleSql;
        // first() needs a non-empty list, which the check for empty rows above ensures.
        const QVariantList rolesArgs{userIds->first()};
        const DbResult<DbRows> roles = co_await db.getDataTable(rolesSql, rolesArgs);
        if (roles.failed) {
            qWarning().noquote() << QStringLiteral("[PosPermissions] load failed: ") + roles.error;
            break;
        }
        if (roles.value.isEmpty()) {
            break;
        }
        // Looks through all roles before deciding, so one owner role among several is enough. It
        // then grants everything and spares the permission query.
        bool owner = false;
        for (const DbRow& r : roles.value) {
            owner = owner || isOwnerRoleName(r.value(QStringLiteral("name")).toString());
        }
        if (owner) {
            all = true;
            break;
        }
        const auto roleIds = wholeIds(roles.value, QStringLiteral("id"));
        if (!roleIds) {
            qWarning().noquote() << QStringLiteral("[PosPermissions] load failed: role id");
            break;
        }
        // The number of marks must equal the number of bound ids: two roles give "IN (?,?)" with
        // two arguments. The list cannot be empty here, because a user without roles has already
        // left the block.
        const QString permsSql = kPermissionSql.arg(placeholders(roleIds->size()));
        const QVariantList permsArgs = *roleIds;
        const DbResult<DbRows> perms = co_await db.getDataTable(permsSql, permsArgs);
        if (perms.failed) {
            qWarning().noquote() << QStringLiteral("[PosPermissions] load failed: ") + perms.error;
            break;
        }
        for (const DbRow& r : perms.value) {
            const QString name = r.value(QStringLiteral("name")).toString();
            if (name.startsWith(kPosPrefix)) {
                granted.insert(name);
            }
        }
    } while (false);
    // By now the flags and the cache may belong to a newer load, so an outdated one must leave
    // without touching them. For example, a load started at generation 3 finds 4 after one
    // invalidate() and returns; load() then loops unless the cache has been filled meanwhile.
    if (generation != m_generation) {
        co_return; // invalidated meanwhile: a later check loads again
    }
    // All fields are set before the signal, because the checks it wakes read them at once.
    m_granted = granted;
    m_all = all;
    m_loaded = true;
    m_loading = false;
    emit loadFinished();
}

// The key is taken by value, since a reference could dangle while the load is suspended. Keys
// outside the catalogue are answered too, by what was granted.
QCoro::Task<bool> PosPermissions::can(QString key)
{
    PosPermissions& p = instance();
    co_await p.load();
    co_return p.m_all || p.m_granted.contains(key);
}

QString PosPermissions::lockedText(const QString& label)
{
    return QStringLiteral("'") + label +
           QStringLiteral("' is locked for your role.\nAn Admin or Manager can approve this "
                          "action.");
}

QCoro::Task<bool> PosPermissions::ensure(QWidget* context, QString key, QString featureLabel)
{
    // The widget may be destroyed while the grants load; the guarded pointer then turns null
    // instead of dangling.
    QPointer<QWidget> screen(context);
    const bool granted = co_await can(key);
    // A granted key succeeds before the screen is looked at. Only the approval path needs a
    // visible widget to attach its dialog to.
    if (granted) {
        co_return true;
    }
    if (!screen || !screen->isVisible()) {
        co_return false;
    }
    const QString label = featureLabel.isEmpty() ? PosPermCatalog::labelFor(key) : featureLabel;
    AdminAuthOptions options;
    options.subtitle = lockedText(label);
    options.actionLabel = QStringLiteral("Approve");
    options.oneShot = true;
    // The answer goes to the caller alone and is not added to m_granted, so the next call for the
    // same key asks again.
    const bool approved =
        co_await showAdminAuthDialog(screen.data(), QStringLiteral("Manager Approval"), options);
    co_return approved;
}

QCoro::Task<QStringList> PosPermissions::lockedKeys()
{
    PosPermissions& p = instance();
    co_await p.load();
    QStringList out;
    // With full rights m_granted may be empty, so without this exit every catalogue key would be
    // reported as locked.
    if (p.m_all) {
        co_return out;
    }
    for (const PosPermEntry& e : PosPermCatalog::all()) {
        if (!p.m_granted.contains(e.key)) {
            out.append(e.key);
        }
    }
    co_return out;
}

QCoro::Task<bool> PosPermissions::hasAnyAdminTilePerm()
{
    PosPermissions& p = instance();
    co_await p.load();
    if (p.m_all) {
        co_return true;
    }
    // Searches the grants rather than the catalogue, so any granted name beginning with
    // "pos.admin_" counts. The loop does not suspend, so an invalidate() cannot change the set in
    // the middle of it.
    for (const QString& k : p.m_granted) {
        if (PosPermCatalog::isAdminTilePerm(k)) {
            co_return true;
        }
    }
    co_return false;
}
