#pragma once

#include "dialog/card_printouts.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class QWidget;

// The card terminals' report printouts on the default POS printer: the LAN day-end report after
// a batch closed, the LAN batch summary without a close, the reprint of the newest card receipt,
// and the cloud terminal's day-end report or batch summary.
class DayEndPrintouts {
public:
    static inline const QString kNoTransactionText = QStringLiteral(
        "No card transaction recorded yet — the receipt log starts with the next card payment.");
    static inline const QString kNoPrinterText =
        QStringLiteral("No default POS printer — set one in Add/Edit Printer.");
    static inline const QString kNotPrintedText =
        QStringLiteral("Could not print — check the default printer in Add/Edit Printer.");

    // The lines of a LAN batch report (the terminal's GetBatchReport data).
    static QList<ReportLine> batchReportLines(const QJsonObject& report, int width);
    // The LAN day-end report: the closed header, the batch lines, the declined and orphan notes.
    static QList<ReportLine> dayEndLines(const QJsonObject& report, int declinedCount, int orphans,
                                         int width, const QDateTime& now);
    // The cloud report built from the backend's batch summary.
    static QList<ReportLine> cloudDayEndLines(const QJsonObject& summary, bool closed,
                                              int orphanCharges, const QString& closeDvcId,
                                              int width, const QDateTime& now);
    // "yyyy-MM-dd HH:mm" of a local time.
    static QString stamp(const QDateTime& at);

    // Each answers true when the default printer took the job; false without one.
    static QCoro::Task<bool> printDayEndReport(QJsonObject report, QJsonArray declined, int orphans);
    static QCoro::Task<bool> printBatchReport(QJsonObject report);
    static QCoro::Task<bool> printCloudDayEndReport(QJsonObject summary, bool closed,
                                                    int orphanCharges = 0,
                                                    QString closeDvcId = QString());

    // The menu's two print actions; they end in a message on `window`'s snack bar.
    static QCoro::Task<void> printCurrentBatchReport(QWidget* window);
    static QCoro::Task<void> printLastCardReceipt(QWidget* window);
};
