/*
 * Turns JSON rows of contacts, products and variations into SQL statements and runs them through a
 * CompletenessStore. A writer keys the rows by id, asks the store which ids exist, maps each
 * object to columns and queues an UPDATE or an INSERT. The queue, a Flush, sends chunks in order:
 * one chunk runs in the store while the next is built, and the last is awaited before the counts
 * are returned. The existence lookups come before the first write, because they decide the kind of
 * each statement. Pruning works the other way round, removing or marking stored rows whose ids are
 * not in a given set. Long loops yield to the event loop so that the calling thread stays
 * responsive.
 */
#include "services/master_rows.h"

#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "functions/sync_values.h"
#include "helpers/event_loop_yield.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>

namespace {

using syncvalues::asInt;

// A value that asInt cannot read becomes an invalid QVariant instead of 0, so a bad id cannot pass
// for a real one.
QVariant intOrNull(const QJsonValue& v)
{
    const std::optional<qint64> i = asInt(v);
    return i ? QVariant(*i) : QVariant();
}

// A value without a text form gives an empty string, not an invalid QVariant. The column makers
// rely on this when they test the result with isEmpty().
QVariant plainText(const QJsonValue& v)
{
    return QVariant(syncvalues::textForm(v).value_or(QString()));
}

// Missing, null, blank and the literal text "null" all count as no value. The comparison is
// case-sensitive, so "NULL" is treated as real text.
bool blankOrNullText(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined()) {
        return true;
    }
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        return t.isEmpty() || t == QLatin1String("null");
    }
    return false;
}

// Whole numbers are tried before doubles so that large integers keep all their digits. For example
// " 12 " gives the integer 12, "12.5" gives the double 12.5, and "abc" is kept as text instead of
// being dropped.
QVariant numberOrNull(const QJsonValue& v)
{
    if (blankOrNullText(v)) {
        return QVariant();
    }
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        bool ok = false;
        const qint64 i = t.toLongLong(&ok);
        if (ok) {
            return QVariant(i);
        }
        const double d = t.toDouble(&ok);
        return ok ? QVariant(d) : QVariant(t);
    }
    return syncvalues::asIs(v);
}

// Gives three outcomes: null for no value, 1 for true or for text reading "1" or "true" in any
// case, and 0 for the rest. The text "yes" therefore gives 0.
QVariant flagOrNull(const QJsonValue& v)
{
    if (blankOrNullText(v)) {
        return QVariant();
    }
    if (v.isBool()) {
        return QVariant(qint64(v.toBool() ? 1 : 0));
    }
    const QString t = syncvalues::textForm(v).value_or(QString()).trimmed().toLower();
    return QVariant(qint64(t == QLatin1String("1") || t == QLatin1String("true") ? 1 : 0));
}

// Two overloads exist so that the generic lambdas in the column makers can take a QString from a
// loop as well as a plain literal. An absent key gives an undefined value, which the converters
// handle.
QJsonValue fieldOf(const QJsonObject& o, const QString& key)
{
    return o.value(key);
}

QJsonValue fieldOf(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key));
}

QVariant received(const QJsonValue& v)
{
    return syncvalues::asIs(v);
}

// The fallback replaces just a missing or null value. An empty string or a 0 that was sent is a
// value and goes through asIs.
QVariant receivedOr(const QJsonValue& v, qint64 fallback)
{
    if (v.isNull() || v.isUndefined()) {
        return QVariant(fallback);
    }
    return syncvalues::asIs(v);
}

QVariant stamp(const QJsonValue& v)
{
    return QVariant(syncvalues::localStamp(v));
}

// The fallback applies when there is no object at all. An object whose id is not an integer gives
// null instead: with fallback 1, {"id": 5} gives 5, a missing value gives 1, and {} gives null.
QVariant idOfObject(const QJsonValue& v, qint64 fallback)
{
    if (v.isObject()) {
        return intOrNull(v.toObject().value(QStringLiteral("id")));
    }
    return QVariant(fallback);
}

// The first element of a list member when it is an object with an integer id.
std::optional<QJsonObject> firstWithId(const QJsonObject& o, const QString& key)
{
    // An absent key yields an undefined value, which is not an array, so it ends here too.
    const QJsonValue list = o.value(key);
    if (!list.isArray() || list.toArray().isEmpty()) {
        return std::nullopt;
    }
    // If the first element is unusable the result is empty; later elements are not tried in its
    // place.
    const QJsonValue first = list.toArray().first();
    if (!first.isObject() || !asInt(first.toObject().value(QStringLiteral("id")))) {
        return std::nullopt;
    }
    return first.toObject();
}

// Two parallel lists: ids[i] is the id of objects[i]. Code that adds to or filters one must do the
// same to the other, since the writers index both with one counter.
struct Keyed {
    QList<qint64> ids;
    QList<QJsonObject> objects;
};

// Rows by id: objects with an integer id of the business (or of none), a later one replacing an
// earlier one in its place. Lets the event loop run every few thousand rows.
QCoro::Task<Keyed> rowsById(QList<QJsonValue> rows, QString idKey, qint64 businessId)
{
    Keyed out;
    // Maps an id to its position in the two output lists, so a repeated id is found without a
    // search.
    QHash<qint64, qsizetype> at;
    at.reserve(rows.size());
    qsizetype seen = 0;
    for (const QJsonValue& v : std::as_const(rows)) {
        // Counts skipped rows as well, so a long run of unusable rows still gives the event loop
        // its turns.
        if (++seen % 4000 == 0) {
            co_await EventLoopYield{};
        }
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject o = v.toObject();
        // The key is chosen by presence, not by whether its value is usable. A row with
        // "variation_id": null is dropped even if its "id" is valid; variationColumns picks its id
        // by the same rule.
        const std::optional<qint64> id =
            asInt(o.contains(idKey) ? o.value(idKey) : o.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        // A row is refused just when it names another business. A row without an integer
        // business_id passes, and a businessId below 1 turns the test off.
        const std::optional<qint64> owner = asInt(o.value(QStringLiteral("business_id")));
        if (businessId >= 1 && owner && *owner != businessId) {
            continue;
        }
        // Rows with ids 7, 9, 7 give ids 7, 9, with the third row's object in the first place.
        // Uniqueness matters because existence is looked up once before writing: two rows with the
        // same new id would both become INSERTs.
        const auto found = at.constFind(*id);
        if (found != at.constEnd()) {
            out.objects[*found] = o;
            continue;
        }
        at.insert(*id, out.ids.size());
        out.ids.append(*id);
        out.objects.append(o);
    }
    co_return out;
}

// Gives "?, ?, ?" for 3 and an empty string for 0. The caller must bind exactly n values in the
// same order.
QString placeholders(qsizetype n)
{
    QString s;
    s.reserve(int(n) * 3);
    for (qsizetype i = 0; i < n; ++i) {
        s += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    }
    return s;
}

// The ids found in the table, and among them those flagged offline. The second set stays empty
// unless the lookup was asked for the is_offline column.
struct Existing {
    QSet<qint64> present;
    QSet<qint64> offline;
};

// Looks the ids up in slices of at most kIdChunk, which bounds the number of bound values in one
// statement. If the slice were 500, 1,200 ids would make lookups of 500, 500 and 200. An empty id
// list runs no query and gives two empty sets.
QCoro::Task<DbResult<Existing>> existingRows(CompletenessStore& store, QString table,
                                             QList<qint64> ids, bool offlineColumn)
{
    Existing out;
    for (qsizetype from = 0; from < ids.size(); from += MasterRows::kIdChunk) {
        const qsizetype n = std::min<qsizetype>(MasterRows::kIdChunk, ids.size() - from);
        QVariantList values;
        values.reserve(n);
        for (qsizetype i = from; i < from + n; ++i) {
            values.append(ids.at(i));
        }
        // The table name is spliced into the text because SQL cannot bind an identifier; the
        // callers here pass fixed names. The ids themselves are bound.
        const QString sql = QStringLiteral("SELECT id%1 FROM %2 WHERE id IN (%3)")
                                .arg(offlineColumn ? QStringLiteral(", is_offline") : QString(),
                                     table, placeholders(n));
        const DbResult<DbRows> r = co_await store.rows(sql, values);
        // An error text counts as a failure even without the failed flag. Going on with a partial
        // answer would make stored ids look new and turn their updates into inserts.
        if (r.failed || !r.error.isEmpty()) {
            co_return DbResult<Existing>::failure(r.error);
        }
        for (const DbRow& row : r.value) {
            const qint64 id = row.value(QStringLiteral("id")).toLongLong();
            out.present.insert(id);
            // Compared as text, so the integer 1 and the text "1" both match, while a NULL gives
            // an empty string and does not.
            if (offlineColumn &&
                row.value(QStringLiteral("is_offline")).toString() == QLatin1String("1")) {
                out.offline.insert(id);
            }
        }
    }
    co_return DbResult<Existing>::success(out);
}

// Names and placeholders follow the order of cols. insertValues walks the same list in the same
// order, which is what pairs each value with its column.
QString insertText(const QString& table, const MasterColumns& cols)
{
    QStringList names;
    for (const auto& column : cols) {
        names << column.first;
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, names.join(QStringLiteral(", ")), placeholders(names.size()));
}

// The values leave `cols`, which is spent afterwards.
QVariantList insertValues(MasterColumns& cols)
{
    QVariantList values;
    values.reserve(cols.size());
    for (auto& column : cols) {
        values << std::move(column.second);
    }
    return values;
}

// Every column but `id` and `keep`, then the id for the WHERE.
QString updateText(const QString& table, const MasterColumns& cols, const QStringList& keep)
{
    // updateValues must skip exactly the same columns, or the values would shift to the wrong
    // names. With columns id, name and image and keep holding image, the text is "SET name = ?
    // WHERE id = ?" and the values are name, then id.
    QStringList sets;
    for (const auto& column : cols) {
        if (column.first != QLatin1String("id") && !keep.contains(column.first)) {
            sets << column.first + QStringLiteral(" = ?");
        }
    }
    return QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
        .arg(table, sets.join(QStringLiteral(", ")));
}

QVariantList updateValues(MasterColumns& cols, const QStringList& keep)
{
    QVariantList values;
    values.reserve(cols.size());
    // Held back until the loop ends, because the id's placeholder stands last in the UPDATE
    // although id comes first in the column lists.
    QVariant id;
    for (auto& [name, value] : cols) {
        if (name == QLatin1String("id")) {
            id = std::move(value);
        } else if (!keep.contains(name)) {
            values << std::move(value);
        }
    }
    values << id;
    return values;
}

// The chunk the store is running while the next one is being made.
struct InFlight {
    // True from just before the chunk is handed over until its result is stored. It says nothing
    // about whether that result has been counted; size does that.
    bool running = false;
    // Stays above zero until settle has counted the chunk, so zero means there is nothing to
    // count.
    qsizetype size = 0;
    DbResult<int> result;
    // Room for one waiter. A second coroutine waiting on the same flight would overwrite the
    // first, which would then not be resumed.
    std::coroutine_handle<> waiter;
};

// Lets a coroutine sleep until runChunk ends. It shares ownership of the flight, so the state
// outlives whichever side finishes first.
class InFlightAwaiter {
public:
    explicit InFlightAwaiter(std::shared_ptr<InFlight> f) : m_flight(std::move(f)) {}
    // With no chunk running, including before the first is sent, the coroutine goes on without
    // suspending, so nobody has to wake it.
    bool await_ready() const noexcept { return !m_flight->running; }
    void await_suspend(std::coroutine_handle<> h) { m_flight->waiter = h; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<InFlight> m_flight;
};

// Takes the chunk and the flight by value because it runs detached from sendChunk and must own
// both across its wait. The store is a bare pointer and has to live until the batch ends; the
// writers wait for their last chunk before reporting success.
QCoro::Task<void> runChunk(CompletenessStore* store, QList<DbStatement> chunk,
                           std::shared_ptr<InFlight> flight)
{
    const DbResult<int> r = co_await store->batch(chunk);
    // The result is stored and running cleared before the waiter is resumed, since settle reads
    // the result as soon as it wakes.
    flight->result = r;
    flight->running = false;
    if (flight->waiter) {
        // The slot is emptied before resuming, because the resumed writer can go on to send
        // another chunk and register a new waiter here. Clearing it afterwards could erase that
        // one and leave the writer asleep.
        std::coroutine_handle<> h = flight->waiter;
        flight->waiter = {};
        h.resume();
    }
}

// Statements gathered and sent in chunks: one chunk runs while the next is made; failures summed.
struct Flush {
    // Used in the log line of settle to say which kind of row failed.
    QString label;
    QList<DbStatement> pending;
    // Both counters cover settled chunks, not those still pending or running, so they are final
    // only after the last settle.
    int issued = 0;
    int failed = 0;
    std::shared_ptr<InFlight> flight = std::make_shared<InFlight>();
};

// Waits for the chunk in flight and counts it; its store failure, if any.
QCoro::Task<DbResult<DbNothing>> settle(Flush& f)
{
    InFlightAwaiter done(f.flight);
    co_await done;
    // Either no chunk was sent or the last one is already counted, so a repeated settle adds
    // nothing.
    if (f.flight->size == 0) {
        co_return DbResult<DbNothing>::success();
    }
    const qsizetype size = f.flight->size;
    const DbResult<int> r = f.flight->result;
    // Marks the chunk as counted before the result is examined, so neither success nor failure can
    // be counted twice.
    f.flight->size = 0;
    // Two kinds of failure part here. If the batch as a whole failed, the writer stops with the
    // store's error; if single statements failed, r.value holds how many, and the write continues
    // after adding and logging them.
    if (r.failed) {
        co_return DbResult<DbNothing>::failure(r.error);
    }
    f.issued += int(size);
    f.failed += r.value;
    if (r.value > 0) {
        qWarning().noquote() << QStringLiteral(
                                    "⚠️ [Completeness] %1: %2 of %3 row(s) could not be stored")
                                    .arg(f.label)
                                    .arg(r.value)
                                    .arg(size);
    }
    co_return DbResult<DbNothing>::success();
}

// Sends the pending statements once the chunk before them has run; with `last`, waits for them.
QCoro::Task<DbResult<DbNothing>> sendChunk(CompletenessStore& store, Flush& f, bool last)
{
    // Waiting first keeps at most one chunk in the store and preserves the order of statements
    // across chunks. If that earlier chunk failed, the pending statements are not sent.
    const DbResult<DbNothing> before = co_await settle(f);
    if (before.failed) {
        co_return before;
    }
    if (!f.pending.isEmpty()) {
        QList<DbStatement> chunk;
        // The swap hands the statements over without copying them and leaves pending empty for the
        // next chunk.
        chunk.swap(f.pending);
        // Both fields must be set before the chunk starts, because runChunk may finish before
        // safeRun returns. Set afterwards, running would stay true for a chunk that is already
        // done, and the next settle would wait forever.
        f.flight->running = true;
        f.flight->size = chunk.size();
        // The lambda captures this pointer, the chunk and the shared flight by value, so the
        // detached work holds no reference to the Flush or to this coroutine's frame.
        CompletenessStore* target = &store;
        std::shared_ptr<InFlight> flight = f.flight;
        diagnostics::safeRun([target, chunk, flight] { return runChunk(target, chunk, flight); });
    }
    // Waits for the chunk just started. If nothing was pending, the first settle has already
    // counted the previous one and this returns at once.
    if (last) {
        const DbResult<DbNothing> after = co_await settle(f);
        co_return after;
    }
    co_await EventLoopYield{};
    co_return DbResult<DbNothing>::success();
}

// Moves the statement out of st, so the caller must not use it again. A full queue triggers a
// send, which first waits for the previous chunk; at most one chunk runs while up to kChunk
// statements gather. A failure returned here may belong to an earlier chunk.
QCoro::Task<DbResult<DbNothing>> addStatement(CompletenessStore& store, Flush& f, DbStatement& st)
{
    f.pending.append(std::move(st));
    if (f.pending.size() < MasterRows::kChunk) {
        // Making statements is the UI thread's work: the event loop gets a turn every so often.
        if (f.pending.size() % 250 == 0) {
            co_await EventLoopYield{};
        }
        co_return DbResult<DbNothing>::success();
    }
    const DbResult<DbNothing> r = co_await sendChunk(store, f, false);
    co_return r;
}

using ColumnsOf = MasterColumns (*)(const QJsonObject&);

// One upsert per object: an update for an id already present (keeping `keep`), else an insert.
// The two statement texts are made from the first row that needs each.
QCoro::Task<DbResult<DbNothing>> upsertEach(CompletenessStore& store, Flush& f, QString table,
                                            QList<QJsonObject> objects, QList<qint64> ids,
                                            QSet<qint64> present, ColumnsOf columns,
                                            QStringList keep)
{
    // Both texts are reused for later rows, so the column function must give the same columns in
    // the same order for each object. The column makers meet this by appending a fallback or null
    // for missing fields instead of leaving the column out.
    QString insertSql;
    QString updateSql;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        MasterColumns cols = columns(objects.at(i));
        // Judged by the lookup made before writing began, not by what this loop has queued since.
        const bool known = present.contains(ids.at(i));
        QString& sql = known ? updateSql : insertSql;
        if (sql.isEmpty()) {
            sql = known ? updateText(table, cols, keep) : insertText(table, cols);
        }
        // Takes the values out of cols, so the statement text, which needs just the names, is
        // chosen first.
        DbStatement st{sql, known ? updateValues(cols, keep) : insertValues(cols)};
        const auto added = co_await addStatement(store, f, st);
        if (added.failed) {
            co_return added;
        }
    }
    co_return DbResult<DbNothing>::success();
}

DbResult<MasterWriteResult> finished(const Flush& f, const QList<qint64>& ids, int keptOffline)
{
    MasterWriteResult out;
    out.ids = ids;
    // Counts statements, not rows of the main table. Ten products with ten child rows and one
    // failed statement give 19 stored and 1 failed; the modifier link statements are counted as
    // well.
    out.stored = f.issued - f.failed;
    out.failed = f.failed;
    out.keptOffline = keptOffline;
    return DbResult<MasterWriteResult>::success(out);
}

// The first element of each parent's `key` list that is an object with an integer id (only the
// first is written), with those ids.
QCoro::Task<Keyed> firstChildren(QList<QJsonObject> parents, QString key)
{
    // A parent without a usable child adds nothing, so positions here do not match those of the
    // parents. The two lists still match each other.
    Keyed out;
    qsizetype walked = 0;
    for (const QJsonObject& parent : std::as_const(parents)) {
        if (++walked % 4000 == 0) {
            co_await EventLoopYield{};
        }
        if (const std::optional<QJsonObject> child = firstWithId(parent, key)) {
            out.objects.append(*child);
            // firstWithId has already checked that the id is an integer, so the optional holds a
            // value.
            out.ids.append(*asInt(child->value(QStringLiteral("id"))));
        }
    }
    co_return out;
}

// Sends what is left, waits for it, and gives the writer's result.
QCoro::Task<DbResult<MasterWriteResult>> finishWrite(CompletenessStore& store, Flush& f,
                                                     QList<qint64> ids, int keptOffline)
{
    // Covers both the chunk still running and the remainder, so the counters are final when the
    // result is made.
    const auto last = co_await sendChunk(store, f, true);
    if (last.failed) {
        co_return DbResult<MasterWriteResult>::failure(last.error);
    }
    co_return finished(f, ids, keptOffline);
}

// Accepts three spellings of "not deleted", because variationColumns stores the text "null" and
// contactColumns stores an empty string. The outer brackets let callers join it with AND. With
// alias v, each column reads v.deleted_at.
QString liveTest(const QString& alias = QString())
{
    const QString c =
        alias.isEmpty() ? QStringLiteral("deleted_at") : alias + QStringLiteral(".deleted_at");
    return QStringLiteral("(%1 IS NULL OR %1 IN ('', 'null'))").arg(c);
}

} // namespace

// The result is spliced into SQL by prune, so it must be the real table name. A value outside the
// three cases gives an empty string.
QString masterTableName(MasterTable table)
{
    switch (table) {
    case MasterTable::contacts:
        return QStringLiteral("contacts");
    case MasterTable::products:
        return QStringLiteral("products");
    case MasterTable::variations:
        return QStringLiteral("variations");
    }
    return QString();
}

// ---- LocalDbCompletenessStore ----

QCoro::Task<DbResult<DbRows>> LocalDbCompletenessStore::rows(QString statement, QVariantList values)
{
    // The database is opened first, and a failure to open is returned with its own error instead
    // of running the query.
    const auto open = co_await m_db.getDB();
    if (open.failed) {
        co_return DbResult<DbRows>::failure(open.error);
    }
    const DbResult<DbRows> r = co_await m_db.getDataTable(statement, values);
    co_return r;
}

// Serves UPDATE and DELETE as well, despite the name of the call below: prune sends both through
// it. The value that call returns is dropped and just success or failure is passed on.
QCoro::Task<DbResult<DbNothing>> LocalDbCompletenessStore::exec(QString statement,
                                                                QVariantList values)
{
    const auto open = co_await m_db.getDB();
    if (open.failed) {
        co_return DbResult<DbNothing>::failure(open.error);
    }
    const auto r = co_await m_db.insertToDB(statement, values);
    if (r.failed) {
        co_return DbResult<DbNothing>::failure(r.error);
    }
    co_return DbResult<DbNothing>::success();
}

// The number in a successful result is read by settle as the count of statements that failed, so 0
// means the whole chunk was stored.
QCoro::Task<DbResult<int>> LocalDbCompletenessStore::batch(QList<DbStatement> statements)
{
    const auto open = co_await m_db.getDB();
    if (open.failed) {
        co_return DbResult<int>::failure(open.error);
    }
    const DbResult<int> r = co_await m_db.insertBatch(statements);
    co_return r;
}

// ---- column maps ----

MasterColumns MasterRows::productColumns(const QJsonObject& p)
{
    // A generic lambda, so one name serves both fieldOf overloads. It refers to p and must not
    // outlive this call.
    const auto v = [&p](const auto& key) { return fieldOf(p, key); };
    MasterColumns c;
    c.reserve(40);
    c.append({QStringLiteral("id"), intOrNull(v("id"))});
    c.append({QStringLiteral("business_id"), intOrNull(v("business_id"))});
    for (const QString& k : {QStringLiteral("sku"), QStringLiteral("name"), QStringLiteral("type"),
                             QStringLiteral("food_type")}) {
        c.append({k, plainText(v(k))});
    }
    // A product without a unit object gets unit 1, while a missing category or product_tax gives
    // 0.
    c.append({QStringLiteral("unit_id"), idOfObject(v("unit"), 1)});
    c.append({QStringLiteral("brand_id"), received(v("brand_id"))});
    c.append({QStringLiteral("category_id"), idOfObject(v("category"), 0)});
    c.append({QStringLiteral("sub_category_id"), received(v("sub_category_id"))});
    c.append({QStringLiteral("tax"), idOfObject(v("product_tax"), 0)});
    c.append({QStringLiteral("tax_type"), plainText(v("tax_type"))});
    for (const QString& k : {QStringLiteral("warranty_id"), QStringLiteral("not_for_selling"),
                             QStringLiteral("is_inactive")}) {
        c.append({k, received(v(k))});
    }
    for (const QString& k : {QStringLiteral("product_discount"), QStringLiteral("color"),
                             QStringLiteral("font_color")}) {
        c.append({k, plainText(v(k))});
    }
    for (const QString& k : {QStringLiteral("is_double_size"), QStringLiteral("btn_font_size"),
                             QStringLiteral("is_bold"), QStringLiteral("enable_weight")}) {
        c.append({k, receivedOr(v(k), 0)});
    }
    // Goes through syncFlag, unlike the neighbouring columns, which keep the received value, and
    // is stored as a 64-bit integer.
    c.append({QStringLiteral("enable_stock"), qint64(syncFlag(v("enable_stock")))});
    c.append({QStringLiteral("qsr_sort_order"), receivedOr(v("qsr_sort_order"), 0)});
    c.append({QStringLiteral("tax_category_id"), received(v("tax_category_id"))});
    c.append({QStringLiteral("enable_sr_no"), receivedOr(v("enable_sr_no"), 0)});
    for (const QString& k : {QStringLiteral("lead_time_days"), QStringLiteral("alert_quantity"),
                             QStringLiteral("reorder_quantity")}) {
        c.append({k, received(v(k))});
    }
    for (const QString& k :
         {QStringLiteral("product_description"), QStringLiteral("product_custom_field1"),
          QStringLiteral("product_custom_field2"), QStringLiteral("product_custom_field3"),
          QStringLiteral("product_custom_field4"), QStringLiteral("image")}) {
        c.append({k, plainText(v(k))});
    }
    c.append({QStringLiteral("updated_at"), stamp(v("updated_at"))});
    return c;
}

// Takes these values without fallbacks. The caller passes objects from firstChildren, so the id is
// known to be an integer, while product_id may still come out null.
MasterColumns MasterRows::productVariationColumns(const QJsonObject& pv)
{
    return {{QStringLiteral("id"), intOrNull(pv.value(QStringLiteral("id")))},
            {QStringLiteral("name"), plainText(pv.value(QStringLiteral("name")))},
            {QStringLiteral("product_id"), intOrNull(pv.value(QStringLiteral("product_id")))},
            {QStringLiteral("is_dummy"), received(pv.value(QStringLiteral("is_dummy")))},
            {QStringLiteral("updated_at"), stamp(pv.value(QStringLiteral("updated_at")))}};
}

MasterColumns MasterRows::variationColumns(const QJsonObject& o)
{
    const auto v = [&o](const auto& key) { return fieldOf(o, key); };
    MasterColumns c;
    c.reserve(21);
    // Must choose the id as rowsById does with the key variation_id. Otherwise the row written
    // could differ from the id whose existence was looked up.
    const QJsonValue id = o.contains(QStringLiteral("variation_id")) ? v("variation_id") : v("id");
    c.append({QStringLiteral("id"), intOrNull(id)});
    // Again decided by presence: with "variation_name": null and "name": "Large", the name is
    // empty at this point and becomes "Default" below.
    QString name = o.contains(QStringLiteral("variation_name"))
                       ? plainText(v("variation_name")).toString()
                       : plainText(v("name")).toString();
    if (name.isEmpty()) {
        name = QStringLiteral("Default");
    }
    c.append({QStringLiteral("name"), name});
    c.append({QStringLiteral("product_id"), intOrNull(v("product_id"))});
    c.append({QStringLiteral("sub_sku"), plainText(v("sub_sku"))});
    c.append({QStringLiteral("product_variation_id"), intOrNull(v("product_variation_id"))});
    for (const QString& k :
         {QStringLiteral("food_type"), QStringLiteral("default_sell_price"),
          QStringLiteral("sell_price_inc_tax"), QStringLiteral("default_purchase_price"),
          QStringLiteral("dpp_inc_tax")}) {
        c.append({k, received(v(k))});
    }
    for (const QString& k : {QStringLiteral("qsr_grid_row"), QStringLiteral("qsr_grid_col")}) {
        // A missing or null position becomes -1, so it stays distinct from a received 0.
        c.append({k, receivedOr(v(k), -1)});
    }
    for (const QString& k : {QStringLiteral("color"), QStringLiteral("font_color")}) {
        c.append({k, plainText(v(k))});
    }
    for (const QString& k : {QStringLiteral("is_double_size"), QStringLiteral("btn_font_size"),
                             QStringLiteral("is_bold")}) {
        // These fall back to -1 here, whereas productColumns falls back to 0 for the same names.
        c.append({k, receivedOr(v(k), -1)});
    }
    c.append({QStringLiteral("ask_quantity"), receivedOr(v("ask_quantity"), 0)});
    QString deleted = plainText(v("deleted_at")).toString();
    // A row that is not deleted stores the text "null", one of the forms liveTest accepts.
    // Changing this value means changing that test too.
    c.append({QStringLiteral("deleted_at"), deleted.isEmpty() ? QStringLiteral("null") : deleted});
    c.append({QStringLiteral("updated_at"), stamp(v("updated_at"))});
    return c;
}

// The ids become null when they are not integers; the quantity is forced to a number, so it is
// stored as text with two decimals whatever was received.
MasterColumns MasterRows::stockColumns(const QJsonObject& o)
{
    MasterColumns c;
    for (const QString& k : {QStringLiteral("id"), QStringLiteral("product_id"),
                             QStringLiteral("product_variation_id"), QStringLiteral("variation_id"),
                             QStringLiteral("location_id")}) {
        c.append({k, intOrNull(o.value(k))});
    }
    bool ok = false;
    double qty = syncvalues::textForm(o.value(QStringLiteral("qty_available")))
                     .value_or(QString())
                     .trimmed()
                     .toDouble(&ok);
    if (!ok || !std::isfinite(qty)) {
        qty = 0;
    }
    c.append({QStringLiteral("qty_available"), QString::number(qty, 'f', 2)});
    c.append({QStringLiteral("updated_at"), stamp(o.value(QStringLiteral("updated_at")))});
    return c;
}

// Leaves is_offline out of the columns, so an update from the server does not touch that flag.
MasterColumns MasterRows::contactColumns(const QJsonObject& o)
{
    const auto v = [&o](const auto& key) { return fieldOf(o, key); };
    MasterColumns c;
    c.reserve(37);
    c.append({QStringLiteral("id"), intOrNull(v("id"))});
    c.append({QStringLiteral("business_id"), intOrNull(v("business_id"))});
    for (const QString& k :
         {QStringLiteral("type"), QStringLiteral("name"), QStringLiteral("supplier_business_name"),
          QStringLiteral("prefix"), QStringLiteral("first_name"), QStringLiteral("middle_name"),
          QStringLiteral("last_name")}) {
        c.append({k, plainText(v(k))});
    }
    // No value stays null here, so a contact without a limit is distinct from one whose limit is
    // 0.
    c.append({QStringLiteral("credit_limit"), numberOrNull(v("credit_limit"))});
    for (const QString& k : {QStringLiteral("email"), QStringLiteral("contact_id"),
                             QStringLiteral("contact_status"), QStringLiteral("tax_number")}) {
        c.append({k, plainText(v(k))});
    }
    c.append({QStringLiteral("is_company"), flagOrNull(v("is_company"))});
    for (const QString& k : {QStringLiteral("gst_number"), QStringLiteral("pst_number")}) {
        c.append({k, plainText(v(k))});
    }
    c.append({QStringLiteral("pst_exempt"), flagOrNull(v("pst_exempt"))});
    for (const QString& k :
         {QStringLiteral("city"), QStringLiteral("state"), QStringLiteral("country"),
          QStringLiteral("country_code"), QStringLiteral("address_line_1"),
          QStringLiteral("address_line_2"), QStringLiteral("zip_code"),
          QStringLiteral("shipping_address"), QStringLiteral("mobile")}) {
        c.append({k, plainText(v(k))});
    }
    for (const QString& k : {QStringLiteral("total_rp"), QStringLiteral("customer_group_id"),
                             QStringLiteral("pay_term_number")}) {
        c.append({k, numberOrNull(v(k))});
    }
    for (const QString& k : {QStringLiteral("pay_term_type"), QStringLiteral("dob")}) {
        c.append({k, plainText(v(k))});
    }
    for (const QString& k : {QStringLiteral("is_default"), QStringLiteral("balance")}) {
        // For these two, no value means 0 instead of null, unlike the other numeric columns.
        const QVariant n = numberOrNull(v(k));
        c.append({k, n.isNull() ? QVariant(qint64(0)) : n});
    }
    // A live contact gets an empty string here, not the text "null" used for variations; liveTest
    // covers both.
    c.append({QStringLiteral("deleted_at"), plainText(v("deleted_at"))});
    c.append({QStringLiteral("updated_at"), stamp(v("updated_at"))});
    return c;
}

// ---- writers ----

QCoro::Task<DbResult<MasterWriteResult>> MasterRows::write(CompletenessStore& store,
                                                           MasterTable table,
                                                           QList<QJsonValue> rows,
                                                           qint64 businessId)
{
    switch (table) {
    case MasterTable::contacts: {
        const auto r = co_await contacts(store, rows, businessId);
        co_return r;
    }
    case MasterTable::products: {
        const auto r = co_await products(store, rows, businessId);
        co_return r;
    }
    case MasterTable::variations: {
        const auto r = co_await variations(store, rows, businessId);
        co_return r;
    }
    }
    // Reached when table holds a value outside the three cases; the caller gets a failure instead
    // of an empty success.
    co_return DbResult<MasterWriteResult>::failure(QStringLiteral("unknown master table"));
}

QCoro::Task<DbResult<MasterWriteResult>>
MasterRows::products(CompletenessStore& store, QList<QJsonValue> rows, qint64 businessId)
{
    const QString idKey = QStringLiteral("id");
    const Keyed keyed = co_await rowsById(rows, idKey, businessId);
    // Releases this coroutine's hold on the raw rows; the accepted objects live on in keyed.
    rows.clear();
    const QString productsTable = QStringLiteral("products");
    const auto existing = co_await existingRows(store, productsTable, keyed.ids, false);
    if (existing.failed) {
        co_return DbResult<MasterWriteResult>::failure(existing.error);
    }
    const QString pvKey = QStringLiteral("product_variations");
    const Keyed pvs = co_await firstChildren(keyed.objects, pvKey);
    const QString pvTable = QStringLiteral("product_variations");
    // Looked up before any statement is queued, so a failed lookup leaves the database as it was.
    const auto pvExisting = co_await existingRows(store, pvTable, pvs.ids, false);
    if (pvExisting.failed) {
        co_return DbResult<MasterWriteResult>::failure(pvExisting.error);
    }
    // One queue serves products, their child rows and the modifier links, so statements reach the
    // store in that order and their failures add up in one count.
    Flush f{QStringLiteral("product"), {}, 0, 0};
    // An update leaves the stored image alone; the received image is written just when the product
    // is inserted.
    const QStringList keepImage{QStringLiteral("image")};
    const QStringList keepNothing;
    const auto productsDone =
        co_await upsertEach(store, f, productsTable, keyed.objects, keyed.ids,
                            existing.value.present, &productColumns, keepImage);
    if (productsDone.failed) {
        co_return DbResult<MasterWriteResult>::failure(productsDone.error);
    }
    const auto pvsDone =
        co_await upsertEach(store, f, pvTable, pvs.objects, pvs.ids, pvExisting.value.present,
                            &productVariationColumns, keepNothing);
    if (pvsDone.failed) {
        co_return DbResult<MasterWriteResult>::failure(pvsDone.error);
    }
    for (qsizetype i = 0; i < keyed.objects.size(); ++i) {
        if ((i + 1) % 4000 == 0) {
            co_await EventLoopYield{};
        }
        const QJsonValue modifiers = keyed.objects.at(i).value(QStringLiteral("modifiers"));
        // A missing or empty list leaves the stored links unchanged. A non-empty one replaces
        // them.
        if (!modifiers.isArray() || modifiers.toArray().isEmpty()) {
            continue;
        }
        const qint64 productId = keyed.ids.at(i);
        // The DELETE goes first in the queue. Even if a chunk boundary falls among these
        // statements, chunks run one after another, so the old links are gone before the new ones
        // arrive.
        QList<DbStatement> links{
            {QStringLiteral("DELETE FROM res_product_modifier_sets WHERE product_id = ?"),
             {productId}}};
        // The list holds groups, which hold entries. For product 5, [[{"product_id": 8},
        // {"product_id": 9}]] gives the DELETE for 5, then the pairs (5, 8) and (5, 9). Misshapen
        // groups and entries are skipped, but the DELETE is sent all the same.
        for (const QJsonValue& group : modifiers.toArray()) {
            if (!group.isArray()) {
                continue;
            }
            for (const QJsonValue& m : group.toArray()) {
                // toObject() gives an empty object for a value of another kind, so this read can
                // come before the isObject() test.
                const QJsonValue set = m.toObject().value(QStringLiteral("product_id"));
                if (!m.isObject() || set.isNull() || set.isUndefined()) {
                    continue;
                }
                links.append({QStringLiteral("INSERT INTO res_product_modifier_sets (product_id, "
                                             "modifier_set_id) VALUES (?, ?)"),
                              {productId, syncvalues::asIs(set)}});
            }
        }
        for (DbStatement& st : links) {
            const auto added = co_await addStatement(store, f, st);
            if (added.failed) {
                co_return DbResult<MasterWriteResult>::failure(added.error);
            }
        }
    }
    const auto done = co_await finishWrite(store, f, keyed.ids, 0);
    co_return done;
}

QCoro::Task<DbResult<MasterWriteResult>>
MasterRows::variations(CompletenessStore& store, QList<QJsonValue> rows, qint64 businessId)
{
    // rowsById uses "id" when this key is absent, so rows in either form are accepted.
    const QString idKey = QStringLiteral("variation_id");
    const Keyed keyed = co_await rowsById(rows, idKey, businessId);
    rows.clear();
    const QString table = QStringLiteral("variations");
    const auto existing = co_await existingRows(store, table, keyed.ids, false);
    if (existing.failed) {
        co_return DbResult<MasterWriteResult>::failure(existing.error);
    }
    // Serves both as the JSON key of the stock list and as the table name, so the two must stay
    // the same.
    const QString stockTable = QStringLiteral("variation_location_details");
    const Keyed stocks = co_await firstChildren(keyed.objects, stockTable);
    const auto stockExisting = co_await existingRows(store, stockTable, stocks.ids, false);
    if (stockExisting.failed) {
        co_return DbResult<MasterWriteResult>::failure(stockExisting.error);
    }
    // Shared by variations and stock rows, so the variations are queued first and the result
    // counts both.
    Flush f{QStringLiteral("variation"), {}, 0, 0};
    const QStringList keepNothing;
    const auto variationsDone =
        co_await upsertEach(store, f, table, keyed.objects, keyed.ids, existing.value.present,
                            &variationColumns, keepNothing);
    if (variationsDone.failed) {
        co_return DbResult<MasterWriteResult>::failure(variationsDone.error);
    }
    const auto stock = co_await upsertEach(store, f, stockTable, stocks.objects, stocks.ids,
                                           stockExisting.value.present, &stockColumns, keepNothing);
    if (stock.failed) {
        co_return DbResult<MasterWriteResult>::failure(stock.error);
    }
    const auto done = co_await finishWrite(store, f, keyed.ids, 0);
    co_return done;
}

QCoro::Task<DbResult<MasterWriteResult>>
MasterRows::contacts(CompletenessStore& store, QList<QJsonValue> rows, qint64 businessId)
{
    const QString idKey = QStringLiteral("id");
    const Keyed keyed = co_await rowsById(rows, idKey, businessId);
    rows.clear();
    const QString table = QStringLiteral("contacts");
    // The last argument also asks for is_offline, which the filter below needs.
    const auto existing = co_await existingRows(store, table, keyed.ids, true);
    if (existing.failed) {
        co_return DbResult<MasterWriteResult>::failure(existing.error);
    }
    Flush f{QStringLiteral("contact"), {}, 0, 0};
    // A contact with an unsent local edit is left alone.
    QList<QJsonObject> written;
    QList<qint64> writtenIds;
    for (qsizetype i = 0; i < keyed.objects.size(); ++i) {
        if (!existing.value.offline.contains(keyed.ids.at(i))) {
            written.append(keyed.objects.at(i));
            writtenIds.append(keyed.ids.at(i));
        }
    }
    // With 10 accepted contacts of which 2 are offline, 8 are written and 2 are reported as kept.
    const int kept = int(keyed.ids.size() - writtenIds.size());
    const QStringList keepNothing;
    const auto contactsDone = co_await upsertEach(
        store, f, table, written, writtenIds, existing.value.present, &contactColumns, keepNothing);
    if (contactsDone.failed) {
        co_return DbResult<MasterWriteResult>::failure(contactsDone.error);
    }
    // Passes the full id list, not writtenIds, so contacts that were skipped still appear among
    // the ids of the result.
    const auto done = co_await finishWrite(store, f, keyed.ids, kept);
    co_return done;
}

QCoro::Task<DbResult<int>> MasterRows::prune(CompletenessStore& store, MasterTable table,
                                             QSet<qint64> keptIds, qint64 businessId)
{
    // Without this, an empty set would make each candidate look gone and clear the table of the
    // business.
    if (keptIds.isEmpty()) {
        co_return DbResult<int>::success(0);
    }
    const bool byBusiness = businessId >= 1;
    QString candidates;
    switch (table) {
    case MasterTable::products:
        // Products have no deleted_at test because they are deleted outright below, while
        // variations and contacts are just marked.
        candidates = QStringLiteral("SELECT id FROM products") +
                     (byBusiness ? QStringLiteral(" WHERE business_id = ?") : QString());
        break;
    case MasterTable::variations:
        // Variations carry no business_id in the columns written here, so the business is found
        // through their product. One whose product row is absent is not a candidate. Rows already
        // marked are left out, so their first deletion time stands.
        candidates = QStringLiteral("SELECT id FROM variations WHERE ") + liveTest() +
                     QStringLiteral(" AND product_id IN (SELECT id FROM products") +
                     (byBusiness ? QStringLiteral(" WHERE business_id = ?)") : QStringLiteral(")"));
        break;
    case MasterTable::contacts:
        candidates = QStringLiteral("SELECT id FROM contacts WHERE ") + liveTest() +
                     QStringLiteral(" AND COALESCE(is_offline, 0) != 1") +
                     (byBusiness ? QStringLiteral(" AND business_id = ?") : QString());
        break;
    }
    QVariantList values;
    // The queries hold a placeholder just when byBusiness is set, so the value list must follow
    // the same condition.
    if (byBusiness) {
        values << businessId;
    }
    const DbResult<DbRows> found = co_await store.rows(candidates, values);
    if (found.failed || !found.error.isEmpty()) {
        co_return DbResult<int>::failure(found.error);
    }
    QList<qint64> gone;
    for (const DbRow& row : found.value) {
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        // Compared in memory instead of with NOT IN, so the size of keptIds does not add bound
        // values to the query.
        if (!keptIds.contains(id)) {
            gone.append(id);
        }
    }
    if (gone.isEmpty()) {
        co_return DbResult<int>::success(0);
    }
    const QString name = masterTableName(table);
    // Taken once, so the rows marked in this run share one time even when they span several
    // slices.
    const QString now = syncvalues::nowStamp();
    for (qsizetype from = 0; from < gone.size(); from += kIdChunk) {
        const qsizetype n = std::min<qsizetype>(kIdChunk, gone.size() - from);
        QVariantList ids;
        // The time comes first because SET stands before the id list. For contacts 4 and 9 the
        // values are now, 4, 9; for products, which have no SET, they are 4, 9.
        if (table != MasterTable::products) {
            ids << now;
        }
        for (qsizetype i = from; i < from + n; ++i) {
            ids << gone.at(i);
        }
        const QString sql =
            table == MasterTable::products
                ? QStringLiteral("DELETE FROM products WHERE id IN (%1)").arg(placeholders(n))
                : QStringLiteral("UPDATE %1 SET deleted_at = ? WHERE id IN (%2)")
                      .arg(name, placeholders(n));
        const DbResult<DbNothing> r = co_await store.exec(sql, ids);
        // Each slice is a separate statement, so slices already run are not undone here, and the
        // caller gets an error without a count.
        if (r.failed) {
            co_return DbResult<int>::failure(r.error);
        }
    }
    // The number of ids chosen for removal, not a count of changed rows reported by the store.
    co_return DbResult<int>::success(int(gone.size()));
}
