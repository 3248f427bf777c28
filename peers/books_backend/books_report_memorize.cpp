// Memorized reports: POST reports/memorized {name, report_id, period, params, schedule?,
// recipients?} records the report and answers it with an id; a body without a name or report id,
// or whose params are not an object, is refused with 422.

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace books {

std::optional<Answer> BooksBackend::reportMemorizeAnswer(const QByteArray& method,
                                                         const QString& path,
                                                         const QHttpServerRequest& request)
{
    if (method != "POST" || path != QStringLiteral("reports/memorized")) {
        return std::nullopt;
    }
    const auto refuse = [](const QString& msg) {
        return Answer::json(
            422, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
    };
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (body.value(QStringLiteral("name")).toString().trimmed().isEmpty() ||
        body.value(QStringLiteral("report_id")).toString().isEmpty()) {
        return refuse(QStringLiteral("A memorized report needs a name and a report."));
    }
    if (body.contains(QStringLiteral("params")) &&
        !body.value(QStringLiteral("params")).isObject()) {
        return refuse(QStringLiteral("params must be an object."));
    }
    QJsonObject saved = body;
    saved.insert(QStringLiteral("id"), qint64(m_memorizedReports.size() + 1));
    m_memorizedReports.append(saved);
    return Answer::json(
        201, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), saved}});
}

} // namespace books
