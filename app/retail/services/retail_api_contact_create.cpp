// Contacts added from the name fields and the contact sheets, on the books backend.
#include "retail/services/retail_api.h"

#include <QJsonDocument>

namespace {

// Fifteen digits keep a phone number stored as a JSON number whole: 5551234567 stays "5551234567",
// where the default of six would give "5.55123e+09". Null, booleans, arrays and objects become
// empty text.
QString trimmedText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString().trimmed();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', 15);
    }
    return {};
}

// The failure text the answer carries: its `msg`, else its `error`, when not blank.
std::optional<QString> answerMessage(const std::optional<QJsonValue>& body)
{
    if (!body || !body->isObject()) {
        return std::nullopt;
    }
    // The order of the keys is the order of preference. A blank `msg` doesn't end the search, so
    // {"msg": " ", "error": "Duplicate"} gives "Duplicate".
    for (const char* key : {"msg", "error"}) {
        const QString text = trimmedText(body->toObject().value(QLatin1String(key)));
        if (!text.isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::createContact(QJsonObject body)
{
    // The type and first name are always sent, even when they are empty. Fields not named here
    // pass through as the caller set them.
    body.insert(QStringLiteral("type"), trimmedText(body.value(QStringLiteral("type"))));
    body.insert(QStringLiteral("first_name"),
                trimmedText(body.value(QStringLiteral("first_name"))));
    for (const char* key : {"mobile", "email"}) {
        const QString value = trimmedText(body.value(QLatin1String(key)));
        // A blank mobile or e-mail is removed and not sent as an empty string, so the backend sees
        // it as not given.
        if (value.isEmpty()) {
            body.remove(QLatin1String(key));
        } else {
            body.insert(QLatin1String(key), value);
        }
    }
    Outgoing out{QByteArrayLiteral("POST"), QStringLiteral("contactapi"), std::nullopt, true,
                 m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const Exchanged e = co_await exchange(out);
    // Handled ahead of commonFailure so that a transport error gets this method's own wording. The
    // wait in seconds also stands in when the error has no text of its own.
    if (e.kind == Exchanged::Kind::Transport) {
        const QString error =
            e.http.outcome == HttpAnswer::Outcome::TimedOut || e.http.error.isEmpty()
                ? QStringLiteral("no answer within %1 s")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(out.timeout).count())
                : e.http.error;
        co_return RetailResult<QJsonObject>::failure(
            QStringLiteral("Network error — customer NOT created: ") + error);
    }
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QJsonObject>::failure(f->first, f->second);
    }
    const int status = e.http.status;
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    if (status < 200 || status > 299) {
        const QString text = answerMessage(answer).value_or(
            QStringLiteral("Server error %1 — customer NOT created.").arg(status));
        co_return RetailResult<QJsonObject>::failure(text, status);
    }
    const QJsonValue data =
        answer && answer->isObject() ? answer->toObject().value(QStringLiteral("data")) : QJsonValue();
    // A 2xx status alone is not taken as success: the answer must hold a `data` object with an
    // `id` key, since callers receive that object as the new contact. This failure carries no
    // status.
    if (!data.isObject() || !data.toObject().contains(QStringLiteral("id"))) {
        co_return RetailResult<QJsonObject>::failure(answerMessage(answer).value_or(
            QStringLiteral("Server accepted the request but returned no customer.")));
    }
    co_return RetailResult<QJsonObject>::success(data.toObject());
}
