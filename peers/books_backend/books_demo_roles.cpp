// The demo company's back-office roles: a clerk who may look at sales but not export reports, a
// bookkeeper who may and who may look at Banking without acting in it, the owner ("Admin#1"), an
// approver ("Manager#1"), a cashier holding only register rights, a helper whose role holds no
// permission rows, the people who sign in with them, and the e-mail address of the till's
// location, which the report e-mail dialog offers first.
//
// The role and location rows reach the till through the list paths the catalogue download reads
// (Parts of the first download: `roles-all`, `permissions-all`, `role-has-permission-all`,
// `user-with-roles`, `business-locations-all`). When the demo data already answers one of those
// paths, these rows are added to its list; otherwise they are the whole list.

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace books {

namespace {

constexpr int kBusiness = 1;
constexpr int kTillLocation = 1;
const QString kExportRight = QStringLiteral("books.reports.report_centre.export.allow");

struct DemoRoleRow {
    int roleId;
    QString roleName;
    int userId;
    QString login;
    QString password;
    QString firstName;
    QList<QPair<int, QString>> permissions;
};

// Ids far above the rest of the demo data, so they never meet its users, roles or permissions.
QList<DemoRoleRow> demoRoleRows()
{
    const QPair<int, QString> viewSales{9101, QStringLiteral("books.sales.view")};
    const QPair<int, QString> exportReports{9102, kExportRight};
    const QPair<int, QString> payCash{9103, QStringLiteral("pos.pay_cash")};
    const QPair<int, QString> hold{9104, QStringLiteral("pos.checkout_hold")};
    const QPair<int, QString> print{9105, QStringLiteral("pos.checkout_print")};
    const QPair<int, QString> delivery{9106, QStringLiteral("pos.checkout_delivery")};
    const QPair<int, QString> clear{9107, QStringLiteral("pos.checkout_clear")};
    const QPair<int, QString> split{9108, QStringLiteral("pos.checkout_split")};
    // The cashier works at the café only: the kiosk's stock is not theirs to use.
    const QPair<int, QString> cafeOnly{9109, QStringLiteral("location.1")};
    // The bookkeeper reaches the report centre, and may look at Banking but not act in it.
    const QPair<int, QString> viewReports{9110, QStringLiteral("books.reports.view")};
    const QPair<int, QString> viewReportCentre{9111, QStringLiteral("books.reports.report_centre.view")};
    const QPair<int, QString> viewAccounting{9112, QStringLiteral("books.accounting.view")};
    const QPair<int, QString> viewBanking{9113, QStringLiteral("books.accounting.banking.view")};
    // The bookkeeper works in the chart of accounts and the trial balance (opening them; the
    // chart's own actions keep rights of their own).
    const QPair<int, QString> useChart{9114, QStringLiteral("books.accounting.coa.allow")};
    const QPair<int, QString> useTrialBalance{9115, QStringLiteral("books.accounting.trial_balance.allow")};
    return {
        {9001, QStringLiteral("Clerk#1"), 9501, QStringLiteral("clerk@demo.test"),
         QStringLiteral("demo-clerk-1"), QStringLiteral("Cleo"), {viewSales}},
        {9002, QStringLiteral("Bookkeeper#1"), 9502, QStringLiteral("books@demo.test"),
         QStringLiteral("demo-books-1"), QStringLiteral("Bea"),
         {viewSales, exportReports, viewReports, viewReportCentre, viewAccounting, viewBanking,
          useChart, useTrialBalance}},
        // The register's approvers and a cashier whose role leaves out the delivery switch and
        // the one-tap clear, so the manager approval can be seen.
        {9003, QStringLiteral("Admin#1"), 9503, QStringLiteral("admin@demo.test"),
         QStringLiteral("demo-admin-1"), QStringLiteral("Ada"), {}},
        {9004, QStringLiteral("Manager#1"), 9504, QStringLiteral("manager@demo.test"),
         QStringLiteral("demo-manager-1"), QStringLiteral("Max"), {payCash, hold, print, delivery, clear}},
        {9005, QStringLiteral("Till cashier#1"), 9505, QStringLiteral("cashier@demo.test"),
         QStringLiteral("demo-cashier-1"), QStringLiteral("Cal"),
         {payCash, hold, print, split, cafeOnly}},
        // A helper whose role has no permission rows at all: the books refuse them everything.
        {9006, QStringLiteral("Helper#1"), 9506, QStringLiteral("helper@demo.test"),
         QStringLiteral("demo-helper-1"), QStringLiteral("Hal"), {}},
    };
}

const QString kUpdated = QStringLiteral("2026-01-05 09:00:00");

QJsonArray rolesRecords()
{
    QJsonArray out;
    for (const DemoRoleRow& r : demoRoleRows()) {
        out.append(QJsonObject{{QStringLiteral("id"), r.roleId},
                               {QStringLiteral("business_id"), kBusiness},
                               {QStringLiteral("name"), r.roleName},
                               {QStringLiteral("is_default"), 0},
                               {QStringLiteral("is_service_staff"), 0},
                               {QStringLiteral("updated_at"), kUpdated}});
    }
    return out;
}

QJsonArray permissionRecords()
{
    QJsonArray out;
    QList<int> seen;
    for (const DemoRoleRow& r : demoRoleRows()) {
        for (const auto& [id, name] : r.permissions) {
            if (seen.contains(id)) {
                continue;
            }
            seen.append(id);
            out.append(QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("guard_name"), QStringLiteral("web")},
                                   {QStringLiteral("created_at"), kUpdated},
                                   {QStringLiteral("updated_at"), kUpdated}});
        }
    }
    return out;
}

QJsonArray rolePermissionRecords()
{
    QJsonArray out;
    for (const DemoRoleRow& r : demoRoleRows()) {
        for (const auto& permission : r.permissions) {
            out.append(QJsonObject{{QStringLiteral("permission_id"), permission.first},
                                   {QStringLiteral("role_id"), r.roleId}});
        }
    }
    return out;
}

QJsonArray userRecords()
{
    QJsonArray out;
    for (const DemoRoleRow& r : demoRoleRows()) {
        const QJsonObject pivot{{QStringLiteral("model_id"), r.userId},
                                {QStringLiteral("role_id"), r.roleId}};
        out.append(QJsonObject{
            {QStringLiteral("id"), r.userId},
            {QStringLiteral("business_id"), kBusiness},
            {QStringLiteral("user_type"), QStringLiteral("user")},
            {QStringLiteral("first_name"), r.firstName},
            {QStringLiteral("username"), r.login},
            {QStringLiteral("email"), r.login},
            {QStringLiteral("allow_login"), 1},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("updated_at"), kUpdated},
            {QStringLiteral("role"), r.roleName},
            {QStringLiteral("roles"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), r.roleId},
                                    {QStringLiteral("name"), r.roleName},
                                    {QStringLiteral("pivot"), pivot}}}}});
    }
    return out;
}

// The list of records inside an answer: `result` or `data`, at the top or in the first element.
QJsonArray* recordsIn(QJsonValue& answer, QJsonObject& holder, QJsonArray& outer, QJsonArray& list,
                      const QString& member)
{
    if (answer.isArray()) {
        outer = answer.toArray();
        if (outer.isEmpty() || !outer.first().isObject()) {
            return nullptr;
        }
        holder = outer.first().toObject();
    } else if (answer.isObject()) {
        holder = answer.toObject();
    } else {
        return nullptr;
    }
    if (!holder.value(member).isArray()) {
        return nullptr;
    }
    list = holder.value(member).toArray();
    return &list;
}

void putBack(QJsonValue& answer, QJsonObject& holder, QJsonArray& outer, const QJsonArray& list,
             const QString& member)
{
    holder.insert(member, list);
    if (answer.isArray()) {
        outer.replace(0, holder);
        answer = outer;
    } else {
        answer = holder;
    }
}

// Adds `records` to the list of an existing answer, or makes the answer in the form the path's
// readers expect: `[{"error": false, "result": [...]}]`, or `{"data": [...]}` for users.
void addRecords(std::optional<QJsonValue>& answer, const QJsonArray& records, const QString& member,
                bool listed)
{
    if (!answer) {
        answer = listed ? QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("error"), false},
                                                            {member, records}}})
                        : QJsonValue(QJsonObject{{member, records}});
        return;
    }
    QJsonObject holder;
    QJsonArray outer;
    QJsonArray list;
    if (!recordsIn(*answer, holder, outer, list, member)) {
        return;
    }
    for (const QJsonValue& r : records) {
        // A record whose id the list already holds stays out (the till's ids are unique).
        const QJsonValue id = r.toObject().value(QStringLiteral("id"));
        const bool known =
            !id.isUndefined() && std::any_of(list.begin(), list.end(), [&](const QJsonValue& e) {
                return e.toObject().value(QStringLiteral("id")) == id;
            });
        if (!known) {
            list.append(r);
        }
    }
    putBack(*answer, holder, outer, list, member);
}

// Gives the till's location an e-mail address when it has none; a location list of its own
// (the till's location only) when the demo data has none.
void withTillLocationEmail(std::optional<QJsonValue>& answer)
{
    const QString email = QStringLiteral("frontdesk@demo.test");
    if (!answer) {
        answer = QJsonArray{QJsonObject{
            {QStringLiteral("result"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), kTillLocation},
                                    {QStringLiteral("business_id"), kBusiness},
                                    {QStringLiteral("name"), QStringLiteral("Front counter")},
                                    {QStringLiteral("email"), email},
                                    {QStringLiteral("updated_at"), kUpdated}}}}}};
        return;
    }
    QJsonObject holder;
    QJsonArray outer;
    QJsonArray list;
    if (!recordsIn(*answer, holder, outer, list, QStringLiteral("result"))) {
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        QJsonObject location = list.at(i).toObject();
        if (location.value(QStringLiteral("id")).toInt() == kTillLocation
            && !location.value(QStringLiteral("email")).toString().contains(QLatin1Char('@'))) {
            location.insert(QStringLiteral("email"), email);
            list.replace(i, location);
        }
    }
    putBack(*answer, holder, outer, list, QStringLiteral("result"));
}

} // namespace

void addDemoRecords(std::optional<QJsonValue>& answer, const QJsonArray& records,
                    const QString& member, bool listed)
{
    addRecords(answer, records, member, listed);
}

void withDemoRoles(const QString& path, std::optional<QJsonValue>& answer)
{
    if (path == QStringLiteral("roles-all")) {
        addRecords(answer, rolesRecords(), QStringLiteral("result"), true);
    } else if (path == QStringLiteral("permissions-all")) {
        addRecords(answer, permissionRecords(), QStringLiteral("result"), true);
    } else if (path == QStringLiteral("role-has-permission-all")) {
        addRecords(answer, rolePermissionRecords(), QStringLiteral("result"), true);
    } else if (path == QStringLiteral("user-with-roles")) {
        addRecords(answer, userRecords(), QStringLiteral("data"), false);
    } else if (path == QStringLiteral("business-locations-all")) {
        withTillLocationEmail(answer);
    }
}

void BooksBackend::addDemoRoleUsers()
{
    for (const DemoRoleRow& r : demoRoleRows()) {
        DemoUser u;
        u.username = r.login;
        u.password = r.password;
        u.userId = r.userId;
        u.firstName = r.firstName;
        u.email = r.login;
        u.businessId = kBusiness;
        u.businessName = QStringLiteral("Demo Books Ltd");
        for (const DemoUser& other : m_users) {
            if (other.businessId == kBusiness) {
                u.businessName = other.businessName;
                break;
            }
        }
        u.appAccess = QStringLiteral("both");
        const QString role = r.roleName.toLower();
        u.approver = role.startsWith(QStringLiteral("admin#")) ||
                     role.startsWith(QStringLiteral("manager#"));
        for (const auto& permission : r.permissions) {
            u.permissions.append(permission.second);
        }
        addUser(u);
    }
}

} // namespace books
