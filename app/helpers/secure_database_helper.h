#pragma once

#include "Local_db/local_db.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// A few fixed statement shapes over one database facade, for tables whose rows come from typed
// input: every table and column name must pass the identifier rule before anything runs, and
// every value is bound (as its text form: texts unchanged, numbers as decimal text, null as
// null), so no value can end a statement or change its condition. Callers never hand it SQL text.
//
// A name that fails the rule gives a failed result ("Invalid table name: <name>", "Invalid
// column name: <name>") and nothing runs; otherwise each operation answers what the facade
// answers (see LocalDB).
class SecureDatabaseHelper {
public:
    // Around a facade of its own.
    SecureDatabaseHelper() = default;

    // An ASCII letter or underscore, then ASCII letters, digits and underscores.
    static bool isValidIdentifier(const QString& name);
    // The name without characters other than ASCII letters, digits and underscores, in
    // backticks.
    static QString quoteIdentifier(const QString& name);

    QCoro::Task<DbResult<std::optional<LocalDbHandle>>> getDB();
    // Every row of `table`, or with `whereColumn` only those whose column equals `whereValue`.
    QCoro::Task<DbResult<DbRows>> safeSelect(QString table, QString whereColumn = {},
                                             QVariant whereValue = {});
    // One row of `values` (column to value).
    QCoro::Task<DbResult<std::optional<qint64>>> safeInsert(QString table, QVariantMap values);
    // Sets `values` on the rows of `table` whose `user` column equals the first of `whereArgs`.
    QCoro::Task<DbResult<DbNothing>> safeUpdate(QString table, QVariantMap values,
                                                QVariantList whereArgs);
    // Empties the legacy remembered-sign-in table `kavro`; its condition binds nothing.
    QCoro::Task<DbResult<DbNothing>> safeDelete(QVariantList whereArgs = {});
    // The `users` rows whose `first_name` contains `text` (ASCII letters in either case; "%" and
    // "_" in `text` are wildcards that widen the match).
    QCoro::Task<DbResult<DbRows>> safeLikeSearch(QString text);

    LocalDB& db() { return m_db; }

private:
    LocalDB m_db;
};
