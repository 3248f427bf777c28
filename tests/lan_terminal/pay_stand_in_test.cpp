// The LAN card dialog against the terminal stand-in over loopback, through the product's link:
// the stand-in's sale program and scripts end where the dialog's rules say.

#include "lan_fixture.h"
#include "pay_fixture.h"

#include "functions/global_terminal_link.h"
#include "functions/global_terminal_service.h"
#include "platform/preference_store.h"

#include <QJsonArray>

namespace {

using lanterm::SaleScript;
using S = GlobalPaymentStatusState;

class StandInPayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(terminal.start(), 0);
        dialer = std::make_unique<lantest::LoopbackDialer>(terminal.port());
        lantest::writeTerminalSettings(lantest::kShopAddress, QString::number(terminal.port()));
    }
    void TearDown() override
    {
        if (state) {
            state->dispose();
            kbtest::clock().advance(1s);
        }
        state.reset();
        kbtest::wait(GlobalTerminalLink::drop());
        GlobalPaymentStatusState::resetReceiptProbe();
        kbtest::processEvents();
    }
    void pay(const QString& amount)
    {
        GlobalPayInputs in = paytest::saleInputs(amount);
        in.ipAddress = lantest::kShopAddress;
        in.port = QString::number(terminal.port());
        state = std::make_unique<GlobalPaymentStatusState>(in);
        QObject::connect(state.get(), &GlobalPaymentStatusState::closed, state.get(),
                         [this](const QVariant& v) { closedWith = v; });
        state->start();
    }
    // Runs the sockets and the fake clock in small steps until `done` holds.
    bool runUntil(const std::function<bool()>& done, int steps = 200)
    {
        for (int i = 0; i < steps && !done(); ++i) {
            kbtest::waitUntil(done, 10ms);
            kbtest::clock().advance(50ms);
        }
        return done();
    }
    QJsonObject lastSaleParams() const
    {
        const auto sales = terminal.framesOf("MSG", "Sale");
        return sales.isEmpty() ? QJsonObject()
                               : sales.last().message["data"].toObject()["data"].toObject()["params"].toObject();
    }

    lanterm::LanTerminal terminal;
    std::unique_ptr<lantest::LoopbackDialer> dialer;
    std::unique_ptr<GlobalPaymentStatusState> state;
    QVariant closedWith;
};

TEST_F(StandInPayTest, TheProgramApprovesDeclinesPointFiftyOneAndIgnoresPointFiftyThree)
{
    pay("12.00");
    ASSERT_TRUE(runUntil([&] { return closedWith.isValid(); }));
    EXPECT_EQ(closedWith, QVariant(true));
    EXPECT_EQ(terminal.framesOf("ACK").size(), 1) << "one ACK releases the terminal";
    EXPECT_TRUE(kbtest::prefs().getString(S::kPaymentDataKey).value_or("").contains("VISA"));

    closedWith = QVariant();
    pay("12.51");
    ASSERT_TRUE(runUntil([&] { return state->declined(); }));
    EXPECT_EQ(state->declineText(), "DECLINED");

    pay("12.53");
    ASSERT_TRUE(runUntil([&] { return state->acked(); }));
    kbtest::clock().advance(120s);
    EXPECT_EQ(state->message(), S::kNoClearResponseText);
    EXPECT_TRUE(state->lateGraceRunning());
    ASSERT_EQ(terminal.chargedSales().size(), 1);
    EXPECT_EQ(terminal.chargedSales()[0]["requestId"].toString(), "123456789");
}

TEST_F(StandInPayTest, TheScriptsEndWhereTheDialogsRulesSay)
{
    const struct {
        const char* name;
        QList<SaleScript::Kind> scripts;
        QVariant closed;     // the value closed with, or none while it stays open
        bool declined;
        bool inDoubt;
        int sales;           // Sale requests the stand-in received
    } cases[] = {
        {"busy then ready", {SaleScript::Kind::BusyThenReady}, true, false, false, 2},
        {"receipt field rejected", {SaleScript::Kind::RejectReceiptField}, true, false, false, 2},
        {"another request id first", {SaleScript::Kind::OtherRequestId}, true, false, false, 1},
        {"duplicate of an unbooked charge", {SaleScript::Kind::Duplicate}, true, false, false, 1},
        {"host approval inside a failure", {SaleScript::Kind::HostApprovedInFailure}, {}, false, true, 1},
        {"unreadable", {SaleScript::Kind::Unreadable}, {}, false, true, 1},
        {"explicit decline", {SaleScript::Kind::Decline}, {}, true, false, 1},
        {"dropped link after the ACK", {SaleScript::Kind::Drop}, true, false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.clearRecord();
        for (SaleScript::Kind k : c.scripts) {
            terminal.queueSale(k);
        }
        closedWith = QVariant();
        pay("20.00");
        const bool ended = runUntil([&] {
            return closedWith.isValid() || state->declined() || (state->handled() && !state->message().isEmpty());
        });
        ASSERT_TRUE(ended);
        EXPECT_EQ(closedWith, c.closed);
        EXPECT_EQ(state->declined(), c.declined);
        EXPECT_EQ(state->outcomeInDoubt(), c.inDoubt);
        EXPECT_EQ(terminal.framesOf("MSG", "Sale").size(), c.sales);
        if (QString(c.name) == "receipt field rejected") {
            EXPECT_FALSE(lastSaleParams().contains("preDefinedReceipt"));
        }
        state->dispose();
        kbtest::clock().advance(1s);
        state.reset();
        kbtest::processEvents();
    }
}

TEST_F(StandInPayTest, ACancelThatCameTooLateEndsInTheApprovalWhichTheBatchNames)
{
    lanterm::CommandScript batch;
    batch.parts = lanterm::LanTerminal::batchReportParts(0, 1);
    terminal.setScript("GetBatchReport", batch);
    terminal.queueSale(SaleScript::Kind::SilentAfterAck);
    terminal.setCancelAnswer(lanterm::CancelAnswer::TooLate);
    pay("20.00");
    ASSERT_TRUE(runUntil([&] { return state->acked(); }));
    // The cashier cancels too late: the card was read, and the stand-in's approval follows.
    state->userCancelSale();
    ASSERT_TRUE(runUntil([&] { return closedWith.isValid(); }));
    EXPECT_EQ(closedWith, QVariant(true));
    ASSERT_EQ(terminal.chargedSales().size(), 1);

    // The batch now names the charge with its request id, so a later check would find it.
    const GlobalTerminalResult report = kbtest::wait(GlobalTerminalService::getBatchReport());
    ASSERT_TRUE(report.success);
    const QJsonArray details = report.data["batchRecord"].toObject()["batchDetailRecords"].toArray();
    ASSERT_FALSE(details.isEmpty());
    EXPECT_EQ(details.last().toObject()["requestId"].toString(), "123456789");
}

TEST_F(StandInPayTest, RefundAnswersEndAsTheRefundRoadSays)
{
    const struct {
        const char* name;
        lanterm::RefundAnswer answer;
        QVariant closed;
        bool declined;
        QString message;
    } cases[] = {
        {"approved", lanterm::RefundAnswer::Approve, true, false, ""},
        {"declined", lanterm::RefundAnswer::Decline, {}, true, ""},
        {"failed", lanterm::RefundAnswer::Failed, {}, false, "Refund not allowed! Please Try Again.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.clearRecord();
        terminal.setRefundAnswer(c.answer);
        GlobalPayInputs in = paytest::saleInputs("-12.50");
        in.isReturn = true;
        in.ipAddress = lantest::kShopAddress;
        in.port = QString::number(terminal.port());
        closedWith = QVariant();
        state = std::make_unique<GlobalPaymentStatusState>(in);
        QObject::connect(state.get(), &GlobalPaymentStatusState::closed, state.get(),
                         [this](const QVariant& v) { closedWith = v; });
        state->start();
        ASSERT_TRUE(runUntil([&] {
            return closedWith.isValid() || state->declined() || !state->message().isEmpty();
        }));
        EXPECT_EQ(closedWith, c.closed);
        EXPECT_EQ(state->declined(), c.declined);
        EXPECT_EQ(state->message(), c.message);
        const auto refunds = terminal.framesOf("MSG", "Refund");
        ASSERT_EQ(refunds.size(), 1);
        EXPECT_EQ(refunds[0].message["data"].toObject()["data"].toObject()["transaction"].toObject()["totalAmount"]
                      .toString(),
                  "12.50");
        state->dispose();
        kbtest::clock().advance(1s);
        state.reset();
        kbtest::processEvents();
    }
}

} // namespace
