/*
 * Reads the accounting journal report and reverses or deletes single entries on the books backend.
 * Both reads ask the same report path: one hands back the answer as a map, the other narrows the
 * request by id and then picks the matching entry out of the list itself. Reversing and deleting
 * address an entry by its id in the path and report back only a bool result.
 */
#include "retail/services/retail_api.h"

#include <QJsonArray>

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingJournalReport(QString startDate,
                                                                          QString endDate,
                                                                          int perPage,
                                                                          QString source)
{
    Query query{{QStringLiteral("start_date"), startDate}, {QStringLiteral("end_date"), endDate}};
    // The word all is never sent: it means no source filter, so the request then carries just the
    // dates and the page size.
    if (source != QStringLiteral("all")) {
        query.append({QStringLiteral("source"), source});
    }
    query.append({QStringLiteral("per_page"), QString::number(perPage)});
    return get<QJsonObject>(QStringLiteral("accounting/journal-report"), asMap, query);
}

namespace {

// The entry of the answer's `data` → `entries` whose id reads as the asked one; none without.
std::optional<QJsonObject> journalEntryOfAnswer(const QJsonValue& body, qint64 id)
{
    const QJsonObject data = RetailApi::asMap(body);
    const QJsonValue entries = data.value(QStringLiteral("entries"));
    // An answer without a list gives the same empty result as a list without the id, so the caller
    // cannot tell the two apart.
    if (!entries.isArray()) {
        return std::nullopt;
    }
    const QString wanted = QString::number(id);
    for (const QJsonValue& v : entries.toArray()) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonValue entryId = v.toObject().value(QStringLiteral("id"));
        // Ids are compared as text because the answer may hold them as numbers or as strings:
        // asked for 42, both 42 and "42" match.
        const QString text = entryId.isDouble() ? QString::number(entryId.toInteger())
                                                : entryId.toVariant().toString();
        if (text == wanted) {
            return v.toObject();
        }
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<RetailResult<std::optional<QJsonObject>>> RetailApi::journalEntryById(qint64 id)
{
    const Query query{{QStringLiteral("journal_id"), QString::number(id)},
                      {QStringLiteral("per_page"), QStringLiteral("10")}};
    // The id is copied into the closure, as the parameter is gone once this function has returned
    // its task.
    const std::function<std::optional<QJsonObject>(const QJsonValue&)> parse =
        [id](const QJsonValue& body) { return journalEntryOfAnswer(body, id); };
    return get<std::optional<QJsonObject>>(QStringLiteral("accounting/journal-report"), parse,
                                           query);
}

QCoro::Task<RetailResult<bool>> RetailApi::reverseJournalEntry(qint64 id, QString reversalDate)
{
    // The id enters the path only as an integer.
    const QString path =
        QStringLiteral("accounting/journal-entries/") + QString::number(id) + QStringLiteral("/reverse");
    return postJson(path, QJsonObject{{QStringLiteral("reversal_date"), reversalDate}});
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteJournalEntry(qint64 id)
{
    return deleteRequest(QStringLiteral("accounting/journal-entries/") + QString::number(id));
}
