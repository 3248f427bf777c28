// Opening and deleting sales documents: the document and expense reads and the invoice delete.
#include "retail/services/closing_password.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"

namespace {

// Shown by documentById when the answer carries no message of its own.
const QString kDocumentNotOpened = QStringLiteral("That document could not be opened.");

// Turns a failure text into a failed result and hands the same text to ClosingPassword::offer on
// the way, so a failure built directly with RetailResult::failure skips that step. T occurs only
// in the return type, so callers must spell it out, as in offered<bool>(...).
template <typename T>
RetailResult<T> offered(const QString& text, std::optional<int> status = std::nullopt)
{
    ClosingPassword::offer(text);
    return RetailResult<T>::failure(text, status);
}

// The expense of an `expense/<id>` answer: the first element of a non-empty `data` list (an
// empty map when it is not a map), else `data` as a map, else an empty map.
QJsonObject expenseOf(const QJsonValue& body)
{
    // A body that is not an object converts to an empty one, so `data` is then undefined and the
    // function falls through to the empty map.
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (data.isArray() && !data.toArray().isEmpty()) {
        return data.toArray().first().toObject();
    }
    return data.isObject() ? data.toObject() : QJsonObject();
}

} // namespace

// Succeeds only on status 200 with an object under `data`; any other 2xx answer, or a 200 whose
// `data` is a list or missing, is a failure that keeps its status.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::documentById(qint64 id)
{
    Outgoing out{QByteArrayLiteral("GET"), QStringLiteral("documents/") + QString::number(id),
                 std::nullopt, false, m_timeouts.get};
    const Exchanged e = co_await exchange(out);
    // Transport failures are handled before commonFailure so that the text can say what was being
    // opened. The timeout is cut to whole seconds: 1500 ms would read "1 s".
    if (e.kind == Exchanged::Kind::Transport) {
        const QString error = e.http.outcome == HttpAnswer::Outcome::TimedOut
                                  ? QStringLiteral("no answer within %1 s")
                                        .arg(std::chrono::duration_cast<std::chrono::seconds>(
                                                 out.timeout)
                                                 .count())
                                  : e.http.error;
        co_return offered<QJsonObject>(QStringLiteral("Network error opening the document: ") +
                                       error);
    }
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return offered<QJsonObject>(f->first, f->second);
    }
    const std::optional<QJsonValue> body = bodyJson(e.http.body);
    const QJsonValue data =
        body && body->isObject() ? body->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (e.http.status == 200 && data.isObject()) {
        co_return RetailResult<QJsonObject>::success(data.toObject());
    }
    co_return offered<QJsonObject>(bodyMessage(body).value_or(kDocumentNotOpened),
                                   e.http.status);
}

// An answer of an unexpected shape still succeeds here, with the empty map expenseOf gives, so
// callers must be ready for an expense without fields. Failures come back as get made them,
// without passing through offered.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::expense(qint64 id)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = expenseOf;
    const QString path = QStringLiteral("expense/") + QString::number(id);
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse);
    co_return result;
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteInvoice(QString id)
{
    // Only a plain id may become part of the path.
    bool numeric = false;
    // The path is built from the parsed number, not from the text: " 0042 " becomes sell/42, while
    // "12/3", an empty id, an overflowing one, 0 and -5 are refused before anything is sent.
    const qint64 number = id.trimmed().toLongLong(&numeric);
    if (!numeric || number <= 0) {
        co_return offered<bool>(QStringLiteral("That invoice could not be deleted."));
    }
    Outgoing out{QByteArrayLiteral("DELETE"), QStringLiteral("sell/") + QString::number(number),
                 std::nullopt, true, m_timeouts.write};
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        // A 401 has been handed to the session-end check by the exchange.
        co_return offered<bool>(f->first, f->second);
    }
    const int status = e.http.status;
    const std::optional<QJsonValue> body = bodyJson(e.http.body);
    const std::optional<QString> msg =
        body && body->isObject() ? bodyMessage(body) : std::optional<QString>();
    if (status < 200 || status > 299) {
        co_return offered<bool>(msg.value_or(QStringLiteral("Server error %1").arg(status)),
                                status);
    }
    if (body && body->isObject()) {
        const QJsonValue success = body->toObject().value(QStringLiteral("success"));
        // A 2xx status alone does not prove the delete. The body must also carry `success` as true
        // or as a text or value isSuccessFlagText accepts; otherwise the call ends in the failure
        // below, which has no status.
        if ((success.isBool() && success.toBool()) || isSuccessFlagText(success)) {
            // Announced only once the delete is confirmed, so a refused or failed delete reports
            // no ledger change.
            LedgerChanges::moved();
            co_return RetailResult<bool>::success(true);
        }
    }
    co_return offered<bool>(msg.value_or(QStringLiteral("The invoice was not deleted.")));
}
