/*
 * Carries out the cloud terminal menu's entries: the history, a terminal test, a batch summary
 * printout and the batch close. The test and the close share one path: the service starts the
 * command, follow polls for its result, and verdictOf turns start and result into approved,
 * answered and a reason. The close reads the batch summary before it settles, because the orphan
 * check, the printed report and the close record are all built from that earlier reading. runClose
 * asks the first question and guards the process-wide flag; runCloudClose does the work behind it
 * and speaks only through the DayEndUi it is given.
 */
#include "dialog/global_pay_cloud_menu_dialog.h"

#include "dialog/day_end_printouts.h"
#include "dialog/global_pay_cloud_history_dialog.h"
#include "dialog/global_pay_day_end.h"
#include "functions/batch_close_log.h"
#include "functions/global_card_log.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "support/diag_counters.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <exception>

namespace {

// A function-local static handed out by reference, so the reset hook, closeRunning and runClose
// all read and write the same flag. It belongs to the process and not to a dialog, since a close
// goes on after the menu that started it is gone.
bool& closeRunningFlag()
{
    static bool running = false;
    return running;
}

// The constant exists only so that its initialiser runs at program start and registers the hook.
// After a platform reset the flag is down again, so a close cut off by the reset does not block
// the next one.
const bool cloudDayEndResetHook = [] {
    platform::onReset([] { closeRunningFlag() = false; });
    return true;
}();

void cloudLog(const QString& line)
{
    qInfo().noquote() << QStringLiteral("[GP_CLOUD] ") + line;
}

// A count of the batch summary: its text read as a whole number, 0 when absent or not one.
qint64 countOf(const OrderedJson& summary, const char* key)
{
    const QString name = QString::fromLatin1(key);
    const OrderedJson* v = summary.find(name);
    return v ? v->parseInt().value_or(0) : 0;
}

// The summary holds amounts as whole cents: "1250" becomes 12.5. An absent or unreadable amount
// comes out as 0.0 through countOf.
double amountOf(const OrderedJson& summary, const char* key)
{
    return static_cast<double>(countOf(summary, key)) / 100.0;
}

// Goes through JSON text because the printout and the close record work on Qt's own JSON types. A
// root that is not an object gives an empty object.
QJsonObject asJsonObject(const OrderedJson& summary)
{
    return QJsonDocument::fromJson(summary.toJson().toUtf8()).object();
}

// `opened_at` as a local time; none when it does not parse.
std::optional<QDateTime> openedAt(const OrderedJson& summary)
{
    const OrderedJson* v = summary.find(u"opened_at");
    const QString text = v ? v->text().trimmed() : QString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        at = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!at.isValid()) {
        return std::nullopt;
    }
    // A text with an offset or Z is converted to the till's zone; one without was already parsed
    // as local time and stays as it is.
    return at.toLocalTime();
}

// Why a test or a close did not end approved, in the words of the terminal, the relay or the
// time limit.
struct Verdict {
    bool approved = false;
    bool answered = false;
    QString reason;
};

// Three endings are told apart. A refused start gives its message with answered false; a start
// without a finished result gives answered false and an empty reason; a finished result gives
// answered true, and approved only for the exact outcome APPROVED. The first two both leave
// answered false, so callers must look at start.ok as well. When answered is true, the result is
// present and may be dereferenced.
Verdict verdictOf(const GpCloudStart& start, const std::optional<GpCloudResult>& current)
{
    Verdict v;
    if (!start.ok) {
        v.reason = start.message;
        return v;
    }
    if (!current || !current->finished) {
        return v;
    }
    v.answered = true;
    v.approved = current->outcome == QLatin1String("APPROVED");
    v.reason = current->errorMessage;
    return v;
}

QString dvcIdOf(const GpCloudStart& start)
{
    return start.result ? start.result->dvcId : QString();
}

QIcon accentIcon(const char* name)
{
    return asset_icons::icon(QString::fromLatin1(name), textRoles(ThemeApplier::current()).accent);
}

QString plural(qint64 n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

// Turns a thrown print error into false, so the caller goes on. That matters after a close: the
// batch is settled by then, and its record must still be written. The arguments are taken by value
// so that the coroutine keeps its own copies while it is suspended.
QCoro::Task<bool> printGuarded(QJsonObject summary, bool closed, int orphans, QString closeDvcId)
{
    bool printed = false;
    try {
        printed = co_await DayEndPrintouts::printCloudDayEndReport(summary, closed, orphans, closeDvcId);
    } catch (const std::exception& e) {
        cloudLog(QStringLiteral("day-end print failed: ") + QString::fromUtf8(e.what()));
    }
    co_return printed;
}

// Reads the summary, asks about anything unusual, closes the batch, then clears the card log,
// prints and records. Each return before closeBatch leaves the terminal's batch and the till's
// card log untouched. The panel is taken down before every question and message.
QCoro::Task<void> runCloudClose(std::shared_ptr<DayEndUi> ui)
{
    Clock& clock = platform::clock();
    ui->setStatus(QStringLiteral("Reading the batch..."));
    ui->openPanel();
    const std::optional<OrderedJson> read = co_await GlobalPayCloudService::batchSummary();
    if (!read) {
        ui->closePanel();
        ui->showMessage(GlobalPayCloudMenuDialog::kCloseNoSummaryText, std::chrono::seconds(8));
        co_return;
    }
    const OrderedJson summary = *read;
    const qint64 saleCount = countOf(summary, "sale_count");
    const qint64 totalCount = countOf(summary, "total_count");
    const qint64 declinedCount = countOf(summary, "declined_count");
    const qint64 cancelledCount = countOf(summary, "cancelled_count");

    std::optional<QDateTime> since;
    if (const std::optional<QDateTime> opened = openedAt(summary)) {
        // The till's sales are counted from five minutes before the batch opened: for 09:00 that
        // is 08:55. A sale logged slightly ahead of the relay's opening time then still counts as
        // recorded and not as an orphan. Without a readable opening time, since stays empty.
        since = opened->addSecs(-300);
    }
    const QVariantMap totals = co_await GlobalCardLog::totals(since);
    const int posSales = totals.value(QStringLiteral("saleCount")).toInt();
    // Sales the relay holds beyond those the till recorded: 12 against 10 gives 2. When the till
    // has more, the negative difference is raised to 0, so a surplus on the till's side raises no
    // question.
    const int orphans = static_cast<int>(std::max<qint64>(0, saleCount - posSales));

    // Asked before the close because an unwanted charge can no longer be voided afterwards. The
    // panel goes up again only when the cashier decides to go on.
    if (orphans > 0) {
        ui->closePanel();
        const QString title = GlobalPayCloudMenuDialog::orphanTitle(orphans);
        const QString message = GlobalPayCloudMenuDialog::orphanMessage(orphans);
        const QString label = QStringLiteral("Settle Anyway");
        const bool settle = co_await ui->confirm(title, message, label, true);
        if (!settle) {
            co_return;
        }
        ui->openPanel();
    }
    // A summary without a readable total_count also lands here, since countOf gives 0 for it. The
    // cashier may still close, for example when the terminal holds something the relay does not
    // show.
    if (totalCount == 0) {
        ui->closePanel();
        const QString title = QStringLiteral("Nothing to settle");
        const QString message = QStringLiteral(
            "No card transactions have gone through Global Pay Cloud since the last batch close. Close "
            "the batch on the terminal anyway?");
        const QString label = QStringLiteral("Close Anyway");
        const bool anyway = co_await ui->confirm(title, message, label, false);
        if (!anyway) {
            co_return;
        }
        ui->openPanel();
    }

    ui->setStatus(QStringLiteral("Closing batch (settling)..."));
    // Taken after the questions, so the recorded time covers the close, the polling, the clearing
    // and the printing but not the time the cashier took to answer.
    const qint64 started = clock.monotonicMs();
    const GpCloudStart start = co_await GlobalPayCloudService::closeBatch();
    const std::optional<GpCloudResult> current =
        co_await GlobalPayCloudMenuDialog::follow(start, GlobalPayCloudMenuDialog::kCloseLimit);
    const Verdict verdict = verdictOf(start, current);
    // Anything but a finished, approved result ends here, with the card log kept and no close
    // recorded, so the log still covers the batch at the next try.
    if (!verdict.approved) {
        ui->closePanel();
        QString reason = verdict.reason;
        // A refused start keeps its own message. A started command without a finished result gets
        // the silence text, and a finished one without an error text falls back to its outcome;
        // that last case may read current because answered implies a result.
        if (start.ok && !verdict.answered) {
            reason = QStringLiteral("the terminal has not answered");
        } else if (start.ok && reason.isEmpty()) {
            reason = QStringLiteral("the terminal reported ") + current->outcome;
        }
        // The start's own texts end with a full stop; the sentence below brings its own.
        while (reason.endsWith(QLatin1Char('.'))) {
            reason.chop(1);
        }
        ui->showMessage(QStringLiteral("Batch NOT closed - ") + reason +
                            QStringLiteral(". If the terminal printed its own settlement report the batch DID "
                                           "close; otherwise wait for the terminal to go idle and try once more."),
                        std::chrono::seconds(10));
        co_return;
    }

    DiagCounters::bump(QStringLiteral("batch_closed")); // not awaited
    DiagCounters::mark(QStringLiteral("batch_closed")); // not awaited
    // Cleared only after the approval, and after totals was read for posSales: the orphan check
    // compares the relay's sales with this log, and the next batch must not find this one's sales
    // in it.
    co_await GlobalCardLog::clear();
    ui->setStatus(QStringLiteral("Printing day-end report..."));
    const QString closeDvcId = dvcIdOf(start);
    const QJsonObject report = asJsonObject(summary);
    const bool printed = co_await printGuarded(report, true, orphans, closeDvcId);

    // Starts from every field of the summary and adds the close's own keys. Amounts change from
    // cents to currency units on the way, so sale_cents 12345 is stored as saleAmt 123.45.
    QVariantMap batch = report.toVariantMap();
    batch.insert(QStringLiteral("source"), QStringLiteral("gp_cloud"));
    batch.insert(QStringLiteral("batchId"), closeDvcId);
    batch.insert(QStringLiteral("saleCnt"), saleCount);
    batch.insert(QStringLiteral("saleAmt"), amountOf(summary, "sale_cents"));
    batch.insert(QStringLiteral("returnCnt"), countOf(summary, "refund_count"));
    batch.insert(QStringLiteral("returnAmt"), amountOf(summary, "refund_cents"));
    batch.insert(QStringLiteral("totalCnt"), totalCount);
    batch.insert(QStringLiteral("totalAmount"), amountOf(summary, "net_cents"));
    // Declined and cancelled commands are recorded as one figure: 2 declined and 1 cancelled give
    // 3.
    const int notApproved = static_cast<int>(declinedCount + cancelledCount);
    const qint64 elapsed = clock.monotonicMs() - started;
    const QString by = QStringLiteral("cloud");
    co_await BatchCloseLog::record(batch, notApproved, orphans, posSales, printed, elapsed, by);
    ui->closePanel();
    ui->showMessage(printed ? GlobalPayCloudMenuDialog::kClosedText : GlobalPayCloudMenuDialog::kClosedNotPrintedText,
                    std::chrono::seconds(4));
}

} // namespace

// The entry labels double as the keys that runEntry compares, so both must use the same constants.
GlobalPayCloudMenuDialog::GlobalPayCloudMenuDialog(QWidget* parent)
    : TerminalMenu(QStringLiteral("GlobalPayCloudMenuDialog"),
                   {{kHistory, "ticket"}, {kTest, "wifi"}, {kBatchSummary, "note"}, {kCloseBatch, "till"}},
                   parent)
{
}

ResponsiveDialog* GlobalPayCloudMenuDialog::build()
{
    return new ResponsiveDialog(new GlobalPayCloudMenuDialog, kTitle, std::nullopt, true);
}

QCoro::Task<void> GlobalPayCloudMenuDialog::open(QWidget* context)
{
    ResponsiveDialog* dialog = build();
    co_await showOverlayDialog(context, dialog);
}

// The coroutines are started and not awaited: a QCoro task begins to run at the call and goes on
// after its Task object is dropped. A label that matches no entry does nothing.
void GlobalPayCloudMenuDialog::runEntry(const QString& label, QWidget* window)
{
    if (label == kHistory) {
        GlobalPayCloudHistoryDialog::open(window); // not awaited: it closes by itself
    } else if (label == kTest) {
        runCommand(window);
    } else if (label == kBatchSummary) {
        printBatchSummary(window);
    } else if (label == kCloseBatch) {
        closeCloudBatchAndPrintDayEnd(window);
    }
}

// Returns at once for a refused start or a result that is already finished. The limit is tested
// only between rounds, so a poll under way when it passes is still awaited and its answer still
// used. Callers must check finished on what they get, since running out of time returns the last
// unfinished result.
QCoro::Task<std::optional<GpCloudResult>> GlobalPayCloudMenuDialog::follow(GpCloudStart start,
                                                                           std::chrono::seconds limit)
{
    std::optional<GpCloudResult> current = start.result;
    if (!start.ok || (current && current->finished)) {
        co_return current;
    }
    Clock& clock = platform::clock();
    const QString dvcId = dvcIdOf(start);
    const qint64 began = clock.monotonicMs();
    const qint64 limitMs = std::chrono::milliseconds(limit).count();
    while (clock.monotonicMs() - began < limitMs) {
        const qint64 askedAt = clock.monotonicMs();
        std::optional<GpCloudResult> answer = co_await GlobalPayCloudService::pollResult(dvcId);
        // A poll without an answer leaves the earlier result in place, so one lost reply costs
        // only time.
        if (answer) {
            current = std::move(answer);
            if (current->finished) {
                break;
            }
        }
        // A relay that answers "still pending" at once is asked again a second later, never in a
        // tight loop.
        const qint64 spent = clock.monotonicMs() - askedAt;
        // An answer after 200 ms is followed by 800 ms of sleep; a poll that the relay held open
        // for a second or longer is repeated at once.
        if (spent < 1000) {
            co_await clock.sleep(std::chrono::milliseconds(1000 - spent));
        }
    }
    co_return current;
}

// Picks the cashier's text by how far the command got: approved, refused at the start, unanswered,
// or answered with another outcome. The last case prefers the terminal's error text and names the
// bare outcome only when there is none.
QCoro::Task<CloudTestOutcome> GlobalPayCloudMenuDialog::testTerminal()
{
    const GpCloudStart start = co_await GlobalPayCloudService::ping();
    const std::optional<GpCloudResult> current = co_await follow(start, kTestLimit);
    const Verdict verdict = verdictOf(start, current);
    CloudTestOutcome out;
    out.ok = verdict.approved;
    if (out.ok) {
        out.message = kTestPassedText;
    } else if (!start.ok) {
        out.message = verdict.reason;
    } else if (!verdict.answered) {
        out.message = kTestSilentText;
    } else {
        out.message = verdict.reason.isEmpty()
                          ? QStringLiteral("The terminal reported ") + current->outcome + QLatin1Char('.')
                          : verdict.reason;
    }
    co_return out;
}

// 1 gives "1 card charge not recorded in POS", 3 gives "3 card charges not recorded in POS".
QString GlobalPayCloudMenuDialog::orphanTitle(int charges)
{
    return QString::number(charges) + QStringLiteral(" card charge") + plural(charges) +
           QStringLiteral(" not recorded in POS");
}

QString GlobalPayCloudMenuDialog::orphanMessage(int charges)
{
    return QStringLiteral("Global Payments hold ") + QString::number(charges) + QStringLiteral(" card charge") +
           plural(charges) +
           QStringLiteral(" since the batch opened that this POS did NOT record. That usually means a sale "
                          "was not saved after the card was approved.\n\nCheck Card Transaction History and "
                          "the last few orders first - an unwanted charge can only be voided BEFORE the "
                          "batch is closed. You can also settle anyway; the day-end report will flag it.");
}

ResponsiveDialog* GlobalPayCloudMenuDialog::testingPanel()
{
    auto* body = DialogComponents::loadingIndicator(kTestingText);
    body->setObjectName(QStringLiteral("cloudTestProgress"));
    return new ResponsiveDialog(body, std::nullopt, 260.0);
}

QCoro::Task<void> GlobalPayCloudMenuDialog::showTestOutcome(QWidget* window, CloudTestOutcome outcome)
{
    if (!window) {
        co_return;
    }
    auto* message = new ThemedLabel(outcome.message, [](const AppTheme& t) {
        return TextStyle{kitFont(QStringLiteral("Segoe UI"), 15, 400), textRoles(t).onSurfaceMuted, 1.4, 0};
    });
    message->setObjectName(QStringLiteral("cloudTestMessage"));
    message->setWordWrap(true);
    ButtonOptions options;
    options.isPrimary = true;
    options.width = DialogComponents::kInfinite;
    KitButton* close = DialogComponents::button({}, QStringLiteral("Close"), options);
    close->setObjectName(QStringLiteral("Close"));
    // The route is looked up at the click, because the button is built before the dialog is shown
    // and has no route yet.
    close->setAction([close] {
        if (ModalRoute* route = ModalRoute::of(close)) {
            route->pop();
        }
    });
    ModalScaffold::Fields fields;
    fields.icon = accentIcon(outcome.ok ? "check_circle" : "error_outline");
    fields.title = outcome.ok ? QStringLiteral("Done") : QStringLiteral("Could not complete");
    fields.body = message;
    fields.footer = close;
    auto* frame = new ModalScaffold(std::move(fields));
    frame->setObjectName(QStringLiteral("cloudTestOutcome"));
    co_await showOverlayDialog(window, frame);
}

// Works on the host window and not on the context, and holds it in a QPointer because it may be
// destroyed while the terminal is being polled. Without a window the test still runs, only nothing
// is shown.
QCoro::Task<void> GlobalPayCloudMenuDialog::runCommand(QWidget* context)
{
    QPointer<QWidget> window(context ? OverlayLayer::hostOf(context) : nullptr);
    QPointer<ModalRoute> progress;
    if (window) {
        ModalOptions waiting;
        // The cashier cannot dismiss the progress modal; it is popped below when the test has
        // ended.
        waiting.dismissible = false;
        progress = OverlayLayer::of(window)->push(testingPanel(), waiting);
    }
    const CloudTestOutcome outcome = co_await testTerminal();
    if (progress) {
        progress->pop();
    }
    if (window) {
        co_await showTestOutcome(window, outcome);
    }
}

// Prints the same day-end report as a close does, but with closed false, no orphans and no close
// id, and leaves the card log alone. The window is checked again after each wait.
QCoro::Task<void> GlobalPayCloudMenuDialog::printBatchSummary(QWidget* context)
{
    QPointer<QWidget> window(context ? OverlayLayer::hostOf(context) : nullptr);
    const std::optional<OrderedJson> summary = co_await GlobalPayCloudService::batchSummary();
    if (!summary) {
        if (window) {
            showSnackBar(window, kNoSummaryText, std::chrono::seconds(4));
        }
        co_return;
    }
    const bool printed = co_await printGuarded(asJsonObject(*summary), false, 0, QString());
    if (window) {
        showSnackBar(window, printed ? kSummaryPrintedText : kNotPrintedText, std::chrono::seconds(4));
    }
}

QCoro::Task<void> GlobalPayCloudMenuDialog::closeCloudBatchAndPrintDayEnd(QWidget* context)
{
    co_await runClose(GlobalPayDayEnd::windowUi(context));
}

bool GlobalPayCloudMenuDialog::closeRunning()
{
    return closeRunningFlag();
}

// The flag goes up only after the confirmation, so two calls may both be asking at once; the
// second check below stops the one confirmed later. No wait lies between that check and the
// raising of the flag, so no other close on this thread can slip in.
QCoro::Task<void> GlobalPayCloudMenuDialog::runClose(std::shared_ptr<DayEndUi> ui)
{
    if (closeRunningFlag()) {
        ui->showMessage(kAlreadyRunningText, std::chrono::seconds(4));
        co_return;
    }
    const QString title = QStringLiteral("Close batch?");
    const QString message = QStringLiteral(
        "This settles every card transaction in the current batch on the Global Payments terminal and "
        "prints the day-end summary report on your default POS printer. This cannot be undone.");
    const QString confirmLabel = QStringLiteral("Close Batch");
    const bool confirmed = co_await ui->confirm(title, message, confirmLabel, false);
    if (!confirmed) {
        co_return;
    }
    // A second close confirmed while this one asked: it only says so.
    if (closeRunningFlag()) {
        ui->showMessage(kAlreadyRunningText, std::chrono::seconds(4));
        co_return;
    }
    closeRunningFlag() = true;
    // A standard exception is logged here, so the lines below still take the panel down and
    // release the flag; otherwise each later close would be told that one is running.
    try {
        co_await runCloudClose(ui);
    } catch (const std::exception& e) {
        cloudLog(QStringLiteral("day-end failed: ") + QString::fromUtf8(e.what()));
    }
    ui->closePanel();
    ui->setStatus(QString());
    closeRunningFlag() = false;
}
