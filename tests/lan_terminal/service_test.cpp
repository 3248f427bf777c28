// The terminal's service commands against the stand-in: queueing, multi-part replies, the
// finishing rules, BUSY, silence and the cap, refused connections and missing settings.

#include "lan_fixture.h"

#include "database_helper/local_db_engine.h"
#include "functions/global_terminal_link.h"
#include "functions/global_terminal_service.h"
#include "functions/terminal_plus.h"
#include "platform/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using lanterm::CommandScript;
using Result = GlobalTerminalResult;

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(terminal.start(), 0);
        dialer = std::make_unique<lantest::LoopbackDialer>(terminal.port());
        lantest::writeTerminalSettings(lantest::kShopAddress, QString::number(8600));
        // The number of open connections is sampled at each frame, so an overlap of two commands
        // shows up in maxOpen. With guard as the context object, the connection ends when guard is
        // destroyed, which happens before the terminal goes because members are destroyed in
        // reverse order.
        QObject::connect(&terminal, &lanterm::LanTerminal::frameReceived, &guard,
                         [this](const lanterm::ReceivedFrame&) {
                             maxOpen = std::max(maxOpen, terminal.openConnections());
                         });
    }

    // Events still queued are handled while the terminal and dialer exist.
    void TearDown() override { kbtest::processEvents(); }

    static lantest::Running<Result> batchReport()
    {
        return lantest::startTask(GlobalTerminalService::getBatchReport());
    }

    int acksFromTill() const { return static_cast<int>(terminal.framesOf("ACK").size()); }
    int cancels() const
    {
        return static_cast<int>(terminal.framesOf("MSG", "CancelTransaction").size());
    }

    // Lets the sockets work for a moment of real time without moving the fake clock.
    static void settle() { kbtest::waitUntil([] { return false; }, 60ms); }

    // Reads the numbers in the order the merged report holds them, so a comparison checks both
    // order and completeness. A missing record list gives an empty result.
    static QList<int> recordNumbers(const Result& r)
    {
        QList<int> out;
        const QJsonArray list =
            r.data.value("batchRecord").toObject().value("batchDetailRecords").toArray();
        for (const QJsonValue& v : list) {
            out << v.toObject().value("transactionNumber").toString().toInt();
        }
        return out;
    }

    // Builds a successful reply around the payload, which sits in a second "data" object beside
    // cmdResult. The frame can be pushed at a moment the test picks, outside any script.
    static QByteArray partFrame(const QJsonObject& payload)
    {
        return lanterm::LanTerminal::frameOf(
            QJsonObject{{"message", "MSG"},
                        {"data", QJsonObject{{"cmdResult", QJsonObject{{"result", "Success"}}},
                                             {"data", payload}}}},
            {});
    }

    lanterm::LanTerminal terminal;
    std::unique_ptr<lantest::LoopbackDialer> dialer;
    QObject guard;
    int maxOpen = 0;
};

TEST_F(ServiceTest, TwoCommandsAtOnceRunOneAfterTheOther)
{
    auto first = batchReport();
    // The second command is started before the first has been waited for, so it has to queue.
    auto second = lantest::startTask(GlobalTerminalService::restartApp());
    ASSERT_TRUE(kbtest::waitUntil([&] { return first.done() && second.done(); }));
    EXPECT_TRUE(first.value().success);
    EXPECT_TRUE(second.value().success);
    const QList<lanterm::ReceivedFrame> commands = terminal.framesOf("MSG");
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0].message.value("data").toObject().value("command").toString(),
              "GetBatchReport");
    EXPECT_EQ(commands[1].message.value("data").toObject().value("command").toString(), "Restart");
    // Connection numbers 1 and 2 show that the second command dialled anew and did not reuse the
    // first one's socket.
    EXPECT_EQ(commands[0].connection, 1);
    EXPECT_EQ(commands[1].connection, 2);
    EXPECT_EQ(maxOpen, 1); // the second opened only once the first had let go
    // After the last command neither an open link nor the exclusive hold on it may remain, or
    // later users of the link would be kept out.
    EXPECT_FALSE(GlobalTerminalLink::isLive());
    EXPECT_FALSE(GlobalTerminalLink::isExclusive());
}

TEST_F(ServiceTest, ABatchReportInThreePartsIsMergedInOrder)
{
    CommandScript script;
    // Nine records are spread over three parts, so the expected list of 1 to 9 needs every part,
    // merged in the order it arrived.
    script.parts = lanterm::LanTerminal::batchReportParts(9, 3);
    terminal.setScript("GetBatchReport", script);
    auto r = batchReport();
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    ASSERT_TRUE(r.value().success) << r.value().errorMessage.value_or("").toStdString();
    EXPECT_EQ(recordNumbers(r.value()), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const QJsonObject record = r.value().data.value("batchRecord").toObject();
    EXPECT_EQ(record.value("batchTransactions").toArray().size(), 3);
    EXPECT_EQ(record.value("totalCnt").toInt(), 3); // the first part's summary
    EXPECT_EQ(r.value().data.value("merchantName").toString(), QStringLiteral("Café Dirar ☕"));
    // Each part gets its own ACK: three parts, three ACKs.
    EXPECT_EQ(acksFromTill(), 3);
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_TERMINAL] GetBatchReport part at "));
    EXPECT_TRUE(kbtest::loggedContaining("more=0 totalRecords=9"));
}

TEST_F(ServiceTest, LowerCaseMoreMarkerCountsAndCharactersCutBetweenChunksArriveWhole)
{
    CommandScript script;
    script.parts = lanterm::LanTerminal::batchReportParts(2, 2);
    // The key that announces further parts is sent in lower case here. If it were not recognised,
    // the first part would pass for the whole report and record 2 would be lost.
    script.moreKey = "multiplemessage";
    terminal.setScript("GetBatchReport", script);
    terminal.style().lineLayout = true;
    terminal.style().etx = false;
    // In UTF-8 "é" takes two bytes and "☕" three, so decoding each chunk by itself would damage a
    // character that is cut in two.
    terminal.style().pieceBytes = 97; // cuts fall inside "é" and "☕" on the way
    auto r = batchReport();
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }, 20s));
    ASSERT_TRUE(r.value().success) << r.value().errorMessage.value_or("").toStdString();
    EXPECT_EQ(recordNumbers(r.value()), (QList<int>{1, 2}));
    EXPECT_EQ(r.value().data.value("merchantName").toString(), QStringLiteral("Café Dirar ☕"));
    const QJsonArray details =
        r.value().data.value("batchRecord").toObject().value("batchDetailRecords").toArray();
    EXPECT_EQ(details[1].toObject().value("posReference").toString(), QStringLiteral("Café order 2"));
}

TEST_F(ServiceTest, AReplyWithoutReadyFinishesThreeSecondsLater)
{
    CommandScript script;
    // The terminal sends its reply and then no READY, which leaves the three-second timer as the
    // only way to finish.
    script.after = CommandScript::After::Nothing;
    terminal.setScript("Restart", script);
    auto r = lantest::startTask(GlobalTerminalService::restartApp());
    // The ACK shows that the reply has been read. Advancing the clock before that could pass the
    // time by before the timer is set.
    ASSERT_TRUE(kbtest::waitUntil([&] { return acksFromTill() == 1; }));
    settle();
    // One millisecond short of 3,000 the task must still be running; settle() gives a too early
    // finish the real time it needs to show.
    kbtest::clock().advance(2'999ms);
    settle();
    EXPECT_FALSE(r.done());
    kbtest::clock().advance(1ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_TRUE(r.value().success);
}

TEST_F(ServiceTest, AFailedReplyEndsWithTheTerminalsText)
{
    CommandScript script;
    script.kind = CommandScript::Kind::Failed;
    script.errorMessage = "EMPTY BATCH";
    terminal.setScript("GetBatchReport", script);
    auto r = batchReport();
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_FALSE(r.value().success);
    EXPECT_EQ(r.value().errorMessage, "EMPTY BATCH");
    EXPECT_TRUE(r.value().data.isEmpty());
    // A failed reply is acknowledged like a successful one.
    EXPECT_EQ(acksFromTill(), 1);
}

TEST_F(ServiceTest, BusyEndsAtOnceWithoutACancel)
{
    CommandScript script;
    script.kind = CommandScript::Kind::Busy;
    terminal.setScript("GetBatchReport", script);
    auto r = batchReport();
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_EQ(r.value().errorMessage, GlobalTerminalService::kBusy);
    // Proving that nothing was sent takes some waiting: a cancel still on its way would be missed
    // if the count were taken at once.
    settle();
    EXPECT_EQ(cancels(), 0);
    EXPECT_EQ(terminal.connectionCount(), 1); // not retried
}

TEST_F(ServiceTest, ReadyAloneDoesNothingAndSilenceIsCancelled)
{
    CommandScript script;
    script.kind = CommandScript::Kind::Silence;
    terminal.setScript("GetBatchReport", script);
    auto r = batchReport();
    ASSERT_TRUE(kbtest::waitUntil([&] { return terminal.framesOf("MSG").size() == 1; }));
    // READY ends a command only after a reply. Here no reply has come, so the command must go on
    // waiting.
    terminal.push(lanterm::LanTerminal::frameOf(QJsonObject{{"message", "READY"}, {"data", ""}}, {}));
    settle();
    EXPECT_FALSE(r.done());

    // The silence limit is 90 s: nothing is cancelled at 89,999 ms, and the next millisecond sends
    // the cancel.
    kbtest::clock().advance(89'999ms);
    settle();
    EXPECT_EQ(cancels(), 0);
    kbtest::clock().advance(1ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return cancels() == 1; }));
    const QJsonObject cancel = terminal.framesOf("MSG", "CancelTransaction")[0].message;
    EXPECT_EQ(cancel.value("data").toObject().value("EcrId").toString(), "7");
    // The whole inner object is compared, so any additional parameter in the cancel would fail the
    // test.
    EXPECT_EQ(cancel.value("data").toObject().value("data").toObject(),
              (QJsonObject{{"params", QJsonObject{{"displayOption", "1"}}}}));
    // After the cancel the task stays open for another 1,500 ms before it reports the silence, so
    // the result comes 91.5 s after the start.
    kbtest::clock().advance(1'499ms);
    settle();
    EXPECT_FALSE(r.done());
    kbtest::clock().advance(1ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_EQ(r.value().errorMessage, GlobalTerminalService::kIdle);
    EXPECT_TRUE(kbtest::loggedContaining(
        "[GLOBAL_TERMINAL] GetBatchReport aborting at 90000ms — CancelTransaction sent to release "
        "the terminal"));
    EXPECT_EQ(cancels(), 1);
    EXPECT_EQ(terminal.connectionCount(), 1);
}

TEST_F(ServiceTest, ASilentBatchCloseIsNeverCancelled)
{
    CommandScript script;
    script.kind = CommandScript::Kind::Silence;
    terminal.setScript("EODProcessing", script);
    // The last argument is the silence limit in seconds: with no reply the command ends at 150 s
    // with the idle text, before the 300 is reached.
    auto r = lantest::startTask(GlobalTerminalService::run("EODProcessing", 300, 150));
    ASSERT_TRUE(kbtest::waitUntil([&] { return terminal.framesOf("MSG").size() == 1; }));
    kbtest::clock().advance(150s);
    // The task finishes without any further clock time. The 1,500 ms wait seen with other commands
    // follows a cancel, and a batch close sends none.
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_EQ(r.value().errorMessage, GlobalTerminalService::kIdle);
    settle();
    EXPECT_EQ(cancels(), 0);
}

TEST_F(ServiceTest, AChattyTerminalIsCutAtTheCap)
{
    CommandScript script;
    script.kind = CommandScript::Kind::Silence;
    terminal.setScript("GetBatchReport", script);
    auto r = batchReport();
    ASSERT_TRUE(kbtest::waitUntil([&] { return terminal.framesOf("MSG").size() == 1; }));
    QJsonObject more = lanterm::LanTerminal::batchReport(1, 1);
    // The marker says that more parts follow, so these replies keep the command open and restart
    // the silence limit.
    more.insert("multipleMessage", "1");
    // Parts arrive at 60 s and 120 s. Without them the 90 s silence limit would end the command;
    // after the second it would next fall due at 210 s, so the cap at 180 s comes first.
    for (int i = 1; i <= 2; ++i) {
        kbtest::clock().advance(60s);
        terminal.push(partFrame(more));
        ASSERT_TRUE(kbtest::waitUntil([&] { return acksFromTill() == i; })); // idle re-armed
    }
    kbtest::clock().advance(60s); // 180 s: the cap
    ASSERT_TRUE(kbtest::waitUntil([&] { return cancels() == 1; }));
    // Reaching the cap also sends a cancel and waits 1,500 ms before the result is given.
    kbtest::clock().advance(1'500ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_EQ(r.value().errorMessage, GlobalTerminalService::kCapped);
}

TEST_F(ServiceTest, ARefusedShopAddressIsTriedTwice700msApart)
{
    lanterm::LanTerminal closed;
    const quint16 closedPort = closed.start();
    closed.stop();
    dialer = std::make_unique<lantest::LoopbackDialer>(closedPort);
    auto r = batchReport();
    // Both conditions are needed: the first dial has been made and the 700 ms retry timer is set.
    // Advancing earlier would move the clock before the timer existed.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return dialer->dialTimes().size() == 1 && kbtest::clock().untilNextDue() == 700ms;
    }));
    kbtest::clock().advance(700ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_EQ(r.value().errorMessage, GlobalTerminalService::kRefused);
    ASSERT_EQ(dialer->dialTimes().size(), 2);
    EXPECT_EQ(dialer->dialTimes()[1] - dialer->dialTimes()[0], 700);
}

TEST_F(ServiceTest, ARefusedLoopbackAddressIsTriedOnceWithTheTerminalPlusText)
{
    lanterm::LanTerminal closed;
    const quint16 closedPort = closed.start();
    closed.stop();
    // With a loopback address and Terminal+ mode off, a refusal points to wrong settings, so its
    // text differs from the one for a shop address.
    lantest::writeTerminalSettings("127.0.0.1", QString::number(closedPort));
    auto r = batchReport();
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_EQ(r.value().errorMessage, TerminalPlus::kMisconfiguredText);
    EXPECT_EQ(dialer->dialTimes().size(), 1);
    // Five seconds is well beyond the 700 ms retry delay, so a second attempt would have been
    // dialled by now.
    kbtest::clock().advance(5s);
    settle();
    EXPECT_EQ(dialer->dialTimes().size(), 1);
}

TEST_F(ServiceTest, NoAddressOrPortMeansNotConfiguredAndNoSocket)
{
    // An address without a port and a port without an address are each enough to stop the command
    // before it dials.
    for (const auto& [ip, port] : {std::pair<QString, QString>{QString(), "8600"},
                                   std::pair<QString, QString>{"10.0.0.5", QString()}}) {
        lantest::writeTerminalSettings(ip, port);
        auto r = batchReport();
        ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
        EXPECT_EQ(r.value().errorMessage, GlobalTerminalService::kNotConfigured);
    }
    EXPECT_TRUE(dialer->dialTimes().isEmpty());
    EXPECT_EQ(terminal.connectionCount(), 0);
}

TEST_F(ServiceTest, LanPathIsOnWithSettingsAndTheAnswerIsKeptFor30s)
{
    PreferenceStore& prefs = kbtest::prefs();
    kbtest::wait(prefs.setBool(GlobalTerminalService::kEnabledKey, true));
    // SetUp() has already stored terminal settings, so the row is deleted to test the switch with
    // no settings at all.
    const auto cleared =
        kbtest::wait(LocalDbEngine().updateTable("DELETE FROM global_payment_setting", {}));
    ASSERT_TRUE(cleared.ok());
    EXPECT_FALSE(kbtest::wait(GlobalTerminalService::isEnabled())); // no row

    // The "off" answer just given is kept as well; without clearing it, the next check would
    // return it and not look at the new settings.
    GlobalTerminalService::clearEnabledCache();
    lantest::writeTerminalSettings("10.0.0.5", QString());
    EXPECT_FALSE(kbtest::wait(GlobalTerminalService::isEnabled())); // no port

    GlobalTerminalService::clearEnabledCache();
    lantest::writeTerminalSettings("10.0.0.5", "8600");
    EXPECT_TRUE(kbtest::wait(GlobalTerminalService::isEnabled()));

    // Both the settings and the switch now say "off", so a "yes" can come only from the kept
    // answer. It holds at 29,999 ms and is read afresh at 30,000 ms.
    lantest::writeTerminalSettings(QString(), QString());
    kbtest::wait(prefs.setBool(GlobalTerminalService::kEnabledKey, false));
    kbtest::clock().advance(29'999ms);
    EXPECT_TRUE(kbtest::wait(GlobalTerminalService::isEnabled())); // nothing read within 30 s
    kbtest::clock().advance(1ms);
    EXPECT_FALSE(kbtest::wait(GlobalTerminalService::isEnabled()));
}

} // namespace
