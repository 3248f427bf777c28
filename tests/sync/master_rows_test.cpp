/*
 * Exercises how JSON rows from a server become local master-data rows, how rows missing from the
 * server's answer are marked deleted, and how sync progress is remembered per business. JSON
 * literals go through MasterRows::write or prune with a store, and the outcome is checked by
 * reading the tables back through LocalDB. Two fake stores stand in where a real database could
 * not show the point: one records batch sizes, the other fails its reads. The coroutine results
 * are awaited with kbtest::wait, so a later write or read in a test sees the finished effect of
 * the earlier ones.
 */
#include "harness.h"
#include "services/master_rows.h"
#include "services/master_sync_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Malformed JSON parses to a null document, whose array is empty. A typo in a test literal
// therefore shows up as missing rows later on, not as a parse error here.
QList<QJsonValue> jsonRows(const char* text)
{
    QList<QJsonValue> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(text).array()) {
        out.append(v);
    }
    return out;
}

// Queries the database directly instead of going through the store under test, so assertions see
// what actually reached the tables. Only the value is handed back and the error is dropped, so
// callers check the size before indexing where the row count matters.
DbRows readRows(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    return kbtest::wait(db.getDataTable(sql, args)).value;
}

// A store that records the batch sizes it was handed and accepts every statement.
class CountingStore final : public CompletenessStore {
public:
    // One entry per batch call, in call order, so a test can check both how many chunks went out
    // and how large they were.
    QList<qsizetype> batches;
    QCoro::Task<DbResult<DbRows>> rows(QString, QVariantList) override
    {
        // Reads succeed with no rows, so to the writer nothing exists locally yet.
        co_return DbResult<DbRows>::success({});
    }
    QCoro::Task<DbResult<DbNothing>> exec(QString, QVariantList) override
    {
        co_return DbResult<DbNothing>::success();
    }
    QCoro::Task<DbResult<int>> batch(QList<DbStatement> statements) override
    {
        batches.append(statements.size());
        co_return DbResult<int>::success(0);
    }
};

// A store whose reads fail as the engine reports a broken statement: no rows, an error text.
class BrokenReadStore final : public CompletenessStore {
public:
    // Counts batch calls so a test can prove that nothing was written after a failed read.
    int batches = 0;
    QCoro::Task<DbResult<DbRows>> rows(QString, QVariantList) override
    {
        // Only the error text is filled in and the value stays an empty list. That makes the
        // result look like an empty table to code that forgets to check for the error.
        DbResult<DbRows> r;
        r.error = QStringLiteral("disk I/O error");
        co_return r;
    }
    QCoro::Task<DbResult<DbNothing>> exec(QString, QVariantList) override
    {
        co_return DbResult<DbNothing>::success();
    }
    QCoro::Task<DbResult<int>> batch(QList<DbStatement>) override
    {
        ++batches;
        co_return DbResult<int>::success(0);
    }
};

} // namespace

TEST(MasterRows, ProductsInsertThenUpdateKeepingTheLocalImageAndDefaults)
{
    LocalDbCompletenessStore store;
    // Of the four entries only id 5 survives: 6 belongs to business 2, one has no id and 7 is not
    // an object. Skipped entries do not count as failed. Only the first product variation is kept,
    // and the modifiers arrive as a list inside a list whose three entries lead to two links.
    const auto first = kbtest::wait(MasterRows::write(store, MasterTable::products, jsonRows(R"([
        {"id": 5, "business_id": 1, "name": "Latte", "image": "latte.png", "enable_stock": "FALSE",
         "product_variations": [{"id": 50, "name": "Size", "product_id": 5},
                                {"id": 51, "name": "ignored", "product_id": 5}],
         "modifiers": [[{"product_id": 12}, {"product_id": 12}, {"product_id": null}]]},
        {"id": 6, "business_id": 2, "name": "other business"},
        {"name": "no id"}, 7
    ])"),
                                                      1));
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_EQ(first.value.ids, QList<qint64>{5});
    EXPECT_EQ(first.value.failed, 0);
    EXPECT_EQ(first.value.stored, 5); // product, product variation, delete + two links

    DbRows p =
        readRows("SELECT unit_id, category_id, tax, is_bold, enable_stock, image FROM products");
    ASSERT_EQ(p.size(), 1);
    // The payload names no unit, category or tax, so the row falls back to unit 1 and to 0 for the
    // other two.
    EXPECT_EQ(p[0].value("unit_id").toLongLong(), 1);
    EXPECT_EQ(p[0].value("category_id").toLongLong(), 0);
    EXPECT_EQ(p[0].value("tax").toLongLong(), 0);
    EXPECT_EQ(p[0].value("is_bold").toLongLong(), 0);
    // The flag came as the text "FALSE", which has to be stored as 0 and not as a true non-empty
    // string.
    EXPECT_EQ(p[0].value("enable_stock").toLongLong(), 0);
    EXPECT_EQ(readRows("SELECT id FROM product_variations").size(), 1);
    EXPECT_EQ(readRows("SELECT modifier_set_id FROM res_product_modifier_sets").size(), 2);

    // The update keeps the local picture; an empty modifiers list keeps the links.
    const auto second = kbtest::wait(MasterRows::write(store, MasterTable::products, jsonRows(R"([
        {"id": 5, "business_id": 1, "name": "Latte grande", "image": "new.png", "modifiers": [],
         "unit": {"id": 3}, "category": {"id": 4}, "product_tax": {"id": 2}}
    ])"),
                                                       1));
    ASSERT_TRUE(second.ok());
    p = readRows("SELECT name, image, unit_id, category_id, tax FROM products");
    EXPECT_EQ(p[0].value("name"), "Latte grande");
    EXPECT_EQ(p[0].value("image"), "latte.png");
    // On this second write the ids come from nested objects: unit.id gives 3 and product_tax.id
    // gives 2, replacing the fallbacks from the insert.
    EXPECT_EQ(p[0].value("unit_id").toLongLong(), 3);
    EXPECT_EQ(p[0].value("tax").toLongLong(), 2);
    EXPECT_EQ(readRows("SELECT modifier_set_id FROM res_product_modifier_sets").size(), 2);
}

TEST(MasterRows, VariationsAndTheirStock)
{
    LocalDbCompletenessStore store;
    // The id may come as variation_id or as id, and both forms must work. Stock entry 10 carries
    // no variation_id and is dropped, while entry 11 has one and is stored even without a location
    // or quantity.
    const auto r = kbtest::wait(MasterRows::write(store, MasterTable::variations, jsonRows(R"([
        {"variation_id": 70, "product_id": 5, "deleted_at": "",
         "variation_location_details": [{"id": 9, "variation_id": 70, "location_id": 1,
                                         "qty_available": "7.5"}, {"id": 10}]},
        {"id": 71, "product_id": 5, "variation_name": "Large", "qsr_grid_row": 2,
         "variation_location_details": [{"id": 11, "variation_id": 71}]}
    ])"),
                                                  1));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value.ids, (QList<qint64>{70, 71}));
    const DbRows v =
        readRows("SELECT id, name, qsr_grid_row, is_bold, deleted_at FROM variations ORDER BY id");
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v[0].value("name"), "Default");
    // Absent display settings become -1 here, unlike is_bold on products, which falls back to 0.
    EXPECT_EQ(v[0].value("qsr_grid_row").toLongLong(), -1);
    EXPECT_EQ(v[0].value("is_bold").toLongLong(), -1);
    // An empty deleted_at is stored as the text "null", not as SQL NULL. Queries for live rows
    // have to allow for both forms.
    EXPECT_EQ(v[0].value("deleted_at"), "null");
    EXPECT_EQ(v[1].value("name"), "Large");
    const DbRows s =
        readRows("SELECT id, qty_available FROM variation_location_details ORDER BY id");
    ASSERT_EQ(s.size(), 2);
    // Quantities are kept as text with two decimals: "7.5" becomes "7.50" and a missing one
    // "0.00".
    EXPECT_EQ(s[0].value("qty_available"), "7.50");
    EXPECT_EQ(s[1].value("qty_available"), "0.00");
}

TEST(MasterRows, AContactWithAnUnsentEditIsLeftAloneAndNeverPruned)
{
    LocalDbCompletenessStore store;
    LocalDB db;
    // This row has an edit waiting to be sent (is_offline = 1), and its deleted_at is left as SQL
    // NULL, while contact 3 below uses the text 'null'. Both count as not deleted.
    ASSERT_TRUE(kbtest::wait(db.insertToDB("INSERT INTO contacts (id, business_id, name, "
                                           "is_offline) VALUES (1, 1, 'Mine', 1)"))
                    .ok());
    ASSERT_TRUE(
        kbtest::wait(
            db.insertToDB(
                "INSERT INTO contacts (id, business_id, name, is_offline, deleted_at) VALUES "
                "(3, 1, 'Gone on the server', 0, 'null')"))
            .ok());
    const auto r = kbtest::wait(MasterRows::write(store, MasterTable::contacts, jsonRows(R"([
        {"id": 1, "business_id": 1, "name": "Server copy", "is_company": "TRUE"},
        {"id": 2, "business_id": 1, "name": "New", "is_company": "yes", "balance": null,
         "credit_limit": " 12.5 "}
    ])"),
                                                  1));
    ASSERT_TRUE(r.ok());
    // The ids cover what the server sent, including contact 1, which was not overwritten. The list
    // can thus serve as the set to keep when pruning.
    EXPECT_EQ(r.value.ids, (QList<qint64>{1, 2}));
    EXPECT_EQ(r.value.keptOffline, 1);
    EXPECT_EQ(r.value.stored, 1);
    DbRows c =
        readRows("SELECT id, name, is_company, balance, credit_limit FROM contacts ORDER BY id");
    EXPECT_EQ(c[0].value("name"), "Mine");
    // The text "yes" is not taken as true, a null balance becomes 0, and the spaces around " 12.5
    // " are ignored.
    EXPECT_EQ(c[1].value("is_company").toLongLong(), 0);
    EXPECT_EQ(c[1].value("balance").toDouble(), 0.0);
    EXPECT_EQ(c[1].value("credit_limit").toDouble(), 12.5);

    // An empty set of kept ids prunes nothing. Without this rule an empty answer would mark the
    // whole table as deleted.
    EXPECT_EQ(kbtest::wait(MasterRows::prune(store, MasterTable::contacts, {}, 1)).value, 0);
    const auto pruned = kbtest::wait(MasterRows::prune(store, MasterTable::contacts, {2}, 1));
    ASSERT_TRUE(pruned.ok());
    EXPECT_EQ(pruned.value, 1); // contact 3 only: contact 1 waits to be sent
    c = readRows("SELECT id, deleted_at FROM contacts ORDER BY id");
    EXPECT_TRUE(c[0].value("deleted_at").isNull());
    // Pruning is a soft delete: contact 3 is still in the table, but its deleted_at now holds
    // something other than empty or "null".
    EXPECT_FALSE(c[2].value("deleted_at").toString().isEmpty());
    EXPECT_NE(c[2].value("deleted_at"), "null");
    // Three rows exist and the pruned one is not counted, which leaves contacts 1 and 2.
    EXPECT_EQ(kbtest::wait(masterLocalCount(store, MasterTable::contacts, 1)).value, 2);
}

TEST(MasterRows, StatementsGoOutInChunksOfAThousand)
{
    CountingStore store;
    QList<QJsonValue> rows;
    for (int i = 1; i <= 2500; ++i) {
        // With nothing but an id and a business, each product yields a single statement, so 2500
        // rows split into 1000, 1000 and 500.
        rows.append(QJsonObject{{"id", i}, {"business_id", 1}});
    }
    const auto r = kbtest::wait(MasterRows::write(store, MasterTable::products, rows, 1));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(store.batches, (QList<qsizetype>{1000, 1000, 500}));
    // The fake store's batch reports 0, so this total must come from the statements handed over,
    // not from the store's return value.
    EXPECT_EQ(r.value.stored, 2500);
}

// The writer reads local rows before writing contacts. Treating a failed read as "no rows" could
// overwrite unsent edits, so the error must be passed on and no batch sent.
TEST(MasterRows, AFailedReadIsAFailureNotAnEmptyTable)
{
    BrokenReadStore store;
    const auto r = kbtest::wait(
        MasterRows::write(store, MasterTable::contacts, jsonRows(R"([{"id": 1}])"), 1));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "disk I/O error");
    EXPECT_EQ(store.batches, 0);
    EXPECT_TRUE(kbtest::wait(masterLocalCount(store, MasterTable::products, 1)).failed);
    // This call has no error to report back: on a failed read it returns an empty set, so no table
    // is taken as complete.
    EXPECT_TRUE(kbtest::wait(MasterSyncState::completeTables(store, 1)).isEmpty());
}

TEST(MasterRows, PruneBindsManyIdsInChunks)
{
    LocalDbCompletenessStore store;
    QList<QJsonValue> rows;
    // Keeping 100 of 40,000 leaves 39,900 rows to mark. Databases cap the bound parameters of one
    // statement, so that many ids cannot be assumed to fit in a single one.
    for (int i = 1; i <= 40000; ++i) {
        rows.append(QJsonObject{{"id", i}, {"business_id", 1}});
    }
    ASSERT_TRUE(kbtest::wait(MasterRows::write(store, MasterTable::products, rows, 1)).ok());
    QSet<qint64> kept;
    for (int i = 1; i <= 100; ++i) {
        kept.insert(i);
    }
    const auto pruned = kbtest::wait(MasterRows::prune(store, MasterTable::products, kept, 1));
    ASSERT_TRUE(pruned.ok()) << pruned.error.toStdString();
    EXPECT_EQ(pruned.value, 39900);
    EXPECT_EQ(kbtest::wait(masterLocalCount(store, MasterTable::products, 1)).value, 100);
}

TEST(MasterSyncState, SavedStateReadsBackAndMarksTheTableComplete)
{
    LocalDbCompletenessStore store;
    // With nothing saved yet, the read still succeeds and gives a starting state: not complete,
    // next page 1.
    auto state = kbtest::wait(MasterSyncState::read(store, "products", 1));
    ASSERT_TRUE(state.ok());
    EXPECT_FALSE(state.value.complete);
    EXPECT_EQ(state.value.nextPage, 1);
    state.value.complete = true;
    state.value.serverTotal = 40;
    ASSERT_TRUE(kbtest::wait(state.value.save(store)).ok());
    EXPECT_EQ(kbtest::wait(MasterSyncState::completeTables(store, 1)), QSet<QString>{"products"});
    // Completeness is kept per business, so saving for business 1 says nothing about business 2.
    EXPECT_TRUE(kbtest::wait(MasterSyncState::completeTables(store, 2)).isEmpty());
    const auto again = kbtest::wait(MasterSyncState::read(store, "products", 1));
    EXPECT_EQ(again.value.serverTotal, 40);
}
