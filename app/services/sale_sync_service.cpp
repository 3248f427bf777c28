/*
 * Uploads sales queued in `local_invoice_json` to the books server, on a repeating timer and
 * whenever drain() is called. A pass reads the due rows and sends them one after another; an
 * accepted row is deleted, a refused one is held for a fixed wait, and one that got no usable
 * answer is retried with growing delays. The busy flag, last report and timer id are shared
 * through syncState(), and the flag keeps passes from overlapping while one is suspended. start()
 * must run before the timer can work, since it creates the timer's owner.
 */
#include "services/sale_sync_service.h"

#include "services/books_server.h"

#include "Local_db/local_db.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"
#include "retail/services/pooled_http.h"
#include "retail/services/retail_api.h"
#include "services/terminal_identity.h"
#include "services/url_controller.h"
#include "utils/ordered_json.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr int kLastErrorLimit = 300;

// Shared by drain(), the timer and the status getters. A timerId of 0 stands for no timer armed.
struct SyncState {
    bool busy = false;
    SaleDrainReport lastReport;
    int timerId = 0;
};

SyncState& syncState()
{
    static ResetValue<SyncState> state;
    return *state;
}

// The periodic timer's owner: gone at a platform reset, and its pending tick with it.
ResetOwned<QObject>& timerContext()
{
    static ResetOwned<QObject> context;
    return context;
}

// Clears the busy flag on every way out of a pass.
struct BusyGuard {
    BusyGuard() { syncState().busy = true; }
    ~BusyGuard() { syncState().busy = false; }
    // A copy would clear the flag when it was destroyed, while the first guard's pass was still
    // running.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

// One queue row as read by dueRows(). rowId is the SQLite rowid, by which the row is later updated
// or deleted.
struct QueuedSale {
    qint64 rowId = 0;
    QString invoiceNo;
    qint64 attempts = 0;
    QString sellJson;
    // A resumed held order's copy replaces that sale (PUT sell/<id>) instead of adding one.
    qint64 targetSaleId = 0;
};

// What became of one row's upload.
struct UploadOutcome {
    // Accepted means the server has the sale. NotAccepted means uploadOne() has already tried to
    // hold the row, so the caller only counts it. Raised leaves the row untouched, and the caller
    // must record the failure.
    enum class Kind { Accepted, NotAccepted, Raised };
    Kind kind = Kind::NotAccepted;
    QString error; // Raised: the error's message
};

// The parentheses matter: callers append AND conditions, which would otherwise bind to the second
// half of the OR alone.
const QString kUnsent = QStringLiteral("(is_sent = 0 OR is_sent IS NULL)");

QString cut(const QString& text)
{
    return text.left(kLastErrorLimit);
}

// Epoch milliseconds as text, the form dueRows() compares against: a wait of 30 s gives now +
// 30000.
QString nowPlus(std::chrono::seconds wait)
{
    const qint64 ms = platform::clock().nowMs() +
                      std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    return QString::number(ms);
}

// The condition is pasted into the statement, so pass it only text built in this code, not outside
// input. A failed count returns 0, so 0 does not prove that the queue is empty. An empty
// failureLine suppresses the warning.
QCoro::Task<int> countRows(QString where, QString failureLine)
{
    LocalDB rows;
    const QString sql = QStringLiteral("SELECT COUNT(*) AS n FROM local_invoice_json WHERE ") + where;
    const QVariantList none;
    const DbResult<DbRows> r = co_await rows.getDataTable(sql, none);
    if (r.failed || !r.error.isEmpty() || r.value.isEmpty()) {
        if (!failureLine.isEmpty()) {
            qWarning().noquote() << failureLine + (r.error.isEmpty() ? QStringLiteral("no count") : r.error);
        }
        co_return 0;
    }
    co_return r.value.first().value(QStringLiteral("n")).toInt();
}

// Counts unsent rows by their attempts, not by whether they are waiting now. A row held by
// parkRow() gains no attempts, so being refused does not by itself bring it into this count.
QCoro::Task<int> parkedCount()
{
    const QString where =
        kUnsent + QStringLiteral(" AND attempts >= %1").arg(SaleSyncService::kQuarantineAttempts);
    const QString silent;
    const int n = co_await countRows(where, silent);
    co_return n;
}

// Holds a refused row for 30 minutes; its attempts stay as they are.
QCoro::Task<void> parkRow(qint64 rowId, QString reason)
{
    qWarning().noquote() << QStringLiteral("[SaleSync] row %1 held 30m: ").arg(rowId) + reason;
    LocalDB rows;
    const QVariantList args{cut(reason), nowPlus(SaleSyncService::kParkedWait), rowId};
    const QString sql = QStringLiteral(
        "UPDATE local_invoice_json SET last_error = ?, next_attempt_at = ? WHERE rowid = ?");
    // If this update fails, the row keeps its old due time and the next pass picks it up again.
    const DbResult<DbNothing> r = co_await rows.updateTable(sql, args);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[SaleSync] could not park row %1: ").arg(rowId) + r.error;
    }
}

// Takes the attempts made before this failure. The first failure therefore passes 0, stores 1 and
// waits 30 s.
QCoro::Task<void> recordFailure(qint64 rowId, qint64 attempts, QString errorText)
{
    LocalDB rows;
    const QVariantList args{attempts + 1, cut(errorText),
                            nowPlus(SaleSyncService::backoff(attempts)), rowId};
    const QString sql = QStringLiteral("UPDATE local_invoice_json SET attempts = ?, last_error = ?, "
                                       "next_attempt_at = ? WHERE rowid = ?");
    const DbResult<DbNothing> r = co_await rows.updateTable(sql, args);
    if (r.failed) {
        qWarning().noquote()
            << QStringLiteral("[SaleSync] could not record failure for row %1: ").arg(rowId) + r.error;
    }
}

QString jsonText(const OrderedJson& v)
{
    return v.isString() ? v.toString() : v.text();
}

// ": " and the server's message, or "" when the answer carries none.
QString serverError(const std::optional<OrderedJson>& answer)
{
    if (!answer) {
        return {};
    }
    // An array is judged by its first element alone.
    const OrderedJson* first = answer.operator->();
    if (answer->isArray()) {
        if (answer->items().empty()) {
            return {};
        }
        first = &answer->items().front();
    }
    if (!first->isObject()) {
        return {};
    }
    const OrderedJson* found = nullptr;
    // The first of these keys with a non-null value wins, so `error` takes precedence over `msg`
    // and `message`.
    for (const QStringView key : {QStringView(u"error"), QStringView(u"msg"), QStringView(u"message")}) {
        const OrderedJson* v = first->find(key);
        if (v && !v->isNull()) {
            found = v;
            break;
        }
    }
    if (!found) {
        return {};
    }
    // The error may itself be an object: {"error":{"message":"No stock"}} gives ": No stock".
    // Without a usable inner text, the whole object is reported.
    if (found->isObject()) {
        for (const QStringView key : {QStringView(u"message"), QStringView(u"msg")}) {
            const OrderedJson* v = found->find(key);
            if (v && !v->isNull()) {
                return QStringLiteral(": ") + jsonText(*v);
            }
        }
    }
    return QStringLiteral(": ") + jsonText(*found);
}

// The sale as stored, carrying the invoice number as its idempotency key.
void stampSale(OrderedJson& body, const QString& invoiceNo)
{
    // A body without an object as the first entry of `sells`, or a row without an invoice number,
    // goes out unstamped. Only that first entry is stamped.
    OrderedJson* sells = body.isObject() ? body.find(u"sells") : nullptr;
    if (!sells || !sells->isArray() || sells->items().empty() || invoiceNo.isEmpty()) {
        return;
    }
    OrderedJson& sale = sells->items().front();
    if (!sale.isObject()) {
        return;
    }
    // The invoice number stays the same across resends, so a repeated upload carries the same key
    // as the first.
    sale.insert(QStringLiteral("idempotency_key"), invoiceNo);
    // A number already in the stored sale is kept; only a missing or null one is filled in.
    const OrderedJson* invoice = sale.find(u"flutter_invoice_no");
    if (!invoice || invoice->isNull()) {
        sale.insert(QStringLiteral("flutter_invoice_no"), invoiceNo);
    }
}

// The token becomes the whole Authorization value, so it must already include any scheme prefix.
// Arguments are taken by value so that they outlive the suspension while the request runs.
QCoro::Task<HttpAnswer> sendSale(QUrl url, QString token, QByteArray body, QByteArray verb)
{
    const HttpCall call{verb,
                        url,
                        {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                         {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                         {QByteArrayLiteral("Authorization"), token.toUtf8()}},
                        body,
                        {},
                        {}};
    const std::chrono::milliseconds timeout = SaleSyncService::kRequestTimeout;
    HttpAnswer answer = co_await PooledHttp::instance().send(call, timeout);
    co_return answer;
}

// Sends one sale and settles its row as far as it can: deletes it on success, holds it on a
// refusal or unusable content, and returns Raised for trouble that the caller should retry with
// backoff.
QCoro::Task<UploadOutcome> uploadOne(QueuedSale sale, QUrl url, QString token)
{
    // Content that cannot be sent is held, not deleted, so the row stays in the queue and in the
    // pending count.
    if (sale.sellJson.isEmpty()) {
        const QString reason = QStringLiteral("empty sell_json");
        co_await parkRow(sale.rowId, reason);
        co_return UploadOutcome{};
    }
    QString parseError;
    std::optional<OrderedJson> body = OrderedJson::parse(sale.sellJson, &parseError);
    if (!body) {
        const QString reason = QStringLiteral("unreadable sell_json: ") + parseError;
        co_await parkRow(sale.rowId, reason);
        co_return UploadOutcome{};
    }
    stampSale(*body, sale.invoiceNo);

    const QByteArray payload = body->toJson().toUtf8();
    const bool update = sale.targetSaleId > 0;
    // Resolving replaces the last path segment, so a path ending in /api/sell becomes /api/sell/42
    // for target 42 and not /api/sell/sell/42.
    const QUrl target = update ? url.resolved(QUrl(QStringLiteral("sell/%1").arg(sale.targetSaleId))) : url;
    const HttpAnswer answer =
        co_await sendSale(target, token, payload, update ? QByteArrayLiteral("PUT") : QByteArrayLiteral("POST"));
    // After a timeout the server may still have stored the sale, so the row stays queued and goes
    // out again under the same key.
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        co_return UploadOutcome{UploadOutcome::Kind::Raised,
                                QStringLiteral("no answer within %1 s")
                                    .arg(SaleSyncService::kRequestTimeout.count())};
    }
    if (answer.outcome == HttpAnswer::Outcome::Failed) {
        co_return UploadOutcome{UploadOutcome::Kind::Raised, answer.error};
    }
    const int status = answer.status;
    // Tested ahead of the general 4xx branch: a rejected login says nothing about the sale, so it
    // takes the backoff path instead of the 30-minute hold.
    if (status == 401) {
        co_return UploadOutcome{UploadOutcome::Kind::Raised,
                                QStringLiteral("unauthorised (401) — sale left queued")};
    }
    const std::optional<OrderedJson> reply = OrderedJson::parse(QString::fromUtf8(answer.body));
    // The sale object: the answer's first element, or for an update the answer itself.
    const OrderedJson saleAnswer = !reply ? OrderedJson()
        : reply->isArray()                ? (reply->items().empty() ? OrderedJson() : reply->items().front())
        : update                          ? *reply
                                          : OrderedJson();
    // A success status alone is not enough. The row is deleted only when the answer also holds a
    // sale with a non-null id, since the row is the queue's copy of that sale.
    if (status >= 200 && status < 300 && saleAnswer.isObject() && !saleAnswer.value(u"id").isNull()) {
        LocalDB rows;
        const QString sql = QStringLiteral("DELETE FROM local_invoice_json WHERE rowid = ?");
        const QVariantList args{sale.rowId};
        const DbResult<DbNothing> removed = co_await rows.emptyTable(sql, args);
        if (removed.failed) {
            // The backend keeps the sale; a later pass resends it and gets the same answer.
            qWarning().noquote()
                << QStringLiteral("[SaleSync] could not remove uploaded row %1: ").arg(sale.rowId) +
                       removed.error;
        }
        co_return UploadOutcome{UploadOutcome::Kind::Accepted, {}};
    }
    const QString message = serverError(reply);
    // Everything here lacks a confirmed sale. Outside 4xx the message decides: a 200 or 500 with
    // an error text is held as a refusal, while a 500 without one is raised and retried with
    // backoff. A 4xx is held either way.
    if (status < 400 || status > 499) {
        if (message.isEmpty()) {
            co_return UploadOutcome{UploadOutcome::Kind::Raised,
                                    QStringLiteral("unexpected response (%1)").arg(status)};
        }
        const QString reason = QStringLiteral("server refused the sale") + message;
        co_await parkRow(sale.rowId, reason);
        co_return UploadOutcome{};
    }
    const QString reason = QStringLiteral("rejected by server (%1)").arg(status) + message;
    co_await parkRow(sale.rowId, reason);
    co_return UploadOutcome{};
}

// The rows due now, oldest first. A `next_attempt_at` that is not epoch milliseconds (an ISO
// text of an older file) is due at once; its next failure replaces it.
QCoro::Task<DbResult<DbRows>> dueRows()
{
    LocalDB rows;
    // Two patterns are needed to spot text that is not a plain number. The first catches values
    // not starting with a digit, including empty text; the second catches ISO text, which starts
    // with digits but contains other characters. Attempts are not filtered on, so rows past the
    // quarantine limit are still tried when due.
    const QString sql =
        QStringLiteral("SELECT rowid AS row_id, invoice_token_no, sell_json, target_sale_id, "
                       "COALESCE(attempts, 0) AS attempts FROM local_invoice_json WHERE ") +
        kUnsent +
        QStringLiteral(" AND (next_attempt_at IS NULL OR next_attempt_at NOT GLOB '[0-9]*' "
                       "OR next_attempt_at GLOB '*[^0-9]*' "
                       "OR CAST(next_attempt_at AS INTEGER) <= ?) "
                       "ORDER BY rowid ASC LIMIT %1")
            .arg(SaleSyncService::kBatchSize);
    const QVariantList args{platform::clock().nowMs()};
    DbResult<DbRows> r = co_await rows.getDataTable(sql, args);
    co_return r;
}

// The early exits return the last report unchanged, so a skipped pass does not wipe the figures of
// the last one that ran.
QCoro::Task<SaleDrainReport> runPass()
{
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (role == AppTypeDetector::kClient) {
        co_return syncState().lastReport;
    }
    const std::optional<QString> token = co_await SecureAuthHelper::getToken();
    if (!token) {
        co_return syncState().lastReport;
    }
    const QUrl url(UrlController().baseUrl + QStringLiteral("sell"));
    // Checked before any row is read, so neither the token nor a sale goes to an address that the
    // check refuses.
    if (!BooksServer::isSafeAddress(url)) {
        qWarning().noquote() << QStringLiteral(
            "[SaleSync] drain failed: the books server address must use https");
        co_return syncState().lastReport;
    }
    const DbResult<DbRows> due = co_await dueRows();
    if (due.failed || !due.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SaleSync] drain failed: ") + due.error;
        co_return syncState().lastReport;
    }

    // Counts cover this pass alone. lastError is filled only by raised failures; a held row adds
    // to failed without setting it.
    SaleDrainReport report;
    for (const DbRow& row : due.value) {
        bool idOk = false;
        QueuedSale sale;
        sale.rowId = row.value(QStringLiteral("row_id")).toLongLong(&idOk);
        // Without a row id the outcome could not be written back, so the row is skipped and not
        // counted.
        if (!idOk) {
            continue;
        }
        sale.invoiceNo = row.value(QStringLiteral("invoice_token_no")).toString();
        sale.attempts = row.value(QStringLiteral("attempts")).toLongLong();
        sale.sellJson = row.value(QStringLiteral("sell_json")).toString();
        sale.targetSaleId = row.value(QStringLiteral("target_sale_id")).toLongLong();

        // Awaited one by one, so a row's outcome is handled before the next sale is sent.
        const UploadOutcome outcome = co_await uploadOne(sale, url, *token);
        switch (outcome.kind) {
        case UploadOutcome::Kind::Accepted:
            ++report.uploaded;
            break;
        case UploadOutcome::Kind::NotAccepted:
            ++report.failed;
            break;
        case UploadOutcome::Kind::Raised: {
            const QString text = QStringLiteral("Exception: ") + outcome.error;
            co_await recordFailure(sale.rowId, sale.attempts, text);
            report.lastError = text;
            ++report.failed;
            break;
        }
        }
    }
    // Counted after the loop, so it includes held rows, rows waiting out a backoff and those
    // beyond this batch.
    report.remaining = co_await SaleSyncService::pendingCount();
    report.quarantined = co_await parkedCount();
    syncState().lastReport = report;
    // A pass that handled nothing stays out of the log.
    if (report.uploaded > 0 || report.failed > 0) {
        qInfo().noquote() << QStringLiteral("[SaleSync] ") + report.text();
    }
    co_return report;
}

// Declared ahead because onTick() and armTimer() refer to each other.
void armTimer();

// The timer fires once, so its id is cleared and a new one armed on each tick. The next interval
// runs from the tick, not from the end of the pass; if a pass outlasts it, the busy flag turns the
// new drain() away.
void onTick()
{
    syncState().timerId = 0;
    SaleSyncService::drain(); // completes by itself; a pass in progress answers at once
    armTimer();
}

void armTimer()
{
    syncState().timerId =
        platform::clock().singleShot(SaleSyncService::kInterval, timerContext().get(), &onTick);
}

} // namespace

QString SaleDrainReport::text() const
{
    return QStringLiteral("uploaded=%1 failed=%2 remaining=%3 quarantined=%4")
        .arg(uploaded)
        .arg(failed)
        .arg(remaining)
        .arg(quarantined);
}

// Doubles from 30 s up to a cap of 30 minutes: 0 attempts give 30, 1 gives 60, 5 give 960, and 6
// give 1920, cut to 1800. Limiting the exponent also keeps the shift valid for negative or very
// large counts.
std::chrono::seconds SaleSyncService::backoff(qint64 attempts)
{
    const qint64 exponent = std::clamp<qint64>(attempts, 0, 6);
    return std::chrono::seconds(std::clamp<qint64>(30LL << exponent, 30, 1800));
}

QCoro::Task<void> SaleSyncService::start()
{
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (role == AppTypeDetector::kClient) {
        qInfo().noquote() << QStringLiteral(
            "[SaleSync] client mode — the server uploads, not this till");
        co_return;
    }
    // Cancelling first makes a repeated start() restart the timer; otherwise two chains of ticks
    // would run side by side.
    if (syncState().timerId != 0) {
        platform::clock().cancel(syncState().timerId);
        syncState().timerId = 0;
    }
    // The owner must exist before armTimer() hands it to the clock. It is created anew only when
    // absent, as on the first start or after a reset.
    if (!timerContext()) {
        timerContext().set(new QObject);
    }
    armTimer();
    qInfo().noquote() << QStringLiteral("[SaleSync] started (%1s) for ").arg(kInterval.count()) + role;
    // Runs a pass at once, so sales left from an earlier run need not wait a full interval.
    drain(); // completes by itself
}

QCoro::Task<SaleDrainReport> SaleSyncService::drain()
{
    // A caller arriving during a pass gets the previous report immediately and does not wait for
    // the current one.
    if (syncState().busy) {
        co_return syncState().lastReport;
    }
    // Nothing suspends between the test above and this line, so two callers on the same thread
    // cannot both get past it.
    BusyGuard busy;
    const SaleDrainReport report = co_await runPass();
    co_return report;
}

// Includes held and quarantined rows, and returns 0 with a warning when the count fails.
QCoro::Task<int> SaleSyncService::pendingCount()
{
    const QString failureLine = QStringLiteral("[SaleSync] pendingCount failed: ");
    const int n = co_await countRows(kUnsent, failureLine);
    co_return n;
}

// Holds default figures until a pass first runs to its end.
SaleDrainReport SaleSyncService::lastReport()
{
    return syncState().lastReport;
}

bool SaleSyncService::isBusy()
{
    return syncState().busy;
}

// Briefly false inside a tick, between the timer firing and being armed again.
bool SaleSyncService::timerRunning()
{
    return syncState().timerId != 0;
}
