/*
 * Closes the terminal's card batch and prints the day-end report, keeping a saved copy so that a
 * later run can print a report that was missed. run asks the question and guards the process-wide
 * flag, then runClose reads the batch, compares it with the till's card log, saves the pending
 * record, settles, and does the bookkeeping. If the settle reply is lost, it reads the batch again
 * to see whether it emptied. A batch found empty at the start goes to handleAlreadySettledBatch
 * instead. The pending record must be written before the settle, because afterwards the terminal
 * no longer holds the figures.
 */
#include "dialog/global_pay_day_end.h"

#include "dialog/day_end_printouts.h"
#include "functions/batch_close_log.h"
#include "functions/global_card_log.h"
#include "functions/global_terminal_link.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/error_reporting_service.h"
#include "support/diag_counters.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

// One flag for the process, handed out by reference so that the reset hook, running and run share
// it.
bool& runningFlag()
{
    static bool running = false;
    return running;
}

// Initialised at program start only to register the hook, which lowers the flag on a platform
// reset so that an interrupted close does not block later ones.
const bool dayEndResetHook = [] {
    platform::onReset([] { runningFlag() = false; });
    return true;
}();

void logDayEnd(const QString& line)
{
    qInfo().noquote() << line;
}

// Local time in ISO form with milliseconds. loadPendingDayEnd parses savedAt with the same format,
// so the two must change together.
QString nowIso()
{
    return platform::clock().now().toLocalTime().toString(Qt::ISODateWithMs);
}

qint64 elapsedSince(qint64 startedMs)
{
    return platform::clock().monotonicMs() - startedMs;
}

// The presence of totalCnt decides, not its value: a totalCnt of 0 is used as it is, and
// totalCount is read only when totalCnt is absent.
int totalCountOf(const QJsonObject& batch)
{
    return GlobalPayDayEnd::countOf(batch, batch.contains(QStringLiteral("totalCnt"))
                                               ? QStringLiteral("totalCnt")
                                               : QStringLiteral("totalCount"));
}

// Both counts must be down, so a batch with no sales but a total of 2 is not empty. Missing fields
// count as 0, which makes a record without any counts look empty too; the first read in runClose
// therefore checks that a count is present.
bool batchIsEmpty(const QJsonObject& batch)
{
    return GlobalPayDayEnd::countOf(batch, QStringLiteral("saleCnt")) == 0 && totalCountOf(batch) <= 0;
}

// One command of the terminal; a thrown error becomes a failed result with its text.
QCoro::Task<GlobalTerminalResult> guarded(std::shared_ptr<DayEndTerminal> terminal, bool endOfDay)
{
    GlobalTerminalResult result;
    try {
        if (endOfDay) {
            result = co_await terminal->endOfDay();
        } else {
            result = co_await terminal->batchReport();
        }
    } catch (const std::exception& e) {
        result = GlobalTerminalResult{};
        result.errorMessage = QString::fromUtf8(e.what());
    }
    co_return result;
}

// Turns a thrown print error into false and logs it behind failLine, which tells a normal close
// from a recovered one. Its callers print after the batch has settled, so a printer error must not
// stop the record that follows.
QCoro::Task<bool> printGuarded(QJsonObject report, QJsonArray declined, int orphans, QString failLine)
{
    bool printed = false;
    try {
        printed = co_await DayEndPrintouts::printDayEndReport(report, declined, orphans);
    } catch (const std::exception& e) {
        logDayEnd(failLine + QString::fromUtf8(e.what()));
    }
    co_return printed;
}

// A batch the terminal already settled: print a report missed earlier, or record that the
// terminal closed it on its own.
QCoro::Task<void> handleAlreadySettledBatch(QJsonObject batch, std::shared_ptr<DayEndUi> ui)
{
    const std::optional<QJsonObject> pending = co_await GlobalPayDayEnd::loadPendingDayEnd();
    ui->closePanel();
    // Without a saved report there are no figures to print, so the close is only recorded as the
    // terminal's own. The -1 stands where the other paths pass the till's sale count and says that
    // none was compared. The batch may be an empty object here, when the terminal answered with an
    // error instead of a record.
    if (!pending) {
        const QVariantMap batchMap = batch.toVariantMap();
        const QString by = QStringLiteral("terminal_side");
        co_await BatchCloseLog::record(batchMap, 0, 0, -1, false, 0, by);
        DiagCounters::mark(QStringLiteral("batch_closed")); // not awaited
        co_await GlobalCardLog::clear();
        ui->showMessage(GlobalPayDayEnd::kTerminalSideText, std::chrono::seconds(8));
        co_return;
    }
    // bookkept is true when an earlier run had already counted the close and cleared the log, and
    // only the printout failed. Doing both again would count one close twice and wipe the card
    // sales logged since then.
    if (!pending->value(QStringLiteral("bookkept")).toBool()) {
        DiagCounters::bump(QStringLiteral("batch_closed")); // not awaited
        DiagCounters::mark(QStringLiteral("batch_closed"));
        co_await GlobalCardLog::clear();
    }
    const QJsonObject report = pending->value(QStringLiteral("report")).toObject();
    const QJsonArray declined = pending->value(QStringLiteral("declined")).toArray();
    const int orphans = static_cast<int>(pending->value(QStringLiteral("orphans")).toDouble());
    const QString failLine = QStringLiteral("[GLOBAL_PAY] pending day-end print failed: ");
    const bool printed = co_await printGuarded(report, declined, orphans, failLine);
    // The saved report is the whole data of the terminal's reply, so the batch record lies one
    // level down, just as in runClose.
    const QVariantMap batchMap = report.value(QStringLiteral("batchRecord")).toObject().toVariantMap();
    const int declinedCount = static_cast<int>(declined.size());
    const QString by = QStringLiteral("recovered_pending");
    co_await BatchCloseLog::record(batchMap, declinedCount, orphans, -1, printed, 0, by);
    // The saved record is dropped only once it is on paper. After a failed print it stays, and the
    // next tap on Close Batch finds it again until it is too old.
    if (printed) {
        co_await GlobalPayDayEnd::clearPendingDayEnd();
    }
    ui->showMessage(printed ? QStringLiteral("The batch was already settled — the missed day-end report has "
                                             "now been printed.")
                            : QStringLiteral("The batch was already settled, but the day-end report did not "
                                             "print — check the default printer and tap Close Batch again."),
                    std::chrono::seconds(10));
}

// Works in stages: read the batch, turn away an already settled one, look for orphans, save the
// pending record, settle, confirm, then bookkeep and print. A return before the settle loop sends
// no end of day. The panel is closed before each question and each message, and opened again if
// the work goes on.
QCoro::Task<void> runClose(std::shared_ptr<DayEndUi> ui, std::shared_ptr<DayEndTerminal> terminal)
{
    Clock& clock = platform::clock();
    ui->setStatus(QStringLiteral("Reading batch from terminal…"));
    ui->openPanel();
    const qint64 started = clock.monotonicMs();
    const GlobalTerminalResult read = co_await guarded(terminal, false);
    if (!read.success) {
        const QString error = read.errorMessage.value_or(QString());
        // The terminal may report an empty batch as an error and not as a record with zero counts.
        // That means the batch is settled already, so it is handled as such and not reported as a
        // failure.
        if (error.toUpper().contains(QLatin1String("EMPTY BATCH"))) {
            const QJsonObject none;
            co_await handleAlreadySettledBatch(none, ui);
            co_return;
        }
        ui->closePanel();
        const QString text = error.isEmpty() ? QStringLiteral("unknown error") : error;
        GlobalPayDayEnd::reportBatchCloseFailure(elapsedSince(started), text);
        ui->showMessage(QStringLiteral("Batch NOT closed — could not read the batch from the terminal (") +
                            text + QStringLiteral(")."),
                        std::chrono::seconds(4));
        co_return;
    }

    const CardLogEntries declinedRows = co_await GlobalCardLog::declined();
    QJsonArray declined;
    // Walks the log from its end, so the report gets the rows in reverse: A, B, C becomes C, B, A.
    for (auto it = declinedRows.crbegin(); it != declinedRows.crend(); ++it) {
        declined.append(QJsonObject::fromVariantMap(*it));
    }

    const QJsonObject batch = read.data.value(QStringLiteral("batchRecord")).toObject();
    const int saleCount = GlobalPayDayEnd::countOf(batch, QStringLiteral("saleCnt"));
    // Only a record that carries a count may be judged empty. One without saleCnt and totalCnt
    // would read as zero sales and pass for a settled batch, though its counts are simply unknown.
    if ((batch.contains(QStringLiteral("saleCnt")) || batch.contains(QStringLiteral("totalCnt"))) &&
        batchIsEmpty(batch)) {
        co_await handleAlreadySettledBatch(batch, ui);
        co_return;
    }

    std::optional<QDateTime> opened;
    const QString openText = batch.value(QStringLiteral("openUtcDateTime")).toVariant().toString().trimmed();
    if (!openText.isEmpty() && openText != QLatin1String("null")) {
        QDateTime at = QDateTime::fromString(openText, Qt::ISODateWithMs);
        if (!at.isValid()) {
            at = QDateTime::fromString(openText, Qt::ISODate);
        }
        if (at.isValid()) {
            // A text without a zone is parsed as local time, but the field is in UTC. The clock
            // reading is kept and only its zone changed: 14:00 stays 14:00 but now means UTC,
            // which a till two hours ahead then shows as 16:00. A text ending in Z arrives as UTC
            // and is left alone.
            if (at.timeSpec() == Qt::LocalTime) {
                at.setTimeSpec(Qt::UTC);
            }
            opened = at.toLocalTime();
        }
    }
    // Without a readable opening time the batch is not stale, and the comparison with the card log
    // below still takes place.
    const bool stale = opened && opened->secsTo(clock.now()) > GlobalPayDayEnd::kStaleAfterSeconds;

    int orphans = 0;
    // -1 means that the till's sales were not compared. It stays so for a stale batch, where
    // orphans also remains 0 and no question is asked, and it goes into the close record as it is.
    int posCount = -1;
    if (!stale) {
        std::optional<QDateTime> since;
        if (opened) {
            // Counts the till's sales from five minutes before the opening, so 09:00 becomes
            // 08:55. A sale logged just before the terminal's opening time is then not mistaken
            // for an unrecorded one.
            since = opened->addSecs(-300);
        }
        const QVariantMap totals = co_await GlobalCardLog::totals(since);
        posCount = totals.value(QStringLiteral("saleCount")).toInt();
        // 15 sales on the terminal against 14 on the till give 1 orphan; 15 against 16 would give
        // -1 and is raised to 0.
        orphans = std::max(0, saleCount - posCount);
    }
    // Must come before the settle, since a charge can be voided only while the batch is open.
    // Cancelling leaves here with nothing saved and nothing sent.
    if (orphans > 0) {
        ui->closePanel();
        const QString s = orphans == 1 ? QString() : QStringLiteral("s");
        const QString count = QString::number(orphans);
        const QString title = count + QStringLiteral(" card charge") + s + QStringLiteral(" not recorded in POS");
        const QString message =
            QStringLiteral("The terminal is holding ") + count + QStringLiteral(" card charge") + s +
                QStringLiteral(" that this POS did NOT record since the batch opened. That usually means a "
                               "customer was DOUBLE-CHARGED after a payment error, or a sale was never saved.") +
                QStringLiteral("\n\nCheck Card Transaction History and the last few orders first — an unwanted "
                               "charge can only be voided BEFORE the batch is closed. You can also settle "
                               "anyway; the day-end report will flag it.");
        const QString settleLabel = QStringLiteral("Settle Anyway");
        const bool settle = co_await ui->confirm(title, message, settleLabel, true);
        if (!settle) {
            co_return;
        }
        ui->openPanel();
    }

    // Saved before the settle because a settled batch can no longer be read. If the program stops
    // or the reply is lost from here on, the next run finds the batch empty and prints from this
    // record. A later run that gets this far replaces it.
    co_await GlobalPayDayEnd::savePendingDayEnd(read.data, declined, orphans);

    ui->setStatus(saleCount >= GlobalPayDayEnd::kLongBatchSales || stale
                      ? QStringLiteral("Closing batch — ") + QString::number(saleCount) +
                            QStringLiteral(" card sales, settlement can take several minutes. Please wait…")
                      : QStringLiteral("Closing batch (settling)…"));
    // Starts before the first attempt, so the recorded settle time includes the pauses, the busy
    // retries and the confirming reads.
    const qint64 settleStarted = clock.monotonicMs();

    GlobalTerminalResult last;
    // Up to three attempts, and only a busy terminal earns another. Any other failure leaves the
    // loop at once, since the terminal may have begun to settle and the reads below are the way to
    // find out. If every attempt is busy, the pauses add up to 2 + 3 + 3 = 8 seconds.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        co_await clock.sleep(attempt == 1 ? std::chrono::seconds(2) : std::chrono::seconds(3));
        last = co_await guarded(terminal, true);
        if (last.success) {
            break;
        }
        if (last.errorMessage.value_or(QString()).contains(QLatin1String("busy"), Qt::CaseInsensitive)) {
            logDayEnd(QStringLiteral("[GLOBAL_PAY] day-end: EOD attempt ") + QString::number(attempt) +
                      QStringLiteral(" got BUSY — retrying"));
            ui->setStatus(QStringLiteral("Terminal busy — retrying…"));
            continue;
        }
        break;
    }
    const QString lastError = last.errorMessage.value_or(QString());
    const QJsonValue host = last.data.value(QStringLiteral("host"));
    const QString gateway = host.toObject().value(QStringLiteral("gatewayResponseMessage")).toVariant().toString();
    // The host's word outranks the success flag: a reply marked as a success whose gateway message
    // is "failed" still counts as declined. A reply without a host object is not a decline.
    const bool hostDeclined = host.isObject() && gateway.toLower() == QLatin1String("failed");

    bool verified = false;
    // Reading again is worthwhile only when the outcome is unknown. A host decline is already an
    // answer, and a busy terminal did not take the command. The batch must also have held sales,
    // so that finding it empty shows a change.
    if (!last.success && !hostDeclined && !lastError.contains(QLatin1String("busy"), Qt::CaseInsensitive) &&
        saleCount > 0) {
        const qint64 verifyStarted = clock.monotonicMs();
        for (int check = 1; check <= 3 && !verified; ++check) {
            // No new check begins once 30 seconds have passed since the first, but a read already
            // under way is awaited to its end. With the pauses of 5 seconds between checks, slow
            // reads can use up the time before the third.
            if (elapsedSince(verifyStarted) >= 30'000) {
                break;
            }
            ui->setStatus(check == 1 ? QStringLiteral("Confirming the batch closed…")
                                     : QStringLiteral("Checking again (") + QString::number(check) +
                                           QStringLiteral("/3)…"));
            const GlobalTerminalResult again = co_await guarded(terminal, false);
            if (again.success &&
                batchIsEmpty(again.data.value(QStringLiteral("batchRecord")).toObject())) {
                verified = true;
                logDayEnd(QStringLiteral("[GLOBAL_PAY] day-end: EOD frame missing but batch is now empty (was ") +
                          QString::number(saleCount) + QStringLiteral(" sales) — settle VERIFIED on check ") +
                          QString::number(check) + QLatin1Char('.'));
                break;
            }
            if (!again.success) {
                logDayEnd(QStringLiteral("[GLOBAL_PAY] day-end: verify read ") + QString::number(check) +
                          QStringLiteral(" failed: ") + again.errorMessage.value_or(QString()));
            }
            // Gives the terminal time before the next read; after the third there is nothing left
            // to wait for.
            if (check < 3) {
                co_await clock.sleep(std::chrono::seconds(5));
            }
        }
    }

    // The card log and the pending record both stay on this path. If the batch did close after
    // all, the next tap finds it empty, does the bookkeeping and prints the saved report, which is
    // what the message tells the cashier to expect.
    if (hostDeclined || (!last.success && !verified)) {
        ui->closePanel();
        const QString text =
            hostDeclined
                ? QStringLiteral("Batch NOT closed — the host declined the settlement (") +
                      (gateway.isEmpty() ? QStringLiteral("declined") : gateway) +
                      QStringLiteral("). Please try again or contact Global Payments.")
                : QStringLiteral("Could not confirm the batch closed (") +
                      (lastError.isEmpty() ? QStringLiteral("terminal error") : lastError) +
                      QStringLiteral("). Do NOT keep re-running Close Batch — if the terminal prints its own "
                                     "settlement report the batch DID close; wait for the terminal's idle "
                                     "screen, tap Close Batch once more, and the day-end report will print.");
        ui->showMessage(text, std::chrono::seconds(10));
        co_return;
    }

    const qint64 settleMs = elapsedSince(settleStarted);
    logDayEnd(QStringLiteral("[GLOBAL_PAY] day-end: settle resolved in ") + QString::number(settleMs) +
              QStringLiteral("ms (direct=") + (last.success ? QStringLiteral("true") : QStringLiteral("false")) +
              QStringLiteral(" verified=") + (verified ? QStringLiteral("true") : QStringLiteral("false")) +
              QLatin1Char(')'));
    // From here on the batch counts as settled, either by the terminal's reply or by a confirming
    // read, and a print failure no longer changes that.
    DiagCounters::bump(QStringLiteral("batch_closed")); // not awaited
    DiagCounters::mark(QStringLiteral("batch_closed"));
    // Comes after the declined rows and the totals were read from the log, since both are still
    // needed for the report and the record. Clearing keeps this batch's sales out of the next
    // comparison.
    co_await GlobalCardLog::clear();
    ui->setStatus(QStringLiteral("Printing day-end report…"));
    const QString failLine = QStringLiteral("[GLOBAL_PAY] day-end print failed: ");
    // Prints from the data read before the settle, as the terminal's batch is empty by now.
    const bool printed = co_await printGuarded(read.data, declined, orphans, failLine);
    if (printed) {
        co_await GlobalPayDayEnd::clearPendingDayEnd();
    } else {
        // Saved again with bookkept set, so that the recovery prints the report without counting
        // the close or clearing the log a second time. This also renews savedAt, so the time it is
        // kept starts over.
        co_await GlobalPayDayEnd::savePendingDayEnd(read.data, declined, orphans, true);
    }
    const QVariantMap batchMap = batch.toVariantMap();
    const int declinedCount = static_cast<int>(declined.size());
    // Records how the close was established: "direct" for a successful reply, "verified" for a
    // lost reply and a batch that was later read as empty.
    const QString by = verified ? QStringLiteral("verified") : QStringLiteral("direct");
    co_await BatchCloseLog::record(batchMap, declinedCount, orphans, posCount, printed, settleMs, by);
    ui->closePanel();
    ui->showMessage(printed ? GlobalPayDayEnd::kSettledText : GlobalPayDayEnd::kSettledNotPrintedText,
                    std::chrono::seconds(4));
}

// The product's terminal: the service's queued commands.
class ServiceDayEndTerminal final : public DayEndTerminal {
public:
    QCoro::Task<GlobalTerminalResult> batchReport() override { return GlobalTerminalService::getBatchReport(); }
    QCoro::Task<GlobalTerminalResult> endOfDay() override
    {
        return GlobalTerminalService::run(QStringLiteral("EODProcessing"), 300, 150);
    }
};

// The product's view: questions and the progress panel over the window, messages in its snack bar.
class WindowDayEndUi final : public DayEndUi {
public:
    explicit WindowDayEndUi(QWidget* window) : m_window(window) {}
    // Runs when the last owner lets go of the object, so the panel cannot stay on the window after
    // the close that opened it. It has to be taken down in code because the user cannot dismiss
    // it.
    ~WindowDayEndUi() override { closePanel(); }

    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel, bool warning) override
    {
        // Without a window nobody can answer, so the answer is no, and a close that cannot ask
        // does not go ahead.
        if (!m_window) {
            co_return false;
        }
        const QIcon icon = asset_icons::icon(warning ? QStringLiteral("error_outline") : QStringLiteral("till"),
                                             textRoles(ThemeApplier::current()).accent);
        const QString cancelLabel = QStringLiteral("Cancel");
        QWidget* host = m_window;
        const bool yes =
            co_await showConfirmModal(host, confirmLabel, icon, message, title, cancelLabel, warning);
        co_return yes;
    }
    // Does nothing when a panel is already up, so calling it twice does not stack two. The label
    // starts with the last status, which lets runClose set the text first and open the panel
    // afterwards.
    void openPanel() override
    {
        if (!m_window || m_panel) {
            return;
        }
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("dayEndProgress"));
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(24, 20, 24, 20);
        row->addWidget(DialogComponents::loadingIndicator());
        m_label = new QLabel(m_status, body);
        m_label->setObjectName(QStringLiteral("dayEndStatus"));
        m_label->setWordWrap(true);
        row->addWidget(m_label, 1);
        ModalOptions options;
        options.dismissible = false;
        m_panel = OverlayLayer::of(m_window)->push(new ResponsiveDialog(body, std::nullopt, 420.0), options);
        // Refuses every request to pop the panel while the close is running; closePanel removes
        // this callback before its own pop.
        m_panel->setWillPop([] { return false; });
    }
    // May be called at any time and more than once: with no panel up it does nothing. run depends
    // on that, as it calls this after each ending of runClose, and most of those have closed the
    // panel already.
    void closePanel() override
    {
        if (m_panel) {
            m_panel->setWillPop({});
            m_panel->pop();
        }
        m_panel = nullptr;
    }
    // The text is kept even while no panel is up, so the next openPanel shows it.
    void setStatus(const QString& text) override
    {
        m_status = text;
        if (m_label) {
            m_label->setText(text);
        }
    }
    void showMessage(const QString& text, std::chrono::milliseconds duration) override
    {
        if (m_window) {
            showSnackBar(m_window, text, duration);
        }
    }

private:
    // The window and the panel's widgets belong to the user interface and may be destroyed while
    // the terminal is working. A QPointer then turns null, and the methods above check for that
    // before each use.
    QPointer<QWidget> m_window;
    QPointer<ModalRoute> m_panel;
    QPointer<QLabel> m_label;
    QString m_status;
};

} // namespace

// Accepts a count sent as a number or as text and cuts off what follows the point: 12 is written
// as "12.00" and read as 12, and the text "12.99" also gives 12, as it is not rounded. Absent,
// empty or non-numeric values give 0, so a caller that must tell absent from zero has to use
// contains first.
int GlobalPayDayEnd::countOf(const QJsonObject& batch, const QString& key)
{
    const QJsonValue v = batch.value(key);
    QString text = v.isDouble() ? QString::number(v.toDouble(), 'f', 2) : v.toVariant().toString();
    if (const qsizetype dot = text.indexOf(QLatin1Char('.')); dot >= 0) {
        text = text.left(dot);
    }
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool GlobalPayDayEnd::running()
{
    return runningFlag();
}

// Also serves the cloud terminal's close. With no context the view has no window: its question is
// answered with no and its messages are dropped.
std::shared_ptr<DayEndUi> GlobalPayDayEnd::windowUi(QWidget* context)
{
    QWidget* window = context ? OverlayLayer::hostOf(context) : nullptr;
    return std::make_shared<WindowDayEndUi>(window);
}

QCoro::Task<void> GlobalPayDayEnd::closeBatchAndPrintDayEnd(QWidget* context)
{
    const std::shared_ptr<DayEndUi> ui = windowUi(context);
    const std::shared_ptr<DayEndTerminal> terminal = std::make_shared<ServiceDayEndTerminal>();
    co_await run(ui, terminal);
}

// The flag goes up only after the confirmation, so two calls may both be asking. The one confirmed
// second finds the flag raised and ends quietly. No wait lies between that check and the raising,
// so nothing on this thread can come between them.
QCoro::Task<void> GlobalPayDayEnd::run(std::shared_ptr<DayEndUi> ui, std::shared_ptr<DayEndTerminal> terminal)
{
    if (runningFlag()) {
        ui->showMessage(kAlreadyRunningText, std::chrono::seconds(4));
        co_return;
    }
    const QString title = QStringLiteral("Close batch?");
    const QString message = QStringLiteral("This settles every card transaction in the current batch on the Global Payments "
                       "terminal and prints the day-end summary report on your default POS printer. This "
                       "cannot be undone.");
    const QString confirmLabel = QStringLiteral("Close Batch");
    const bool confirmed = co_await ui->confirm(title, message, confirmLabel, false);
    if (!confirmed || runningFlag()) {
        co_return;
    }
    runningFlag() = true;
    // A standard exception ends here in the log, so that the panel still comes down and the flag
    // is released. Without that, each later close would be turned away as already running.
    try {
        co_await runClose(ui, terminal);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[GLOBAL_PAY] day-end failed: ") + QString::fromUtf8(e.what());
    }
    ui->closePanel();
    runningFlag() = false;
}

// Keeps one record under one key, so a new one replaces the last. bookkept tells the recovery
// whether the close was already counted and the card log cleared. A failed write is only logged,
// and the close goes on without a copy to recover from.
QCoro::Task<void> GlobalPayDayEnd::savePendingDayEnd(QJsonObject report, QJsonArray declined, int orphans,
                                                     bool bookkept)
{
    const QJsonObject record{{QStringLiteral("savedAt"), nowIso()},
                             {QStringLiteral("report"), report},
                             {QStringLiteral("declined"), declined},
                             {QStringLiteral("orphans"), orphans},
                             {QStringLiteral("bookkept"), bookkept}};
    const QString text = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    const bool written = co_await platform::preferences().setString(kPendingKey, text);
    if (!written) {
        logDayEnd(QStringLiteral("[GLOBAL_PAY] day-end: the pending day-end record could not be written"));
    }
}

// Gives the saved record while its age is within the limit, the limit itself included. An older
// one is removed, and so is text that does not parse, because it yields an empty object without a
// valid savedAt. An old report can therefore not be printed for a much later batch.
QCoro::Task<std::optional<QJsonObject>> GlobalPayDayEnd::loadPendingDayEnd()
{
    PreferenceStore& prefs = platform::preferences();
    const QString text = prefs.getString(kPendingKey).value_or(QString());
    if (text.isEmpty()) {
        co_return std::nullopt;
    }
    const QJsonObject record = QJsonDocument::fromJson(text.toUtf8()).object();
    const QDateTime savedAt =
        QDateTime::fromString(record.value(QStringLiteral("savedAt")).toString(), Qt::ISODateWithMs);
    if (savedAt.isValid()) {
        const qint64 age = savedAt.secsTo(platform::clock().now());
        if (age <= kPendingKeptSeconds) {
            co_return record;
        }
    }
    co_await prefs.remove(kPendingKey);
    co_return std::nullopt;
}

QCoro::Task<void> GlobalPayDayEnd::clearPendingDayEnd()
{
    co_await platform::preferences().remove(kPendingKey);
}

// Called when the batch could not be read at all, with the time since that read began. The same
// facts go out twice, as text for a person and as fields for sorting, and the elapsed time is
// included because it shows whether a timer ran out or the terminal refused at once.
void GlobalPayDayEnd::reportBatchCloseFailure(qint64 elapsedMs, const QString& error)
{
    const QString stage = QStringLiteral("GetBatchReport");
    const QString link = GlobalTerminalLink::debugStateText();
    const QStringList body = {
        QStringLiteral("DirarIZI BATCH CLOSE FAILED"),
        QStringLiteral("Stage    : ") + stage,
        QStringLiteral("Error    : ") + error,
        QStringLiteral("Elapsed  : ") + QString::number(elapsedMs) + QStringLiteral("ms"),
        QStringLiteral("Platform : macos"),
        QString(),
        QStringLiteral("The batch was NOT settled from the POS. Staff will most likely settle it by hand on "
                       "the terminal, which leaves DirarIZI with no batch figures, no orphan-charge check, and "
                       "an uncleared card log."),
        QString(),
        QStringLiteral("Elapsed tells you which timer fired: near 90000ms means the terminal sent NOTHING for "
                       "90s of silence — it was given time to think and still never answered; near the 180s "
                       "hard cap means the report was still arriving and was cut off, i.e. the batch was too "
                       "big for the budget. Anything much shorter than 90s did not time out at all and the "
                       "error text is the real reason."),
        QString(),
        QStringLiteral("Link at failure: ") + link,
    };
    // Reporting is a side task of the close: a standard exception thrown here is logged and goes
    // no further, so the cashier still gets the message that follows in runClose.
    try {
        const QJsonObject data{{QStringLiteral("stage"), stage},
                               {QStringLiteral("error"), error},
                               {QStringLiteral("elapsed_ms"), elapsedMs},
                               {QStringLiteral("link_state"), GlobalTerminalLink::debugStateJson()},
                               {QStringLiteral("platform"), QStringLiteral("macos")},
                               {QStringLiteral("occurred_at"), nowIso()}};
        ErrorReportingService::instance().reportCustomError(
            QStringLiteral("BATCH CLOSE FAILED: ") + stage + QStringLiteral(" — ") + error,
            body.join(QLatin1Char('\n')), QStringLiteral("BatchClose/GetBatchReport"), data);
        ErrorReportingService::instance().sendErrorsNow(); // not awaited
        logDayEnd(QStringLiteral("[BATCH_CLOSE] FAILED at ") + stage + QStringLiteral(" after ") +
                  QString::number(elapsedMs) + QStringLiteral("ms — ") + error);
    } catch (const std::exception& e) {
        logDayEnd(QStringLiteral("[BATCH_CLOSE] could not enqueue failure report: ") + QString::fromUtf8(e.what()));
    }
}
