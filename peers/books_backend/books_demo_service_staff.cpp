// The demo café's service staff: a waiter role (service staff, permission 49) held by two
// waiters, added to the staff and rights answers of the first download like the demo roles.
#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

namespace {

// Ids of their own, clear of the rest of the demo data.
constexpr int kWaiterRoleId = 9201;
// Used both as the permission's own id and as permission_id in the role link, which must agree for
// the waiters to hold the right.
constexpr int kServiceStaffPermission = 49;
constexpr int kCafe = 1;
// The role row and each waiter's role and roles fields repeat this name, so it is kept in one
// place.
const QString kWaiterRole = QStringLiteral("Waiter#1");
const QString kUpdated = QStringLiteral("2026-01-05 09:00:00");

// Builds one row for user-with-roles. The last name is a QJsonValue and not a QString so that a
// caller can pass JSON null for a person who has none.
QJsonObject waiterRow(int id, const QString& first, const QJsonValue& last, const QString& login)
{
    // Ties this user to the role by id, in the same form as the pivot of the demo role users.
    const QJsonObject pivot{{QStringLiteral("model_id"), id},
                            {QStringLiteral("role_id"), kWaiterRoleId}};
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("business_id"), kCafe},
        {QStringLiteral("user_type"), QStringLiteral("user")},
        {QStringLiteral("first_name"), first},
        {QStringLiteral("last_name"), last},
        {QStringLiteral("username"), login},
        {QStringLiteral("email"), login + QStringLiteral("@demo.test")},
        {QStringLiteral("allow_login"), 0},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("updated_at"), kUpdated},
        {QStringLiteral("role"), kWaiterRole},
        {QStringLiteral("roles"), QJsonArray{QJsonObject{{QStringLiteral("id"), kWaiterRoleId},
                                                         {QStringLiteral("name"), kWaiterRole},
                                                         {QStringLiteral("pivot"), pivot}}}}};
}

} // namespace

// Adds the waiter rows to the answer for the path asked for, creating the answer if there is none,
// and leaves it untouched on any other path. Role, permission, link and users travel in four
// separate answers joined only by their ids, so a change to one id must reach all of them.
void withServiceStaff(const QString& path, std::optional<QJsonValue>& answer)
{
    // Three of the paths keep their rows under this member inside a one-element list; the users
    // path uses "data" in a plain object, hence its false at the end.
    const QString result = QStringLiteral("result");
    if (path == QLatin1String("roles-all")) {
        // is_service_staff is 1 here, while the roles in the demo role list all have 0.
        addDemoRecords(answer,
                       QJsonArray{QJsonObject{{QStringLiteral("id"), kWaiterRoleId},
                                              {QStringLiteral("business_id"), kCafe},
                                              {QStringLiteral("name"), kWaiterRole},
                                              {QStringLiteral("is_default"), 0},
                                              {QStringLiteral("is_service_staff"), 1},
                                              {QStringLiteral("updated_at"), kUpdated}}},
                       result, true);
    } else if (path == QLatin1String("permissions-all")) {
        // If the list already holds a permission with id 49, addDemoRecords keeps that one and
        // drops this row. The role link still works, since it refers to the id alone.
        addDemoRecords(
            answer,
            QJsonArray{QJsonObject{{QStringLiteral("id"), kServiceStaffPermission},
                                   {QStringLiteral("name"), QStringLiteral("access_service_staff")},
                                   {QStringLiteral("guard_name"), QStringLiteral("web")},
                                   {QStringLiteral("created_at"), kUpdated},
                                   {QStringLiteral("updated_at"), kUpdated}}},
            result, true);
    } else if (path == QLatin1String("role-has-permission-all")) {
        // Link rows have no id of their own, so the duplicate check does not apply to them and the
        // row is appended on each call.
        addDemoRecords(
            answer,
            QJsonArray{QJsonObject{{QStringLiteral("permission_id"), kServiceStaffPermission},
                                   {QStringLiteral("role_id"), kWaiterRoleId}}},
            result, true);
    } else if (path == QLatin1String("user-with-roles")) {
        // Amara has a last name; Jun has none, so the picker lists him by first name.
        addDemoRecords(answer,
                       QJsonArray{waiterRow(9601, QStringLiteral("Amara"), QStringLiteral("Okafor"),
                                            QStringLiteral("amara")),
                                  waiterRow(9602, QStringLiteral("Jun"), QJsonValue::Null,
                                            QStringLiteral("jun"))},
                       QStringLiteral("data"), false);
    }
}

} // namespace books
