#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

// The handle `getDB` gives: which file is open. Statements run only through the engine.
struct LocalDbHandle {
    QString path;
};

// The SQLite engine: one connection for the whole process, to the signed-in company's file,
// shared by every user. An engine thread owns the connection and runs every open, statement and
// close in call order; callers await tasks on the UI thread. The state is process-wide; an
// engine object holds only where its statements come from.
//
// Failures come back as values. Reads whose statement fails give an empty list (with the error
// text in `error`, `failed` false); any operation fails when the file cannot be opened.
class LocalDbEngine {
public:
    static inline const QString kReferenceAsset = QStringLiteral("local_db/dirarizi.sqlite");
    // The start of the error of a statement from the network that was refused.
    static inline const QString kRefusedPrefix = QStringLiteral("Statement refused: ");

    // Statements of a Lan engine come from client tills: each runs under an authorizer (see
    // lanStatementRefusal), prepared afresh rather than cached, and a refusal fails it with
    // kRefusedPrefix and the reason (a read answers no rows, its refusal in `error`).
    enum class Origin { Local, Lan };

    LocalDbEngine() = default;
    explicit LocalDbEngine(Origin origin) : m_origin(origin) {}
    // A Lan engine whose statements are each stopped once they have run `statementLimitMs`
    // (none when 0); a stopped statement fails with overTimeText.
    LocalDbEngine(Origin origin, qint64 statementLimitMs)
        : m_origin(origin), m_limitMs(statementLimitMs)
    {
    }

    // "Statement took longer than 5 s and was stopped." with the limit in seconds.
    static QString overTimeText(qint64 limitMs);

    QCoro::Task<DbResult<DbRows>> getDataTable(QString queryForDB, QVariantList args = {});
    QCoro::Task<DbResult<DbRows>> getTextTable(QString queryForDB, QVariantList args = {});
    // The id of the last inserted row (meaningless for statements that insert nothing).
    QCoro::Task<DbResult<qint64>> insertToDB(QString queryForDB, QVariantList args = {});
    // One transaction; a failing pair is undone alone and counted. The value is the number of
    // pairs that failed; the batch fails as a whole when its transaction cannot be kept.
    QCoro::Task<DbResult<int>> insertBatch(QList<DbStatement> statements);
    QCoro::Task<DbResult<DbNothing>> updateTable(QString queryForDB, QVariantList args = {});
    // All or nothing: one BEGIN IMMEDIATE transaction run as one engine job; the first pair that
    // fails rolls every pair back and its error is the result's. Transaction control inside the
    // list (BEGIN, COMMIT, SAVEPOINT...) is refused; a Lan engine also holds each pair to
    // lanStatementRefusal and to its statement limit.
    QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> statements);
    QCoro::Task<DbResult<DbNothing>> emptyTable(QString queryForDB, QVariantList args = {});
    // True when the `business` table holds a row.
    QCoro::Task<DbResult<bool>> checkDB();
    QCoro::Task<DbResult<LocalDbHandle>> getDB();
    // Closes the connection (and forgets an open in progress); the next operation opens the
    // file of the business signed in then.
    QCoro::Task<void> closeDataBase();

    // The `bid` read by the last open.
    static qint64 currentBusinessId();

    // The statement as breadcrumbs show it: white space collapsed, at most 90 characters + "…".
    static QString crumbSql(const QString& statement);

private:
    Origin m_origin = Origin::Local;
    qint64 m_limitMs = 0;
};
