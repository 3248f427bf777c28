/*
 * Keeps typed preferences in a SQLite table while the calling thread works on an in-memory copy. A
 * write edits that copy and joins the current Batch; commitPending hands the batch to the store's
 * thread, Worker::commit runs it as one transaction, and a reply brings the outcome to
 * finishBatch, which resumes the awaiting tasks. Three views of the data must stay in step:
 * m_memory with queued writes, m_durable without them, and the Worker's mirror, which belongs to
 * the store's thread. Batches must finish in the order they were posted, because both the rollback
 * of a failed write and the merge of other processes' changes replay the queue in that order.
 */
#include "sqlite_preference_store.h"

#include "database_helper/engine_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <sqlite3.h>

#include <future>

Q_LOGGING_CATEGORY(lcSqlitePrefs, "kb.preferences")

namespace {

using PrefMap = QMap<QString, PreferenceValue>;
using PrefOp = std::optional<PreferenceValue>;
using PrefChanges = QList<QPair<QString, PrefOp>>;

// The value column has no declared type, so SQLite keeps each value in the storage class it was
// bound with. decodedRow relies on this when it checks the column's class against the type tag.
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS preferences (key TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, "
    "value) WITHOUT ROWID");
const QString kSelectAll = QStringLiteral("SELECT key, type, value FROM preferences");
const QString kSelectOne = QStringLiteral("SELECT key, type, value FROM preferences WHERE key = ?");
// Type and value are replaced together, so a key can go from an integer to a text without a stale
// tag making decodedRow reject the row.
const QString kUpsert = QStringLiteral(
    "INSERT INTO preferences (key, type, value) VALUES (?, ?, ?) "
    "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value");
const QString kDelete = QStringLiteral("DELETE FROM preferences WHERE key = ?");
const QString kDeleteAll = QStringLiteral("DELETE FROM preferences");
// user_version 1: the table exists and the earlier JSON file, if there was one, is imported.
constexpr int kImportedVersion = 1;

// On disk the type is the tag of the earlier JSON format: b, i, d, s or l. Lists are a JSON
// array of texts; booleans are 0 or 1.
QVariantList encodedRow(const QString& key, const PreferenceValue& v)
{
    // The last branch takes whatever alternative the others leave, here the list of texts, so a
    // type added to PreferenceValue needs a branch of its own here, plus a tag in decodedRow. The
    // list {"a", "b"} becomes the tag l and the text ["a","b"].
    return std::visit(
        [&key](const auto& x) -> QVariantList {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                // Stored as an integer because decodedRow accepts the tag b only with an integer
                // column.
                return {key, QStringLiteral("b"), qint64(x ? 1 : 0)};
            } else if constexpr (std::is_same_v<T, qint64>) {
                return {key, QStringLiteral("i"), x};
            } else if constexpr (std::is_same_v<T, double>) {
                return {key, QStringLiteral("d"), x};
            } else if constexpr (std::is_same_v<T, QString>) {
                // A null text would be stored as NULL; the empty text is what it means.
                return {key, QStringLiteral("s"), x.isNull() ? QStringLiteral("") : x};
            } else {
                return {key, QStringLiteral("l"),
                        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(x))
                                              .toJson(QJsonDocument::Compact))};
            }
        },
        v);
}

// The text has to be fetched before its byte count: sqlite3_column_text may convert the value to
// UTF-8, and the count is then that of the converted text. SQL NULL gives a null QString.
QString columnText(sqlite3_stmt* stmt, int c)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt, c)) : QString();
}

// The row's key and value; none for a row of a type this store does not write.
std::optional<std::pair<QString, PreferenceValue>> decodedRow(sqlite3_stmt* stmt)
{
    const QString key = columnText(stmt, 0);
    const QString type = columnText(stmt, 1);
    // Read before any text call on this column, since SQLite leaves the reported type undefined
    // once a conversion has taken place.
    const int column = sqlite3_column_type(stmt, 2);
    if (type == QLatin1String("b") && column == SQLITE_INTEGER) {
        return std::pair{key, PreferenceValue(sqlite3_column_int64(stmt, 2) != 0)};
    }
    if (type == QLatin1String("i") && column == SQLITE_INTEGER) {
        return std::pair{key, PreferenceValue(qint64(sqlite3_column_int64(stmt, 2)))};
    }
    // A whole number under the tag d is accepted as well, so an integer 3 in the column reads as
    // 3.0 instead of dropping the row.
    if (type == QLatin1String("d") && (column == SQLITE_FLOAT || column == SQLITE_INTEGER)) {
        return std::pair{key, PreferenceValue(sqlite3_column_double(stmt, 2))};
    }
    if (type == QLatin1String("s") && column == SQLITE_TEXT) {
        return std::pair{key, PreferenceValue(columnText(stmt, 2))};
    }
    if (type == QLatin1String("l") && column == SQLITE_TEXT) {
        const QJsonDocument doc = QJsonDocument::fromJson(columnText(stmt, 2).toUtf8());
        if (!doc.isArray()) {
            return std::nullopt;
        }
        QStringList list;
        // An element that is not a text becomes an empty one, so the list keeps its length: ["a",
        // 1] reads as "a" and "".
        for (const QJsonValue& e : doc.array()) {
            list << e.toString();
        }
        return std::pair{key, PreferenceValue(list)};
    }
    return std::nullopt;
}

// Adds to `out` without emptying it first. A row that decodedRow rejects is skipped without
// failing the read, so it stays in the file but is invisible to the store until its key is written
// or the table is cleared.
bool readAll(SqliteConnection& db, PrefMap& out, QString* error)
{
    return db.run(
        kSelectAll, {},
        [&out](sqlite3_stmt* stmt) {
            if (auto row = decodedRow(stmt)) {
                out.insert(row->first, std::move(row->second));
            }
        },
        error);
}

// The earlier format, written by a QSettings file of ours:
// {"key": ["b", true] | ["i", "123"] | ["d", 0.1] | ["s", "text"] | ["l", ["a"]]}.
// Entries of another shape were never read, and are not now.
std::optional<PrefMap> parseJsonPreferences(const QByteArray& bytes, QString* error)
{
    PrefMap map;
    // An empty or blank file counts as a valid one with no values, so it is imported as such and
    // not set aside as corrupt.
    if (bytes.trimmed().isEmpty()) {
        return map;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = err.error != QJsonParseError::NoError ? err.errorString()
                                                       : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // A value that is not an array gives an empty array here, so the size check skips it too.
        const QJsonArray pair = it.value().toArray();
        if (pair.size() != 2) {
            continue;
        }
        const QString tag = pair.at(0).toString();
        const QJsonValue v = pair.at(1);
        if (tag == QLatin1String("b") && v.isBool()) {
            map.insert(it.key(), PreferenceValue(v.toBool()));
        } else if (tag == QLatin1String("i") && v.isString()) {
            // Integers travel as text because a JSON number read as a double loses digits beyond
            // 2^53. "123" gives 123, while "12x" or a number too large for 64 bits clears `ok` and
            // the entry is skipped.
            bool ok = false;
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok) {
                map.insert(it.key(), PreferenceValue(n));
            }
        } else if (tag == QLatin1String("d") && v.isDouble()) {
            map.insert(it.key(), PreferenceValue(v.toDouble()));
        } else if (tag == QLatin1String("s") && v.isString()) {
            map.insert(it.key(), PreferenceValue(v.toString()));
        } else if (tag == QLatin1String("l") && v.isArray()) {
            QStringList list;
            for (const QJsonValue& e : v.toArray()) {
                list << e.toString();
            }
            map.insert(it.key(), PreferenceValue(list));
        }
    }
    return map;
}

// `path` + `suffix`, or with a number after it when that name is taken: nothing is overwritten.
QString freeName(const QString& path, const QString& suffix)
{
    // With the suffix ".corrupt", p.json becomes p.json.corrupt, then p.json.corrupt.1, then
    // p.json.corrupt.2, stopping at the first name not in use.
    QString name = path + suffix;
    for (int n = 1; QFileInfo::exists(name); ++n) {
        name = path + suffix + QLatin1Char('.') + QString::number(n);
    }
    return name;
}

void keepOwnerOnly(const QString& path)
{
    // A missing file is passed over, since the -wal and -shm files need not exist when this is
    // called for them.
    if (QFileInfo::exists(path)) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void rollbackIfOpen(SqliteConnection& db)
{
    // The check matters because the transaction may never have begun, and SQLite ends it by itself
    // on some errors, such as a full disk; a ROLLBACK would then be an error of its own.
    if (db.inTransaction()) {
        db.exec(QStringLiteral("ROLLBACK"));
    }
}

bool writeOp(SqliteConnection& db, const QString& key, const PrefOp& op, QString* error)
{
    // An op without a value is a removal. Deleting a key that has no row is no error in SQLite, so
    // removing an unknown key still succeeds.
    if (op) {
        return db.run(kUpsert, encodedRow(key, *op), {}, error);
    }
    return db.run(kDelete, {key}, {}, error);
}

} // namespace

// The store's thread's own state: what it last knew the file to hold, to tell other processes'
// changes from its own.
struct SqlitePreferenceStore::Worker {
    // Kept after a failed open so that each later commit can report why there is no connection.
    QString openError;
    // Touched only on the store's thread once the file is open: changed by commit after its own
    // writes and replaced by externalChanges after a re-read.
    PrefMap mirror;
    qint64 dataVersion = -1;
    int busyTimeoutMs = kDefaultBusyTimeoutMs;

    // SQLite changes this number when another connection commits, not for commits made on `db`
    // itself. Values are comparable only when read on the same connection.
    qint64 readDataVersion(SqliteConnection& db)
    {
        return db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    }

    // Opens (creating it owner-only) the file, imports the JSON file on first open and loads
    // every value.
    PrefMap open(EngineSession& session, const QString& path, const QString& importFrom)
    {
        // The result is not checked because a directory that is still missing makes creating the
        // file fail just below, and that error is reported.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file is created empty here, which SQLite takes as a new database, so its permissions
        // can be narrowed before any preference is written to it.
        if (!QFileInfo::exists(path)) {
            QFile create(path);
            if (!create.open(QIODevice::ReadWrite)) {
                openError = QStringLiteral("cannot create %1: %2").arg(path, create.errorString());
                return {};
            }
        }
        keepOwnerOnly(path);
        QString error;
        SqliteConnection db = SqliteConnection::open(path, false, &error);
        if (!db.isOpen()) {
            openError = error;
            return {};
        }
        // Set before the first statement, so that the switch to WAL and the BEGIN below already
        // wait for another process's lock.
        sqlite3_busy_timeout(db.handle(), busyTimeoutMs);
        const QString mode = db.scalar(QStringLiteral("PRAGMA journal_mode = WAL"), {}, &error)
                                 .toString()
                                 .toLower();
        if (mode != QLatin1String("wal")) {
            openError = error.isEmpty() ? QStringLiteral("cannot use WAL mode on %1").arg(path)
                                        : error;
            return {};
        }
        // In WAL mode FULL syncs the log at each commit. With NORMAL a power loss could undo a
        // commit that an awaiting task had already been told succeeded.
        if (!db.exec(QStringLiteral("PRAGMA synchronous = FULL"), &error)) {
            openError = error;
            return {};
        }
        keepOwnerOnly(path + QStringLiteral("-wal"));
        keepOwnerOnly(path + QStringLiteral("-shm"));

        QString importedJson;
        PrefMap values;
        // Table, import and version number share one transaction, so a failure leaves none of them
        // behind. BEGIN IMMEDIATE takes the write lock first: when two processes open a new file
        // together, the second waits, then reads version 1 and does not import again.
        const bool ok = [&] {
            if (!db.exec(QStringLiteral("BEGIN IMMEDIATE"), &error) ||
                !db.exec(kCreateTable, &error)) {
                return false;
            }
            const int version = db.scalar(QStringLiteral("PRAGMA user_version"), {}, &error).toInt();
            // The error text has to be checked because a failed read also gives 0, the version of
            // a new file, and would start an import.
            if (!error.isEmpty()) {
                return false;
            }
            // The version is raised even when there was nothing to import, so a JSON file that
            // turns up later is left alone.
            if (version < kImportedVersion) {
                if (!importJson(db, importFrom, &importedJson, &error) ||
                    !db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kImportedVersion),
                             &error)) {
                    return false;
                }
            } else if (!importFrom.isEmpty() && QFileInfo::exists(importFrom)) {
                qCInfo(lcSqlitePrefs).noquote()
                    << "preferences: " + importFrom + " was imported before; left as it is";
            }
            return readAll(db, values, &error) && db.exec(QStringLiteral("COMMIT"), &error);
        }();
        if (!ok) {
            rollbackIfOpen(db);
            openError = error;
            return {};
        }
        // The rename waits for the COMMIT. If the process stops in between, the values are in the
        // table and the JSON file is merely left over; renaming first could set the file aside
        // without its values having been stored.
        if (!importedJson.isEmpty()) {
            const QString kept = freeName(importedJson, QStringLiteral(".imported"));
            if (QFile::rename(importedJson, kept)) {
                qCInfo(lcSqlitePrefs).noquote()
                    << QStringLiteral("preferences: imported %1 values from %2, kept as %3")
                           .arg(values.size())
                           .arg(importedJson, kept);
            }
        }
        // The session receives the connection only when every step has worked, so an open
        // session.connection is what commit, externalChanges and setBusyTimeout test for.
        mirror = values;
        dataVersion = readDataVersion(db);
        session.connection = std::move(db);
        session.path = path;
        return values;
    }

    // Inside the open's transaction: inserts every value of the JSON file and reads each back.
    // A file that is not JSON is kept aside and nothing is imported.
    static bool importJson(SqliteConnection& db, const QString& jsonPath, QString* imported,
                           QString* error)
    {
        // True means that the open may go on, not that something was imported. Only an SQL error
        // or a value that does not read back returns false, and open then rolls everything back.
        if (jsonPath.isEmpty() || !QFileInfo(jsonPath).isFile()) {
            return true;
        }
        QFile file(jsonPath);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcSqlitePrefs).noquote()
                << "preferences: cannot read " + jsonPath + ": " + file.errorString();
            return true;
        }
        QString parseError;
        const std::optional<PrefMap> values = parseJsonPreferences(file.readAll(), &parseError);
        file.close();
        if (!values) {
            const QString aside = freeName(jsonPath, QStringLiteral(".corrupt"));
            const bool moved = QFile::rename(jsonPath, aside);
            qCWarning(lcSqlitePrefs).noquote()
                << QStringLiteral("preferences: %1 is unreadable (%2); %3, starting with defaults")
                       .arg(jsonPath, parseError,
                            moved ? QStringLiteral("kept aside as ") + aside
                                  : QStringLiteral("left in place"));
            return true;
        }
        for (auto it = values->cbegin(); it != values->cend(); ++it) {
            if (!db.run(kUpsert, encodedRow(it.key(), it.value()), {}, error)) {
                return false;
            }
        }
        // The read back runs before the COMMIT, so a mismatch undoes the whole import and leaves
        // the JSON file under its own name.
        for (auto it = values->cbegin(); it != values->cend(); ++it) {
            std::optional<PreferenceValue> back;
            if (!db.run(
                    kSelectOne, {it.key()},
                    [&back](sqlite3_stmt* stmt) {
                        if (auto row = decodedRow(stmt)) {
                            back = std::move(row->second);
                        }
                    },
                    error)) {
                return false;
            }
            if (!back || !(*back == it.value())) {
                *error = QStringLiteral("preference %1 did not read back as imported").arg(it.key());
                return false;
            }
        }
        *imported = jsonPath;
        // `imported` is filled on this path alone, so open renames the JSON file only after its
        // values went in.
        return true;
    }

    // One transaction: the clear first when asked, then every write.
    QString commit(EngineSession& session, bool clearAll, const QMap<QString, PrefOp>& ops)
    {
        // Returns the error text, and an empty text means success, which is why a failure without
        // a text falls back to the connection's last error.
        SqliteConnection& db = session.connection;
        if (!db.isOpen()) {
            return openError.isEmpty() ? SqliteConnection::kNotOpenText : openError;
        }
        QString error;
        // Taking the write lock at the start puts the wait for another process here, before any
        // row is changed, and not at a later statement.
        bool ok = db.exec(QStringLiteral("BEGIN IMMEDIATE"), &error) &&
                  (!clearAll || db.exec(kDeleteAll, &error));
        for (auto it = ops.cbegin(); ok && it != ops.cend(); ++it) {
            ok = writeOp(db, it.key(), it.value(), &error);
        }
        ok = ok && db.exec(QStringLiteral("COMMIT"), &error);
        if (!ok) {
            rollbackIfOpen(db);
            return error.isEmpty() ? db.lastErrorText() : error;
        }
        // The mirror follows only after the COMMIT, with the clear before the writes as in the
        // transaction. Without this step, the next re-read after another process's commit would
        // report this store's own writes as foreign changes.
        if (clearAll) {
            mirror.clear();
        }
        for (auto it = ops.cbegin(); it != ops.cend(); ++it) {
            if (it.value()) {
                mirror.insert(it.key(), *it.value());
            } else {
                mirror.remove(it.key());
            }
        }
        return {};
    }

    // What other connections changed since the last look, against the mirror.
    PrefChanges externalChanges(EngineSession& session)
    {
        SqliteConnection& db = session.connection;
        if (!db.isOpen()) {
            return {};
        }
        // The version is read before the rows. A commit that lands between the two reads is
        // already in `now`, and merely causes one more comparison at the next look.
        const qint64 version = readDataVersion(db);
        if (version == dataVersion) {
            return {};
        }
        PrefMap now;
        QString error;
        // dataVersion is not advanced on failure, so the next look sees the difference again and
        // retries.
        if (!readAll(db, now, &error)) {
            qCWarning(lcSqlitePrefs).noquote() << "preferences: cannot re-read: " + error;
            return {};
        }
        dataVersion = version;
        PrefChanges changes;
        // With a=1, b=2, d=4 in the mirror and a=1, b=3, c=5 in the file, this loop reports b=3
        // and c=5, and the next one reports d as removed.
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const auto was = mirror.constFind(it.key());
            if (was == mirror.cend() || !(*was == it.value())) {
                changes.append({it.key(), it.value()});
            }
        }
        for (auto it = mirror.cbegin(); it != mirror.cend(); ++it) {
            if (!now.contains(it.key())) {
                changes.append({it.key(), std::nullopt});
            }
        }
        mirror = std::move(now);
        return changes;
    }
};

// The writes of one event-loop turn, and the tasks awaiting their transaction.
struct SqlitePreferenceStore::Batch {
    bool clearAll = false;
    QStringList cleared; // keys the clear removed from memory, for `changed`
    // One op per key, the last of the turn: setting k to 1 and then to 2 writes only the 2.
    QMap<QString, Op> ops;
    // None until the outcome is known. It must be set before the waiters are resumed, since that
    // is what their await returns.
    std::optional<bool> result;
    std::vector<std::coroutine_handle<>> waiters;
    // Written by the store's thread, read after its reply (or after it stopped).
    struct Outcome {
        bool done = false;
        QString error;
    };
    // Shared apart from the batch so that the store's thread writes here and not to the fields the
    // calling thread uses. `done` tells a commit that ran from one that never did.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

// Awaiting a batch suspends only while it has no result; one already finished answers at once. The
// shared pointer keeps the batch alive for the suspended task after the store has let go of it.
// The waiter list has no lock, so it must be awaited on the thread that runs finishBatch.
class SqlitePreferenceStore::BatchWait {
public:
    explicit BatchWait(std::shared_ptr<Batch> batch) : m_batch(std::move(batch)) {}
    bool await_ready() const noexcept { return m_batch->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { m_batch->waiters.push_back(h); }
    bool await_resume() const { return m_batch->result.value_or(false); }

private:
    std::shared_ptr<Batch> m_batch;
};

SqlitePreferenceStore::SqlitePreferenceStore(const QString& filePath, const QString& importFrom,
                                             QObject* parent)
    : PreferenceStore(parent), m_path(filePath), m_worker(std::make_shared<Worker>()),
      m_thread(std::make_unique<EngineThread>())
{
    // Opening is the one time the caller waits for the disk: reads need the values.
    std::promise<PrefMap> opened;
    std::future<PrefMap> values = opened.get_future();
    // The promise is captured by reference, which holds because the constructor stays in get()
    // below until the value is set.
    m_thread->post([worker = m_worker, &opened, filePath, importFrom](EngineSession& session) {
        opened.set_value(worker->open(session, filePath, importFrom));
    });
    m_memory = values.get();
    // If the open failed, both maps start empty and the store still answers reads. A write then
    // shows in memory until its commit reports openError, after which finishBatch takes it out
    // again and the task gets false.
    m_durable = m_memory;
    m_lastError = m_worker->openError; // the thread wrote it before the promise was kept
    if (!m_lastError.isEmpty()) {
        qCWarning(lcSqlitePrefs).noquote()
            << "preferences: cannot open " + filePath + ": " + m_lastError;
    }
    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &SqlitePreferenceStore::watch);
    m_watch.start();
}

SqlitePreferenceStore::~SqlitePreferenceStore()
{
    m_watch.stop();
    // The last turn's writes must be posted before the thread is stopped, or they would be lost.
    commitPending();
    // Runs every queued commit, then stops; its replies are dropped with it.
    m_thread.reset();
    std::deque<std::shared_ptr<Batch>> left;
    left.swap(m_inFlight);
    QCoreApplication* app = QCoreApplication::instance();
    for (const std::shared_ptr<Batch>& batch : left) {
        // finishBatch does not run for these batches, so the result comes from what the thread
        // recorded before it stopped. Neither `changed` nor `flushed` is emitted for them.
        batch->result = batch->outcome->done && batch->outcome->error.isEmpty();
        if (!app) {
            continue; // no event loop left to resume the waiters on
        }
        // Resumed from the application's event loop and not from here, so a waiting task does not
        // run in the middle of this destructor.
        for (std::coroutine_handle<> h : batch->waiters) {
            QMetaObject::invokeMethod(app, [h] { h.resume(); }, Qt::QueuedConnection);
        }
        batch->waiters.clear();
    }
}

std::optional<PreferenceValue> SqlitePreferenceStore::value(const QString& key) const
{
    const auto it = m_memory.constFind(key);
    if (it == m_memory.cend()) {
        return std::nullopt;
    }
    return *it;
}

bool SqlitePreferenceStore::contains(const QString& key) const
{
    return m_memory.contains(key);
}

QStringList SqlitePreferenceStore::keys() const
{
    return m_memory.keys();
}

QStringList SqlitePreferenceStore::keysInRange(const QString& first, const QString& last) const
{
    QStringList found;
    // The range includes `first` and excludes `last`: "a." to "a/" finds a.x and a.y but not b.x,
    // as "/" directly follows "." in the ordering. When `last` is not above `first` the result is
    // empty.
    for (auto it = m_memory.lowerBound(first); it != m_memory.cend() && it.key() < last; ++it) {
        found << it.key();
    }
    return found;
}

SqlitePreferenceStore::Batch& SqlitePreferenceStore::pending()
{
    // The first write of a turn creates the batch and queues its commit; later writes join it
    // until control returns to the event loop and commitPending runs.
    if (!m_pending) {
        m_pending = std::make_shared<Batch>();
        QMetaObject::invokeMethod(this, &SqlitePreferenceStore::commitPending,
                                  Qt::QueuedConnection);
    }
    return *m_pending;
}

QCoro::Task<bool> SqlitePreferenceStore::set(const QString& key, PreferenceValue value)
{
    // This part runs as soon as set is called, since a QCoro task starts without being awaited; a
    // read right after the call sees the new value. `key` is a reference and is not used after the
    // co_await, when the caller's string may be gone.
    m_memory.insert(key, value);
    pending().ops.insert(key, Op(std::move(value)));
    // The batch is held locally because commitPending empties m_pending while this task is
    // suspended.
    std::shared_ptr<Batch> batch = m_pending;
    BatchWait wait(batch);
    const bool ok = co_await wait;
    co_return ok;
}

QCoro::Task<bool> SqlitePreferenceStore::remove(const QString& key)
{
    m_memory.remove(key);
    // The removal is queued even if memory has no such key, because another process may have added
    // it since the last look.
    pending().ops.insert(key, Op());
    std::shared_ptr<Batch> batch = m_pending;
    BatchWait wait(batch);
    const bool ok = co_await wait;
    co_return ok;
}

QCoro::Task<bool> SqlitePreferenceStore::clear()
{
    Batch& b = pending();
    // The keys are collected before memory is emptied, as finishBatch needs them to emit
    // `changed`. For set a, clear, set b in one turn, the transaction deletes all rows and then
    // writes only b.
    b.cleared += m_memory.keys();
    b.clearAll = true;
    b.ops.clear(); // the clear comes first in the transaction; earlier writes of the turn are void
    m_memory.clear();
    std::shared_ptr<Batch> batch = m_pending;
    BatchWait wait(batch);
    const bool ok = co_await wait;
    co_return ok;
}

void SqlitePreferenceStore::setBusyTimeout(int ms)
{
    // Posted because the connection is used on the store's thread. Commits queued earlier still
    // run with the previous timeout.
    m_thread->post([worker = m_worker, ms](EngineSession& session) {
        worker->busyTimeoutMs = ms;
        if (session.connection.isOpen()) {
            sqlite3_busy_timeout(session.connection.handle(), ms);
        }
    });
}

void SqlitePreferenceStore::commitPending()
{
    // The queued call can find nothing to do when reload has already committed the batch.
    if (!m_pending || !m_thread) {
        return;
    }
    // Detaching the batch makes the next write start a new one. It joins m_inFlight in the same
    // order as it is posted, which finishBatch depends on.
    std::shared_ptr<Batch> batch = std::move(m_pending);
    m_pending.reset();
    m_inFlight.push_back(batch);
    EngineThread* thread = m_thread.get();
    QPointer<SqlitePreferenceStore> self(this);
    // The thread works on copies of the ops and reports through `outcome`. The store may be gone
    // when the reply arrives, hence the QPointer.
    thread->post([thread, worker = m_worker, outcome = batch->outcome, clearAll = batch->clearAll,
                  ops = batch->ops, self, batch](EngineSession& session) {
        outcome->error = worker->commit(session, clearAll, ops);
        outcome->done = true;
        thread->reply([self, batch] {
            if (self) {
                self->finishBatch(batch, batch->outcome->error);
            }
        });
    });
}

SqlitePreferenceStore::Op SqlitePreferenceStore::overlaid(const QString& key) const
{
    // Replays one key in commit order: the file's value, the batches in flight from oldest to
    // newest, then the pending one. With k=1 in the file, k=2 in flight and a pending clear, the
    // result is none.
    Op v;
    if (const auto it = m_durable.constFind(key); it != m_durable.cend()) {
        v = *it;
    }
    const auto apply = [&](const Batch& b) {
        if (b.clearAll) {
            v.reset();
        }
        if (const auto it = b.ops.constFind(key); it != b.ops.cend()) {
            v = *it;
        }
    };
    for (const std::shared_ptr<Batch>& b : m_inFlight) {
        apply(*b);
    }
    if (m_pending) {
        apply(*m_pending);
    }
    return v;
}

bool SqlitePreferenceStore::touchedByQueuedWrites(const QString& key) const
{
    // A clear touches every key, including those it has no op for.
    const auto touches = [&key](const Batch& b) { return b.clearAll || b.ops.contains(key); };
    for (const std::shared_ptr<Batch>& b : m_inFlight) {
        if (touches(*b)) {
            return true;
        }
    }
    return m_pending && touches(*m_pending);
}

void SqlitePreferenceStore::finishBatch(const std::shared_ptr<Batch>& batch, const QString& error)
{
    // Replies come in commit order, so this is the oldest batch in flight.
    if (m_inFlight.empty() || m_inFlight.front() != batch) {
        return;
    }
    // Removed from the queue before overlaid is called, so a failed batch's own ops no longer
    // count. With k=1 in the file and k=2 failed, memory returns to 1, or to 3 if a later write of
    // 3 is queued.
    m_inFlight.pop_front();
    const bool ok = error.isEmpty();
    QStringList affected = batch->ops.keys();
    if (ok) {
        if (batch->clearAll) {
            m_durable.clear();
        }
        for (auto it = batch->ops.cbegin(); it != batch->ops.cend(); ++it) {
            if (it.value()) {
                m_durable.insert(it.key(), *it.value());
            } else {
                m_durable.remove(it.key());
            }
        }
    } else {
        m_lastError = error;
        qCWarning(lcSqlitePrefs).noquote() << "preferences: could not write " + m_path + ": " + error;
        // Memory goes back to what the file holds, with the later writes still on top.
        if (batch->clearAll) {
            affected += m_durable.keys();
            affected += m_memory.keys();
        }
        for (const QString& key : affected) {
            const Op v = overlaid(key);
            if (v) {
                m_memory.insert(key, *v);
            } else {
                m_memory.remove(key);
            }
        }
    }
    batch->result = ok;
    std::vector<std::coroutine_handle<>> waiters;
    // Taken out of the batch so that the loop at the end uses only a local list and no member of
    // the store, which a resumed task may destroy.
    waiters.swap(batch->waiters);
    QPointer<SqlitePreferenceStore> self(this);
    if (ok) {
        // Cleared keys that were written again are left to the next loop. If a and b were cleared
        // and b then set, `changed` is emitted once for a here and once for b there.
        for (const QString& key : batch->cleared) {
            if (!batch->ops.contains(key)) {
                emit changed(key);
            }
        }
        for (const QString& key : std::as_const(affected)) {
            emit changed(key);
        }
    }
    if (self) {
        emit flushed(ok);
    }
    // Each task continues inside this call, after the signals, so listeners have heard of the
    // change before the awaiting code goes on.
    for (std::coroutine_handle<> h : waiters) {
        h.resume();
    }
}

void SqlitePreferenceStore::applyExternal(const QList<QPair<QString, Op>>& changes)
{
    QStringList shown;
    for (const auto& [key, v] : changes) {
        // m_durable takes the change even when memory does not. If another process writes k=5
        // while k=7 is in flight here, memory keeps 7, and a failed commit then falls back to 5.
        if (v) {
            m_durable.insert(key, *v);
        } else {
            m_durable.remove(key);
        }
        // A write of ours still on its way wins: it commits after this one.
        if (touchedByQueuedWrites(key)) {
            continue;
        }
        if (v) {
            m_memory.insert(key, *v);
        } else {
            m_memory.remove(key);
        }
        shown << key;
    }
    // Emitted after the whole set is applied, so a listener that reads other keys does not see
    // half of another process's changes.
    for (const QString& key : std::as_const(shown)) {
        emit changed(key);
    }
}

void SqlitePreferenceStore::watch()
{
    // At most one look is queued at a time. A commit may wait 10000 ms for a lock by default, and
    // a tick every 250 ms would otherwise pile up 40 looks behind it.
    if (m_watchPosted || !m_thread) {
        return;
    }
    m_watchPosted = true;
    EngineThread* thread = m_thread.get();
    QPointer<SqlitePreferenceStore> self(this);
    thread->post([thread, worker = m_worker, self](EngineSession& session) {
        PrefChanges changes = worker->externalChanges(session);
        thread->reply([self, changes = std::move(changes)] {
            if (self) {
                self->m_watchPosted = false;
                self->applyExternal(changes);
            }
        });
    });
}

QCoro::Task<void> SqlitePreferenceStore::reload()
{
    // This turn's own writes go to the thread first, so the mirror already contains them when the
    // comparison runs.
    commitPending();
    auto done = std::make_shared<std::optional<PrefChanges>>();
    EngineThread* thread = m_thread.get();
    QPointer<SqlitePreferenceStore> self(this);
    struct ReloadWait {
        EngineThread* thread;
        std::shared_ptr<Worker> worker;
        std::shared_ptr<std::optional<PrefChanges>> done;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            EngineThread* t = thread;
            // The result is stored before the reply is sent, so the resumed task finds `done`
            // filled.
            t->post([t, worker = worker, done = done, h](EngineSession& session) {
                *done = worker->externalChanges(session);
                t->reply([h] { h.resume(); });
            });
        }
        void await_resume() const {}
    };
    ReloadWait wait{thread, m_worker, done};
    co_await wait;
    // The store may have been destroyed while the task was suspended, so `self` is tested before
    // any member is used.
    if (self && *done) {
        self->applyExternal(**done);
    }
}
