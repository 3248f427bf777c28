/*
 * Puts a card charge on a terminal with two HTTP requests: a POST that starts the transaction and
 * returns a token, then a PUT that names that token in its address. startOnTerminal loads the
 * settings, checks what goes into the addresses, and sends the second request only when the first
 * gave a usable token. Its outcome tells the caller how far the charge got, and the inputs for
 * following it are filled only at the last stage.
 */
#include "functions/gravity_requests.h"

#include "Local_db/local_db.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace GravityRequests {

namespace {

HttpHeaders gravityHeaders(const QString& token)
{
    return {{"Content-Type", "Application/json"},
            {"Accept", "Application/json"},
            {"Authorization", "Bearer " + token.toUtf8()}};
}

// A failed read, a missing row and a NULL cell all give an empty name, with which startOnTerminal
// still goes on.
QCoro::Task<QString> deviceName()
{
    LocalDB db;
    const DbResult<DbRows> rows =
        co_await db.getDataTable(QStringLiteral("SELECT * FROM gravity_payment_setting LIMIT 1"));
    if (rows.failed || rows.value.isEmpty()) {
        co_return QString();
    }
    const QVariant v = rows.value.first().value(QStringLiteral("device_id"));
    co_return v.isNull() ? QString() : v.toString().trimmed();
}

} // namespace

// Letters, digits, dot, underscore and hyphen may appear, so "a/b" and an empty text are refused.
// The names "." and ".." are excluded separately because in a URL path they mean a step, not a
// name; "a..b" passes.
bool isPathSegment(const QString& text)
{
    static const QRegularExpression segment(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return segment.match(text).hasMatch() && text != QLatin1String(".") &&
           text != QLatin1String("..");
}

QByteArray startBody(const Charge& charge, const QString& device)
{
    const QJsonArray fields{
        QJsonObject{{"id", "base_amount"}, {"value", charge.amount}},
        QJsonObject{{"id", "external_tran_id"}, {"value", charge.externalId}},
        QJsonObject{{"id", "device_name"}, {"value", device}}};
    const QJsonObject data{{"transactionType", charge.transactionType},
                           {"method", "urlPage"},
                           {"submissionType", "automatic"},
                           {"fields", fields}};
    return QJsonDocument(QJsonObject{{"transactionData", data}}).toJson(QJsonDocument::Compact);
}

QCoro::Task<Started> startOnTerminal(Charge charge)
{
    // Begins as NotSetUp, which the early returns below hand back unchanged.
    Started out;
    const std::optional<GravityPayInputs> settings = co_await GravitySettings::load();
    if (!settings) {
        co_return out;
    }
    const QUrl base(settings->apiBaseUrl);
    // load only makes sure that the organisation id is not empty; whether it can stand in a path
    // is decided here, before it is joined to the address unencoded.
    if (!base.isValid() || base.host().isEmpty() || !BooksServer::isSafeAddress(base) ||
        !isPathSegment(settings->oid)) {
        qWarning().noquote() << QStringLiteral("[PAYMENT] Gravity address or organisation id refused");
        co_return out;
    }
    const QString device = co_await deviceName();

    HttpCall start;
    start.verb = "POST";
    start.url = QUrl(settings->apiBaseUrl + QStringLiteral("/virtualterminal/v1/orgs/") +
                     settings->oid + QStringLiteral("/transactions/start"));
    start.headers = gravityHeaders(settings->token);
    start.body = startBody(charge, device);
    start.maxAnswerBytes = kAnswerLimit;
    const HttpAnswer started = co_await PooledHttp::instance().fetch(start, kRequestLimit);
    // From here until the second request has been answered, each early return reports
    // StartRefused.
    out.outcome = Started::Outcome::StartRefused;
    if (started.outcome != HttpAnswer::Outcome::Answered || started.status != 200) {
        qInfo().noquote() << QStringLiteral("[PAYMENT] Gravity start failed: %1")
                                 .arg(started.outcome == HttpAnswer::Outcome::Answered
                                          ? QStringLiteral("HTTP %1").arg(started.status)
                                          : started.error);
        co_return out;
    }
    const QJsonValue token = QJsonDocument::fromJson(started.body).object().value("transactionToken");
    // The token becomes the last segment of the next address, so it has to pass the same test as
    // the organisation id.
    if (!token.isString() || !isPathSegment(token.toString())) {
        qInfo().noquote() << QStringLiteral("[PAYMENT] Gravity start gave no usable transaction token");
        co_return out;
    }
    // Stored before the second request, so a DeviceRefused answer carries the token too.
    out.transactionToken = token.toString();

    HttpCall devicePut;
    // Sent without a body: the token in the address says which transaction is meant.
    devicePut.verb = "PUT";
    devicePut.url = QUrl(settings->apiBaseUrl + QStringLiteral("/device/v1/deviceTransactions/") +
                          out.transactionToken);
    devicePut.headers = gravityHeaders(settings->token);
    devicePut.maxAnswerBytes = kAnswerLimit;
    const HttpAnswer sent = co_await PooledHttp::instance().fetch(devicePut, kRequestLimit);
    if (sent.outcome != HttpAnswer::Outcome::Answered || sent.status != 200) {
        out.outcome = Started::Outcome::DeviceRefused;
        qInfo().noquote() << QStringLiteral("[PAYMENT] Gravity device request failed");
        co_return out;
    }
    out.outcome = Started::Outcome::OnTerminal;
    // Starts from the loaded address, organisation id and token, then adds the details of this
    // charge.
    out.inputs = *settings;
    out.inputs.isRefund = false;
    out.inputs.externalTransId = charge.externalId;
    out.inputs.amount = charge.amount;
    out.inputs.transactionType = charge.transactionType;
    co_return out;
}

} // namespace GravityRequests
