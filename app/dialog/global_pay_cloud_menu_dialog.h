#pragma once

#include "dialog/terminal_menu.h"
#include "services/global_pay_cloud_service.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class DayEndUi;
class ResponsiveDialog;

// How a terminal test ended: whether the terminal approved it, and the text for the cashier.
struct CloudTestOutcome {
    bool ok = false;
    QString message;
};

// The cloud terminal's menu: the card history kept by the relay, a terminal test, the batch
// summary without a close, and the batch close with its day-end report. Every entry first
// closes the menu and then runs over the window.
class GlobalPayCloudMenuDialog : public TerminalMenu {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Global Pay Cloud");
    static inline const QString kHistory = QStringLiteral("Card Transaction History");
    static inline const QString kTest = QStringLiteral("Test Terminal");
    static inline const QString kBatchSummary = QStringLiteral("Print Batch Summary (no close)");
    static inline const QString kCloseBatch = QStringLiteral("Close Batch & Print Day-End Report");

    static inline const QString kTestingText = QStringLiteral("Testing the terminal");
    static inline const QString kTestPassedText =
        QStringLiteral("The terminal answered. Card payments are ready.");
    static inline const QString kTestSilentText = QStringLiteral(
        "The terminal has not answered. Check that it is on and connected, then try again.");
    static inline const QString kNoSummaryText = QStringLiteral(
        "Could not read the batch from the DirarIZI server. Check the connection and try again.");
    static inline const QString kSummaryPrintedText = QStringLiteral("Batch summary sent to printer.");
    static inline const QString kNotPrintedText =
        QStringLiteral("Could not print - check the default printer in Add/Edit Printer.");
    static inline const QString kAlreadyRunningText =
        QStringLiteral("Day-end is already running - give it a moment.");
    static inline const QString kCloseNoSummaryText = QStringLiteral(
        "Batch NOT closed - could not read the batch from the DirarIZI server. Check the connection "
        "and try again.");
    static inline const QString kClosedText =
        QStringLiteral("Batch closed - day-end report sent to printer.");
    static inline const QString kClosedNotPrintedText = QStringLiteral(
        "Batch closed, but the report did not print - check the default printer in Add/Edit Printer.");

    // How long a test and a close follow the terminal before giving up.
    static constexpr std::chrono::seconds kTestLimit{60};
    static constexpr std::chrono::seconds kCloseLimit{120};

    explicit GlobalPayCloudMenuDialog(QWidget* parent = nullptr);

    static ResponsiveDialog* build();
    // Shows the menu over the window of `context`.
    static QCoro::Task<void> open(QWidget* context);

    // The terminal test behind its progress modal, then its result dialog.
    static QCoro::Task<void> runCommand(QWidget* context);
    // The batch summary on the default printer, without a close; the outcome in the snack bar.
    static QCoro::Task<void> printBatchSummary(QWidget* context);
    // The batch close over the window of `context`.
    static QCoro::Task<void> closeCloudBatchAndPrintDayEnd(QWidget* context);

    // The modal shown while the terminal test runs, and the dialog that tells its outcome.
    static ResponsiveDialog* testingPanel();
    static QCoro::Task<void> showTestOutcome(QWidget* window, CloudTestOutcome outcome);
    // The question asked when the relay holds sales this till never recorded.
    static QString orphanTitle(int charges);
    static QString orphanMessage(int charges);

    // The terminal test without a screen.
    static QCoro::Task<CloudTestOutcome> testTerminal();
    // The batch close with its questions, panel and messages on `ui`. One at a time in the process.
    static QCoro::Task<void> runClose(std::shared_ptr<DayEndUi> ui);
    static bool closeRunning();

    // Follows a started command: polls while it is accepted and not finished, until an answer is
    // finished or `limit` has passed since polling began. Each round takes at least 1 s. Gives the
    // newest answer (the start's own when no poll answered).
    static QCoro::Task<std::optional<GpCloudResult>> follow(GpCloudStart start, std::chrono::seconds limit);

protected:
    void runEntry(const QString& label, QWidget* window) override;
};
