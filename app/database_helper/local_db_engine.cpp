/*
 * Runs database work as jobs on one engine thread and brings the results back to coroutines on the
 * UI thread. A public method builds a job, wrapped in a policy and a deadline where they apply;
 * runStatement awaits the shared open and then posts that job. Most writes pass through
 * retriedWrite, which can build and run the job again, while reads take the path once. EngineState
 * is process-wide and has no lock, so jobs work on captured values and send anything that touches
 * it back through a reply.
 */
#include "database_helper/local_db_engine.h"

#include "database_helper/engine_thread.h"
#include "database_helper/lan_statement_policy.h"
#include "database_helper/open_hook.h"
#include "diagnostics/breadcrumbs.h"
#include "helpers/database_retry_helper.h"
#include "helpers/error_helper.h"
#include "platform/app_folders.h"
#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "services/company_files.h"
#include "services/terminal_identity.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace {

// An open in progress (or done), shared by every caller that arrives while it runs.
struct PendingOpen {
    bool done = false;
    DbResult<QString> result;
    // Coroutines suspended until the open ends, resumed by finishOpen in the order they arrived.
    std::vector<std::coroutine_handle<>> waiters;
};

class PendingOpenAwaiter {
public:
    explicit PendingOpenAwaiter(std::shared_ptr<PendingOpen> p) : m_open(std::move(p)) {}
    bool await_ready() const noexcept { return m_open->done; }
    // The check in await_ready, this push and finishOpen all happen on the UI thread, so the
    // result cannot arrive between the check and the push and leave a coroutine waiting for good.
    void await_suspend(std::coroutine_handle<> h) { m_open->waiters.push_back(h); }
    // Hands out a copy, because several waiters read the same result.
    DbResult<QString> await_resume() const { return m_open->result; }

private:
    std::shared_ptr<PendingOpen> m_open;
};

// `pending` stays set after a successful open and then marks the file as open: getDB finds it done
// and goes on without suspending. A null `pending` makes the next getDB start an open.
struct EngineState {
    std::unique_ptr<EngineThread> thread;
    std::shared_ptr<PendingOpen> pending;
    // Set when an open starts, not when it succeeds. closeDataBase leaves it as it is;
    // shutdownEngine sets it back to 0.
    qint64 currentBid = 0;
};

void shutdownEngine();

EngineState& engineState()
{
    static EngineState state;
    // A function-local static is initialised once, so the reset hook is registered on the first
    // call and not again on later ones.
    static const bool hooked = [] {
        platform::onReset(shutdownEngine);
        return true;
    }();
    (void)hooked;
    return state;
}

// Runs what is queued, closes the connection and joins the thread; waiters still suspended
// belong to a finished session and are not resumed.
void shutdownEngine()
{
    EngineState& s = engineState();
    // With `pending` cleared, the next getDB starts a new open, and engineThread builds a new
    // thread for it. Resetting the thread blocks the caller until the queued jobs have run.
    s.pending.reset();
    s.thread.reset();
    s.currentBid = 0;
}

// Builds the thread on first use, and again on the first use after a shutdown.
EngineThread& engineThread()
{
    EngineState& s = engineState();
    if (!s.thread) {
        s.thread = std::make_unique<EngineThread>();
        // The flag outlives the thread, so a thread built after a reset does not connect a second
        // time. It is set only once an application object exists; without one, the next thread to
        // be built tries again.
        static bool quitHooked = false;
        if (!quitHooked && QCoreApplication::instance()) {
            quitHooked = true;
            // Joins the thread while the application object still exists, rather than during the
            // destruction of statics.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             QCoreApplication::instance(), [] { shutdownEngine(); });
        }
    }
    return *s.thread;
}

// All the open needs from platform services, read on the UI thread by startOpen and copied into
// the job, so the engine thread does not ask the registry, the clock or the app type itself. The
// shared pointer keeps the assets alive until the job has read them.
struct OpenRequest {
    QString support;
    QString temporary;
    qint64 bid = 0;
    bool serverTill = false;
    std::shared_ptr<Assets> assets;
    qint64 nowMs = 0;
    QString nowIso;
};

// QSaveFile writes to a temporary file and puts it at `path` only on commit. A short write or a
// full disk therefore leaves no partial file there, which the next open would find existing and
// take for the database.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Could not create %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The open, on the engine thread: path, copy when missing, open hook, owner check, and at most
// one quarantine followed by a fresh copy.
DbResult<QString> openOnEngine(EngineSession& session, const OpenRequest& req)
{
    using Result = DbResult<QString>;
    // The answer is the path of the file already open; `req` is not looked at.
    if (session.connection.isOpen()) {
        return Result::success(session.path);
    }
    // Leaves only through a return. On attempt 0 a file of another company is moved aside and the
    // loop goes round; attempt 1 then finds no file at the path, copies the reference and checks
    // that copy. If it too belongs to someone else, the open fails instead of quarantining again.
    for (int attempt = 0;; ++attempt) {
        const QString path = CompanyFiles::dbPath(req.support, req.bid);
        qInfo().noquote() << "🔵 getDB: iOS/macOS/Android path=" + path;
        // Read even when the file exists, because the open hook takes the reference as an input
        // too.
        const std::optional<QByteArray> reference =
            req.assets ? req.assets->read(LocalDbEngine::kReferenceAsset) : std::nullopt;
        QString error;
        if (!QFileInfo::exists(path)) {
            // A journal left without its file belongs to no copy made now: replayed into one,
            // it would corrupt it.
            for (const char* suffix : {"-wal", "-shm", "-journal"}) {
                QFile::remove(path + QLatin1String(suffix));
            }
            qInfo().noquote() << "🔵 getDB: DB not found, copying from assets...";
            if (!reference) {
                return Result::failure(QStringLiteral("The reference database %1 is missing from "
                                                      "the app's assets")
                                           .arg(LocalDbEngine::kReferenceAsset));
            }
            if (!writeNewFile(path, *reference, &error)) {
                return Result::failure(error);
            }
            qInfo().noquote() << "🔵 getDB: DB copied from assets";
        }
        // The connection stays in this local until the owner check answers Mine, so a failed open
        // leaves the session without a connection and a later open starts from the beginning.
        SqliteConnection db = SqliteConnection::open(path, false, &error);
        if (!db.isOpen()) {
            return Result::failure(error);
        }
        const open_hook::Inputs inputs{reference, req.temporary, req.serverTill};
        if (!open_hook::run(db, inputs, &error)) {
            return Result::failure(error);
        }
        switch (CompanyFiles::ownerCheck(db, req.bid, req.nowIso, &error)) {
        case CompanyFiles::Owner::Mine:
            session.connection = std::move(db);
            session.path = path;
            return Result::success(path);
        // A check that could not be made fails the open and leaves the file where it is. Only a
        // definite OtherCompany answer goes on to the quarantine below.
        case CompanyFiles::Owner::Error:
            return Result::failure(error);
        case CompanyFiles::Owner::OtherCompany:
            break;
        }
        // The file has to be closed before it is moved aside, or this connection would still be
        // holding it.
        db.close();
        if (attempt > 0) {
            return Result::failure(
                QStringLiteral("A fresh copy of %1 is claimed by another business").arg(path));
        }
        if (!CompanyFiles::quarantine(path, req.nowMs, &error)) {
            return Result::failure(QStringLiteral("%1 holds another business's data and could not "
                                                  "be moved aside: %2")
                                       .arg(path, error));
        }
    }
}

// Runs on the UI thread. The result is stored and a failed open is forgotten before the first
// waiter resumes, so a waiter that calls getDB again at once starts a new open instead of meeting
// the old failure.
void finishOpen(const std::shared_ptr<PendingOpen>& open, const DbResult<QString>& result)
{
    open->done = true;
    open->result = result;
    if (result.failed) {
        qWarning().noquote() << "Database open failed: " + result.error;
        // The next call tries again rather than repeating this failure until a restart.
        EngineState& s = engineState();
        // closeDataBase may have dropped this open and a later call started another one meanwhile;
        // the failure of the old open must not discard the new one.
        if (s.pending == open) {
            s.pending.reset();
        }
    }
    // Each resume runs the coroutine right here until it next suspends, and it may call back into
    // the engine. The loop walks a local list that such calls cannot change.
    const auto waiters = std::move(open->waiters);
    open->waiters.clear();
    for (std::coroutine_handle<> h : waiters) {
        h.resume();
    }
}

void startOpen(EngineState& s)
{
    auto open = std::make_shared<PendingOpen>();
    // Set before the job is posted, so callers that arrive while it runs share this open rather
    // than posting their own.
    s.pending = open;
    OpenRequest req;
    req.support = platform::appFolders().support();
    req.temporary = platform::appFolders().temporary();
    req.bid = CompanyFiles::readBusinessId();
    s.currentBid = req.bid;
    req.serverTill = AppTypeDetector::instance().currentAppType() == AppTypeDetector::kServer;
    req.assets = platform::registry().assets;
    req.nowMs = platform::clock().nowMs();
    req.nowIso = platform::clock().now().toString(Qt::ISODateWithMs);

    EngineThread* thread = &engineThread();
    // The raw thread pointer holds because the thread is joined before its object goes away.
    // `open` is captured as a shared pointer since closeDataBase may drop EngineState's reference
    // while the job is queued.
    thread->post([thread, open, req](EngineSession& session) {
        DbResult<QString> result;
        // A standard exception becomes an ordinary failure, so finishOpen still runs and the
        // waiters get an answer.
        try {
            result = openOnEngine(session, req);
        } catch (const std::exception& e) {
            result = DbResult<QString>::failure(QString::fromUtf8(e.what()));
        }
        // The waiters and EngineState belong to the UI thread, so the result is handed over there.
        thread->reply([open, result] { finishOpen(open, result); });
    });
}

// Keeps a file that could not be opened apart from a statement that failed: reads pass the first
// on as a failure and turn the second into an empty list.
template <typename T> struct StatementOutcome {
    DbResult<T> result;
    bool openFailed = false;
};

// Waits for the open, then runs `job` on the engine thread. A close that slipped in between
// sends it back for one more open.
template <typename T>
QCoro::Task<StatementOutcome<T>> runStatement(std::function<DbResult<T>(EngineSession&)> job)
{
    // Used only for getDB, which works on the process-wide state, so the origin and limit of the
    // calling engine make no difference here; they are already built into `job`.
    LocalDbEngine engine;
    for (int attempt = 0;; ++attempt) {
        const DbResult<LocalDbHandle> db = co_await engine.getDB();
        if (db.failed) {
            co_return StatementOutcome<T>{DbResult<T>::failure(db.error), true};
        }
        // `job` is copied, not moved, because a second attempt needs it again.
        EngineCall<T> call(engineThread(), job);
        DbResult<T> r = co_await call;
        // A close queued ahead of the job makes it answer kNotOpenText. closeDataBase has cleared
        // `pending` by then, so the second getDB opens the file again. If the same answer comes on
        // attempt 1, it is returned as the result.
        if (r.failed && r.error == SqliteConnection::kNotOpenText && attempt == 0) {
            continue;
        }
        co_return StatementOutcome<T>{std::move(r), false};
    }
}

// Runs `job` under the network authorizer when `checked`, and under a deadline when `limitMs`
// is set; a refusal names its reason, an expired deadline the limit.
template <typename T>
std::function<DbResult<T>(EngineSession&)>
underPolicy(std::function<DbResult<T>(EngineSession&)> job, bool checked, qint64 limitMs)
{
    // An unchecked job is returned as it is, so here `limitMs` counts only together with
    // `checked`.
    if (!checked) {
        return job;
    }
    return [job, limitMs](EngineSession& s) {
        // Both scopes have to outlive the job, since the reason and the expiry are read from them
        // after it returns.
        SqliteConnection::CheckedScope scope(s.connection, &lanStatementRefusal);
        std::optional<SqliteConnection::DeadlineScope> deadline;
        if (limitMs > 0) {
            deadline.emplace(s.connection, limitMs);
        }
        DbResult<T> r = job(s);
        // The refusal is looked at first, so it is the one reported if the deadline has run out as
        // well.
        if (r.failed && !scope.refusedBecause().isEmpty()) {
            r.error = LocalDbEngine::kRefusedPrefix + scope.refusedBecause();
        } else if (r.failed && deadline && deadline->expired()) {
            r.error = LocalDbEngine::overTimeText(limitMs);
        }
        return r;
    };
}

// The lambda holds copies of the statement and its arguments, because it runs later on another
// thread and may run twice.
std::function<DbResult<DbRows>(EngineSession&)> queryJob(QString sql, QVariantList args,
                                                         SqliteConnection::BlobForm blobs,
                                                         bool checked, qint64 limitMs)
{
    std::function<DbResult<DbRows>(EngineSession&)> job = [sql, args, blobs](EngineSession& s) {
        return s.connection.query(sql, args, blobs);
    };
    return underPolicy(std::move(job), checked, limitMs);
}

std::function<DbResult<qint64>(EngineSession&)> insertJob(QString sql, QVariantList args,
                                                          bool checked, qint64 limitMs)
{
    std::function<DbResult<qint64>(EngineSession&)> job = [sql, args](EngineSession& s) {
        QString error;
        if (!s.connection.run(sql, args, {}, &error)) {
            return DbResult<qint64>::failure(error);
        }
        // Read in the same job as the insert: jobs run one at a time on the shared connection, so
        // no other caller's insert can come between and change the id.
        return DbResult<qint64>::success(s.connection.lastInsertRowId());
    };
    return underPolicy(std::move(job), checked, limitMs);
}

std::function<DbResult<DbNothing>(EngineSession&)> writeJob(QString sql, QVariantList args,
                                                            bool checked, qint64 limitMs)
{
    std::function<DbResult<DbNothing>(EngineSession&)> job = [sql, args](EngineSession& s) {
        QString error;
        if (!s.connection.run(sql, args, {}, &error)) {
            return DbResult<DbNothing>::failure(error);
        }
        return DbResult<DbNothing>::success();
    };
    return underPolicy(std::move(job), checked, limitMs);
}

// Takes three pairs of which the second breaks a constraint as follows: the first is kept,
// `failed` becomes 1, the third still runs, COMMIT keeps both and the value is 1.
std::function<DbResult<int>(EngineSession&)> batchJob(QList<DbStatement> statements)
{
    return [statements](EngineSession& s) {
        using Result = DbResult<int>;
        SqliteConnection& db = s.connection;
        QString error;
        // Checked first so that the error is exactly kNotOpenText, the text runStatement compares
        // with before it opens the file again.
        if (!db.isOpen()) {
            return Result::failure(SqliteConnection::kNotOpenText);
        }
        // IMMEDIATE takes the write lock at once, so a locked file fails here, before any pair has
        // run, and a retry starts from nothing.
        if (!db.exec(QStringLiteral("BEGIN IMMEDIATE"), &error)) {
            return Result::failure(error);
        }
        int failed = 0;
        for (const DbStatement& st : statements) {
            QString pairError;
            if (db.run(st.sql, st.args, {}, &pairError)) {
                continue;
            }
            ++failed;
            // SQLite undoes a failing statement alone, unless the error ended the transaction.
            if (!db.inTransaction()) {
                // An I/O error or a full disk, for example, can end the whole transaction. Going
                // on would run each remaining pair outside it, committed on its own.
                return Result::failure(
                    QStringLiteral("The batch was rolled back: %1").arg(pairError));
            }
        }
        if (!db.exec(QStringLiteral("COMMIT"), &error)) {
            // A COMMIT that fails because the file is busy leaves the transaction open. On the one
            // shared connection the next BEGIN would then fail, so it is rolled back; the returned
            // error stays that of the COMMIT.
            if (db.inTransaction()) {
                db.exec(QStringLiteral("ROLLBACK"));
            }
            return Result::failure(error);
        }
        return Result::success(failed);
    };
}

// With three pairs of which the second fails, the first is undone, the third is not run and the
// second's error is the result.
std::function<DbResult<DbNothing>(EngineSession&)> transactionJob(QList<DbStatement> statements,
                                                                  bool lan, qint64 limitMs)
{
    return [statements, lan, limitMs](EngineSession& s) {
        using Result = DbResult<DbNothing>;
        SqliteConnection& db = s.connection;
        if (!db.isOpen()) {
            return Result::failure(SqliteConnection::kNotOpenText);
        }
        QString error;
        if (!db.exec(QStringLiteral("BEGIN IMMEDIATE"), &error)) {
            return Result::failure(error);
        }
        const SqliteConnection::CheckedScope::Policy policy =
            lan ? &lanStatementRefusal : &transactionControlRefusal;
        for (const DbStatement& st : statements) {
            QString pairError;
            bool ran = false;
            {
                // The scope covers one pair and ends before the ROLLBACK or COMMIT below, because
                // both policies refuse transaction control and would stop the runner's own
                // statements too.
                SqliteConnection::CheckedScope scope(db, policy);
                std::optional<SqliteConnection::DeadlineScope> deadline;
                // Each pair gets a fresh deadline: with a limit of 5000, three pairs may take up
                // to 5 s each, not 5 s together.
                if (limitMs > 0) {
                    deadline.emplace(db, limitMs);
                }
                ran = db.run(st.sql, st.args, {}, &pairError);
                if (!ran && !scope.refusedBecause().isEmpty()) {
                    pairError = LocalDbEngine::kRefusedPrefix + scope.refusedBecause();
                } else if (!ran && deadline && deadline->expired()) {
                    pairError = LocalDbEngine::overTimeText(limitMs);
                }
            }
            if (!ran) {
                // The error may already have ended the transaction, and a ROLLBACK outside one is
                // itself an error.
                if (db.inTransaction()) {
                    db.exec(QStringLiteral("ROLLBACK"));
                }
                return Result::failure(pairError);
            }
        }
        if (!db.exec(QStringLiteral("COMMIT"), &error)) {
            if (db.inTransaction()) {
                db.exec(QStringLiteral("ROLLBACK"));
            }
            return Result::failure(error);
        }
        return Result::success();
    };
}

// One attempt, from building the job to its result; like the other functions named ...Once below,
// it can be called again for a retry. openFailed is dropped because a write reports a failed open
// and a failed statement alike.
QCoro::Task<DbResult<DbNothing>> transactionOnce(QList<DbStatement> statements, bool lan,
                                                 qint64 limitMs)
{
    std::function<DbResult<DbNothing>(EngineSession&)> job =
        transactionJob(statements, lan, limitMs);
    StatementOutcome<DbNothing> out = co_await runStatement<DbNothing>(std::move(job));
    co_return out.result;
}

// For durations only: unlike the wall clock, a monotonic one does not jump when the system time is
// set.
qint64 monotonicNow()
{
    return platform::clock().monotonicMs();
}

QCoro::Task<DbResult<qint64>> insertOnce(QString sql, QVariantList args, bool checked,
                                         qint64 limitMs)
{
    std::function<DbResult<qint64>(EngineSession&)> job = insertJob(sql, args, checked, limitMs);
    StatementOutcome<qint64> out = co_await runStatement<qint64>(std::move(job));
    co_return out.result;
}

QCoro::Task<DbResult<int>> batchOnce(QList<DbStatement> statements)
{
    std::function<DbResult<int>(EngineSession&)> job = batchJob(statements);
    StatementOutcome<int> out = co_await runStatement<int>(std::move(job));
    co_return out.result;
}

QCoro::Task<DbResult<DbNothing>> writeOnce(QString sql, QVariantList args, bool checked,
                                           qint64 limitMs)
{
    std::function<DbResult<DbNothing>(EngineSession&)> job = writeJob(sql, args, checked, limitMs);
    StatementOutcome<DbNothing> out = co_await runStatement<DbNothing>(std::move(job));
    co_return out.result;
}

// A write retried while the file is locked, leaving its breadcrumb once it has succeeded.
template <typename T> struct WriteSpec {
    // A function rather than a task, because a task runs once and each retry needs a new one.
    std::function<QCoro::Task<DbResult<T>>()> attempt;
    QString label;
    QString crumbKind;
    // Receives the value of the successful write, so that a batch can show its count of failed
    // pairs.
    std::function<QString(const T&)> crumbText;
};

template <typename T> QCoro::Task<DbResult<T>> retriedWrite(WriteSpec<T> spec)
{
    // Taken before the first attempt, so the breadcrumb's time includes failed attempts, the waits
    // between them and any open.
    const qint64 started = monotonicNow();
    // Only `attempt` is moved out of the spec; the crumb fields are still needed afterwards.
    const DbResult<T> r =
        co_await DatabaseRetryHelper::retryOperation<T>(std::move(spec.attempt), spec.label);
    if (r.ok()) {
        diagnostics::breadcrumb(spec.crumbKind, spec.crumbText(r.value), monotonicNow() - started);
    }
    co_return r;
}

// A refused network read: no rows, the refusal kept; it is the sender's fault, not the file's.
DbResult<DbRows> refusedRead(const QString& error)
{
    qWarning().noquote() << error;
    // `failed` stays false, so the caller sees an empty list and finds the refusal in `error`.
    // Unlike other failed reads, this is not passed to ErrorHelper.
    DbResult<DbRows> empty;
    empty.error = error;
    return empty;
}

} // namespace

QString LocalDbEngine::overTimeText(qint64 limitMs)
{
    // The 'g' format drops trailing zeros: 5000 gives "5" and 1500 gives "1.5".
    return QStringLiteral("Statement took longer than %1 s and was stopped.")
        .arg(QString::number(double(limitMs) / 1000.0, 'g', 6));
}

QString LocalDbEngine::crumbSql(const QString& statement)
{
    const QString s = statement.simplified();
    // A text of exactly 90 characters is shown whole; one of 91 is cut to 90 and the ellipsis
    // added.
    return s.size() > 90 ? s.left(90) + QStringLiteral("…") : s;
}

qint64 LocalDbEngine::currentBusinessId()
{
    return engineState().currentBid;
}

QCoro::Task<DbResult<LocalDbHandle>> LocalDbEngine::getDB()
{
    EngineState& s = engineState();
    if (!s.pending) {
        startOpen(s);
    }
    // A copy of its own, because closeDataBase may clear `s.pending` while this coroutine is
    // suspended; the caller then still gets the result of the open it waited for.
    const std::shared_ptr<PendingOpen> open = s.pending;
    PendingOpenAwaiter awaiter(open);
    const DbResult<QString> r = co_await awaiter;
    if (r.failed) {
        co_return DbResult<LocalDbHandle>::failure(r.error);
    }
    co_return DbResult<LocalDbHandle>::success(LocalDbHandle{r.value});
}

QCoro::Task<void> LocalDbEngine::closeDataBase()
{
    EngineState& s = engineState();
    // Cleared before the close is posted, so a statement called while the close is pending starts
    // a new open, which queues behind it. An open already queued runs first and is then closed.
    s.pending.reset();
    // Without a thread nothing has been opened, and none is built just to close.
    if (!s.thread) {
        co_return;
    }
    EngineCall<DbNothing> close(*s.thread, [](EngineSession& session) {
        session.connection.close();
        session.path.clear();
        return DbResult<DbNothing>::success();
    });
    const DbResult<DbNothing> closed = co_await close;
    (void)closed;
}

// The time measured includes the wait for the open.
QCoro::Task<DbResult<DbRows>> LocalDbEngine::getDataTable(QString queryForDB, QVariantList args)
{
    const bool lan = m_origin == Origin::Lan;
    const qint64 started = monotonicNow();
    std::function<DbResult<DbRows>(EngineSession&)> job =
        queryJob(queryForDB, args, SqliteConnection::BlobForm::ByteList, lan, m_limitMs);
    StatementOutcome<DbRows> out = co_await runStatement<DbRows>(std::move(job));
    if (out.openFailed) {
        co_return out.result;
    }
    const qint64 elapsed = monotonicNow() - started;
    if (out.result.ok()) {
        diagnostics::breadcrumb(QStringLiteral("DB"),
                                QStringLiteral("query ") + crumbSql(queryForDB), elapsed);
        co_return out.result;
    }
    const QString error = out.result.error;
    // Checked before the breadcrumb and the report below, so a refused statement of a client till
    // leaves neither.
    if (error.startsWith(kRefusedPrefix)) {
        co_return refusedRead(error);
    }
    diagnostics::breadcrumb(
        QStringLiteral("DB_ERR"),
        QStringLiteral("query ") + crumbSql(queryForDB) + QStringLiteral(" → ") + error, elapsed);
    qWarning().noquote() << "Database error: " + error;
    // A failing statement that contains both texts is logged but not reported through ErrorHelper;
    // one that contains only one of them is reported.
    if (queryForDB.contains(QLatin1String("kds_data")) &&
        queryForDB.contains(QLatin1String("order_status"))) {
        qInfo().noquote() << "📋 KDS query returned empty result (normal operation): " + error;
    } else {
        ErrorHelper::reportDatabaseError(error, queryForDB);
    }
    // Built anew with only the error set, so `failed` is false and callers get an empty list.
    DbResult<DbRows> empty;
    empty.error = error;
    co_return empty;
}

// Differs from getDataTable in asking for blobs as Bytes rather than ByteList; a failed statement
// leaves no DB_ERR breadcrumb and is reported whatever its text.
QCoro::Task<DbResult<DbRows>> LocalDbEngine::getTextTable(QString queryForDB, QVariantList args)
{
    const bool lan = m_origin == Origin::Lan;
    const qint64 started = monotonicNow();
    std::function<DbResult<DbRows>(EngineSession&)> job =
        queryJob(queryForDB, args, SqliteConnection::BlobForm::Bytes, lan, m_limitMs);
    StatementOutcome<DbRows> out = co_await runStatement<DbRows>(std::move(job));
    if (out.openFailed) {
        co_return out.result;
    }
    if (out.result.ok()) {
        diagnostics::breadcrumb(QStringLiteral("DB"),
                                QStringLiteral("text ") + crumbSql(queryForDB),
                                monotonicNow() - started);
        co_return out.result;
    }
    const QString error = out.result.error;
    if (error.startsWith(kRefusedPrefix)) {
        co_return refusedRead(error);
    }
    qWarning().noquote() << "Database error: " + error;
    ErrorHelper::reportDatabaseError(error, queryForDB);
    DbResult<DbRows> empty;
    empty.error = error;
    co_return empty;
}

QCoro::Task<DbResult<qint64>> LocalDbEngine::insertToDB(QString queryForDB, QVariantList args)
{
    // The members are copied into locals so that the lambda does not hold `this`: it may be called
    // again after a wait, when the engine object could be gone.
    const bool lan = m_origin == Origin::Lan;
    const qint64 limit = m_limitMs;
    WriteSpec<qint64> spec{
        [queryForDB, args, lan, limit] { return insertOnce(queryForDB, args, lan, limit); },
        QStringLiteral("Insert Operation"), QStringLiteral("DB_INSERT"),
        [queryForDB](const qint64&) { return crumbSql(queryForDB); }};
    const DbResult<qint64> r = co_await retriedWrite<qint64>(std::move(spec));
    co_return r;
}

QCoro::Task<DbResult<int>> LocalDbEngine::insertBatch(QList<DbStatement> statements)
{
    // An empty list answers at once, without opening the file or taking the write lock.
    if (statements.isEmpty()) {
        co_return DbResult<int>::success(0);
    }
    const qsizetype pairs = statements.size();
    WriteSpec<int> spec{[statements] { return batchOnce(statements); },
                        QStringLiteral("Batch Insert"), QStringLiteral("DB_BATCH"),
                        [pairs](const int& failed) {
                            // Three pairs with one failure read "rows=3 failed=1". Such a batch
                            // still counts as a success, so callers have to look at the value to
                            // learn of failed pairs.
                            return QStringLiteral("rows=%1 failed=%2").arg(pairs).arg(failed);
                        }};
    const DbResult<int> r = co_await retriedWrite<int>(std::move(spec));
    co_return r;
}

QCoro::Task<DbResult<DbNothing>> LocalDbEngine::updateTable(QString queryForDB, QVariantList args)
{
    const bool lan = m_origin == Origin::Lan;
    const qint64 limit = m_limitMs;
    WriteSpec<DbNothing> spec{
        [queryForDB, args, lan, limit] { return writeOnce(queryForDB, args, lan, limit); },
        QStringLiteral("Table Update"), QStringLiteral("DB_UPDATE"),
        [queryForDB](const DbNothing&) { return crumbSql(queryForDB); }};
    const DbResult<DbNothing> r = co_await retriedWrite<DbNothing>(std::move(spec));
    co_return r;
}

QCoro::Task<DbResult<DbNothing>> LocalDbEngine::runInTransaction(QList<DbStatement> statements)
{
    // Nothing to run means success, even when the file could not have been opened.
    if (statements.isEmpty()) {
        co_return DbResult<DbNothing>::success();
    }
    const bool lan = m_origin == Origin::Lan;
    const qint64 limit = m_limitMs;
    const qsizetype pairs = statements.size();
    WriteSpec<DbNothing> spec{
        [statements, lan, limit] { return transactionOnce(statements, lan, limit); },
        QStringLiteral("Transaction"), QStringLiteral("DB_TRANSACTION"),
        [pairs](const DbNothing&) { return QStringLiteral("statements=%1").arg(pairs); }};
    const DbResult<DbNothing> r = co_await retriedWrite<DbNothing>(std::move(spec));
    co_return r;
}

// Calls writeOnce directly, so unlike updateTable it is not retried while the file is locked and
// leaves no breadcrumb.
QCoro::Task<DbResult<DbNothing>> LocalDbEngine::emptyTable(QString queryForDB, QVariantList args)
{
    const bool lan = m_origin == Origin::Lan;
    const qint64 limit = m_limitMs;
    const DbResult<DbNothing> r = co_await writeOnce(queryForDB, args, lan, limit);
    co_return r;
}

QCoro::Task<DbResult<bool>> LocalDbEngine::checkDB()
{
    // Named arguments: g++ 12 mishandles temporaries passed to a coroutine inside co_await.
    const QString sql = QStringLiteral("select * from business");
    const QVariantList noArgs;
    const DbResult<DbRows> r = co_await getDataTable(sql, noArgs);
    // True only when the open failed. A statement that fails, for instance because the table is
    // missing, comes back from getDataTable as an empty list, so the answer below is false rather
    // than a failure.
    if (r.failed) {
        co_return DbResult<bool>::failure(r.error);
    }
    co_return DbResult<bool>::success(!r.value.isEmpty());
}
