// The recorded payments as lists: a period's payments with its totals, deleting one, and the
// cheque register.
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// A value's text read as a number; missing or unreadable is 0.
double numberOf(const QJsonValue& v)
{
    // JSON numbers are taken directly; other values go through their text, so "12.50 " gives 12.5.
    // Parsing does not accept thousands separators, so "1,200.00" counts as unreadable.
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double d = v.toVariant().toString().trimmed().toDouble(&ok);
    // The flag matters for more than bad text: a number too large for a double parses to infinity
    // with ok false, and becomes 0 here.
    return ok ? d : 0;
}

QJsonArray mapEntries(const QJsonValue& list)
{
    // Entries that are not objects are dropped and the rest keep their order. A value that is not
    // an array gives no rows, so callers who must notice that have to test for it first, as
    // payments() does.
    QJsonArray rows;
    for (const QJsonValue& v : list.toArray()) {
        if (v.isObject()) {
            rows.append(v);
        }
    }
    return rows;
}

QString ymd(const QDate& date)
{
    // Month and day are zero-padded; an invalid date gives an empty string.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::payments(QDate start, QDate end)
{
    // Asks for up to 200 rows in one request and follows no further page. The totals below are
    // read from the answer, not added up from these rows.
    const Query query{{QStringLiteral("per_page"), 200},
                      {QStringLiteral("start_date"), ymd(start)},
                      {QStringLiteral("end_date"), ymd(end)}};
    const QString path = QStringLiteral("payments");
    auto fetch = getJson(path, query);
    const JsonAnswer answer = co_await std::move(fetch);
    if (!answer.ok) {
        co_return RetailResult<QJsonObject>::failure(answer.msg, answer.status);
    }
    // An answer that is not an object turns into an empty one, which the test below then reports
    // as unreadable.
    const QJsonObject body = answer.value.toObject();
    if (!body.value(QStringLiteral("data")).isArray()) {
        // Not a list: reported as a failure, never as a period without payments.
        co_return RetailResult<QJsonObject>::failure(
            QStringLiteral("The payments list came back unreadable."));
    }
    // Without "meta" both totals come out as 0 and the rows are still delivered.
    const QJsonObject meta = body.value(QStringLiteral("meta")).toObject();
    co_return RetailResult<QJsonObject>::success(
        QJsonObject{{QStringLiteral("rows"), mapEntries(body.value(QStringLiteral("data")))},
                    {QStringLiteral("received"), numberOf(meta.value(QStringLiteral("received")))},
                    {QStringLiteral("paid"), numberOf(meta.value(QStringLiteral("paid")))}});
}

QCoro::Task<RetailResult<bool>> RetailApi::deletePayment(QString id)
{
    const QString fallback = QStringLiteral("That payment could not be deleted.");
    // Only a plain id above 0 may become part of the path.
    bool numeric = false;
    const qint64 number = id.trimmed().toLongLong(&numeric);
    if (!numeric || number <= 0) {
        co_return RetailResult<bool>::failure(fallback);
    }
    // The path is built from the parsed number, not from the caller's text: " 0042 " deletes
    // payments/42.
    const QString path = QStringLiteral("payments/") + QString::number(number);
    auto sent = deleteDocument(path, fallback);
    const RetailResult<bool> r = co_await std::move(sent);
    co_return moved(r);
}

// The end date comes before the start date, the reverse of payments(). Both are QDate, so swapped
// arguments would still compile.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::cheques(std::optional<QString> direction,
                                                          QDate end, QDate start)
{
    Query query{{QStringLiteral("per_page"), 200},
                {QStringLiteral("start_date"), ymd(start)},
                {QStringLiteral("end_date"), ymd(end)}};
    // No direction and an empty one both leave the filter out.
    if (direction && !direction->isEmpty()) {
        query.append({QStringLiteral("direction"), *direction});
    }
    return get<QJsonObject>(
        QStringLiteral("retail/cheques"),
        [](const QJsonValue& value) {
            // Unlike payments(), an answer without a list is not a failure here: it gives no rows.
            // Both keys are always present in the result.
            const QJsonObject body = value.toObject();
            const QJsonValue totals = body.value(QStringLiteral("totals"));
            return QJsonObject{
                {QStringLiteral("rows"), mapEntries(body.value(QStringLiteral("data")))},
                {QStringLiteral("totals"), totals.isObject() ? totals : QJsonObject()}};
        },
        query);
}
