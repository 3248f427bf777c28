/*
 * Builds SQL statements from names and values given at run time and passes them to the database
 * facade. Names are checked first and then written into the text in backticks, while values travel
 * separately as arguments for the question marks. A failed check ends in refused(), so the caller
 * awaits a failure just as it awaits a real answer. Arguments must be added in the order in which
 * their marks stand in the text.
 */
#include "helpers/secure_database_helper.h"

#include <algorithm>

namespace {

const QString kLegacySignInTable = QStringLiteral("kavro");
const QString kUsersTable = QStringLiteral("users");
const QString kFirstNameColumn = QStringLiteral("first_name");
// The column safeUpdate() puts in its condition; callers cannot choose another.
const QString kUserColumn = QStringLiteral("user");

// Compares with ASCII ranges because QChar::isLetter() would also let in letters such as "é".
bool isIdentifierStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
}

bool isIdentifierPart(QChar c)
{
    return isIdentifierStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Gives the form in which a value is bound: the number 42 becomes "42", and an invalid or null
// value becomes an invalid QVariant. Booleans have their own case because QVariant::toString()
// would give "true" instead of "1".
QVariant textForm(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return QVariant();
    }
    switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return v;
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return v.toString();
    }
}

// A coroutine, so that the plain functions below can return a failure as a task. The error is
// taken by value and so lives in the coroutine's own frame.
template <typename T> QCoro::Task<DbResult<T>> refused(QString error)
{
    co_return DbResult<T>::failure(std::move(error));
}

QString invalidTable(const QString& name)
{
    return QStringLiteral("Invalid table name: ") + name;
}

// The first key of `values` that fails the identifier rule, if any.
std::optional<QString> invalidColumnOf(const QVariantMap& values)
{
    // The map iterates in key order, so of two bad names the one that sorts first is reported.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!SecureDatabaseHelper::isValidIdentifier(it.key())) {
            return QStringLiteral("Invalid column name: ") + it.key();
        }
    }
    return std::nullopt;
}

} // namespace

bool SecureDatabaseHelper::isValidIdentifier(const QString& name)
{
    // The empty check must come first, since front() needs a character. The start rule is tested
    // apart because all_of() alone would accept a leading digit: "_a1" passes, "1a" and "a b" do
    // not.
    if (name.isEmpty() || !isIdentifierStart(name.front())) {
        return false;
    }
    return std::all_of(name.cbegin(), name.cend(), isIdentifierPart);
}

// Drops characters instead of failing, so "a-b" and "ab" give the same result. The operations
// therefore call isValidIdentifier() before this, and then nothing is dropped.
QString SecureDatabaseHelper::quoteIdentifier(const QString& name)
{
    QString kept;
    for (const QChar c : name) {
        if (isIdentifierPart(c)) {
            kept.append(c);
        }
    }
    return QLatin1Char('`') + kept + QLatin1Char('`');
}

QCoro::Task<DbResult<std::optional<LocalDbHandle>>> SecureDatabaseHelper::getDB()
{
    return m_db.getDB();
}

QCoro::Task<DbResult<DbRows>> SecureDatabaseHelper::safeSelect(QString table, QString whereColumn,
                                                               QVariant whereValue)
{
    if (!isValidIdentifier(table)) {
        return refused<DbRows>(invalidTable(table));
    }
    QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(table);
    QVariantList args;
    // An empty column name means no condition: the whole table is read and whereValue is ignored.
    if (!whereColumn.isEmpty()) {
        if (!isValidIdentifier(whereColumn)) {
            return refused<DbRows>(QStringLiteral("Invalid column name: ") + whereColumn);
        }
        sql += QStringLiteral(" WHERE ") + quoteIdentifier(whereColumn) + QStringLiteral(" = ?");
        // A null value is bound as null, and in SQL "= NULL" is true for no row, so such a search
        // finds nothing.
        args << textForm(whereValue);
    }
    return m_db.getDataTable(std::move(sql), std::move(args));
}

QCoro::Task<DbResult<std::optional<qint64>>> SecureDatabaseHelper::safeInsert(QString table,
                                                                             QVariantMap values)
{
    if (!isValidIdentifier(table)) {
        return refused<std::optional<qint64>>(invalidTable(table));
    }
    if (const auto bad = invalidColumnOf(values)) {
        return refused<std::optional<qint64>>(*bad);
    }
    QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table);
    // With no columns the lists below would be empty, so the row is made from the table's defaults
    // and nothing is bound.
    if (values.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
        return m_db.insertToDB(std::move(sql));
    }
    QStringList columns;
    QStringList marks;
    QVariantList args;
    // One loop fills all three lists, which keeps column, mark and argument in step. The values
    // {b: 2, a: "x"} give columns a, b, marks "?, ?" and arguments "x", "2".
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns << quoteIdentifier(it.key());
        marks << QStringLiteral("?");
        args << textForm(it.value());
    }
    sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
           marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    return m_db.insertToDB(std::move(sql), std::move(args));
}

QCoro::Task<DbResult<DbNothing>> SecureDatabaseHelper::safeUpdate(QString table,
                                                                 QVariantMap values,
                                                                 QVariantList whereArgs)
{
    if (!isValidIdentifier(table)) {
        return refused<DbNothing>(invalidTable(table));
    }
    if (const auto bad = invalidColumnOf(values)) {
        return refused<DbNothing>(*bad);
    }
    // Refused because the condition needs a value to compare with; further entries of the list are
    // not read.
    if (whereArgs.isEmpty()) {
        return refused<DbNothing>(QStringLiteral("No user given for the update of ") + table);
    }
    if (values.isEmpty()) {
        return refused<DbNothing>(QStringLiteral("No values given for the update of ") + table);
    }
    QStringList sets;
    QVariantList args;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << quoteIdentifier(it.key()) + QStringLiteral(" = ?");
        args << textForm(it.value());
    }
    // Added after the SET values because its mark is the last one in the text. Setting two columns
    // thus binds three arguments.
    args << textForm(whereArgs.first());
    QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ") +
                  sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                  quoteIdentifier(kUserColumn) + QStringLiteral(" = ?");
    return m_db.updateTable(std::move(sql), std::move(args));
}

QCoro::Task<DbResult<DbNothing>> SecureDatabaseHelper::safeDelete(QVariantList)
{
    if (!isValidIdentifier(kLegacySignInTable)) {
        return refused<DbNothing>(invalidTable(kLegacySignInTable));
    }
    QString sql =
        QStringLiteral("DELETE FROM ") + quoteIdentifier(kLegacySignInTable) + QStringLiteral(" WHERE 1 = 1");
    return m_db.emptyTable(std::move(sql));
}

QCoro::Task<DbResult<DbRows>> SecureDatabaseHelper::safeLikeSearch(QString text)
{
    if (!isValidIdentifier(kUsersTable) || !isValidIdentifier(kFirstNameColumn)) {
        return refused<DbRows>(QStringLiteral("Invalid table or column name"));
    }
    QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(kUsersTable) +
                  QStringLiteral(" WHERE ") + quoteIdentifier(kFirstNameColumn) +
                  QStringLiteral(" LIKE ?");
    // The wildcards are part of the bound value, not of the SQL text: "an" is bound as "%an%". An
    // empty text gives "%%", which matches every row whose first name is not null.
    QVariantList args{QStringLiteral("%") + text + QStringLiteral("%")};
    return m_db.getDataTable(std::move(sql), std::move(args));
}
