/*
 * Carries the steps that different ways of recording a sale share: reading loosely typed
 * preferences, gathering the cart's lines, queuing a sale locally, freeing its table and closing
 * the order. A caller gathers the lines and wraps the sale with sellsBody, and queueOffline stores
 * such a record when it cannot be sent. closeOrderKeys and emptyCarts belong after the sale is
 * recorded, because they wipe preferences and the cart that the earlier steps read.
 */
#include "functions/sell_common.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_functions.h"
#include "functions/service_type_defaults.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/register_request.h"

#include <QDebug>

#include <cmath>

namespace sell_common {

// Lets a caller's refresh callback wrap the change; without one the change is applied directly, so
// it is not lost when no screen is attached.
void applyRefresh(const Refresh& refresh, const std::function<void()>& change)
{
    if (refresh) {
        refresh(change);
    } else {
        change();
    }
}

// Changes the till's own table row only; sendTableStatus tells the backend. The business id is
// part of the match, so a wrong one updates no row.
QCoro::Task<void> freeLocalTable(qint64 tableId, qint64 businessId)
{
    LocalDB db;
    const QString sql =
        QStringLiteral("UPDATE res_tables SET table_status = ? WHERE id = ? AND business_id = ?");
    const QVariantList values{QStringLiteral("available"), tableId, businessId};
    const DbResult<DbNothing> r = co_await db.updateTable(sql, values);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[SELL] local table release failed (ignored): ") +
                                    r.error;
    }
}

// Returns none on success and otherwise a text with the reason, so a caller tests for a value to
// detect failure.
QCoro::Task<std::optional<QString>> sendTableStatus(qint64 tableId, QString status)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("table_id"), QString::number(tableId));
    body.insert(QStringLiteral("table_status"), status);
    const HttpAnswer a = co_await RegisterRequest::send(
        "POST", RegisterRequest::urlFor(QStringLiteral("change-table-status")),
        body.toJson().toUtf8(), PaySellClass::kTableLimit);
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        co_return QStringLiteral("timed out");
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        co_return a.error;
    }
    // Statuses from 200 to 399 pass, a wider range than the 200 to 299 that paying a held order
    // demands.
    if (a.status < 200 || a.status > 399) {
        co_return QStringLiteral("status %1").arg(a.status);
    }
    co_return std::nullopt;
}

// For callers that want no result: the failure ends in the log behind the given prefix.
QCoro::Task<void> sendTableStatusLogged(qint64 tableId, QString failurePrefix, QString status)
{
    const std::optional<QString> failure = co_await sendTableStatus(tableId, status);
    if (failure) {
        qWarning().noquote() << failurePrefix + *failure;
    }
}

// The order keys after a recorded or queued sale.
QCoro::Task<void> closeOrderKeys(QString orderId, QString invoiceNo, bool offline)
{
    PreferenceStore& prefs = platform::preferences();
    // The closed order's id stays readable under order_id, while resumed_order_id is blanked so
    // that the next sale is not taken for a resumed one.
    co_await prefs.setString(QStringLiteral("order_id"), orderId);
    co_await prefs.setString(QStringLiteral("resumed_order_id"), QString());
    if (offline) {
        co_await prefs.remove(QStringLiteral("flutter_invoice_no"));
    }
    co_await prefs.setString(QStringLiteral("kds_invoice_no"), invoiceNo);
    co_await prefs.setString(QStringLiteral("invoice_no"), invoiceNo);
    co_await prefs.setInt(QStringLiteral("PAY_HOLD"), 1);
    co_await prefs.setDouble(QStringLiteral("Shipping"), 0);
    co_await prefs.setDouble(QStringLiteral("packing_charge"), 0);
    co_await prefs.setDouble(QStringLiteral("Discountt"), 0);
    // The order is closed: its number is spent.
    co_await prefs.remove(LocalInvoiceNo::kOrderInvoiceNoKey);
}

QCoro::Task<void> emptyCarts()
{
    // Both carts have to be emptied, the older in-memory helper and the cart service, or one would
    // still show the paid items.
    LegacyCart::instance().deleteAllCart();
    co_await CartRuntime::service().clear();
}

// The stored value's text whatever its type; none when absent.
std::optional<QString> storedTextOf(const PreferenceStore& prefs, const QString& key)
{
    const std::optional<PreferenceValue> v = prefs.value(key);
    if (!v) {
        return std::nullopt;
    }
    if (const auto* s = std::get_if<QString>(&*v)) {
        return *s;
    }
    if (const auto* i = std::get_if<qint64>(&*v)) {
        return QString::number(*i);
    }
    if (const auto* d = std::get_if<double>(&*v)) {
        return doubleText(*d);
    }
    if (const auto* b = std::get_if<bool>(&*v)) {
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    }
    return std::nullopt;
}

std::optional<qint64> storedInteger(const PreferenceStore& prefs, const QString& key)
{
    // Tries the strictest reading first: a stored integer, then whole-number text, then a decimal
    // cut toward zero, so "12.9" gives 12. Text that is no number gives none.
    if (const auto i = prefs.getInt(key)) {
        return i;
    }
    const std::optional<QString> t = storedTextOf(prefs, key);
    if (!t) {
        return std::nullopt;
    }
    if (const auto i = parseIntText(*t)) {
        return i;
    }
    if (const auto d = parseDoubleText(*t)) {
        return static_cast<qint64>(*d);
    }
    return std::nullopt;
}

double storedNumberOr0(const PreferenceStore& prefs, const QString& key)
{
    const std::optional<double> n = prefs.getNumber(key);
    // Infinity and NaN are turned into 0 as well, so they never reach a sale's amounts.
    return n && std::isfinite(*n) ? *n : 0;
}

QCoro::Task<OrderLines> currentOrderLines()
{
    // The state already in memory is preferred; loading is the fallback, and an empty cart stands
    // in if that yields nothing.
    std::optional<CartState> cart = CartRuntime::currentState();
    if (!cart) {
        cart = co_await CartRuntime::service().loadState();
    }
    OrderLines lines;
    SellPayloadBuilder builder;
    lines.payload = co_await builder.build(cart.value_or(CartState::empty()));
    lines.serviceId = co_await ServiceTypeDefaults::effectiveServiceId();
    co_return lines;
}

// Gives the {"sells": [sale]} shape whose first entry queueOffline reads.
OrderedJson sellsBody(OrderedJson sale)
{
    OrderedJson sells = OrderedJson::array();
    sells.append(std::move(sale));
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("sells"), sells);
    return body;
}

// The offline row; a number already queued is not queued twice.
QCoro::Task<OfflineQueueing> queueOffline(OrderedJson record, QString invoiceNo, double totalAmount)
{
    PreferenceStore& prefs = platform::preferences();
    LocalDB db;
    const QString existsSql = QStringLiteral(
        "SELECT 1 AS seen FROM local_invoice_json WHERE invoice_token_no = ? LIMIT 1");
    const QVariantList existsArgs{invoiceNo};
    const DbResult<DbRows> seen = co_await db.getDataTable(existsSql, existsArgs);
    // A failed lookup does not stop the sale: it goes on to the insert, since refusing here could
    // lose it.
    if (!seen.failed && !seen.value.isEmpty()) {
        qInfo().noquote()
            << QStringLiteral("[SELL] sale %1 is already queued; not queued again").arg(invoiceNo);
        // Reported as success, because the sale is in the queue already.
        co_return OfflineQueueing{true, {}};
    }
    const OrderedJson& sale = record.value(u"sells").items().front();
    const QString sql =
        QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json, cashier, "
                       "invoice_date, subtotal, "
                       "total_amount) VALUES (?, ?, ?, datetime('now','localtime'), ?, ?)");
    // Six columns take five values, as the database fills invoice_date; the order must follow the
    // placeholders.
    const QVariantList args{invoiceNo, record.toJson(),
                            prefs.getString(LocalInvoiceNo::kNameKey).value_or(QString()),
                            doubleText(PaySellClass::offlineSubtotal(sale.value(u"products"))),
                            doubleText(totalAmount)};
    const DbResult<std::optional<qint64>> r = co_await db.insertToDB(sql, args);
    if (r.failed) {
        co_return OfflineQueueing{false, r.error};
    }
    co_return OfflineQueueing{true, {}};
}

} // namespace sell_common
