/*
 * Talks to the warehouse endpoints over pooled HTTP and folds each outcome into a WarehouseResult.
 * The request methods all run through exchange, which checks the address, attaches the credential,
 * sends the call and judges the answer; get then narrows the body to its data, and pickList
 * narrows that to an array. Apart from this, a cache holds overview texts for one business at a
 * time and is emptied when the business changes or the platform resets. The functions at the end
 * use no client state and only format a bin for display.
 */
#include "retail/services/warehouse_api.h"

#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "retail/sales/retail_customer.h"
#include "retail/services/books_session.h"
#include "retail/services/pooled_http.h"
#include "retail/services/tax_values.h"
#include "services/books_server.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrlQuery>

#include <cmath>

namespace {

// A warehouse answer is a page of bins or moves at most.
constexpr qint64 kWarehouseAnswerLimit = qint64(32) * 1024 * 1024;

WarehouseResult warehouseFailure(const QString& msg)
{
    return WarehouseResult{false, std::nullopt, msg};
}

} // namespace

WarehouseApi& WarehouseApi::instance()
{
    static WarehouseApi api;
    // The static initializer registers the reset hook once, on the first call, however often
    // instance() is used afterwards.
    static const bool hooked = [] {
        platform::onReset([] { api.reset(); });
        return true;
    }();
    (void)hooked;
    return api;
}

QString WarehouseApi::u(const QString& path) const
{
    return BooksServer::baseUrl() + QStringLiteral("warehouse/") + path;
}

QCoro::Task<WarehouseResult> WarehouseApi::exchange(QByteArray verb, QString path, QByteArray body)
{
    const QUrl url(u(path));
    // Tested before the token is fetched, so a refused address ends the call with no credential
    // attached and nothing sent.
    if (!BooksServer::isSafeAddress(url)) {
        co_return warehouseFailure(
            QStringLiteral("Network error: the books server address must use https"));
    }
    // The token is fetched only when none is in memory. The awaited result is not used; the memory
    // copy is read again below, and a token that is still missing becomes empty text.
    if (!SecureAuthHelper::memoryToken()) {
        co_await SecureAuthHelper::getToken();
    }
    QByteArray credential = SecureAuthHelper::memoryToken().value_or(QString()).toUtf8();
    if (credential.isNull()) {
        credential = QByteArray("", 0); // still sent, empty
    }
    HttpCall call;
    call.verb = verb;
    call.url = url;
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Authorization"), credential}};
    call.body = body;
    call.maxAnswerBytes = kWarehouseAnswerLimit;
    const std::chrono::milliseconds limit(kTimeoutMs);
    HttpAnswer answer;
    if (verb == "GET") {
        answer = co_await PooledHttp::instance().fetch(call, limit);
    } else {
        answer = co_await PooledHttp::instance().send(call, limit);
    }
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        co_return warehouseFailure(
            QStringLiteral("Network error: no answer within %1 s").arg(kTimeoutMs / 1000));
    }
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        co_return warehouseFailure(QStringLiteral("Network error: ") + answer.error);
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parse);
    // The body is parsed before the status is looked at, so a 502 that carries an HTML page is
    // reported as a parse error after "Network error: ", not as "Server error 502".
    if (parse.error != QJsonParseError::NoError) {
        co_return warehouseFailure(QStringLiteral("Network error: ") + parse.errorString());
    }
    const bool ok2xx = answer.status >= 200 && answer.status < 300;
    const QJsonValue success =
        doc.isObject() ? doc.object().value(QStringLiteral("success")) : QJsonValue();
    // Status and body must agree: a 200 whose success is false, 1 or "true" falls through to the
    // failures below.
    if (ok2xx && doc.isObject() && success.isBool() && success.toBool()) {
        co_return WarehouseResult{true, QJsonValue(doc.object()), QString()};
    }
    // A msg of whatever JSON type is turned into text: strings, numbers and booleans by textOf,
    // null as the word "null", lists and objects as compact JSON. So a msg of 12 is shown as "12".
    if (doc.isObject() && doc.object().contains(QStringLiteral("msg"))) {
        const QJsonValue msg = doc.object().value(QStringLiteral("msg"));
        std::optional<QString> text = taxvalues::textOf(msg);
        if (!text) {
            text = msg.isNull() ? QStringLiteral("null")
                                : QString::fromUtf8(QJsonDocument::fromVariant(msg.toVariant())
                                                        .toJson(QJsonDocument::Compact));
        }
        co_return warehouseFailure(*text);
    }
    // Reached when the JSON has no msg: a 500 with an empty object gives "Server error 500", and a
    // 200 without a true success gives "Server error 200".
    co_return warehouseFailure(QStringLiteral("Server error %1").arg(answer.status));
}

// Passes on the result of exchange unchanged, so on success the data is the whole answer object,
// with the keys that get would drop.
QCoro::Task<WarehouseResult> WarehouseApi::getBody(QString path)
{
    const WarehouseResult r = co_await exchange(QByteArrayLiteral("GET"), path, QByteArray());
    co_return r;
}

QCoro::Task<WarehouseResult> WarehouseApi::get(QString path)
{
    const WarehouseResult r = co_await exchange(QByteArrayLiteral("GET"), path, QByteArray());
    if (!r.ok) {
        co_return WarehouseResult{false, std::nullopt, r.msg};
    }
    const QJsonObject answer = r.data.value_or(QJsonValue()).toObject();
    std::optional<QJsonValue> data;
    // A missing data key and an explicit null both leave the data empty while ok is true, so a
    // caller has to test the data as well as ok.
    if (answer.contains(QStringLiteral("data")) && !answer.value(QStringLiteral("data")).isNull()) {
        data = answer.value(QStringLiteral("data"));
    }
    co_return WarehouseResult{true, data, QString()};
}

QCoro::Task<WarehouseResult> WarehouseApi::post(QString path, QJsonObject body)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const WarehouseResult r = co_await exchange(QByteArrayLiteral("POST"), path, json);
    co_return r;
}

// Both cache operations call this first, so the map does not mix texts of two businesses. Having
// no business id counts as a value of its own: going from 5 to none clears the map too.
void WarehouseApi::followBusiness()
{
    const std::optional<qint64> bid = BooksSession::businessId();
    if (m_filledFor != bid) {
        m_overviews.clear();
        m_filledFor = bid;
    }
}

std::optional<QString> WarehouseApi::overview(qint64 locationId)
{
    followBusiness();
    const auto found = m_overviews.constFind(locationId);
    if (found == m_overviews.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void WarehouseApi::rememberOverview(qint64 locationId, const QString& text)
{
    // Has to come before the insert. Clearing afterwards would drop the new text, and without this
    // call the text would be filed under the previous business and lost at the next read.
    followBusiness();
    m_overviews.insert(locationId, text);
}

void WarehouseApi::reset()
{
    m_overviews.clear();
    m_filledFor.reset();
}

QCoro::Task<WarehouseApi::PickList> WarehouseApi::pickList(QString transactionId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("transaction_id"), transactionId);
    const QString path =
        QStringLiteral("pick-list?") + query.toString(QUrl::FullyEncoded);
    const WarehouseResult r = co_await get(path);
    PickList out;
    out.ok = r.ok;
    out.msg = r.msg;
    // Other data leaves the list empty and ok as it was, so an empty list alone does not prove
    // that there is nothing to pick.
    if (r.data && r.data->isArray()) {
        out.list = r.data->toArray();
    }
    co_return out;
}

namespace warehouse_api {

namespace {

QString cleaned(const QJsonValue& value)
{
    return retail_customer::clean(value.toVariant());
}

// "Zone A · Rack 3 · Shelf 2", leaving out the parts the bin lacks.
QString binPlaceLabel(const QJsonObject& bin)
{
    QStringList parts;
    const auto add = [&](const char* key, const char* word) {
        const QString v = cleaned(bin.value(QLatin1String(key)));
        if (!v.isEmpty()) {
            parts << QLatin1String(word) + QLatin1Char(' ') + v;
        }
    };
    add("zone", "Zone");
    add("rack", "Rack");
    add("shelf", "Shelf");
    return parts.join(QStringLiteral(" \u00B7 "));
}

// A whole number without decimals, otherwise with two.
QString pickText(double quantity)
{
    // 3.0 becomes "3" and 2.5 becomes "2.50".
    if (quantity == std::floor(quantity)) {
        return QString::number(qint64(quantity));
    }
    return QString::number(quantity, 'f', 2);
}

} // namespace

// Builds the line from what the bin holds. Parts that are missing leave no stray separator, and a
// bin with no place, no code and no positive quantity gives an empty string.
QString binPickLine(const QJsonObject& bin)
{
    QStringList parts;
    const QString place = binPlaceLabel(bin);
    if (!place.isEmpty()) {
        parts << place;
    }
    QString code = cleaned(bin.value(QStringLiteral("bin_code")));
    if (code.isEmpty()) {
        code = cleaned(bin.value(QStringLiteral("code")));
    }
    if (!code.isEmpty()) {
        parts << QStringLiteral("Bin ") + code;
    }
    // The choice goes by the presence of the key, not by its value: allocated 0 beside qty 5
    // counts as 0, and no pick text is added.
    const QJsonValue amount = bin.contains(QStringLiteral("allocated"))
                                  ? bin.value(QStringLiteral("allocated"))
                                  : bin.value(QStringLiteral("qty"));
    const double quantity = taxvalues::numberOf(amount).value_or(0);
    QString line = parts.join(QStringLiteral(" \u00B7 "));
    if (quantity > 0) {
        line += QStringLiteral(" \u2014 pick ") + pickText(quantity);
        // Tested inside the quantity check, so a held bin with nothing to take does not show "
        // (held)".
        if (cleaned(bin.value(QStringLiteral("source"))) == QStringLiteral("held")) {
            line += QStringLiteral(" (held)");
        }
    }
    return line;
}

} // namespace warehouse_api
