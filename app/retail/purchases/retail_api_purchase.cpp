// The purchase documents the purchase editor reads.
#include "retail/services/retail_api.h"

namespace {

// Serves both an id that is refused before sending and an answer without a usable document; the
// second also carries the HTTP status.
const QString kBillNotLoaded = QStringLiteral("Could not load that bill.");
const QString kBillNetworkError = QStringLiteral("Network error loading the bill: ");

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::purchaseById(qint64 id)
{
    // Only a positive whole id enters the path.
    if (id <= 0) {
        co_return RetailResult<QJsonObject>::failure(kBillNotLoaded);
    }
    Outgoing out{QByteArrayLiteral("GET"), QStringLiteral("purchases/") + QString::number(id),
                 std::nullopt, false, m_timeouts.get};
    const Exchanged e = co_await exchange(out);
    if (e.kind == Exchanged::Kind::Transport) {
        // A timeout names the wait in place of the transport's error text. The cast drops part
        // seconds, so a limit of 2.5 s reads as 2 s.
        const QString error =
            e.http.outcome == HttpAnswer::Outcome::TimedOut
                ? QStringLiteral("no answer within %1 s")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(out.timeout).count())
                : e.http.error;
        co_return RetailResult<QJsonObject>::failure(kBillNetworkError + error);
    }
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QJsonObject>::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> body = bodyJson(e.http.body);
    // A 200 with an unreadable body is reported as a network error; other statuses go on to the
    // general failure at the end.
    if (e.http.status == 200 && !body) {
        co_return RetailResult<QJsonObject>::failure(kBillNetworkError +
                                                     QStringLiteral("the answer is not JSON"));
    }
    // With no object to read, `data` is null, which matches neither of the shapes accepted below.
    const QJsonValue data =
        body && body->isObject() ? body->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (e.http.status == 200 && data.isObject()) {
        const QJsonObject document = data.toObject();
        co_return RetailResult<QJsonObject>::success(document);
    }
    // The document may also come inside a list, of which the first entry is taken. An empty list
    // is a success with an empty object, so callers must cope with a document that has no id.
    if (e.http.status == 200 && data.isArray()) {
        const QJsonArray list = data.toArray();
        const QJsonObject first = list.isEmpty() ? QJsonObject() : list.first().toObject();
        // A list holding something other than a map is not a document.
        if (list.isEmpty() || list.first().isObject()) {
            co_return RetailResult<QJsonObject>::success(first);
        }
    }
    co_return RetailResult<QJsonObject>::failure(kBillNotLoaded, e.http.status);
}
