// The split payment screen against the books stand-in and the Gravity stand-in: the outbox kept
// quiet while it is open, cash legs finished as one sale (and once after a refusal), card legs
// on record before they read "Paid", a part approval, the Global surcharge, and the back arrow.

#include "tender_fixture.h"

#include "functions/gravity_settings.h"
#include "functions/payment_outbox.h"
#include "gravity/gravity_stand_in.h"
#include "platform/secure_store.h"
#include "tab/split_pay_tab.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using gravity::GravityStandIn;

// Runs each test with the Gravity gateway started and at most one split screen in the window. The
// helpers press the screen's own buttons and run the resulting task to its end, so a test reads
// its outcome from the model, the outbox, the preferences or the requests sent to the books.
class SplitScreen : public tendertest::TenderTest {
protected:
    void SetUp() override
    {
        TenderTest::SetUp();
        startGravity(gateway);
    }

    void TearDown() override
    {
        // The screen goes before the base class takes its own parts down. A test may already have
        // deleted it; the QPointer is null then, and deleting null does nothing.
        delete split;
        TenderTest::TearDown();
    }

    SplitPayTab* openSplit(double total)
    {
        // A test may open the screen several times; the former one is removed first, so two never
        // share the window.
        delete split;
        split = new SplitPayTab({}, total, total, {"Cash", "Card", "Cheque", "Credit"});
        window.layout()->addWidget(split);
        // The screen is not usable straight after construction, so the helper waits for isReady().
        // The check of the pointer covers a screen that is destroyed during the wait.
        EXPECT_TRUE(kbtest::waitUntil([this] { return split && split->isReady(); }));
        return split;
    }

    // Legs of `type` for `count`.
    void legs(const QString& type, const QString& count)
    {
        split->typeChosen(type);
        // Set after the type, since choosing a type empties the number.
        split->model().splitNumberText = count;
        split->createPressed();
    }

    // Pays one leg in the order a cashier would: select, method, tip, payment, pay. The leg index
    // starts at 0. The result is that of drive(), so the tests check the leg itself to see what
    // was paid.
    bool payLeg(int leg, const QString& method, const QString& payment, const QString& tip = QString())
    {
        split->selectPressed(leg);
        split->methodTapped(method);
        // A card without a type is refused by the model. "Credit" is the card's type here, not the
        // payment method of the same name.
        if (method == QLatin1String("Card")) {
            split->cardTypeTapped("Credit");
        }
        if (!tip.isEmpty()) {
            // The tip goes in before the payment, because setting it can rewrite the payment text
            // with the new amount due.
            split->model().setTip(tip);
        }
        split->paymentField()->setText(payment);
        auto task = split->payPressed();
        return drive(task, 80);
    }

    // Presses on to the end with whatever the legs allow: a sale when all are paid, a hold when
    // only some are. True does not mean that the books accepted it; a refused sale returns true as
    // well.
    bool finish()
    {
        auto task = split->payFunction(false);
        return drive(task, 80);
    }

    // Gives the body of the latest sell request, or an empty object if there was none. It says
    // nothing about the answer, so a refused request counts too.
    QJsonObject lastSale()
    {
        const QList<books::Exchange> sells = backend->exchanges("sell");
        return sells.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sells.last().body).object();
    }

    GravityStandIn gateway;
    // The window's layout holds the screen, and tests delete it themselves. The QPointer turns
    // null on its own when that happens, so the helpers never see a dangling pointer.
    QPointer<SplitPayTab> split;
};

TEST_F(SplitScreen, WhileOpenTheOutboxReplaysNothing)
{
    openSplit(20);
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    // Cleared so that the message looked for below can only come from this recovery run.
    kbtest::clearLogs();
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] recovery suspended (split in progress)"));
    // Destroying the screen is what lowers the flag and lets the outbox replay again.
    delete split;
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
}

TEST_F(SplitScreen, TwoCashLegsAreOneSaleWithEachLegsMoneyOnceAlsoAfterARefusal)
{
    openSplit(20);
    // openSplit() passes four methods; "Credit" is dropped because a leg cannot be paid with it.
    EXPECT_EQ(split->paymentMethods(), (QStringList{"Cash", "Card", "Cheque"}));
    legs("Even", "2");
    // 20.00 / 2 = 10.00 for the leg, and with the tip of 1.00 exactly 11.00 is due.
    ASSERT_TRUE(payLeg(0, "Cash", "11.00", "1.00"));
    // A paid leg locks the form and the back arrow.
    split->backPressed();
    EXPECT_TRUE(toastShows(SplitModel::kCompleteFirst));
    // The same button holds the order while a leg is open and finishes the sale once all legs are
    // paid.
    EXPECT_EQ(split->finishButton()->text(), "Hold");
    ASSERT_TRUE(payLeg(1, "Cheque", "10.00"));
    EXPECT_EQ(split->finishButton()->text(), "Continue");
    const QJsonObject stored =
        QJsonDocument::fromJson(kbtest::prefs().getString("splitData").value_or("").toUtf8()).object();
    EXPECT_EQ(stored["splitLines"].toArray().size(), 2);

    // The books turn the first attempt down with a 422. The legs stay paid, so the second attempt
    // must send the same payments without doubling them.
    backend->setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false}, {"msg", "Closed period"}}));
    ASSERT_TRUE(finish());
    backend->clearAnswer("sell");
    ASSERT_TRUE(finish());
    const QJsonObject sale = lastSale()["sells"].toArray().first().toObject();
    ASSERT_FALSE(sale.isEmpty()) << QJsonDocument(lastSale()).toJson().toStdString();
    EXPECT_EQ(sale["sub_status"].toString(), "Split");
    // The total stays at 20.00 although 21.00 was taken: the tip is listed in its payment line and
    // is not part of the sale's total.
    EXPECT_EQ(sale["final_total"].toString(), "20.00");
    const QJsonArray lines = sale["payments"].toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["amount"].toDouble(), 10.0);
    EXPECT_EQ(lines[1]["amount"].toDouble(), 10.0);
    EXPECT_EQ(lines[0]["tip"].toString(), "1.00");
    EXPECT_EQ(lines[1]["tip"].toString(), "0.00");
    // The second leg was paid by cheque, yet its line goes out with the method "cash".
    EXPECT_EQ(lines[1]["method"].toString(), "cash");
    // One request for the refusal and one for the success; a third would mean the sale was sent
    // twice.
    EXPECT_EQ(backend->exchanges("sell").size(), 2);
}

TEST_F(SplitScreen, AnApprovedGravityLegIsOnRecordBeforeItReadsPaidAndAPartApprovalLeavesTheRest)
{
    kbtest::wait(kbtest::prefs().setBool("isGravityEnabled", true));
    // The gateway will approve 6.00 of whatever is asked; the leg below asks for 10.00.
    gateway.setStartVerdict("Partially Approved", "6.00");
    openSplit(10);
    legs("Custom", "1");
    split->model().setLegAmount(0, "10.00");
    ASSERT_TRUE(payLeg(0, "Card", "10.00"));
    const SplitModel& m = split->model();
    ASSERT_EQ(m.legs.size(), 2);
    EXPECT_EQ(m.legs[0]["amount"].toString(), "6.00");
    EXPECT_TRUE(m.legs[0]["splitPayStatus"].toBool());
    EXPECT_EQ(m.legs[1]["amount"].toString(), "4.00");
    EXPECT_FALSE(m.legs[1]["splitPayStatus"].toBool());
    // The outbox must hold what was really charged, 6.00 and not the 10.00 asked for, under the
    // same request id as the leg. That id is what ties the charge to its leg.
    const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("amount").toString(), "6.00");
    EXPECT_EQ(rows.first().value("req_id").toString(), m.legs[0]["response_id"].toString());
    const QJsonObject stored =
        QJsonDocument::fromJson(kbtest::prefs().getString("splitData").value_or("").toUtf8()).object();
    // The paid part and the open 4.00 are both stored, so the split can come back with its rest
    // still to pay.
    EXPECT_EQ(stored["splitLines"].toArray().size(), 2);
    // A charged leg does not post a sale; that waits for the split to be finished.
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
}

TEST_F(SplitScreen, AGlobalLegChargesShareAndSurchargeAsASplitLeg)
{
    kbtest::wait(kbtest::prefs().setBool("isGlobalEnabled", true));
    kbtest::wait(kbtest::prefs().setBool("surchargeEnabled", true));
    kbtest::wait(kbtest::prefs().setString("surchargePercent", "3"));
    QStringList charged;
    // Takes the place of the Global charge: it notes the amount asked for and returns true for an
    // approved payment. The details do not come back with the return value but through a
    // preference, which is written before the return so that the screen finds it.
    SplitPayTab::setGlobalLeg([&](QWidget*, QString amount, QString) -> QCoro::Task<QVariant> {
        charged << amount;
        const QString key = QStringLiteral("Global_payment_data");
        const QString result = QStringLiteral(R"({"cardNum":"XXXX4242","creditTransactionId":"REQ-9"})");
        co_await kbtest::prefs().setString(key, result);
        co_return QVariant(true);
    });
    openSplit(100);
    legs("Even", "2");
    ASSERT_TRUE(payLeg(0, "Card", "50.00"));
    // 3 % of 50.00 is 1.50, so 51.50 is charged although 50.00 was typed. Comparing the whole list
    // also shows that the card was charged once.
    ASSERT_EQ(charged, QStringList{"51.50"});
    const QJsonObject leg = split->model().legs[0];
    EXPECT_EQ(leg["amount"].toString(), "51.50");
    EXPECT_EQ(leg["surcharge"].toString(), "1.50");
    // The number from creditTransactionId becomes the leg's response_id, and cardNum becomes its
    // credit_card_no.
    EXPECT_EQ(leg["response_id"].toString(), "REQ-9");
    EXPECT_EQ(leg["credit_card_no"].toString(), "XXXX4242");
    EXPECT_TRUE(leg["splitPayStatus"].toBool());
}

TEST_F(SplitScreen, AStoredSplitComesBackBeforeTheGravityRecord)
{
    // Only the Gravity record is there for the first opening, so the screen has to fall back on
    // it.
    kbtest::wait(kbtest::prefs().setString("gravitySplitData",
                                           R"({"splitType":"Custom","splitLines":[{"id":1,"amount":"6.00","splitPayStatus":true}]})"));
    openSplit(10);
    EXPECT_EQ(split->model().splitType, "Custom");
    EXPECT_EQ(split->model().legs.size(), 1);
    // The restored leg is already paid, and that locks the choice of type just as a payment made
    // on the screen would.
    EXPECT_FALSE(split->typeBox()->isEnabled());
    delete split;
    // With splitData written, the screen takes this record: Even with two legs, not the Custom
    // split from before.
    kbtest::wait(kbtest::prefs().setString("splitData",
                                           R"({"splitType":"Even","splitLines":[{"id":1,"amount":"5.00"},{"id":2,"amount":"5.00"}]})"));
    openSplit(10);
    EXPECT_EQ(split->model().splitType, "Even");
    EXPECT_EQ(split->model().legs.size(), 2);
    // The stored text has no count in it, so the "2" is taken from its two legs.
    EXPECT_EQ(split->numberField()->text(), "2");
}

TEST_F(SplitScreen, HoldingAPartPaidSplitParksItsCardLegWithTheOrder)
{
    kbtest::wait(kbtest::prefs().setBool("isGravityEnabled", true));
    gateway.setStartVerdict("Approved");
    // The cart's lines as the hold reads them: each with its variation.
    QJsonArray maps = QJsonDocument::fromJson(kbtest::prefs().getString("products").value_or("").toUtf8()).array();
    // Gives the lines the variation ids 100, 101 and so on.
    for (int i = 0; i < maps.size(); ++i) {
        QJsonObject m = maps[i].toObject();
        m.insert("var_id", 100 + i);
        // toObject() returns a copy, so the changed line has to be put back into the array.
        maps[i] = m;
    }
    kbtest::wait(kbtest::prefs().setString("products", QString::fromUtf8(QJsonDocument(maps).toJson())));
    openSplit(20);
    legs("Even", "2");
    ASSERT_TRUE(payLeg(0, "Card", "10.00"));
    ASSERT_TRUE(split->model().partlyPaid());
    // A marker: the register's reset sets the index as its last step, so any value other than -1
    // tells the wait below that the reset is done.
    kbtest::wait(kbtest::prefs().setInt("index", -1));
    // With one leg paid and one open, this press holds the order and does not complete a sale.
    ASSERT_TRUE(finish());
    // The hold carries the split; the leg's charge waits with the order, not for recovery.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
        return !rows.isEmpty() && rows.first().value("status").toString() == PaymentOutbox::kHeld;
    }));
    const QJsonObject held = lastSale()["sells"].toArray().first().toObject();
    EXPECT_EQ(held["sub_status"].toString(), "Hold");
    EXPECT_EQ(held["staff_note"].toString(), "split");
    // The whole split travels as JSON text in sale_note, with the open leg included; the resume
    // below feeds on it.
    const QJsonObject note = QJsonDocument::fromJson(held["sale_note"].toString().toUtf8()).object();
    EXPECT_EQ(note["splitLines"].toArray().size(), 2);

    // The register's reset after the hold runs on its own; its last step sets the home index.
    // Wait for it, so it cannot clear the resumed order below.
    ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::prefs().getInt("index").value_or(-1) != -1; }));
    kbtest::processEvents();

    // Resumed with its split and paid: each leg's money once, and no charge left for recovery.
    delete split;
    // The resume is played by hand: the cart is filled again and the held note becomes splitData.
    // Both must be in place before the screen opens, because it restores the split while opening.
    CartState s;
    s.lines = {tendertest::saleLine(1, 2.5, 3), tendertest::saleLine(2, 4.0, 1)};
    setCart(s);
    kbtest::wait(kbtest::prefs().setString("splitData", held["sale_note"].toString()));
    openSplit(20);
    ASSERT_TRUE(split->model().partlyPaid());
    ASSERT_TRUE(payLeg(1, "Cash", "10.00"));
    ASSERT_TRUE(finish());
    const QJsonObject sale = lastSale()["sells"].toArray().first().toObject();
    EXPECT_EQ(sale["sub_status"].toString(), "Split");
    const QJsonArray payments = sale["payments"].toArray();
    ASSERT_EQ(payments.size(), 2);
    // The card line comes from the restored record, as only the cash leg was paid on this screen.
    EXPECT_EQ(payments[0]["method"].toString(), "card");
    EXPECT_EQ(payments[1]["method"].toString(), "cash");
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::pending()).isEmpty());
    // Still the one row from the first charge, moved from held to recorded. A second row would be
    // a second charge for the same leg.
    const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kRecorded);
}

// The look follows the window's width: the finishing buttons' icons from 900 on, the panels'
// title size and height per width class, and the buttons' tones before and after a paid leg.
TEST_F(SplitScreen, TheLookFollowsTheWidthAndThePaidLegs)
{
    openSplit(20);
    legs("Even", "2");
    struct Case {
        int width;
        bool icons;
        int titlePoints;
        double heightShare;
    };
    // Widths on both sides of each limit: 649 and 650, 899 and 900, 1100 and 1101, 1400 and 1401.
    // The icon limit at 900 lies within a title class, so icons and title size change
    // independently.
    const Case cases[] = {
        {640, false, 18, 0.70},  {649, false, 18, 0.70},  {650, false, 20, 0.72},
        {899, false, 20, 0.72},  {900, true, 20, 0.72},   {1100, true, 20, 0.72},
        {1101, true, 21, 0.75},  {1400, true, 21, 0.75},  {1401, true, 22, 0.80},
        {1600, true, 22, 0.80},
    };
    const int height = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        window.resize(c.width, height);
        QCoreApplication::processEvents();
        // A layout that needs more room could keep the window wider than asked, and the case would
        // then test another width class.
        ASSERT_EQ(window.width(), c.width);
        EXPECT_EQ(split->finishButton()->icon().isNull(), !c.icons);
        EXPECT_EQ(split->printButton()->icon().isNull(), !c.icons);
        const QList<QLabel*> titles = split->findChildren<QLabel*>("splitTitle");
        ASSERT_EQ(titles.size(), 3);
        for (const QLabel* t : titles) {
            EXPECT_EQ(t->font().pointSize(), c.titlePoints) << t->text().toStdString();
        }
        for (QWidget* panel : {split->formPanel(), split->legsPanel(), split->paymentsPanel()}) {
            // At a height of 800 the shares give 560, 576, 600 and 640.
            EXPECT_EQ(panel->minimumHeight(), qRound(height * c.heightShare));
        }
        // The outer panels are a little narrower than the middle one: at 640 they get 194 each and
        // the legs panel 213.
        EXPECT_EQ(split->formPanel()->width(), qRound(c.width / 3.3));
        EXPECT_EQ(split->paymentsPanel()->width(), qRound(c.width / 3.3));
        EXPECT_EQ(split->legsPanel()->width(), qRound(c.width / 3.0));
    }

    // Before a paid leg: the form's "Continue" in the primary colour, the finishing pair muted
    // with the pause icon; after one, the other way round; all paid, the play icon.
    EXPECT_EQ(split->createButton()->property("tone").toString(), "primary");
    // The finishing pair carries a "muted" property of its own, while the form's button says
    // "muted" through its tone; the two must be read separately.
    EXPECT_TRUE(split->finishButton()->property("muted").toBool());
    EXPECT_TRUE(split->printButton()->property("muted").toBool());
    EXPECT_EQ(split->finishButton()->property("iconName").toString(), "pause_circle");
    ASSERT_TRUE(payLeg(0, "Cash", "10.00"));
    EXPECT_EQ(split->createButton()->property("tone").toString(), "muted");
    EXPECT_EQ(split->finishButton()->property("tone").toString(), "primary");
    EXPECT_EQ(split->printButton()->property("tone").toString(), "primary");
    split->selectPressed(1);
    // Flushes pending deferred deletions, so that row buttons already due for removal are gone and
    // findChildren() counts just the two current ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QAbstractButton*> selects = split->rowsPanel()->findChildren<QAbstractButton*>("splitSelect");
    ASSERT_EQ(selects.size(), 2);
    EXPECT_EQ(selects[0]->text(), "Paid");
    EXPECT_EQ(selects[0]->property("tone").toString(), "primary");
    // Leg 1 is selected but not paid, so its button has the secondary tone beside the primary one
    // of the paid leg.
    EXPECT_EQ(selects[1]->property("tone").toString(), "secondary");
    ASSERT_TRUE(payLeg(1, "Cash", "10.00"));
    EXPECT_EQ(split->finishButton()->text(), "Continue");
    EXPECT_EQ(split->finishButton()->property("iconName").toString(), "play_circle");
}

} // namespace
