#pragma once

#include "Local_db/local_db_backend.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// A client till's backend: each statement goes to the server till's database server over HTTPS
// with the pairing token, accepting only the certificate pinned at pairing (a different one is
// refused before anything is sent; a till paired before the link was encrypted sends nothing). The server till's URL is the manager's at each request, so a newly
// adopted address reaches facades already in use; while it is empty nothing is sent and calls
// fail as NoServerBackend's do.
//
// One circuit breaker for the whole process: three requests in a row that get no answer open
// it; while open every call fails at once, and the first request more than 300 s after the last
// failure goes out as a trial. Any answer but 401 closes it; so does a new server URL.
class ServerDB final : public ClientDbBackend {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{10'000};
    static constexpr qint64 kBreakerWindowMs = 300'000;
    static constexpr int kBreakerThreshold = 3;
    static inline const QString kBreakerOpenText =
        QStringLiteral("Server temporarily unavailable (circuit breaker open)");
    static inline const QString kReportContext = QStringLiteral("ServerDB Connection (server_db)");

    explicit ServerDB(QString serverUrl);

    QCoro::Task<DbResult<DbRows>> getDataTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbRows>> getTextTable(QString queryForDB, QVariantList args) override;
    // Fails with "Server error: <status> - <body>" on any answer but 200, or with the request's
    // own error or the breaker's.
    QCoro::Task<DbResult<std::optional<qint64>>> insertToDB(QString queryForDB,
                                                            QVariantList args) override;
    // Fail as insertToDB does, so a lost write reaches its caller.
    QCoro::Task<DbResult<DbNothing>> updateTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbNothing>> emptyTable(QString queryForDB, QVariantList args) override;
    // The whole list in one request to api/transaction, run there as one transaction.
    QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> statements) override;
    QCoro::Task<DbResult<bool>> checkDB() override;

    // The URL this backend was made for (requests use the manager's current one).
    QString madeFor() const { return m_madeFor; }

    // One exchange: the status and body of an answer, or the error of a request that got none.
    struct Answer {
        bool answered = false;
        int status = 0;
        QByteArray body;
        QString error;
    };
    static QCoro::Task<Answer> _safeRequest(QString route, QJsonObject body);

    struct BreakerState {
        bool connected = true;
        int failureCount = 0;
        std::optional<qint64> lastFailureMs; // platform clock, monotonic
        QString url;                         // the server URL the state belongs to
    };
    static BreakerState breaker();
    // Where failed requests are reported; by default ErrorReportingService. Back to it at a
    // platform reset.
    using Reporter =
        std::function<void(const QString& error, const QString& trace, const QString& context)>;
    static void setReporter(Reporter reporter);
    static bool _shouldAttemptConnection();
    static void _handleConnectionFailure();

private:
    QString m_madeFor;
};
