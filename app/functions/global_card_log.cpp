/*
 * Keeps a log of card transactions in an SQLite table where rows without batch_closed_at form the
 * open batch and stamped rows form the archive. The coroutines first await openLog, which opens
 * the file and moves the old preference lists over once, then hand a job to a dedicated engine
 * thread and turn its rows back into maps of text. One CardLogState holds the connection flags and
 * the waiting coroutines; the jobs don't touch it and work only on values captured for them.
 * Failures end as a warning and an empty, null or false result, not as an error for the caller.
 */
#include "functions/global_card_log.h"

#include "database_helper/engine_thread.h"
#include "database_helper/owner_only_file.h"
#include "functions/card_number_mask.h"
#include "functions/moneris_card_log.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


#include <cmath>
#include <coroutine>
#include <memory>
#include <vector>

namespace {

// --- the connection -------------------------------------------------------------------------

struct CardLogState {
    std::unique_ptr<EngineThread> engine;
    // Set once the file has opened, even if moving the old preference entries failed, because
    // logging must work without them.
    bool open = false;
    // True while one openLog call is inside openOnce; others that arrive in that time queue in
    // waiters instead of opening a second time.
    bool opening = false;
    std::vector<std::coroutine_handle<>> waiters;
};

// The function-local static is built on the first call, so code that runs during static
// initialisation can use it without depending on the order of globals.
CardLogState& cardLog()
{
    static CardLogState state;
    return state;
}

// The constant exists for its initialiser, which registers the reset hook before any log call is
// made; its value carries nothing.
const bool kCardLogResetHook = [] {
    platform::onReset([] {
        CardLogState& s = cardLog();
        s.engine.reset(); // joins the thread and closes the file
        // With both flags down, the next openLog goes through openOnce again, and cardLogEngine
        // starts a fresh thread for it.
        s.open = false;
        s.opening = false;
        s.waiters.clear();
    });
    return true;
}();

// Creates the thread on first use and again after a reset, so callers should fetch it here each
// time and not hold on to the reference.
EngineThread& cardLogEngine()
{
    auto& e = cardLog().engine;
    if (!e) {
        e = std::make_unique<EngineThread>();
    }
    return *e;
}

// Waits, on the UI thread, for an opening that another caller started.
struct OpeningDone {
    bool await_ready() const noexcept { return !cardLog().opening; }
    void await_suspend(std::coroutine_handle<> h) { cardLog().waiters.push_back(h); }
    void await_resume() const noexcept {}
};

// Takes the whole list before queueing anything, so each handle is resumed once and a coroutine
// that has to wait again lands in a new, empty list.
void wakeOpeningWaiters()
{
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(cardLog().waiters);
    for (std::coroutine_handle<> h : waiters) {
        // The queued call resumes a waiter later from the event loop, not in the middle of the
        // openLog call that has just finished.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

// Amounts and times are stored as text. Only ts is NOT NULL; voided_ts and batch_closed_at stay
// NULL until a void or a batch close, and the queries rely on that NULL.
const QString kCreateCardLog = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS card_log ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, status TEXT, transaction_type TEXT, "
    "amount TEXT, tip_amount TEXT, surcharge_amount TEXT, total_amount TEXT, card_type TEXT, "
    "masked_pan TEXT, entry_method TEXT, approval_code TEXT, tran_no TEXT, response_id TEXT, "
    "response_text TEXT, invoice_no TEXT, aid TEXT, tvr TEXT, tsi TEXT, pin_verified TEXT, "
    "voided_ts TEXT, batch_closed_at TEXT)");
const QString kCreateMeta =
    QStringLiteral("CREATE TABLE IF NOT EXISTS card_log_meta (key TEXT PRIMARY KEY, value TEXT)");
// Matches the reads, which pick one half by batch_closed_at and sort it newest first.
const QString kCreateIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_card_log_read ON card_log (batch_closed_at, ts DESC)");
// The presence of this row in card_log_meta marks the move as done; its value, the time of the
// move, is not evaluated.
const QString kMigratedKey = QStringLiteral("migrated_from_prefs");

// Opens the file on the engine thread: folder 0700, file 0600 (card data of this till only),
// schema version 1.
bool ensureCardLogFile(EngineSession& session, const QString& path, QString* error)
{
    return ensureOwnerOnlySession(session, path, error, [](SqliteConnection& c, QString* why) {
        // A new SQLite file reports user_version 0, so the table is created and the version raised
        // to 1. If creation fails the version stays 0 and a later run tries again, which IF NOT
        // EXISTS allows.
        if (c.scalar(QStringLiteral("PRAGMA user_version")).toLongLong() < 1) {
            if (!c.exec(kCreateCardLog, why) ||
                !c.exec(QStringLiteral("PRAGMA user_version=1"), why)) {
                return false;
            }
        }
        // These run whatever the version is; IF NOT EXISTS makes repeating them harmless.
        if (!c.exec(kCreateMeta, why) || !c.exec(kCreateIndex, why)) {
            return false;
        }
        return true;
    });
}

// Result of one statement: rows is filled by a SELECT, while changed matters after an INSERT,
// UPDATE or DELETE.
struct CardLogOutcome {
    DbRows rows;
    int changed = 0;
};

using CardLogJob = std::function<DbResult<CardLogOutcome>(SqliteConnection&)>;

// Runs `job` on the log's own thread, on the open file.
EngineCall<CardLogOutcome> onCardLog(CardLogJob job)
{
    // The path is worked out on the calling thread and copied into the job, so the engine thread
    // doesn't ask the platform layer for folders.
    const QString path = GlobalCardLog::filePath();
    return EngineCall<CardLogOutcome>(
        cardLogEngine(), [path, job = std::move(job)](EngineSession& s) {
            // The file is ensured before each job, so a job may assume that both tables exist. If
            // that fails the job is not run and the error becomes its result.
            QString error;
            if (!ensureCardLogFile(s, path, &error)) {
                return DbResult<CardLogOutcome>::failure(error);
            }
            return job(s.connection);
        });
}

DbResult<CardLogOutcome> runOne(SqliteConnection& c, const QString& sql, const QVariantList& args)
{
    DbResult<DbRows> r = c.query(sql, args, SqliteConnection::BlobForm::Bytes);
    if (!r.ok()) {
        return DbResult<CardLogOutcome>::failure(r.error);
    }
    CardLogOutcome out;
    out.rows = std::move(r.value);
    // Read straight after the statement, because the next one on this connection replaces the
    // count.
    out.changed = c.changes();
    return DbResult<CardLogOutcome>::success(std::move(out));
}

// For a single statement; work that needs several statements without another job in between goes
// through onCardLog directly.
EngineCall<CardLogOutcome> cardLogStatement(QString sql, QVariantList args)
{
    return onCardLog([sql = std::move(sql), args = std::move(args)](SqliteConnection& c) {
        return runOne(c, sql, args);
    });
}

// --- entries and rows -----------------------------------------------------------------------

// The insert of one entry; the masked number is limited before it reaches the file.
DbStatement insertFor(const CardLogEntry& entry)
{
    QStringList columns;
    QVariantList values;
    // Column names come from the fixed key list and values are bound to marks, so no text from the
    // entry becomes part of the SQL. Keys outside the list, such as id, are dropped, and the
    // database assigns a new id.
    for (const QString& key : GlobalCardLog::entryKeys()) {
        columns.append(GlobalCardLog::columnFor(key));
        QString value = GlobalCardLog::text(entry.value(key));
        if (key == QLatin1String("maskedPan")) {
            value = maskCardNumber(value);
        }
        values.append(value);
    }
    // These columns are named only when they have a value. An empty text in batch_closed_at would
    // not be NULL, and the row would count as archived.
    for (const QString& key : {QStringLiteral("voidedTs"), QStringLiteral("batchClosedAt")}) {
        const QString value = GlobalCardLog::text(entry.value(key));
        if (!value.isEmpty()) {
            columns.append(GlobalCardLog::columnFor(key));
            values.append(value);
        }
    }
    // One mark for each column. Columns and values are appended in pairs above, which keeps the
    // marks, names and arguments aligned.
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        marks.append(QStringLiteral("?"));
    }
    return DbStatement{QStringLiteral("INSERT INTO card_log (") + columns.join(QStringLiteral(", ")) +
                           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) +
                           QStringLiteral(")"),
                       values};
}

// Reverses insertFor: each entry key is present as text, empty for a NULL column, while the two
// stamps appear only when set. The id is carried along because markVoided needs it to address the
// row.
CardLogEntry entryOf(const DbRow& row)
{
    CardLogEntry e;
    if (row.contains(QStringLiteral("id"))) {
        e.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
    }
    for (const QString& key : GlobalCardLog::entryKeys()) {
        e.insert(key, GlobalCardLog::text(row.value(GlobalCardLog::columnFor(key))));
    }
    for (const QString& key : {QStringLiteral("voidedTs"), QStringLiteral("batchClosedAt")}) {
        const QString value = GlobalCardLog::text(row.value(GlobalCardLog::columnFor(key)));
        if (!value.isEmpty()) {
            e.insert(key, value);
        }
    }
    return e;
}

// A legacy preference list: only the objects of a JSON array count.
CardLogEntries decodeLegacy(const QString& key)
{
    // A missing key, an empty text, invalid JSON and JSON that is not an array all give an empty
    // list.
    CardLogEntries out;
    const QString stored = platform::preferences().getString(key).value_or(QString());
    if (stored.isEmpty()) {
        return out;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
    if (!doc.isArray()) {
        return out;
    }
    for (const QJsonValue& v : doc.array()) {
        if (v.isObject()) {
            out.append(v.toObject().toVariantMap());
        }
    }
    return out;
}

// Deletes what the bounds no longer allow. Live entries go by count only: the batch may stay
// open over a weekend, and the check on the terminal and the duplicate guard need its history.
DbResult<CardLogOutcome> pruneOn(SqliteConnection& c, const QString& archivedCutoff)
{
    // The same limit is applied to each half on its own, so a large archive can't push out live
    // entries.
    const QVariantList keep{GlobalCardLog::kKeepEntries};
    // Keeps the newest rows by ts, with the higher id winning on equal times, and deletes the
    // other open rows.
    const QString liveOverflow = QStringLiteral(
        "DELETE FROM card_log WHERE batch_closed_at IS NULL AND id NOT IN (SELECT id FROM card_log "
        "WHERE batch_closed_at IS NULL ORDER BY ts DESC, id DESC LIMIT ?)");
    // Times are compared as text, which works because timeText writes them at fixed width with the
    // largest unit first. A ts shorter than the ten characters of a date can't be judged by age,
    // so such a row falls only to the count limit below.
    const QString archivedOld = QStringLiteral(
        "DELETE FROM card_log WHERE batch_closed_at IS NOT NULL AND length(ts) >= 10 AND ts < ?");
    const QString archivedOverflow = QStringLiteral(
        "DELETE FROM card_log WHERE batch_closed_at IS NOT NULL AND id NOT IN (SELECT id FROM "
        "card_log WHERE batch_closed_at IS NOT NULL ORDER BY ts DESC, id DESC LIMIT ?)");
    // Each step runs only if the one before succeeded, and the outcome of the last step run is
    // returned. Its changed count therefore belongs to the pruning, not to what the caller did
    // before.
    DbResult<CardLogOutcome> r = runOne(c, liveOverflow, keep);
    if (r.ok()) {
        r = runOne(c, archivedOld, {archivedCutoff});
    }
    if (r.ok()) {
        r = runOne(c, archivedOverflow, keep);
    }
    return r;
}

// Uses the same format as the stored ts values, which the text comparison in pruneOn requires.
QString archivedCutoff()
{
    return GlobalCardLog::timeText(
        platform::clock().now().addSecs(-GlobalCardLog::kArchivedMaxAgeSeconds));
}

QString nowText()
{
    return GlobalCardLog::timeText(platform::clock().now());
}

// Follows the keys down through nested maps. It gives an invalid variant as soon as a level is not
// a map or lacks the key, so a partial response needs no checks by the caller; text then turns
// that into an empty string.
QVariant dig(const QVariant& from, const QStringList& path)
{
    QVariant at = from;
    for (const QString& key : path) {
        if (at.typeId() != QMetaType::QVariantMap) {
            return QVariant();
        }
        const QVariantMap m = at.toMap();
        if (!m.contains(key)) {
            return QVariant();
        }
        at = m.value(key);
    }
    return at;
}

// Text that is empty, not a number or not finite counts as 0, so one bad field can't spoil a whole
// sum: \" 12.50 \" gives 12.5 and \"abc\" gives 0.
double numberIn(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// --- opening and the one-time move out of the preference store -------------------------------

struct MigrationOutcome {
    // Set when the marker row was found, in which case no entries were inserted and both counts
    // stay 0.
    bool alreadyDone = false;
    int live = 0;
    int archived = 0;
};

// Reads the old lists on the calling thread, opens the file and moves the entries in one job, then
// tidies the preferences. Only a failure to open the file is returned; a failed move is merely
// logged.
QCoro::Task<DbResult<DbNothing>> openOnce()
{
    CardLogState& state = cardLog();
    const CardLogEntries live = decodeLegacy(GlobalCardLog::kLegacyLiveKey);
    const CardLogEntries archived = decodeLegacy(GlobalCardLog::kLegacyArchiveKey);
    const QString now = nowText();

    // Shared with the job, which fills them on the engine thread; they are read only after the
    // co_await. They travel apart from the job's result because that result reports only whether
    // the file could be opened.
    auto migration = std::make_shared<MigrationOutcome>();
    auto migrationError = std::make_shared<QString>();
    EngineCall<CardLogOutcome> openAndMigrate =
        onCardLog([live, archived, now, migration, migrationError](SqliteConnection& c) {
            const QVariant done = c.scalar(
                QStringLiteral("SELECT value FROM card_log_meta WHERE key = ?"), {kMigratedKey});
            if (done.isValid()) {
                migration->alreadyDone = true;
                return DbResult<CardLogOutcome>::success();
            }
            QString error;
            // One transaction covers both lists and the marker row. A failure halfway leaves none
            // of them behind, so a later attempt can't produce duplicates.
            if (!c.exec(QStringLiteral("BEGIN"), &error)) {
                *migrationError = error;
                return DbResult<CardLogOutcome>::success();
            }
            // Undoes the partial move and records the error, yet reports success, so the log still
            // opens for new entries.
            auto fail = [&](const QString& e) {
                c.exec(QStringLiteral("ROLLBACK"));
                *migrationError = e;
                return DbResult<CardLogOutcome>::success();
            };
            // Inserts from the end so that the first list element gets the highest id. For A, B, C
            // with equal ts, the inserts run C, B, A with ids 1, 2, 3, and reading by id
            // descending gives A, B, C again.
            for (qsizetype i = archived.size() - 1; i >= 0; --i) {
                CardLogEntry e = archived[i];
                // An archived entry without a stamp would turn up in the open batch, so it
                // receives the time of the move.
                if (GlobalCardLog::text(e.value(QStringLiteral("batchClosedAt"))).isEmpty()) {
                    e.insert(QStringLiteral("batchClosedAt"), now);
                }
                const DbStatement st = insertFor(e);
                const DbResult<CardLogOutcome> r = runOne(c, st.sql, st.args);
                if (!r.ok()) {
                    return fail(r.error);
                }
            }
            for (qsizetype i = live.size() - 1; i >= 0; --i) {
                CardLogEntry e = live[i];
                // The opposite case: a stamp left on a live entry would put it in the archive.
                e.remove(QStringLiteral("batchClosedAt"));
                const DbStatement st = insertFor(e);
                const DbResult<CardLogOutcome> r = runOne(c, st.sql, st.args);
                if (!r.ok()) {
                    return fail(r.error);
                }
            }
            // Written inside the transaction, so the marker exists exactly when the entries do.
            const DbResult<CardLogOutcome> meta = runOne(
                c, QStringLiteral("INSERT INTO card_log_meta (key, value) VALUES (?, ?)"),
                {kMigratedKey, now});
            if (!meta.ok()) {
                return fail(meta.error);
            }
            if (!c.exec(QStringLiteral("COMMIT"), &error)) {
                return fail(error);
            }
            migration->live = static_cast<int>(live.size());
            migration->archived = static_cast<int>(archived.size());
            return DbResult<CardLogOutcome>::success();
        });
    const DbResult<CardLogOutcome> opened = co_await openAndMigrate;
    if (!opened.ok()) {
        co_return DbResult<DbNothing>::failure(opened.error);
    }
    // Set before the outcome of the move is looked at, since a failed move must not block logging.
    state.open = true;

    PreferenceStore& prefs = platform::preferences();
    const bool legacyLeft = prefs.contains(GlobalCardLog::kLegacyLiveKey) ||
                            prefs.contains(GlobalCardLog::kLegacyArchiveKey);
    // The preference lists stay in place here, so the next run of openOnce can try the move again.
    if (!migrationError->isEmpty()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] prefs migration failed (ignored): " +
                                    *migrationError;
    } else if (migration->alreadyDone) {
        // The marker shows that the entries were committed, so keys still present are copies whose
        // removal did not finish.
        if (legacyLeft) {
            co_await prefs.remove(GlobalCardLog::kLegacyLiveKey);
            co_await prefs.remove(GlobalCardLog::kLegacyArchiveKey);
            qInfo().noquote() << "[GLOBAL_CARD_LOG] removed leftover legacy prefs keys "
                                 "(interrupted earlier cleanup)";
        }
    } else {
        // Removed only after COMMIT succeeded. If the program stops between the two, the next
        // opening finds the marker and cleans up in the branch above.
        co_await prefs.remove(GlobalCardLog::kLegacyLiveKey);
        co_await prefs.remove(GlobalCardLog::kLegacyArchiveKey);
        qInfo().noquote() << QStringLiteral("[GLOBAL_CARD_LOG] migrated %1 live and %2 archived "
                                            "entries from prefs; legacy prefs keys removed")
                                 .arg(migration->live)
                                 .arg(migration->archived);
    }
    co_return DbResult<DbNothing>::success();
}

// The shared opening: callers arriving meanwhile wait for the same one; a failure is not kept,
// so the next call tries again.
QCoro::Task<DbResult<DbNothing>> openLog()
{
    CardLogState& state = cardLog();
    // A loop, because the state can change between the wake-up and the resumption. If the first
    // opening fails while B and C wait, B resumes and starts a new attempt, and C must then wait
    // for that one.
    while (state.opening) {
        co_await OpeningDone{};
    }
    if (state.open) {
        co_return DbResult<DbNothing>::success();
    }
    // Nothing suspends between the checks above and this line, so on the UI thread only one caller
    // can get here at a time.
    state.opening = true;
    DbResult<DbNothing> r = co_await openOnce();
    // Must be lowered before the waiters run, or they would find it still set and suspend again.
    state.opening = false;
    wakeOpeningWaiters();
    co_return r;
}

// Reads one half of the log, newest first, and hands errors on so that each public method can word
// its own warning.
QCoro::Task<DbResult<CardLogEntries>> readEntries(bool archivedHalf)
{
    const DbResult<DbNothing> opened = co_await openLog();
    if (!opened.ok()) {
        co_return DbResult<CardLogEntries>::failure(opened.error);
    }
    // Only fixed fragments are joined here, so the statement needs no arguments.
    const QString sql =
        QStringLiteral("SELECT * FROM card_log WHERE batch_closed_at ") +
        (archivedHalf ? QStringLiteral("IS NOT NULL") : QStringLiteral("IS NULL")) +
        QStringLiteral(" ORDER BY ts DESC, id DESC");
    EngineCall<CardLogOutcome> select = cardLogStatement(sql, QVariantList());
    const DbResult<CardLogOutcome> r = co_await select;
    if (!r.ok()) {
        co_return DbResult<CardLogEntries>::failure(r.error);
    }
    CardLogEntries out;
    out.reserve(r.value.rows.size());
    for (const DbRow& row : r.value.rows) {
        out.append(entryOf(row));
    }
    co_return DbResult<CardLogEntries>::success(std::move(out));
}

// Makes ids comparable when one side passed through a floating-point number: \"1234.0\" and \"
// 1234 \" both become \"1234\". Leading zeros are kept, so \"0012\" and \"12\" remain different.
QString normalisedId(const QVariant& v)
{
    QString t = GlobalCardLog::text(v).trimmed();
    if (t.endsWith(QLatin1String(".0"))) {
        t.chop(2);
    }
    return t;
}

// The status must match exactly, while the type is searched without regard to case. An entry with
// no type counts as a sale, and one already marked VOIDED does not, so it can't be matched a
// second time.
bool isApprovedSale(const CardLogEntry& e)
{
    const QString type = GlobalCardLog::text(e.value(QStringLiteral("transactionType"))).toLower();
    return GlobalCardLog::text(e.value(QStringLiteral("status"))) == QLatin1String("APPROVED") &&
           !type.contains(QLatin1String("refund")) && !type.contains(QLatin1String("return"));
}

QString totalOrAmount(const CardLogEntry& e)
{
    const QString total = GlobalCardLog::text(e.value(QStringLiteral("totalAmount")));
    return total.isEmpty() ? GlobalCardLog::text(e.value(QStringLiteral("amount"))) : total;
}

// The open-batch sale a terminal void reversed: by its ids first; failing that by amount, but
// only when exactly one sale fits, since marking another customer's sale of the same amount
// would corrupt the batch totals.
const CardLogEntry* voidedSaleIn(const CardLogEntries& entries, const QString& amount,
                                 const QString& requestId, const QString& tranNo,
                                 const QString& responseId)
{
    // The result points into `entries`, so the caller must keep that list alive and unchanged
    // while using it.
    const QString wantTran = normalisedId(tranNo);
    const QString wantResponse = normalisedId(responseId);
    const QString wantRequest = normalisedId(requestId);
    for (const CardLogEntry& e : entries) {
        if (!isApprovedSale(e)) {
            continue;
        }
        const QString invoice = normalisedId(e.value(QStringLiteral("invoiceNo")));
        // An empty wanted id is skipped, since it would equal the empty field of any entry without
        // one. The response id and the request id are also compared with the invoice number. With
        // several hits the first in the list wins, which is the newest.
        if ((!wantTran.isEmpty() && wantTran == normalisedId(e.value(QStringLiteral("tranNo")))) ||
            (!wantResponse.isEmpty() &&
             (wantResponse == normalisedId(e.value(QStringLiteral("responseId"))) ||
              wantResponse == invoice)) ||
            (!wantRequest.isEmpty() && wantRequest == invoice)) {
            return &e;
        }
    }
    // Reached when no id matched, including when none was given. An amount that is not a number
    // ends the search without a match.
    bool ok = false;
    const double wanted = amount.trimmed().toDouble(&ok);
    if (!ok) {
        return nullptr;
    }
    const CardLogEntry* only = nullptr;
    for (const CardLogEntry& e : entries) {
        if (!isApprovedSale(e)) {
            continue;
        }
        bool parsed = false;
        const double v = totalOrAmount(e).trimmed().toDouble(&parsed);
        // Half a cent of tolerance absorbs floating-point rounding: 12.50 and 12.5 match, while
        // 12.50 and 12.51 differ by 0.01 and don't.
        if (parsed && std::abs(v - wanted) < 0.005) {
            // A second fit makes the amount ambiguous: two approved sales of 20.00 give no match
            // at all.
            if (only) {
                return nullptr;
            }
            only = &e;
        }
    }
    return only;
}

} // namespace

// Drives both insertFor and entryOf. A new key needs a column named as columnFor spells it, and
// files already at version 1 don't run kCreateCardLog again, so they need a schema step of their
// own.
const QStringList& GlobalCardLog::entryKeys()
{
    static const QStringList keys = {
        QStringLiteral("ts"),           QStringLiteral("status"),
        QStringLiteral("transactionType"), QStringLiteral("amount"),
        QStringLiteral("tipAmount"),    QStringLiteral("surchargeAmount"),
        QStringLiteral("totalAmount"),  QStringLiteral("cardType"),
        QStringLiteral("maskedPan"),    QStringLiteral("entryMethod"),
        QStringLiteral("approvalCode"), QStringLiteral("tranNo"),
        QStringLiteral("responseId"),   QStringLiteral("responseText"),
        QStringLiteral("invoiceNo"),    QStringLiteral("aid"),
        QStringLiteral("tvr"),          QStringLiteral("tsi"),
        QStringLiteral("pinVerified")};
    return keys;
}

// Puts an underscore before each capital and lowers it: transactionType becomes transaction_type.
// Two capitals in a row would get one underscore each.
QString GlobalCardLog::columnFor(const QString& key)
{
    QString out;
    out.reserve(key.size() + 4);
    for (const QChar c : key) {
        if (c.isUpper()) {
            out.append(QLatin1Char('_'));
            out.append(c.toLower());
        } else {
            out.append(c);
        }
    }
    return out;
}

// Invalid and null values and the literal text \"null\" all become an empty string, so callers
// need only one test for a missing field.
QString GlobalCardLog::text(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    const QString t = value.toString();
    return t == QLatin1String("null") ? QString() : t;
}

// Zero-padded and of fixed width, so sorting the text sorts the times. No zone offset is written,
// so the values compare properly only within the same zone.
QString GlobalCardLog::timeText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QString GlobalCardLog::filePath()
{
    return QDir(platform::appFolders().support()).filePath(kFileName);
}

QCoro::Task<void> GlobalCardLog::logEntry(CardLogEntry entry)
{
    // Stamped before the first co_await, so a slow opening doesn't shift the recorded time. A ts
    // supplied by the caller is kept.
    if (text(entry.value(QStringLiteral("ts"))).isEmpty()) {
        entry.insert(QStringLiteral("ts"), nowText());
    }
    const DbResult<DbNothing> opened = co_await openLog();
    if (!opened.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] log failed (ignored): " + opened.error;
        co_return;
    }
    const DbStatement insert = insertFor(entry);
    const QString cutoff = archivedCutoff();
    // Insert and pruning share one job, so no other job on this thread runs between them; a failed
    // insert skips the pruning.
    EngineCall<CardLogOutcome> insertAndPrune = onCardLog([insert, cutoff](SqliteConnection& c) {
        DbResult<CardLogOutcome> done = runOne(c, insert.sql, insert.args);
        return done.ok() ? pruneOn(c, cutoff) : done;
    });
    const DbResult<CardLogOutcome> r = co_await insertAndPrune;
    if (!r.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] log failed (ignored): " + r.error;
        co_return;
    }
    // The number is masked again because insertFor limited only its own copy; `entry` still holds
    // what the caller passed.
    qInfo().noquote() << "[GLOBAL_CARD_LOG] logged " + text(entry.value("status")) + " " +
                             text(entry.value("transactionType")) + " " +
                             text(entry.value("amount")) + " card=" +
                             text(entry.value("cardType")) + " " +
                             maskCardNumber(text(entry.value("maskedPan")));
}

QCoro::Task<void> GlobalCardLog::logAttempt(QString amount, bool approved, QString invoiceNo,
                                            bool isRefund, QVariantMap response,
                                            std::optional<QString> status)
{
    const QVariant root(response);
    const QStringList base = {QStringLiteral("data"), QStringLiteral("data")};
    // The response nests its blocks under two \"data\" levels. A field missing anywhere along the
    // path comes back as an empty string and is logged that way.
    auto host = [&](const char* key) { return text(dig(root, base + QStringList{"host", key})); };
    auto payment = [&](const char* key) {
        return text(dig(root, base + QStringList{"payment", key}));
    };
    auto emv = [&](const char* key) { return text(dig(root, base + QStringList{"emv", key})); };

    CardLogEntry e;
    e.insert("ts", nowText());
    // A given status overrides the approved flag, which allows values other than the two chosen
    // here.
    e.insert("status", status ? *status
                              : (approved ? QStringLiteral("APPROVED") : QStringLiteral("DECLINED")));
    // The type reported in the response takes precedence; isRefund decides only when it is
    // missing.
    QString type = payment("transactionType");
    if (type.isEmpty()) {
        type = isRefund ? QStringLiteral("Refund") : QStringLiteral("Sale");
    }
    e.insert("transactionType", type);
    e.insert("amount", amount);
    e.insert("tipAmount", host("tipAmount"));
    e.insert("surchargeAmount", host("surcharge"));
    // Falls back to the authorised amount. If both are missing the total stays empty, and
    // totalOrAmount later uses the plain amount.
    QString total = host("totalAmount");
    if (total.isEmpty()) {
        total = host("authorizedAmount");
    }
    e.insert("totalAmount", total);
    e.insert("cardType", payment("cardType"));
    e.insert("maskedPan", payment("maskedPan"));
    e.insert("entryMethod", payment("cardAcquisition"));
    e.insert("approvalCode", host("approvalCode"));
    e.insert("tranNo", host("tranNo"));
    e.insert("responseId", host("responseId"));
    e.insert("responseText", host("responseText"));
    e.insert("invoiceNo", invoiceNo);
    e.insert("aid", emv("84"));
    e.insert("tvr", emv("95"));
    e.insert("tsi", emv("9B"));
    e.insert("pinVerified", payment("PinVerified"));
    co_await logEntry(e);
}

QCoro::Task<void> GlobalCardLog::logMoneris(QString amount, QString invoiceNo, QVariantMap receipt,
                                            QString status, QString transactionType)
{
    // `receipt` is the first response of the Moneris verdict; an empty map when there was none.
    const OrderedJson response = OrderedJson::fromVariant(receipt);
    // A null pointer tells the builder that there was no response, which differs from passing an
    // empty object.
    const OrderedJson built = moneris_card_log::entry(amount, invoiceNo,
                                                      receipt.isEmpty() ? nullptr : &response,
                                                      status, transactionType,
                                                      platform::clock().now());
    const CardLogEntry e = built.toVariant().toMap();
    co_await logEntry(e);
    // Only the last four characters of the number go into this line.
    qInfo().noquote() << QStringLiteral("[MONERIS_CARD_LOG] logged ") + status + QLatin1Char(' ') +
                             transactionType + QLatin1Char(' ') + amount + QStringLiteral(" card=") +
                             text(e.value(QStringLiteral("cardType"))) + QStringLiteral(" ****") +
                             text(e.value(QStringLiteral("maskedPan"))).right(4);
}

// Returns the open batch, newest first. A failed read also gives an empty list, told apart only by
// the warning.
QCoro::Task<CardLogEntries> GlobalCardLog::all()
{
    const DbResult<CardLogEntries> r = co_await readEntries(false);
    if (!r.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] read failed: " + r.error;
        co_return CardLogEntries();
    }
    co_return r.value;
}

QCoro::Task<CardLogEntries> GlobalCardLog::archived()
{
    const DbResult<CardLogEntries> r = co_await readEntries(true);
    if (!r.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] archive read failed: " + r.error;
        co_return CardLogEntries();
    }
    co_return r.value;
}

QCoro::Task<std::optional<CardLogEntry>> GlobalCardLog::last()
{
    const DbResult<DbNothing> opened = co_await openLog();
    if (!opened.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] last failed: " + opened.error;
        co_return std::nullopt;
    }
    // Uses the same order as all(), so this is the entry all() would list first, fetched without
    // loading the whole batch.
    const QString newestSql = QStringLiteral(
        "SELECT * FROM card_log WHERE batch_closed_at IS NULL ORDER BY ts DESC, id DESC LIMIT 1");
    EngineCall<CardLogOutcome> select = cardLogStatement(newestSql, QVariantList());
    const DbResult<CardLogOutcome> r = co_await select;
    if (!r.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] last failed: " + r.error;
        co_return std::nullopt;
    }
    if (r.value.rows.isEmpty()) {
        co_return std::nullopt;
    }
    const CardLogEntry newest = entryOf(r.value.rows.first());
    co_return newest;
}

// Sums the open batch only; archived entries don't count. An approved sale with amount 20.00, tip
// 3.00 and total 23.00 adds 23 to saleAmount, 20 to saleBaseAmount and 3 to tipTotal.
QCoro::Task<QVariantMap> GlobalCardLog::totals(std::optional<QDateTime> since)
{
    const CardLogEntries entries = co_await all();
    qint64 saleCount = 0, refundCount = 0, declinedCount = 0;
    double saleAmount = 0, saleBase = 0, tips = 0, surcharges = 0, refundAmount = 0;
    for (const CardLogEntry& e : entries) {
        if (since) {
            const QDateTime at = QDateTime::fromString(text(e.value("ts")), Qt::ISODateWithMs);
            // An entry whose time can't be parsed is counted rather than silently left out.
            if (at.isValid() && at < *since) {
                continue;
            }
        }
        const QString status = text(e.value("status"));
        if (status == QLatin1String("VOIDED")) {
            continue;
        }
        // Whatever is neither VOIDED nor APPROVED counts as declined, including an empty status.
        if (status != QLatin1String("APPROVED")) {
            ++declinedCount;
            continue;
        }
        const double value = numberIn(totalOrAmount(e));
        const QString type = text(e.value("transactionType")).toLower();
        if (type.contains(QLatin1String("refund")) || type.contains(QLatin1String("return"))) {
            ++refundCount;
            // The absolute value makes refunds add up the same whether they were stored with a
            // minus sign or not.
            refundAmount += std::abs(value);
        } else {
            ++saleCount;
            saleAmount += value;
            saleBase += std::abs(numberIn(text(e.value("amount"))));
            tips += numberIn(text(e.value("tipAmount")));
            surcharges += numberIn(text(e.value("surchargeAmount")));
        }
    }
    QVariantMap out;
    out.insert("saleCount", saleCount);
    out.insert("saleAmount", saleAmount);
    out.insert("saleBaseAmount", saleBase);
    out.insert("tipTotal", tips);
    out.insert("surchargeTotal", surcharges);
    out.insert("refundCount", refundCount);
    out.insert("refundAmount", refundAmount);
    out.insert("declinedCount", declinedCount);
    // Counts all entries read, including voided ones and those before `since`, so it can exceed
    // the sum of the three counts.
    out.insert("total", static_cast<qint64>(entries.size()));
    co_return out;
}

// Applies the same status rule as declinedCount in totals, but without a time limit.
QCoro::Task<CardLogEntries> GlobalCardLog::declined()
{
    const CardLogEntries entries = co_await all();
    CardLogEntries out;
    for (const CardLogEntry& e : entries) {
        const QString status = text(e.value("status"));
        if (status != QLatin1String("APPROVED") && status != QLatin1String("VOIDED")) {
            out.append(e);
        }
    }
    co_return out;
}

// Does the opening and the move ahead of time so that the first real call needn't wait. A failure
// here is not final, since the next call opens again.
QCoro::Task<void> GlobalCardLog::warmUp()
{
    const DbResult<DbNothing> opened = co_await openLog();
    if (!opened.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] warmUp failed (ignored): " + opened.error;
    }
}

// Closes the batch: open rows are stamped and so move to the archive, and only the pruning
// afterwards deletes anything.
QCoro::Task<void> GlobalCardLog::clear()
{
    const DbResult<DbNothing> opened = co_await openLog();
    if (!opened.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] clear failed (ignored): " + opened.error;
        co_return;
    }
    // One time for the whole job, so the rows of a batch share the same stamp.
    const QString now = nowText();
    const QString cutoff = archivedCutoff();
    // Holds the number of stamped rows, because the result that comes back is that of pruneOn with
    // its own count.
    auto archivedCount = std::make_shared<int>(0);
    EngineCall<CardLogOutcome> stampAndPrune =
        onCardLog([now, cutoff, archivedCount](SqliteConnection& c) {
            DbResult<CardLogOutcome> stamped = runOne(
                c,
                QStringLiteral(
                    "UPDATE card_log SET batch_closed_at = ? WHERE batch_closed_at IS NULL"),
                {now});
            if (!stamped.ok()) {
                return stamped;
            }
            *archivedCount = stamped.value.changed;
            return pruneOn(c, cutoff);
        });
    const DbResult<CardLogOutcome> r = co_await stampAndPrune;
    if (!r.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] clear failed (ignored): " + r.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[GLOBAL_CARD_LOG] batch closed — %1 entries archived")
                             .arg(*archivedCount);
}

QCoro::Task<bool> GlobalCardLog::markVoided(QString amount, QString requestId, QString tranNo,
                                            QString responseId)
{
    // Only the open batch is searched, so a sale from a closed batch can't be marked.
    const DbResult<CardLogEntries> read = co_await readEntries(false);
    if (!read.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] markVoided failed (ignored): " + read.error;
        co_return false;
    }
    // Points into read.value, which lives in the coroutine frame and so survives the co_await
    // below.
    const CardLogEntry* match = voidedSaleIn(read.value, amount, requestId, tranNo, responseId);
    if (!match) {
        qInfo().noquote() << "[GLOBAL_CARD_LOG] markVoided: no matching sale (tranNo=" + tranNo +
                                 " responseId=" + responseId + " requestId=" + requestId +
                                 " amount=" + amount + ")";
        co_return false;
    }
    const QVariant id = match->value(QStringLiteral("id"));
    const QString label =
        totalOrAmount(*match) + QStringLiteral(" tranNo=") + text(match->value(QStringLiteral("tranNo")));
    const QString now = nowText();
    // The amounts stay as they were; the new status alone takes the sale out of totals and of
    // later void matching. Addressing the row by id leaves other sales of the same amount
    // untouched.
    const QString voidSql =
        QStringLiteral("UPDATE card_log SET status = 'VOIDED', voided_ts = ? WHERE id = ?");
    EngineCall<CardLogOutcome> update = cardLogStatement(voidSql, QVariantList{now, id});
    const DbResult<CardLogOutcome> r = co_await update;
    if (!r.ok()) {
        qWarning().noquote() << "[GLOBAL_CARD_LOG] markVoided failed (ignored): " + r.error;
        co_return false;
    }
    qInfo().noquote() << "[GLOBAL_CARD_LOG] marked VOIDED " + label;
    co_return true;
}
