// The jobs (projects) that documents and lines are tagged with: GET accounting/projects
// (include_closed, contact_id), answering {success: 1, data: {projects: [...]}}. The classes
// are kept in books_classes.cpp.

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

// The first café's jobs: two of Avery Chen (one closed), one of Jordan Singh, one general.
QJsonArray demoProjects()
{
    // An absent value is written as JSON null rather than left out, so every row carries the same
    // keys.
    const QJsonValue none = QJsonValue::Null;
    return QJsonArray{
        QJsonObject{{"id", 1}, {"name", "Kitchen refit"}, {"code", "J-101"}, {"contact_id", 2},
                    {"contact_name", "Avery Chen"}, {"supplier_business_name", none},
                    {"path", ""}, {"status", "open"}},
        QJsonObject{{"id", 2}, {"name", "Shop fit-out"}, {"code", "J-102"}, {"contact_id", 3},
                    {"contact_name", "Jordan Singh"}, {"supplier_business_name", "Singh Interiors"},
                    {"path", ""}, {"status", "open"}},
        QJsonObject{{"id", 3}, {"name", "Store upkeep"}, {"code", "null"}, {"contact_id", none},
                    {"contact_name", none}, {"supplier_business_name", none},
                    {"path", "Overheads:Store upkeep"}, {"status", "open"}},
        QJsonObject{{"id", 4}, {"name", "Patio build"}, {"code", "J-099"}, {"contact_id", 2},
                    {"contact_name", "Avery Chen"}, {"supplier_business_name", none},
                    {"path", ""}, {"status", "closed"}},
    };
}

// Wraps the rows under the given key inside "data". An empty array still answers 200 with success
// 1, so no matches is not an error. The key is read as Latin-1.
Answer listAnswer(const char* key, const QJsonArray& rows)
{
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"),
                                          QJsonObject{{QLatin1String(key), rows}}}});
}

} // namespace

// Returns nullopt when the method or path is not this route's, which is distinct from an answer
// with an empty list. Otherwise it filters the business's rows by status and contact, keeping
// their order.
std::optional<Answer> BooksBackend::jobsAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request, int business)
{
    const bool projects = path == QStringLiteral("accounting/projects");
    if (method != "GET" || !projects) {
        return std::nullopt;
    }
    const QUrlQuery query(request.url());
    // Only the exact text "1" brings in closed jobs; a missing parameter or "true" leaves them
    // out.
    const bool includeClosed = query.queryItemValue(QStringLiteral("include_closed")) == "1";
    const QString contact = query.queryItemValue(QStringLiteral("contact_id"));
    // Only business 1 has rows; any other gets an empty list.
    const QJsonArray all = business == 1 ? demoProjects() : QJsonArray();
    QJsonArray rows;
    for (const QJsonValue& v : all) {
        const QJsonObject row = v.toObject();
        if (!includeClosed && row.value(QStringLiteral("status")) == QStringLiteral("closed")) {
            continue;
        }
        // The ids are compared as text: "2" keeps job 1, and job 4 too when closed jobs are
        // included, while "02" matches nothing. A null contact_id reads as 0, so "0" selects job
        // 3. A missing or empty parameter skips this filter.
        if (!contact.isEmpty() &&
            QString::number(row.value(QStringLiteral("contact_id")).toInt()) != contact) {
            continue;
        }
        rows.append(row);
    }
    return listAnswer("projects", rows);
}

} // namespace books
