// Moneris results: the gateway posts each request's final receipt here, and the till polls for it
// by the request's data id.
#include "books_backend/books_backend.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonDocument>

namespace books {

// Keeps Moneris receipts by data id and serves them over one route. monerisAnswer takes a POST to
// moneris-response, checks it and stores the receipt through setMonerisPostback, wrapped under
// api_response and stamped with the local time. A GET on moneris-response/<id> reads it back
// through monerisPostback. A second post for the same id replaces the first, and other requests
// get nullopt.
void BooksBackend::setMonerisPostback(const QString& dataId, const QJsonObject& receipt)
{
    m_monerisPostbacks.insert(
        dataId,
        QJsonObject{{QStringLiteral("api_response"), QJsonObject{{QStringLiteral("receipt"), receipt}}},
                    {QStringLiteral("created_at"),
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}});
}

std::optional<QJsonObject> BooksBackend::monerisPostback(const QString& dataId) const
{
    const auto it = m_monerisPostbacks.constFind(dataId);
    if (it == m_monerisPostbacks.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<Answer> BooksBackend::monerisAnswer(const QByteArray& method, const QString& path,
                                                  const QHttpServerRequest& request)
{
    const QString base = QStringLiteral("moneris-response");
    if (method == "POST" && path == base) {
        // A body that does not parse as a JSON object becomes an empty object here, so it ends in
        // the 422 below.
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        const QString dataId = body.value(QStringLiteral("dataId")).toString();
        const QJsonValue receipt = body.value(QStringLiteral("receipt"));
        if (dataId.isEmpty() || !receipt.isObject()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), 0},
                                                 {QStringLiteral("msg"), QStringLiteral("dataId and receipt are required")}});
        }
        setMonerisPostback(dataId, receipt.toObject());
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}});
    }
    if (method == "GET" && path.startsWith(base + QLatin1Char('/'))) {
        const QString dataId = path.mid(base.size() + 1);
        const auto stored = monerisPostback(dataId);
        // An id with nothing stored still answers 200, with `data` null, so a poll can tell "not
        // yet" from an error.
        return Answer::json(200, QJsonObject{{QStringLiteral("data"),
                                              stored ? QJsonValue(*stored) : QJsonValue()}});
    }
    return std::nullopt;
}

} // namespace books
