/*
 * Keeps stock figures in memory by variation id and refreshes them from the books backend while
 * listeners are registered. The first listener triggers a seed from the local database, a backend
 * poll and a one-shot timer that is armed again on each tick. Poll answers are merged into the
 * same rows the seed fills, and the newest change mark found in them narrows later polls. The seed
 * and the poll are coroutines that note the generation and a shared alive flag before they
 * suspend, so a reset or destruction in between makes them drop their result. A separate query at
 * the end lists variations for the product editor.
 */
#include "retail/services/retail_stock_service.h"

#include "Local_db/local_db.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "retail/services/retail_selection.h"
#include "services/books_server.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Shorter than the period below, so a request sent on one tick has normally ended by the next. The
// error text in fetchFromBooks() spells out the 20 s by hand and has to change with it.
constexpr std::chrono::seconds kStockTimeout{20};
constexpr std::chrono::seconds kStockPeriod{25};

const QString kStockPath = QStringLiteral("variation-locations-details-all");
const QString kStockDeferKey = QStringLiteral("stock-refresh");

RetailStockService*& stockInstance()
{
    // A function-local static is set up on first call, so the reset hook and instance() can share
    // the pointer without depending on the order of static initialisation.
    static RetailStockService* p = nullptr;
    return p;
}

// The value itself carries nothing; initialising it registers the reset callback before the
// service is first used. Nulling the pointer after the delete lets instance() build a new service.
const bool stockResetHook = [] {
    platform::onReset([] {
        delete stockInstance();
        stockInstance() = nullptr;
    });
    return true;
}();

// The value's text read as an integer: 5, 5.0 and "5" all give 5.
std::optional<qint64> stockIdOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The bound lies just under 2^53 (about 9.007e15), above which a double can no longer hold
        // every integer exactly. 5.5 fails the floor test and gives no id.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
            return qint64(d);
        }
        return std::nullopt;
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 id = v.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return id;
        }
    }
    return std::nullopt;
}

// For database values. The text is first read as an integer, which keeps large ids exact, and then
// as a double, so "5.0" gives 5 here, while the JSON overload above rejects that string.
std::optional<qint64> stockIdOf(const QVariant& v)
{
    if (v.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = v.toString().trimmed().toLongLong(&ok);
    if (ok) {
        return id;
    }
    const double d = v.toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
        return qint64(d);
    }
    return std::nullopt;
}

// A quantity's text read as a decimal; 0 when it is not a number.
double stockQtyOf(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

void stockWarn(const QString& line)
{
    qWarning().noquote() << QStringLiteral("[RETAIL_STOCK] ") + line;
}

// Puts `row` in place of the variation's row at the same location.
void placeStockRow(QHash<qint64, QList<StockRow>>& rows, const StockRow& row)
{
    QList<StockRow>& list = rows[row.variationId];
    // Removing before appending keeps one row per variation and location. When an answer repeats a
    // pair, its last row stays.
    list.removeIf([&row](const StockRow& r) { return r.locationId == row.locationId; });
    list.append(row);
}

} // namespace

std::optional<StockRow> StockRow::tryParse(const QJsonObject& object)
{
    const std::optional<qint64> variation = stockIdOf(object.value(QStringLiteral("variation_id")));
    const std::optional<qint64> location = stockIdOf(object.value(QStringLiteral("location_id")));
    if (!variation || !location) {
        return std::nullopt;
    }
    StockRow row;
    row.variationId = *variation;
    row.locationId = *location;
    const QJsonValue qty = object.value(QStringLiteral("qty_available"));
    // A value that is neither number nor text, such as null, leaves the default quantity of 0 and
    // the row is still accepted.
    if (qty.isDouble()) {
        row.qty = std::isfinite(qty.toDouble()) ? qty.toDouble() : 0.0;
    } else if (qty.isString()) {
        row.qty = stockQtyOf(qty.toString());
    }
    return row;
}

RetailStockService::Collaborators RetailStockService::defaults()
{
    Collaborators c;
    c.fetch = &RetailStockService::fetchFromBooks;
    c.readLocal = []() -> QCoro::Task<DbResult<DbRows>> {
        LocalDB db;
        const QString sql = QStringLiteral(
            "SELECT variation_id, location_id, qty_available FROM variation_location_details");
        const DbResult<DbRows> rows = co_await db.getDataTable(sql);
        co_return rows;
    };
    // With no stored business the id is 0, which followBusiness() compares like any other id.
    c.businessId = [] { return platform::preferences().getInt(QStringLiteral("bid")).value_or(0); };
    return c;
}

RetailStockService::RetailStockService(Collaborators collaborators, QObject* parent)
    : QObject(parent), m_c(std::move(collaborators))
{
}

// Clears the flag that suspended coroutines share, so when they resume they return before touching
// a member of the destroyed object.
RetailStockService::~RetailStockService()
{
    *m_alive = false;
    if (m_timer) {
        platform::clock().cancel(m_timer);
    }
}

RetailStockService& RetailStockService::instance()
{
    if (!stockInstance()) {
        stockInstance() = new RetailStockService(defaults());
    }
    return *stockInstance();
}

QCoro::Task<StockAnswer> RetailStockService::fetchFromBooks(QString pathAndQuery)
{
    StockAnswer out;
    const QUrl url(BooksServer::baseUrl() + pathAndQuery);
    if (!url.isValid() || !BooksServer::isSafeAddress(url)) {
        // The session credential never travels in the clear beyond this computer.
        out.error = QStringLiteral("The books server address must use https");
        co_return out;
    }
    QByteArray credential = SecureAuthHelper::memoryToken().value_or(QString()).toUtf8();
    if (credential.isNull()) {
        credential = QByteArray("", 0); // sent empty when there is none
    }
    const HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                              {QByteArrayLiteral("Authorization"), credential}};
    const std::chrono::milliseconds timeout = kStockTimeout;
    const HttpAnswer answer = co_await PooledHttp::instance().get(url, headers, timeout);
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        out.error = QStringLiteral("timed out after 20 s");
    } else if (answer.outcome == HttpAnswer::Outcome::Failed) {
        out.error = answer.error.isEmpty() ? QStringLiteral("network error") : answer.error;
    } else {
        // Set for every HTTP status, a 500 included; land() decides which status counts as
        // success.
        out.answered = true;
        out.status = answer.status;
        out.body = answer.body;
    }
    co_return out;
}

void RetailStockService::addListener(QObject* listener, std::function<void()> onChange)
{
    // A second call for the same listener is ignored along with its new callback; the first
    // callback stays connected.
    if (!listener || m_listeners.contains(listener)) {
        return;
    }
    QList<QMetaObject::Connection> links;
    if (onChange) {
        links.append(connect(this, &RetailStockService::changed, listener, std::move(onChange)));
    }
    // When destroyed() fires, the derived part of the listener is already gone; the pointer serves
    // here as a hash key and is not dereferenced.
    links.append(connect(listener, &QObject::destroyed, this,
                         [this, listener] { removeListener(listener); }));
    m_listeners.insert(listener, links);
    // The listener is connected and counted before this point because start() can emit changed()
    // synchronously, through a reset for another business.
    if (m_listeners.size() == 1) {
        start();
    }
}

void RetailStockService::removeListener(QObject* listener)
{
    const auto it = m_listeners.find(listener);
    if (it == m_listeners.end()) {
        return;
    }
    // Drops just the connections made in addListener(), so others between the same two objects
    // survive.
    for (const QMetaObject::Connection& link : std::as_const(it.value())) {
        disconnect(link);
    }
    m_listeners.erase(it);
    // A request already out is not cancelled and still lands. The rows and the change mark stay
    // too, so the next first listener starts from them.
    if (m_listeners.isEmpty() && m_timer) {
        platform::clock().cancel(m_timer);
        m_timer = 0;
    }
}

void RetailStockService::start()
{
    // Has to come first: it may reset the service, which clears the seed flag and the change mark
    // that the next two calls read.
    followBusiness();
    // The returned tasks are dropped here and below; a QCoro task starts at once and runs on by
    // itself. Seed and poll may therefore finish in either order.
    seedFromLocal();
    refresh(!m_changeMark.has_value());
    armTimer();
}

void RetailStockService::armTimer()
{
    if (m_timer) {
        platform::clock().cancel(m_timer);
    }
    m_timer = platform::clock().singleShot(kStockPeriod, this, [this] {
        // The handle is spent once the timer fires; clearing it keeps armTimer() from cancelling a
        // finished timer.
        m_timer = 0;
        tick();
    });
}

void RetailStockService::tick()
{
    // Armed before anything can emit changed(). If a listener reacts by removing itself as the
    // last one, removeListener() finds this timer and cancels it.
    armTimer();
    followBusiness();
    if (!m_seeded) {
        seedFromLocal();
    }
    // After a reset there is no mark yet: the first poll is a full one again.
    refresh(!m_changeMark.has_value());
}

void RetailStockService::followBusiness()
{
    const qint64 bid = m_c.businessId ? m_c.businessId() : 0;
    // With no business recorded yet, the current one is simply noted and nothing is reset.
    if (m_businessId && *m_businessId != bid) {
        reset();
    }
    // Must follow the reset, which clears this field. For example, with 3 recorded and 5 now
    // signed in, the figures of 3 are dropped and then 5 is stored.
    m_businessId = bid;
}

void RetailStockService::reset()
{
    ++m_generation;
    m_rows.clear();
    m_lastRefresh.reset();
    m_stale = false;
    m_lastError.reset();
    m_changeMark.reset();
    m_fullyLoaded = false;
    // Lets a new poll start at once, even with an old one still out. The old one leaves through
    // the generation check without clearing this flag, which by then may belong to the new poll.
    m_running = false;
    m_seeded = false;
    m_businessId.reset();
    emit changed();
}

QCoro::Task<void> RetailStockService::refresh(bool full)
{
    // A call made while a request is out is dropped, not queued, even when it asks for a full
    // poll.
    if (m_running) {
        co_return;
    }
    QPointer<RetailStockService> self(this);
    const quint64 generation = m_generation;
    const bool held =
        RetailSelection::deferWhileSelecting(kStockDeferKey, [self, generation, full] {
            // A poll held back before a reset is forgotten with the rest.
            if (self && self->m_generation == generation) {
                self->refresh(full);
            }
        });
    if (held) {
        co_return;
    }
    m_running = true;
    // Covers a refresh made without a listener, so that a later change of business is still
    // noticed.
    if (!m_businessId && m_c.businessId) {
        m_businessId = m_c.businessId();
    }
    QString pathAndQuery = kStockPath;
    if (!full && m_changeMark) {
        // Encoding keeps the mark intact inside the query; "a b+c" would travel as "a%20b%2Bc".
        pathAndQuery += QStringLiteral("?last_sync_time=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(*m_changeMark));
    }
    // The fetcher and the alive flag are copied into the coroutine, so both outlive the service if
    // it is destroyed during the wait.
    const Fetcher fetch = m_c.fetch;
    const std::shared_ptr<bool> alive = m_alive;
    const StockAnswer answer = co_await fetch(pathAndQuery);
    // The alive flag is tested first because m_generation can't be read once the object is gone.
    if (!*alive || m_generation != generation) {
        // Reset (a sign-out, another business) while this poll was out: it lands nothing.
        co_return;
    }
    land(answer, full);
    // Cleared before the signal, so a listener that calls refresh() from its callback is not
    // turned away. The signal also follows a failed poll, since the stale flag may have changed.
    m_running = false;
    emit changed();
}

void RetailStockService::land(const StockAnswer& answer, bool full)
{
    if (!answer.answered) {
        fail(answer.error.isEmpty() ? QStringLiteral("network error") : answer.error);
        return;
    }
    if (answer.status != 200) {
        fail(QStringLiteral("HTTP ") + QString::number(answer.status));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(parseError.errorString());
        return;
    }
    QJsonArray rows;
    // The rows are read from the `result` array of the first element, as in [{"result": [...]}].
    if (doc.isArray() && !doc.array().isEmpty() && doc.array().first().isObject()) {
        const QJsonValue result = doc.array().first().toObject().value(QStringLiteral("result"));
        if (result.isArray()) {
            rows = result.toArray();
        }
    }
    // Reached only after the status and the JSON have passed, so a failed full poll leaves the old
    // rows in place. A partial answer is merged over them instead.
    if (full) {
        m_rows.clear();
    }
    for (const QJsonValue& v : std::as_const(rows)) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject o = v.toObject();
        if (const std::optional<StockRow> row = StockRow::tryParse(o)) {
            placeStockRow(m_rows, *row);
        }
        const QString updatedAt = o.value(QStringLiteral("updated_at")).toString();
        // Compared as text, so the mark becomes the greatest string seen, whatever the order of
        // the rows.
        if (!updatedAt.isEmpty() && (!m_changeMark || updatedAt > *m_changeMark)) {
            m_changeMark = updatedAt;
        }
    }
    m_lastRefresh = platform::clock().now();
    m_stale = false;
    m_lastError.reset();
    if (full) {
        m_fullyLoaded = true;
    }
}

// Leaves the rows, the change mark and the last refresh time alone, so the next poll sends the
// same mark again.
void RetailStockService::fail(const QString& error)
{
    m_stale = true;
    m_lastError = error;
    stockWarn(QStringLiteral("poll failed (stale figures flagged): ") + error);
}

QCoro::Task<void> RetailStockService::seedFromLocal()
{
    if (m_seeded) {
        co_return;
    }
    // Marked before the work: a failed seed is not tried again.
    m_seeded = true;
    const quint64 generation = m_generation;
    const LocalReader read = m_c.readLocal;
    const std::shared_ptr<bool> alive = m_alive;
    const DbResult<DbRows> rows = co_await read();
    if (!*alive || m_generation != generation) {
        co_return;
    }
    if (rows.failed || !rows.error.isEmpty()) {
        stockWarn(QStringLiteral("local seed failed: ") + rows.error);
        co_return;
    }
    bool added = false;
    for (const DbRow& r : rows.value) {
        const std::optional<qint64> variation = stockIdOf(r.value(QStringLiteral("variation_id")));
        const std::optional<qint64> location = stockIdOf(r.value(QStringLiteral("location_id")));
        if (!variation || !location) {
            continue;
        }
        QList<StockRow>& list = m_rows[*variation];
        // This also matches rows the loop has just added, so of two local rows for one pair the
        // first stays: quantities 4 and then 6 give 4.
        const bool polled = std::any_of(list.cbegin(), list.cend(), [&location](const StockRow& s) {
            return s.locationId == *location;
        });
        if (polled) {
            continue; // figures from the backend win
        }
        const QVariant qty = r.value(QStringLiteral("qty_available"));
        list.append({*variation, *location, qty.isNull() ? 0.0 : stockQtyOf(qty.toString())});
        added = true;
    }
    if (added) {
        emit changed();
    }
}

std::optional<double> RetailStockService::qtyAt(qint64 variationId, qint64 locationId) const
{
    // Tells a row whose quantity is 0 from no row at all, which the sum alone could not.
    bool any = false;
    double sum = 0;
    for (const StockRow& r : m_rows.value(variationId)) {
        if (r.locationId == locationId) {
            any = true;
            sum += r.qty;
        }
    }
    if (any) {
        return sum;
    }
    if (m_fullyLoaded) {
        return 0.0;
    }
    return std::nullopt;
}

QList<StockRow> RetailStockService::rowsFor(qint64 variationId) const
{
    return m_rows.value(variationId);
}

QCoro::Task<QList<QJsonObject>> RetailStock::pickableVariations()
{
    // The explicit NULL test on the type is needed because in SQL NULL != 'combo' is not true and
    // would drop those products. A deletion mark counts as unset when it is NULL, empty or the
    // text 'null'.
    const QString sql = QStringLiteral(
        "SELECT v.id AS variation_id, v.name AS variation_name, v.default_sell_price AS price, "
        "p.name AS product_name FROM variations v JOIN products p ON p.id = v.product_id "
        "WHERE (p.type IS NULL OR p.type != 'combo') AND (v.deleted_at IS NULL OR "
        "v.deleted_at = '' OR v.deleted_at = 'null') ORDER BY p.name");
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    QList<QJsonObject> out;
    for (const DbRow& r : rows.value) {
        const QString product = r.value(QStringLiteral("product_name")).toString();
        const QString variation = r.value(QStringLiteral("variation_name")).toString();
        QString label = product;
        // Product "Shirt" with variation "Red" becomes "Shirt — Red"; with "DUMMY" it stays
        // "Shirt".
        if (!variation.isEmpty() && variation != QLatin1String("DUMMY")) {
            label += QStringLiteral(" — ") + variation;
        }
        const QVariant price = r.value(QStringLiteral("price"));
        out.append(QJsonObject{
            {QStringLiteral("variation_id"),
             stockIdOf(r.value(QStringLiteral("variation_id"))).value_or(0)},
            {QStringLiteral("name"), label},
            {QStringLiteral("price"), price.isNull() ? 0.0 : stockQtyOf(price.toString())}});
    }
    co_return out;
}
