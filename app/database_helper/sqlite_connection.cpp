/*
 * Wraps one SQLite connection: text and values go in, rows come out as QVariants, and failures
 * come back as text with the result code. exec, query and scalar all go through run, which gets a
 * statement, binds, steps and reads. Statements normally come from a per-connection cache, most
 * recently used first; inside a CheckedScope they are prepared afresh and thrown away.
 * CheckedScope and DeadlineScope hook callbacks into the connection for their lifetime, so they
 * must end before it is closed or moved.
 */
#include "database_helper/sqlite_connection.h"

#include <algorithm>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QMetaType>

#include <sqlite3.h>

#include <chrono>
#include <list>

namespace {

// Extended codes keep the primary code in their low byte, so the mask finds a name for them too:
// 2067, a unique constraint, gives 2067 & 0xff = 19, SQLITE_CONSTRAINT.
const char* sqliteCodeName(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_ERROR:
        return "SQLITE_ERROR";
    case SQLITE_INTERNAL:
        return "SQLITE_INTERNAL";
    case SQLITE_PERM:
        return "SQLITE_PERM";
    case SQLITE_ABORT:
        return "SQLITE_ABORT";
    case SQLITE_BUSY:
        return "SQLITE_BUSY";
    case SQLITE_LOCKED:
        return "SQLITE_LOCKED";
    case SQLITE_NOMEM:
        return "SQLITE_NOMEM";
    case SQLITE_READONLY:
        return "SQLITE_READONLY";
    case SQLITE_INTERRUPT:
        return "SQLITE_INTERRUPT";
    case SQLITE_IOERR:
        return "SQLITE_IOERR";
    case SQLITE_CORRUPT:
        return "SQLITE_CORRUPT";
    case SQLITE_FULL:
        return "SQLITE_FULL";
    case SQLITE_CANTOPEN:
        return "SQLITE_CANTOPEN";
    case SQLITE_CONSTRAINT:
        return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH:
        return "SQLITE_MISMATCH";
    case SQLITE_MISUSE:
        return "SQLITE_MISUSE";
    case SQLITE_RANGE:
        return "SQLITE_RANGE";
    case SQLITE_NOTADB:
        return "SQLITE_NOTADB";
    default:
        return "SQLITE";
    }
}

// Owns a statement until its end or until the pointer is taken out; finalizing a null pointer does
// nothing.
struct StatementGuard {
    sqlite3_stmt* stmt = nullptr;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

// Hands a cached statement back clean, whatever way its use ended: reset ends the read
// transaction an unfinished step keeps open, and bound texts and blobs are released.
struct StatementUse {
    sqlite3_stmt* stmt;
    ~StatementUse()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// index counts from 1, as SQLite does. A type outside the cases is refused rather than turned into
// text, so a wrong argument fails instead of storing something unexpected.
bool bindValue(sqlite3_stmt* stmt, int index, const QVariant& v, QString* error)
{
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QString: {
            const QByteArray utf8 = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the buffer is gone
            // before the statement is stepped.
            rc = sqlite3_bind_text64(stmt, index, utf8.constData(), quint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), quint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default:
            if (error) {
                *error = QStringLiteral("Unsupported value of type %1 for placeholder %2")
                             .arg(QString::fromLatin1(v.typeName()))
                             .arg(index);
            }
            return false;
        }
    }
    if (rc != SQLITE_OK) {
        if (error) {
            *error = SqliteConnection::errorText(sqlite3_db_handle(stmt), rc);
        }
        return false;
    }
    return true;
}

} // namespace

// Most recently used first.
struct SqliteConnection::StatementCache {
    using Entry = std::pair<QString, sqlite3_stmt*>;
    // The list owns the statements and the hash points into it. List iterators survive splicing,
    // so moving an entry to the front needs no change in the hash; the two must gain and lose
    // entries together.
    std::list<Entry> order;
    QHash<QString, std::list<Entry>::iterator> bySql;
};

SqliteConnection::SqliteConnection() = default;

SqliteConnection::SqliteConnection(sqlite3* db) : m_db(db), m_cache(new StatementCache) {}

SqliteConnection::~SqliteConnection()
{
    close();
}

// The source is left with no handle and no cache, so its destructor closes nothing. The statements
// move along with the handle they were prepared on.
SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_cache(std::move(other.m_cache))
{
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept
{
    if (this != &other) {
        // The present connection is closed first, or its handle and statements would leak when
        // overwritten.
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

void SqliteConnection::dropStatements()
{
    if (!m_cache) {
        return;
    }
    for (const auto& entry : m_cache->order) {
        sqlite3_finalize(entry.second);
    }
    m_cache->order.clear();
    m_cache->bySql.clear();
}

int SqliteConnection::cachedStatementCount() const
{
    return m_cache ? int(m_cache->order.size()) : 0;
}

namespace {

// Prepares exactly one statement of `sql` into `out`; false with `error` set otherwise.
bool prepareOne(sqlite3* db, const QString& sql, StatementGuard& out, QString* error)
{
    // `tail` will point into this buffer, so it has to live until the second prepare is done.
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &out.stmt, &tail);
    if (rc != SQLITE_OK) {
        if (error) {
            *error = SqliteConnection::errorText(db, rc);
        }
        return false;
    }
    // Text that is empty or holds only comments prepares with SQLITE_OK but yields no statement.
    if (!out.stmt) {
        if (error) {
            *error = QStringLiteral("No statement to run");
        }
        return false;
    }
    // Whatever follows the first statement must be only space or comments.
    if (tail && *tail) {
        StatementGuard rest;
        // Preparing the rest lets SQLite decide what is a comment: "SELECT 1; -- note" passes,
        // "SELECT 1; SELECT 2" is refused. Without the check the second statement would be dropped
        // silently.
        const int restRc = sqlite3_prepare_v2(db, tail, -1, &rest.stmt, nullptr);
        if (restRc != SQLITE_OK || rest.stmt) {
            if (error) {
                *error = QStringLiteral("Only one statement may be run at a time");
            }
            return false;
        }
    }
    return true;
}

} // namespace

// The returned statement belongs to the cache: callers reset it but must not finalize it, and a
// later call may evict it. Null means the prepare failed; nothing is cached then.
sqlite3_stmt* SqliteConnection::statementFor(const QString& sql, QString* error)
{
    if (!m_cache) {
        m_cache = std::make_unique<StatementCache>();
    }
    StatementCache& cache = *m_cache;
    // A batch repeats one text many times over: the latest statement is checked before the hash.
    if (!cache.order.empty()) {
        const QString& latest = cache.order.front().first;
        // Copies of one QString share their data, so equal pointers and sizes settle the match
        // without comparing characters.
        if ((latest.constData() == sql.constData() && latest.size() == sql.size()) ||
            latest == sql) {
            return cache.order.front().second;
        }
    }
    if (const auto it = cache.bySql.constFind(sql); it != cache.bySql.cend()) {
        cache.order.splice(cache.order.begin(), cache.order, it.value());
        return it.value()->second;
    }
    StatementGuard guard;
    if (!prepareOne(m_db, sql, guard, error)) {
        return nullptr;
    }
    // The last entry is the one unused for longest. With room for three and A, B, C added in turn,
    // using A and then adding D drops B. The hash entry goes before pop_back, since its key is
    // read from that entry.
    if (int(cache.order.size()) >= kStatementCacheSize) {
        sqlite3_finalize(cache.order.back().second);
        cache.bySql.remove(cache.order.back().first);
        cache.order.pop_back();
    }
    // Taking the pointer out of the guard keeps it from being finalized on return.
    sqlite3_stmt* stmt = std::exchange(guard.stmt, nullptr);
    cache.order.emplace_front(sql, stmt);
    cache.bySql.insert(sql, cache.order.begin());
    return stmt;
}

SqliteConnection::CheckedScope::CheckedScope(SqliteConnection& connection, Policy refusal)
    : m_connection(connection), m_policy(refusal)
{
    // The flag sends run past the cache. SQLite asks the authorizer while it prepares a statement,
    // so reusing one prepared earlier would skip the policy.
    m_connection.m_checked = true;
    if (m_connection.m_db) {
        // SQLite holds on to `this`, which the destructor takes back by clearing the authorizer.
        sqlite3_set_authorizer(m_connection.m_db, &CheckedScope::callback, this);
    }
}

SqliteConnection::CheckedScope::~CheckedScope()
{
    if (m_connection.m_db) {
        sqlite3_set_authorizer(m_connection.m_db, nullptr, nullptr);
    }
    m_connection.m_checked = false;
}

int SqliteConnection::CheckedScope::callback(void* self, int action, const char* first,
                                             const char* second, const char*, const char*)
{
    auto* scope = static_cast<CheckedScope*>(self);
    // An empty reason allows the action. Any other text denies it, which makes the prepare fail;
    // the first such reason is kept as the explanation.
    const QString reason = scope->m_policy(action, first, second);
    if (reason.isEmpty()) {
        return SQLITE_OK;
    }
    if (scope->m_reason.isEmpty()) {
        scope->m_reason = reason;
    }
    return SQLITE_DENY;
}

namespace {
// SQLite calls the deadline check once per this many virtual machine steps: a few microseconds.
constexpr int kDeadlineCheckSteps = 1000;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// The end is fixed on construction, so all statements in the scope share one limit: 250 ms becomes
// now + 250,000,000 ns. The steady clock is not moved by changes to the system time.
SqliteConnection::DeadlineScope::DeadlineScope(SqliteConnection& connection, qint64 limitMs)
    : m_connection(connection), m_endNs(steadyNs() + limitMs * 1'000'000)
{
    if (m_connection.m_db) {
        sqlite3_progress_handler(m_connection.m_db, kDeadlineCheckSteps, &DeadlineScope::callback,
                                 this);
    }
}

SqliteConnection::DeadlineScope::~DeadlineScope()
{
    if (m_connection.m_db) {
        sqlite3_progress_handler(m_connection.m_db, 0, nullptr, nullptr);
    }
}

int SqliteConnection::DeadlineScope::callback(void* self)
{
    auto* scope = static_cast<DeadlineScope*>(self);
    // Once expired it stays expired, and the nonzero result makes SQLite stop with
    // SQLITE_INTERRUPT. A statement too short to reach a check can still finish after the
    // deadline.
    if (!scope->m_expired && steadyNs() >= scope->m_endNs) {
        scope->m_expired = true;
    }
    return scope->m_expired ? 1 : 0;
}

SqliteConnection SqliteConnection::open(const QString& path, bool readOnly, QString* error)
{
    sqlite3* db = nullptr;
    // Without a create flag a missing file is an error, not a new database. NOMUTEX drops SQLite's
    // own lock on the connection, so two threads must not use it at once.
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle, which carries the message and has to be
        // closed. It is null when there was no memory for it.
        if (error) {
            *error = db ? errorText(db, rc)
                        : QString::fromUtf8(sqlite3_errstr(rc)) +
                              QStringLiteral(" (code %1 %2)")
                                  .arg(rc)
                                  .arg(QLatin1String(sqliteCodeName(rc)));
        }
        sqlite3_close_v2(db);
        return {};
    }
    sqlite3_extended_result_codes(db, 1);
    // Extensions never load into the till's files.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    return SqliteConnection(db);
}

void SqliteConnection::close()
{
    // Statements left unfinalized would keep the connection (and its files) open.
    dropStatements();
    // Clearing the pointer makes a second close harmless, which the destructor relies on after an
    // explicit one.
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

QString SqliteConnection::errorText(sqlite3* db, int rc)
{
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return message + QStringLiteral(" (code %1 %2)").arg(rc).arg(QLatin1String(sqliteCodeName(rc)));
}

QString SqliteConnection::lastErrorText() const
{
    return m_db ? errorText(m_db, sqlite3_extended_errcode(m_db)) : kNotOpenText;
}

// Succeeds only if the statement runs to its end. Rows already handed to onRow are not taken back
// when a later step fails.
bool SqliteConnection::run(const QString& sql, const QVariantList& args,
                           const std::function<void(sqlite3_stmt*)>& onRow, QString* error)
{
    if (!m_db) {
        if (error) {
            *error = kNotOpenText;
        }
        return false;
    }
    // Checked statements are prepared under their authorizer and never outlive their use.
    StatementGuard own;
    sqlite3_stmt* stmt = nullptr;
    if (m_checked) {
        if (!prepareOne(m_db, sql, own, error)) {
            return false;
        }
        stmt = own.stmt;
    } else {
        stmt = statementFor(sql, error);
    }
    if (!stmt) {
        return false;
    }
    // Declared after `own`, so it is destroyed first: the statement is reset before a checked one
    // is finalized.
    StatementUse use{stmt};
    const int placeholders = sqlite3_bind_parameter_count(stmt);
    // SQLite would read a placeholder without a value as NULL and say nothing, so the counts must
    // agree.
    if (placeholders != args.size()) {
        if (error) {
            *error = QStringLiteral("%1 values given for %2 placeholders")
                         .arg(args.size())
                         .arg(placeholders);
        }
        return false;
    }
    for (int i = 0; i < args.size(); ++i) {
        if (!bindValue(stmt, i + 1, args.at(i), error)) {
            return false;
        }
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (onRow) {
            onRow(stmt);
        }
    }
    if (rc != SQLITE_DONE) {
        if (error) {
            *error = errorText(m_db, rc);
        }
        return false;
    }
    return true;
}

bool SqliteConnection::exec(const QString& sql, QString* error)
{
    return run(sql, {}, {}, error);
}

DbRow SqliteConnection::readRow(sqlite3_stmt* stmt, BlobForm blobs)
{
    return readRow(stmt, blobs, columnNames(stmt));
}

QStringList SqliteConnection::columnNames(sqlite3_stmt* stmt)
{
    QStringList names;
    const int n = sqlite3_column_count(stmt);
    names.reserve(n);
    for (int c = 0; c < n; ++c) {
        names << QString::fromUtf8(sqlite3_column_name(stmt, c));
    }
    return names;
}

DbRow SqliteConnection::readRow(sqlite3_stmt* stmt, BlobForm blobs, const QStringList& names)
{
    DbRow row;
    // Stops at the shorter of the two counts, so neither the names nor the columns are read past
    // their end.
    const int n = std::min<int>(sqlite3_column_count(stmt), int(names.size()));
    for (int c = 0; c < n; ++c) {
        const QString& name = names.at(c);
        QVariant value;
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            value = qlonglong(sqlite3_column_int64(stmt, c));
            break;
        case SQLITE_FLOAT:
            value = sqlite3_column_double(stmt, c);
            break;
        case SQLITE_TEXT: {
            // The text is fetched before its length, because fetching may convert it and the
            // length is that of the converted form.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            value = QString::fromUtf8(p, sqlite3_column_bytes(stmt, c));
            break;
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
            const int size = sqlite3_column_bytes(stmt, c);
            if (blobs == BlobForm::Bytes) {
                // This copies the bytes; SQLite's pointer is valid only until the next step or
                // reset.
                value = QByteArray(reinterpret_cast<const char*>(p), size);
            } else {
                // The list form holds one integer from 0 to 255 per byte: 01 FF becomes 1, 255.
                QVariantList bytes;
                bytes.reserve(size);
                for (int i = 0; i < size; ++i) {
                    bytes.append(qlonglong(p[i]));
                }
                value = bytes;
            }
            break;
        }
        // NULL leaves the value invalid, which bindValue turns into NULL again.
        default:
            break;
        }
        row.insert(name, value);
    }
    return row;
}

DbResult<DbRows> SqliteConnection::query(const QString& sql, const QVariantList& args,
                                         BlobForm blobs)
{
    DbRows rows;
    QString error;
    const bool ok = run(
        sql, args,
        // The column names are the statement's: made once, shared by every row.
        [&rows, blobs, names = std::optional<QStringList>()](sqlite3_stmt* stmt) mutable {
            if (!names) {
                names = columnNames(stmt);
            }
            rows.append(readRow(stmt, blobs, *names));
        },
        &error);
    // Rows read before the failure are dropped, so a caller never takes part of a result for the
    // whole.
    if (!ok) {
        return DbResult<DbRows>::failure(error);
    }
    return DbResult<DbRows>::success(std::move(rows));
}

// An invalid result can mean no row, a NULL or a failure; `error` singles out the failure. Further
// rows are stepped through but not read, so a LIMIT in the query saves work.
QVariant SqliteConnection::scalar(const QString& sql, const QVariantList& args, QString* error)
{
    QVariant first;
    bool seen = false;
    run(
        sql, args,
        [&](sqlite3_stmt* stmt) {
            if (!seen && sqlite3_column_count(stmt) > 0) {
                first = readRow(stmt, BlobForm::Bytes)
                            .value(QString::fromUtf8(sqlite3_column_name(stmt, 0)));
                seen = true;
            }
        },
        error);
    return first;
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

// Counts the rows of the latest INSERT, UPDATE or DELETE; other statements leave the number as it
// was.
int SqliteConnection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool SqliteConnection::inTransaction() const
{
    // SQLite turns autocommit off at BEGIN and on again at COMMIT or ROLLBACK, including a
    // rollback it makes itself after some errors.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}
