// The incremental sync: the 25 requests, their time limits and failure entries, the picture
// fetch, and the rule for recording the new sync time.
#include "functions/data_last_synced_delta.h"

#include "diagnostics/safe_run.h"
#include "functions/sync_values.h"
#include "functions/weighed_products.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/pooled_http.h"
#include "retail/services/session_expiry.h"
#include "services/url_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <coroutine>
#include <functional>
#include <memory>

namespace {

// The header sets add to one another: A sends only Authorization, AA adds Accept, and CAA adds
// Content-Type on top of both.
enum class DeltaHeaders { A, AA, CAA };

// One request of the incremental sync. The fetch names, the addresses and the headers are all
// derived from these rows, so adding or moving a row shifts the position of every answer after it.
// A row without `withSince` sends no time and therefore asks for its whole list.
struct DeltaPlanRow {
    const char* name;
    DeltaHeaders headers;
    bool withBusiness; // business_id=<bid>
    bool withSince;    // last_sync_time=<since>
};

// The request order, which is also the order of the answers.
const DeltaPlanRow kDeltaPlan[] = {
    {"gravity", DeltaHeaders::AA, false, false},
    {"global-payment", DeltaHeaders::A, false, false},
    {"category-json", DeltaHeaders::AA, false, true},
    {"product-json", DeltaHeaders::A, false, true},
    {"tax-json", DeltaHeaders::A, false, false},
    {"variation-json", DeltaHeaders::A, false, true},
    {"business-details", DeltaHeaders::A, false, true},
    {"business-locations-all", DeltaHeaders::A, false, false},
    {"contact-json", DeltaHeaders::CAA, false, true},
    {"customer-groups", DeltaHeaders::CAA, false, true},
    {"tables-json", DeltaHeaders::CAA, false, true},
    {"user-with-roles", DeltaHeaders::CAA, false, true},
    {"unit-json", DeltaHeaders::CAA, false, true},
    {"warranty-json", DeltaHeaders::CAA, false, true},
    {"service-json", DeltaHeaders::CAA, false, true},
    {"selling-price-group", DeltaHeaders::CAA, false, true},
    {"discount-all", DeltaHeaders::CAA, true, true},
    {"invoice-layouts-all", DeltaHeaders::CAA, true, true},
    {"model-has-permission-all", DeltaHeaders::A, true, false},
    {"role-has-permission-all", DeltaHeaders::A, true, false},
    {"roles-all", DeltaHeaders::A, true, true},
    {"permissions-all", DeltaHeaders::A, false, false},
    {"variation-group-prices", DeltaHeaders::CAA, false, true},
    {"brand-json", DeltaHeaders::CAA, false, true},
    {"destination-tax", DeltaHeaders::CAA, false, false},
};

// Builds the list by exclusion: anything but A gets Accept, and CAA alone gets Content-Type. The
// token goes out exactly as held, with no scheme word put in front, so it must already be the full
// Authorization value.
HttpHeaders deltaHeadersOf(DeltaHeaders set, const QString& token)
{
    HttpHeaders h;
    if (set == DeltaHeaders::CAA) {
        h.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    if (set != DeltaHeaders::A) {
        h.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    }
    h.append({QByteArrayLiteral("Authorization"), token.toUtf8()});
    return h;
}

// Tells which statuses must keep the sync time from advancing. For example 503, 408, 429 and 401
// do, while a 403 or 404 passes through with its own status and leaves no failure entry.
bool deltaBlockingStatus(int status)
{
    return status >= 500 || status == 408 || status == 429 || status == 401;
}

// Gives the limit as short text for failure entries: 90000 ms becomes "90" and 1500 ms becomes
// "1.5".
QString deltaSeconds(std::chrono::milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0, 'g', 6);
}

// The recorded time less the margin, in the same form; a text that reads as no time is sent as
// it is.
QString sinceWithMargin(const QString& recorded)
{
    const QString form = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // With the margin of 600 seconds, a recorded 00:05:00 is asked for as 23:55:00 of the day
    // before. The empty text does not parse either, so it comes back empty.
    const QDateTime t = QDateTime::fromString(recorded.trimmed(), form);
    if (!t.isValid()) {
        return recorded;
    }
    return t.addSecs(-DataLastSynced::kSinceMarginSeconds).toString(form);
}

// ---- a pool of jobs, at most so many at once ----

struct PoolState {
    // Shared by the workers of one pool and by its awaiter. `next` is the first index not yet
    // handed out, and `running` counts the workers that have not ended. These are plain integers
    // without a lock, so all workers of a pool must run on one thread.
    int count = 0;
    int next = 0;
    int running = 0;
    // Set only while runPool is suspended. There is room for one handle, so a pool state can be
    // awaited by one coroutine only.
    std::coroutine_handle<> waiter;
};

using PoolJob = std::function<QCoro::Task<void>(int)>;

// Suspends runPool until the last worker has ended. It does not suspend at all when `running` is
// already 0, which happens with an empty pool or when every worker finished without waiting; no
// worker would be left to resume it then.
class PoolAwaiter {
public:
    explicit PoolAwaiter(std::shared_ptr<PoolState> s) : m_state(std::move(s)) {}
    bool await_ready() const noexcept { return m_state->running == 0; }
    void await_suspend(std::coroutine_handle<> h) { m_state->waiter = h; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<PoolState> m_state;
};

// Takes job after job until none is left, so a slow job holds up only its own worker. The state
// and the job are taken by value, because the coroutine goes on using them after the call that
// started it has returned.
QCoro::Task<void> poolWorker(std::shared_ptr<PoolState> state, PoolJob job)
{
    while (state->next < state->count) {
        // The index is claimed before the wait. Claiming it afterwards would let another worker
        // start the same job in the meantime.
        const int index = state->next++;
        co_await job(index);
    }
    // Only the last worker to end wakes the waiter. The handle is cleared before the resume so
    // that it cannot be resumed a second time, and this worker's own shared pointer keeps the
    // state alive while the resumed code runs.
    if (--state->running == 0 && state->waiter) {
        std::coroutine_handle<> h = state->waiter;
        state->waiter = {};
        h.resume();
    }
}

// Runs job(0) … job(count - 1), at most `atOnce` at a time; completes when all have ended.
QCoro::Task<void> runPool(int count, int atOnce, PoolJob job)
{
    auto state = std::make_shared<PoolState>();
    state->count = count;
    // There are never more workers than jobs, and a bound of 0 or less counts as 1. So 25 jobs
    // with a bound of 6 give 6 workers, 3 jobs with a bound of 6 give 3, and no jobs give none.
    const int workers = std::max(0, std::min(count, std::max(1, atOnce)));
    // Set before the first worker starts: a worker may run to its end inside the loop below, and
    // counting up one by one would let `running` touch 0 too early.
    state->running = workers;
    for (int w = 0; w < workers; ++w) {
        diagnostics::safeRun([state, job] { return poolWorker(state, job); });
    }
    PoolAwaiter all(state);
    co_await all;
}

// The job behind `_bounded`: makes one request and fills only the slot at `index`, so the answers
// keep the request order whichever ends first. The list must already have its full size. A failure
// is turned into a substitute answer and an entry, and the other requests carry on.
QCoro::Task<void> boundedOne(std::shared_ptr<QList<DataLastSynced::SyncAnswer>> answers, int index,
                             QString name, DataLastSynced::DeltaRequest request)
{
    // Copied once, so the limit used for the request and the one named in the failure entry are
    // the same even if the limits are set anew during the wait.
    const std::chrono::milliseconds limit = DataLastSynced::deltaLimits().request;
    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(request.url);
    call.headers = request.headers;
    // The limit runs from the moment this request really starts.
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, limit);
    QStringList& failures = DataLastSynced::lastSyncFailures();
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        // An entry reads, for example, "tax-json timed out after 90s".
        const QString entry =
            name + QStringLiteral(" timed out after ") + deltaSeconds(limit) + QStringLiteral("s");
        failures.append(entry);
        qWarning().noquote() << QStringLiteral("⛔ [DeltaSync] ") + entry;
        (*answers)[index] = {408, QByteArrayLiteral("{}")};
        co_return;
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        const QString entry = name + QStringLiteral(" failed: ") +
                              (a.error.isEmpty() ? QStringLiteral("no answer") : a.error);
        failures.append(entry);
        qWarning().noquote() << QStringLiteral("⛔ [DeltaSync] ") + entry;
        (*answers)[index] = {599, QByteArrayLiteral("{}")};
        co_return;
    }
    // An error status is no answer to write from: the run must not record its time over it.
    if (deltaBlockingStatus(a.status)) {
        // Unlike the two cases above, this one does not return early: the slot still receives the
        // real status and body, and it is the entry that holds back the sync time.
        const QString entry = name + QStringLiteral(" failed: HTTP ") + QString::number(a.status);
        failures.append(entry);
        qWarning().noquote() << QStringLiteral("⛔ [DeltaSync] ") + entry + QStringLiteral(": ") +
                                    DataLastSynced::loggedBody(a.body);
        if (a.status == 401) {
            // The token this very request carried is reported along with the 401, not the one in
            // memory, which may have changed while the request was under way. The header name is
            // compared without regard to case.
            std::optional<QString> carried;
            for (const auto& [header, value] : request.headers) {
                if (header.toLower() == "authorization") {
                    carried = QString::fromUtf8(value);
                }
            }
            const QString body = QString::fromUtf8(a.body);
            // Started without being awaited, so the answer is stored without waiting for the
            // session handling. The lambda holds its own copies because this coroutine may have
            // ended by then.
            diagnostics::safeRun(
                [body, carried] { return SessionExpiry::report(body, 401, carried); });
        }
    }
    (*answers)[index] = {a.status, a.body};
}

// The job behind fetchImagesBase64. A picture that cannot be had leaves the empty text in its
// slot, so the positions still match the names.
QCoro::Task<void> imageOne(std::shared_ptr<QStringList> pictures, int index,
                           std::optional<QString> name, QString base)
{
    const QString picture = co_await DataLastSynced::_fetchImageBase64(name, base);
    (*pictures)[index] = picture;
}

// The address of one picture: the name as a single percent-encoded segment under `base`; none
// when that would leave the base's host or folder.
std::optional<QUrl> pictureUrl(const QString& name, const QString& base)
{
    // Percent-encoding leaves dots as they are, so these two names would survive it and act as
    // steps to the same or the parent folder.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return std::nullopt;
    }
    const QUrl root(base);
    // Encoding turns a slash, question mark or hash within the name into plain characters of the
    // segment: "a/b.png" becomes "a%2Fb.png". The base must therefore end with its own slash,
    // since none is added here.
    const QUrl url(base + QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::StrictMode);
    // Compares the finished address with the base instead of relying on the encoding alone:
    // scheme, host and port must be equal, the path must still begin with the base's path, and
    // neither a query nor a fragment may have appeared.
    if (!root.isValid() || !url.isValid() || url.scheme() != root.scheme() ||
        url.host() != root.host() || url.port() != root.port() ||
        !url.path().startsWith(root.path()) || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

namespace {

// Keeps the one set of limits shared by all instances. It is created on first use, so it does not
// depend on the order in which static objects are initialised.
ResetValue<DataLastSynced::DeltaLimits>& deltaLimitsValue()
{
    static ResetValue<DataLastSynced::DeltaLimits> limits;
    return limits;
}

} // namespace

const DataLastSynced::DeltaLimits& DataLastSynced::deltaLimits()
{
    return *deltaLimitsValue();
}

void DataLastSynced::setDeltaLimits(const DeltaLimits& limits)
{
    *deltaLimitsValue() = limits;
}

const QStringList& DataLastSynced::deltaFetchNames()
{
    // Built once from the plan itself, so the names cannot fall out of step with the requests that
    // deltaInTurn builds from the same rows.
    static const QStringList names = [] {
        QStringList out;
        for (const DeltaPlanRow& row : kDeltaPlan) {
            out << QLatin1String(row.name);
        }
        return out;
    }();
    return names;
}

QCoro::Task<QList<DataLastSynced::SyncAnswer>>
DataLastSynced::_bounded(QStringList names, QList<DeltaRequest> requests, int atOnce)
{
    auto answers = std::make_shared<QList<SyncAnswer>>();
    // Every slot exists before a job starts, since the jobs write by index. A slot that nobody
    // filled would read as a failed request and not as an empty success.
    answers->resize(requests.size(), SyncAnswer{599, QByteArrayLiteral("{}")});
    const PoolJob job = [answers, names, requests](int i) {
        // A request without a name is numbered from 1 in the failure entries, so index 0 becomes
        // "request 1".
        const QString name =
            i < names.size() ? names.at(i) : QStringLiteral("request ") + QString::number(i + 1);
        return boundedOne(answers, i, name, requests.at(i));
    };
    const int count = int(requests.size());
    co_await runPool(count, atOnce, job);
    const QList<SyncAnswer> out = *answers;
    co_return out;
}

QCoro::Task<QString> DataLastSynced::_fetchImageBase64(std::optional<QString> name, QString base)
{
    std::optional<QUrl> url;
    if (name && !name->isEmpty()) {
        // Only a given name is checked against the base. Without one the default picture comes
        // from the web host and `base` plays no part.
        url = pictureUrl(*name, base);
    } else {
        url = QUrl(UrlController::webHost() + QStringLiteral("img/default.png"));
    }
    if (!url || !url->isValid()) {
        co_return QString();
    }
    HttpCall call;
    call.verb = "GET";
    call.url = *url;
    // Pictures have their own, shorter limit, 10 s by default against 90 s for data requests. A
    // failure here adds no entry, so a lost picture does not by itself hold back the sync time.
    const std::chrono::milliseconds limit = deltaLimits().image;
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, limit);
    if (a.outcome != HttpAnswer::Outcome::Answered || a.status != 200) {
        co_return QString();
    }
    // An error page or any other body that is no picture is not kept as one.
    QImage picture;
    // Decoding serves only as a test. What is returned is the Base64 form of the received bytes,
    // so the picture is not re-encoded.
    if (!picture.loadFromData(a.body)) {
        co_return QString();
    }
    const QString text = QString::fromLatin1(a.body.toBase64());
    co_return text;
}

QCoro::Task<QStringList> DataLastSynced::fetchImagesBase64(QList<std::optional<QString>> names,
                                                           QString base)
{
    auto pictures = std::make_shared<QStringList>();
    // Sized in advance for the same reason as in `_bounded`: the jobs finish in any order and
    // write by index.
    pictures->resize(names.size());
    const PoolJob job = [pictures, names, base](int i) {
        return imageOne(pictures, i, names.at(i), base);
    };
    const int count = int(names.size());
    const int atOnce = deltaLimits().imagesAtOnce;
    co_await runPool(count, atOnce, job);
    const QStringList out = *pictures;
    co_return out;
}

// One whole incremental run: fix the company and token, read the start time, send the requests,
// write the answers, then record the time. Each early return leaves the recorded time as it was,
// so the next run asks for the same span again.
QCoro::Task<void> DataLastSynced::deltaInTurn(QString lastSync)
{
    PreferenceStore& prefs = platform::preferences();
    DeltaRun run;
    run.bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    run.token = SecureAuthHelper::memoryToken().value_or(QString());
    // Remembered so that stillSameCompany can later compare the current company and session with
    // the ones this run began with.
    m_runBid = run.bid;
    m_runToken = run.token;
    // The list is static and outlives the instance. Entries left from an earlier run would
    // otherwise keep this one from recording its time.
    lastSyncFailures().clear();

    const auto opened = co_await m_db.getDB();
    if (opened.failed) {
        lastSyncFailures().append(QStringLiteral("database could not be opened: ") + opened.error);
        co_return;
    }
    // The database's own clock (the server till's on a client till), read before any request.
    const QString nowSql = QStringLiteral("select datetime('now','localtime') as t");
    const QVariantList none;
    const DbResult<DbRows> now = co_await m_db.getDataTable(nowSql, none);
    // A failed or empty read is no failure of the sync. The start time then stays empty, and the
    // database's time at the moment of recording is used further down.
    if (now.ok() && now.error.isEmpty() && !now.value.isEmpty()) {
        const QVariant t = now.value.first().value(QStringLiteral("t"));
        run.startTime = t.isNull() ? QString() : t.toString();
    }
    run.since = sinceWithMargin(lastSync);

    const QString base = baseUrl();
    QList<DeltaRequest> requests;
    for (const DeltaPlanRow& row : kDeltaPlan) {
        QUrl url(base + QLatin1String(row.name));
        QUrlQuery query;
        if (row.withBusiness) {
            query.addQueryItem(QStringLiteral("business_id"), QString::number(run.bid));
        }
        if (row.withSince) {
            query.addQueryItem(QStringLiteral("last_sync_time"), run.since);
        }
        if (!query.isEmpty()) {
            // Set only when there is something to ask, so that "tax-json" goes out without a
            // trailing question mark, while "discount-all" carries both business_id and
            // last_sync_time.
            url.setQuery(query);
        }
        // Fully encoded because the time text contains a space, which must not appear raw in an
        // address.
        requests.append({url.toString(QUrl::FullyEncoded), deltaHeadersOf(row.headers, run.token)});
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] asking for changes since ") + run.since;
    const QStringList names = deltaFetchNames();
    // The bound equals the number of requests, so all of them start together and none waits for a
    // free worker.
    const int all = int(requests.size());
    run.answers = co_await _bounded(names, requests, all);

    co_await writeDelta(run);

    // Looked at after the writing, because the user may have changed company or signed out during
    // the waits. Recording the time now could mark changes as fetched that were never written.
    if (!stillSameCompany()) {
        qWarning().noquote() << QStringLiteral(
            "⛔ [DeltaSync] the company or session changed during the sync — stopped; the sync "
            "time is not recorded.");
        co_return;
    }
    // A single entry is enough. Families that were written stay written, and asking for them again
    // does no harm because the writes are idempotent.
    if (!lastSyncFailures().isEmpty()) {
        qWarning().noquote() << QStringLiteral("⛔ [DeltaSync] NOT advancing last_sync — %1 "
                                               "failure(s): %2")
                                    .arg(lastSyncFailures().size())
                                    .arg(lastSyncFailures().join(QStringLiteral(" | ")));
        co_return;
    }
    // The start time is recorded, not the end, so that changes made on the backend during the run
    // are asked for next time. A run from 10:00:00 to 10:00:40 records 10:00:00, and the next one
    // asks from 09:50:00. The statement has no condition and only updates, so a row must already
    // exist for the time to be kept.
    DbResult<DbNothing> stamped;
    if (!run.startTime.isEmpty()) {
        const QString sql = QStringLiteral("UPDATE tabel_last_sync SET last_sync_time = ?");
        const QVariantList args{run.startTime};
        stamped = co_await m_db.updateTable(sql, args);
    } else {
        const QString sql = QStringLiteral(
            "UPDATE tabel_last_sync SET last_sync_time = datetime('now','localtime')");
        stamped = co_await m_db.updateTable(sql, none);
    }
    if (stamped.failed) {
        lastSyncFailures().append(QStringLiteral("sync time could not be recorded: ") +
                                  stamped.error);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] done — last_sync is now ") +
                             (run.startTime.isEmpty() ? QStringLiteral("the database's time")
                                                      : run.startTime);
}

// ---- the product pull ----

namespace {

// `bodies` has one slot per product request, in the order of the change list. Any text in
// `failure` makes the whole pull fail.
struct PulledAnswers {
    QList<QByteArray> bodies;
    QString failure; // the first request that got no answer
};

// Only a request without an answer counts as a failure here. The status is not examined: the body
// of an error answer is kept and is passed over later if it holds no product.
QCoro::Task<void> pullOneProduct(std::shared_ptr<PulledAnswers> answers, int index, HttpCall call)
{
    const std::chrono::milliseconds limit = DataLastSynced::deltaLimits().request;
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, limit);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        // Later failures are dropped, so the message names the first request that failed in time,
        // which need not be the first in the list.
        if (answers->failure.isEmpty()) {
            const QString why =
                a.outcome == HttpAnswer::Outcome::TimedOut
                    ? QStringLiteral("timed out after ") + deltaSeconds(limit) + QStringLiteral("s")
                    : (a.error.isEmpty() ? QStringLiteral("no answer") : a.error);
            // The last two path segments identify the product: ".../connector/api/product/42" is
            // reported as "product/42 failed: ...".
            answers->failure =
                call.url.path().section(QLatin1Char('/'), -2) + QStringLiteral(" failed: ") + why;
        }
        co_return;
    }
    answers->bodies[index] = a.body;
}

} // namespace

QCoro::Task<DbResult<DbNothing>> DataLastSynced::syncProducts()
{
    co_await CatalogueSyncTurn::take();
    DbResult<DbNothing> result;
    // The turn must be given back on both ways out, for otherwise every later catalogue sync would
    // wait without end. An exception is passed on once the turn is released.
    try {
        result = co_await productsInTurn();
    } catch (...) {
        CatalogueSyncTurn::release();
        throw;
    }
    CatalogueSyncTurn::release();
    co_return result;
}

QCoro::Task<DbResult<DbNothing>> DataLastSynced::productsInTurn()
{
    // Read only after the turn has come, because the company or the token may have changed while
    // this caller was waiting.
    m_runBid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    m_runToken = SecureAuthHelper::memoryToken().value_or(QString());
    const QString token = m_runToken;
    // Empty when a full download is due. The margin step passes that through, so last_sync_time is
    // then sent without a value.
    const QString recorded = co_await checkLastSync();
    const QString since = sinceWithMargin(recorded);
    const auto opened = co_await m_db.getDB();
    if (opened.failed) {
        co_return DbResult<DbNothing>::failure(QStringLiteral("database could not be opened: ") +
                                               opened.error);
    }

    const HttpHeaders headers{{QByteArrayLiteral("Authorization"), token.toUtf8()}};
    HttpCall list;
    list.verb = "GET";
    list.url = QUrl(baseUrl() + QStringLiteral("product-json"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("last_sync_time"), since);
    list.url.setQuery(query);
    list.headers = headers;
    const std::chrono::milliseconds limit = deltaLimits().request;
    const HttpAnswer listed = co_await PooledHttp::instance().fetch(list, limit);
    if (listed.outcome != HttpAnswer::Outcome::Answered) {
        co_return DbResult<DbNothing>::failure(
            QStringLiteral("product-json failed: ") +
            (listed.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out")
             : listed.error.isEmpty()                        ? QStringLiteral("no answer")
                                                             : listed.error));
    }
    // Checked before parsing, so that an error answer with a JSON body is not mistaken for a list
    // without changes.
    if (listed.status < 200 || listed.status > 299) {
        co_return DbResult<DbNothing>::failure(QStringLiteral("product-json failed: HTTP ") +
                                               QString::number(listed.status));
    }
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(listed.body, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        co_return DbResult<DbNothing>::failure(QStringLiteral("product-json is not JSON: ") +
                                               parsed.errorString());
    }
    // Any other shape than [{"result": [...]}] means that nothing changed.
    QJsonArray changed;
    if (doc.isArray() && !doc.array().isEmpty() && doc.array().first().isObject()) {
        changed = doc.array().first().toObject().value(QStringLiteral("result")).toArray();
    }

    QList<HttpCall> calls;
    for (const QJsonValue& entry : changed) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        // An entry without a usable id is left out with a warning and does not fail the pull.
        // Calls and bodies are matched by their position in `calls`, so the gap shifts nothing.
        const std::optional<qint64> n = syncvalues::wholeId(id);
        if (!n) {
            qWarning().noquote() << QStringLiteral(
                "[DataSync] product skipped: its id is no whole number");
            continue;
        }
        HttpCall call;
        call.verb = "GET";
        call.url = QUrl(baseUrl() + QStringLiteral("product/") + QString::number(*n));
        call.headers = headers;
        calls.append(call);
    }
    auto answers = std::make_shared<PulledAnswers>();
    answers->bodies.resize(calls.size());
    if (!calls.isEmpty()) {
        const PoolJob job = [answers, calls](int i) {
            return pullOneProduct(answers, i, calls.at(i));
        };
        const int count = int(calls.size());
        co_await runPool(count, deltaLimits().pulledProductsAtOnce, job);
    }
    // All details are in memory before the first write, so a request that got no answer leaves the
    // stored products untouched.
    if (!answers->failure.isEmpty()) {
        co_return DbResult<DbNothing>::failure(answers->failure);
    }

    for (const QByteArray& body : std::as_const(answers->bodies)) {
        // Repeated before each product because every store is a wait during which the company can
        // change. Products stored before the change stay, and the floor plans and settings are not
        // reached.
        if (!stillSameCompany()) {
            co_return DbResult<DbNothing>::failure(
                QStringLiteral("the company or session changed during the product pull"));
        }
        // A body that is no JSON, or has no `data` list, ends up as an empty array here and is
        // skipped by the next check.
        const QJsonArray data =
            QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toArray();
        if (data.isEmpty() || !data.first().isObject()) {
            continue;
        }
        // A product that cannot be stored is left where it stands.
        const QJsonObject product = data.first().toObject();
        const DbResult<DbNothing> stored = co_await _storePulledProduct(product);
        (void)stored;
    }
    // Depends on the change list and not on what was stored, so it also happens when every product
    // was skipped.
    if (!changed.isEmpty()) {
        WeighedProducts::invalidate();
    }

    qInfo().noquote() << QStringLiteral("[DataSync] Starting floor plan sync...");
    // Reached with an empty change list too, so each pull that gets this far exchanges the floor
    // plans and refreshes the settings.
    co_await syncFloorPlansFromServer();
    co_await pushLocalFloorPlansToServer();
    // A failure of the quick-service settings is dropped on purpose: the products are already
    // stored, and the pull still reports success.
    const DbResult<DbNothing> qsr = co_await _syncQsrSettings(token);
    (void)qsr;
    co_await _syncSurchargeSettings(token);
    co_return DbResult<DbNothing>::success();
}
