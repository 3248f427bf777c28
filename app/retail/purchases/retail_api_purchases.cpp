// Bills and purchase orders written from the purchase editor, and the orders listed back.
#include "retail/services/retail_api.h"

#include "retail/services/ledger_changes.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Only a whole number above 0 enters a path.
std::optional<QString> pathId(const QString& id)
{
    // `ok` turns false for text that is not a number and for one beyond 64 bits. Writing the
    // number out again drops spaces and leading zeros: " 007 " becomes "7".
    bool ok = false;
    const qint64 n = id.trimmed().toLongLong(&ok);
    return ok && n > 0 ? std::optional<QString>(QString::number(n)) : std::nullopt;
}

} // namespace

// The one route for creating and updating bills and orders. `network` is put in front of
// connection errors and `what` behind a bare server error, so each caller's texts say what was not
// saved. Parameters are taken by value because they must survive the wait for the answer.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::purchaseWrite(QString path, OrderedJson body,
                                                                QString writeKey, QString what,
                                                                QString network)
{
    using Result = RetailResult<QJsonObject>;
    Outgoing out{QByteArrayLiteral("POST"), path, std::nullopt, true, m_timeouts.write};
    out.body = body.toJson().toUtf8();
    out.idempotencyKey = writeKey;
    const Exchanged e = co_await exchange(out);
    // Has to come before the body is read: a write that failed on the way has no answer worth
    // parsing.
    if (const auto f = writeFailure(e, m_timeouts.write, network)) {
        co_return Result::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    const int status = e.http.status;
    const QJsonObject envelope = answer && answer->isObject() ? answer->toObject() : QJsonObject();
    // A 2xx status is not enough: the body must also be an object whose success flag is set, so a
    // 200 that reports failure counts as a failure.
    const bool ok = status >= 200 && status <= 299 && answer && answer->isObject() &&
                    isSuccessFlagText(envelope.value(QStringLiteral("success")));
    // These returns come before LedgerChanges::moved, so a refused write does not announce a
    // change.
    if (!ok) {
        if (!answer) {
            co_return Result::failure(network + QStringLiteral("the answer was not readable."),
                                      status);
        }
        // Without a message from the server, status 500 on a new bill reads "Server error 500 —
        // purchase NOT recorded."
        co_return Result::failure(
            bodyMessage(answer).value_or(QStringLiteral("Server error %1").arg(status) + what),
            status);
    }
    const QJsonValue dataValue = envelope.value(QStringLiteral("data"));
    QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
    // "overpaid" can stand beside "data" and not inside it. Copying it in gives callers one place
    // to look, and a value already inside "data" is kept.
    if (!data.contains(QStringLiteral("overpaid")) &&
        envelope.contains(QStringLiteral("overpaid"))) {
        data.insert(QStringLiteral("overpaid"), envelope.value(QStringLiteral("overpaid")));
    }
    // Lists, balances and stock all change with a supplier document.
    LedgerChanges::moved();
    co_return Result::success(data);
}

// The caller supplies `writeKey`, which is sent as the idempotency key; a retry meant as the same
// bill has to pass the same key again.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::createPurchase(OrderedJson body, QString writeKey)
{
    const QString path = QStringLiteral("purchases");
    const QString what = QStringLiteral(" — purchase NOT recorded.");
    const QString network = QStringLiteral("Network error — purchase NOT recorded: ");
    auto r = co_await purchaseWrite(path, body, writeKey, what, network);
    co_return r;
}

// Works as createPurchase does, with its own path and texts, and needs the same care with
// `writeKey`.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::createPurchaseOrder(OrderedJson body,
                                                                      QString writeKey)
{
    const QString path = QStringLiteral("purchase-orders");
    const QString what = QStringLiteral(" — PO NOT created.");
    const QString network = QStringLiteral("Network error — PO NOT created: ");
    auto r = co_await purchaseWrite(path, body, writeKey, what, network);
    co_return r;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::updatePurchase(QString id, OrderedJson body)
{
    const std::optional<QString> n = pathId(id);
    // Without a usable id there is no path to write to, so nothing is sent and the text says the
    // bill is unchanged.
    if (!n) {
        co_return RetailResult<QJsonObject>::failure(
            QStringLiteral("That bill has no id — the purchase was NOT changed."));
    }
    const QString path = QStringLiteral("purchases/") + *n + QStringLiteral("/update");
    // Updates take no key from the caller and pass an empty one: the id in the path already says
    // which bill is changed.
    const QString key;
    const QString what = QStringLiteral(" — the purchase was NOT changed.");
    const QString network = QStringLiteral("Network error — the purchase was NOT changed: ");
    auto r = co_await purchaseWrite(path, body, key, what, network);
    co_return r;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::updatePurchaseOrder(QString id, OrderedJson body)
{
    const std::optional<QString> n = pathId(id);
    // The same stop as in updatePurchase, worded for an order.
    if (!n) {
        co_return RetailResult<QJsonObject>::failure(
            QStringLiteral("That order has no id — the PO was NOT changed."));
    }
    const QString path = QStringLiteral("purchase-orders/") + *n + QStringLiteral("/update");
    const QString key;
    const QString what = QStringLiteral(" — the PO was NOT changed.");
    const QString network = QStringLiteral("Network error — the PO was NOT changed: ");
    auto r = co_await purchaseWrite(path, body, key, what, network);
    co_return r;
}

// Asks for the first page alone, so at most `perPage` orders are expected back; a caller that
// needs more must raise `perPage` or narrow the dates.
QCoro::Task<RetailResult<QJsonArray>> RetailApi::purchaseOrders(std::optional<QString> startDate,
                                                                std::optional<QString> endDate,
                                                                int perPage,
                                                                std::optional<QString> status)
{
    Query query{{QStringLiteral("page"), 1}, {QStringLiteral("per_page"), perPage}};
    // A filter that is not set is left out of the query and not sent empty.
    if (startDate) {
        query.append({QStringLiteral("start_date"), *startDate});
    }
    if (endDate) {
        query.append({QStringLiteral("end_date"), *endDate});
    }
    if (status) {
        query.append({QStringLiteral("status"), *status});
    }
    const std::function<QJsonArray(const QJsonValue&)> parse = [](const QJsonValue& body) {
        // The list sits two levels deep: the outer "data" is the page and the inner "data" its
        // orders. If either is missing the result is an empty list, which looks the same as having
        // no orders.
        const QJsonValue list =
            body.toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("data"));
        return list.isArray() ? list.toArray() : QJsonArray();
    };
    const QString path = QStringLiteral("purchase-orders");
    const std::optional<Query> asked = query;
    auto r = co_await get<QJsonArray>(path, parse, asked);
    co_return r;
}
