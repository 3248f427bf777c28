/*
 * Compares each local master table with the server by row count and downloads what is missing. A
 * pass walks the specs; ensure() sets the local count against the total from a one-row page and
 * calls download() when rows are lacking. Passes, reconciles and newest-row pulls share one ticket
 * queue, so whoever takes a turn must end it or those behind it wait forever. Progress is saved
 * after each stored page, so a broken download resumes there. Published statuses belong to one
 * business id and are cleared when it changes.
 */
#include "services/master_data_completeness.h"

#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"
#include "services/terminal_identity.h"

#include <QCoroSignal>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr std::chrono::seconds kFetchTimeout{180};
constexpr qint64 kPeriodMs = 600 * 1000;
constexpr qint64 kNudgeGapMs = 30 * 1000;
constexpr qint64 kMaxLastPage = 1048576;

const QString kTag = QStringLiteral("[Completeness] ");

void info(const QString& line)
{
    qInfo().noquote() << kTag + line;
}
void warn(const QString& line)
{
    qWarning().noquote() << QStringLiteral("⚠️ ") + kTag + line;
}
void error(const QString& line)
{
    qCritical().noquote() << QStringLiteral("⛔ ") + kTag + line;
}

// Groups of three digits separated by ",".
QString grouped(qint64 n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    // Commas go in from the right, so earlier positions stay valid: 1234567 gets one at 4 and then
    // one at 1, giving 1,234,567. With three digits or fewer the loop does not run.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

QString num(qint64 n)
{
    return QString::number(n);
}

// JSON numbers arrive as doubles, so a value counts only if it survives the round trip through an
// integer: 12 passes, while 12.5 and the string "12" give nothing.
std::optional<qint64> integerOf(const QJsonValue& v)
{
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (d != double(qint64(d))) {
        return std::nullopt;
    }
    return qint64(d);
}

MasterDataCompleteness*& theInstance()
{
    static MasterDataCompleteness* p = nullptr;
    return p;
}

const bool completenessResetHook = [] {
    platform::onReset([] {
        delete theInstance();
        theInstance() = nullptr;
    });
    return true;
}();

} // namespace

// An empty field in the change means "leave as it is". A caller can therefore pass an unknown
// server total without losing the one already published, but cannot empty a field this way.
MasterTableStatus MasterTableStatus::copyWith(const Change& c) const
{
    MasterTableStatus s = *this;
    if (c.local) {
        s.local = *c.local;
    }
    if (c.server) {
        s.server = c.server;
    }
    if (c.complete) {
        s.complete = c.complete;
    }
    if (c.downloading) {
        s.downloading = *c.downloading;
    }
    if (c.failures) {
        s.failures = *c.failures;
    }
    if (c.lastError) {
        s.lastError = c.lastError;
    }
    return s;
}

QString MasterTableStatus::progress() const
{
    if (!server) {
        return grouped(local) + QStringLiteral(" so far");
    }
    // The local count is capped for display, since it may exceed the server's: 1050 rows against
    // 1000 reads "1,000 of 1,000".
    return grouped(std::min(local, *server)) + QStringLiteral(" of ") + grouped(*server);
}

MasterDataCompleteness::Collaborators MasterDataCompleteness::defaults()
{
    Collaborators c;
    c.store = std::make_shared<LocalDbCompletenessStore>();
    c.specs = MasterTableSpec::all();
    c.fetch = &MasterDataCompleteness::fetchPage;
    // A missing preference reads as 0, which the passes, reconciles and pulls treat as no business
    // and skip.
    c.businessId = [] {
        return platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    };
    c.isClientTill = []() -> QCoro::Task<bool> {
        const QString type = co_await AppTypeDetector::instance().getAppType();
        co_return type == AppTypeDetector::kClient;
    };
    c.delay = [](std::chrono::milliseconds ms) -> QCoro::Task<void> {
        co_await platform::clock().sleep(ms);
    };
    c.triesPerPage = 3;
    return c;
}

MasterDataCompleteness::MasterDataCompleteness(Collaborators collaborators, QObject* parent)
    : QObject(parent), m_c(std::move(collaborators))
{
}

MasterDataCompleteness::~MasterDataCompleteness()
{
    *m_alive = false;
    if (m_retryTimer) {
        platform::clock().cancel(m_retryTimer);
    }
    if (m_periodicTimer) {
        platform::clock().cancel(m_periodicTimer);
    }
}

MasterDataCompleteness& MasterDataCompleteness::instance()
{
    if (!theInstance()) {
        theInstance() = new MasterDataCompleteness(defaults());
    }
    return *theInstance();
}

// The counters read the pointer directly instead of going through instance(), so asking for a
// count never creates the checker.
int MasterDataCompleteness::reconcileCount()
{
    return theInstance() ? theInstance()->m_reconciles : 0;
}
int MasterDataCompleteness::checkNowCount()
{
    return theInstance() ? theInstance()->m_checks : 0;
}
int MasterDataCompleteness::startCount()
{
    return theInstance() ? theInstance()->m_starts : 0;
}
int MasterDataCompleteness::nudgeCount()
{
    return theInstance() ? theInstance()->m_nudges : 0;
}

// There are three outcomes: a page, an error text, or neither. Neither covers a missing token, a
// refused address, a status other than 200 and a body without a `data` array. page() retries in
// every case without a page, but logs only those with a text.
QCoro::Task<MasterFetch> MasterDataCompleteness::fetchPage(QString path, qint64 page, int pageSize)
{
    MasterFetch out;
    const std::optional<QString> token = SecureAuthHelper::memoryToken();
    if (!token || token->isEmpty()) {
        co_return out;
    }
    // The path may already carry a query: "list?x=1" continues with "&per_page=", while plain
    // "list" starts one with "?".
    const QString sep = path.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    const QUrl url(BooksServer::baseUrl() + path + sep + QStringLiteral("per_page=") +
                   num(pageSize) + QStringLiteral("&page=") + num(page));
    if (!url.isValid() || !BooksServer::isSafeAddress(url)) {
        // The session credential never goes to an address that is not safe for it.
        co_return out;
    }
    const HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                              {QByteArrayLiteral("Content-Type"),
                               QByteArrayLiteral("application/json")},
                              {QByteArrayLiteral("Authorization"), token->toUtf8()}};
    const std::chrono::milliseconds timeout = kFetchTimeout;
    const HttpAnswer answer = co_await PooledHttp::instance().get(url, headers, timeout);
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        out.error = QStringLiteral("timed out");
        co_return out;
    }
    if (answer.outcome == HttpAnswer::Outcome::Failed) {
        out.error = answer.error.isEmpty() ? QStringLiteral("network error") : answer.error;
        co_return out;
    }
    if (answer.status != 200) {
        co_return out;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        out.error = parseError.errorString();
        co_return out;
    }
    if (!doc.isObject() || !doc.object().value(QStringLiteral("data")).isArray()) {
        co_return out;
    }
    const QJsonObject body = doc.object();
    MasterPage p;
    const QJsonArray data = body.value(QStringLiteral("data")).toArray();
    p.data.reserve(data.size());
    for (const QJsonValue& v : data) {
        p.data.append(v);
    }
    const QJsonValue meta = body.value(QStringLiteral("meta"));
    if (meta.isObject()) {
        // Either number may be absent or not whole and then stays empty. Callers must handle a
        // page whose total is unknown.
        p.total = integerOf(meta.toObject().value(QStringLiteral("total")));
        p.lastPage = integerOf(meta.toObject().value(QStringLiteral("last_page")));
    }
    out.page = std::move(p);
    co_return out;
}

// The queue: each operation takes a ticket and runs when the ones before it ended.
QCoro::Task<void> MasterDataCompleteness::waitTurn()
{
    // If ticket 4 is being served, 5 and 6 wait; endTurn() wakes both, but only 5 leaves the loop.
    // The wait also ends when the checker is destroyed, so callers must test their own guard
    // before touching a member.
    const quint64 ticket = m_nextTicket++;
    QPointer<MasterDataCompleteness> self(this);
    while (self && m_serving != ticket) {
        co_await qCoro(this, &MasterDataCompleteness::turnEnded);
    }
}

void MasterDataCompleteness::endTurn()
{
    // The counter moves before the signal, because a woken waiter compares its ticket with it at
    // once and would otherwise go back to waiting.
    ++m_serving;
    emit turnEnded();
}

MasterTableStatus MasterDataCompleteness::status(MasterTable table) const
{
    if (m_statuses.contains(table)) {
        return m_statuses.value(table);
    }
    MasterTableStatus zero;
    zero.table = table;
    return zero;
}

QList<MasterTableStatus> MasterDataCompleteness::statuses() const
{
    QList<MasterTableStatus> out;
    for (const MasterTableSpec& spec : m_c.specs) {
        out.append(status(spec.table));
    }
    return out;
}

// Picks the one table worth showing: a running download first, then an incomplete table that has
// failed, then any other incomplete one. A table whose completeness is still unset matches none of
// these, so an unchecked table is not reported as lacking data.
std::optional<MasterTableStatus> MasterDataCompleteness::headline() const
{
    const QList<MasterTableStatus> all = statuses();
    for (const MasterTableStatus& s : all) {
        if (s.downloading) {
            return s;
        }
    }
    for (const MasterTableStatus& s : all) {
        if (s.complete == false && s.failures > 0) {
            return s;
        }
    }
    for (const MasterTableStatus& s : all) {
        if (s.complete == false) {
            return s;
        }
    }
    return std::nullopt;
}

// A table not yet checked has no completeness value and counts as not complete here, unlike in
// headline(). With no specs the answer is true.
bool MasterDataCompleteness::allComplete() const
{
    const QList<MasterTableStatus> all = statuses();
    return std::all_of(all.begin(), all.end(),
                       [](const MasterTableStatus& s) { return s.complete == true; });
}

const MasterTableSpec* MasterDataCompleteness::specOf(MasterTable table) const
{
    for (const MasterTableSpec& spec : m_c.specs) {
        if (spec.table == table) {
            return &spec;
        }
    }
    return nullptr;
}

void MasterDataCompleteness::publish(MasterTable table, const MasterTableStatus::Change& change)
{
    m_statuses.insert(table, status(table).copyWith(change));
    emit changed();
}

void MasterDataCompleteness::markWhole(MasterSyncState& state, std::optional<qint64> total)
{
    state.complete = true;
    if (total) {
        state.serverTotal = total;
    }
    // The resume point returns to the start, so a table later found short is read from page 1 and
    // not from where the last download ended.
    state.nextPage = 1;
    state.failures = 0;
    state.lastError.reset();
}

// Whole: the error and failures go, which a change cannot clear.
void MasterDataCompleteness::publishWhole(MasterTable table, qint64 local,
                                          std::optional<qint64> total)
{
    MasterTableStatus s = status(table);
    s.local = local;
    if (total) {
        s.server = total;
    }
    s.complete = true;
    s.downloading = false;
    s.failures = 0;
    s.lastError.reset();
    m_statuses.insert(table, s);
    emit changed();
}

// Does nothing for the same id, so every operation can call it before it works. On a change the
// retry delay starts over too, as the earlier failures belonged to the other business.
void MasterDataCompleteness::switchTo(qint64 businessId)
{
    if (businessId == m_businessId) {
        return;
    }
    m_businessId = businessId;
    m_statuses.clear();
    m_retryAttempt = 0;
    emit changed();
}

void MasterDataCompleteness::start()
{
    ++m_starts;
    QPointer<MasterDataCompleteness> self(this);
    // The guard is a parameter and not a capture: captures live in the lambda object, which is
    // gone once start() returns, while parameters are copied into the coroutine frame.
    auto run = [](QPointer<MasterDataCompleteness> self) -> QCoro::Task<void> {
        const std::function<QCoro::Task<bool>()> isClient = self->m_c.isClientTill;
        const bool client = co_await isClient();
        if (!self) {
            co_return;
        }
        if (client) {
            info(QStringLiteral("client till — the server till keeps the data"));
            co_return;
        }
        // A second start() replaces the running timer instead of adding another chain of periodic
        // checks.
        if (self->m_periodicTimer) {
            platform::clock().cancel(self->m_periodicTimer);
        }
        self->schedulePeriodic();
        self->check();
    };
    run(self);
}

void MasterDataCompleteness::schedulePeriodic()
{
    m_periodicTimer = platform::clock().singleShot(std::chrono::milliseconds(kPeriodMs), this, [this] {
        // Armed again before the check, so the cycle goes on whatever the check finds.
        schedulePeriodic();
        check();
    });
}

// At most one retry is pending: an older one is cancelled first, and none is armed once every
// table is whole.
void MasterDataCompleteness::scheduleRetry()
{
    if (m_retryTimer) {
        platform::clock().cancel(m_retryTimer);
        m_retryTimer = 0;
    }
    if (allComplete()) {
        m_retryAttempt = 0;
        return;
    }
    // The delay doubles from 30 s: 30, 60, 120, 240, 480, and then 960 cut to 600. Capping the
    // exponent keeps the shift small however long the failures last.
    const int exponent = std::min(m_retryAttempt, 5);
    const qint64 seconds = std::min<qint64>(qint64(30) << exponent, 600);
    ++m_retryAttempt;
    m_retryTimer = platform::clock().singleShot(std::chrono::seconds(seconds), this, [this] {
        m_retryTimer = 0;
        check();
    });
}

void MasterDataCompleteness::nudge()
{
    ++m_nudges;
    if (m_passRunning || allComplete()) {
        return;
    }
    // The gap is measured from the start of the last pass, not its end: a nudge 29 s after it is
    // dropped, one at 30 s runs a check.
    if (m_lastPassStartMs && platform::clock().monotonicMs() - *m_lastPassStartMs < kNudgeGapMs) {
        return;
    }
    check();
}

QCoro::Task<bool> MasterDataCompleteness::checkNow()
{
    ++m_checks;
    return check();
}

// A caller that finds a pass marked takes a ticket behind it, hands it straight back and reports
// what the statuses then say, so many callers share one pass instead of each starting their own.
QCoro::Task<bool> MasterDataCompleteness::check()
{
    QPointer<MasterDataCompleteness> self(this);
    if (m_passRunning) {
        co_await waitTurn();
        if (!self) {
            co_return false;
        }
        endTurn();
        const bool whole = allComplete();
        co_return whole;
    }
    // Marked before queueing, so that a second ask meanwhile waits for this pass.
    m_passRunning = true;
    co_await waitTurn();
    if (!self) {
        co_return false;
    }
    const bool result = co_await runPass();
    if (!self) {
        co_return false;
    }
    endTurn();
    co_return result;
}

QCoro::Task<bool> MasterDataCompleteness::runPass()
{
    QPointer<MasterDataCompleteness> self(this);
    m_passRunning = true;
    m_lastPassStartMs = platform::clock().monotonicMs();
    const qint64 bid = m_c.businessId();
    if (bid < 1) {
        m_passRunning = false;
        co_return false;
    }
    switchTo(bid);
    for (const MasterTableSpec& spec : m_c.specs) {
        // A switch of business in mid-pass ends it without arming a retry; the new business is
        // taken up by a later check.
        if (m_c.businessId() != bid) {
            m_passRunning = false;
            co_return false;
        }
        const Ensured e = co_await ensure(spec, bid, false);
        if (!self) {
            co_return false;
        }
        // Only a store failure carries an error text and stops the pass, leaving the later tables
        // untouched. An unreachable server leaves the text empty, so the next table still gets its
        // try.
        if (!e.error.isEmpty()) {
            error(QStringLiteral("pass failed: ") + e.error);
            scheduleRetry();
            m_passRunning = false;
            co_return false;
        }
    }
    scheduleRetry();
    m_passRunning = false;
    const bool whole = allComplete();
    co_return whole;
}

QCoro::Task<std::optional<MasterPage>> MasterDataCompleteness::page(QString path, qint64 number,
                                                                      int size)
{
    QPointer<MasterDataCompleteness> self(this);
    // Copies: a call in flight outlives a checker that is dropped meanwhile.
    const PageFetcher fetch = m_c.fetch;
    const Delay delay = m_c.delay;
    // At least one attempt is made even if the setting is zero or negative.
    const int tries = std::max(1, m_c.triesPerPage);
    for (int attempt = 1; attempt <= tries; ++attempt) {
        const MasterFetch f = co_await fetch(path, number, size);
        if (!self) {
            co_return std::nullopt;
        }
        if (!f.error.isEmpty()) {
            info(path + QStringLiteral(" page ") + num(number) + QStringLiteral(": ") + f.error);
        } else if (f.page) {
            const std::optional<MasterPage> got = f.page;
            co_return got;
        }
        if (attempt < tries) {
            // The pause grows with each attempt, and none follows the last: three tries wait 2 s
            // and then 4 s.
            const std::chrono::milliseconds wait = std::chrono::seconds(2 * attempt);
            co_await delay(wait);
            if (!self) {
                co_return std::nullopt;
            }
        }
    }
    co_return std::nullopt;
}

// The result has three meanings: `ok` when the table is held to be whole, an error text when the
// store failed, and neither when the server fell short or the business changed. Callers rely on
// this split to choose between stopping and going on.
QCoro::Task<MasterDataCompleteness::Ensured>
MasterDataCompleteness::ensure(MasterTableSpec spec, qint64 bid, bool reconciling)
{
    QPointer<MasterDataCompleteness> self(this);
    // The shared pointer keeps the store alive through every wait below, even if the checker is
    // destroyed while a database call is running.
    const std::shared_ptr<CompletenessStore> kept = m_c.store;
    CompletenessStore& store = *kept;
    const QString name = spec.key();
    Ensured out;
    const DbResult<MasterSyncState> read = co_await MasterSyncState::read(store, name, bid);
    if (!self) {
        co_return out;
    }
    if (read.failed) {
        out.error = read.error;
        co_return out;
    }
    MasterSyncState state = read.value;
    const DbResult<qint64> counted = co_await masterLocalCount(store, spec.table, bid);
    if (!self) {
        co_return out;
    }
    if (counted.failed) {
        out.error = counted.error;
        co_return out;
    }
    const qint64 local = counted.value;
    {
        MasterTableStatus::Change c;
        c.local = local;
        c.server = state.serverTotal;
        c.complete = state.complete;
        publish(spec.table, c);
    }

    // A reconcile skips the count comparison and downloads everything, because equal counts say
    // nothing about rows edited or replaced on the server.
    if (!reconciling) {
        // A page of one row is enough, as only the total in its meta is wanted.
        const std::optional<MasterPage> probe = co_await page(spec.path, 1, 1);
        if (!self) {
            co_return out;
        }
        if (!probe) {
            // A table saved as whole stays so while the server is out of reach. Otherwise being
            // offline would turn good local data into a reported failure.
            if (state.complete) {
                out.ok = true;
                co_return out;
            }
            MasterTableStatus::Change c;
            c.complete = false;
            // This failure is counted in the published status only; the saved state keeps its own
            // count and its resume page.
            c.failures = status(spec.table).failures + 1;
            c.lastError = QStringLiteral("the server could not be reached to count");
            publish(spec.table, c);
            co_return out;
        }
        // Extra local rows also count as whole: 1003 here against 1000 there needs no download.
        // Rows deleted on the server are marked only by a reconcile.
        if (probe->total && local >= *probe->total) {
            const qint64 total = *probe->total;
            if (!state.complete) {
                info(name + QStringLiteral(": ") + num(local) + QStringLiteral(" here, ") +
                     num(total) +
                     QStringLiteral(" on the server — already whole, marked without downloading"));
            }
            // Nothing is written when the saved state already says whole with the same total, so a
            // routine pass over complete tables only reads the store.
            if (!state.complete || state.serverTotal != total) {
                MasterSyncState whole = state;
                markWhole(whole, total);
                const DbResult<DbNothing> saved = co_await whole.save(store);
                if (!self) {
                    co_return out;
                }
                if (saved.failed) {
                    out.error = saved.error;
                    co_return out;
                }
            }
            publishWhole(spec.table, local, total);
            out.ok = true;
            co_return out;
        }
        // Without a total there is nothing to disprove the saved state, so it stands.
        if (!probe->total && state.complete) {
            out.ok = true;
            co_return out;
        }
        const QString totalText = probe->total ? num(*probe->total) : QString();
        // Only a known total above the local count gets here with the table marked whole. The
        // missing rows could be on any page, so reading restarts at page 1; a table that was
        // already incomplete keeps its resume page.
        if (state.complete) {
            warn(name + QStringLiteral(": ") + num(local) + QStringLiteral(" here, ") + totalText +
                 QStringLiteral(" on the server — marked incomplete, downloading again"));
            state.complete = false;
            state.nextPage = 1;
        }
        if (probe->total) {
            state.serverTotal = probe->total;
            state.lastError = QStringLiteral("only ") + num(local) + QStringLiteral(" of ") +
                              totalText + QStringLiteral(" on this computer");
        } else {
            state.lastError.reset();
        }
        // Saved before the download begins, so a shutdown during it leaves the table recorded as
        // incomplete.
        const DbResult<DbNothing> saved = co_await state.save(store);
        if (!self) {
            co_return out;
        }
        if (saved.failed) {
            out.error = saved.error;
            co_return out;
        }
        MasterTableStatus::Change c;
        c.local = local;
        c.server = state.serverTotal;
        c.complete = false;
        publish(spec.table, c);
    }

    const Ensured loaded = co_await download(spec, bid, reconciling, state);
    // download() has many early returns, so the downloading mark is cleared here once for all of
    // them.
    if (self) {
        MasterTableStatus::Change c;
        c.downloading = false;
        publish(spec.table, c);
    }
    co_return loaded;
}

QCoro::Task<MasterDataCompleteness::Ensured>
MasterDataCompleteness::download(MasterTableSpec spec, qint64 bid, bool reconciling,
                                 MasterSyncState state)
{
    QPointer<MasterDataCompleteness> self(this);
    const std::shared_ptr<CompletenessStore> kept = m_c.store;
    CompletenessStore& store = *kept;
    const QString name = spec.key();
    Ensured out;
    // A reconcile must start at page 1, because `seen` has to hold the ids of the whole table
    // before anything is pruned. A plain download resumes, so a saved page of 7 begins at 7; a
    // saved value below 1 becomes 1.
    qint64 pageNo = reconciling ? 1 : std::max<qint64>(1, state.nextPage);
    QSet<qint64> seen;
    qint64 failedRows = 0;
    std::optional<qint64> total = state.serverTotal;
    {
        MasterTableStatus::Change c;
        c.downloading = true;
        publish(spec.table, c);
    }
    for (;;) {
        if (m_c.businessId() != bid) {
            co_return out;
        }
        const std::optional<MasterPage> got = co_await page(spec.path, pageNo, spec.pageSize);
        if (!self) {
            co_return out;
        }
        if (!got) {
            // The failed page itself is saved as the resume point: if page 7 gives up, pages 1 to
            // 6 are not fetched again by the next plain download.
            state.complete = false;
            state.nextPage = pageNo;
            state.failures += 1;
            state.lastError = QStringLiteral("page ") + num(pageNo) +
                              QStringLiteral(" could not be downloaded");
            const DbResult<DbNothing> saved = co_await state.save(store);
            if (!self) {
                co_return out;
            }
            if (saved.failed) {
                out.error = saved.error;
                co_return out;
            }
            MasterTableStatus::Change c;
            c.complete = false;
            c.failures = int(state.failures);
            c.lastError = state.lastError;
            publish(spec.table, c);
            error(name + QStringLiteral(": page ") + num(pageNo) + QStringLiteral(" failed ") +
                  num(m_c.triesPerPage) + QStringLiteral("x — will resume there"));
            co_return out;
        }
        // Asked again after the wait, so a page that arrives after a switch of business is dropped
        // before any row is stored. The saved resume page still names it.
        if (m_c.businessId() != bid) {
            co_return out;
        }
        // The newest total wins, since the server's table can grow or shrink during a long
        // download. A page without one keeps the last known.
        if (got->total) {
            total = got->total;
        }
        const DbResult<MasterWriteResult> written =
            co_await MasterRows::write(store, spec.table, got->data, bid);
        if (!self) {
            co_return out;
        }
        if (written.failed) {
            out.error = written.error;
            co_return out;
        }
        // Rows that could not be stored do not stop the loop; they are added up and judged after
        // the last page.
        failedRows += written.value.failed;
        if (reconciling) {
            for (qint64 id : written.value.ids) {
                seen.insert(id);
            }
        }
        // The step forward is saved only after the rows are written, so a stop between the two
        // repeats the page instead of skipping it.
        state.nextPage = pageNo + 1;
        state.serverTotal = total;
        const DbResult<DbNothing> saved = co_await state.save(store);
        if (!self) {
            co_return out;
        }
        if (saved.failed) {
            out.error = saved.error;
            co_return out;
        }
        const DbResult<qint64> counted = co_await masterLocalCount(store, spec.table, bid);
        if (!self) {
            co_return out;
        }
        if (counted.failed) {
            out.error = counted.error;
            co_return out;
        }
        {
            MasterTableStatus::Change c;
            c.local = counted.value;
            c.server = total;
            publish(spec.table, c);
        }
        // With a last page of 5, page 4 gives 5 < 5 and goes on, while page 5 gives 5 < 6 and
        // stops. If the server names no last page, the page just read counts as the last. An empty
        // page also ends the loop, so a last page set too high does not keep it running.
        const qint64 last = got->lastPage.value_or(pageNo);
        if (last < state.nextPage || got->data.isEmpty()) {
            break;
        }
        pageNo = state.nextPage;
    }

    DbResult<qint64> counted = co_await masterLocalCount(store, spec.table, bid);
    if (!self) {
        co_return out;
    }
    if (counted.failed) {
        out.error = counted.error;
        co_return out;
    }
    qint64 local = counted.value;
    // Reading to the end is not proof enough: any unstored row, or a count below the total, leaves
    // the table incomplete. With 498 rows of 500 the gap could be on any page, so the next
    // download starts at page 1.
    if (failedRows > 0 || (total && local < *total)) {
        state.complete = false;
        state.nextPage = 1;
        state.failures += 1;
        state.lastError = failedRows > 0
                              ? num(failedRows) + QStringLiteral(" row(s) could not be stored")
                              : QStringLiteral("only ") + num(local) + QStringLiteral(" of ") +
                                    num(*total) + QStringLiteral(" after a full download");
        const DbResult<DbNothing> saved = co_await state.save(store);
        if (!self) {
            co_return out;
        }
        if (saved.failed) {
            out.error = saved.error;
            co_return out;
        }
        MasterTableStatus::Change c;
        c.local = local;
        c.server = total;
        c.complete = false;
        c.failures = int(state.failures);
        c.lastError = state.lastError;
        publish(spec.table, c);
        error(name + QStringLiteral(": ") + *state.lastError);
        co_return out;
    }
    // Pruning marks local rows whose ids were not seen, so with a known total the ids must reach
    // it first. If 499 were seen of 500, the row missed in the reading would be marked as deleted
    // although the server still has it.
    if (reconciling && (!total || seen.size() >= *total)) {
        const DbResult<int> pruned = co_await MasterRows::prune(store, spec.table, seen, bid);
        if (!self) {
            co_return out;
        }
        if (pruned.failed) {
            out.error = pruned.error;
            co_return out;
        }
        if (pruned.value > 0) {
            info(name + QStringLiteral(": ") + num(pruned.value) +
                 QStringLiteral(" deleted on the server, marked here"));
            // Counted again so that the published and logged number reflects the pruning.
            counted = co_await masterLocalCount(store, spec.table, bid);
            if (!self) {
                co_return out;
            }
            if (counted.failed) {
                out.error = counted.error;
                co_return out;
            }
            local = counted.value;
        }
    }
    markWhole(state, total);
    // Saved before it is published: if the save fails, the status never claims a whole table that
    // the store does not record.
    const DbResult<DbNothing> saved = co_await state.save(store);
    if (!self) {
        co_return out;
    }
    if (saved.failed) {
        out.error = saved.error;
        co_return out;
    }
    publishWhole(spec.table, local, total);
    info(name + QStringLiteral(": complete — ") + num(local) +
         (total ? QStringLiteral(" of ") + num(*total) : QString()));
    out.ok = true;
    co_return out;
}

// Each call counts once: a known name is counted by the overload it is passed to, an unknown one
// here.
QCoro::Task<bool> MasterDataCompleteness::reconcile(QString tableName)
{
    for (const MasterTableSpec& spec : m_c.specs) {
        if (spec.key() == tableName) {
            const MasterTable table = spec.table;
            const bool r = co_await reconcile(table);
            co_return r;
        }
    }
    ++m_reconciles;
    co_return false;
}

QCoro::Task<bool> MasterDataCompleteness::reconcile(MasterTable table)
{
    ++m_reconciles;
    QPointer<MasterDataCompleteness> self(this);
    co_await waitTurn();
    if (!self) {
        co_return false;
    }
    bool result = false;
    const qint64 bid = m_c.businessId();
    const MasterTableSpec* spec = specOf(table);
    if (bid >= 1 && spec) {
        switchTo(bid);
        // A copy, since the pointer leads into the checker's own spec list, which does not outlive
        // it during the waits.
        const MasterTableSpec copy = *spec;
        const Ensured e = co_await ensure(copy, bid, true);
        if (!self) {
            co_return false;
        }
        if (!e.error.isEmpty()) {
            error(QStringLiteral("refresh of ") + masterTableName(table) +
                  QStringLiteral(" failed: ") + e.error);
        }
        result = e.ok;
        // Run after success too: if this was the last incomplete table, it cancels the pending
        // retry and resets the delay.
        scheduleRetry();
    }
    // Reached also without a business or with an unknown table, because the ticket was already
    // taken and the queue has to move on.
    endTurn();
    co_return result;
}

void MasterDataCompleteness::pullNewest(QList<MasterTable> tables)
{
    // The returned task is dropped on purpose: QCoro starts a coroutine at once and lets it finish
    // without anyone awaiting it.
    pullNewestAndWait(tables);
}

QCoro::Task<void> MasterDataCompleteness::pullNewestAndWait(QList<MasterTable> tables)
{
    QPointer<MasterDataCompleteness> self(this);
    co_await self->waitTurn();
    if (!self) {
        co_return;
    }
    co_await self->pullNewestNow(tables);
    if (!self) {
        co_return;
    }
    // The turn is given up before the check, which needs a ticket of its own. That check then
    // decides whether older rows are still missing.
    self->endTurn();
    self->check();
}

// Stores only the tail of each table and leaves the saved sync state alone, so a download's resume
// page is not disturbed. Runs inside the caller's turn and therefore takes no ticket itself.
QCoro::Task<void> MasterDataCompleteness::pullNewestNow(QList<MasterTable> tables)
{
    QPointer<MasterDataCompleteness> self(this);
    const qint64 bid = m_c.businessId();
    if (bid < 1) {
        co_return;
    }
    switchTo(bid);
    for (MasterTable table : tables) {
        const MasterTableSpec* found = specOf(table);
        if (!found) {
            continue;
        }
        const MasterTableSpec spec = *found;
        const std::optional<MasterPage> probe = co_await page(spec.path, 1, 1);
        if (!self) {
            co_return;
        }
        if (!probe || !probe->total) {
            continue;
        }
        const qint64 size = std::max(1, spec.pageSize);
        // The division rounds up: 1001 rows at 100 a page give 1100 / 100 = 11, and 1000 rows give
        // 10. An empty table gives 0, which the clamp raises to page 1.
        const qint64 last = std::clamp<qint64>((*probe->total + size - 1) / size, 1, kMaxLastPage);
        QList<qint64> wanted;
        // The last page may hold very few rows, just one in the case of 1001, so the page before
        // it is read as well.
        if (last > 1) {
            wanted.append(last - 1);
        }
        wanted.append(last);
        QList<QJsonValue> rows;
        for (qint64 n : wanted) {
            const std::optional<MasterPage> got = co_await page(spec.path, n, spec.pageSize);
            if (!self) {
                co_return;
            }
            // A page that could not be fetched is passed over, and the rows of the other one are
            // still stored.
            if (got) {
                rows.append(got->data);
            }
        }
        if (!rows.isEmpty()) {
            const std::shared_ptr<CompletenessStore> kept = m_c.store;
            const DbResult<MasterWriteResult> written =
                co_await MasterRows::write(*kept, spec.table, rows, bid);
            if (!self) {
                co_return;
            }
            // A store failure ends the pull for the remaining tables too; the caller still ends
            // the turn and starts a check.
            if (written.failed) {
                error(QStringLiteral("newest rows failed: ") + written.error);
                co_return;
            }
        }
    }
}
