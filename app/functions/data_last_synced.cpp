/*
 * Downloads catalogue data over HTTP and stores it in the local database, letting one sync run at
 * a time. A full or delta sync waits for its turn, runs its body and then hands the turn on, even
 * when the body throws. Large lists are fetched page by page, merged, and parked in the object
 * under their label together with the total the server reported. Storing a table must follow with
 * that same label, since it takes the parked rows and total away, and it marks the table whole
 * only after checking them. Problems are gathered as text in one shared failure list instead of
 * being thrown.
 */
#include "functions/data_last_synced.h"

#include "diagnostics/safe_run.h"
#include "functions/data_last_synced_fetch.h"
#include "functions/sync_values.h"
#include "helpers/event_loop_yield.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/pooled_http.h"
#include "retail/services/session_expiry.h"
#include "services/master_sync_state.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>

namespace {

// ---- the turn of the catalogue syncs ----

struct TurnState {
    // Stays true while the turn passes from one sync to the next, so a newcomer cannot slip in
    // between.
    bool busy = false;
    // Suspended syncs in arrival order. A handle here belongs to a coroutine that resumes when its
    // turn comes.
    std::deque<std::coroutine_handle<>> waiters;
};

TurnState& turnState()
{
    static ResetValue<TurnState> state;
    return *state;
}

// Awaiting this either claims a free turn at once or parks the coroutine at the back of the queue.
class TurnAwaiter {
public:
    // Testing and claiming happen in one step with no suspension between them, so two syncs on the
    // same event loop cannot both find the turn free.
    bool await_ready() const noexcept
    {
        TurnState& s = turnState();
        if (!s.busy) {
            s.busy = true;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> h) { turnState().waiters.push_back(h); }
    // Nothing to claim here: a coroutine that had to wait is resumed with busy still set on its
    // behalf.
    void await_resume() const noexcept {}
};

// Statuses that count as a failed request: 401, 408, 429 and everything from 500 up. Others, such
// as 404, are handed back without an entry in the failure list.
bool isBlockingStatus(int status)
{
    return status >= 500 || status == 408 || status == 429 || status == 401;
}

QString seconds(std::chrono::milliseconds ms)
{
    // The 'g' format drops trailing zeros, so 1500 ms reads "1.5" and 60000 ms reads "60".
    return QString::number(double(ms.count()) / 1000.0, 'g', 6);
}

// Adds the paging parameters to an address that may already have a query: "items?x=1" with 50 per
// page and page 2 becomes "items?x=1&per_page=50&page=2", while plain "items" gets a "?" first.
QString joinedUrl(const QString& url, int perPage, int page)
{
    return url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
           QStringLiteral("per_page=%1&page=%2").arg(perPage).arg(page);
}

struct Page {
    // True only for a 200 answer whose JSON object holds a "data" array. An empty array still
    // counts as a good page.
    bool ok = false;
    QList<QJsonValue> rows;
    // Both numbers come from "meta" and stay unset when the server sends none, which is different
    // from zero.
    std::optional<qint64> lastPage;
    std::optional<qint64> total;
};

Page readPage(const DataLastSynced::SyncAnswer& a, const QString& label, int number)
{
    Page p;
    // No failure is added here, because _syncGet has already recorded timeouts, lost connections
    // and blocking statuses.
    if (a.status != 200) {
        return p;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &error);
    if (error.error != QJsonParseError::NoError) {
        DataLastSynced::lastSyncFailures().append(QStringLiteral("%1 page %2 unreadable: %3")
                                                      .arg(label)
                                                      .arg(number)
                                                      .arg(error.errorString()));
        return p;
    }
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!doc.isObject() || !data.isArray()) {
        return p;
    }
    p.ok = true;
    const QJsonArray list = data.toArray();
    p.rows.reserve(list.size());
    for (const QJsonValue& v : list) {
        p.rows.append(v);
    }
    const QJsonValue meta = doc.object().value(QStringLiteral("meta"));
    if (meta.isObject()) {
        p.lastPage = DataLastSynced::_asInt(meta.toObject().value(QStringLiteral("last_page")));
        p.total = DataLastSynced::_asInt(meta.toObject().value(QStringLiteral("total")));
    }
    return p;
}

// Rows kept in arrival order by their `id` (else `variation_id`); rows with neither are all
// kept. A later row with a known key takes the earlier one's place. Whole-number ids are keyed as
// numbers (most rows), others by their text.
struct Absorbed {
    QList<QJsonValue> rows;
    // Both maps hold positions in rows. They stay valid because rows are only appended or replaced
    // in place, never removed or moved.
    QHash<qint64, qsizetype> atNumber;
    QHash<QString, qsizetype> atText;

    void absorb(const QList<QJsonValue>& page)
    {
        for (const QJsonValue& row : page) {
            QJsonValue id;
            if (row.isObject()) {
                const QJsonObject o = row.toObject();
                id = o.value(QStringLiteral("id"));
                if (id.isUndefined()) {
                    id = o.value(QStringLiteral("variation_id"));
                }
            }
            // A row without a usable id cannot be recognised as a repeat, so it is appended
            // without being entered in either map.
            if (id.isUndefined() || id.isNull()) {
                rows.append(row);
                continue;
            }
            // The round trip through a whole number must give the same value back: 12.0 is keyed
            // as 12, while 12.5 falls through to the text key. An id sent as the string "12" also
            // goes to the text map, so it does not match the number 12.
            if (id.isDouble() && syncvalues::asInt(id) &&
                double(*syncvalues::asInt(id)) == id.toDouble()) {
                const qint64 key = *syncvalues::asInt(id);
                const auto found = atNumber.constFind(key);
                if (found != atNumber.constEnd()) {
                    // Overwriting in place keeps the row's original position while the newer
                    // content wins, as when a row shows up on two pages.
                    rows[*found] = row;
                } else {
                    atNumber.insert(key, rows.size());
                    rows.append(row);
                }
                continue;
            }
            const QString key = syncvalues::textForm(id).value_or(QString());
            const auto found = atText.constFind(key);
            if (found != atText.constEnd()) {
                rows[*found] = row;
            } else {
                atText.insert(key, rows.size());
                rows.append(row);
            }
        }
    }
};

// Lets go of a large list a slice at a time, so that freeing its rows never holds the event loop
// up for long. The list is this function's to empty.
QCoro::Task<void> releaseInSlices(QList<QJsonValue>& rows)
{
    while (!rows.isEmpty()) {
        // Cuts from the end, so the remaining rows need not move. A list of 4500 shrinks to 2500,
        // then 500, then 0, with a yield after each cut.
        rows.resize(std::max<qsizetype>(0, rows.size() - 2000));
        co_await EventLoopYield{};
    }
}

} // namespace

// ---- CatalogueSyncTurn ----

QCoro::Task<void> CatalogueSyncTurn::take()
{
    TurnAwaiter turn;
    co_await turn;
}

void CatalogueSyncTurn::release()
{
    TurnState& s = turnState();
    if (s.waiters.empty()) {
        s.busy = false;
        return;
    }
    // busy is left set on purpose here: the turn goes straight to the oldest waiter and never
    // becomes free in between.
    std::coroutine_handle<> next = s.waiters.front();
    s.waiters.pop_front();
    // The next sync starts from the event loop, not inside the one that ends.
    QTimer::singleShot(0, [next] { next.resume(); });
}

bool CatalogueSyncTurn::busy()
{
    return turnState().busy;
}

int CatalogueSyncTurn::waiting()
{
    return int(turnState().waiters.size());
}

// ---- DataLastSynced ----

DataLastSynced::DataLastSynced() = default;
DataLastSynced::~DataLastSynced() = default;

const DataLastSynced::Limits& DataLastSynced::limits()
{
    static const Limits l;
    return l;
}

// One list shared by all instances and handed out by reference, so callers append to it directly.
QStringList& DataLastSynced::lastSyncFailures()
{
    static ResetValue<QStringList> failures;
    return *failures;
}

QString DataLastSynced::loggedBody(const QByteArray& body)
{
    // The cap counts bytes of the raw body, not characters, and a body of exactly that size is
    // shown whole.
    const int cap = limits().loggedBodyBytes;
    if (body.size() <= cap) {
        return QString::fromUtf8(body);
    }
    return QString::fromUtf8(body.left(cap)) + QStringLiteral("…");
}

QString DataLastSynced::baseUrl()
{
    return UrlController().baseUrl;
}

// Tells whether the business id and token in use now are still those held in m_runBid and
// m_runToken. Both must match, so a new token under the same id also counts as a change. A missing
// id reads as 0 and a missing token as an empty string.
bool DataLastSynced::stillSameCompany() const
{
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const QString token = SecureAuthHelper::memoryToken().value_or(QString());
    return bid == m_runBid && token == m_runToken;
}

std::optional<qint64> DataLastSynced::_asInt(const QJsonValue& value)
{
    return syncvalues::asInt(value);
}

// Expects the query to name its result column "count". No row, a missing or null value and a zero
// all mean empty.
bool DataLastSynced::countIsEmpty(const DbResult<DbRows>& counted)
{
    if (counted.value.isEmpty()) {
        return true;
    }
    const QVariant c = counted.value.first().value(QStringLiteral("count"));
    return !c.isValid() || c.isNull() || c.toLongLong() == 0;
}

// Makes one request and always turns the outcome into a status and body. A timeout becomes 408 and
// any other lack of an answer becomes 599, so callers need only look at the status.
QCoro::Task<DataLastSynced::SyncAnswer> DataLastSynced::_syncGet(QString label, QString url,
                                                                 HttpHeaders headers,
                                                                 std::chrono::milliseconds timeout)
{
    // A monotonic clock keeps the measured time right even if the system time is changed during
    // the request.
    const qint64 started = platform::clock().monotonicMs();
    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(url);
    call.headers = headers;
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, timeout);
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        lastSyncFailures().append(label + QStringLiteral(" timed out after ") + seconds(timeout) +
                                  QStringLiteral("s"));
        qWarning().noquote() << QStringLiteral("⛔ [Sync] %1 TIMED OUT after %2s — %3")
                                    .arg(label, seconds(timeout), url);
        // The body "{}" is valid JSON without "data", so later parsing finds no rows.
        co_return SyncAnswer{408, QByteArrayLiteral("{}")};
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        const QString error = a.error.isEmpty() ? QStringLiteral("no answer") : a.error;
        lastSyncFailures().append(label + QStringLiteral(" failed: ") + error);
        qWarning().noquote() << QStringLiteral("⛔ [Sync] %1 FAILED — %2").arg(label, error);
        co_return SyncAnswer{599, QByteArrayLiteral("{}")};
    }
    const qint64 took = platform::clock().monotonicMs() - started;
    if (took > limits().slowAnswerMs) {
        qInfo().noquote() << QStringLiteral("[Sync] %1 took %2ms (%3 bytes)")
                                 .arg(label)
                                 .arg(took)
                                 .arg(a.body.size());
    }
    // An error status is no answer to write from: the run must not stamp over it.
    if (isBlockingStatus(a.status)) {
        lastSyncFailures().append(label + QStringLiteral(" failed: HTTP ") +
                                  QString::number(a.status));
        qWarning().noquote() << QStringLiteral("⛔ [Sync] %1 answered HTTP %2: %3")
                                    .arg(label)
                                    .arg(a.status)
                                    .arg(loggedBody(a.body));
        if (a.status == 401) {
            // The authorization value is taken from the headers this request was sent with, since
            // the stored token may have changed while the answer was under way. Header names are
            // compared in lower case because HTTP ignores their case.
            std::optional<QString> carried;
            for (const auto& [name, value] : headers) {
                if (name.toLower() == "authorization") {
                    carried = QString::fromUtf8(value);
                }
            }
            const QString body = QString::fromUtf8(a.body);
            diagnostics::safeRun(
                [body, carried] { return SessionExpiry::report(body, 401, carried); });
        }
    }
    // A blocking status is still passed on with its real number and body; the caller has to check
    // for 200 before trusting the rows.
    co_return SyncAnswer{a.status, a.body};
}

// Fetches a whole paged list and parks the merged rows in m_pagedRows under the label, so the
// returned body is only an empty placeholder. Labels must therefore differ between lists fetched
// at the same time. A return through "failed" parks nothing.
QCoro::Task<DataLastSynced::SyncAnswer>
DataLastSynced::_syncGetPaged(QString label, QString url, HttpHeaders headers, int perPage)
{
    const qint64 started = platform::clock().monotonicMs();
    const SyncAnswer failed{599, QByteArrayLiteral("{}")};
    const QString firstUrl = joinedUrl(url, perPage, 1);
    const QString firstLabel = label + QStringLiteral(" page 1");
    // Page 1 goes alone because its "last_page" tells how many more to request. Without that
    // number the list is taken to be a single page.
    const SyncAnswer first = co_await _syncGet(firstLabel, firstUrl, headers, limits().page);
    Page page1 = readPage(first, label, 1);
    if (!page1.ok) {
        co_return failed;
    }
    Absorbed kept;
    kept.absorb(page1.rows);
    page1.rows.clear();
    const qint64 pages = page1.lastPage.value_or(1);
    // Checked before any further request goes out, so an absurd page count costs only the first
    // one.
    if (pages > limits().maxPages) {
        lastSyncFailures().append(
            QStringLiteral("%1 has %2 pages, over the safety limit").arg(label).arg(pages));
        co_return failed;
    }
    bool everyPage = true;
    // Pages go out in groups, and a group starts only when the one before has been fetched and
    // decoded. With 10 pages and a group size of 4, the groups would be 2 to 5, 6 to 9, and 10
    // alone.
    for (qint64 from = 2; from <= pages; from += limits().pagesAtOnce) {
        const qint64 to = std::min<qint64>(pages, from + limits().pagesAtOnce - 1);
        auto requests = std::make_shared<QList<SyncFetchSlot>>();
        for (qint64 n = from; n <= to; ++n) {
            SyncFetchSlot slot;
            slot.label = label + QStringLiteral(" page ") + QString::number(n);
            slot.url = joinedUrl(url, perPage, int(n));
            slot.headers = headers;
            slot.timeout = limits().page;
            requests->append(slot);
        }
        co_await fetchAllSlots(this, requests);
        // Pages are decoded one at a time, letting the event loop run between them.
        for (qsizetype i = 0; i < requests->size(); ++i) {
            co_await EventLoopYield{};
            // Slot i of the group holds page from + i, whatever order the answers arrived in.
            const Page p = readPage(requests->at(i).answer, label, int(from + i));
            (*requests)[i].answer.body.clear();
            if (!p.ok) {
                // A bad page does not stop the loop. The remaining pages are still collected, and
                // the final status becomes 599.
                everyPage = false;
                continue;
            }
            kept.absorb(p.rows);
        }
    }
    const double tookSeconds = double(platform::clock().monotonicMs() - started) / 1000.0;
    QString line = QStringLiteral("[Sync] %1: %2 row(s) over %3 page(s) in %4s")
                       .arg(label)
                       .arg(kept.rows.size())
                       .arg(pages)
                       .arg(QString::number(tookSeconds, 'f', 1));
    if (page1.total) {
        line += QStringLiteral(" (server says %1)").arg(*page1.total);
    }
    qInfo().noquote() << line;
    // Compares distinct rows, after repeats have been merged, with the server's total. With 980
    // distinct rows of 1000 the list is refused and nothing is parked.
    if (page1.total && kept.rows.size() < *page1.total) {
        lastSyncFailures().append(QStringLiteral("%1 incomplete: got %2 of %3 row(s)")
                                      .arg(label)
                                      .arg(kept.rows.size())
                                      .arg(*page1.total));
        co_return failed;
    }
    m_pagedRows.insert(label, kept.rows);
    if (page1.total) {
        m_serverTotals.insert(label, *page1.total);
    }
    // When a page failed but the total was absent or still reached, the rows are parked all the
    // same. The 599 then keeps _storeWhole from marking the table complete.
    co_return SyncAnswer{everyPage ? 200 : 599, QByteArrayLiteral("{\"data\":[]}")};
}

// Gives the rows behind an answer: parked ones for a paged fetch, otherwise those in the body.
// Taking removes them, so a second call for the same paged label finds only the empty placeholder.
// An unreadable body gives an empty list.
QList<QJsonValue> DataLastSynced::_rowsOf(const QString& label, const SyncAnswer& answer)
{
    if (m_pagedRows.contains(label)) {
        return m_pagedRows.take(label);
    }
    const QJsonValue data =
        QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("data"));
    QList<QJsonValue> out;
    for (const QJsonValue& v : data.toArray()) {
        out.append(v);
    }
    return out;
}

// Writes the rows, then marks the table complete only if every check passes: status 200, no row
// failed, and at least as many local rows as the server reported. Rows are written even when the
// status is not 200; only the mark is withheld.
QCoro::Task<void> DataLastSynced::_storeWhole(MasterTable table, QString label, SyncAnswer answer,
                                              qint64 businessId)
{
    const QString name = masterTableName(table);
    QList<QJsonValue> rows = _rowsOf(label, answer);
    // Taken out of the map so that a later run cannot compare against this run's total.
    const std::optional<qint64> total = m_serverTotals.contains(label)
                                            ? std::optional<qint64>(m_serverTotals.take(label))
                                            : std::nullopt;
    LocalDbCompletenessStore store;
    const DbResult<MasterWriteResult> written =
        co_await MasterRows::write(store, table, rows, businessId);
    // Runs after the write has finished with the list and before the error check, so the rows are
    // let go of on both paths.
    co_await releaseInSlices(rows);
    if (written.failed) {
        lastSyncFailures().append(name + QStringLiteral(" could not be stored: ") + written.error);
        co_return;
    }
    const MasterWriteResult& w = written.value;
    QString line =
        QStringLiteral("[Sync] %1 stored: %2, failed: %3").arg(name).arg(w.stored).arg(w.failed);
    if (w.keptOffline >= 1) {
        line += QStringLiteral(", kept for unsent local edits: %1").arg(w.keptOffline);
    }
    qInfo().noquote() << line;
    if (w.failed > 0) {
        lastSyncFailures().append(
            QStringLiteral("%1 %2 row(s) could not be stored").arg(w.failed).arg(name));
    }
    if (answer.status != 200 || w.failed > 0) {
        co_return;
    }
    const DbResult<qint64> local = co_await masterLocalCount(store, table, businessId);
    if (local.failed) {
        lastSyncFailures().append(name + QStringLiteral(" could not be stored: ") + local.error);
        co_return;
    }
    // With 1180 local rows and a server total of 1200 the mark is withheld. Without a total there
    // is nothing to compare and the table may still be marked.
    if (total && local.value < *total) {
        qWarning().noquote() << QStringLiteral("⛔ [Sync] %1: %2 here of %3 — not marked whole")
                                    .arg(name)
                                    .arg(local.value)
                                    .arg(*total);
        co_return;
    }
    // Reads the saved state first and changes only the fields below, so whatever else it holds is
    // written back as it was.
    DbResult<MasterSyncState> state = co_await MasterSyncState::read(store, name, businessId);
    if (state.failed) {
        lastSyncFailures().append(name + QStringLiteral(" could not be stored: ") + state.error);
        co_return;
    }
    state.value.complete = true;
    state.value.serverTotal = total;
    state.value.nextPage = 1;
    state.value.failures = 0;
    state.value.lastError.reset();
    const MasterSyncState whole = state.value;
    const DbResult<DbNothing> saved = co_await whole.save(store);
    if (saved.failed) {
        lastSyncFailures().append(name + QStringLiteral(" could not be stored: ") + saved.error);
    }
}

// Gives the recorded time of the last sync, or an empty string when there is none. A recorded time
// is not enough by itself: if the products table turns out to be empty, the record is deleted and
// the answer is empty too.
QCoro::Task<QString> DataLastSynced::checkLastSync()
{
    const QString readSql = QStringLiteral("select * from tabel_last_sync");
    const QVariantList none;
    const DbResult<DbRows> rows = co_await m_db.getDataTable(readSql, none);
    QString time;
    if (rows.ok() && !rows.value.isEmpty()) {
        time = rows.value.first().value(QStringLiteral("last_sync_time")).toString();
    }
    if (time.isEmpty()) {
        co_return QString();
    }
    const QString countSql = QStringLiteral("select count(*) as c from products");
    const DbResult<DbRows> count = co_await m_db.getDataTable(countSql, none);
    // A count that could not be read says nothing about the catalogue, so the recorded time stands
    // and the record is not deleted.
    if (!count.ok() || !count.error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[Sync] catalogue sanity check skipped: ") +
                                 (count.error.isEmpty() ? QStringLiteral("no answer")
                                                        : count.error);
        co_return time;
    }
    const qint64 c =
        count.value.isEmpty() ? 0 : count.value.first().value(QStringLiteral("c")).toLongLong();
    if (c == 0) {
        qInfo().noquote() << QStringLiteral(
            "⚠️ [Sync] a sync is recorded but the catalogue is EMPTY — treating this as a "
            "first-time sync and downloading it all.");
        const QString forgetSql = QStringLiteral("delete from tabel_last_sync");
        // Deleting the record means a later call also reports no sync, even if the download that
        // should follow is interrupted.
        co_await m_db.emptyTable(forgetSql, none);
        co_return QString();
    }
    co_return time;
}

QCoro::Task<void> DataLastSynced::getDataToLocalDB()
{
    // Stays outside the try block: the handler gives the turn back, which is right only once it
    // has been obtained.
    co_await CatalogueSyncTurn::take();
    try {
        co_await downloadInTurn();
    } catch (...) {
        // Release does not suspend, which matters because a coroutine may not await inside a catch
        // block.
        CatalogueSyncTurn::release();
        throw;
    }
    CatalogueSyncTurn::release();
}

// Runs the delta body under the same turn as the full download, so the two never overlap. The time
// is passed by value and so survives the wait in the queue.
QCoro::Task<void> DataLastSynced::updateDataToLocalDB(QString lastSync)
{
    co_await CatalogueSyncTurn::take();
    try {
        co_await deltaInTurn(lastSync);
    } catch (...) {
        CatalogueSyncTurn::release();
        throw;
    }
    CatalogueSyncTurn::release();
}

// A value that has no text form becomes an empty string.
QString _esc(const QJsonValue& value)
{
    return syncvalues::textForm(value).value_or(QString());
}

// ---- several requests at once ----

namespace {

// Counts the fetches still running and remembers the coroutine waiting for them. The waiter stays
// null if all of them finish before anyone waits.
struct JoinState {
    int pending = 0;
    std::coroutine_handle<> waiter;
};

class JoinAwaiter {
public:
    explicit JoinAwaiter(std::shared_ptr<JoinState> s) : m_state(std::move(s)) {}
    // Does not suspend when nothing is pending, which covers both an empty request list and
    // fetches that have all ended already.
    bool await_ready() const noexcept { return m_state->pending == 0; }
    void await_suspend(std::coroutine_handle<> h) { m_state->waiter = h; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<JoinState> m_state;
};

void joinDone(const std::shared_ptr<JoinState>& join)
{
    if (--join->pending == 0 && join->waiter) {
        std::coroutine_handle<> h = join->waiter;
        // Cleared before resuming, because the resumed coroutine may run on to its end inside that
        // call.
        join->waiter = {};
        h.resume();
    }
}

// Runs one request and stores its answer at its own index. The parameters are held by value, so
// the coroutine keeps the list and counter alive by itself; sync is a plain pointer and must
// outlive the fetch.
QCoro::Task<void> fetchIntoSlot(DataLastSynced* sync,
                                std::shared_ptr<QList<SyncFetchSlot>> requests, qsizetype index,
                                std::shared_ptr<JoinState> join)
{
    const SyncFetchSlot slot = requests->at(index);
    DataLastSynced::SyncAnswer answer;
    // A positive perPage selects the paged fetch, which sets its own time limit per page, so
    // slot.timeout is used only for single requests.
    if (slot.perPage > 0) {
        answer = co_await sync->_syncGetPaged(slot.label, slot.url, slot.headers, slot.perPage);
    } else {
        answer = co_await sync->_syncGet(slot.label, slot.url, slot.headers, slot.timeout);
    }
    (*requests)[index].answer = answer;
    // Must come after the answer is stored: the last fetch to finish resumes the waiting coroutine
    // right here, and that one reads the answers.
    joinDone(join);
}

} // namespace

// Starts all requests together and returns when the last has ended, with each answer in its own
// slot. The list must keep its size and order meanwhile, since the fetches write by index.
QCoro::Task<void> fetchAllSlots(DataLastSynced* sync,
                                std::shared_ptr<QList<SyncFetchSlot>> requests)
{
    auto join = std::make_shared<JoinState>();
    // Set to the full count before the first fetch starts. Counting up inside the loop would let a
    // fetch that ends at once bring the number to zero too early.
    join->pending = int(requests->size());
    for (qsizetype i = 0; i < requests->size(); ++i) {
        diagnostics::safeRun(
            [sync, requests, i, join] { return fetchIntoSlot(sync, requests, i, join); });
    }
    JoinAwaiter all(join);
    co_await all;
}
