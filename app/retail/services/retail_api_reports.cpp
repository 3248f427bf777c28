// Running a report on the books backend.
#include "retail/reports/report_model.h"
#include "retail/services/retail_api.h"

#include <QUrl>

namespace {

const QString kUnreadableReport = QStringLiteral("The server returned an unreadable report.");

// Query values go as their text form; a param replaces an earlier entry of the same name in place.
void putQueryItem(RetailApi::Query& query, const QString& name, const QString& value)
{
    for (auto& [key, existing] : query) {
        if (key == name) {
            existing = value;
            return;
        }
    }
    query.append({name, value});
}

} // namespace

QCoro::Task<RetailResult<Report>> RetailApi::runReport(QString id, std::optional<QString> endDate,
                                                       std::optional<QString> startDate,
                                                       std::optional<qint64> locationId,
                                                       QJsonObject params)
{
    Query query;
    if (startDate) {
        putQueryItem(query, QStringLiteral("start_date"), *startDate);
    }
    if (endDate) {
        putQueryItem(query, QStringLiteral("end_date"), *endDate);
    }
    if (locationId) {
        putQueryItem(query, QStringLiteral("location_id"), QString::number(*locationId));
    }
    for (auto it = params.begin(); it != params.end(); ++it) {
        putQueryItem(query, it.key(), reportValueText(it.value()).value_or(QString()));
    }
    // The id comes from the catalogue or a drill the backend sent: it names one path segment and
    // nothing more.
    const QString path =
        QStringLiteral("reports/run/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    Outgoing out{QByteArrayLiteral("GET"), path, query, false, m_timeouts.report};
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<Report>::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> body = bodyJson(e.http.body);
    const int status = e.http.status;
    if (status < 200 || status >= 300) {
        co_return RetailResult<Report>::failure(
            bodyMessage(body).value_or(QStringLiteral("Server error %1").arg(status)), status);
    }
    const QJsonValue data =
        body && body->isObject() ? body->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (!data.isObject()) {
        co_return RetailResult<Report>::failure(kUnreadableReport);
    }
    // A list where none belongs is as unreadable as a missing `data`: it is not the network's
    // fault, so it does not read as one.
    std::optional<Report> report = Report::fromJson(data.toObject());
    if (!report) {
        co_return RetailResult<Report>::failure(kUnreadableReport);
    }
    co_return RetailResult<Report>::success(std::move(*report));
}
