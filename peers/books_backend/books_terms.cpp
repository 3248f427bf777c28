// The company's payment terms list (GET qb-lists/terms, `include_inactive=1` for retired ones
// too): a standard Net 15 and Net 30, a date-driven "15th of next month" and a retired term.

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

// Answers GET qb-lists/terms from a fixed table built afresh on each request. termsAnswer turns
// away what isn't its own with nullopt, then filters the rows of demoTerms by is_active and wraps
// them in a success envelope. demoTerm gives the rows one outer shape, while the data object
// inside differs by its type field.
QJsonObject demoTerm(int id, const QString& name, bool active, const QJsonObject& data)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("is_active"), active},
                       {QStringLiteral("data"), data}};
}

QJsonArray demoTerms()
{
    // Standard terms carry just net_days; the date_driven row below has due_day and
    // next_month_within instead, so a reader must look at type first.
    const auto standard = [](int days) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("standard")},
                           {QStringLiteral("net_days"), days}};
    };
    return QJsonArray{
        demoTerm(1, QStringLiteral("Net 15"), true, standard(15)),
        demoTerm(2, QStringLiteral("Net 30"), true, standard(30)),
        demoTerm(3, QStringLiteral("15th of next month"), true,
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("date_driven")},
                             {QStringLiteral("due_day"), 15},
                             {QStringLiteral("next_month_within"), 10}}),
        demoTerm(4, QStringLiteral("Net 60 (retired)"), false, standard(60)),
    };
}

} // namespace

std::optional<Answer> BooksBackend::termsAnswer(const QByteArray& method, const QString& path,
                                                const QUrlQuery& query, int business)
{
    if (business == 0 || method != "GET" || path != QStringLiteral("qb-lists/terms")) {
        return std::nullopt;
    }
    // Exactly "1" counts: "true" or a missing parameter leaves term 4 out and returns terms 1 to
    // 3.
    const bool inactiveToo =
        query.queryItemValue(QStringLiteral("include_inactive")) == QStringLiteral("1");
    QJsonArray out;
    for (const QJsonValue& v : demoTerms()) {
        if (inactiveToo || v.toObject().value(QStringLiteral("is_active")).toBool()) {
            out.append(v);
        }
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("data"), out}});
}

} // namespace books
