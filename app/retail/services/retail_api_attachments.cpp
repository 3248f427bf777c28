// Files attached to books records: upload, list, counts, download, detach, details, link, and
// the document centre's register.
#include "retail/services/retail_api.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

namespace {

// A body that is not an object, or whose `data` is missing or not an array, gives an empty list
// and not a failure. Callers of attachments and attachmentRegister therefore can't tell such an
// answer from a record without files.
QJsonArray dataList(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return body.isObject() && data.isArray() ? data.toArray() : QJsonArray();
}

// A JSON value written as text and read as a whole number.
std::optional<qint64> integerOf(const QJsonValue& v)
{
    QString text;
    if (v.isString()) {
        text = v.toString();
    } else if (v.isDouble()) {
        const double d = v.toDouble();
        // A fraction fails this round trip: 2.5 becomes 2 and differs, so there is no value, while
        // 3.0 goes on as the text "3".
        if (d != static_cast<double>(static_cast<qint64>(d))) {
            return std::nullopt;
        }
        text = QString::number(static_cast<qint64>(d));
    } else {
        return std::nullopt;
    }
    bool ok = false;
    // Strings and numbers meet here: " 12 " gives 12, while "", "1.5" or "abc" clear `ok` and give
    // no value.
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

// Builds a multipart request by hand and calls exchange directly, because the answer needs its own
// checks. They run in a fixed order: transport first, then the failures commonFailure recognises,
// then the status together with the body's success flag. Only an answer that passes all three
// becomes a success.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::uploadAttachment(QString path, qint64 modelId,
                                                                   QString modelType,
                                                                   QString description)
{
    Outgoing out{QByteArrayLiteral("POST"), QStringLiteral("attachments"), std::nullopt, true,
                 m_timeouts.upload};
    out.bareHeaders = true;
    // Plain fields put their bytes in the fourth member of FormPart and leave the file name and
    // content type empty.
    out.formParts.append(FormPart{"model_type", {}, {}, modelType.toUtf8(), {}});
    out.formParts.append(FormPart{"model_id", {}, {}, QByteArray::number(modelId), {}});
    const QString trimmed = description.trimmed();
    // A blank description is left out of the form altogether, not sent as an empty field.
    if (!trimmed.isEmpty()) {
        out.formParts.append(FormPart{"description", {}, {}, trimmed.toUtf8(), {}});
    }
    // The file part leaves the bytes empty and gives the path in the last member, so this method
    // never loads the file itself. Only the last component of the path is used as the file name.
    out.formParts.append(FormPart{"file", QFileInfo(path).fileName(),
                                  QByteArrayLiteral("application/octet-stream"), {}, path});
    const Exchanged e = co_await exchange(out);
    // This must come before commonFailure, so that a transport problem gets the upload wording
    // and, after a timeout, the number of seconds that were allowed.
    if (e.kind == Exchanged::Kind::Transport) {
        const QString why = e.http.outcome == HttpAnswer::Outcome::TimedOut
                                ? QStringLiteral("no answer within %1 s")
                                      .arg(std::chrono::duration_cast<std::chrono::seconds>(
                                               out.timeout)
                                               .count())
                                : e.http.error;
        co_return RetailResult<QJsonObject>::failure(QStringLiteral("Upload failed: ") + why);
    }
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QJsonObject>::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> body = bodyJson(e.http.body);
    const bool isMap = body && body->isObject();
    // A 2xx status is not enough when the answer is a JSON object: its `success` must be 1 as
    // well. A 200 with {"success":0} is refused, while a 204 without a body passes this test.
    const bool accepted =
        e.http.status >= 200 && e.http.status < 300 &&
        (!isMap || isSuccessFlagText(body->toObject().value(QStringLiteral("success"))));
    if (!accepted) {
        const QString fallback =
            QStringLiteral("The file was not accepted (%1).").arg(e.http.status);
        co_return RetailResult<QJsonObject>::failure(bodyMessage(body).value_or(fallback),
                                                     e.http.status);
    }
    // An accepted answer that is not an object still counts as a success and hands back an empty
    // object, so callers must not rely on any key being there.
    co_return RetailResult<QJsonObject>::success(isMap ? asMap(*body) : QJsonObject());
}

// The string "1" and the number 1 count as success. Every other value gives false, a missing key
// included.
bool RetailApi::isSuccessFlagText(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString() == QStringLiteral("1");
    }
    if (value.isDouble()) {
        return value.toDouble() == 1.0;
    }
    return false;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::attachments(QString modelType, qint64 modelId)
{
    const Query query{{QStringLiteral("model_type"), modelType},
                      {QStringLiteral("model_id"), QString::number(modelId)}};
    const std::function<QJsonArray(const QJsonValue&)> parse = dataList;
    RetailResult<QJsonArray> result =
        co_await get<QJsonArray>(QStringLiteral("attachments"), parse, query);
    co_return result;
}

// Turns an object such as {"12": 3, "15": "1"} into the map 12 to 3 and 15 to 1. Where `data` is
// not an object, an empty array for instance, the map is empty.
QMap<qint64, int> RetailApi::readAttachmentCounts(const QJsonValue& body)
{
    QMap<qint64, int> counts;
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (!body.isObject() || !data.isObject()) {
        return counts;
    }
    const QJsonObject map = data.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        bool keyOk = false;
        const qint64 id = it.key().trimmed().toLongLong(&keyOk);
        const std::optional<qint64> count = integerOf(it.value());
        // An entry counts only when both its key and its value read as whole numbers. A bad one is
        // skipped and the others are kept, so an id missing from the map does not prove that there
        // are no files.
        if (keyOk && count) {
            counts.insert(id, static_cast<int>(*count));
        }
    }
    return counts;
}

QCoro::Task<RetailResult<QMap<qint64, int>>> RetailApi::attachmentCounts(QString modelType)
{
    const Query query{{QStringLiteral("model_type"), modelType}};
    const std::function<QMap<qint64, int>(const QJsonValue&)> parse = readAttachmentCounts;
    RetailResult<QMap<qint64, int>> result =
        co_await get<QMap<qint64, int>>(QStringLiteral("attachments/counts"), parse, query);
    co_return result;
}

QCoro::Task<RetailResult<QByteArray>> RetailApi::attachmentBytes(qint64 attachmentId)
{
    const QString path = QStringLiteral("attachments/%1/download").arg(attachmentId);
    RetailResult<QByteArray> result =
        co_await getBytes(path, QStringLiteral("Could not open that attachment"));
    co_return result;
}

// Builds the path with the reason in its query string, since deleteRequest is given nothing but a
// path here. A reason that is blank after trimming adds no query.
QString RetailApi::attachmentDeletePath(qint64 attachmentId, const QString& reason)
{
    QString path = QStringLiteral("attachments/%1").arg(attachmentId);
    const QString trimmed = reason.trimmed();
    if (!trimmed.isEmpty()) {
        QByteArray encoded = QUrl::toPercentEncoding(trimmed);
        // The replacement has to follow the encoding. A plus sign in the text is already %2B by
        // then and can't be confused with a space: "old+new copy" becomes "old%2Bnew+copy".
        encoded.replace("%20", "+");
        path += QStringLiteral("?reason=") + QString::fromLatin1(encoded);
    }
    return path;
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteAttachment(qint64 attachmentId, QString reason)
{
    const QString path = attachmentDeletePath(attachmentId, reason);
    RetailResult<bool> result = co_await deleteRequest(path);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::saveAttachmentDetails(qint64 attachmentId,
                                                                        QString description,
                                                                        QString keywords)
{
    const QString path = QStringLiteral("attachments/%1/details").arg(attachmentId);
    const QJsonObject body{{QStringLiteral("description"), description},
                           {QStringLiteral("keywords"), keywords}};
    RetailResult<QJsonObject> result = co_await postForMap(path, body);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::linkAttachment(qint64 mediaId,
                                                                 QString modelType, qint64 modelId)
{
    const QJsonObject body{{QStringLiteral("media_id"), mediaId},
                           {QStringLiteral("model_type"), modelType},
                           {QStringLiteral("model_id"), modelId}};
    const QString path = QStringLiteral("attachments/link");
    RetailResult<QJsonObject> result = co_await postForMap(path, body);
    co_return result;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::attachmentRegister(AttachmentRegisterQuery query)
{
    Query q{{QStringLiteral("side"), query.side}};
    if (query.from) {
        q.append({QStringLiteral("from"), *query.from});
    }
    if (query.to) {
        q.append({QStringLiteral("to"), *query.to});
    }
    // Blank search text adds no `q`, and `include_removed` is sent only when it is wanted. `side`
    // is the one filter that goes with every request.
    const QString search = query.search.trimmed();
    if (!search.isEmpty()) {
        q.append({QStringLiteral("q"), search});
    }
    if (query.includeRemoved) {
        q.append({QStringLiteral("include_removed"), QStringLiteral("1")});
    }
    const std::function<QJsonArray(const QJsonValue&)> parse = dataList;
    RetailResult<QJsonArray> result =
        co_await get<QJsonArray>(QStringLiteral("attachments/register"), parse, q);
    co_return result;
}
