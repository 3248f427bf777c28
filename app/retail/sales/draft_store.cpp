/*
 * Keeps the open sales documents of each business in a SQLite file and reads them back. Both
 * write() and read() build a job from plain values and pass it to onDraftFile(), which runs it on
 * the engine thread once the connection is open and prepared, while the caller awaits the result.
 * The engine, the open flag and the test failure counter sit in one process-wide DraftFile, which
 * a platform reset clears. A failed job is logged and comes back as false or none, with no error
 * text for the caller.
 */
#include "retail/sales/draft_store.h"

#include "database_helper/engine_thread.h"
#include "database_helper/owner_only_file.h"
#include "database_helper/sqlite_connection.h"
#include "platform/app_folders.h"
#include "platform/platform_services.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

struct DraftFile {
    std::unique_ptr<EngineThread> engine;
    bool open = false; // set once a statement found the file open
    int failWrites = 0;
};

DraftFile& draftFile()
{
    static DraftFile file;
    return file;
}

// The bool exists only so that its initialiser registers the hook at program start. After a reset
// draftEngine() starts a new thread, and the path is worked out again on the next call.
const bool kDraftFileResetHook = [] {
    platform::onReset([] {
        DraftFile& f = draftFile();
        f.engine.reset(); // runs what is queued, closes the file, joins the thread
        f.open = false;
        f.failWrites = 0;
    });
    return true;
}();

EngineThread& draftEngine()
{
    auto& e = draftFile().engine;
    if (!e) {
        e = std::make_unique<EngineThread>();
    }
    return *e;
}

// The key (bid, slot) is what lets INSERT OR REPLACE in write() overwrite a slot's row instead of
// adding a second one.
const QString kCreateDocs = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS edit_invoices ("
    "bid INTEGER NOT NULL, slot TEXT NOT NULL, invoice_id TEXT, invoice_no TEXT, "
    "is_live INTEGER NOT NULL DEFAULT 0, payload TEXT NOT NULL, updated_at INTEGER NOT NULL, "
    "PRIMARY KEY (bid, slot))");
const QString kCreateState = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS edit_invoices_state ("
    "bid INTEGER PRIMARY KEY, live_slot TEXT, current_edit_doc TEXT, switching_to TEXT, "
    "updated_at INTEGER NOT NULL)");

// Opens the file on its thread (once), then runs `job` on it.
template <typename T>
EngineCall<T> onDraftFile(std::function<DbResult<T>(SqliteConnection&)> job)
{
    // Worked out on the calling thread, so the engine thread gets a ready string and does not ask
    // the platform for folders.
    const QString path = DraftStore::_path();
    return EngineCall<T>(draftEngine(), [path, job = std::move(job)](EngineSession& s) {
        QString error;
        const bool opened =
            ensureOwnerOnlySession(s, path, &error, [](SqliteConnection& c, QString* why) {
                if (!DraftStore::configure(c, why)) {
                    return false;
                }
                // A new SQLite file reports user_version 0, so the tables are made and the version
                // is raised to 1 last. If that step fails, the next attempt can start over,
                // because both table statements say IF NOT EXISTS.
                if (c.scalar(QStringLiteral("PRAGMA user_version")).toLongLong() < 1) {
                    if (!DraftStore::createTables(c, why) ||
                        !c.exec(QStringLiteral("PRAGMA user_version=1"), why)) {
                        return false;
                    }
                }
                return true;
            });
        if (!opened) {
            return DbResult<T>::failure(error);
        }
        return job(s.connection);
    });
}

QVariant nullable(const std::optional<QString>& v)
{
    return v ? QVariant(*v) : QVariant();
}

// A text column: its text, none for NULL; false when it holds something else.
bool textColumn(const QVariant& v, std::optional<QString>* out)
{
    if (!v.isValid() || v.isNull()) {
        *out = std::nullopt;
        return true;
    }
    // SQLite does not enforce the declared TEXT type, so a blob can turn up here.
    if (v.typeId() != QMetaType::QString) {
        return false;
    }
    *out = v.toString();
    return true;
}

struct ReadRows {
    DbRows state;
    DbRows docs;
};

} // namespace

std::optional<OrderedJson> SavedDraft::cart() const
{
    const OrderedJson& c = payload.value(u"cart");
    if (c.isObject()) {
        return c;
    }
    return std::nullopt;
}

std::optional<SavedDraft> SavedDrafts::draft(const QString& slot) const
{
    for (const SavedDraft& d : drafts) {
        if (d.slot == slot) {
            return d;
        }
    }
    return std::nullopt;
}

QString DraftStore::_path()
{
    return QDir(platform::appFolders().support()).filePath(kFileName);
}

bool DraftStore::_exists()
{
    if (draftFile().open) {
        return true;
    }
    return QFileInfo(_path()).isFile();
}

void DraftStore::failWritesForTests(int count)
{
    draftFile().failWrites = count;
}

// In WAL mode synchronous=FULL syncs the log at each commit, and busy_timeout waits up to 10
// seconds for another connection's lock before a statement fails.
bool DraftStore::configure(SqliteConnection& db, QString* error)
{
    // journal_mode answers with a row; run() reads and ignores it.
    return db.run(QStringLiteral("PRAGMA journal_mode=WAL;"), {}, {}, error) &&
           db.exec(QStringLiteral("PRAGMA synchronous=FULL;"), error) &&
           db.run(QStringLiteral("PRAGMA busy_timeout=10000;"), {}, {}, error);
}

bool DraftStore::createTables(SqliteConnection& db, QString* error)
{
    return db.exec(kCreateDocs, error) && db.exec(kCreateState, error);
}

QCoro::Task<bool> DraftStore::write(qint64 bid, std::optional<QString> currentEditDoc,
                                    QList<SavedDraft> drafts, std::optional<QString> liveSlot,
                                    std::optional<QString> switchingTo)
{
    // failWritesForTests(2) makes the next two calls return false here, before anything is queued,
    // so the file keeps its earlier contents.
    if (draftFile().failWrites > 0) {
        --draftFile().failWrites;
        qWarning().noquote() << QStringLiteral(
            "[RETAIL_DRAFT] could not write the open drafts: disk I/O error (test)");
        co_return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The payload texts are made here, on the UI thread; the thread gets plain values only.
    struct Row {
        QString slot;
        QVariant invoiceId;
        QVariant invoiceNo;
        int isLive = 0;
        QString payload;
    };
    QList<Row> rows;
    rows.reserve(drafts.size());
    for (const SavedDraft& d : drafts) {
        // With no live slot, each row gets is_live 0. read() takes the live slot from the state
        // table, not from this column.
        rows.append({d.slot, nullable(d.invoiceId), nullable(d.invoiceNo),
                     liveSlot && d.slot == *liveSlot ? 1 : 0, d.payload.toJson()});
    }
    const QVariantList state{bid, nullable(liveSlot), nullable(currentEditDoc),
                             nullable(switchingTo), now};
    auto job = [bid, now, rows, state](SqliteConnection& c) -> DbResult<DbNothing> {
        QString error;
        // IMMEDIATE takes the write lock now, so a busy file fails before any change and there is
        // nothing to roll back.
        if (!c.exec(QStringLiteral("BEGIN IMMEDIATE"), &error)) {
            return DbResult<DbNothing>::failure(error);
        }
        // Without the ROLLBACK the connection would stay inside the transaction and the next BEGIN
        // would fail. Its own result is ignored so that the first error is the one reported.
        auto fail = [&c](const QString& why) {
            c.exec(QStringLiteral("ROLLBACK"));
            return DbResult<DbNothing>::failure(why);
        };
        if (!DraftStore::createTables(c, &error)) {
            return fail(error);
        }
        QVariantList args{bid};
        QString sql = QStringLiteral("DELETE FROM edit_invoices WHERE bid = ?");
        // Removes only the slots that are not being written: with A and B stored and A and C
        // given, B goes here, then A is replaced and C added below. With no drafts, all rows of
        // the business go.
        if (!rows.isEmpty()) {
            QStringList marks;
            for (const Row& r : rows) {
                marks.append(QStringLiteral("?"));
                args.append(r.slot);
            }
            sql = QStringLiteral("DELETE FROM edit_invoices WHERE bid = ? AND slot NOT IN (") +
                  marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        if (!c.run(sql, args, {}, &error)) {
            return fail(error);
        }
        const QString insert = QStringLiteral(
            "INSERT OR REPLACE INTO edit_invoices "
            "(bid, slot, invoice_id, invoice_no, is_live, payload, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (const Row& r : rows) {
            if (!c.run(insert, {bid, r.slot, r.invoiceId, r.invoiceNo, r.isLive, r.payload, now},
                       {}, &error)) {
                return fail(error);
            }
        }
        // Written even with no drafts, and in the same transaction, so the state and the documents
        // in the file come from the same write.
        if (!c.run(QStringLiteral("INSERT OR REPLACE INTO edit_invoices_state "
                                  "(bid, live_slot, current_edit_doc, switching_to, updated_at) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   state, {}, &error)) {
            return fail(error);
        }
        // A COMMIT can fail with the transaction still open, so it too goes through fail().
        if (!c.exec(QStringLiteral("COMMIT"), &error)) {
            return fail(error);
        }
        return DbResult<DbNothing>::success();
    };
    EngineCall<DbNothing> call = onDraftFile<DbNothing>(std::move(job));
    const DbResult<DbNothing> done = co_await call;
    if (done.failed) {
        qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] could not write the open drafts: ") +
                                    done.error;
        co_return false;
    }
    draftFile().open = true;
    co_return true;
}

QCoro::Task<std::optional<SavedDrafts>> DraftStore::read(qint64 bid)
{
    std::optional<SavedDrafts> none;
    // With no file there is nothing to read, so the engine is not started or asked to open one.
    if (!_exists()) {
        co_return none;
    }
    auto job = [bid](SqliteConnection& c) -> DbResult<ReadRows> {
        QString error;
        // Covers a file whose user_version is already 1 but which lacks a table: the queries then
        // find no rows instead of failing.
        if (!DraftStore::createTables(c, &error)) {
            return DbResult<ReadRows>::failure(error);
        }
        DbResult<DbRows> state = c.query(
            QStringLiteral("SELECT live_slot, current_edit_doc, switching_to "
                           "FROM edit_invoices_state WHERE bid = ? LIMIT 1"),
            {bid}, SqliteConnection::BlobForm::Bytes);
        if (state.failed) {
            return DbResult<ReadRows>::failure(state.error);
        }
        DbResult<DbRows> docs = c.query(
            QStringLiteral("SELECT slot, invoice_id, invoice_no, payload FROM edit_invoices "
                           "WHERE bid = ?"),
            {bid}, SqliteConnection::BlobForm::Bytes);
        if (docs.failed) {
            return DbResult<ReadRows>::failure(docs.error);
        }
        return DbResult<ReadRows>::success({state.value, docs.value});
    };
    EngineCall<ReadRows> call = onDraftFile<ReadRows>(std::move(job));
    const DbResult<ReadRows> got = co_await call;
    if (got.failed) {
        qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] could not read the open drafts: ") +
                                    got.error;
        co_return none;
    }
    draftFile().open = true;
    // A business that has a state row but no documents still gets a result, with an empty list.
    if (got.value.state.isEmpty() && got.value.docs.isEmpty()) {
        co_return none;
    }
    SavedDrafts out;
    out.bid = bid;
    for (const DbRow& row : got.value.docs) {
        const QVariant payloadCol = row.value(QStringLiteral("payload"));
        const QString payloadText = payloadCol.typeId() == QMetaType::QByteArray
                                        ? QString::fromUtf8(payloadCol.toByteArray())
                                        : payloadCol.toString();
        const std::optional<OrderedJson> payload = OrderedJson::parse(payloadText);
        SavedDraft d;
        // One bad row is skipped and the others are still returned, so `drafts` can be shorter
        // than the table, or empty.
        if (!payload || !payload->isObject() ||
            !textColumn(row.value(QStringLiteral("invoice_id")), &d.invoiceId) ||
            !textColumn(row.value(QStringLiteral("invoice_no")), &d.invoiceNo)) {
            continue;
        }
        d.slot = row.value(QStringLiteral("slot")).toString();
        d.payload = *payload;
        out.drafts.append(d);
    }
    if (!got.value.state.isEmpty()) {
        const DbRow& s = got.value.state.first();
        auto text = [&s](const char* col) -> std::optional<QString> {
            // Unlike the invoice id and number above, a value of another type is converted to text
            // here rather than refused.
            const QVariant v = s.value(QString::fromLatin1(col));
            if (!v.isValid() || v.isNull()) {
                return std::nullopt;
            }
            return v.toString();
        };
        out.liveSlot = text("live_slot");
        out.currentEditDoc = text("current_edit_doc");
        out.switchingTo = text("switching_to");
    }
    co_return out;
}
