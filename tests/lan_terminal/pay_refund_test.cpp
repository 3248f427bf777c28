// The LAN card dialog paying money back: the refund request and its inputs, the refund's own
// handling of the terminal's frames, and a refund whose verdict never arrived.

#include "pay_fixture.h"

#include "dialog/global_pay_dialog.h"
#include "functions/global_card_log.h"
#include "functions/payment_outbox.h"
#include "platform/preference_store.h"

#include <QFile>

namespace {

using namespace paytest;
using S = GlobalPaymentStatusState;

GlobalPayInputs refundInputs(const QString& amount = "-12.50")
{
    GlobalPayInputs in = saleInputs(amount);
    in.isReturn = true;
    in.requestId = "123.0";
    return in;
}

class RefundTest : public PayTest {
protected:
    void SetUp() override { kbtest::wait(GlobalCardLog::clear()); }
    QJsonObject lastRefund() const
    {
        QJsonObject last;
        for (const QJsonObject& m : term->messages()) {
            if (m.value("data").toObject().value("command").toString() == "Refund") {
                last = m;
            }
        }
        return last;
    }
    QString sentField(const char* group, const char* key) const
    {
        return lastRefund()["data"].toObject()["data"].toObject()[group].toObject()[key].toString();
    }
    static Answer refundAnswer(const QString& requestId = "123")
    {
        Answer a = approval("12.50");
        a.requestId = requestId;
        a.payment.remove("transactionType");
        return a;
    }
    static std::optional<CardLogEntry> lastLogged() { return kbtest::wait(GlobalCardLog::last()); }
};

TEST_F(RefundTest, TheRequestCarriesItsGoldenLayoutAndTheRefundsInputs)
{
    start(refundInputs());
    ASSERT_EQ(term->count("Refund"), 1);
    QFile f(kbtest::testDataPath("lan_terminal/data/refund.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(term->sent.first().toStdString(), f.readAll().toStdString()) << "blank after the colons of some keys only";

    const struct {
        const char* name;
        std::function<void()> prefs;
        QString amount;
        QString clerk;
        QString total;
        QString invoice;
    } cases[] = {
        {"no waiter, no user, no voidParam", [] {}, "-12.50", "0", "12.50", ""},
        {"a positive amount is sent as it is", [] {}, "7.25", "0", "7.25", ""},
        {"signed-in user and a numeric invoice",
         [] {
             kbtest::wait(kbtest::prefs().setInt("logged_user_id", 31));
             kbtest::wait(kbtest::prefs().setString("voidParam", R"({"sellInvoiceNo":40017})"));
         },
         "-3.00", "31", "3.00", "40017"},
        {"the selected waiter wins, an empty voidParam",
         [] {
             kbtest::wait(kbtest::prefs().setInt("logged_user_id", 31));
             kbtest::wait(kbtest::prefs().setInt("selected_waiter_id", 5));
             kbtest::wait(kbtest::prefs().setString("voidParam", ""));
         },
         "-3.00", "5", "3.00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        kbtest::wait(kbtest::prefs().clear());
        term = std::make_shared<FakeTerminal>();
        c.prefs();
        start(refundInputs(c.amount));
        ASSERT_EQ(term->count("Refund"), 1);
        EXPECT_EQ(lastRefund()["data"].toObject()["requestId"].toString(), "123.0");
        EXPECT_EQ(sentField("params", "clerkId"), c.clerk);
        EXPECT_EQ(sentField("transaction", "totalAmount"), c.total);
        EXPECT_EQ(sentField("transaction", "invoiceNbr"), c.invoice);
        EXPECT_EQ(state->clerkId(), c.clerk);
    }
}

TEST_F(RefundTest, BusyOnlyEndsTheIdleWaitAndARetriedRefundTakesTheNewAck)
{
    start(refundInputs());
    term->bare("BUSY");
    EXPECT_EQ(state->idleSource(), "BUSY");
    EXPECT_EQ(state->busyAttempts(), 0) << "no BUSY wait for a refund";
    EXPECT_EQ(term->count("Refund"), 1);
    advance(4s); // the ACK guard decides: a new connection and the same refund
    advance(1500ms);
    ASSERT_EQ(term->count("Refund"), 2);
    EXPECT_EQ(term->drops, 1);

    term->bare("ACK");
    EXPECT_TRUE(state->acked());
    state->retryPayment();
    advance(800ms); // the acknowledged attempt is released first
    ASSERT_EQ(term->count("Refund"), 3);
    EXPECT_FALSE(state->acked());
    term->bare("ACK");
    EXPECT_TRUE(state->acked()) << "the new attempt's ACK counts";
    advance(4s);
    EXPECT_EQ(term->count("Refund"), 3) << "the ACK guard stood down";
    EXPECT_TRUE(state->message().isEmpty());
}

TEST_F(RefundTest, ASocketErrorLosesTheRefundWithoutAReconnect)
{
    start(refundInputs());
    term->error("reset by peer");
    EXPECT_EQ(state->message(), S::kConnectionLostText);
    EXPECT_FALSE(state->outcomeInDoubt()) << "not sent past the ACK: nothing can have been paid";
    advance(2s);
    EXPECT_EQ(term->ensureCalls, 1);
    EXPECT_EQ(term->count("Refund"), 1);
}

TEST_F(RefundTest, AnApprovedRefundWritesBothEntriesButNoOutboxRowAndClosesTrue)
{
    start(refundInputs());
    term->bare("ACK");
    term->send(refundAnswer("123").frame()); // names the clean id of a refund sent under "123.0"
    ASSERT_TRUE(waitAcks(1));
    EXPECT_EQ(state->resultMsg(), "Approved");
    term->bare("READY");
    settle();
    advance(300ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return closedWith.isValid(); }));
    EXPECT_EQ(closedWith, QVariant(true));
    EXPECT_TRUE(kbtest::prefs().getString(S::kPaymentDataKey).value_or("").contains("******"));
    EXPECT_TRUE(kbtest::prefs().getString(S::kPrintDataKey).value_or("").contains(R"("hostResponse":"APPROVED")"));
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::pending()).isEmpty());
    const auto logged = lastLogged();
    ASSERT_TRUE(logged.has_value());
    EXPECT_EQ(logged->value("status").toString(), "APPROVED");
    EXPECT_EQ(logged->value("transactionType").toString(), "Refund");
}

TEST_F(RefundTest, FailedAnswersDeclineResendOrEndWithTheTerminalsText)
{
    start(refundInputs());
    term->bare("ACK");
    Answer rejected = refundAnswer("123.0");
    rejected.result = "Failed";
    rejected.errorMessage = "UNKNOWN FIELD: preDefinedReceipt";
    rejected.host = {};
    term->send(rejected.frame());
    ASSERT_TRUE(waitAcks(1));
    term->bare("READY");
    ASSERT_TRUE(kbtest::waitUntil([&] { return term->count("Refund") == 2; }));
    EXPECT_EQ(sentField("params", "preDefinedReceipt"), "") << "built again without the field";
    EXPECT_EQ(sentField("transaction", "totalAmount"), "12.50");

    term->bare("ACK");
    Answer failed = refundAnswer();
    failed.result = "Failed";
    failed.errorMessage = "Card not supported";
    failed.host = QJsonObject{{"responseCode", "00"}};
    term->send(failed.frame());
    EXPECT_EQ(state->message(), "Card not supported! Please Try Again..");
    EXPECT_FALSE(state->declined());

    TearDown();
    term = std::make_shared<FakeTerminal>();
    start(refundInputs());
    term->bare("ACK");
    Answer declined = refundAnswer();
    declined.result = "Failed";
    declined.host = QJsonObject{{"responseText", "DECLINED"}, {"responseCode", "05"}};
    term->send(declined.frame());
    ASSERT_TRUE(waitAcks(1));
    term->bare("READY");
    ASSERT_TRUE(kbtest::waitUntil([&] { return state->declined(); }));
    EXPECT_EQ(state->resultMsg(), "Transaction Declined");
}

TEST_F(RefundTest, AVerdictLostAfterTheAckLeavesTheRefundInDoubtWithOnlyClose)
{
    start(refundInputs());
    term->bare("ACK");
    advance(120s);
    EXPECT_EQ(state->message(), S::kNoClearResponseText);
    EXPECT_TRUE(state->lateGraceRunning());
    advance(30s);
    advance(800ms); // the terminal is released first
    EXPECT_TRUE(state->outcomeInDoubt());
    EXPECT_TRUE(state->safeRetryHidden());
    EXPECT_EQ(term->count("Refund"), 1) << "never sent again";
    ASSERT_TRUE(kbtest::waitUntil([] {
        const auto last = lastLogged();
        return last && last->value("status").toString() == "UNKNOWN";
    }));

    TearDown();
    term = std::make_shared<FakeTerminal>();
    auto* view = new GlobalPaymentStatus(refundInputs(), std::make_unique<FakeConnector>(term));
    kbtest::processEvents();
    term->bare("ACK");
    term->error("reset by peer");
    EXPECT_EQ(view->state()->message(), S::kConnectionLostText);
    EXPECT_TRUE(view->failureView());
    EXPECT_TRUE(view->shownTexts().contains("PAYMENT NOT COMPLETED"));
    EXPECT_EQ(view->buttonLabels(), QStringList{"Close — Keep Order"});
    EXPECT_EQ(term->ensureCalls, 1);
    delete view;
    advance(1s);
}

} // namespace
