// The tender screen's Moneris route against the gateway and books stand-ins: an approved charge
// is in the outbox before its sale is recorded, and a change of a paid order that owes more is a
// new purchase, not a refund.

#include "tender_fixture.h"

#include "functions/moneris_cloud_service.h"
#include "functions/payment_outbox.h"
#include "moneris_gateway/moneris_gateway.h"
#include "platform/secure_store.h"
#include "tab/split_pay_tab.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class TenderMoneris : public tendertest::TenderTest {
protected:
    // The gateway must be listening before its URLs are handed to MonerisCloudService, because
    // they come from the running instance. The settings row, the API token and the switch in the
    // preferences then make Moneris the configured terminal.
    void SetUp() override
    {
        TenderTest::SetUp();
        gateway = std::make_unique<moneris::MonerisGateway>();
        ASSERT_NE(gateway->start(), 0);
        gateway->setDefaultDelayMs(0);
        MonerisCloudService::setGatewayUrls(gateway->terminalUrl(), gateway->terminalUrl());
        run("INSERT INTO moneris_payment_setting (id, mid, store_id, terminal_id) VALUES (1, 'M-1', "
            "'store-5', 'T-100')");
        kbtest::wait(kbtest::secureStore().write(QStringLiteral("moneris_api_token_1"), "mon-token-1"));
        kbtest::wait(kbtest::prefs().setBool("isMonerisEnabled", true));
    }

    // Reverse order of SetUp: the gateway goes first, while what the base prepared still exists.
    void TearDown() override
    {
        gateway.reset();
        TenderTest::TearDown();
    }

    // Reads the action of the first request in the newest envelope. With no envelope it returns an
    // empty string, because last() on an empty list is not allowed, and the comparison then fails
    // cleanly.
    QString lastAction() const
    {
        const QList<QJsonObject> envelopes = gateway->envelopes();
        return envelopes.isEmpty()
                   ? QString()
                   : envelopes.last()["data"].toObject()["request"].toArray().first().toObject()["action"].toString();
    }

    std::unique_ptr<moneris::MonerisGateway> gateway;
};

TEST_F(TenderMoneris, AnApprovedChargeIsInTheOutboxBeforeItsSaleIsRecorded)
{
    // The sale is refused, so the row the charge wrote stays to be seen.
    backend->setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false}}));
    gateway->queueVerdict(moneris::Verdict::approved());
    PayTab* t = cardScreen(10.35);
    auto pay = t->payFunction(false);
    ASSERT_TRUE(drive(pay, 120));
    EXPECT_EQ(lastAction(), "purchase");
    ASSERT_EQ(backend->exchanges("sell").size(), 1);
    const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
    EXPECT_EQ(rows.first().value("amount").toString(), "10.35");
    EXPECT_TRUE(t->noticeText()->text().contains(PayTab::kChargedNotice));
    // The fallback "x" separates a missing key from an empty one: the preference must exist and
    // hold an empty text.
    EXPECT_EQ(kbtest::prefs().getString(MonerisCloudService::kPaymentDataKey).value_or("x"), "");
}

// The preferences describe an order paid earlier through Moneris, with that charge's ids at hand
// for a refund. The 5 owed now must still go out as a purchase.
TEST_F(TenderMoneris, AChangeOfAPaidOrderThatOwesMoreIsAPurchase)
{
    kbtest::wait(kbtest::prefs().setBool("is_already_paid", true));
    kbtest::wait(kbtest::prefs().setString("voidParam",
                                           R"({"terminalType":"Moneris","requestID":"O-1","tranNo":"T-1"})"));
    gateway->queueVerdict(moneris::Verdict::approved());
    PayTab* t = cardScreen(5);
    auto pay = t->payFunction(false);
    ASSERT_TRUE(drive(pay, 120));
    EXPECT_EQ(lastAction(), "purchase");
    EXPECT_EQ(backend->exchanges("sell").size(), 1);
}

// Splits 20.00 evenly in two and pays the first leg by card. The leg keeps its share of 10.00 as
// the amount, and the terminal's "150" becomes a separate tip of 1.50.
TEST_F(TenderMoneris, ASplitLegTakesTheTerminalsTipInCentsAndIsInTheOutboxBeforeItReadsPaid)
{
    moneris::Verdict approved = moneris::Verdict::approved();
    approved.response.insert("tipAmount", "150");
    gateway->queueVerdict(approved);
    auto* split = new SplitPayTab({}, 20.0, 20.0, {"Cash", "Card"});
    window.layout()->addWidget(split);
    // The controls are used only after the screen has finished loading.
    ASSERT_TRUE(kbtest::waitUntil([&] { return split->isReady(); }));
    split->typeChosen("Even");
    // The number of parts has to be set before createPressed, which creates the legs.
    // selectPressed(0) then needs the first leg to exist.
    split->model().splitNumberText = "2";
    split->createPressed();
    split->selectPressed(0);
    split->methodTapped("Card");
    split->cardTypeTapped("Credit");
    auto pay = split->payPressed();
    ASSERT_TRUE(drive(pay, 120));
    EXPECT_EQ(lastAction(), "purchase");
    const QJsonObject leg = split->model().legs[0];
    EXPECT_TRUE(leg["splitPayStatus"].toBool());
    EXPECT_EQ(leg["tip"].toString(), "1.50");
    EXPECT_EQ(leg["amount"].toString(), "10.00");
    EXPECT_EQ(leg["bank_account_number"].toString(), "Moneris");
    const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
    ASSERT_EQ(rows.size(), 1);
    // The outbox row and the leg share one request id, which ties the stored charge to the part of
    // the split it paid.
    EXPECT_EQ(rows.first().value("req_id").toString(), leg["response_id"].toString());
    EXPECT_FALSE(kbtest::prefs().getString("splitData").value_or("").isEmpty());
    // Deletes the screen while the gateway is still running, before TearDown takes it down.
    delete split;
}

} // namespace
