/*
 * Checks that the demo staff answers fit together: two users must hold a role marked as service
 * staff, and that role must have permission 49. The answers are built by passing an optional
 * through the functions under test, and one helper unwraps either of their two forms. The first
 * test takes the role id from one answer and looks for it in two others; the second passes in a
 * list of its own and a path that must get no answer.
 */
#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The records of an answer in the first download's forms: `[{result: [...]}]` or `{data: [...]}`.
QJsonArray recordsOf(const std::optional<QJsonValue>& answer, const QString& member)
{
    // No answer becomes an empty list, so the loops in the test find nothing and its expectations
    // fail without a crash.
    if (!answer) {
        return {};
    }
    // Qt's at(0) on an empty array gives an undefined value, which turns into an empty object, so
    // an empty answer also ends as an empty list.
    const QJsonObject holder =
        answer->isArray() ? answer->toArray().at(0).toObject() : answer->toObject();
    return holder.value(member).toArray();
}

// Both functions work on the same optional, so the second one sees whatever the first put there.
std::optional<QJsonValue> staffAnswer(const QString& path)
{
    std::optional<QJsonValue> answer;
    books::withDemoRoles(path, answer);
    books::withServiceStaff(path, answer);
    return answer;
}

} // namespace

TEST(DemoServiceStaff, TwoWaitersHoldAServiceStaffRoleWithPermission49)
{
    QJsonObject waiterRole;
    for (const QJsonValue& r :
         recordsOf(staffAnswer(QStringLiteral("roles-all")), QStringLiteral("result"))) {
        if (r.toObject().value(QStringLiteral("is_service_staff")).toInt() == 1) {
            waiterRole = r.toObject();
        }
    }
    ASSERT_FALSE(waiterRole.isEmpty());
    // The id stays a QJsonValue, so the comparisons below also need the same JSON type: a number
    // never equals the same digits as text.
    const QJsonValue roleId = waiterRole.value(QStringLiteral("id"));

    bool granted = false;
    for (const QJsonValue& g : recordsOf(staffAnswer(QStringLiteral("role-has-permission-all")),
                                         QStringLiteral("result"))) {
        granted = granted || (g.toObject().value(QStringLiteral("role_id")) == roleId &&
                              g.toObject().value(QStringLiteral("permission_id")).toInt() == 49);
    }
    EXPECT_TRUE(granted);

    int waiters = 0;
    for (const QJsonValue& u :
         recordsOf(staffAnswer(QStringLiteral("user-with-roles")), QStringLiteral("data"))) {
        // Only a user's first role is looked at. A missing member anywhere on the way gives an
        // empty object, so such a user is not counted as a waiter.
        const QJsonObject pivot = u.toObject()
                                      .value(QStringLiteral("roles"))
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value(QStringLiteral("pivot"))
                                      .toObject();
        waiters += pivot.value(QStringLiteral("role_id")) == roleId ? 1 : 0;
    }
    EXPECT_EQ(waiters, 2);
}

TEST(DemoServiceStaff, KeepsAPermissionTheListAlreadyHasAndLeavesOtherPathsAlone)
{
    // The list passed in already has id 49 under the name "waiter". One entry with that name
    // afterwards shows that it was neither doubled nor renamed.
    std::optional<QJsonValue> permissions = QJsonValue(QJsonArray{QJsonObject{
        {QStringLiteral("error"), false},
        {QStringLiteral("result"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), 49},
                                {QStringLiteral("name"), QStringLiteral("waiter")}}}}}});
    books::withServiceStaff(QStringLiteral("permissions-all"), permissions);
    const QJsonArray list = recordsOf(permissions, QStringLiteral("result"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("waiter"));

    // The optional starts empty and must stay so, because a path outside the staff answers may not
    // gain one.
    std::optional<QJsonValue> other;
    books::withServiceStaff(QStringLiteral("tax-json"), other);
    EXPECT_FALSE(other.has_value());
}
