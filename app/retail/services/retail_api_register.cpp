// An account's register and the reclassifying of its rows.
#include "retail/services/retail_api.h"

// The end date comes before the start date, as in accountingLedger. Unlike there, the account id
// travels in the query and not in the path.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountRegister(qint64 accountId,
                                                                  QString endDate,
                                                                  QString startDate)
{
    const Query query{{QStringLiteral("account_id"), QString::number(accountId)},
                      {QStringLiteral("start_date"), startDate},
                      {QStringLiteral("end_date"), endDate},
                      {QStringLiteral("group_receipts"), QStringLiteral("1")}};
    return get<QJsonObject>(QStringLiteral("accounting/register"), asMap, query);
}

// Builds the body without sending it. A field that is left out and a field that is sent empty
// differ: only the latter asks for clearing.
QJsonObject RetailApi::reclassifyBody(std::optional<qint64> accountId,
                                      std::optional<qint64> classId, bool clearClass,
                                      bool clearProject, std::optional<qint64> projectId,
                                      const QList<qint64>& rowIds)
{
    QJsonArray rows;
    for (const qint64 id : rowIds) {
        // The ids keep the caller's order and duplicates, and an empty list is sent as an empty
        // array.
        rows.append(id);
    }
    QJsonObject body{{QStringLiteral("row_ids"), rows}};
    // The account has no clearing form, so a missing, zero or negative id just leaves the field
    // out.
    if (accountId && *accountId > 0) {
        body.insert(QStringLiteral("account_id"), *accountId);
    }
    // The empty text clears; a given id wins over the clearing flag.
    if (classId) {
        // With class id 5 and the clearing flag both set, 5 is sent. Unlike the account, the id is
        // not tested for being positive, so a given 0 goes out as 0.
        body.insert(QStringLiteral("class_id"), *classId);
    } else if (clearClass) {
        body.insert(QStringLiteral("class_id"), QString());
    }
    if (projectId) {
        body.insert(QStringLiteral("project_id"), *projectId);
    } else if (clearProject) {
        body.insert(QStringLiteral("project_id"), QString());
    }
    return body;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::reclassifyLedgerRows(
    std::optional<qint64> accountId, std::optional<qint64> classId, bool clearClass,
    bool clearProject, std::optional<qint64> projectId, QList<qint64> rowIds)
{
    const QJsonObject body =
        reclassifyBody(accountId, classId, clearClass, clearProject, projectId, rowIds);
    return postForMap(QStringLiteral("accounting/register/reclassify"), body);
}
