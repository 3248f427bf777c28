#pragma once

#include "provider/dsr_report.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// The register's one change notifier behind the day: it sends the requests that open and close
// the cash session and punch the staff clock. It keeps no state of the cash session itself; the
// books backend holds it. The daily sales report's figures live here too.
class DrawerProvider final : public QObject {
    Q_OBJECT
public:
    static inline const QString kSomethingWentWrong = QStringLiteral("Something went wrong");
    static inline const QString kClockInDone = QStringLiteral("Clock In Successfully");
    static inline const QString kClockOutDone = QStringLiteral("Clock Out Successfully");
    static inline const QString kClockRefused =
        QStringLiteral("Something went wrong \u2014 please try again");
    static inline const QString kClockOffline = QStringLiteral(
        "No connection \u2014 the punch was NOT recorded. Try again when the till is back online.");
    static inline const QString kNoShiftHint =
        QStringLiteral(". Ask your admin to assign you a shift in Admin > HRM & Payroll > Shifts.");

    explicit DrawerProvider(QObject* parent = nullptr);

    // The app's one instance, created on its first read and kept until the process ends (tests
    // drop it with the platform reset).
    static DrawerProvider& instance();

    // Open the cash session with the float, or close it with the counted total and a note. The
    // texts go to `cash-register` exactly as given. Completes once the answer (or the failure)
    // has been handed to the notice on `context`; only a 201 counts as done.
    QCoro::Task<void> registerIn(QString locationId, QString amount, QPointer<QWidget> context);
    QCoro::Task<void> registerOut(QString locationId, QString amount, QString note,
                                  QPointer<QWidget> context);

    // One punch of the staff clock for the user; true when the backend took it (a 200). The
    // outcome goes to the notice on `context`. The password is sent once and never logged.
    QCoro::Task<bool> clockIn(QString userId, QString password, QPointer<QWidget> context);
    QCoro::Task<bool> clockOut(QString userId, QString password, QPointer<QWidget> context);

    // Fetches the daily sales report of the till's location for the period given (dates
    // "yyyy-MM-dd", times "HH:mm:00" / "HH:mm:59"; empty texts are left out of the query). The
    // answer is read into a fresh report that replaces the stored one only when whole, and only
    // when no later fetch was started meanwhile; listeners are then told once. Returns the error
    // text, none on success (a superseded fetch returns none and changes nothing).
    QCoro::Task<std::optional<QString>> dailySalesReport(QString startDate = {},
                                                         QString endDate = {},
                                                         QString startTime = {},
                                                         QString endTime = {});

    // The stored report with its figures, sections and metrics.
    const dsr::Report& report() const { return m_report; }
    QString reportPeriodLabel() const { return m_report.reportPeriodLabel(); }
    QList<DsrMetric> headlineSummary() const { return m_report.headlineSummary(); }
    QList<DsrMetric> reconciliationMetrics() const { return m_report.reconciliationMetrics(); }
    QList<DsrSectionData> reportSections() const { return m_report.reportSections(); }
    std::optional<DsrSectionData> serviceModeSectionData() const
    {
        return m_report.serviceModeSectionData();
    }
    // The Z report's payload, stamped with the clock's local time.
    QCborMap buildDsrReportPayload(const QString& activePreset, const QString& currencySymbol,
                                   const QString& locationName) const;

signals:
    void changed();

private:
    dsr::Report m_report;
    quint64 m_fetchSerial = 0;
    QCoro::Task<bool> punch(bool in, QString userId, QString password, QPointer<QWidget> context);
};
