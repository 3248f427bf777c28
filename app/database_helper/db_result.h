#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

// What a database operation gives back: a value, or the text of the error that stopped it.
// Errors travel as values so that none crosses a coroutine.
template <typename T> struct DbResult {
    T value{};
    QString error;
    bool failed = false;

    bool ok() const { return !failed; }

    static DbResult success(T v = T{})
    {
        DbResult r;
        r.value = std::move(v);
        return r;
    }
    static DbResult failure(QString e)
    {
        DbResult r;
        r.error = std::move(e);
        r.failed = true;
        return r;
    }
};

// The value of an operation that gives nothing back.
struct DbNothing {};

// A row: column name to value. Values are null (an invalid QVariant), qint64, double, QString,
// and for blobs either QByteArray (text tables) or a list of byte values (data tables).
using DbRow = QVariantMap;
using DbRows = QList<DbRow>;

// One statement of a batch with its bound values.
struct DbStatement {
    QString sql;
    QVariantList args;
};
