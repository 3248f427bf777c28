#include "database_helper/lan_statement_policy.h"

#include <QByteArray>
#include <QSet>

#include <sqlite3.h>

namespace {

// SQLite passes null for a text an action does not have; it becomes an empty array, which matches
// no name. Lower case lets "Table_Info" match the sets.
QByteArray lowered(const char* text)
{
    return text ? QByteArray(text).toLower() : QByteArray();
}

// Pragmas that take an argument and still only read.
bool isReadingPragmaWithArgument(const QByteArray& name)
{
    static const QSet<QByteArray> reading = {
        "table_info",       "table_xinfo",       "index_list",      "index_info", "index_xinfo",
        "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check"};
    return reading.contains(name);
}

// Pragmas that act even without an argument.
bool isActingPragma(const QByteArray& name)
{
    static const QSet<QByteArray> acting = {"optimize", "shrink_memory", "wal_checkpoint",
                                            "incremental_vacuum"};
    return acting.contains(name);
}

QString pragmaRefusal(const char* first, const char* second)
{
    const QByteArray name = lowered(first);
    const bool hasArgument = second != nullptr;
    if (hasArgument ? isReadingPragmaWithArgument(name) : !isActingPragma(name)) {
        return {};
    }
    return QStringLiteral("PRAGMA %1 changes the database").arg(QString::fromLatin1(name));
}

} // namespace

QString lanStatementRefusal(int action, const char* first, const char* second)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
        return {};
    case SQLITE_FUNCTION:
        // For a function call SQLite gives the function's name as the second text, not the first.
        if (lowered(second) == "load_extension") {
            return QStringLiteral("load_extension is not allowed");
        }
        return {};
    case SQLITE_PRAGMA:
        return pragmaRefusal(first, second);
    case SQLITE_ATTACH:
        return QStringLiteral("ATTACH is not allowed");
    case SQLITE_DETACH:
        return QStringLiteral("DETACH is not allowed");
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return QStringLiteral("transactions are not allowed");
    case SQLITE_ALTER_TABLE:
        return QStringLiteral("ALTER is not allowed");
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
        return QStringLiteral("DROP is not allowed");
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        return QStringLiteral("triggers are not allowed");
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
        return QStringLiteral("views are not allowed");
    // Temporary tables, virtual tables and ANALYZE end here, as does an action code added by a
    // later SQLite.
    default:
        return QStringLiteral("this kind of statement is not allowed");
    }
}

// The unused texts keep the signature equal to lanStatementRefusal's, so either function can serve
// as a CheckedScope policy.
QString transactionControlRefusal(int action, const char*, const char*)
{
    if (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) {
        return QStringLiteral("transactions are not allowed");
    }
    return {};
}
