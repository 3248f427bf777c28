#include "retail/services/warehouse_api.h"

#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "retail/services/books_session.h"
#include "retail/services/pooled_http.h"
#include "retail/services/tax_values.h"
#include "services/books_server.h"

#include <QJsonDocument>
#include <QJsonParseError>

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
    if (!BooksServer::isSafeAddress(url)) {
        co_return warehouseFailure(
            QStringLiteral("Network error: the books server address must use https"));
    }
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
    if (parse.error != QJsonParseError::NoError) {
        co_return warehouseFailure(QStringLiteral("Network error: ") + parse.errorString());
    }
    const bool ok2xx = answer.status >= 200 && answer.status < 300;
    const QJsonValue success =
        doc.isObject() ? doc.object().value(QStringLiteral("success")) : QJsonValue();
    if (ok2xx && doc.isObject() && success.isBool() && success.toBool()) {
        co_return WarehouseResult{true, QJsonValue(doc.object()), QString()};
    }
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
    co_return warehouseFailure(QStringLiteral("Server error %1").arg(answer.status));
}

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
    followBusiness();
    m_overviews.insert(locationId, text);
}

void WarehouseApi::reset()
{
    m_overviews.clear();
    m_filledFor.reset();
}
