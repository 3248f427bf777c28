/*
 * Finds contacts in two steps: a SQL query narrows the rows by business and pattern, then a plain
 * text comparison decides which are returned. Short input and a failed query both end in an empty
 * list.
 */
#include "services/customer_api.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

namespace {
// Returned by reference so that the lookup can raise the same counter statementsRun() reads.
int& lookupStatements()
{
    static ResetValue<int> count;
    return *count;
}
} // namespace

int CustomerApi::statementsRun()
{
    return lookupStatements();
}

QCoro::Task<QList<Customer>> CustomerApi::getUserSuggestion(QString text)
{
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    QList<Customer> kept;
    if (text.size() < kMinChars) {
        co_return kept;
    }
    LocalDB db;
    co_await db.getDB();
    // Live rows carry the text 'null' in deleted_at; a real SQL NULL would not match this test.
    const QString sql = QStringLiteral(
        "SELECT id, name, mobile, contact_id FROM contacts WHERE business_id = ? AND "
        "deleted_at = 'null' AND (TRIM(name) LIKE ? OR TRIM(mobile) LIKE ?)");
    // Wildcards in the input are not escaped: "a_c" also fetches "abc", which the comparison below
    // drops.
    const QString pattern = QStringLiteral("%") + text + QStringLiteral("%");
    const QVariantList args{bid, pattern, pattern};
    // Counted before the query runs, so failed lookups count too.
    ++lookupStatements();
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!rows.ok()) {
        co_return kept;
    }
    // LIKE ignores case and reads "%" and "_" as wildcards: the final test is on the texts.
    const QString lower = text.toLower();
    for (const DbRow& row : rows.value) {
        const QVariant name = row.value(QStringLiteral("name"));
        const QVariant mobile = row.value(QStringLiteral("mobile"));
        Customer c;
        c.name = name.isNull() ? QString() : name.toString();
        c.mobile = mobile.isNull() ? QString() : mobile.toString();
        c.id = row.value(QStringLiteral("id")).toString();
        if (c.name.toLower().contains(lower) || c.mobile.contains(text)) {
            kept.append(c);
        }
    }
    co_return kept;
}
