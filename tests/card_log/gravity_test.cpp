// The Gravity status dialog against the gateway stand-in on loopback (fake clock for its timers).

#include "Local_db/local_db.h"
#include "card_log_fixture.h"
#include "diagnostics/safe_run.h"
#include "dialog/gravity_pay_dialog.h"
#include "gravity/gravity_stand_in.h"
#include "platform/preference_store.h"
#include "widgets/kit_widgets.h"

#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kId = QStringLiteral("5c7e2d8a-1f0b-4c3e-9a6d-2b8f4e1a7c90");

// Everything is taken by value because the coroutine is suspended while the dialog is open, and
// references to the caller's arguments could be gone when it resumes. The shared result stays
// empty until the dialog closes, which lets a test tell "still open" from "closed with false".
QCoro::Task<void> openInto(QPointer<QWidget> window, GravityPayInputs in,
                           std::shared_ptr<std::optional<bool>> result)
{
    const bool approved = co_await GravityPaymentStatus::open(window.data(), in);
    *result = approved;
}

class GravityDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gateway must be listening before inputs() reads its base URL; a start that returns 0
        // ends the test here.
        ASSERT_NE(gateway.start(), 0);
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        late().setNoticeSink([this](const QString& t) { notices.append(t); });
    }

    static LateCardVerdict& late() { return LateCardVerdict::instance(); }

    // A refund changes two inputs together, the flag and the transaction type, so build refund
    // inputs here rather than setting only one of them.
    GravityPayInputs inputs(bool refund = false) const
    {
        GravityPayInputs in;
        in.isRefund = refund;
        in.currencySymbol = "$";
        in.apiBaseUrl = gateway.baseUrl();
        in.oid = gravity::GravityStandIn::kDemoOid;
        in.token = gravity::GravityStandIn::kDemoToken;
        in.externalTransId = kId;
        in.amount = "24.00";
        in.transactionType = refund ? "Credit" : "Card";
        return in;
    }

    // Returns as soon as the dialog exists, not when it closes: openInto() is then still suspended
    // and fills in the result later. The lambda holds copies and a QPointer because it outlives
    // this call.
    void open(const GravityPayInputs& in)
    {
        diagnostics::safeRun([w = QPointer<QWidget>(&window), in, r = result] {
            return openInto(w, in, r);
        });
        ASSERT_TRUE(kbtest::waitUntil([&] { return status() != nullptr; }));
    }

    // Null until the dialog has been created as a descendant of the window; open() uses that to
    // know when it is up.
    GravityPaymentStatus* status() const { return window.findChild<GravityPaymentStatus*>(); }

    // Waits until the stand-in has had `count` requests and the answer was taken in.
    void waitForPolls(int count)
    {
        // The count is cumulative since the gateway started, so a test passes 1, then 2, then 3,
        // not the number of new polls.
        ASSERT_TRUE(kbtest::waitUntil([&] { return gateway.requests().size() >= count; }))
            << gateway.requests().size() << " of " << count << " polls";
        // The condition is never true, so this always spends the full 60 ms handling events. The
        // gateway counts a request when it arrives, which is before the dialog has read the reply.
        kbtest::waitUntil([] { return false; }, 60ms); // let the answer land
    }

    // Moving the clock makes timers due; handling events afterwards lets the work they queued run
    // before the test looks at the outcome.
    void advance(std::chrono::seconds s)
    {
        kbtest::clock().advance(s);
        kbtest::processEvents();
    }

    // The wait comes first so that the optional is read only once it holds a value; a dialog that
    // never closes gives false for either expected value.
    bool closedWith(bool value)
    {
        return kbtest::waitUntil([&] { return result->has_value(); }) && **result == value;
    }

    gravity::GravityStandIn gateway;
    QWidget window;
    // Shared with the coroutine started by open(), which writes to it when the dialog closes.
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
    QStringList notices;
};

TEST_F(GravityDialog, FirstApprovalStoresTheAnswerAndClosesTrueThreeSecondsLater)
{
    QJsonObject tr = gravity::GravityStandIn::transaction(kId, "Approved", "24.00");
    // The gateway sends the full number on purpose; the stored copy must keep just the first six
    // and last four digits.
    tr.insert("maskedAccount", "4111111111111111");
    gateway.setTransaction(kId, tr);
    open(inputs());
    waitForPolls(1);
    EXPECT_EQ(status()->resultMessage(), "Approved");
    EXPECT_EQ(status()->findChild<QLabel*>("kb_gravity_status_text")->text(), "Payment Approved");
    // The status text and the stored answer need not appear in the same turn, so the key is
    // awaited before it is read.
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return kbtest::prefs().contains(GravityPaymentStatus::kStoredKey); }));
    const QJsonObject stored =
        QJsonDocument::fromJson(
            kbtest::prefs().getString(GravityPaymentStatus::kStoredKey).value_or("").toUtf8())
            .object();
    const QJsonObject storedTr = stored.value("transactionResponse").toObject();
    EXPECT_EQ(storedTr.value("maskedAccount").toString(), "411111******1111");
    EXPECT_EQ(storedTr.value("amountProcessed").toString(), "24.00");

    // Two seconds after the approval the dialog must still be open; the third second closes it.
    advance(2s);
    EXPECT_FALSE(result->has_value());
    advance(1s);
    EXPECT_TRUE(closedWith(true));
    EXPECT_EQ(gateway.requests().first().authorization,
              QByteArray("Bearer ") + gravity::GravityStandIn::kDemoToken);
    EXPECT_FALSE(late().isFollowing(kId));
}

TEST_F(GravityDialog, PartialApprovalClosesTrueAndKeepsTheAmountProcessed)
{
    gateway.setTransaction(kId, gravity::GravityStandIn::transaction(kId, "Partially Approved", "24.00"));
    open(inputs());
    waitForPolls(1);
    advance(3s);
    EXPECT_TRUE(closedWith(true));
    EXPECT_TRUE(kbtest::prefs().getString(GravityPaymentStatus::kStoredKey).value_or("").contains(
        "\"amountProcessed\":\"12.00\""));
}

TEST_F(GravityDialog, RefundWaitsForACreditReturn)
{
    // An approval that is not a credit return does not settle a refund: the message stays empty
    // and polling goes on after 20 seconds.
    gateway.setTransaction(kId, gravity::GravityStandIn::transaction(kId, "Approved", "24.00"));
    open(inputs(true));
    waitForPolls(1);
    EXPECT_EQ(status()->resultMessage(), "");
    advance(20s);
    waitForPolls(2);
    EXPECT_FALSE(result->has_value());

    // The last argument turns the same approval into a credit return, which the third poll
    // accepts.
    gateway.setTransaction(kId, gravity::GravityStandIn::transaction(kId, "Approved", "24.00", true));
    advance(20s);
    waitForPolls(3);
    advance(3s);
    EXPECT_TRUE(closedWith(true));
}

TEST_F(GravityDialog, WrongTokenShowsTheErrorAndTryAgainClosesFalse)
{
    // The transaction exists and is approved, so the token mismatch alone is what leads to the
    // error.
    gateway.setToken("another-token");
    gateway.setTransaction(kId, gravity::GravityStandIn::transaction(kId, "Approved", "24.00"));
    open(inputs());
    waitForPolls(1);
    EXPECT_EQ(status()->errorText(), "Error Occurred! Please Try Again..");
    EXPECT_EQ(status()->findChild<QLabel*>("kb_gravity_title")->text(), "Payment Error");
    ASSERT_NE(status()->closeButton(), nullptr);
    EXPECT_EQ(status()->closeButton()->labelWidget()->text(), "Try Again");
    // The error does not close the dialog by itself; the click does, with false and with nothing
    // stored.
    QTest::mouseClick(status()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closedWith(false));
    EXPECT_FALSE(kbtest::prefs().contains(GravityPaymentStatus::kStoredKey));
}

TEST_F(GravityDialog, NotFoundIsPendingUntilTheApproval)
{
    // No transaction has been set, so the gateway does not know the id yet. The dialog must read
    // that as "not there yet" and keep polling instead of showing an error.
    open(inputs());
    waitForPolls(1);
    EXPECT_EQ(status()->errorText(), "");
    EXPECT_EQ(status()->findChild<QLabel*>("kb_gravity_status_text")->text(),
              "Processing Payment...");
    gateway.setTransaction(kId, gravity::GravityStandIn::transaction(kId, "Approved", "24.00"));
    advance(20s);
    waitForPolls(2);
    advance(3s);
    EXPECT_TRUE(closedWith(true));
}

TEST_F(GravityDialog, DeclineClosesFalseAfterThreeSeconds)
{
    gateway.setTransaction(kId, gravity::GravityStandIn::transaction(kId, "Declined", "24.00"));
    open(inputs());
    waitForPolls(1);
    EXPECT_EQ(status()->findChild<QLabel*>("kb_gravity_status_text")->text(), "Payment Declined");
    advance(3s);
    EXPECT_TRUE(closedWith(false));
    // A decline is a final verdict, so there is nothing left to follow after the close.
    EXPECT_FALSE(late().isFollowing(kId));
}

TEST_F(GravityDialog, StuckCloseThenALateApprovalIsLoggedAndShown)
{
    open(inputs());
    waitForPolls(1);
    // One poll at a time: moving the clock on past a poll still in flight would time it out.
    for (int i = 0; i < 5; ++i) {
        // The first poll came at opening, so the rounds at 20, 40, 60, 80 and 100 s bring the
        // total to six.
        advance(20s);
        waitForPolls(2 + i);
    }
    EXPECT_FALSE(status()->stuckCloseOffered());
    // At 120 s, with the seventh poll answered and still no verdict, the way out is offered. Its
    // label warns the cashier because the terminal may yet approve.
    advance(20s); // 120 s
    waitForPolls(7);
    ASSERT_TRUE(status()->stuckCloseOffered());
    ASSERT_NE(status()->closeButton(), nullptr);
    EXPECT_EQ(status()->closeButton()->labelWidget()->text(),
              "Close — Check Terminal Before Charging Again");
    QTest::mouseClick(status()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closedWith(false));
    // Closing without a verdict hands the id over to the late follower, which goes on asking the
    // gateway.
    EXPECT_TRUE(late().isFollowing(kId));

    // Three minutes on, the terminal approves after all. Each ask sets the next one only once its
    // answer is in, so the clock moves on only after that.
    for (int i = 0; i < 17; ++i) {
        // Seventeen asks, 10 to 170 s after the close, all find nothing and bring the gateway's
        // total to 7 + 17 = 24. The approval is set after them, so the ask at 180 s is the one
        // that sees it.
        advance(10s);
        waitForPolls(7 + i + 1);
        // The next timer being exactly one interval away shows that the answer was taken in and
        // the following ask is armed.
        ASSERT_TRUE(kbtest::waitUntil([] {
            return kbtest::clock().untilNextDue() ==
                   std::chrono::milliseconds(LateCardVerdict::kInterval);
        }));
    }
    QJsonObject tr = gravity::GravityStandIn::transaction(kId, "Approved", "24.00");
    tr.insert("maskedAccount", "4111111111111111");
    gateway.setTransaction(kId, tr);
    advance(10s);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{"A card charge of $24.00 was approved after its payment screen "
                                   "closed (ref " + kId + "). It is not recorded as a sale — "
                                   "check the order before charging again."});
    const CardLogEntries live = kbtest::wait(GlobalCardLog::all());
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live[0].value("amount"), "24.00");
    EXPECT_EQ(live[0].value("maskedPan"), "411111******1111");
    EXPECT_FALSE(kbtest::prefs().contains(GravityPaymentStatus::kStoredKey)); // not booked
    // Six more intervals must not add a second entry, since following ends with the verdict.
    advance(60s);
    EXPECT_EQ(kbtest::wait(GlobalCardLog::all()).size(), 1);

    // The token travels in the request header, but must show up neither in a log line nor in a
    // file under the home folder.
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(gravity::GravityStandIn::kDemoToken)) << line.toStdString();
    }
    EXPECT_FALSE(kbtest::anyFileHolds(kbtest::home(), gravity::GravityStandIn::kDemoToken));
}

TEST(GravitySettingsTest, OnlySafeBaseAddressesAndTheSecureToken)
{
    // Each pair is the stored address and the one put to use. A trailing slash is dropped, plain
    // http is accepted for the loopback address but not for a remote host, and a refused address
    // comes back as empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"https://gateway.example/", "https://gateway.example"},
        {"http://127.0.0.1:8793", "http://127.0.0.1:8793"},
        {"http://gateway.example", ""},
        {"", ""},
    };
    for (const auto& [stored, used] : cases) {
        kbtest::wait(kbtest::prefs().setString(GravitySettings::kBaseUrlKey, stored));
        EXPECT_EQ(GravitySettings::apiBaseUrl(), used) << stored;
    }
    // The business id is part of the token's key, so tills of different businesses do not share a
    // token entry.
    kbtest::wait(kbtest::prefs().setInt("bid", 7));
    EXPECT_EQ(GravitySettings::tokenKey(), "gravity_terminal_token_7");

    // The organisation from the till's row, the token from the secure store.
    kbtest::wait(kbtest::prefs().setString(GravitySettings::kBaseUrlKey, "http://127.0.0.1:8793"));
    LocalDB db;
    const DbResult<DbNothing> inserted = kbtest::wait(db.updateTable(
        "INSERT INTO gravity_payment_setting (id, business_id, oid, terminal_id) VALUES (1, 7, "
        "'ORG-9', 'T1')",
        {}));
    ASSERT_FALSE(inserted.failed) << inserted.error.toStdString();
    // With the address and the organisation in place but no token, load() gives no inputs at all
    // rather than inputs with an empty token.
    EXPECT_FALSE(kbtest::wait(GravitySettings::load()).has_value()); // no token yet
    kbtest::wait(kbtest::secureStore().write("gravity_terminal_token_7", "secret-7"));
    const std::optional<GravityPayInputs> in = kbtest::wait(GravitySettings::load());
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->oid, "ORG-9");
    EXPECT_EQ(in->token, "secret-7");
    EXPECT_EQ(in->apiBaseUrl, "http://127.0.0.1:8793");
}

} // namespace
