// The card dialog router: one dialog body that becomes the cloud or the LAN dialog once the
// cloud answer is known, and never sends one charge to both terminals.

#include "cloud_dialog_support.h"

#include "dialog/global_pay_dialog.h"
#include "functions/card_terminal_router.h"
#include "functions/global_terminal_link.h"
#include "lan_terminal/lan_terminal.h"

namespace {

using cloudtest::CloudDialogTest;
using Choice = CardPaymentDialogSwitch::Choice;
using namespace std::chrono_literals;

// charge() sends one payment through the router and waits for the switch to settle on a body; the
// tests then read which body it opened. A LAN terminal runs beside the relay, so what reached
// either side can be counted.
class CardRouterTest : public CloudDialogTest {
protected:
    void SetUp() override
    {
        CloudDialogTest::SetUp();
        ASSERT_NE(terminal.start(), 0);
        // Never gives a command no verdict, so the dialog stays up for the checks. Two entries
        // cover the two cloud charges that one test makes.
        relay().scriptCourses({books::GpRelay::Course::Never, books::GpRelay::Course::Never});
        setCloud(true);
        // The kept answer is static and outlives a test. Clearing it after the preference is
        // written makes the first charge read the setting.
        GlobalPayCloudService::forgetKeptAnswer();
    }
    void TearDown() override
    {
        // The base TearDown closes only `dialog`, which open() sets and charge() does not, so this
        // fixture has to close its own switch, and does so before the LAN link is dropped.
        closeShown();
        kbtest::wait(GlobalTerminalLink::drop());
        GlobalPaymentStatusState::resetReceiptProbe();
        CloudDialogTest::TearDown();
    }

    static void setCloud(bool on)
    {
        kbtest::wait(kbtest::prefs().setBool(GlobalPayCloudService::kEnabledKey, on));
    }

    CardPaymentDialogSwitch* charge(const QString& amount, bool refund = false)
    {
        CardPaymentDialogSwitch* sw = CardTerminalRouter::paymentDialog(
            amount, QStringLiteral("ECR1"), QStringLiteral("123456789"),
            QStringLiteral("127.0.0.1"), refund, QString::number(terminal.port()),
            QStringLiteral("$"), QStringLiteral("Credit"));
        shown = sw;
        cloudtest::keepResult<QVariant>(CardTerminalRouter::show(&window, sw), result);
        // The switch begins Undecided, so the wait comes before settleNetwork(), which then lets
        // the chosen body's first requests finish.
        kbtest::waitUntil([sw] { return sw->choice() != Choice::Undecided; });
        settleNetwork();
        return sw;
    }

    void closeShown()
    {
        if (shown) {
            if (ModalRoute* route = ModalRoute::of(shown)) {
                // The will-pop hook is cleared first, so a body with a charge still running has no
                // say in whether the route closes.
                route->setWillPop(nullptr);
                route->pop(QVariant(false));
            }
        }
        settleNetwork();
        // `shown` is a QPointer and turns null when the switch is destroyed, which makes this a
        // wait for its end and not just for the pop.
        kbtest::waitUntil([&] { return !shown; });
    }

    lanterm::LanTerminal terminal;
    QPointer<CardPaymentDialogSwitch> shown;
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
};

TEST(CardRouter, TheDefaultsAreAWholeChargeThatMayTakeCash)
{
    std::unique_ptr<CardPaymentDialogSwitch> sw(CardTerminalRouter::paymentDialog(
        "5.00", "E", "R", "127.0.0.1", false, "8080", "$", "Credit"));
    EXPECT_FALSE(sw->extras().isSplitLeg);
    EXPECT_TRUE(sw->extras().allowCashBalance);
    // Nothing is chosen or started before it shows: only the spinner.
    EXPECT_EQ(sw->choice(), Choice::Undecided);
    EXPECT_EQ(sw->opened(), nullptr);
    EXPECT_TRUE(sw->findChild<QWidget*>(QStringLiteral("kb_card_dialog_spinner")));
}

TEST_F(CardRouterTest, ARefundReachesTheCloudWithoutItsMinusAndTheLanWithIt)
{
    CardPaymentDialogSwitch* sw = charge(QStringLiteral("-12.50"), true);
    ASSERT_EQ(sw->choice(), Choice::Cloud);
    auto* cloud = qobject_cast<GlobalPayCloudStatus*>(sw->opened());
    ASSERT_TRUE(cloud);
    ASSERT_TRUE(runUntil([&] { return relayCalls(QStringLiteral("refund")).size() == 1; }, 2s));
    // The amounts are compared as text: a bare JSON number would come back as 12.5 and fail. The
    // minus is gone because the request kind already says refund.
    EXPECT_EQ(startBodies(QStringLiteral("refund")).first().value("amount").toVariant().toString(), "12.50");
    EXPECT_TRUE(cloud->shownTexts().contains("Payment Amount: $12.50"));
    closeShown();

    setCloud(false);
    // Without this the cloud answer kept from the first charge would still hold and the second
    // would not reach the LAN.
    GlobalPayCloudService::forgetKeptAnswer();
    sw = charge(QStringLiteral("-12.50"), true);
    ASSERT_EQ(sw->choice(), Choice::Lan);
    auto* lan = qobject_cast<GlobalPaymentStatus*>(sw->opened());
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->state()->inputs().amount, "-12.50");
    EXPECT_TRUE(lan->state()->inputs().isReturn);
}

TEST_F(CardRouterTest, AFurtherChargeWithin30sReadsNoPreferenceAndASwitchedOffPathGoesToTheLanOnly)
{
    CardPaymentDialogSwitch* sw = charge(QStringLiteral("4.00"));
    ASSERT_EQ(sw->choice(), Choice::Cloud);
    closeShown();

    // Switched off without the kept answer being cleared: the answer of 30 s holds.
    setCloud(false);
    sw = charge(QStringLiteral("4.00"));
    EXPECT_EQ(sw->choice(), Choice::Cloud);
    closeShown();
    const int cloudStarts = relayCalls(QStringLiteral("sale")).size();
    EXPECT_EQ(cloudStarts, 2);

    // Settings clear the kept answer: the last answer was on, the fresh one is off.
    GlobalPayCloudService::forgetKeptAnswer();
    // Forgetting the kept answer leaves lastAnswer() standing, so the next charge starts with an
    // old "on" and a fresh "off" and must follow the fresh one.
    ASSERT_TRUE(GlobalPayCloudService::lastAnswer());
    sw = charge(QStringLiteral("4.00"));
    ASSERT_EQ(sw->choice(), Choice::Lan);
    ASSERT_TRUE(qobject_cast<GlobalPaymentStatus*>(sw->opened()));
    ASSERT_TRUE(kbtest::waitUntil([&] { return terminal.framesOf("MSG", "Sale").size() == 1; }, 5s));
    // A stray cloud start gets time to arrive before the count is compared with the two sales
    // already made.
    settleNetwork();
    EXPECT_EQ(relayCalls(QStringLiteral("sale")).size(), cloudStarts) << "one charge, one terminal";
    EXPECT_EQ(sw->findChildren<GlobalPayCloudStatus*>().size(), 0);
}

TEST_F(CardRouterTest, AReferenceOfBlanksGoesToTheLan)
{
    // The cloud is still switched on from SetUp, so the blank reference alone turns this charge to
    // the LAN.
    kbtest::wait(kbtest::prefs().setString(GlobalPayCloudService::kDeviceReferenceKey, "   "));
    CardPaymentDialogSwitch* sw = charge(QStringLiteral("6.00"));
    EXPECT_EQ(sw->choice(), Choice::Lan);
    EXPECT_TRUE(relayCalls(QStringLiteral("sale")).isEmpty());
}

} // namespace
