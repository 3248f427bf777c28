// The Moneris status dialog on the fake clock: the server and cloud sources, every verdict form,
// the alarm, the ISO 40 guidance, poll failures, a retry and the stuck close.

#include "moneris_fixture.h"

#include "dialog/moneris_pay_dialog.h"
#include "functions/global_card_log.h"
#include "functions/moneris_card_log.h"
#include "services/decline_alarm.h"
#include "services/late_card_verdict.h"
#include "widgets/kit_widgets.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using monerytest::MonerisTest;
using moneris::Verdict;

namespace {

// Tally of what the dialog asked its hooks to do. It stands in for the real alarm and the real
// follower, so the tests can count calls instead of observing sound or background work.
struct Seen {
    int alarmsStarted = 0;
    int alarmsStopped = 0;
    QStringList followed;
};

// A function-local static lives until the program ends, so a hook called late still writes to
// valid memory. The price is that it is shared between tests, and SetUp has to reset it.
Seen& seen()
{
    static Seen s;
    return s;
}

// Wraps one response in the layout of a receipt, as the first entry of data.response. Fields in
// `top` land beside "data"; a "data" field given there would be overwritten.
QJsonObject receiptOf(const QJsonObject& first, const QJsonObject& top = {})
{
    QJsonObject receipt = top;
    receipt.insert("data", QJsonObject{{"response", QJsonArray{first}}});
    return receipt;
}

class MonerisDialogTest : public MonerisTest {
protected:
    // The base class goes first because it prepares the backend and the gateway. The tally is
    // cleared before the hooks are set, so a test starts from zero.
    void SetUp() override
    {
        MonerisTest::SetUp();
        seen() = {};
        MonerisPaymentStatus::setHooks(
            {[] { ++seen().alarmsStarted; }, [] { ++seen().alarmsStopped; },
             [](const QString& dataId, const QString&, const QString&) { seen().followed << dataId; }});
    }

    void TearDown() override
    {
        // The dialog polls the backend that the base class owns, so it is destroyed before the
        // base class tears down.
        dialog.reset();
        MonerisTest::TearDown();
    }

    // The amount is text in whole units, "10.35", while the gateway and the receipts carry it in
    // hundredths as "1035". With the receipt address left empty, a test steers the dialog through
    // the server's postback alone.
    MonerisPayInputs sale(const QString& dataId = QStringLiteral("D-1"),
                          const QString& receiptUrl = QString())
    {
        MonerisPayInputs in;
        in.currencySymbol = "$";
        in.pollUrl = MonerisCloudService::pollUrl();
        in.dataId = dataId;
        in.amount = "10.35";
        in.transactionType = "Credit";
        in.receiptUrl = receiptUrl;
        return in;
    }

    // A sale turned into money going back: the refund mark and `kind` choose the dialog's titles,
    // guidance and buttons.
    MonerisPayInputs correction(const QString& kind)
    {
        MonerisPayInputs in = sale();
        in.isRefund = true;
        in.kind = kind;
        in.amount = "8.00";
        return in;
    }

    void open(const MonerisPayInputs& in)
    {
        // Replaces an earlier dialog, if there is one. The new one is built before the old one is
        // destroyed.
        dialog = std::make_unique<MonerisPaymentStatus>(in);
        dialog->resize(420, 600);
        dialog->show();
    }

    // The server's answer for `dataId`: a postback holding this receipt.
    void serverSays(const QString& dataId, const QJsonObject& receipt)
    {
        backend->setMonerisPostback(dataId, receipt);
    }

    // Moves the clock in steps of one poll interval until the condition holds or the cycles run
    // out. A test that expects many polls must pass a larger number than the default of 3.
    bool settle(const std::function<bool()>& done, int cycles = 3)
    {
        return pump(done, std::chrono::milliseconds(MonerisPaymentStatus::kPollMs), cycles);
    }

    // Counts since the backend started, so a test for silence has to note the number first and
    // compare later.
    int serverPolls(const QString& dataId) const
    {
        return static_cast<int>(backend->exchanges("moneris-response/" + dataId).size());
    }

    // The card log's open batch, newest first, once it holds `count` entries.
    static CardLogEntries logged(int count)
    {
        // The log is filled in the background, hence the repeated read. If the count is not
        // reached in time, whatever is there is returned, which is why the callers check the size
        // before they look at rows.
        CardLogEntries rows;
        kbtest::waitUntil([&] {
            rows = kbtest::wait(GlobalCardLog::all());
            return rows.size() >= count;
        });
        return rows;
    }
    static QString at(const CardLogEntries& rows, int i, const char* key)
    {
        return rows.value(i).value(QString::fromLatin1(key)).toString();
    }

    // Held by pointer so that a test can swap the dialog and TearDown can end it early.
    std::unique_ptr<MonerisPaymentStatus> dialog;
};

// Here `completed` is text, not a boolean, and defaults to "true". The triple "5201", "" and
// "false" is the pending form used throughout these tests: the dialog keeps polling on it.
QJsonObject response(const char* code, const char* status, const char* completed = "true")
{
    return QJsonObject{{"statusCode", code}, {"status", status}, {"completed", completed}};
}

} // namespace

TEST_F(MonerisDialogTest, CloudApprovalClosesTrueAfter700msWithTheWrappedReceiptStored)
{
    // Queued before the purchase is started, so the gateway has its verdict ready for that
    // request.
    gateway->queueVerdict(Verdict::approved());
    const MonerisStart started = kbtest::wait(MonerisCloudService::startPurchase("Credit", 10.35));
    ASSERT_TRUE(started.ok);
    // The server still holds the request pending; the cloud receipt already has the approval.
    serverSays(started.dataId, receiptOf(response("5201", "", "false")));
    // Opened with both sources. The server still says pending, so the approval can come only from
    // the receipt address.
    open(sale(started.dataId, started.receiptUrl));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dialog->resultStatus().isEmpty(); }));
    EXPECT_EQ(dialog->resultStatus(), "Approved");
    EXPECT_EQ(dialog->viewTitle(), "Payment Approved");
    EXPECT_FALSE(dialog->hasClosed());
    // The result is shown first and the close follows later: 699 ms keep the dialog open and one
    // more millisecond closes it.
    kbtest::clock().advance(std::chrono::milliseconds(699));
    kbtest::processEvents();
    EXPECT_FALSE(dialog->hasClosed());
    kbtest::clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->hasClosed(); }));
    EXPECT_EQ(dialog->closedValue(), QVariant(true));
    // The receipt is stored as text under a preference key, where the code that completes the sale
    // can read it after the dialog is gone.
    const auto stored = OrderedJson::parse(
        kbtest::prefs().getString(MonerisCloudService::kPaymentDataKey).value_or(QString()));
    ASSERT_TRUE(stored);
    // A cloud receipt is nested under data.api_response.receipt, whereas a server postback goes
    // directly under data, as the next test shows.
    const OrderedJson& first =
        stored->value(u"data").value(u"api_response").value(u"receipt").value(u"data").value(u"response").items().front();
    EXPECT_EQ(first.value(u"maskedPan").toString(), "************4242");
    EXPECT_EQ(first.value(u"approvedAmount").toString(), "1035");
    const CardLogEntries rows = logged(1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(at(rows, 0, "status"), "APPROVED");
    // The log holds "10.35" where the receipt above holds "1035".
    EXPECT_EQ(at(rows, 0, "totalAmount"), "10.35");
    EXPECT_EQ(at(rows, 0, "invoiceNo"), started.dataId);
    // The dialog was opened with the type "Credit", yet the log records the kind of transaction, a
    // sale.
    EXPECT_EQ(at(rows, 0, "transactionType"), "Sale");
    EXPECT_EQ(seen().alarmsStarted, 0);
    // Neither the Moneris token nor the session's credential is kept or logged anywhere.
    for (const QString& secret : {monerytest::kApiToken, retailtest::kCredential}) {
        // Looks in three places: the files in the test's home, the log lines and the stored
        // preferences.
        EXPECT_FALSE(kbtest::anyFileHolds(kbtest::home(), secret.toUtf8())) << secret.toStdString();
        EXPECT_FALSE(kbtest::loggedContaining(secret)) << secret.toStdString();
        for (const QString& key : kbtest::prefs().keys()) {
            EXPECT_FALSE(kbtest::prefs().getString(key).value_or(QString()).contains(secret)) << key.toStdString();
        }
    }
}

TEST_F(MonerisDialogTest, ServerApprovalIsStoredAsReceived)
{
    // The extra field beside "data" is there to show that the postback is kept whole, not cut down
    // to its first response. The empty status means that the code 5207 alone decides.
    serverSays("D-1", receiptOf(response("5207", ""), QJsonObject{{"CloudTicket", "CT9"}}));
    open(sale());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dialog->resultStatus().isEmpty(); }));
    EXPECT_EQ(dialog->resultStatus(), "Approved"); // 5207 with an empty status
    ASSERT_TRUE(settle([&] { return dialog->hasClosed(); }));
    const QString stored = kbtest::prefs().getString(MonerisCloudService::kPaymentDataKey).value_or("");
    const QJsonObject expected{{"data", backend->monerisPostback("D-1").value()}};
    // Compared as parsed objects, so the order of keys in the stored text does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(stored.toUtf8()).object(), expected);
}

TEST_F(MonerisDialogTest, PartialApprovalClosesTrueAndKeepsTheApprovedAmount)
{
    QJsonObject first = response("5207", "Partially Approved");
    // "600" stands for 6.00 of the 10.35 asked for. The dialog still closes with true, so a caller
    // learns from the stored receipt, not from the closing value, that part of the sum is still
    // open.
    first.insert("approvedAmount", "600");
    serverSays("D-1", receiptOf(first));
    open(sale());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dialog->resultStatus().isEmpty(); }));
    EXPECT_EQ(dialog->viewTitle(), "Partially Approved");
    ASSERT_TRUE(settle([&] { return dialog->hasClosed(); }));
    EXPECT_EQ(dialog->closedValue(), QVariant(true));
    EXPECT_TRUE(kbtest::prefs().getString(MonerisCloudService::kPaymentDataKey)->contains("\"approvedAmount\":\"600\""));
}

struct VerdictCase {
    const char* name;
    QJsonObject first;
    const char* title;
    int alarms;
    const char* word; // the card-log row
    // Lets the test framework print the case by its name in a failure message instead of dumping
    // the bytes of the struct.
    friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }
};

class DialogVerdicts : public MonerisDialogTest, public ::testing::WithParamInterface<VerdictCase> {};

// Shared by outcomes that leave the dialog open for the cashier. The number of alarms separates a
// decline, which rings, from a terminal problem, which does not.
TEST_P(DialogVerdicts, ShowTheOutcome)
{
    const VerdictCase& c = GetParam();
    serverSays("D-1", receiptOf(c.first));
    open(sale());
    // Waits for any view other than the status view, so a wrong outcome shows up as a wrong title
    // and not as a timeout.
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->view() != MonerisPaymentStatus::View::Status; }));
    EXPECT_EQ(dialog->viewTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(seen().alarmsStarted, c.alarms);
    const CardLogEntries rows = logged(1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(at(rows, 0, "status"), c.word);
    EXPECT_FALSE(dialog->hasClosed());
    // No more polls once the verdict is shown.
    const int polls = serverPolls("D-1");
    // The number of polls is noted before the clock moves on by 10 s; a timer still running would
    // raise it.
    kbtest::clock().advance(std::chrono::seconds(10));
    kbtest::processEvents();
    EXPECT_EQ(serverPolls("D-1"), polls);
}

// The order of the checks shows in two rows: 5904 counts as a terminal problem although its status
// says "Declined", and 5999 does so through the words "Terminal busy". A cancellation that nobody
// asked for on the screen rings the alarm; the test that presses Cancel first covers the quiet
// form.
INSTANTIATE_TEST_SUITE_P(
    Forms, DialogVerdicts,
    ::testing::Values(
        // `completed` in capitals with a pending code: that answer is the verdict, a decline.
        VerdictCase{"CompletedPendingCode", response("5201", "", "TRUE"), "PAYMENT DECLINED", 1, "DECLINED"},
        VerdictCase{"TerminalBusy", response("5904", "Declined"), "TERMINAL PROBLEM", 0, "TERMINAL_ERROR"},
        VerdictCase{"BusyWords", response("5999", "Terminal busy"), "TERMINAL PROBLEM", 0, "TERMINAL_ERROR"},
        VerdictCase{"CardDecline5464", response("5464", "Declined"), "PAYMENT DECLINED", 1, "DECLINED"},
        VerdictCase{"CancelledUnasked", response("5220", "Cancelled"), "PAYMENT CANCELLED", 1, "CANCELLED"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonerisDialogTest, TerminalProblemOffersRetryPaymentAndARetryFollowsTheNewRequest)
{
    serverSays("D-1", receiptOf(response("5904", "Declined")));
    open(sale());
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->terminalProblem(); }));
    EXPECT_EQ(dialog->buttonLabels().size(), 3);
    KitButton* retry = dialog->button("Retry Payment");
    ASSERT_TRUE(retry);
    EXPECT_TRUE(dialog->button("Use Another Payment Method"));
    EXPECT_TRUE(dialog->button("Cancel Sale"));
    // Set before the click, because the retry sends its request at once and takes the next verdict
    // in the queue.
    gateway->queueVerdict(Verdict::declined("051", "05"));
    retry->click();
    // A retry is a new request with its own id. The dialog must change over to it, or it would
    // keep reading the old answer for "D-1".
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->dataId() != "D-1"; }));
    // The retry stops the alarm without asking whether it rang; for a terminal problem it had not.
    EXPECT_EQ(seen().alarmsStopped, 1);
    const QString fresh = dialog->dataId();
    EXPECT_EQ(lastRequest()["totalAmount"].toString(), "1035");
    ASSERT_TRUE(settle([&] { return dialog->view() == MonerisPaymentStatus::View::Declined; }));
    EXPECT_FALSE(dialog->terminalProblem());
    // Built from the status, the host code and the ISO code, in that order, joined by a middle
    // dot. The same text goes into the log row.
    EXPECT_EQ(dialog->reason(), "Declined · host 051 · ISO 05");
    const CardLogEntries rows = logged(2);
    ASSERT_EQ(rows.size(), 2);
    // The newest row comes first, so the retry is row 0 and the failed first attempt remains as
    // row 1.
    EXPECT_EQ(at(rows, 0, "invoiceNo"), fresh);
    EXPECT_EQ(at(rows, 0, "responseText"), "Declined · host 051 · ISO 05");
    EXPECT_EQ(at(rows, 1, "invoiceNo"), "D-1");
    dialog->button("Use Another Payment Method")->click();
    // False tells the caller that nothing was paid and the order is still open, unlike the
    // "cancel_sale" text that the next test gets.
    EXPECT_EQ(dialog->closedValue(), QVariant(false));
}

TEST_F(MonerisDialogTest, ARefusedRetryShowsTheRefusalWithTheAlarm)
{
    serverSays("D-1", receiptOf(response("5464", "Declined")));
    open(sale());
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->view() == MonerisPaymentStatus::View::Declined; }));
    // The gateway now turns the request down when it is made, so the retry gets no verdict to poll
    // for.
    gateway->setValidation(moneris::Validation::Busy5904);
    dialog->button("Retry — Try Another Card")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->view() == MonerisPaymentStatus::View::Declined; }));
    // The refusal takes the place of the earlier decline as the reason shown.
    EXPECT_EQ(dialog->reason(), MonerisCloudService::kBusyText);
    // One alarm came from the first decline and one from the refused retry.
    EXPECT_EQ(seen().alarmsStarted, 2);
    dialog->button("Cancel Sale")->click();
    EXPECT_EQ(dialog->closedValue(), QVariant(QStringLiteral("cancel_sale")));
}

TEST_F(MonerisDialogTest, CancelPressedFirstGivesTheCancelledViewWithoutAlarm)
{
    serverSays("D-1", receiptOf(response("5201", "", "false")));
    open(sale());
    // Makes sure that polling is under way and the request is known as pending before Cancel is
    // pressed.
    ASSERT_TRUE(kbtest::waitUntil([&] { return serverPolls("D-1") >= 1; }));
    dialog->button("Cancel Payment")->click();
    // Pressing it does not end the request, since the terminal has to do that. The button goes
    // away, an instruction takes its place and the dialog goes on polling.
    EXPECT_FALSE(dialog->button("Cancel Payment"));
    EXPECT_TRUE(dialog->shownTexts().contains(
        "Press the red ✗ (Cancel) on the TERMINAL.\nThe order stays as it is — this screen closes by itself."));
    // The next poll finds the cancellation. With an empty status, the code itself is shown as the
    // reason.
    serverSays("D-1", receiptOf(response("5220", "")));
    ASSERT_TRUE(settle([&] { return dialog->view() == MonerisPaymentStatus::View::Cancelled; }));
    EXPECT_EQ(dialog->reason(), "5220");
    // No alarm, because the cashier asked for this; the same code without the button press rings
    // once.
    EXPECT_EQ(seen().alarmsStarted, 0);
    EXPECT_TRUE(dialog->shownTexts().contains("$10.35 was NOT charged. The order is unchanged."));
    dialog->button("Back to Order")->click();
    EXPECT_EQ(dialog->closedValue(), QVariant(false));
}

TEST_F(MonerisDialogTest, IsoFortyOnAVoidOffersTheRefundAndMarksTheTerminal)
{
    // The ISO code 40 drives this case. With 05 a declined void would get no guidance, as the next
    // test shows.
    QJsonObject first = response("5464", "Declined");
    first.insert("responseCode", "055");
    first.insert("iso", "40");
    serverSays("D-1", receiptOf(first));
    open(correction("Void"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->view() == MonerisPaymentStatus::View::Declined; }));
    EXPECT_EQ(dialog->viewTitle(), "VOID DECLINED");
    EXPECT_EQ(dialog->reason(), "Declined · host 055 · ISO 40");
    EXPECT_TRUE(dialog->guidance().startsWith("The card issuer does not allow a void on this card (host 055 / ISO 40 — \"function not supported\")."));
    EXPECT_TRUE(dialog->guidance().endsWith(
        "The next button tries the one card route left, which credits the card presented instead "
        "of the original sale."));
    // The whole list is compared, so a plain retry button would fail the test: trying the same
    // void again is not offered.
    EXPECT_EQ(dialog->buttonLabels(), (QStringList{"Refund $8.00 Instead", "Close"}));
    // The mark is written in the background, so it may arrive after the view has changed.
    ASSERT_TRUE(kbtest::waitUntil([] {
        return kbtest::prefs().getString(MonerisCloudService::kRefusedTerminalKey) == QStringLiteral("T-100");
    }));
    dialog->button("Refund $8.00 Instead")->click();
    // The dialog does not make the refund itself. It closes with this text and leaves the refund
    // to the caller.
    EXPECT_EQ(dialog->closedValue(), QVariant(QStringLiteral("refund_instead")));
    EXPECT_GE(seen().alarmsStopped, 1);
}

TEST_F(MonerisDialogTest, IsoFortyGuidanceByKind)
{
    // Guidance needs both a correction and ISO 40. A sale with 40 gives none, and neither does a
    // void with 05. The refund kind gets a different ending because there is no further card route
    // to offer.
    EXPECT_TRUE(MonerisPaymentStatus::guidanceFor("Sale", "40").isEmpty());
    EXPECT_TRUE(MonerisPaymentStatus::guidanceFor("Void", "05").isEmpty());
    EXPECT_TRUE(MonerisPaymentStatus::guidanceFor("Independent Refund", "40")
                    .endsWith("Give the money back another way and call Moneris."));
    // On a sale: no guidance and no flag.
    QJsonObject first = response("5464", "Declined");
    first.insert("iso", "40");
    serverSays("D-1", receiptOf(first));
    open(sale());
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->view() == MonerisPaymentStatus::View::Declined; }));
    EXPECT_TRUE(dialog->guidance().isEmpty());
    // Gives a background write its chance to happen before the key is checked for absence.
    kbtest::processEvents();
    EXPECT_FALSE(kbtest::prefs().getString(MonerisCloudService::kRefusedTerminalKey));
}

TEST_F(MonerisDialogTest, TenFailedServerPollsShowTheErrorAndALaterDeclineReplacesIt)
{
    backend->setAnswer("moneris-response/D-1", books::Answer::json(500, QJsonObject{{"message", "x"}}));
    open(sale());
    // Twelve cycles leave room for ten failures in a row; fewer would end the wait before the
    // error view could appear.
    ASSERT_TRUE(settle([&] { return dialog->view() == MonerisPaymentStatus::View::Error; }, 12));
    // Exactly ten, so a single failed poll does not alarm the cashier and the limit does not creep
    // upward unnoticed.
    EXPECT_EQ(serverPolls("D-1"), 10);
    EXPECT_EQ(dialog->errorText(),
              "Can't reach the server to confirm this payment (Server said HTTP 500). Check the "
              "terminal before charging again.");
    backend->clearAnswer("moneris-response/D-1");
    serverSays("D-1", receiptOf(response("5464", "Declined")));
    // The error view is not the end of the request: polling goes on behind it, and a verdict that
    // arrives later takes its place.
    ASSERT_TRUE(settle([&] { return dialog->view() == MonerisPaymentStatus::View::Declined; }));
}

TEST_F(MonerisDialogTest, TryAgainOnTheErrorViewKeepsFollowingTheRequest)
{
    backend->setAnswer("moneris-response/D-1", books::Answer::json(503, QJsonObject{}));
    open(sale());
    ASSERT_TRUE(settle([&] { return dialog->view() == MonerisPaymentStatus::View::Error; }, 12));
    // Closing here does not mean that the card was not charged. The id is handed to the follower,
    // so a verdict that comes later is still picked up.
    dialog->button("Try Again")->click();
    EXPECT_EQ(dialog->closedValue(), QVariant(false));
    EXPECT_EQ(seen().followed, QStringList{"D-1"});
}

TEST_F(MonerisDialogTest, StuckAfterTwoMinutesClosesOnceAndIsFollowed)
{
    serverSays("D-1", receiptOf(response("5201", "", "false")));
    int closes = 0;
    open(sale());
    // Counts the signal itself, because the closing value would look the same after one close or
    // two.
    QObject::connect(dialog.get(), &MonerisPaymentStatus::closedWith, [&closes] { ++closes; });
    // The server answers pending for the whole time, so this is a request without an outcome and
    // not a failed connection.
    ASSERT_TRUE(settle([&] { return dialog->isStuck(); }, 61));
    KitButton* close = dialog->button("Close — Check Terminal Before Charging Again");
    ASSERT_TRUE(close);
    close->click();
    // The second click imitates a double tap. It must neither send the signal again nor hand the
    // request over twice.
    close->click();
    kbtest::processEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(dialog->closedValue(), QVariant(false));
    EXPECT_EQ(seen().followed, QStringList{"D-1"});
}

TEST_F(MonerisDialogTest, ReceiptUrlOffTheGatewayIsNeverFetched)
{
    serverSays("D-1", receiptOf(response("5201", "", "false")));
    // The address points at the test backend instead of the gateway, so a fetch would be recorded
    // there and found by the loop below.
    open(sale("D-1", backend->baseUrl() + "cloudreceipt/D-1"));
    // Three polls show that the dialog has been at work for a while; otherwise an empty record
    // would prove nothing.
    ASSERT_TRUE(settle([&] { return serverPolls("D-1") >= 3; }));
    for (const books::Exchange& e : backend->exchanges()) {
        EXPECT_FALSE(e.path.contains("cloudreceipt"));
    }
    EXPECT_EQ(dialog->view(), MonerisPaymentStatus::View::Status);
}

TEST_F(MonerisDialogTest, ByDefaultADeclineRingsTheAlarmAndALeftRequestIsFollowed)
{
    // Empty hooks bring back the defaults, so this test reaches the real DeclineAlarm and
    // LateCardVerdict instead of the tally.
    MonerisPaymentStatus::setHooks({});
    serverSays("D-1", receiptOf(response("5464", "Declined")));
    open(sale());
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->view() == MonerisPaymentStatus::View::Declined; }));
    EXPECT_TRUE(kbtest::waitUntil([] { return DeclineAlarm::instance().isActive(); }));
    dialog->button("Use Another Payment Method")->click();
    // Leaving the dialog has to silence the alarm, as the view that explains it is gone.
    EXPECT_TRUE(kbtest::waitUntil([] { return !DeclineAlarm::instance().isActive(); }));

    // A request left behind is followed; its late approval lands in the card log.
    backend->setAnswer("moneris-response/D-2", books::Answer::json(500, QJsonObject{}));
    // Built directly and not shown, which is enough for it to poll. Assigning it also destroys the
    // first dialog.
    dialog = std::make_unique<MonerisPaymentStatus>(sale("D-2"));
    ASSERT_TRUE(settle([&] { return dialog->view() == MonerisPaymentStatus::View::Error; }, 12));
    dialog->button("Try Again")->click();
    EXPECT_TRUE(LateCardVerdict::instance().isFollowing("D-2"));
    backend->clearAnswer("moneris-response/D-2");
    QJsonObject approved = response("5207", "Approved");
    approved.insert("approvedAmount", "1035");
    serverSays("D-2", receiptOf(approved));
    // The follower works on a slower rhythm than the dialog, hence steps of 10 s here. It lets go
    // of the id once the verdict has arrived.
    ASSERT_TRUE(pump([] { return !LateCardVerdict::instance().isFollowing("D-2"); },
                     std::chrono::seconds(10), 3));
    // Two rows are expected: the decline of "D-1" and, newest first, the late approval of "D-2".
    // The amount "10.35" in that row matches the "1035" in the receipt.
    const CardLogEntries rows = logged(2);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(at(rows, 0, "invoiceNo"), "D-2");
    EXPECT_EQ(at(rows, 0, "status"), "APPROVED");
    EXPECT_EQ(at(rows, 0, "amount"), "10.35");
}

TEST(MonerisCardLog, EntryFromTheResponse)
{
    // Mixes usable and unusable fields on purpose: an empty card name, a tip in hundredths, a
    // surcharge that is not a number and no field about a PIN.
    const auto response = OrderedJson::parse(QStringLiteral(
        R"({"CardName":"","cardType":"M","maskedPan":"****1111","tenderType":"CREDIT","authCode":"A1",
            "transactionId":"T9","cloudTicket":"CT1","tipAmount":"150","surcharge":"x","approvedAmount":"1035",
            "status":"Declined","responseCode":"05","iso":"05"})"));
    // The time is passed in rather than read from a clock, so the entry does not depend on when
    // the test runs.
    const OrderedJson e = moneris_card_log::entry("10.35", "D-9", &*response, "DECLINED", "Sale",
                                                  QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    EXPECT_EQ(e.members().size(), 19u);
    // "150" hundredths become "1.50", while the surcharge "x" cannot be converted and becomes
    // empty text instead of a zero that would look like a real amount.
    EXPECT_EQ(e.value(u"tipAmount").toString(), "1.50");
    EXPECT_EQ(e.value(u"surchargeAmount").toString(), "");
    EXPECT_EQ(e.value(u"totalAmount").toString(), "10.35");
    EXPECT_EQ(e.value(u"cardType").toString(), "M");
    // The ISO part stays even when it equals the host code.
    EXPECT_EQ(e.value(u"responseText").toString(), "Declined · host 05 · ISO 05");
    // The response has no such field, yet the entry gives empty text and not a guess.
    EXPECT_EQ(e.value(u"pinVerified").toString(), "");
    // A null response is allowed, for a request that ended without one. The entry is still made,
    // with an empty response text.
    const OrderedJson none = moneris_card_log::entry("1.00", "D-1", nullptr, "CANCELLED", "Void",
                                                     QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    EXPECT_EQ(none.value(u"responseText").toString(), "");
}
