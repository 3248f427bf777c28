#pragma once

#include "Local_db/local_db.h"
#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <utility>

// The three master lists the till keeps whole; the value's name is its local table.
enum class MasterTable { contacts, products, variations };
QString masterTableName(MasterTable table);

// The SQL access of the master rows writer and the completeness record. A read whose result
// carries an error is a failure, never "no rows".
class CompletenessStore {
public:
    virtual ~CompletenessStore() = default;
    virtual QCoro::Task<DbResult<DbRows>> rows(QString statement, QVariantList values) = 0;
    virtual QCoro::Task<DbResult<DbNothing>> exec(QString statement, QVariantList values) = 0;
    // Runs the statements together; a failing one does not stop the others. The number failed.
    virtual QCoro::Task<DbResult<int>> batch(QList<DbStatement> statements) = 0;
};

// Over a facade of its own: on a client till the statements reach the server till.
class LocalDbCompletenessStore final : public CompletenessStore {
public:
    QCoro::Task<DbResult<DbRows>> rows(QString statement, QVariantList values) override;
    QCoro::Task<DbResult<DbNothing>> exec(QString statement, QVariantList values) override;
    QCoro::Task<DbResult<int>> batch(QList<DbStatement> statements) override;

private:
    LocalDB m_db;
};

// One written batch: the ids of the business's rows in batch order (contacts left alone
// included), statements stored and failed, and contacts kept for an unsent local edit.
struct MasterWriteResult {
    QList<qint64> ids;
    int stored = 0;
    int failed = 0;
    int keptOffline = 0;
};

using MasterColumns = QList<std::pair<QString, QVariant>>;

// Turns downloaded backend objects into rows of `contacts`, `products` and `variations` (with
// their product variation, stock and modifier-set rows): new ids inserted, known ones updated,
// a contact with an unsent local edit (`is_offline` 1) left alone. Statements go to the store
// in chunks of kChunk, each awaited. Ids are bound in chunks of kIdChunk, well under SQLite's
// limit on bound values. A failure of the store itself ends the call with its error.
class MasterRows {
public:
    static constexpr int kChunk = 1000;
    static constexpr int kIdChunk = 10000;

    static QCoro::Task<DbResult<MasterWriteResult>>
    write(CompletenessStore& store, MasterTable table, QList<QJsonValue> rows, qint64 businessId);
    static QCoro::Task<DbResult<MasterWriteResult>>
    products(CompletenessStore& store, QList<QJsonValue> rows, qint64 businessId);
    static QCoro::Task<DbResult<MasterWriteResult>>
    variations(CompletenessStore& store, QList<QJsonValue> rows, qint64 businessId);
    static QCoro::Task<DbResult<MasterWriteResult>>
    contacts(CompletenessStore& store, QList<QJsonValue> rows, qint64 businessId);
    // After a complete re-download: removes (products) or marks deleted (contacts, variations)
    // the business's local rows whose ids were not kept. Nothing with an empty kept set.
    static QCoro::Task<DbResult<int>> prune(CompletenessStore& store, MasterTable table,
                                            QSet<qint64> keptIds, qint64 businessId);

    static MasterColumns productColumns(const QJsonObject& product);
    static MasterColumns productVariationColumns(const QJsonObject& productVariation);
    static MasterColumns variationColumns(const QJsonObject& variation);
    static MasterColumns stockColumns(const QJsonObject& stock);
    static MasterColumns contactColumns(const QJsonObject& contact);
};
