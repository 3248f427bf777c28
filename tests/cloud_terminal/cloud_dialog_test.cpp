// The cloud payment dialog over the relay stand-in, on the fake clock: its sale and refund
// course, the stored card result, its views and timers, and a charge approved after it closed.

#include "cloud_dialog_support.h"

#include "functions/global_card_log.h"
#include "services/decline_alarm.h"
#include "services/late_card_verdict.h"

namespace {

using cloudtest::CloudDialogTest;
using Course = books::GpRelay::Course;
using View = GlobalPayCloudStatus::View;
using namespace std::chrono_literals;

// The data of a finished sale as the relay reports it, with amounts in whole cents. The outcome
// and took_money are separate fields, and the tip stands beside the approved amount and is not
// added to it. Tests that need another verdict override single fields.
QJsonObject approvedSale(qint64 cents, qint64 tipCents = 0)
{
    return QJsonObject{{"dvc_id", "DVC-SEEN"}, {"trn_id", "TRN-9"}, {"action_type", "SALE"},
                       {"outcome", "APPROVED"}, {"took_money", true},
                       {"requested_cents", cents}, {"approved_cents", cents},
                       {"gratuity_cents", tipCents}, {"card_brand", "VISA"},
                       {"masked_pan", "************4242"}, {"auth_code", "A77"},
                       {"entry_mode", "CHIP"}};
}

TEST_F(CloudDialogTest, AStartAnswerAlreadyFinishedIsSettledAtOnceWithoutAPoll)
{
    // The scripted reply to the start already carries the verdict, so the dialog has nothing to
    // ask for and the poll count must stay at zero.
    backend->script(QStringLiteral("gp-uci/sale"), {finishedStart(approvedSale(1000))});
    open(sale(QStringLiteral("10.00")));
    ASSERT_TRUE(runUntil([&] { return closedWith().has_value(); }, 2s));
    EXPECT_EQ(closedWith(), true);
    EXPECT_EQ(pollCount(), 0);
}

TEST_F(CloudDialogTest, AnApprovedSaleStoresFourResultsInOrderThenTheOutboxRowAndClosesAfter400ms)
{
    QStringList written;
    // The list serves as both filter and expected order: comparing it with `written` fails if a
    // result is missing, is stored twice or comes out of turn.
    const QStringList watched{GlobalPayCloudStatus::kCloudPaymentDataKey,
                              GlobalPayCloudStatus::kCloudPrintDataKey,
                              GlobalPayCloudStatus::kPaymentDataKey,
                              GlobalPayCloudStatus::kPrintDataKey};
    QObject::connect(&kbtest::prefs(), &PreferenceStore::changed, &window,
                     [&](const QString& key) {
                         if (watched.contains(key)) {
                             written << key;
                         }
                     });
    backend->script(QStringLiteral("gp-uci/sale"), {finishedStart(approvedSale(2000, 300))});
    open(sale(QStringLiteral("20.00")));
    ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == View::Approved; }, 1s));
    // The row is written last; the 400 ms start from there.
    ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::wait(PaymentOutbox::pending()).size() == 1; }));
    // Lets the dialog resume after the row is written and start its closing timer before the clock
    // is moved.
    kbtest::processEvents();
    EXPECT_EQ(written, watched);
    EXPECT_TRUE(shows("Tip: $3.00"));
    const DbRows rows = kbtest::wait(PaymentOutbox::pending());
    ASSERT_EQ(rows.size(), 1);
    // The row holds the sale of 20.00 without the tip of 3.00, which is found in the stored card
    // result as tip_amount.
    EXPECT_EQ(rows[0].value("amount").toString(), "20.00");
    EXPECT_EQ(rows[0].value("req_id").toString(), "INV-100");
    const QJsonObject context =
        QJsonDocument::fromJson(rows[0].value("context_json").toString().toUtf8()).object();
    EXPECT_EQ(context.value("provider").toString(), "GlobalCloud");
    EXPECT_FALSE(context.value("split_leg").toBool());
    const auto card = QJsonDocument::fromJson(
        kbtest::prefs().getString(GlobalPayCloudStatus::kPaymentDataKey).value_or("").toUtf8());
    EXPECT_EQ(card.object().value("tip_amount").toVariant().toString(), "3.00");
    EXPECT_EQ(kbtest::prefs().getString(GlobalPayCloudStatus::kPaymentDataKey),
              kbtest::prefs().getString(GlobalPayCloudStatus::kCloudPaymentDataKey));

    // 399 ms leaves the dialog open and one more closes it, which pins the delay to exactly 400
    // ms.
    advance(399ms);
    EXPECT_FALSE(closedWith().has_value());
    advance(1ms);
    EXPECT_EQ(closedWith(), true);
    const CardLogEntries log = kbtest::wait(GlobalCardLog::all());
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].value("status").toString(), "APPROVED");
}

TEST_F(CloudDialogTest, AnApprovedRefundStoresTheResultButNoOutboxRow)
{
    relay().setPendingPolls(0);
    GlobalPayCloudInputs in = sale(QStringLiteral("12.50"));
    // The amount stays positive; this flag alone turns the request into a refund.
    in.isReturn = true;
    open(in);
    ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == View::Approved; }, 5s));
    EXPECT_TRUE(shows("Refund approved"));
    ASSERT_TRUE(runUntil([&] { return closedWith().has_value(); }, 2s));
    EXPECT_EQ(closedWith(), true);
    EXPECT_FALSE(kbtest::prefs().getString(GlobalPayCloudStatus::kPrintDataKey).value_or("").isEmpty());
    EXPECT_FALSE(kbtest::prefs().getString(GlobalPayCloudStatus::kCloudPaymentDataKey).value_or("").isEmpty());
    // Read after the dialog has closed, when the results are stored, so a row written on the way
    // there would show up.
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::pending()).isEmpty());
}

TEST_F(CloudDialogTest, AVerdictWithoutMoneyStoresNothingAndShowsItsView)
{
    struct Case {
        const char* name;
        Course course;
        View view;
        QString title;
        bool alarm;
    };
    const QList<Case> cases{
        {"declined", Course::Declined, View::Declined, "Payment declined", true},
        {"approved without money", Course::ApprovedNoMoney, View::Technical, "Terminal did not respond", false},
        {"cancelled", Course::Cancelled, View::Cancelled, "Cancelled", false},
    };
    relay().setPendingPolls(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relay().scriptCourses({c.course});
        open(sale(QStringLiteral("8.00")));
        ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == c.view; }, 5s));
        EXPECT_TRUE(shows(c.title));
        // waitUntil returns whether its condition came true. For a decline that is soon; in the
        // other cases the 300 ms have to run out, which gives a wrongly started alarm time to
        // show.
        EXPECT_EQ(kbtest::waitUntil([] { return DeclineAlarm::instance().isActive(); }, 300ms), c.alarm);
        EXPECT_FALSE(kbtest::prefs().contains(GlobalPayCloudStatus::kPaymentDataKey));
        EXPECT_TRUE(kbtest::wait(PaymentOutbox::pending()).isEmpty());
        ASSERT_TRUE(dialog->button("Close"));
        dialog->button("Close")->click();
        settleNetwork();
        EXPECT_EQ(closedWith(), false);
        // Closing the dialog has to silence the alarm, which would otherwise still be active when
        // the next case checks that it stays off.
        EXPECT_FALSE(DeclineAlarm::instance().isActive());
    }
}

TEST_F(CloudDialogTest, PartialWithoutMoneyShowsTheTechnicalViewAndClosesFalse)
{
    // Starts from an approved 20.00 and turns it into a partial approval of nothing: 0 cents
    // approved and all 2000 still open.
    QJsonObject d = approvedSale(2000);
    d.insert("outcome", "PARTIAL");
    d.insert("took_money", false);
    d.insert("approved_cents", 0);
    d.insert("balance_cents", 2000);
    backend->script(QStringLiteral("gp-uci/sale"), {finishedStart(d)});
    open(sale(QStringLiteral("20.00")));
    ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == View::Technical; }, 2s));
    // With no first tender there is no balance to collect, so the dialog must neither enter that
    // state nor raise the split flag.
    EXPECT_FALSE(dialog->collecting());
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    ASSERT_TRUE(dialog->button("Close"));
    dialog->button("Close")->click();
    settleNetwork();
    EXPECT_EQ(closedWith(), false);
    EXPECT_FALSE(kbtest::prefs().contains(GlobalPayCloudStatus::kPaymentDataKey));
}

TEST_F(CloudDialogTest, CancelOfferAt3sWaitingLineFrom20sTroubleLineAfterFiveEmptyPolls)
{
    relay().scriptCourses({Course::Never});
    open(sale(QStringLiteral("9.00")));
    EXPECT_TRUE(shows("Processing Payment..."));
    // One millisecond short of 3 s there is no cancel button; the next one brings it.
    advance(2999ms);
    EXPECT_FALSE(dialog->button(GlobalPayCloudStatus::kCancelSaleLabel));
    advance(1ms);
    ASSERT_TRUE(dialog->button(GlobalPayCloudStatus::kCancelSaleLabel));
    // This early a cancel only tells the customer to press the red X on the terminal. The button
    // goes away, and the dialog stays open and keeps polling, because the charge may still be
    // approved.
    dialog->button(GlobalPayCloudStatus::kCancelSaleLabel)->click();
    EXPECT_TRUE(shows(GlobalPayCloudStatus::kPressRedXTitle));
    EXPECT_FALSE(dialog->button(GlobalPayCloudStatus::kCancelSaleLabel));
    const int startsBefore = relayCalls(QStringLiteral("sale")).size();

    // The 3 s already gone and these 16 make 19, one second before the waiting line is due.
    advance(16s); // 19 s
    EXPECT_EQ(dialog->elapsedSeconds(), 19);
    EXPECT_FALSE(showsStarting("Waiting "));
    advance(1s);
    EXPECT_TRUE(shows("Waiting 20s"));
    EXPECT_EQ(relayCalls(QStringLiteral("sale")).size(), startsBefore) << "a cancel sends nothing";
    // Polls keep a pace of at most one a second while the relay answers at once.
    EXPECT_LE(pollCount(), 21);
    // The lower bound shows that polling went on after the cancel, and the range leaves room for
    // the time each answer takes.
    EXPECT_GE(pollCount(), 15);

    // The path needs the id of the running command, so the failures can only be scripted once the
    // sale has started.
    const QString path = QStringLiteral("gp-uci/result/") + relay().commands().first().dvcId;
    QList<books::Answer> failures;
    // Seven in a row, so the line stays up long enough to be seen between two polls.
    for (int i = 0; i < 7; ++i) {
        failures << books::Answer::json(500, QJsonObject{{"success", 0}});
    }
    backend->script(path, failures);
    ASSERT_TRUE(runUntil([&] { return shows(GlobalPayCloudStatus::kTroubleText); }, 10s))
        << pollCount();
    // When the seven failures are used up, the relay answers again and one good poll is enough to
    // clear the line.
    EXPECT_TRUE(runUntil([&] { return !shows(GlobalPayCloudStatus::kTroubleText); }, 3s));
}

TEST_F(CloudDialogTest, TheTroubleLineNeedsFiveEmptyPollsInARow)
{
    relay().scriptCourses({Course::Never});
    QList<books::Answer> failures;
    for (int i = 0; i < 4; ++i) {
        failures << books::Answer::json(500, QJsonObject{{"success", 0}});
    }
    // The failures must be in place before the first poll, hence the fixed id of the relay's first
    // command.
    backend->script(QStringLiteral("gp-uci/result/DVC-0001"), failures);
    open(sale(QStringLiteral("9.00")));
    advance(6s);
    // At least five polls means the run got past the four failures to a real answer, so the
    // missing trouble line is down to the count and not to too few polls.
    EXPECT_GE(pollCount(), 5);
    EXPECT_FALSE(shows(GlobalPayCloudStatus::kTroubleText));
}

TEST_F(CloudDialogTest, ARefundFindsTheSaleItCreditsFromVoidParam)
{
    // An earlier sale of 12.50 that the relay can look up by its invoice number; its trn_id is the
    // one the first case expects to be sent.
    const QString saleId = relay().addFinished(QStringLiteral("SALE"), 1250, Course::Approved,
                                               QStringLiteral("INV-5"));
    const QString trn = relay().command(saleId)->data.value("trn_id").toString();
    relay().scriptCourses({Course::Never, Course::Never, Course::Never});
    struct Case {
        const char* name;
        QString voidParam;
        QString invoice;
        QString trnId;
    };
    const QList<Case> cases{
        {"invoice only: the relay's trn_id", R"({"sellInvoiceNo":"INV-5"})", "INV-5", trn},
        {"requestID wins", R"({"sellInvoiceNo":"INV-5","requestID":"TRN-OWN"})", "INV-5", "TRN-OWN"},
        {"unreadable", "{not json", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kbtest::wait(kbtest::prefs().setString(GlobalPayCloudStatus::kVoidParamKey, c.voidParam));
        // Drops the refunds of earlier cases, so the wait for exactly one request refers to this
        // one.
        backend->clearExchanges();
        GlobalPayCloudInputs in = sale(QStringLiteral("12.50"), QStringLiteral("RF-1"));
        in.isReturn = true;
        open(in);
        ASSERT_TRUE(runUntil([&] { return relayCalls(QStringLiteral("refund")).size() == 1; }, 3s));
        const QJsonObject body = startBodies(QStringLiteral("refund")).first();
        EXPECT_EQ(body.value("original_invoice_no").toString(), c.invoice);
        EXPECT_EQ(body.value("original_trn_id").toString(), c.trnId);
        // A missing key and an empty value both read as "" above, so this checks separately that
        // the field is left out when there is no id.
        EXPECT_EQ(body.contains("original_trn_id"), !c.trnId.isEmpty());
        EXPECT_EQ(showsStarting("Crediting the card that paid invoice INV-5 — VISA"),
                  !c.invoice.isEmpty());
        // Past 90 s a cancel really closes the dialog, where an early one would only change its
        // text, so each case can end with the command still pending.
        advance(91s);
        ASSERT_TRUE(dialog->button(GlobalPayCloudStatus::kCancelSaleLabel));
        dialog->button(GlobalPayCloudStatus::kCancelSaleLabel)->click();
        settleNetwork();
        EXPECT_EQ(closedWith(), false);
    }
}

TEST_F(CloudDialogTest, AStartThatMayHaveReachedTheTerminalDoesNotSayNothingWasCharged)
{
    relay().loseStartAnswers(10);
    open(sale(QStringLiteral("7.00")));
    ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == View::StartFailed; }, 60s));
    EXPECT_TRUE(shows("Could not start the payment"));
    EXPECT_TRUE(shows(GlobalPayCloudService::kNoAnswerText));
    // Every text is searched for the phrase, because it can also be part of a longer message, as
    // in the second half of this test.
    for (const QString& t : dialog->shownTexts()) {
        EXPECT_FALSE(t.contains(GlobalPayCloudStatus::kNothingChargedText)) << t.toStdString();
    }

    dialog->button("Close")->click();
    settleNetwork();
    EXPECT_EQ(closedWith(), false);
    // open() finds the dialog by its type among the window's children and could pick up the old
    // one if that were still there.
    kbtest::waitUntil([&] { return window.findChild<GlobalPayCloudStatus*>() == nullptr; });

    // With no terminal bound the start cannot have reached one, so here the dialog may say that
    // nothing was charged.
    unbind();
    open(sale(QStringLiteral("7.00")));
    ASSERT_TRUE(runUntil([&] { return dialog && dialog->view() == View::StartFailed; }, 5s));
    EXPECT_TRUE(shows(GlobalPayCloudService::kNoTerminalText + "\n\n" +
                      GlobalPayCloudStatus::kNothingChargedText))
        << dialog->shownTexts().join(" | ").toStdString();
}

TEST_F(CloudDialogTest, AChargeApprovedTwoMinutesAfterTheLongWaitCloseIsLoggedAndNoticedNeverBooked)
{
    // Pending for about 90 polls of the dialog's one a second, then 12 of the late follow-up.
    relay().setPendingPolls(102);
    open(sale(QStringLiteral("15.00"), QStringLiteral("INV-LATE")));
    advance(89s);
    EXPECT_FALSE(shows(GlobalPayCloudStatus::kLongWaitText));
    advance(1s);
    ASSERT_TRUE(shows(GlobalPayCloudStatus::kLongWaitText));
    dialog->button(GlobalPayCloudStatus::kCancelSaleLabel)->click();
    settleNetwork();
    ASSERT_EQ(closedWith(), false);
    // Closing with false does not end the charge at the terminal, so the invoice is handed on to
    // be followed until a verdict comes. Nothing is logged before that.
    EXPECT_TRUE(LateCardVerdict::instance().isFollowing(QStringLiteral("INV-LATE")));
    EXPECT_TRUE(kbtest::wait(GlobalCardLog::all()).isEmpty());

    advance(180s);
    const CardLogEntries log = kbtest::wait(GlobalCardLog::all());
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].value("invoiceNo").toString(), "INV-LATE");
    EXPECT_EQ(log[0].value("totalAmount").toString(), "15.00");
    EXPECT_EQ(LateCardVerdict::instance().notices().size(), 1);
    // The cashier was told the payment failed, so the late approval leaves a log entry and a
    // notice, but no sale, outbox row or stored card result that could count as payment.
    EXPECT_TRUE(backend->sales().isEmpty());
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::pending()).isEmpty());
    EXPECT_FALSE(kbtest::prefs().contains(GlobalPayCloudStatus::kPaymentDataKey));
}

} // namespace
