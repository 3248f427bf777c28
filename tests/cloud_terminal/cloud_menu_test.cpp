// The cloud terminal's menu over the stand-in's relay and the fake clock: the terminal test, the
// batch summary without a close, and the batch close with its questions, its time limit, the
// card log closed out and the batch-close record.

#include "../printing/printing_fixture.h"
#include "cloud_fixture.h"

#include "dialog/global_pay_cloud_menu_dialog.h"
#include "functions/printing/printer_link.h"
#include "dialog/global_pay_day_end.h"
#include "functions/batch_close_log.h"
#include "functions/global_card_log.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {

using namespace std::chrono_literals;
using Course = books::GpRelay::Course;
using Menu = GlobalPayCloudMenuDialog;

// The close's questions are answered from a list; messages and the panel are recorded.
class RecordingUi final : public DayEndUi {
public:
    QStringList questions;
    QList<bool> answers; // taken in order; true when none is left
    QList<std::pair<QString, qint64>> messages;
    bool panelOpen = false;
    QCoro::Task<bool> confirm(QString title, QString, QString, bool) override
    {
        questions << title;
        co_return answers.isEmpty() ? true : answers.takeFirst();
    }
    void openPanel() override { panelOpen = true; }
    void closePanel() override { panelOpen = false; }
    void setStatus(const QString&) override {}
    void showMessage(const QString& text, std::chrono::milliseconds d) override
    {
        messages << std::pair{text, qint64(d.count())};
    }
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().first; }
};

// keepResult stores the value of the task it awaits, and runClose yields none, so this wrapper
// returns true to mark that the close has ended.
QCoro::Task<bool> closeToEnd(std::shared_ptr<RecordingUi> ui)
{
    co_await Menu::runClose(ui);
    co_return true;
}

// Puts a real window with an overlay layer on top of the relay fixture. Close tests talk to the
// recording UI, while menu and summary tests read the dialogs and snack bars found in the window.
class CloudMenuTest : public cloudtest::CloudTest {
protected:
    void SetUp() override
    {
        cloudtest::CloudTest::SetUp();
        // The orphan count compares the relay's sales with this log, so entries left by an earlier
        // test would change the questions a close asks.
        kbtest::wait(GlobalCardLog::clear());
        window.resize(1100, 760);
        OverlayLayer::attach(&window);
        window.show();
    }
    void TearDown() override
    {
        OverlayLayer::of(&window)->closeAll();
        // The condition never holds, so this is simply 50 ms of waiting, which gives the closed
        // routes time to go before the base fixture is torn down.
        kbtest::waitUntil([] { return false; }, 50ms);
        cloudtest::CloudTest::TearDown();
    }

    // The relay's batch figures, as its next batch-summary answer.
    void summary(const QJsonObject& figures)
    {
        backend->script(QStringLiteral("gp-uci/batch-summary"),
                        {books::Answer::json(200, QJsonObject{{"success", 1}, {"data", figures}})});
    }
    QString openedAgo(qint64 minutes) const
    {
        // The time is taken from the fake clock, not the machine's, so it stays consistent with
        // sales logged on that clock. With the clock at 12:00 UTC, openedAgo(30) gives 11:30 UTC.
        return kbtest::clock().now().toUTC().addSecs(-minutes * 60).toString(Qt::ISODate);
    }
    static void logSales(int n)
    {
        // Each entry is for 10.00 and carries its own index as text, so n calls leave n separate
        // entries in the log.
        for (int i = 0; i < n; ++i) {
            kbtest::wait(GlobalCardLog::logAttempt("10.00", true, QString::number(i), false, {}));
        }
    }
    void printerUp()
    {
        // The printer's connect limit runs on the fake clock, which drive() moves on whenever no
        // request is in flight: connect at once, so a slow machine never times the printer out.
        PrinterLink::setConnector([](std::shared_ptr<QTcpSocket> socket, QString host,
                                     quint16 port) -> QCoro::Task<bool> {
            socket->connectToHost(host, port);
            co_return socket->waitForConnected(5000);
        });
        // A failed assertion here leaves only this helper, not the test that called it. The
        // default printer must be set after the start, because the port is known only then.
        ASSERT_NE(printer.start(), 0);
        printfix::defaultPrinter("network", "127.0.0.1", QString::number(printer.port()));
    }
    QString printed() const
    {
        // Only the newest connection is decoded, so a test that prints more than once sees its
        // last receipt.
        return printer.connections().isEmpty() ? QString() : printfix::decoded(printer.connections().last());
    }
    void close() { cloudtest::drive(closeToEnd(ui)); }
    static DbRows closes() { return kbtest::wait(BatchCloseLog::recent()); }

    // Moves the fake clock while nothing is in flight, until `done` holds.
    bool settle(const std::function<bool()>& done)
    {
        // Allows at most 400 steps of 500 ms, which is 200 seconds of fake time. That covers the
        // longest wait used here, a close that runs for 120 seconds (240 steps). Unlike drive(),
        // it needs no task to watch, so it suits work started by a click.
        for (int step = 0; step < 400 && !done(); ++step) {
            kbtest::waitUntil(done, 10ms);
            // The condition is checked again because the wait above may have just met it. The
            // clock stands still during a request, so a slow reply is not taken for a silent
            // terminal.
            if (!done() && PooledHttp::instance().inFlightCount() == 0) {
                kbtest::clock().advance(500ms);
            }
        }
        return done();
    }
    // The title and the message of the test's outcome dialog; empty while none is shown.
    QStringList outcome() const
    {
        auto* frame = window.findChild<ModalScaffold*>(QStringLiteral("cloudTestOutcome"));
        if (!frame || !frame->isVisible()) {
            return {};
        }
        QStringList texts;
        // Hidden and blank labels are skipped, so the list can be compared directly with the
        // expected title and message.
        for (ThemedLabel* l : frame->findChildren<ThemedLabel*>()) {
            if (l->isVisible() && !l->styledText().isEmpty()) {
                texts << l->styledText();
            }
        }
        return texts;
    }
    QString snack() const
    {
        QWidget* bar = OverlayLayer::of(&window)->snackBar();
        auto* label = bar ? bar->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }
    Menu* openMenu()
    {
        Menu::open(&window);
        Menu* menu = nullptr;
        // The search result is kept by the assignment inside the condition. If the menu never
        // appears the pointer is still null, which callers have to check.
        kbtest::waitUntil([&] { return (menu = window.findChild<Menu*>()) != nullptr; });
        return menu;
    }
    int routes() const { return static_cast<int>(OverlayLayer::of(&window)->routes().size()); }

    QWidget window;
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    escpos::EscPosPrinter printer;
};

// Follows the whole path a cashier takes: open the menu, press the button, watch the progress
// modal, read the outcome and close it. The route count shows at each stage that one layer
// replaced another instead of stacking on it.
TEST_F(CloudMenuTest, TestTerminalFromTheMenuShowsItsProgressThenTheAnswer)
{
    Menu* menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(window.findChild<ResponsiveDialog*>()->title(), "Global Pay Cloud");
    EXPECT_EQ(menu->buttonLabels(), (QStringList{"Card Transaction History", "Test Terminal",
                                                 "Print Batch Summary (no close)",
                                                 "Close Batch & Print Day-End Report"}));
    // Two pending polls keep the command unanswered for a while, so the progress modal stays up
    // long enough to be found.
    relay().setPendingPolls(2);
    qobject_cast<QAbstractButton*>(menu->buttonFor("Test Terminal"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return window.findChild<QWidget*>("cloudTestProgress") != nullptr; }));
    EXPECT_EQ(routes(), 1) << "the menu closed before the test began";
    // settle() is needed because the polls sleep on the fake clock, which would otherwise stand
    // still and leave the test waiting.
    ASSERT_TRUE(settle([&] { return !outcome().isEmpty(); }));
    EXPECT_EQ(outcome(), (QStringList{"Done", "The terminal answered. Card payments are ready."}));
    EXPECT_EQ(routes(), 1) << "the progress modal is gone";
    EXPECT_EQ(relayCalls("ping").size(), 1);

    auto* closeButton = window.findChild<KitButton*>(QStringLiteral("Close"));
    ASSERT_TRUE(closeButton);
    closeButton->click();
    EXPECT_TRUE(kbtest::waitUntil([&] { return routes() == 0; }));
}

// The command is started directly, without the menu. With no device reference stored, the outcome
// appears without a single request reaching the relay, which the zero call count proves.
TEST_F(CloudMenuTest, AnUnboundTillCannotCompleteTheTest)
{
    unbind();
    Menu::runCommand(&window);
    ASSERT_TRUE(settle([&] { return !outcome().isEmpty(); }));
    EXPECT_EQ(outcome(), (QStringList{"Could not complete", GlobalPayCloudService::kNoTerminalText}));
    EXPECT_EQ(relayCallCount(), 0);
}

TEST_F(CloudMenuTest, TestOutcomesSayWhatTheTerminalDid)
{
    struct Case {
        const char* name;
        Course course;
        bool ok;
        QString message;
    };
    const QList<Case> cases{
        {"approved", Course::Approved, true, Menu::kTestPassedText},
        {"refused with a reason", Course::Cancelled, false, "Cancelled on the terminal"},
        {"never answered", Course::Never, false, Menu::kTestSilentText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relay().scriptCourses({c.course});
        // The relay's call list keeps growing over the cases, so each one is measured from its own
        // starting count.
        const int pollsBefore = relayCallCount();
        const qint64 began = kbtest::clock().monotonicMs();
        const CloudTestOutcome out = cloudtest::drive(Menu::testTerminal());
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.message, c.message);
        if (c.course == Course::Never) {
            // Polled for a minute, about one question a second, never in a tight loop.
            EXPECT_GE(kbtest::clock().monotonicMs() - began, 60'000);
            // One request to start the test and about 60 polls, one a second, make 61, which
            // leaves a single call to spare. A loop without its sleep would go far over this.
            EXPECT_LE(relayCallCount() - pollsBefore, 62);
        }
    }
}

// Runs the same command three times, each time getting one stage further: the summary cannot be
// read, then it is read but there is no printer, then it prints.
TEST_F(CloudMenuTest, BatchSummaryPrintsWithoutAClose)
{
    backend->script(QStringLiteral("gp-uci/batch-summary"),
                    {books::Answer::json(500, QJsonObject{{"success", 0}})});
    // The window is passed as a parameter because parameters are copied into the coroutine's
    // frame. A capture would live in the lambda object, which is gone after this statement.
    cloudtest::drive([](QWidget* w) -> QCoro::Task<bool> {
        co_await Menu::printBatchSummary(w);
        co_return true;
    }(&window));
    EXPECT_EQ(snack(), "Could not read the batch from the DirarIZI server. Check the connection and try again.");

    const QJsonObject figures{{"sale_count", 2}, {"total_count", 2}, {"sale_cents", 4550}, {"net_cents", 4550},
                              {"merchant_name", "Corner Cafe"}, {"opened_at", openedAgo(30)}};
    summary(figures);
    cloudtest::drive([](QWidget* w) -> QCoro::Task<bool> {
        co_await Menu::printBatchSummary(w);
        co_return true;
    }(&window));
    // This message shows that the figures were read, since a failed read gives the other text seen
    // above.
    EXPECT_EQ(snack(), "Could not print - check the default printer in Add/Edit Printer.");

    // The printer is set up only now because the run before this one depends on there being no
    // default printer.
    printerUp();
    // The figures are scripted again because the previous run has already taken its answer.
    summary(figures);
    cloudtest::drive([](QWidget* w) -> QCoro::Task<bool> {
        co_await Menu::printBatchSummary(w);
        co_return true;
    }(&window));
    EXPECT_EQ(snack(), "Batch summary sent to printer.");
    EXPECT_TRUE(printed().contains("Corner Cafe")) << printed().toStdString();
    EXPECT_TRUE(relayCalls("batch-close").isEmpty());
}

TEST_F(CloudMenuTest, MatchingSalesAskNothingAndASettledBatchIsRecordedAsCloud)
{
    logSales(5);
    // The sale count of 5 equals the five logged entries, so there are no orphans and only the
    // first question is asked. The total of 6 includes the declined attempt and plays no part in
    // that comparison.
    summary({{"sale_count", 5}, {"total_count", 6}, {"declined_count", 1}, {"cancelled_count", 0},
             {"refund_count", 0}, {"sale_cents", 5000}, {"refund_cents", 0}, {"net_cents", 5000},
             {"opened_at", openedAgo(60)}});
    close(); // no default printer: the report does not print
    EXPECT_EQ(ui->questions, QStringList{"Close batch?"});
    EXPECT_EQ(ui->lastMessage(), Menu::kClosedNotPrintedText);
    EXPECT_FALSE(ui->panelOpen);
    // The running flag has to be cleared when a close ends, or later closes would be turned away.
    EXPECT_FALSE(Menu::closeRunning());
    EXPECT_EQ(relayCalls("batch-close").size(), 1);
    EXPECT_TRUE(kbtest::wait(GlobalCardLog::all()).isEmpty()) << "the card log was closed out";
    const DbRows rows = closes();
    ASSERT_EQ(rows.size(), 1);
    const DbRow row = rows.first();
    EXPECT_EQ(row.value("settled_by").toString(), "cloud");
    // The batch is recorded even though nothing was printed: settling and printing are separate,
    // and the row keeps the failed print as 0.
    EXPECT_EQ(row.value("printed").toInt(), 0);
    EXPECT_EQ(row.value("terminal_sale_cnt").toInt(), 5);
    // The relay reports cents and the record holds whole currency units, so 5000 becomes 50.0.
    EXPECT_DOUBLE_EQ(row.value("terminal_sale_amt").toDouble(), 50.0);
    EXPECT_EQ(row.value("terminal_total_cnt").toInt(), 6);
    EXPECT_EQ(row.value("pos_sale_cnt").toInt(), 5);
    EXPECT_EQ(row.value("orphan_charges").toInt(), 0);
    EXPECT_EQ(row.value("declined_cnt").toInt(), 1);
}

// The orphan count is the relay's sales minus the logged sales that belong to the batch. With 3
// sales on the relay, one logged entry leaves 2 missing and two logged entries leave 1, which also
// covers the plural and singular titles.
TEST_F(CloudMenuTest, OrphanChargesAreCountedFromFiveMinutesBeforeTheBatchOpened)
{
    struct Case {
        const char* name;
        int logged;
        int saleCount;
        QString title;
    };
    const QList<Case> cases{
        {"two missing", 1, 3, "2 card charges not recorded in POS"},
        {"one missing", 2, 3, "1 card charge not recorded in POS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kbtest::wait(GlobalCardLog::clear());
        logSales(c.logged);
        summary({{"sale_count", c.saleCount}, {"total_count", c.saleCount}, {"opened_at", openedAgo(3)}});
        ui = std::make_shared<RecordingUi>();
        // The second answer is a refusal, so the close stops before batch-close is sent. That is
        // why the card log must still hold all its entries afterwards.
        ui->answers = {true, false}; // close, then do not settle
        close();
        EXPECT_EQ(ui->questions, (QStringList{"Close batch?", c.title}));
        EXPECT_TRUE(relayCalls("batch-close").isEmpty());
        EXPECT_EQ(kbtest::wait(GlobalCardLog::all()).size(), c.logged) << "the card log is untouched";
    }
    // A sale logged more than five minutes before the batch opened belongs to the last batch.
    kbtest::wait(GlobalCardLog::clear());
    logSales(1);
    // The sale is now 10 minutes old. The batch opened 4 minutes ago, so counting starts 9 minutes
    // ago and the sale falls one minute outside. The relay's 1 sale minus 0 counted leaves 1
    // orphan, although the log is not empty.
    kbtest::clock().advance(std::chrono::minutes(10));
    summary({{"sale_count", 1}, {"total_count", 1}, {"opened_at", openedAgo(4)}});
    ui = std::make_shared<RecordingUi>();
    ui->answers = {true, false};
    close();
    EXPECT_EQ(ui->questions, (QStringList{"Close batch?", "1 card charge not recorded in POS"}));
}

// With no sales and a total of zero a second question comes up, and refusing it ends the close.
// Nothing is sent or recorded, and the running flag is cleared on this early way out too.
TEST_F(CloudMenuTest, AnEmptyBatchAsksBeforeClosingAnyway)
{
    summary({{"sale_count", 0}, {"total_count", 0}, {"opened_at", openedAgo(60)}});
    ui->answers = {true, false};
    close();
    EXPECT_EQ(ui->questions, (QStringList{"Close batch?", "Nothing to settle"}));
    EXPECT_TRUE(relayCalls("batch-close").isEmpty());
    EXPECT_TRUE(closes().isEmpty());
    EXPECT_FALSE(Menu::closeRunning());
}

TEST_F(CloudMenuTest, ACloseThatDoesNotSettleLeavesTheLogsAsTheyWere)
{
    // The three cases that get as far as the close itself share this advice after their reason. A
    // missing summary stops the close earlier and has its own text.
    const QString tail = QStringLiteral(". If the terminal printed its own settlement report the batch DID close; "
                                        "otherwise wait for the terminal to go idle and try once more.");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
        qint64 ms;
    };
    // Each arrangement runs just before its own close. The unbound case has to stay last, because
    // removing the device reference lasts for the rest of the test.
    const QList<Case> cases{
        {"no summary", [&] { backend->script(QStringLiteral("gp-uci/batch-summary"),
                                             {books::Answer::text(502, "<html></html>", "text/html")}); },
         Menu::kCloseNoSummaryText, 8000},
        {"never answered", [&] { relay().scriptCourses({Course::Never}); },
         "Batch NOT closed - the terminal has not answered" + tail, 10000},
        {"refused on the terminal", [&] { relay().scriptCourses({Course::Declined}); },
         "Batch NOT closed - Declined by the card issuer" + tail, 10000},
        {"no terminal bound", [&] { unbind(); },
         "Batch NOT closed - No terminal is bound to this till. Open Settings \u2192 Global Pay Cloud and enter "
         "the device reference" + tail, 10000},
    };
    // One entry is logged so that the check after the loop can tell an untouched log from one that
    // was cleared.
    logSales(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A fresh recorder for each case keeps the count at exactly one message. Its empty answer
        // list says yes to every question, so no case ends on a refusal.
        ui = std::make_shared<RecordingUi>();
        const qint64 began = kbtest::clock().monotonicMs();
        close();
        ASSERT_EQ(ui->messages.size(), 1);
        EXPECT_EQ(ui->messages[0], (std::pair{c.message, c.ms}));
        EXPECT_FALSE(ui->panelOpen);
        EXPECT_FALSE(Menu::closeRunning());
        // Three cases share the 10000 ms display time, so the text picks out the silent one. Its
        // close must wait at least 120 seconds on the fake clock before giving up.
        if (c.ms == 10000 && c.message.contains("not answered")) {
            EXPECT_GE(kbtest::clock().monotonicMs() - began, 120'000);
        }
    }
    EXPECT_EQ(kbtest::wait(GlobalCardLog::all()).size(), 1);
    EXPECT_TRUE(closes().isEmpty());
}

// The relay has 3 sales and the log has 2, so one orphan is reported. The recorder has no answers
// listed and so agrees, and the close goes on to settle, print and record that orphan.
TEST_F(CloudMenuTest, ASettledBatchPrintsItsDayEndReport)
{
    printerUp();
    logSales(2);
    summary({{"sale_count", 3}, {"total_count", 3}, {"sale_cents", 3000}, {"net_cents", 3000},
             {"merchant_name", "Corner Cafe"}, {"opened_at", openedAgo(30)}});
    close();
    EXPECT_EQ(ui->questions, (QStringList{"Close batch?", "1 card charge not recorded in POS"}));
    EXPECT_EQ(ui->lastMessage(), "Batch closed - day-end report sent to printer.");
    EXPECT_EQ(ui->messages.last().second, 4000);
    EXPECT_TRUE(printed().contains("Corner Cafe")) << printed().toStdString();
    const DbRow row = closes().value(0);
    EXPECT_EQ(row.value("printed").toInt(), 1);
    EXPECT_EQ(row.value("orphan_charges").toInt(), 1);
    EXPECT_EQ(row.value("pos_sale_cnt").toInt(), 2);
    const QJsonObject batch = QJsonDocument::fromJson(row.value("batch_json").toString().toUtf8()).object();
    EXPECT_EQ(batch.value("source").toString(), "gp_cloud");
    ASSERT_FALSE(relay().commands().isEmpty());
    EXPECT_EQ(relay().commands().last().actionType, "BATCH_CLOSE");
    // The record takes its batch id from the close command's own id on the relay, which lets a
    // stored row be matched to the command that settled it.
    EXPECT_EQ(batch.value("batchId").toString(), relay().commands().last().dvcId);
}

TEST_F(CloudMenuTest, ASecondTapWhileACloseRunsOnlySaysSo)
{
    // A terminal that never answers keeps the first close running, which leaves time to start a
    // second one.
    relay().scriptCourses({Course::Never});
    summary({{"sale_count", 0}, {"total_count", 1}, {"opened_at", openedAgo(30)}});
    auto first = std::make_shared<std::optional<bool>>();
    // keepResult is called directly because drive() would block until the first close had
    // finished. The runner must stay in scope while the second call is made.
    auto runner = cloudtest::keepResult<bool>(closeToEnd(ui), first);
    ASSERT_TRUE(kbtest::waitUntil([] { return Menu::closeRunning(); }));
    auto second = std::make_shared<RecordingUi>();
    kbtest::wait(Menu::runClose(second));
    // The second call is turned away before its first question and gets only the message, so the
    // close in progress is not disturbed.
    EXPECT_TRUE(second->questions.isEmpty());
    ASSERT_EQ(second->messages.size(), 1);
    EXPECT_EQ(second->messages[0], (std::pair{QStringLiteral("Day-end is already running - give it a moment."),
                                              qint64(4000)}));
    // The first close can end only when its time limit passes on the fake clock, which settle()
    // moves on.
    ASSERT_TRUE(settle([&] { return first->has_value(); }));
    // Just one batch-close was sent in all, so the second tap never reached the relay.
    EXPECT_EQ(relayCalls("batch-close").size(), 1);
    EXPECT_FALSE(Menu::closeRunning());
}

} // namespace
