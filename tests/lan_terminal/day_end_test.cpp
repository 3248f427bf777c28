// The LAN day-end: the questions, the settle with its BUSY retries and its verification, the
// already-settled handling, the pending day-end record and the e-mailed report of a batch that
// could not be read. The terminal and the screen are the test's own; the printer is the stand-in.

#include "../error_reporting/reporting_fixture.h"
#include "lan_fixture.h"

#include "Local_db/local_db.h"
#include "dialog/global_pay_day_end.h"
#include "escpos_printer/escpos_decode.h"
#include "escpos_printer/escpos_printer.h"
#include "functions/batch_close_log.h"
#include "functions/global_card_log.h"
#include "platform/preference_store.h"
#include "support/diag_counters.h"

#include <QJsonDocument>

namespace {

using Result = GlobalTerminalResult;

// The merchant name sits beside the batch record, as the day-end reads both; the report test later
// looks for "Corner Cafe" on paper to see that this part was kept too.
Result ok(const QJsonObject& batchRecord)
{
    Result r;
    r.success = true;
    r.data = QJsonObject{{"merchantName", "Corner Cafe"}, {"batchRecord", batchRecord}};
    return r;
}

// Only the error text is filled in, and the text picks the path in the tests below: an empty batch
// means already settled, a busy answer is retried, and a missing answer leads to verification.
Result failed(const QString& error)
{
    Result r;
    r.errorMessage = error;
    return r;
}

// Hands out the scripted answers in order and counts the calls. A script that has run out answers
// with a failure instead of taking from an empty list, so an extra call shows up in the counts.
class ScriptedTerminal final : public DayEndTerminal {
public:
    QList<Result> reads;
    QList<Result> eods;
    int readCalls = 0;
    int eodCalls = 0;
    QCoro::Task<Result> batchReport() override
    {
        ++readCalls;
        co_return reads.isEmpty() ? failed("no script") : reads.takeFirst();
    }
    QCoro::Task<Result> endOfDay() override
    {
        ++eodCalls;
        co_return eods.isEmpty() ? failed("no script") : eods.takeFirst();
    }
};

// Answers each question at once, so a run waits only on its own timers, and keeps what was shown
// for the checks afterwards.
class RecordingUi final : public DayEndUi {
public:
    QStringList questions;
    QList<bool> answers; // taken in order; true when none is left
    QStringList statuses;
    QList<std::pair<QString, qint64>> messages;
    bool panelOpen = false;
    // Once true it stays true, so a single question asked over an open panel is still seen after
    // the panel has closed.
    bool panelOpenAtQuestion = false;
    QCoro::Task<bool> confirm(QString title, QString, QString, bool) override
    {
        questions << title;
        panelOpenAtQuestion = panelOpenAtQuestion || panelOpen;
        co_return answers.isEmpty() ? true : answers.takeFirst();
    }
    void openPanel() override { panelOpen = true; }
    void closePanel() override { panelOpen = false; }
    void setStatus(const QString& text) override { statuses << text; }
    void showMessage(const QString& text, std::chrono::milliseconds d) override
    {
        // The duration is kept as a plain millisecond count, so text and time can be compared
        // together as one pair.
        messages << std::pair{text, qint64(d.count())};
    }
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().first; }
};

class DayEndTest : public ReportingTest {
protected:
    // Logged sales decide the POS count and the orphan question, so each test has to start with an
    // empty card log.
    void SetUp() override { kbtest::wait(GlobalCardLog::clear()); }

    void printerUp()
    {
        ASSERT_NE(printer.start(), 0);
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(
            "INSERT INTO printers (id, business_id, name, connection_type, capability_profile, "
            "char_per_line, address, port, path, is_default) VALUES (1, 1, 'Front', 'network', "
            "'ESC-POS', '80mm', '127.0.0.1', ?, '', 1)",
            {QString::number(printer.port())}));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }

    // Runs one close to its end on the fake clock.
    void close()
    {
        // Shared with the coroutine, because the run can still be suspended when this function
        // gives up and returns.
        auto done = std::make_shared<bool>(false);
        runToEnd(ui, terminal, done);
        // Each step gives real sockets up to 3 ms, then moves the fake clock by 500 ms. 600 steps
        // cover 300 s of fake time, enough for the pauses between retries and checks without
        // really waiting for them.
        for (int step = 0; step < 600 && !*done; ++step) {
            kbtest::waitUntil([&] { return *done; }, 3ms);
            kbtest::clock().advance(500ms);
        }
        ASSERT_TRUE(*done);
        // The condition never holds, so this simply runs the event loop for 30 ms and lets work
        // still under way finish before the checks.
        kbtest::waitUntil([] { return false; }, 30ms);
    }
    // The shared pointers are taken by value, so the coroutine keeps its own terminal and screen
    // alive while suspended. The caller drops the returned task; a QCoro task starts at once and
    // carries on without it.
    static QCoro::Task<void> runToEnd(std::shared_ptr<RecordingUi> ui, std::shared_ptr<ScriptedTerminal> t,
                                      std::shared_ptr<bool> done)
    {
        co_await GlobalPayDayEnd::run(ui, t);
        *done = true;
    }

    // The tests take row 0 as the latest close.
    static DbRows closes() { return kbtest::wait(BatchCloseLog::recent()); }
    // Reads the first listed day only. No days, or a day without this counter, both give 0.
    static int closedCount()
    {
        const QList<DiagCounterDay> days = DiagCounters::all();
        return days.isEmpty() ? 0 : days.first().counters.value("batch_closed").toInt();
    }
    static std::optional<QJsonObject> pending() { return kbtest::wait(GlobalPayDayEnd::loadPendingDayEnd()); }
    static void logSales(int n)
    {
        for (int i = 0; i < n; ++i) {
            kbtest::wait(GlobalCardLog::logAttempt("10.00", true, QString::number(i), false, {}));
        }
    }
    // Taken from the fake clock in UTC, so a batch has exactly the age the test asks for whatever
    // the real time is.
    static QString openedAgo(qint64 hours)
    {
        return kbtest::clock().now().toUTC().addSecs(-hours * 3600).toString(Qt::ISODate);
    }
    // Only the last connection is decoded; with no connection the text is empty, and a check for
    // printed words fails.
    QString printed() const
    {
        return printer.connections().isEmpty() ? QString() : escpos::decodeToText(printer.connections().last());
    }

    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    std::shared_ptr<ScriptedTerminal> terminal = std::make_shared<ScriptedTerminal>();
    escpos::EscPosPrinter printer;
};

TEST_F(DayEndTest, AnEmptyBatchWithoutAPendingRecordIsRecordedAsSettledOnTheTerminal)
{
    // One sale is left open in the POS log, to show that the log is closed out even though the
    // terminal has nothing to settle.
    logSales(1);
    terminal->reads = {failed("Batch error: EMPTY BATCH")};
    close();
    EXPECT_EQ(ui->questions, QStringList{"Close batch?"});
    EXPECT_EQ(terminal->eodCalls, 0);
    const DbRows rows = closes();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("settled_by").toString(), "terminal_side");
    EXPECT_EQ(rows[0].value("declined_cnt").toInt(), 0);
    EXPECT_EQ(rows[0].value("orphan_charges").toInt(), 0);
    // -1 stands for "not counted" and differs from 0: one sale was logged, but on this path it is
    // not compared with the terminal.
    EXPECT_EQ(rows[0].value("pos_sale_cnt").toInt(), -1);
    EXPECT_EQ(rows[0].value("printed").toInt(), 0);
    EXPECT_EQ(rows[0].value("settle_ms").toInt(), 0);
    EXPECT_TRUE(kbtest::wait(GlobalCardLog::all()).isEmpty()) << "the card log is closed out";
    // The mark is written while the counter stays at 0, because this run did not close the batch
    // itself.
    EXPECT_TRUE(DiagCounters::readMark("batch_closed").has_value());
    EXPECT_EQ(closedCount(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0], (std::pair{GlobalPayDayEnd::kTerminalSideText, qint64(8000)}));
    EXPECT_FALSE(ui->panelOpen);
    EXPECT_FALSE(GlobalPayDayEnd::running());
}

TEST_F(DayEndTest, ZeroCountsSettleNothingButABatchWithoutCountsIsClosed)
{
    // The count comes as text here. It must still be read as zero and take the same path as an
    // empty batch.
    terminal->reads = {ok({{"saleCnt", "0"}})};
    close();
    EXPECT_EQ(terminal->eodCalls, 0);
    EXPECT_EQ(closes().value(0).value("settled_by").toString(), "terminal_side");

    ui = std::make_shared<RecordingUi>();
    terminal = std::make_shared<ScriptedTerminal>();
    // With no count at all the batch is not known to be empty, so it has to be settled rather than
    // skipped.
    terminal->reads = {ok({{"batchId", "77"}})};
    terminal->eods = {ok({})};
    close();
    EXPECT_EQ(terminal->eodCalls, 1);
    EXPECT_EQ(closes().value(0).value("settled_by").toString(), "direct");
    EXPECT_EQ(ui->lastMessage(), GlobalPayDayEnd::kSettledNotPrintedText);
}

TEST_F(DayEndTest, StatusTextsFollowTheBatchSizeAndItsAge)
{
    // 300 sales is the first size that gets the long warning; 299 still gets the short text. Age
    // alone is enough too: 3 sales opened 27 hours ago also get the warning. No sales are logged
    // here, so the POS count is 0, or -1 where the stale batch is not compared.
    const struct {
        const char* name;
        int sales;
        qint64 openedHoursAgo;
        QString status;
        int posCount;
    } cases[] = {
        {"300 sales", 300, 2, "Closing batch — 300 card sales, settlement can take several minutes. Please wait…", 0},
        {"299 sales", 299, 2, "Closing batch (settling)…", 0},
        {"opened 27 h ago", 3, 27, "Closing batch — 3 card sales, settlement can take several minutes. Please wait…", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui = std::make_shared<RecordingUi>();
        // The first answer confirms the close, the second accepts the unrecorded charges. The
        // stale batch asks only the first question and leaves the second answer unused.
        ui->answers = {true, true};
        terminal = std::make_shared<ScriptedTerminal>();
        terminal->reads = {ok({{"saleCnt", c.sales}, {"openUtcDateTime", openedAgo(c.openedHoursAgo)}})};
        terminal->eods = {ok({})};
        close();
        EXPECT_TRUE(ui->statuses.contains(c.status));
        EXPECT_EQ(closes().value(0).value("pos_sale_cnt").toInt(), c.posCount);
        if (c.posCount < 0) {
            EXPECT_EQ(ui->questions, QStringList{"Close batch?"}) << "no orphan question on a stale batch";
        }
    }
}

TEST_F(DayEndTest, OrphanChargesAreAskedAboutInTheirOwnWords)
{
    // Nothing is logged in the POS, so every terminal sale counts as unrecorded: 1 - 0 gives the
    // singular title, 2 - 0 the plural.
    const struct {
        int terminalSales;
        QString title;
    } cases[] = {{1, "1 card charge not recorded in POS"}, {2, "2 card charges not recorded in POS"}};
    for (const auto& c : cases) {
        ui = std::make_shared<RecordingUi>();
        // Yes to closing, then no to the unrecorded charges: the run must stop before the settle
        // and leave no pending record behind.
        ui->answers = {true, false};
        terminal = std::make_shared<ScriptedTerminal>();
        terminal->reads = {ok({{"saleCnt", c.terminalSales}, {"openUtcDateTime", openedAgo(1)}})};
        close();
        EXPECT_EQ(ui->questions, (QStringList{"Close batch?", c.title}));
        EXPECT_FALSE(ui->panelOpenAtQuestion) << "the panel closes before a question";
        EXPECT_EQ(terminal->eodCalls, 0) << "not settled";
        EXPECT_FALSE(GlobalPayDayEnd::running());
        EXPECT_FALSE(pending().has_value());
    }
}

TEST_F(DayEndTest, BusyRetriesAndLostAnswersEndAsTheirMessagesSay)
{
    // Matches the terminal's count of 5, so no charge counts as unrecorded.
    logSales(5);
    // Three BUSY answers: no verification, the busy text in the message.
    terminal->reads = {ok({{"saleCnt", 5}, {"totalCnt", 5}})};
    terminal->eods = {failed("Terminal is busy. Please try again."), failed("Terminal is busy. Please try again."),
                      failed("Terminal is busy. Please try again.")};
    close();
    EXPECT_EQ(terminal->eodCalls, 3);
    // The one read is the one before the settle. A BUSY answer is not followed by a check of the
    // batch.
    EXPECT_EQ(terminal->readCalls, 1);
    EXPECT_TRUE(ui->lastMessage().startsWith("Could not confirm the batch closed (Terminal is busy. Please try again.)"));
    EXPECT_TRUE(kbtest::logged("[GLOBAL_PAY] day-end: EOD attempt 2 got BUSY — retrying"));
    ASSERT_TRUE(pending().has_value()) << "kept for the next run";
    // The record exists before the outcome is known, but the log has not been closed out yet, so a
    // later run still has that to do.
    EXPECT_FALSE(pending()->value("bookkept").toBool());
    EXPECT_TRUE(closes().isEmpty());

    // A lost answer on a batch with no sales is not verified.
    ui = std::make_shared<RecordingUi>();
    terminal = std::make_shared<ScriptedTerminal>();
    // The total of 2 makes the batch worth closing, while the sale count of 0 leaves the lost
    // answer unchecked, so the read count stays at 1.
    terminal->reads = {ok({{"saleCnt", 0}, {"totalCnt", 2}})};
    terminal->eods = {failed("Terminal did not respond in time. Please retry.")};
    close();
    EXPECT_EQ(terminal->readCalls, 1);
    EXPECT_TRUE(ui->lastMessage().startsWith("Could not confirm the batch closed (Terminal did not respond"));

    // A lost answer verified on the second check.
    printerUp();
    ui = std::make_shared<RecordingUi>();
    terminal = std::make_shared<ScriptedTerminal>();
    // The first answer is the read before the settle, the second is check 1 with the 5 sales still
    // there, and the third is check 2 with the batch emptied. That makes 1 + 2 = 3 reads.
    terminal->reads = {ok({{"saleCnt", 5}, {"totalCnt", 5}}), ok({{"saleCnt", 5}, {"totalCnt", 5}}),
                       ok({{"saleCnt", 0}, {"totalCnt", 0}})};
    terminal->eods = {failed("Terminal did not respond in time. Please retry.")};
    close();
    EXPECT_EQ(terminal->readCalls, 3);
    EXPECT_TRUE(ui->statuses.contains("Checking again (2/3)…"));
    EXPECT_TRUE(kbtest::loggedContaining("settle VERIFIED on check 2."));
    EXPECT_EQ(closes().value(0).value("settled_by").toString(), "verified");
    EXPECT_EQ(ui->lastMessage(), GlobalPayDayEnd::kSettledText);
    // The record is removed once the batch is both confirmed and printed.
    EXPECT_FALSE(pending().has_value());
    EXPECT_TRUE(printed().contains("*** BATCH CLOSED ***"));
}

TEST_F(DayEndTest, AReportThatDidNotPrintIsPrintedByTheNextRunWithoutClosingTheLogAgain)
{
    logSales(2);
    // No printer is set up yet, so the settle succeeds and its report is left over for the next
    // run.
    terminal->reads = {ok({{"saleCnt", 2}, {"totalCnt", 2}, {"saleAmt", "20.00"}})};
    terminal->eods = {ok({})};
    close();
    EXPECT_EQ(ui->lastMessage(), GlobalPayDayEnd::kSettledNotPrintedText);
    ASSERT_TRUE(pending().has_value());
    // The log is closed out and the counter raised even though printing failed. This flag is what
    // keeps the next run from doing either again.
    EXPECT_TRUE(pending()->value("bookkept").toBool());
    EXPECT_EQ(closedCount(), 1);
    EXPECT_EQ(closes().value(0).value("pos_sale_cnt").toInt(), 2);

    logSales(1); // the next batch's first sale stays open
    printerUp();
    ui = std::make_shared<RecordingUi>();
    terminal = std::make_shared<ScriptedTerminal>();
    terminal->reads = {failed("EMPTY BATCH")};
    close();
    EXPECT_EQ(terminal->eodCalls, 0);
    EXPECT_EQ(kbtest::wait(GlobalCardLog::all()).size(), 1) << "not closed out a second time";
    EXPECT_EQ(closedCount(), 1);
    const DbRow row = closes().value(0);
    EXPECT_EQ(row.value("settled_by").toString(), "recovered_pending");
    // The terminal reports an empty batch this time, so the count of 2 can only come from the
    // stored record.
    EXPECT_EQ(row.value("terminal_sale_cnt").toInt(), 2);
    EXPECT_EQ(ui->lastMessage(), "The batch was already settled — the missed day-end report has now been printed.");
    EXPECT_FALSE(pending().has_value());
    EXPECT_TRUE(printed().contains("Corner Cafe"));
}

TEST_F(DayEndTest, APendingRecordOlderThanTwentyHoursIsDropped)
{
    kbtest::wait(GlobalPayDayEnd::savePendingDayEnd(ok({{"saleCnt", 4}}).data, {}, 0, true));
    // 21 hours is past the twenty-hour limit, so the record must not be taken for the batch now
    // found empty.
    kbtest::clock().advance(std::chrono::hours(21));
    terminal->reads = {failed("EMPTY BATCH")};
    close();
    // The stored key itself is gone, not merely passed over, and the run then ends as if no record
    // had existed.
    EXPECT_FALSE(kbtest::prefs().contains(GlobalPayDayEnd::kPendingKey));
    EXPECT_EQ(closes().value(0).value("settled_by").toString(), "terminal_side");
}

TEST_F(DayEndTest, ASecondTapWhileACloseRunsOnlySaysSo)
{
    terminal->reads = {ok({{"saleCnt", 0}, {"totalCnt", 1}})};
    terminal->eods = {ok({})};
    auto done = std::make_shared<bool>(false);
    // The clock is not moved here, so the first run stays suspended on its timers and still counts
    // as running when the second one starts.
    runToEnd(ui, terminal, done);
    kbtest::processEvents();
    ASSERT_TRUE(GlobalPayDayEnd::running());
    auto second = std::make_shared<RecordingUi>();
    // Finishes without any clock step: the second run is turned away before it asks or waits. It
    // is given the same terminal, so the single settle counted at the end covers both runs.
    kbtest::wait(GlobalPayDayEnd::run(second, terminal));
    EXPECT_TRUE(second->questions.isEmpty());
    ASSERT_EQ(second->messages.size(), 1);
    EXPECT_EQ(second->messages[0], (std::pair{GlobalPayDayEnd::kAlreadyRunningText, qint64(4000)}));
    // Up to 100 steps of 500 ms, 50 s of fake time, to let the first run finish undisturbed by the
    // second.
    for (int step = 0; step < 100 && !*done; ++step) {
        kbtest::waitUntil([&] { return *done; }, 3ms);
        kbtest::clock().advance(500ms);
    }
    EXPECT_TRUE(*done);
    EXPECT_EQ(terminal->eodCalls, 1);
}

TEST_F(DayEndTest, ABatchThatCannotBeReadIsEmailedOnce)
{
    startSmtp();
    configure();
    terminal->reads = {failed("Terminal did not respond. Please retry.")};
    close();
    EXPECT_EQ(ui->lastMessage(), "Batch NOT closed — could not read the batch from the terminal (Terminal did "
                                 "not respond. Please retry.).");
    ASSERT_TRUE(waitForMessages(1));
    // A further 100 ms gives a second mail the time to arrive, so the count of 1 below means the
    // report went out once.
    kbtest::waitUntil([] { return false; }, 100ms);
    ASSERT_EQ(smtp().messages().size(), 1);
    const QString body = smtp().messages().first().body;
    EXPECT_TRUE(body.contains("Stage    : GetBatchReport"));
    EXPECT_TRUE(body.contains("Platform : macos"));
    // A batch that could not be read is not recorded as closed in any form.
    EXPECT_TRUE(closes().isEmpty());
}

} // namespace
