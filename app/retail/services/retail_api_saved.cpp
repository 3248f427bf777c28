// Reversing a saved invoice: the sales return (credit note) the editor and the invoice view
// record against it.
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// On success the map holds `id` and `ref`, or nothing when the accepted answer named no record. An
// empty map therefore still means success, and callers must not read it as a failed return.
QCoro::Task<RetailResult<QMap<QString, QString>>> RetailApi::createSellReturn(
    QString writeKey, QJsonArray products, std::optional<QString> taxId, QString invoiceId)
{
    using Result = RetailResult<QMap<QString, QString>>;
    QJsonObject body;
    body.insert(QStringLiteral("transaction_id"), invoiceId);
    body.insert(QStringLiteral("products"), products);
    // An absent tax and an empty one are treated alike: the field is left out of the body.
    if (taxId && !taxId->isEmpty()) {
        body.insert(QStringLiteral("tax_id"), *taxId);
    }
    Outgoing out{QByteArrayLiteral("POST"), QStringLiteral("sell-return"), std::nullopt, true,
                 m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The key comes from the caller, so two attempts share one only when the caller passes the
    // same writeKey; surrounding spaces make no difference.
    out.idempotencyKey = writeKey.trimmed();
    const Exchanged e = co_await exchange(out);
    if (e.kind == Exchanged::Kind::Transport) {
        // The shared text starts "Network error: "; the return names what did not happen.
        const QString error = commonFailure(e, out.timeout)->first.mid(15);
        co_return Result::failure(QStringLiteral("Network error — return NOT recorded: ") + error);
    }
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return Result::failure(f->first, f->second);
    }
    const int status = e.http.status;
    if (status < 200 || status > 299) {
        co_return Result::failure(
            QStringLiteral("Server error %1 — return NOT recorded.").arg(status), status);
    }
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    // A 2xx answer whose body cannot be read as JSON counts as recorded, with nothing to name the
    // new return.
    if (!answer) {
        co_return Result::success({});
    }
    if (answer->isObject()) {
        const QJsonObject o = answer->toObject();
        const QJsonValue success = o.value(QStringLiteral("success"));
        // Only an explicit false, 0 or "0" rejects the return; a missing `success` passes. This is
        // the reverse of deleteInvoice, which demands a positive flag.
        if ((success.isBool() && !success.toBool()) ||
            (success.isDouble() && success.toDouble() == 0) ||
            (success.isString() && success.toString().trimmed() == QLatin1String("0"))) {
            const QJsonValue msg = o.value(QStringLiteral("msg"));
            const QString text = msg.isString() && !msg.toString().isEmpty()
                                     ? msg.toString()
                                     : (msg.isDouble() ? QString::number(msg.toDouble())
                                                       : QStringLiteral("Return rejected by server"));
            co_return Result::failure(text);
        }
    }
    // Unwraps step by step: `data` when present and not null, then the first element of a
    // non-empty list. An answer with data [{id: 7, invoice_no: "CN1"}] ends as id "7" and ref
    // "CN1"; a bare object is used as it is.
    QJsonValue result = *answer;
    if (answer->isObject()) {
        const QJsonValue data = answer->toObject().value(QStringLiteral("data"));
        if (!data.isNull() && !data.isUndefined()) {
            result = data;
        }
    }
    if (result.isArray() && !result.toArray().isEmpty()) {
        result = result.toArray().first();
    }
    QMap<QString, QString> made;
    if (result.isObject()) {
        const QJsonObject o = result.toObject();
        const QJsonValue id = o.value(QStringLiteral("id"));
        if (!id.isNull() && !id.isUndefined()) {
            made.insert(QStringLiteral("id"), id.isDouble() ? QString::number(id.toInteger())
                                                            : id.toVariant().toString());
            // `ref` is set whenever `id` is, and is empty when the answer has no invoice_no.
            const QJsonValue no = o.value(QStringLiteral("invoice_no"));
            made.insert(QStringLiteral("ref"), no.isNull() || no.isUndefined()
                                                   ? QString()
                                                   : no.toVariant().toString());
        }
    }
    co_return Result::success(made);
}
