/*
 * Tries the preference, the business row and the location row in turn and stops at the first that
 * yields a name. Each value passes through the same clean-up, so blank or "null" text moves on to
 * the next source instead of being shown.
 */
#include "retail/services/business_name.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/books_session.h"

namespace {

// Trimmed text of a stored value; the text "null" (as older syncs stored missing values) is none.
QString nameText(const QVariant& v)
{
    const QString s = v.isNull() ? QString() : v.toString().trimmed();
    // Only this exact lower-case text is dropped, after trimming: " null " gives nothing, "Null"
    // stays a name.
    return s == QStringLiteral("null") ? QString() : s;
}

QCoro::Task<QString> nameOfRow(QString table, qint64 id)
{
    LocalDB db;
    // The table is one of two fixed names; the id is bound.
    const QString sql =
        QStringLiteral("SELECT name FROM ") + table + QStringLiteral(" WHERE id = ? LIMIT 1");
    QVariantList args;
    args << id;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A failed query and a missing row look the same to the caller, so either one leads on to the
    // next source.
    if (rows.failed || rows.value.isEmpty()) {
        co_return QString();
    }
    co_return nameText(rows.value.first().value(QStringLiteral("name")));
}

} // namespace

QCoro::Task<QString> localBusinessName()
{
    const QString preferred = nameText(
        platform::preferences().getString(QStringLiteral("business_name")).value_or(QString()));
    if (!preferred.isEmpty()) {
        co_return preferred;
    }
    // Without a signed-in business the lookup runs with id 0, and an empty result falls through to
    // the location.
    const qint64 businessId = BooksSession::businessId().value_or(0);
    const QString businessTable = QStringLiteral("business");
    const QString business = co_await nameOfRow(businessTable, businessId);
    if (!business.isEmpty()) {
        co_return business;
    }
    const qint64 locationId = BooksSession::tillLocationId();
    const QString locationTable = QStringLiteral("business_locations");
    const QString location = co_await nameOfRow(locationTable, locationId);
    co_return location;
}
