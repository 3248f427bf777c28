/*
 * Reads the live rows of `printers` for the setup screens, inserts new ones, and holds the small
 * text rules those screens share. Callers own the LocalDB and pass it by reference, so it must
 * outlive each awaited call. Rows come back as maps keyed by column name, which the helpers here
 * turn into text, a rowid or a yes/no. A new row takes its business, location and creator from the
 * till's stored preferences, not from the caller.
 */
#include "drawer/add/edit_printer/printer_rows.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/shell_prefs.h"

namespace printer_rows {

QString text(const QVariantMap& row, const QString& column)
{
    const QVariant v = row.value(column);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Gives 0 when the map has no `kb_rowid`, so the row must come from a query that selects it under
// that name, as `readLive` does.
qint64 rowidOf(const QVariantMap& row)
{
    return row.value(kRowid).toLongLong();
}

bool hasBackendId(const QVariantMap& row)
{
    const QString id = text(row, QStringLiteral("id")).trimmed();
    return !id.isEmpty() && id != QLatin1String("0");
}

QCoro::Task<DbRows> readLive(LocalDB& db)
{
    co_await db.getDB();
    // In SQLite `*` alone does not return the implicit rowid, so it is selected by name and given
    // the alias that `rowidOf` looks up.
    const QString sql =
        QStringLiteral("SELECT rowid AS kb_rowid, * FROM printers WHERE %1 ORDER BY rowid").arg(kLive);
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    co_return rows.value;
}

// Keeps "no printers" (0) apart from "could not count" (nullopt), because a caller may make a new
// printer the default on 0. It does not await `getDB` itself; `savePrinter` does so before
// calling.
QCoro::Task<std::optional<qint64>> liveCount(LocalDB& db)
{
    const QString sql = QStringLiteral("SELECT COUNT(*) AS n FROM printers WHERE %1").arg(kLive);
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    if (rows.failed || !rows.error.isEmpty() || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    bool ok = false;
    const qint64 n = rows.value.first().value(QStringLiteral("n")).toLongLong(&ok);
    if (!ok) {
        co_return std::nullopt;
    }
    co_return n;
}

QString formatAddress(const QString& address)
{
    if (address.size() <= 20) {
        return address;
    }
    // Three dots and 17 characters make 20, so the result never exceeds the limit tested above: a
    // 25-character address loses its first 8.
    return QStringLiteral("...") + address.right(17);
}

std::optional<int> parsePort(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    // `toInt` would accept a sign, so "+80" is turned away here. Past this check " 9100 " gives
    // 9100, "70000" fails the range test and "99999999999" fails through `ok`.
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int port = t.toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

QStringList paperSizesFor(const QString& connectionType)
{
    if (connectionType == QLatin1String("usb")) {
        return {QStringLiteral("58mm"), QStringLiteral("72mm"), QStringLiteral("80mm")};
    }
    return {QStringLiteral("58mm"), QStringLiteral("80mm")};
}

QString signInName()
{
    return shell_prefs::readText(QStringLiteral("user_id"));
}

QCoro::Task<DbResult<std::optional<qint64>>> insertNew(LocalDB& db, NewPrinter p)
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(0);
    bool locationOk = false;
    const qint64 locationId = shell_prefs::readText(QStringLiteral("location_id")).toLongLong(&locationOk);
    // `columns` and `args` run in parallel: an entry added to one needs its partner at the same
    // position in the other, or values land in the wrong columns. The optional fields below keep
    // this by appending to both.
    QStringList columns{QStringLiteral("name"), QStringLiteral("business_id"),
                        QStringLiteral("location_id"), QStringLiteral("connection_type"),
                        QStringLiteral("char_per_line"), QStringLiteral("address"),
                        QStringLiteral("is_default"), QStringLiteral("created_by")};
    QVariantList args{p.name,    businessId,   locationOk ? locationId : 0, p.connectionType,
                      p.paper,   p.address,    p.isDefault ? 1 : 0,        signInName()};
    if (p.capabilityProfile) {
        columns << QStringLiteral("capability_profile");
        args << *p.capabilityProfile;
    }
    if (p.port) {
        columns << QStringLiteral("port");
        args << *p.port;
    }
    if (p.path) {
        columns << QStringLiteral("path");
        args << *p.path;
    }
    QStringList marks;
    // One mark per bound column: a network printer with a port has 8 + 1 = 9 names, 9 marks and 9
    // values. The four columns written as literals in the SQL take none.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        marks << QStringLiteral("?");
    }
    const QString sql =
        QStringLiteral("INSERT INTO printers (%1, is_offline, is_deleted, created_at, updated_at) "
                       "VALUES (%2, 1, 0, datetime('now','localtime'), datetime('now','localtime'))")
            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const DbResult<std::optional<qint64>> inserted = co_await db.insertToDB(sql, args);
    co_return inserted;
}

} // namespace printer_rows
