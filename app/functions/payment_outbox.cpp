/*
 * Saves approved card charges in a small SQLite file, so a charge whose sale has not been recorded
 * can still be found later. A charge enters as approved-unrecorded with a snapshot of the cart and
 * the order's settings; from there it can be marked held, recorded or voided, and a held one can
 * still become recorded or voided. Each update names the statuses it may leave, so repeating a
 * call changes nothing more. All SQL passes through one helper that runs on a dedicated thread and
 * opens the file when needed. Apart from the raw statement call, database errors end in an empty,
 * zero or false answer instead of reaching the payment.
 */
#include "functions/payment_outbox.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "database_helper/engine_thread.h"
#include "database_helper/owner_only_file.h"
#include "functions/local_invoice_no.h"
#include "functions/service_type_defaults.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>


#include <memory>

bool PaymentOutbox::splitInProgress = false;

namespace {

// An `authorization` member, at any depth, becomes "[REDACTED]".
void hideAuthorization(OrderedJson& value)
{
    if (value.isArray()) {
        for (OrderedJson& item : value.items()) {
            hideAuthorization(item);
        }
        return;
    }
    if (!value.isObject()) {
        return;
    }
    // Changes go into a copy because inserting into the object while its members are being walked
    // would disturb the loop.
    OrderedJson copy = value;
    for (const auto& [key, member] : value.members()) {
        // The whole key is compared without regard to case, so "Authorization" matches too, and
        // its value is replaced whatever its type.
        if (key.compare(QStringLiteral("authorization"), Qt::CaseInsensitive) == 0) {
            copy.insert(key, QStringLiteral("[REDACTED]"));
        } else if (member.isObject() || member.isArray()) {
            OrderedJson inner = member;
            hideAuthorization(inner);
            copy.insert(key, inner);
        }
    }
    value = copy;
}

// Returns the pointer's holder rather than the thread itself, so the reset hook can destroy the
// engine and the next call to engine() can build a new one.
std::unique_ptr<EngineThread>& outboxEngine()
{
    static std::unique_ptr<EngineThread> engine;
    return engine;
}

// The constant exists only for its initializer, which registers the reset hook during static
// initialization.
const bool kOutboxResetHook = [] {
    platform::onReset([] {
        PaymentOutbox::splitInProgress = false;
        // Joins the thread and closes the file, so the next test opens its own.
        outboxEngine().reset();
    });
    return true;
}();

EngineThread& engine()
{
    auto& e = outboxEngine();
    if (!e) {
        e = std::make_unique<EngineThread>();
    }
    return *e;
}

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS payment_outbox ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "req_id TEXT NOT NULL, "
    "amount TEXT, "
    "status TEXT NOT NULL, "
    "card_json TEXT, "
    "print_json TEXT, "
    "cart_json TEXT, "
    "context_json TEXT, "
    "attempts INTEGER DEFAULT 0, "
    "last_error TEXT, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT)");
// Serves the lookups by status, which the pending and held queries filter on.
const QString kCreateIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_outbox_status_created ON payment_outbox (status, created_at)");

// The context's business, read only from a well-formed context.
const QString kRowBusiness = QStringLiteral(
    "CASE WHEN json_valid(context_json) THEN json_extract(context_json, '$.bid') END");
// json_extract raises an error on malformed JSON, which would fail the whole statement. The CASE
// without ELSE gives NULL for such a row instead, so it just doesn't match.
const QString kRowInvoiceNo = QStringLiteral(
    "CASE WHEN json_valid(context_json) THEN json_extract(context_json, '$.invoice_no') END");

// Opens (once) the outbox file on the engine thread: folder 0700, file 0600, WAL with
// synchronous FULL, schema version 1.
bool ensureOutboxOpen(EngineSession& session, const QString& path, QString* error)
{
    return ensureOwnerOnlySession(session, path, error, [](SqliteConnection& c, QString* why) {
        // In WAL mode, synchronous FULL syncs the log at each commit, so a committed charge
        // survives a power cut. The busy timeout waits up to 5000 ms for another connection's lock
        // before giving an error.
        if (!c.exec(QStringLiteral("PRAGMA journal_mode=WAL"), why) ||
            !c.exec(QStringLiteral("PRAGMA synchronous=FULL"), why) ||
            !c.exec(QStringLiteral("PRAGMA busy_timeout=5000"), why)) {
            return false;
        }
        const qint64 version = c.scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
        // A new database reports version 0, so the table is created and the version then raised to
        // 1. Setting the version last means a failed creation is tried again at the next open, and
        // IF NOT EXISTS makes that repeat harmless.
        if (version < 1) {
            if (!c.exec(kCreateTable, why) || !c.exec(QStringLiteral("PRAGMA user_version=1"), why)) {
                return false;
            }
        }
        if (!c.exec(kCreateIndex, why)) {
            return false;
        }
        return true;
    });
}

// One statement on the outbox's own thread; the rows it gave or the rows it changed.
using OutboxOutcome = PaymentOutbox::StatementOutcome;

// The path is worked out before the job is handed over, and the SQL and arguments are moved into
// it, so the job owns all it needs on the other thread. Each job makes sure the file is open
// first, so callers need no separate open step.
EngineCall<OutboxOutcome> outboxStatement(QString sql, QVariantList args)
{
    const QString path = PaymentOutbox::filePath();
    return EngineCall<OutboxOutcome>(
        engine(), [path, sql = std::move(sql), args = std::move(args)](EngineSession& s) {
            QString error;
            if (!ensureOutboxOpen(s, path, &error)) {
                return DbResult<OutboxOutcome>::failure(error);
            }
            DbResult<DbRows> r = s.connection.query(sql, args, SqliteConnection::BlobForm::Bytes);
            if (!r.ok()) {
                return DbResult<OutboxOutcome>::failure(r.error);
            }
            OutboxOutcome out;
            out.rows = std::move(r.value);
            // Read in the same job as the statement, before another one can replace the count. It
            // is meaningful after an INSERT, UPDATE or DELETE, not after a SELECT.
            out.changed = s.connection.changes();
            return DbResult<OutboxOutcome>::success(std::move(out));
        });
}

// A missing preference becomes JSON null rather than 0, so "not set" stays distinct from a real
// id. The stored double is cut to a whole number: 12.0 becomes 12.
OrderedJson storedInt(const PreferenceStore& prefs, const QString& key)
{
    const std::optional<double> n = prefs.getNumber(key);
    if (!n) {
        return nullptr;
    }
    return OrderedJson(static_cast<qint64>(*n));
}

OrderedJson storedText(const PreferenceStore& prefs, const QString& key)
{
    const std::optional<QString> s = prefs.getString(key);
    return s ? OrderedJson(*s) : OrderedJson(nullptr);
}

} // namespace

QString PaymentOutbox::filePath()
{
    return QDir(platform::appFolders().support()).filePath(kFileName);
}

QString PaymentOutbox::timestamp()
{
    return timeText(platform::clock().now());
}

QString PaymentOutbox::timeText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QStringLiteral("000");
}

QCoro::Task<void> PaymentOutbox::recordApproved(QString amount, bool refund, QString reqId,
                                                OutboxApproval data)
{
    // A refund takes no money that a sale must account for, so it gets no row.
    if (refund) {
        co_return;
    }
    PreferenceStore& prefs = platform::preferences();
    // The cart in memory is preferred; the saved one is loaded only when there is none.
    std::optional<CartState> cart = CartRuntime::currentState();
    if (!cart) {
        cart = co_await CartRuntime::service().loadState();
    }
    const std::optional<qint64> serviceId = co_await ServiceTypeDefaults::effectiveServiceId();
    const QString invoiceNo = co_await LocalInvoiceNo().orderInvoiceNo();

    // From here to the insert nothing suspends, so all the preferences in the snapshot belong to
    // the same moment.
    const QString customer = prefs.getString(QStringLiteral("customer_id")).value_or(QString());
    OrderedJson context = OrderedJson::object();
    // A missing or empty customer id is stored as the text "1".
    context.insert(QStringLiteral("customer_id"), customer.isEmpty() ? QStringLiteral("1") : customer);
    context.insert(QStringLiteral("location_id"), storedInt(prefs, QStringLiteral("location_id")));
    context.insert(QStringLiteral("table_id"), storedInt(prefs, QStringLiteral("table_id")));
    context.insert(QStringLiteral("types_of_service_id"), OrderedJson(serviceId));
    context.insert(QStringLiteral("method"), storedText(prefs, QStringLiteral("method")));
    context.insert(QStringLiteral("provider"), data.provider);
    context.insert(QStringLiteral("split_leg"), data.isSplitLeg);
    context.insert(QStringLiteral("discount_type"), storedText(prefs, QStringLiteral("DiscountType")));
    // Missing amounts are stored as 0, while a missing location, table or waiter id stays null.
    context.insert(QStringLiteral("discount_amount"),
                   prefs.getNumber(QStringLiteral("Discountt_for_db")).value_or(0));
    context.insert(QStringLiteral("rp_redeemed"), storedInt(prefs, QStringLiteral("Redeemed Points")));
    context.insert(QStringLiteral("rp_redeemed_amount"),
                   prefs.getNumber(QStringLiteral("Redeemed Points Amount")).value_or(0));
    context.insert(QStringLiteral("shipping"), prefs.getNumber(QStringLiteral("Shipping")).value_or(0));
    context.insert(QStringLiteral("packing"), prefs.getNumber(QStringLiteral("packing_charge")).value_or(0));
    context.insert(QStringLiteral("waiter_id"), storedInt(prefs, QStringLiteral("selected_waiter_id")));
    context.insert(QStringLiteral("cashier"), prefs.getString(LocalInvoiceNo::kNameKey).value_or(QString()));
    // markHeld finds the row by this number, so the key name must stay the same as in
    // kRowInvoiceNo.
    context.insert(QStringLiteral("invoice_no"), invoiceNo);
    // pending() filters on this value; when it is null, the row is listed whichever business is
    // current.
    context.insert(QStringLiteral("bid"), storedInt(prefs, QStringLiteral("bid")));

    // Text passed by the caller wins even when it is empty; the stored result is used only when
    // none was passed.
    const QString cardJson = data.cardJson
        ? *data.cardJson
        : prefs.getString(QStringLiteral("Global_payment_data")).value_or(QString());
    const QString printJson = data.printJson
        ? *data.printJson
        : prefs.getString(QStringLiteral("Global_print_data")).value_or(QString());
    // With no cart at all the row is still written with an empty one, since the charge itself
    // matters most.
    const CartState state = cart.value_or(CartState::empty());

    const QString sql = QStringLiteral(
        "INSERT INTO payment_outbox (req_id, amount, status, card_json, print_json, cart_json, "
        "context_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    QVariantList args;
    args << reqId << amount << kApprovedUnrecorded << cardJson << printJson
         << state.toMap().toJson() << context.toJson() << timestamp();
    // The argument order must follow the column list above. The card is already approved by now,
    // so a failed insert is logged and the payment goes on.
    const DbResult<OutboxOutcome> r = co_await outboxStatement(sql, args);
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] recordApproved failed (payment continues): ") +
                r.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] approved charge insured req=%1 amount=%2 lines=%3")
                             .arg(reqId, amount)
                             .arg(state.lines.size());
}

// Moves an approved or held charge to recorded. A voided row is left as it is, and a second call
// for the same request changes 0 rows.
QCoro::Task<void> PaymentOutbox::markRecorded(QString reqId)
{
    const QString sql = QStringLiteral("UPDATE payment_outbox SET status = ?, updated_at = ? "
                                       "WHERE req_id = ? AND status IN (?, ?)");
    QVariantList args;
    args << kRecorded << timestamp() << reqId << kApprovedUnrecorded << kHeld;
    const DbResult<OutboxOutcome> r = co_await outboxStatement(sql, args);
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] markRecorded failed: ") + r.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] markRecorded req=%1 rows=%2").arg(reqId).arg(r.value.changed);
}

// Marks the unrecorded charges of one invoice as held, which takes them out of pending(). Returns
// how many rows changed; 0 can mean no match, a blank number or a database error.
QCoro::Task<int> PaymentOutbox::markHeld(QString invoiceNo)
{
    const QString number = invoiceNo.trimmed();
    // Without this check, a blank number would match every unrecorded row whose context holds an
    // empty invoice number.
    if (number.isEmpty()) {
        co_return 0;
    }
    const QString sql =
        QStringLiteral("UPDATE payment_outbox SET status = ?, updated_at = ? WHERE status = ? AND ") +
        kRowInvoiceNo + QStringLiteral(" = ?");
    QVariantList args;
    args << kHeld << timestamp() << kApprovedUnrecorded << number;
    const DbResult<OutboxOutcome> r = co_await outboxStatement(sql, args);
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] markHeld failed: ") + r.error;
        co_return 0;
    }
    qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] markHeld invoice=%1 rows=%2").arg(number).arg(r.value.changed);
    co_return r.value.changed;
}

// True only when a row really changed. False covers an unknown request, one already recorded or
// voided, and a database error alike.
QCoro::Task<bool> PaymentOutbox::markVoided(QString reqId)
{
    const QString sql = QStringLiteral("UPDATE payment_outbox SET status = ?, updated_at = ? "
                                       "WHERE req_id = ? AND status IN (?, ?)");
    QVariantList args;
    args << kVoided << timestamp() << reqId << kApprovedUnrecorded << kHeld;
    const DbResult<OutboxOutcome> r = co_await outboxStatement(sql, args);
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] markVoided failed: ") + r.error;
        co_return false;
    }
    qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] markVoided req=%1 rows=%2").arg(reqId).arg(r.value.changed);
    co_return r.value.changed > 0;
}

QCoro::Task<QStringList> PaymentOutbox::heldRows(QStringList reqIds)
{
    QStringList out;
    if (reqIds.isEmpty()) {
        co_return out;
    }
    // The ids travel as one JSON array in a single parameter, which json_each unfolds into rows,
    // so the SQL text is the same for any number of ids: ["a","b"] is searched as two values.
    OrderedJson idList = OrderedJson::array();
    for (const QString& id : reqIds) {
        idList.append(id);
    }
    const QString sql = QStringLiteral(
        "SELECT DISTINCT req_id FROM payment_outbox WHERE status = ? AND req_id IN "
        "(SELECT value FROM json_each(?)) ORDER BY id");
    QVariantList args;
    args << kHeld << idList.toJson();
    const DbResult<OutboxOutcome> r = co_await outboxStatement(sql, args);
    // An error gives the same empty list as "none held"; only the log tells them apart.
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] heldRows failed: ") + r.error;
        co_return out;
    }
    for (const DbRow& row : r.value.rows) {
        out << row.value(QStringLiteral("req_id")).toString();
    }
    co_return out;
}

// Lists the approved charges still without a recorded sale, newest first, for the current business
// plus rows that carry no business. With bid 7 stored, rows of 7 and rows without a bid come back,
// but not those of 8.
QCoro::Task<DbRows> PaymentOutbox::pending()
{
    const std::optional<double> bid = platform::preferences().getNumber(QStringLiteral("bid"));
    const QString sql = QStringLiteral("SELECT * FROM payment_outbox WHERE status = ? AND (") +
        kRowBusiness + QStringLiteral(" IS NULL OR ") + kRowBusiness +
        QStringLiteral(" = ?) ORDER BY id DESC");
    QVariantList args;
    // Without a stored bid the parameter is NULL, and a comparison with NULL is never true, so
    // only rows without a business are returned.
    args << kApprovedUnrecorded << (bid ? QVariant(static_cast<qlonglong>(*bid)) : QVariant());
    const DbResult<OutboxOutcome> r = co_await outboxStatement(sql, args);
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] pending failed: ") + r.error;
        co_return DbRows{};
    }
    co_return r.value.rows;
}

// Gives the newest rows up to the limit, with the card and print texts removed. Only the returned
// copies are altered; the stored rows keep their content.
QCoro::Task<DbRows> PaymentOutbox::diagnosticRows()
{
    const QString sql = QStringLiteral("SELECT * FROM payment_outbox ORDER BY id DESC LIMIT ?");
    QVariantList args;
    args << kDiagnosticRowLimit;
    const DbResult<OutboxOutcome> r = co_await outboxStatement(sql, args);
    if (!r.ok()) {
        co_return DbRows{};
    }
    DbRows rows = r.value.rows;
    for (DbRow& row : rows) {
        row.remove(QStringLiteral("card_json"));
        row.remove(QStringLiteral("print_json"));
        const QString context = row.value(QStringLiteral("context_json")).toString();
        // A plain text search first, so contexts that don't contain the word are never parsed and
        // keep their exact text.
        if (context.contains(QStringLiteral("authorization"), Qt::CaseInsensitive)) {
            if (auto parsed = OrderedJson::parse(context)) {
                hideAuthorization(*parsed);
                row.insert(QStringLiteral("context_json"), parsed->toJson());
            }
        }
    }
    co_return rows;
}

// Runs the given SQL on the same thread and file as the methods above, but hands the failure back
// to the caller instead of logging it.
QCoro::Task<DbResult<PaymentOutbox::StatementOutcome>> PaymentOutbox::statement(QString sql,
                                                                           QVariantList args)
{
    DbResult<OutboxOutcome> r = co_await outboxStatement(std::move(sql), std::move(args));
    co_return r;
}
