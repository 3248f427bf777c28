// The cloud payment dialog collecting the balance of a card approved in part: further cards as
// legs of the same sale, cash with its right, the balance left owing, and the recovery pause.

#include "cloud_dialog_support.h"

#include "admin/services/pos_permissions.h"

namespace {

using cloudtest::CloudDialogTest;
using Course = books::GpRelay::Course;
using View = GlobalPayCloudStatus::View;
using namespace std::chrono_literals;

// collect() brings the dialog to the point where these tests begin: one card tender of 30.00 taken
// and 20.00 still open. From there the tests add cards or cash, or leave the balance, mostly
// through the dialog's own buttons.
class CloudBalanceTest : public CloudDialogTest {
protected:
    void SetUp() override
    {
        CloudDialogTest::SetUp();
        relay().setPendingPolls(0);
    }

    // A sale of 50.00 whose first card approves 30.00.
    void collect(GlobalPayCloudInputs in = sale(QStringLiteral("50.00")))
    {
        // Both scripts are set before open(), because opening sends the start. 3000 is in cents,
        // so 50.00 less 30.00 leaves a balance of 20.00.
        relay().scriptCourses({Course::Partial});
        relay().scriptPartialApprovals({3000});
        open(std::move(in));
        ASSERT_TRUE(runUntil([&] { return dialog && dialog->collecting(); }, 5s));
    }

    QString chargeLabel() const
    {
        // Built from the live balance, so it names the current button after each leg: $20.00 after
        // the first card, $5.00 once a second one has paid 15.00.
        return QStringLiteral("Charge $") + QString::number(dialog->balanceLeft(), 'f', 2) +
               QStringLiteral(" on another card");
    }

    DbRows outboxRows() const { return kbtest::wait(PaymentOutbox::pending()); }
};

TEST_F(CloudBalanceTest, APartialApprovalShowsTheBalanceAndASecondCardFinishesIt)
{
    collect();
    EXPECT_EQ(dialog->view(), View::Balance);
    EXPECT_TRUE(shows("Balance due $20.00"));
    EXPECT_TRUE(shows("Paid by VISA ••4242: $30.00"));
    EXPECT_TRUE(shows("The card approved $30.00 of $50.00. Take the remaining $20.00 another way."));
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    // SetUp cleared the flag, so the dialog raised it itself and is the one that has to give it
    // up.
    EXPECT_TRUE(dialog->ownsSplitFlag());
    // The first card is stored like any approved charge.
    EXPECT_TRUE(kbtest::prefs().contains(GlobalPayCloudStatus::kPaymentDataKey));

    // A tap outside while collecting changes nothing.
    QTest::mouseClick(OverlayLayer::of(&window)->top(), Qt::LeftButton, {}, QPoint(2, 2));
    settleNetwork();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(closedWith().has_value());

    ASSERT_TRUE(dialog->button(chargeLabel()));
    dialog->button(chargeLabel())->click();
    // The one scripted course is used up by now, and the relay approves the second card for the
    // full 20.00, which brings the balance to zero and closes the dialog.
    ASSERT_TRUE(runUntil([&] { return closedWith().has_value(); }, 5s));
    EXPECT_EQ(closedWith(), true);

    const QList<QJsonObject> starts = startBodies(QStringLiteral("sale"));
    ASSERT_EQ(starts.size(), 2);
    // Each leg is a charge of its own: the invoice number gets a suffix and the idempotency key
    // changes, since a repeated key would mark the second card as a retry of the first.
    EXPECT_EQ(starts[1].value("invoice_no").toString(), "INV-100-2");
    EXPECT_EQ(starts[1].value("amount").toVariant().toString(), "20.00");
    EXPECT_NE(starts[0].value("idempotency_key"), starts[1].value("idempotency_key"));

    const DbRows rows = outboxRows();
    ASSERT_EQ(rows.size(), 2);
    // Keyed by request id, so the checks do not depend on the order in which the outbox returns
    // its rows.
    QMap<QString, QPair<QString, bool>> byReq;
    for (const auto& r : rows) {
        const QJsonObject context =
            QJsonDocument::fromJson(r.value("context_json").toString().toUtf8()).object();
        EXPECT_EQ(context.value("provider").toString(), "GlobalCloud");
        byReq.insert(r.value("req_id").toString(),
                     {r.value("amount").toString(), context.value("split_leg").toBool()});
    }
    // The first row carries the 30.00 that was approved, not the 50.00 that was asked for, and
    // only the further card is marked as a split leg.
    EXPECT_EQ(byReq.value("INV-100"), qMakePair(QStringLiteral("30.00"), false));
    EXPECT_EQ(byReq.value("INV-100-2"), qMakePair(QStringLiteral("20.00"), true));

    const CloudTenders::List tenders = kbtest::wait(CloudTenders::load());
    ASSERT_EQ(tenders.size(), 2u);
    EXPECT_DOUBLE_EQ(CloudTenders::paid(tenders), 50.0);
    EXPECT_TRUE(CloudTenders::holdsPause()) << "the tenders took the pause over";
}

TEST_F(CloudBalanceTest, ASecondPartialCardLeavesTheRestAndSaysSo)
{
    collect();
    relay().scriptCourses({Course::Partial});
    relay().scriptPartialApprovals({1500});
    dialog->button(chargeLabel())->click();
    // The view is already Balance before the click, so it proves nothing alone. The second tender
    // shows that the new card has been counted: 20.00 less 15.00 leaves 5.00.
    ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == View::Balance && dialog->tenders().size() == 2; }, 5s));
    EXPECT_DOUBLE_EQ(dialog->balanceLeft(), 5.0);
    EXPECT_TRUE(shows("That card also approved only $15.00."));
    EXPECT_TRUE(shows("Take the remaining $5.00 another way."));
    EXPECT_TRUE(shows("Balance due $5.00"));

    // A declined third card leaves the balance as it was.
    relay().scriptCourses({Course::Declined});
    dialog->button(chargeLabel())->click();
    // Here too the view looks the same before and after, and a decline adds no tender, so the wait
    // is for the note about the declined card.
    ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == View::Balance && shows("That card was declined — nothing was charged on it."); }, 5s));
    EXPECT_DOUBLE_EQ(dialog->balanceLeft(), 5.0);
    EXPECT_EQ(startBodies(QStringLiteral("sale")).last().value("invoice_no").toString(), "INV-100-3");
    EXPECT_FALSE(closedWith().has_value());
}

TEST(CloudBalanceRules, ARemainderOfHalfACentOrLessIsPaid)
{
    struct Case {
        double left;
        qint64 cents;
        double after;
    };
    // Cents are taken off the amount left. 10.005 less 10.00 leaves half a cent, which counts as
    // paid, while 10.01 less 10.00 keeps its 0.01. Paying 25.00 on 20.00 stops at zero and does
    // not go negative, and 7.333 less 1.00 is rounded to 6.33.
    const QList<Case> cases{{20.00, 2000, 0}, {20.00, 1500, 5.00}, {10.005, 1000, 0},
                            {10.01, 1000, 0.01}, {20.00, 2500, 0}, {7.333, 100, 6.33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_DOUBLE_EQ(GlobalPayCloudStatus::balanceAfter(c.left, c.cents), c.after);
    }
}

// A label is the card type followed by up to four last digits. An empty type becomes "Card", an
// empty number drops the dots, and a number shorter than four digits is shown as it is.
TEST(CloudBalanceRules, TenderLines)
{
    const auto tender = [](const char* json) { return *OrderedJson::parse(QString::fromUtf8(json)); };
    EXPECT_EQ(GlobalPayCloudStatus::tenderLabel(CloudTenders::cashTender(5)), "Paid by Cash");
    EXPECT_EQ(GlobalPayCloudStatus::tenderLabel(tender(R"({"kind":"card","card_type":"","card_no":"************1881","amount":"1.00"})")),
              "Paid by Card ••1881");
    EXPECT_EQ(GlobalPayCloudStatus::tenderLabel(tender(R"({"kind":"card","card_type":"AMEX","card_no":"","amount":"1.00"})")),
              "Paid by AMEX");
    EXPECT_EQ(GlobalPayCloudStatus::tenderLabel(tender(R"({"kind":"card","card_type":"MC","card_no":"42","amount":"1.00"})")),
              "Paid by MC ••42");
}

TEST_F(CloudBalanceTest, TheButtonsFollowTheInputs)
{
    struct Case {
        const char* name;
        bool isSplitLeg;
        bool allowCash;
        QStringList labels;
    };
    // A split leg loses the choice to leave the balance owing. Without cash the cash button goes
    // too, and the way out is worded as paying at the counter.
    const QList<Case> cases{
        {"all three", false, true,
         {"Charge $20.00 on another card", "Cash received $20.00", "Leave $20.00 owing on the invoice"}},
        {"split leg: no leave", true, true, {"Charge $20.00 on another card", "Cash received $20.00"}},
        {"kiosk: no cash", false, false,
         {"Charge $20.00 on another card", "Pay the remaining $20.00 at the counter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalPayCloudInputs in = sale(QStringLiteral("50.00"));
        in.isSplitLeg = c.isSplitLeg;
        in.allowCashBalance = c.allowCash;
        collect(in);
        QStringList shown = dialog->buttonLabels();
        // Both lists are sorted, so only the set of buttons matters. Comparing whole lists also
        // catches a button that should not be there.
        shown.sort();
        QStringList expected = c.labels;
        expected.sort();
        EXPECT_EQ(shown, expected);
        for (const QString& label : c.labels) {
            EXPECT_TRUE(dialog->button(label)->isEnabled());
        }
        // The dialog is closed with its balance unsettled, which the cleared hook allows, so that
        // the next case starts with a new dialog and a lowered pause flag.
        ModalRoute::of(dialog)->setWillPop(nullptr);
        ModalRoute::of(dialog)->pop(QVariant(false));
        settleNetwork();
        EXPECT_FALSE(PaymentOutbox::splitInProgress) << "a disposed dialog hands its pause back";
    }
}

TEST_F(CloudBalanceTest, LeavingTheBalanceSavesOnlyWhatWasTaken)
{
    collect();
    dialog->button("Leave $20.00 owing on the invoice")->click();
    ASSERT_TRUE(runUntil([&] { return closedWith().has_value(); }, 2s));
    // The result is true although 20.00 is unpaid, because the first card did take money. The
    // saved tenders hold that 30.00 and nothing for the rest.
    EXPECT_EQ(closedWith(), true);
    const CloudTenders::List tenders = kbtest::wait(CloudTenders::load());
    ASSERT_EQ(tenders.size(), 1u);
    EXPECT_DOUBLE_EQ(CloudTenders::paid(tenders), 30.0);
}

TEST_F(CloudBalanceTest, ALegInFlightShowsTheWaitingViewAndTheBalanceActionsDoNothing)
{
    collect();
    relay().scriptCourses({Course::Never});
    dialog->button(chargeLabel())->click();
    // The count of two is the first card's sale plus this leg, which then stays in flight because
    // its course is Never.
    ASSERT_TRUE(runUntil([&] { return relayCalls(QStringLiteral("sale")).size() == 2; }, 2s));
    advance(2s);
    EXPECT_EQ(dialog->view(), View::Waiting);
    EXPECT_TRUE(shows("Ask the customer to tap, insert or swipe another card for the balance."));
    // Called on the dialog directly, past the buttons, so the refusal is shown to sit in the
    // methods themselves. Otherwise a second charge could start while the terminal still holds
    // this one.
    dialog->chargeBalance();
    dialog->leaveBalanceDue();
    kbtest::wait(dialog->takeCashBalance());
    settleNetwork();
    EXPECT_EQ(relayCalls(QStringLiteral("sale")).size(), 2);
    EXPECT_EQ(dialog->tenders().size(), 1u);
    EXPECT_FALSE(closedWith().has_value());

    // After 90 s the cashier stops waiting for that card: back on the balance, with a warning.
    advance(89s);
    ASSERT_TRUE(dialog->button(GlobalPayCloudStatus::kCancelSaleLabel));
    dialog->button(GlobalPayCloudStatus::kCancelSaleLabel)->click();
    settleNetwork();
    // Cancelling the leg does not close the dialog: 30.00 is already taken, and its balance still
    // has to be settled.
    EXPECT_EQ(dialog->view(), View::Balance);
    EXPECT_TRUE(shows(GlobalPayCloudStatus::kAbandonedCardNote));
    EXPECT_TRUE(dialog->button(chargeLabel())->isEnabled());
    EXPECT_FALSE(closedWith().has_value());
}

TEST_F(CloudBalanceTest, CashNeedsTheRightAndASplitScreensPauseIsNotTakenOver)
{
    // Set after SetUp, which clears the flag, and before the dialog starts collecting, so the
    // dialog finds a pause that is already held and does not claim it.
    PaymentOutbox::splitInProgress = true; // a split screen's pause
    collect();
    EXPECT_FALSE(dialog->ownsSplitFlag());

    kbtest::wait(kbtest::prefs().setBool("is_admin", false));
    kbtest::wait(kbtest::prefs().setString("all_permissions", R"(["pos.sell"])"));
    kbtest::wait(kbtest::prefs().setString("user_id", "cashier"));
    // The rights are invalidated after the preferences are written, so that the next check sees
    // the new ones.
    PosPermissions::instance().invalidate();
    dialog->button("Cash received $20.00")->click();
    KitButton* cancel = nullptr;
    // Without the cash right the button brings up an admin prompt in place of taking the money.
    // Cancelling that prompt must leave the single card tender and the open dialog as they were.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        cancel = window.findChild<KitButton*>(QStringLiteral("kb_admin_auth_cancel"));
        return cancel != nullptr && cancel->isVisible();
    }));
    cancel->click();
    settleNetwork();
    EXPECT_EQ(dialog->tenders().size(), 1u);
    EXPECT_FALSE(closedWith().has_value());

    kbtest::wait(kbtest::prefs().setString("all_permissions", R"(["pos.pay_cash"])"));
    PosPermissions::instance().invalidate();
    dialog->button("Cash received $20.00")->click();
    ASSERT_TRUE(runUntil([&] { return closedWith().has_value(); }, 2s));
    EXPECT_EQ(closedWith(), true);
    const CloudTenders::List tenders = kbtest::wait(CloudTenders::load());
    ASSERT_EQ(tenders.size(), 2u);
    // Tenders are kept in the order they were taken: the card at index 0, the cash at index 1.
    EXPECT_FALSE(CloudTenders::isCard(tenders[1]));
    EXPECT_DOUBLE_EQ(CloudTenders::amountOf(tenders[1]), 20.0);
    EXPECT_TRUE(PaymentOutbox::splitInProgress) << "the split screen's pause stays its own";
    EXPECT_FALSE(CloudTenders::holdsPause());
}

} // namespace
