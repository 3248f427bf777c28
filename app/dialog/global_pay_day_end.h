#pragma once

#include "functions/global_terminal_service.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

// What the LAN day-end shows: its questions, the progress panel with its status text, and the
// closing message. The product shows them over a window; tests record them.
class DayEndUi {
public:
    virtual ~DayEndUi() = default;
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel,
                                      bool warning) = 0;
    virtual void openPanel() = 0;
    // Closing a panel that is not open does nothing.
    virtual void closePanel() = 0;
    virtual void setStatus(const QString& text) = 0;
    virtual void showMessage(const QString& text, std::chrono::milliseconds duration) = 0;
};

// The two terminal commands the day-end sends; the product's go through GlobalTerminalService.
class DayEndTerminal {
public:
    virtual ~DayEndTerminal() = default;
    virtual QCoro::Task<GlobalTerminalResult> batchReport() = 0;
    virtual QCoro::Task<GlobalTerminalResult> endOfDay() = 0;
};

// The LAN terminal's batch close: read the batch, ask about charges the till never recorded,
// settle with retries while the terminal is busy, confirm a settlement whose answer was lost,
// close out the card log, print the day-end report and record the close. A pending record in
// the preferences lets the next run print a report that was missed after the terminal settled.
// One run at a time in the process.
class GlobalPayDayEnd {
public:
    static inline const QString kPendingKey = QStringLiteral("gp_pending_dayend");
    static constexpr qint64 kStaleAfterSeconds = 93'600;
    static constexpr qint64 kPendingKeptSeconds = 72'000;
    static constexpr int kLongBatchSales = 300;

    static inline const QString kAlreadyRunningText = QStringLiteral(
        "Day-end is already running — give it a moment. A large batch can take several minutes "
        "to settle.");
    static inline const QString kTerminalSideText = QStringLiteral(
        "This batch was already settled on the terminal, not from DirarIZI — there is nothing left "
        "to close. The card log has been closed out to match.");
    static inline const QString kSettledText =
        QStringLiteral("Batch closed — day-end report sent to printer.");
    static inline const QString kSettledNotPrintedText = QStringLiteral(
        "Batch closed, but the report did not print — check the default printer in Add/Edit "
        "Printer.");

    // Runs the close over the window of `context` (the menu and the register settings call it).
    static QCoro::Task<void> closeBatchAndPrintDayEnd(QWidget* context);
    // The questions, panel and messages over the window of `context` (the cloud close shares them).
    static std::shared_ptr<DayEndUi> windowUi(QWidget* context);
    // The close itself.
    static QCoro::Task<void> run(std::shared_ptr<DayEndUi> ui, std::shared_ptr<DayEndTerminal> terminal);
    static bool running();

    // The pending day-end record. Saving is awaited on disk; a failed write is logged.
    static QCoro::Task<void> savePendingDayEnd(QJsonObject report, QJsonArray declined, int orphans,
                                               bool bookkept = false);
    // The record, or none (absent, unreadable or older than 20 hours: then it is removed).
    static QCoro::Task<std::optional<QJsonObject>> loadPendingDayEnd();
    static QCoro::Task<void> clearPendingDayEnd();

    // Queues the e-mailed report of a batch that could not be read and asks for it to go now.
    static void reportBatchCloseFailure(qint64 elapsedMs, const QString& error);

    // A count of the batch report: the integer before the first "."; 0 when absent or unreadable.
    static int countOf(const QJsonObject& batch, const QString& key);
};
