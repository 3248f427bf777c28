// The LAN card dialog's screen: the waiting texts, the failure view and its buttons, and a dialog
// that only its own buttons close.

#include "pay_fixture.h"

#include "dialog/global_pay_dialog.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QTest>

namespace {

using namespace paytest;
using S = GlobalPaymentStatusState;

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(900, 700);
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
        dialog = new GlobalPaymentStatus(saleInputs(), std::make_unique<FakeConnector>(term));
        ModalOptions options; // a caller that forgot to make it non-dismissible
        options.dismissible = true;
        route = OverlayLayer::attach(&host)->push(new ResponsiveDialog(dialog, GlobalPaymentStatus::kTitle), options);
        kbtest::processEvents();
    }
    void TearDown() override
    {
        if (route) {
            route->pop();
        }
        kbtest::clock().advance(1s);
        kbtest::processEvents();
        GlobalPaymentStatusState::resetReceiptProbe();
    }
    void advance(std::chrono::milliseconds ms)
    {
        kbtest::clock().advance(ms);
        kbtest::processEvents();
    }
    QStringList texts() const { return dialog->shownTexts(); }
    bool shows(const QString& text) const { return texts().contains(text); }
    bool showsPart(const QString& part) const
    {
        for (const QString& t : texts()) {
            if (t.contains(part)) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<FakeTerminal> term = std::make_shared<FakeTerminal>();
    QWidget host;
    QPointer<GlobalPaymentStatus> dialog;
    QPointer<ModalRoute> route;
};

TEST_F(ScreenTest, TheWaitingAdviceAndTimeFollowTheExchange)
{
    EXPECT_TRUE(shows("Sending $10.00 to the terminal…"));
    EXPECT_FALSE(showsPart("Waiting"));
    EXPECT_EQ(dialog->buttonLabels(), QStringList{"Cancel — Card Not Tapped Yet"});
    term->bare("ACK");
    const struct {
        std::chrono::milliseconds at;
        QString label; // empty: none shown
        QString advice;
    } steps[] = {
        {44s, "", "Ask the customer to tap, insert or swipe on the terminal."},
        {45s, "Waiting 45s", "Still waiting for a card.\nCheck the terminal — it should be showing $10.00."},
        {90s, "Waiting 1:30",
         "The terminal has not reported a card yet.\nIf its screen is not showing $10.00, close this and "
         "charge the same order again."},
        {125s, "Waiting 2:05", ""},
    };
    std::chrono::milliseconds now = 0ms;
    for (const auto& s : steps) {
        advance(s.at - now);
        now = s.at;
        EXPECT_EQ(dialog->state()->waitElapsedLabel(), s.label) << s.at.count();
        EXPECT_EQ(showsPart("Waiting "), !s.label.isEmpty()) << s.at.count();
        if (!s.advice.isEmpty()) {
            EXPECT_TRUE(shows(s.advice)) << s.at.count();
        }
    }
    // Past the silence cap the dialog still listens on the status view.
    EXPECT_FALSE(dialog->failureView());
    EXPECT_TRUE(shows("Waiting 2:05"));
}

TEST_F(ScreenTest, NotCompletedWinsOverALaterDecline)
{
    term->bare("ACK");
    advance(121s);
    Answer declined = approval();
    declined.host["responseText"] = "DECLINED  BY   ISSUER";
    term->send(declined.frame());
    ASSERT_TRUE(kbtest::waitUntil([&] { return term->acks() >= 1; }));
    term->bare("READY");
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->failureView(); }));
    EXPECT_TRUE(shows("PAYMENT NOT COMPLETED"));
    EXPECT_TRUE(shows("DECLINED BY ISSUER"));
    EXPECT_TRUE(shows("$10.00 — no response from the terminal. Check the terminal screen before "
                      "charging any other way."));
}

TEST_F(ScreenTest, AFailureShowsItsTextWithoutTheTryAgainTailAndOffersTheUsualWaysOn)
{
    term->bare("ACK");
    Answer failed;
    failed.result = "Failed";
    failed.host = QJsonObject{{"responseText", "HOST UNAVAILABLE"}};
    term->send(failed.frame());
    ASSERT_TRUE(dialog->failureView());
    EXPECT_TRUE(shows("PAYMENT FAILED"));
    EXPECT_TRUE(shows("$10.00 was NOT charged."));
    EXPECT_TRUE(shows("HOST UNAVAILABLE"));
    EXPECT_FALSE(showsPart("Please Try Again"));
    EXPECT_EQ(dialog->buttonLabels(),
              (QStringList{"Retry — Try Another Card", "Use Another Payment Method", "Cancel Sale"}));

    // A retry sends the same request again and waits on the status view.
    QTest::mouseClick(dialog->button("Retry — Try Another Card"), Qt::LeftButton);
    kbtest::processEvents();
    ASSERT_EQ(term->sales(), 2);
    EXPECT_EQ(term->lastSale()["data"].toObject()["requestId"].toString(), "123456789");
    EXPECT_FALSE(dialog->failureView());
    EXPECT_TRUE(shows("Sending $10.00 to the terminal…"));
}

TEST_F(ScreenTest, AfterAnUndecidedCheckTheSafeRetryIsGoneAndTheCheckStays)
{
    term->bare("ACK");
    term->report.success = true;
    term->report.data = QJsonObject{{"batchRecord", QJsonObject{{"saleCnt", "1"}, {"totalCnt", "5"}}}};
    advance(151s); // silence, grace and the automatic replay
    term->bare("ACK");
    advance(151s); // the second grace ends on the failure view
    ASSERT_TRUE(dialog->failureView());
    EXPECT_EQ(dialog->buttonLabels(),
              (QStringList{"Tap Card Again — Safe Retry", "Check on Terminal", "Close — Keep Order"}));
    dialog->state()->verifyOnTerminal();
    advance(800ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return term->batchReports == 1 && !dialog->state()->verifying(); }));
    EXPECT_EQ(dialog->buttonLabels(), (QStringList{"Check on Terminal", "Close — Keep Order"}));
    EXPECT_TRUE(showsPart("Could not confirm this payment automatically."));
}

TEST_F(ScreenTest, AnEarlierChargeFoundAgainShowsAlreadyChargedBeforeItCloses)
{
    term->bare("ACK");
    Answer dup;
    dup.result = "Failed";
    dup.host = QJsonObject{{"responseText", "Duplicate. Subject '123'"}, {"gatewayResponseCode", "2"},
                           {"totalAmount", "10.00"}};
    term->send(dup.frame());
    ASSERT_TRUE(kbtest::waitUntil([&] { return term->acks() >= 1; }));
    term->bare("READY");
    EXPECT_TRUE(shows("✔ Already Charged — Sale Recorded\n(card was NOT charged again)"));
    EXPECT_TRUE(dialog->buttonLabels().isEmpty());
    advance(2600ms);
    EXPECT_TRUE(!route || !route->isOpen());
}

TEST_F(ScreenTest, ATapOutsideOrEscapeLeavesItOpenAndItsOwnButtonClosesIt)
{
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(route, Qt::Key_Escape);
    kbtest::processEvents();
    ASSERT_TRUE(route);
    EXPECT_TRUE(route->isOpen());
    QTest::mouseClick(dialog->button("Cancel — Card Not Tapped Yet"), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(!route || !route->isOpen());
}

} // namespace
