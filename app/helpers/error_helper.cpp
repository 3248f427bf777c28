/*
 * Builds error reports and queues them through diagnostics::reportCustomError(). Database errors
 * first pass a filter of known answer texts, and a match is only logged. Sign-in errors skip that
 * filter and carry a digest in place of the username.
 */
#include "helpers/error_helper.h"

#include "diagnostics/error_reports.h"
#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QCryptographicHash>
#include <QDebug>

namespace {
// Texts of answers that reach here through API code paths but are no database fault.
const char* const kNormalAnswerMarks[] = {
    "No order available",
    "\"error\": 1",
    "\"error\":1",
    "msg: ",
    "transaction_id: , is_suspend: , service_type: ",
    "pos_id: , online_order_id: ",
    "HttpException",
    "SocketException",
    "TimeoutException",
    "ClientException",
};
} // namespace

void ErrorHelper::reportDatabaseError(const QString& error, const QString& statement)
{
    for (const char* mark : kNormalAnswerMarks) {
        // The match is a case-sensitive substring search, so a mark counts wherever it stands in
        // the text. That is why the error flag is listed both with and without a space after the
        // colon.
        if (error.contains(QString::fromUtf8(mark))) {
            qInfo().noquote()
                << "📋 [ERROR_HELPER] Skipping normal API response (not a database error): " + error;
            return;
        }
    }
    qWarning().noquote() << "📋 [ERROR_HELPER] Reporting database error: " + error;
    diagnostics::CustomErrorReport report;
    report.message = QStringLiteral("Database Error");
    report.context = QStringLiteral("Database Operation");
    report.detail = error;
    report.additionalData = {
        {QStringLiteral("query"), statement},
        {QStringLiteral("table"), QVariant()},
        {QStringLiteral("timestamp"), platform::clock().now().toString(Qt::ISODateWithMs)},
    };
    const int queued = diagnostics::reportCustomError(report);
    qInfo().noquote() << "📋 [ERROR_HELPER] Database error reported, queue now: " +
                             QString::number(queued);
}

QString ErrorHelper::usernameDigest(const QString& username)
{
    // Twelve hex digits are the first 6 bytes of the hash. The same name always gives the same
    // digest, while a difference in case or spacing gives another one, since the name is hashed as
    // it comes.
    return QString::fromLatin1(
        QCryptographicHash::hash(username.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

void ErrorHelper::reportAuthError(const QString& error, const QString& operation,
                                  const QString& username)
{
    diagnostics::CustomErrorReport report;
    report.message = QStringLiteral("Authentication Error");
    report.context = QStringLiteral("Authentication");
    report.detail = error;
    report.additionalData = {
        {QStringLiteral("username"), usernameDigest(username)},
        {QStringLiteral("operation"), operation},
        {QStringLiteral("timestamp"), platform::clock().now().toString(Qt::ISODate)},
    };
    diagnostics::reportCustomError(report);
}
