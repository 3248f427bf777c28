#pragma once

// A row of a raw sqlite3 statement as the local database hands rows to the program: column name
// to value (integers as qint64, reals, text, null as an invalid value).

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <sqlite3.h>

namespace benchsqlite {

inline QStringList columnNames(sqlite3_stmt* stmt)
{
    QStringList names;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        names << QString::fromUtf8(sqlite3_column_name(stmt, c));
    }
    return names;
}

inline QVariantMap rowOf(sqlite3_stmt* stmt, const QStringList& names)
{
    QVariantMap row;
    for (int c = 0; c < names.size(); ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            row.insert(names.at(c), qint64(sqlite3_column_int64(stmt, c)));
            break;
        case SQLITE_FLOAT:
            row.insert(names.at(c), sqlite3_column_double(stmt, c));
            break;
        case SQLITE_NULL:
            row.insert(names.at(c), QVariant());
            break;
        default:
            row.insert(names.at(c), QString::fromUtf8(
                                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                        sqlite3_column_bytes(stmt, c)));
        }
    }
    return row;
}

} // namespace benchsqlite
