// The books calls that follow charging a new sales document: its payment terms, the pending
// copy it replaces, the estimate it converts, the print and e-mail queues and the form template.
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Only a plain positive id may become part of a path.
std::optional<qint64> pathId(const QString& id)
{
    // The text is parsed and callers print the number again, so nothing but digits can reach a
    // path: " 42 " gives 42, while "42/x", "0" and "-3" give no id.
    bool ok = false;
    const qint64 n = id.trimmed().toLongLong(&ok);
    if (!ok || n <= 0) {
        return std::nullopt;
    }
    return n;
}

} // namespace

// An empty result means the terms were saved; otherwise it holds the reason. Up to three requests
// are made, one straight after the other and each with the same body. Statuses 503, 503, 200 end
// in success, while a 422 stops after the first request.
QCoro::Task<std::optional<QString>> RetailApi::saveDocumentTerms(qint64 documentId,
                                                                 std::optional<qint64> termsId)
{
    // Having no terms is sent as id 0 and not left out.
    const QJsonObject body{{QStringLiteral("transaction_id"), documentId},
                           {QStringLiteral("terms_id"), termsId.value_or(0)}};
    std::optional<QString> last;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString path = QStringLiteral("qb/document-terms");
        const QString verb = QStringLiteral("PUT");
        const RetailResult<QJsonObject> result = co_await postForMap(path, body, {}, verb);
        if (result.ok()) {
            co_return std::nullopt;
        }
        last = result.msg();
        // A failure without a status is tried again, as is one outside 400 to 499.
        const std::optional<int> status = result.status();
        // The books refused the request itself: asking again changes nothing.
        if (status && *status >= 400 && *status <= 499) {
            break;
        }
    }
    // Callers take an empty optional for success, so a failure always leaves here with some text,
    // even when the result had no message.
    if (!last || last->isEmpty()) {
        last = QStringLiteral("the server did not answer");
    }
    co_return last;
}

// Goes through exchange itself and judges the answer by its status alone; the body is not read. An
// id that pathId rejects fails before a request is made.
QCoro::Task<RetailResult<bool>> RetailApi::deleteSell(QString id)
{
    const std::optional<qint64> number = pathId(id);
    if (!number) {
        co_return RetailResult<bool>::failure(QStringLiteral("Server error: not a sale id"));
    }
    const Outgoing out{QByteArrayLiteral("DELETE"), QStringLiteral("sell/") + QString::number(*number),
                       std::nullopt, true, m_timeouts.write};
    const Exchanged e = co_await exchange(out);
    // This check precedes the status test, so a failure that commonFailure recognises keeps its
    // own message and doesn't turn into a bare "Server error".
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<bool>::failure(f->first, f->second);
    }
    const int status = e.http.status;
    if (status < 200 || status > 299) {
        co_return RetailResult<bool>::failure(QStringLiteral("Server error %1").arg(status), status);
    }
    // Reached only after a 2xx answer. A refused or failed delete returns earlier and reports no
    // change to the ledger.
    LedgerChanges::moved();
    co_return RetailResult<bool>::success(true);
}

// As in saveDocumentTerms, an empty result means there is nothing left to do. Test whether the
// optional holds a value, not whether its text is empty.
QCoro::Task<std::optional<QString>> RetailApi::markEstimateInvoiced(QString estimateId,
                                                                    qint64 invoiceId)
{
    const std::optional<qint64> number = pathId(estimateId);
    if (!number) {
        co_return QStringLiteral("not an estimate id");
    }
    const QString path =
        QStringLiteral("sell/") + QString::number(*number) + QStringLiteral("/estimate-invoiced");
    const QJsonObject body{{QStringLiteral("invoice_id"), invoiceId}};
    const RetailResult<bool> result = co_await postJson(path, body);
    // A 404: the estimate is gone, so there is nothing left to mark.
    if (result.ok() || result.status() == 404) {
        co_return std::nullopt;
    }
    // A failure without a message becomes an empty string, because an empty optional here would
    // read as success.
    const QString msg = result.msg().value_or(QString());
    co_return msg;
}

QCoro::Task<RetailResult<bool>> RetailApi::qbSetLater(qint64 transactionId, bool printLater,
                                                      std::optional<bool> emailLater)
{
    QJsonObject body{{QStringLiteral("transaction_id"), transactionId},
                     {QStringLiteral("print_later"), printLater}};
    // Without a choice about e-mail the key is left out of the body, which keeps "not stated"
    // apart from an explicit false. `print_later` is always sent.
    if (emailLater) {
        body.insert(QStringLiteral("email_later"), *emailLater);
    }
    const QString path = QStringLiteral("qb/forms/later");
    RetailResult<bool> result = co_await postJson(path, body, QStringLiteral("PUT"));
    co_return result;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::qbFormTemplates(QString formType)
{
    const std::function<QJsonArray(const QJsonValue&)> parse = [](const QJsonValue& body) {
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        QJsonArray rows;
        // A `data` that is not an array turns into an empty one, so the loop yields no rows.
        // Entries that are not objects are dropped, and readers can take every row to be an
        // object.
        for (const QJsonValue& row : data.toArray()) {
            if (row.isObject()) {
                rows.append(row);
            }
        }
        return rows;
    };
    const Query items{{QStringLiteral("form_type"), formType}};
    const QString path = QStringLiteral("qb/form-templates");
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse, items);
    co_return result;
}

// Each part of the question is optional and only those given are sent. An empty object in a
// successful result means that the answer held no usable `data` object.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::qbFormTemplateChoice(
    QString formType, std::optional<qint64> contactId, std::optional<qint64> transactionId)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        return data.isObject() ? data.toObject() : QJsonObject{};
    };
    Query items;
    if (!formType.isEmpty()) {
        items.append({QStringLiteral("form_type"), formType});
    }
    if (contactId) {
        items.append({QStringLiteral("contact_id"), QString::number(*contactId)});
    }
    if (transactionId) {
        items.append({QStringLiteral("transaction_id"), QString::number(*transactionId)});
    }
    const QString path = QStringLiteral("qb/form-template-choice");
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, items);
    co_return result;
}

// The counterpart of qbFormTemplateChoice, on the same path but with PUT. Here the form type
// always goes into the body, and a contact or transaction only when given, so the body itself
// shows what the choice was made for.
QCoro::Task<RetailResult<bool>> RetailApi::saveQbFormTemplateChoice(
    QString formType, qint64 templateId, std::optional<qint64> contactId,
    std::optional<qint64> transactionId)
{
    QJsonObject body{{QStringLiteral("form_type"), formType},
                     {QStringLiteral("template_id"), templateId}};
    if (contactId) {
        body.insert(QStringLiteral("contact_id"), *contactId);
    }
    if (transactionId) {
        body.insert(QStringLiteral("transaction_id"), *transactionId);
    }
    const QString path = QStringLiteral("qb/form-template-choice");
    RetailResult<bool> result = co_await postJson(path, body, QStringLiteral("PUT"));
    co_return result;
}
