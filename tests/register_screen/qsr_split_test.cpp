// The quick-service split payment: its amount rules and the legs each terminal's result makes,
// then whole splits against the books, Gravity and printer stand-ins and a Global dialog of the
// test's own: cash and own-tender legs, undo and Cancel, the surcharged credit leg, a cloud
// charge taken as two tenders, a refusal at the end, and the cart locked while the panel is open.

#include "qsr_pay_support.h"

#include "dialog/global_pay_state.h"
#include "functions/cloud_tenders.h"
#include "functions/gravity_settings.h"
#include "gravity/gravity_stand_in.h"
#include "models/app_state.h"
#include "platform/secure_store.h"
#include "tab/pay_tab.h"
#include "tab/qsr_compact_cart.h"
#include "tab/qsr_pay_area.h"
#include "tab/qsr_split.h"
#include "tab/qsr_split_lock.h"
#include "tab/qsr_split_panel.h"
#include "tab/qsr_split_pay.h"
#include "tab/qsr_tap.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// ---- the rules ----

TEST(QsrSplitRules, TheKeypadBuildsTheEntry)
{
    // The amount keeps two decimals, so the 5 after 12.34 is dropped. A leading 0 gives way to the
    // next digit, a second point is ignored, and the delete key on an empty entry leaves it empty.
    const struct {
        QStringList keys;
        QString entry;
    } cases[] = {
        {{"1", "2", ".", "3", "4", "5"}, "12.34"},
        {{"0", "7"}, "7"},
        {{"1", ".", ".", "5"}, "1.5"},
        {{"⌫"}, ""},
        {{"9", "⌫"}, ""},
        {{".", "0", "5"}, ".05"},
    };
    for (const auto& c : cases) {
        QString typed;
        for (const QString& k : c.keys) {
            // Each press works on the text the previous one returned, so a rejected key has to
            // hand back the entry unchanged for the later keys to land correctly.
            typed = qsr_split::pressKey(typed, k);
        }
        EXPECT_EQ(typed, c.entry) << c.keys.join(' ').toStdString();
    }
}

TEST(QsrSplitRules, TheNextLegTakesTheRemainingUnlessLessIsTyped)
{
    // An entry worth nothing, whether empty, a lone point or zeros, means "take all that is left",
    // and an entry above the remaining amount is cut to it: 45 typed against 30 gives 30.
    const struct {
        const char* typed;
        double amount;
    } cases[] = {{"", 30}, {".", 30}, {"0", 30}, {"0.00", 30}, {"45", 30},
                 {"10", 10}, {"12.34", 12.34}, {"30", 30}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(qsr_split::nextAmount(QString::fromUtf8(c.typed), 30), c.amount) << c.typed;
    }
    // The remaining amount moves by legs in cents, never below 0 and, on undo, never above the total.
    EXPECT_DOUBLE_EQ(qsr_split::afterLeg(30, 10), 20);
    // In doubles 0.1 + 0.2 is slightly more than 0.3, so plain subtraction would leave a tiny
    // positive rest and the split would never count as paid. Working in cents gives exactly 0.
    EXPECT_DOUBLE_EQ(qsr_split::afterLeg(0.1 + 0.2, 0.3), 0);
    EXPECT_DOUBLE_EQ(qsr_split::afterLeg(5, 7), 0);
    EXPECT_DOUBLE_EQ(qsr_split::afterUndo(5, 10, 30), 15);
    // 25 + 10 would be 35, so the result is capped at the total of 30.
    EXPECT_DOUBLE_EQ(qsr_split::afterUndo(25, 10, 30), 30);
}

TEST(QsrSplitRules, ACardLegIsChargedAndCannotBeRemoved)
{
    // An own tender normally counts as uncharged. The approval code alone, even padded with
    // spaces, turns it into a charged leg.
    QVariantMap voucherWithCode = qsr_split::tenderLeg("Voucher", 5);
    voucherWithCode["approval_code"] = " A1 ";
    const struct {
        const char* name;
        QVariantMap leg;
        bool charged;
    } cases[] = {
        {"cash", qsr_split::tenderLeg("cash", 10), false},
        {"own tender", qsr_split::tenderLeg("Voucher", 10), false},
        {"debit without a terminal", qsr_split::tenderLeg("Debit", 10), true},
        {"own tender with an approval", voucherWithCode, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qsr_split::isCharged(c.leg), c.charged) << c.name;
    }
    // The argument is the number of legs, and with none there is no refusal. value_or turns an
    // absent text into a failed comparison instead of a read of an empty optional.
    EXPECT_FALSE(qsr_split::cancelRefusal(0).has_value());
    EXPECT_EQ(qsr_split::cancelRefusal(2).value_or(""), "2 split(s) already charged — cannot cancel.");
}

TEST(QsrSplitRules, EachTerminalsResultMakesItsLeg)
{
    // Gravity: a part approval enters at the amount processed, under its external id.
    const QString gravity = R"({"transactionResponse":{"resultMessage":"Partially Approved",
        "amountProcessed":"6.00","amountTipped":"1.5","maskedAccount":"****1881",
        "accountCardType":"VISA","approvalNumberResult":"OK1","externalTransactionId":"ext-9",
        "uniqueTransId":77}})";
    // 10 was asked for but 6.00 was processed, so the leg must carry 6.00 or the order would count
    // as paid too far. The tip "1.5" is brought to two decimals, and the numeric uniqueTransId
    // arrives as the text "77".
    const QVariantMap g = qsr_split::gravityLeg(gravity, "credit", 10);
    EXPECT_EQ(g["amount"], "6.00");
    EXPECT_EQ(g["tip"], "1.50");
    EXPECT_EQ(g["account_type"], "Gravity");
    EXPECT_EQ(g["response_id"], "ext-9");
    EXPECT_EQ(g["credit_transaction_id"], "ext-9");
    EXPECT_EQ(g["payment_response_id"], "77");

    // Moneris: amounts and tip in cents; without a receipt ticket the request id stands in.
    const QString moneris = R"({"data":{"api_response":{"receipt":{"data":{"response":[
        {"status":"Partially Approved","approvedAmount":"700","tipAmount":"250",
         "maskedPan":"****4242","cardName":"MC","authCode":"AU","orderId":"O-1",
         "transactionId":"T-1"}]}}}}})";
    // 700 cents become 7.00 in place of the 10 asked for, and 250 cents become a tip of 2.50. The
    // credit transaction id comes from orderId, not from transactionId.
    const QVariantMap m = qsr_split::monerisLeg(moneris, "debit", 10, "req-5");
    EXPECT_EQ(m["amount"], "7.00");
    EXPECT_EQ(m["tip"], "2.50");
    EXPECT_EQ(m["response_id"], "req-5");
    EXPECT_EQ(m["credit_transaction_id"], "O-1");
    const QString fractionTip = R"({"data":{"api_response":{"receipt":{"CloudTicket":"CT-3",
        "data":{"response":[{"tipAmount":"2.5"}]}}}}})";
    // With no approvedAmount in the result the leg keeps the requested 10. "2.5" is not a whole
    // number of cents, so the tip falls to 0.00 rather than being guessed at.
    const QVariantMap m2 = qsr_split::monerisLeg(fractionTip, "debit", 10, "req-6");
    EXPECT_EQ(m2["amount"], "10.00");
    EXPECT_EQ(m2["tip"], "0.00");
    EXPECT_EQ(m2["response_id"], "CT-3");

    // Global: the surcharge beside the amount; the request id when the result names none.
    const QVariantMap gl = qsr_split::globalLeg(R"({"cardNum":"****1111","tip_amount":"x"})",
                                                "credit", 10, 0.3, "req-7");
    // The amount stays at 10.00 with the 0.30 held apart, so the surcharge does not eat into what
    // is left to pay. An unreadable tip counts as 0.00.
    EXPECT_EQ(gl["amount"], "10.00");
    EXPECT_EQ(gl["surcharge"], "0.30");
    EXPECT_EQ(gl["tip"], "0.00");
    EXPECT_EQ(gl["response_id"], "req-7");
    // A plain tender has no surcharge key at all, so code reading legs has to cope with its
    // absence.
    EXPECT_FALSE(qsr_split::tenderLeg("cash", 1).contains("surcharge"));

    // The payment lines fold each surcharge into its line.
    const qsr_split::Lines lines =
        qsr_split::paymentLines({gl, qsr_split::tenderLeg("cash", 20)});
    // The 0.30 is both totalled here and added to its own line, 10.00 + 0.30 = 10.30, while the
    // cash line without a surcharge stays at 20.00.
    EXPECT_DOUBLE_EQ(lines.surcharge, 0.3);
    EXPECT_EQ(lines.lines[0].toObject()["amount"].toString(), "10.30");
    EXPECT_EQ(lines.lines[1].toObject()["amount"].toString(), "20.00");
}

// ---- against the stand-ins ----

using gravity::GravityStandIn;

// Starts each test with a 30.00 order, the terminal flags off and a Global dialog that approves at
// once. A test switches on the terminal it needs, calls open(), then adds legs through the
// helpers, which drive the same qsr_split_pay calls throughout and leave the results in the
// controller state.
class QsrSplit : public regtest::QsrPayTest {
protected:
    void SetUp() override
    {
        QsrPayTest::SetUp();
        useGravity(gateway);
        // A fatal assertion inside a helper returns from that helper alone, so SetUp has to check
        // for it and stop by itself.
        if (HasFatalFailure()) {
            return;
        }
        // The dialog gets pointers to the fixture's fields, so it sees a flag that a test sets
        // later. They are valid only while the fixture lives, which is why TearDown removes the
        // dialog.
        QList<GlobalPayInputs>* calls = &globalCalls;
        bool* twoTenders = &cloudTwoTenders;
        PayTab::setGlobalDialog(
            [calls, twoTenders](QWidget*, GlobalPayInputs in) -> QCoro::Task<QVariant> {
                *calls << in;
                // The result is stored in the preferences before the dialog returns true, since
                // the returned value itself carries no card details.
                const QJsonObject card{{"cardNum", "************4242"},
                                       {"cardType", "VISA"},
                                       {"approvalCode", "A12345"},
                                       {"responseId", "R-778"},
                                       {"paymentResponseId", "T-42"},
                                       {"creditTransactionId", in.requestId}};
                co_await kbtest::prefs().setString(
                    "Global_payment_data",
                    QString::fromUtf8(QJsonDocument(card).toJson(QJsonDocument::Compact)));
                OutboxApproval approval;
                approval.isSplitLeg = in.isSplitLeg;
                // The approval enters the outbox under the request id and marked as a split leg,
                // so the finished sale can later turn that same row to recorded.
                co_await PaymentOutbox::recordApproved(in.amount, false, in.requestId, approval);
                // The two parts are fixed at 6.00 on the card and 4 in cash, so they match the
                // charge only when the test asks for a 10.00 portion.
                if (*twoTenders) {
                    OrderedJson cardPart = OrderedJson::object();
                    cardPart.insert(QStringLiteral("kind"), QStringLiteral("card"));
                    cardPart.insert(QStringLiteral("method"), QStringLiteral("credit"));
                    cardPart.insert(QStringLiteral("amount"), QStringLiteral("6.00"));
                    cardPart.insert(QStringLiteral("tip"), QStringLiteral("0.00"));
                    cardPart.insert(QStringLiteral("card_type"), QStringLiteral("VISA"));
                    cardPart.insert(QStringLiteral("card_no"), QStringLiteral("****4242"));
                    cardPart.insert("req_id", in.requestId);
                    CloudTenders::List tenders{cardPart, CloudTenders::cashTender(4)};
                    co_await CloudTenders::save(tenders, false);
                }
                co_return QVariant(true);
            });
        for (const char* key :
             {"isGravityEnabled", "isGlobalEnabled", "isGlobalCloudEnabled", "isMonerisEnabled"}) {
            kbtest::wait(kbtest::prefs().setBool(QString::fromLatin1(key), false));
        }
        breadOrder(6); // 30.00
    }
    // The split flags are a static and a field of a singleton, so they outlive the test. Some
    // tests end with the split still open, and without this reset the next test would start inside
    // it.
    void TearDown() override
    {
        PayTab::setGlobalDialog(nullptr);
        PaymentOutbox::splitInProgress = false;
        AppState::instance().setSplitInProgress(false);
        QsrPayTest::TearDown();
    }

    // The assertions here end only this helper, not the calling test, so a failed open is followed
    // by further failures in the caller.
    void open()
    {
        auto task = qsr_split_pay::qsrSplit(controller, &window);
        ASSERT_TRUE(finish(task));
        ASSERT_TRUE(s().qsrSplitActive);
    }
    void type(const QString& keys)
    {
        for (const QChar k : keys) {
            qsr_split_pay::pressKey(controller, QString(k));
        }
    }
    // Takes no amount: the typed entry decides, or the whole remainder when nothing is typed. The
    // returned bool says that the task ran to its end, not that a leg or a sale came of it; a
    // refused sale returns true as well.
    bool cash()
    {
        auto task = qsr_split_pay::recordSplitCash(controller, &window);
        return finish(task);
    }
    bool custom(const QString& label)
    {
        auto task = qsr_split_pay::recordSplitCustom(controller, &window, label);
        return finish(task);
    }
    // The enabled flags at the time of the call decide the terminal, so they must be set first.
    // With none enabled, a debit becomes a leg straight away.
    bool card(const QString& type)
    {
        auto task = qsr_split_pay::splitCardPay(controller, &window, type);
        return finish(task);
    }
    // Returns the stored texts in leg order, so a comparison checks the order and the two decimals
    // as well as the values.
    QStringList legAmounts() const
    {
        QStringList out;
        for (const QVariant& v : controller->state().qsrSplitLines) {
            out << v.toMap().value("amount").toString();
        }
        return out;
    }

    GravityStandIn gateway;
    QList<GlobalPayInputs> globalCalls;
    bool cloudTwoTenders = false;
};

TEST_F(QsrSplit, CashLegsPayTheOrderAndTheLastOneRecordsItAsOneSale)
{
    open();
    EXPECT_DOUBLE_EQ(s().qsrSplitTotal, 30);
    // The outbox flag rises as soon as the split opens, while the application-wide flag waits for
    // the first leg.
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    EXPECT_FALSE(AppState::instance().splitInProgress()) << "no leg yet";

    type("10");
    ASSERT_TRUE(cash());
    EXPECT_DOUBLE_EQ(s().qsrSplitRemaining, 20);
    EXPECT_EQ(legAmounts(), QStringList{"10.00"});
    // The entry must be cleared with the leg. A leftover "10" would make the next tender take 10
    // instead of the 20 remaining.
    EXPECT_TRUE(s().qsrSplitEntry.isEmpty());
    EXPECT_TRUE(AppState::instance().splitInProgress());
    EXPECT_TRUE(sales().isEmpty());

    // Nothing typed: the 20.00 left, then the sale at once.
    ASSERT_TRUE(cash());
    // The second leg brings the remainder from 20 to 0, and that alone sends the sale: there is no
    // separate finishing step. Both legs go out as payments of one sale.
    ASSERT_EQ(sales().size(), 1);
    const QJsonObject sale = sales().first();
    EXPECT_EQ(sale["sub_status"].toString(), "Split");
    EXPECT_EQ(sale["final_total"].toString(), "30.00");
    const QJsonArray payments = sale["payments"].toArray();
    ASSERT_EQ(payments.size(), 2);
    EXPECT_EQ(payments[0].toObject()["amount"].toString(), "10.00");
    EXPECT_EQ(payments[1].toObject()["amount"].toString(), "20.00");
    EXPECT_EQ(payments[1].toObject()["method"].toString(), "cash");
    EXPECT_TRUE(drawerOpened());
    EXPECT_FALSE(s().qsrSplitActive);
    EXPECT_TRUE(s().qsrSplitLines.isEmpty());
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    EXPECT_FALSE(AppState::instance().splitInProgress());
    EXPECT_FALSE(s().qsrPayBusy);
    // The saved cart and payment lines are emptied with the sale, so the paid order cannot come
    // back as an open one.
    EXPECT_EQ(pref("products"), "");
    EXPECT_EQ(pref("payment_lines"), "");
    EXPECT_EQ(pref("qsr_last_tx_id"), "1");
}

TEST_F(QsrSplit, OnlyUnchargedLegsComeOffAndCancelNeedsNoLeg)
{
    // Cancel with no leg closes the split and keeps the order.
    open();
    qsr_split_pay::cancelSplit(controller, &window);
    EXPECT_FALSE(s().qsrSplitActive);
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    EXPECT_FALSE(pref("products").isEmpty());

    open();
    type("10");
    ASSERT_TRUE(cash());
    type("15");
    ASSERT_TRUE(custom("Voucher"));
    // 30 - 10 - 15 leaves 5, and the debit of 2 below brings it to 3.
    EXPECT_DOUBLE_EQ(s().qsrSplitRemaining, 5);
    // A debit taken without a terminal is a leg at once, and stays.
    type("2");
    ASSERT_TRUE(card("debit"));
    EXPECT_EQ(legAmounts(), (QStringList{"10.00", "15.00", "2.00"}));
    EXPECT_DOUBLE_EQ(s().qsrSplitRemaining, 3);
    // Index 2 is the debit leg. The undo is refused with a notice and the list stays whole.
    qsr_split_pay::undoSplitLine(controller, &window, 2);
    EXPECT_EQ(toastText().simplified(), qsr_split::kAlreadyChargedText) << "the notice wraps long texts";
    EXPECT_EQ(legAmounts().size(), 3);

    qsr_split_pay::cancelSplit(controller, &window);
    // The count covers all three legs, cash and Voucher included, although those two can still be
    // taken off one by one.
    EXPECT_EQ(toastText().simplified(), "3 split(s) already charged — cannot cancel.");
    EXPECT_TRUE(s().qsrSplitActive);

    // The cash leg comes off: 3.00 + 10.00 left, never above the total.
    qsr_split_pay::undoSplitLine(controller, &window, 0);
    EXPECT_EQ(legAmounts(), (QStringList{"15.00", "2.00"}));
    EXPECT_DOUBLE_EQ(s().qsrSplitRemaining, 13);
    // An index past the end is ignored, with no change to the legs.
    qsr_split_pay::undoSplitLine(controller, &window, 7); // outside the list
    EXPECT_EQ(legAmounts().size(), 2);
    EXPECT_TRUE(sales().isEmpty());

    // A card leg of nothing is refused before any terminal is asked.
    controller->update([this] {
        s().qsrSplitLines.clear();
        s().qsrSplitRemaining = 0;
    });
    ASSERT_TRUE(card("credit"));
    EXPECT_EQ(toastText().simplified(), qsr_split::kAmountNotAboveZeroText);
    EXPECT_TRUE(s().qsrSplitLines.isEmpty());
}

TEST_F(QsrSplit, AGlobalCreditLegCarriesItsSurchargeIntoTheSale)
{
    // The flags and the 3 percent rate are in place before the split opens and the card is
    // charged.
    kbtest::wait(kbtest::prefs().setBool("isGlobalEnabled", true));
    kbtest::wait(kbtest::prefs().setBool("surchargeEnabled", true));
    kbtest::wait(kbtest::prefs().setDouble("surchargePercent", 3));
    open();
    type("10");
    ASSERT_TRUE(card("credit"));
    ASSERT_EQ(globalCalls.size(), 1);
    // 3 percent of the 10.00 portion is 0.30, so the terminal is asked for 10.30.
    EXPECT_EQ(globalCalls.first().amount, "10.30");
    EXPECT_TRUE(globalCalls.first().isSplitLeg);
    ASSERT_EQ(s().qsrSplitLines.size(), 1);
    const QVariantMap leg = s().qsrSplitLines.first().toMap();
    EXPECT_EQ(leg["amount"], "10.00");
    EXPECT_EQ(leg["surcharge"], "0.30");
    // The stored card result says R-778, yet the leg must carry the request id, which is also the
    // key of its outbox row.
    EXPECT_EQ(leg["response_id"], globalCalls.first().requestId);
    // The remainder drops by the 10.00 portion, not by the 10.30 charged; otherwise the surcharge
    // would pay for part of the order.
    EXPECT_DOUBLE_EQ(s().qsrSplitRemaining, 20);
    EXPECT_FALSE(s().qsrPayBusy);
    EXPECT_TRUE(kbtest::logged("[GLOBAL_PAY_FLOW] split_dialog_open req=" +
                               globalCalls.first().requestId +
                               " portion=10.00 charge=10.30 cardType=credit"));

    ASSERT_TRUE(cash());
    ASSERT_EQ(sales().size(), 1);
    const QJsonObject sale = sales().first();
    EXPECT_EQ(sale["payments"].toArray()[0].toObject()["amount"].toString(), "10.30");
    // 10.30 on the card plus 20.00 in cash makes 30.30: the order's 30.00 and the 0.30 surcharge.
    EXPECT_EQ(sale["final_total"].toString(), "30.30");
    EXPECT_DOUBLE_EQ(sale["surcharge"].toDouble(), 0.3);
    const DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kRecorded);
}

TEST_F(QsrSplit, ACloudChargeTakenAsTwoTendersMakesTwoLegs)
{
    kbtest::wait(kbtest::prefs().setBool("isGlobalCloudEnabled", true));
    cloudTwoTenders = true;
    open();
    type("10");
    ASSERT_TRUE(card("credit"));
    ASSERT_EQ(s().qsrSplitLines.size(), 2);
    // The two parts must add up to the portion asked for, 6 + 4 = 10, so the remainder falls by 10
    // once and not once per tender.
    double sum = 0;
    for (const QString& a : legAmounts()) {
        sum += a.toDouble();
    }
    EXPECT_DOUBLE_EQ(sum, 10);
    EXPECT_EQ(s().qsrSplitLines[0].toMap()["method"], "credit");
    EXPECT_EQ(s().qsrSplitLines[1].toMap()["method"], "cash");
    EXPECT_DOUBLE_EQ(s().qsrSplitRemaining, 20);
}

TEST_F(QsrSplit, ARefusalKeepsTheSplitAndItsRowsUntilATenderFinalizesAgain)
{
    kbtest::wait(kbtest::prefs().setBool("isGravityEnabled", true));
    gateway.setStartVerdict("Approved");
    open();
    type("10");
    ASSERT_TRUE(card("credit"));
    ASSERT_EQ(s().qsrSplitLines.size(), 1);
    const QString reqId = s().qsrSplitLines.first().toMap()["response_id"].toString();
    // Guards the comparison below, which would also pass if both ids were empty.
    ASSERT_FALSE(reqId.isEmpty());
    // The leg's charge is in the outbox as soon as it shows.
    DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("req_id").toString(), reqId);
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);

    // The books refuse the sale after the card has been charged. The legs and the unrecorded
    // outbox row must survive this, as they are what a second attempt is built from.
    backend.setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false},
                                                                   {"msg", "Stock is short."}}));
    ASSERT_TRUE(cash());
    ASSERT_EQ(backend.exchanges("sell").size(), 1);
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), "Stock is short.");
    EXPECT_TRUE(s().qsrSplitActive);
    // The 20.00 cash leg stays as well, so the remainder is now 0 while the split is still open.
    EXPECT_EQ(legAmounts(), (QStringList{"10.00", "20.00"}));
    EXPECT_EQ(outbox().first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    EXPECT_FALSE(s().qsrPayBusy);

    // Nothing remains: the next tender finalizes again and adds no 0.00 leg.
    backend.clearAnswer("sell");
    ASSERT_TRUE(cash());
    // Two requests in total, the refused one and this one. The accepted sale has two payments,
    // which shows that the repeat tender added no leg of its own.
    ASSERT_EQ(backend.exchanges("sell").size(), 2);
    EXPECT_EQ(sales().last()["payments"].toArray().size(), 2);
    EXPECT_FALSE(s().qsrSplitActive);
    EXPECT_EQ(outbox().first().value("status").toString(), PaymentOutbox::kRecorded);
}

TEST_F(QsrSplit, AGravityLegApprovedInPartEntersAtTheAmountTaken)
{
    kbtest::wait(kbtest::prefs().setBool("isGravityEnabled", true));
    gateway.setStartVerdict("Partially Approved", "6.00");
    open();
    type("10");
    ASSERT_TRUE(card("credit"));
    EXPECT_EQ(legAmounts(), QStringList{"6.00"});
    // 30 - 6 leaves 24: the 4.00 that was not approved stays to be paid by a later tender.
    EXPECT_DOUBLE_EQ(s().qsrSplitRemaining, 24);
    const DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    // The outbox row holds the approved 6.00 too, so it agrees with the leg and not with the 10.00
    // asked for.
    EXPECT_EQ(rows.first().value("amount").toString(), "6.00");
    EXPECT_TRUE(s().qsrSplitActive) << "the rest is still to pay";

    // A decline adds nothing and leaves no terminal result behind.
    gateway.setStartVerdict("Declined");
    // The call still returns true on a decline; the unchanged legs and the empty stored result are
    // what show it.
    ASSERT_TRUE(card("credit"));
    EXPECT_EQ(legAmounts(), QStringList{"6.00"});
    EXPECT_EQ(pref("Gravity_payment_data"), "");
    EXPECT_FALSE(s().qsrPayBusy);
}

TEST_F(QsrSplit, TheOpenPanelLocksTheCartAndALegLocksTheClears)
{
    kbtest::wait(controller->afterFirstFrame(&AppState::instance()));
    open();
    auto tap = qsr_tap::handleQsrProductTap(controller, &window,
                                            QVariantMap{{"product_id", "12"},
                                                        {"var_id", "121"},
                                                        {"product_name", "Bread"},
                                                        {"display_name", "Bread"}});
    ASSERT_TRUE(finish(tap));
    EXPECT_EQ(toastText(), qsr_split_lock::completeSplitFirstText());
    const QList<CartLine> lines = kbtest::wait(CartRuntime::service().loadState()).lines;
    // One line and a quantity of 6 together rule out both a new line and a raised count on the
    // existing bread.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_DOUBLE_EQ(lines.first().quantity, 6);

    // No leg yet: the clears still go through the predicate's "no".
    EXPECT_FALSE(qsr_split_lock::splitLegExists(s()));
    type("5");
    ASSERT_TRUE(cash());
    EXPECT_TRUE(qsr_split_lock::splitLegExists(s()));
    // The cart-clear request of another screen is refused while the leg exists.
    AppState::instance().requestQsrCartClear();
    kbtest::wait(controller->onAppStateChanged());
    // The request is used up although it was refused, so it cannot clear the cart later, once the
    // split is over.
    EXPECT_FALSE(AppState::instance().qsrCartClearRequested());
    EXPECT_TRUE(s().qsrSplitActive);
    EXPECT_FALSE(s().cartLineMaps.isEmpty());
    EXPECT_EQ(toastText(), qsr_split_lock::completeSplitFirstText());
    EXPECT_FALSE(pref("products").isEmpty());
}

TEST_F(QsrSplit, ThePanelShowsTheSplitAndItsButtonsTakeTheLegs)
{
    // The window is the Qt parent and owns the cart, so the test does not delete it.
    auto* cart = new QsrCompactCart(controller, &window);
    cart->setGeometry(0, 0, 420, 760);
    cart->show();
    // The controller calls this after state changes, which is how the panel's labels follow the
    // split without the test refreshing them.
    controller->setRebuild([cart] { cart->refresh(1280); });
    // The own-tender label is set before the split opens, so the panel has a Voucher button to
    // offer.
    controller->update([this] { s().customPayLabels = QStringList{"Voucher"}; });
    open();
    EXPECT_EQ(cart->bottomShown(), "split");
    auto* panel = qobject_cast<QsrSplitPanel*>(cart->splitPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([panel] { return panel->isVisible(); }));
    EXPECT_EQ(panel->remainingLabel()->text(), "$30.00");
    ASSERT_EQ(panel->tenderButtons().size(), 4);
    QTest::mouseClick(panel->key("7"), Qt::LeftButton);
    EXPECT_TRUE(panel->entryLabel()->text().contains("7"));
    QsrCompactPayBtn* voucher = panel->tenderButton("Voucher");
    ASSERT_NE(voucher, nullptr);
    QTest::mouseClick(voucher, Qt::LeftButton);
    // The click starts an asynchronous recording, so the test waits for the leg before reading the
    // labels: 30.00 - 7.00 = 23.00.
    ASSERT_TRUE(kbtest::waitUntil([this] { return s().qsrSplitLines.size() == 1; }));
    EXPECT_EQ(panel->remainingLabel()->text(), "$23.00");
    ASSERT_EQ(panel->legChips().size(), 1);
    EXPECT_EQ(panel->legChips().first()->text(), "✓ Voucher $7.00 ✕");
    // A tap on the chip takes the leg off again.
    QTest::mouseClick(panel->legChips().first(), Qt::LeftButton);
    EXPECT_TRUE(s().qsrSplitLines.isEmpty());
    EXPECT_EQ(panel->remainingLabel()->text(), "$30.00");
}

} // namespace
