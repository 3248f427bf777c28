// The till's own numbers, the payment timing trace, the cloud terminal's result record and the
// tenders of a cloud charge approved in part.

#include "functions/cloud_tenders.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "services/gp_cloud_result.h"
#include "services/hang_watchdog.h"
#include "services/pay_stopwatch.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The parse result is dereferenced without a check, so the text passed in has to be valid JSON.
OrderedJson json(const char* text)
{
    return *OrderedJson::parse(QString::fromUtf8(text));
}

// ---- local invoice numbers and request ids ----

struct PrefixCase {
    // Input and expected prefix are both read as UTF-8, so a case may hold letters outside ASCII.
    const char* name;
    const char* expected;
};

class NamePrefix : public ::testing::TestWithParam<PrefixCase> {};

// Characters other than ASCII letters and digits are skipped, not replaced, and case is kept. For
// "é.b-C 9z" the é, the dot, the hyphen and the space drop out and "bC9z" is left. "Front-Desk 2"
// has its four characters before the hyphen is reached. A name with fewer usable characters gives
// a shorter prefix without padding, down to an empty one.
TEST_P(NamePrefix, KeepsFourLettersOrDigits)
{
    EXPECT_EQ(LocalInvoiceNo::namePrefix(QString::fromUtf8(GetParam().name)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Names, NamePrefix,
                         ::testing::Values(PrefixCase{"Front-Desk 2", "Fron"}, PrefixCase{"Al", "Al"},
                                           PrefixCase{"-- !! --", ""}, PrefixCase{"é.b-C 9z", "bC9z"},
                                           PrefixCase{"", ""}));

// The fixed width matters because the invoice number joins its parts without separators. 35 is the
// last single digit, Z, and 36 carries into the next place.
TEST(LocalInvoiceNoBase36, SevenDigitsMostSignificantFirst)
{
    EXPECT_EQ(LocalInvoiceNo::toBase36(0), "0000000");
    EXPECT_EQ(LocalInvoiceNo::toBase36(35), "000000Z");
    EXPECT_EQ(LocalInvoiceNo::toBase36(36), "0000010");
    // The modulus is 36^7 = 78,364,164,096. It goes 21 times into 1,700,000,000,000 and leaves
    // 54,352,553,984, which is written as OYW3V28. In milliseconds the time part therefore starts
    // over after about 907 days.
    EXPECT_EQ(1'700'000'000'000 % LocalInvoiceNo::kTimeModulus, 54'352'553'984);
    EXPECT_EQ(LocalInvoiceNo::toBase36(1'700'000'000'000 % LocalInvoiceNo::kTimeModulus), "OYW3V28");
    // Beyond 36^7 only the lowest seven digits remain.
    EXPECT_EQ(LocalInvoiceNo::toBase36(LocalInvoiceNo::kTimeModulus + 35), "000000Z");
}

TEST(LocalInvoiceNoNumbers, InvoiceNumberIsPrefixTillTimeAndTwoRandoms)
{
    // The wall clock is pinned to the same instant as in the base 36 test, so the time digits of
    // the number are known to be OYW3V28.
    kbtest::clock().setWallTime(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    kbtest::wait(kbtest::prefs().setString("terminal_id", "T7Q"));
    kbtest::wait(kbtest::prefs().setString("_name", "Front-Desk 2"));
    const QString n = kbtest::wait(LocalInvoiceNo().generateInvoiceNo());
    // Sixteen is four characters of name, three of terminal id, seven of time and two random ones.
    // This is an ASSERT because the reads at positions 14 and 15 below need the full length.
    ASSERT_EQ(n.size(), 16) << n.toStdString();
    EXPECT_TRUE(n.startsWith("FronT7QOYW3V28")) << n.toStdString();
    EXPECT_TRUE(LocalInvoiceNo::kBase36Digits.contains(n.at(14)));
    EXPECT_TRUE(LocalInvoiceNo::kBase36Digits.contains(n.at(15)));

    // Numbers made in the same millisecond never share their random tail (sales are told apart
    // by their number).
    QSet<QString> seen{n};
    // The clock stands still here, so only the two random digits can differ, and they have 36 * 36
    // = 1296 values. Independent draws would almost surely repeat within 301 numbers, so the
    // generator has to avoid tails it has already given out for that millisecond. Each pass makes
    // a new LocalInvoiceNo, so that memory can't live in a single object.
    for (int i = 0; i < 300; ++i) {
        const QString again = kbtest::wait(LocalInvoiceNo().generateInvoiceNo());
        EXPECT_TRUE(again.startsWith("FronT7QOYW3V28"));
        EXPECT_FALSE(seen.contains(again)) << again.toStdString();
        seen.insert(again);
    }

    // A name without a letter or digit adds nothing, and no filler takes its place: 3 + 7 + 2 = 12
    // characters, starting with the terminal id.
    kbtest::wait(kbtest::prefs().setString("_name", "#*"));
    const QString bare = kbtest::wait(LocalInvoiceNo().generateInvoiceNo());
    EXPECT_EQ(bare.size(), 12);
    EXPECT_TRUE(bare.startsWith("T7QOYW3V28"));
}

// The seconds are padded to five digits, which is enough for the day's last second, 86399. For
// 01:02:03 the sum is 3600 + 120 + 3 = 3723, written as 03723. With the four further digits each
// id is nine characters long. The date plays no part in the prefix, so the same time on another
// day gives the same five digits.
TEST(LocalInvoiceNoNumbers, RequestIdIsSecondsSinceMidnightAndFourDigits)
{
    const struct {
        QTime at;
        const char* prefix;
    } cases[] = {{QTime(0, 0, 7), "00007"}, {QTime(23, 59, 59), "86399"}, {QTime(1, 2, 3), "03723"}};
    for (const auto& c : cases) {
        kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 1), c.at));
        const QString id = LocalInvoiceNo().generateReqId();
        ASSERT_EQ(id.size(), 9);
        EXPECT_TRUE(id.startsWith(QString::fromLatin1(c.prefix))) << id.toStdString();
        for (const QChar ch : id) {
            EXPECT_TRUE(ch.isDigit());
        }
    }
}

TEST(LocalInvoiceNoNumbers, RandomStringDrawsOnlyFromItsAlphabet)
{
    // With two letters drawn evenly, the chance that 200 draws miss one of them is negligible, so
    // asking for both does not make the test flaky.
    const QString s = LocalInvoiceNo::generateRandomString(200, "AB");
    EXPECT_EQ(s.size(), 200);
    EXPECT_TRUE(s.contains('A') && s.contains('B'));
    EXPECT_EQ(s.count('A') + s.count('B'), 200);
}

// The order's number is made on the first request and kept under kOrderInvoiceNoKey. Later
// requests read it back until the key is removed, so every step of one order sees the same number.
TEST(LocalInvoiceNoOrder, OneNumberPerOrderUntilItCloses)
{
    PreferenceStore& prefs = kbtest::prefs();
    kbtest::wait(prefs.setString("terminal_id", "ABC"));
    const QString first = kbtest::wait(LocalInvoiceNo().orderInvoiceNo());
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(prefs.getString(LocalInvoiceNo::kOrderInvoiceNoKey).value_or(""), first);
    // Moving the clock changes the time digits of any newly made number. The equality below
    // therefore shows that the number came from the store and was not generated again.
    kbtest::clock().advance(std::chrono::seconds(5));
    EXPECT_EQ(kbtest::wait(LocalInvoiceNo().orderInvoiceNo()), first);

    // A resumed order keeps the number of its hold.
    kbtest::wait(prefs.setString("resumed_order_id", "88"));
    // The order key was filled by the first call and this test has not cleared it, so the number
    // of the hold wins over a number already stored for the order.
    kbtest::wait(prefs.setString("flutter_invoice_no", "HOLD1ABC0000000"));
    EXPECT_EQ(kbtest::wait(LocalInvoiceNo().orderInvoiceNo()), "HOLD1ABC0000000");

    // The close empties the key: the next order gets a new number.
    kbtest::wait(prefs.remove("resumed_order_id"));
    // Both keys have to go: with resumed_order_id still set the number of the hold would be
    // returned, and with the order key still filled the first number would be.
    kbtest::wait(prefs.remove(LocalInvoiceNo::kOrderInvoiceNoKey));
    const QString next = kbtest::wait(LocalInvoiceNo().orderInvoiceNo());
    EXPECT_FALSE(next.isEmpty());
    EXPECT_NE(next, first);
}

// ---- payment stopwatch ----

TEST(PayStopwatchTrace, MarksCountFromThePreviousMarkAndFromTheStart)
{
    // The constructor already writes the START line. Time moves only through advance(), which is
    // why the milliseconds can be compared exactly.
    PayStopwatch watch("createSell");
    kbtest::clock().advance(std::chrono::milliseconds(100));
    watch.mark("a");
    kbtest::clock().advance(std::chrono::milliseconds(150));
    watch.mark("b");
    watch.end();
    kbtest::clock().advance(std::chrono::milliseconds(50));
    // A mark after end() is still logged, and its total goes on from the start: 100 + 150 + 50 =
    // 300 ms. Its own step is 50 ms.
    watch.mark("late");
    EXPECT_TRUE(kbtest::logged("[PAY_TIMING] ▶ START createSell"));
    EXPECT_TRUE(kbtest::logged("[PAY_TIMING] createSell · a · +100ms (total 100ms)"));
    EXPECT_TRUE(kbtest::logged("[PAY_TIMING] createSell · b · +150ms (total 250ms)"));
    EXPECT_TRUE(kbtest::logged("[PAY_TIMING] ■ END createSell · total 250ms"));
    EXPECT_TRUE(kbtest::logged("[PAY_TIMING] createSell · late · +50ms (total 300ms)"));

    // The stopwatch also leaves each of its lines as a breadcrumb with the hang watchdog. The list
    // is shared with other kinds of breadcrumb, so it is filtered by kind before comparing.
    const QList<HangBreadcrumb> crumbs = HangWatchdog::instance().breadcrumbs();
    QStringList texts;
    for (const HangBreadcrumb& c : crumbs) {
        if (c.kind == "PAY_TIMING") {
            texts << c.text + "|" + (c.elapsedMs ? QString::number(*c.elapsedMs) : "-");
        }
    }
    // The number beside a breadcrumb is not the same measure throughout: a mark carries the time
    // since the previous mark, END carries the total, and START carries none, shown here as "-".
    EXPECT_EQ(texts, (QStringList{"▶ START createSell|-", "createSell · a|100", "createSell · b|150",
                                  "■ END createSell|250", "createSell · late|50"}));
}

// ---- cloud terminal result ----

TEST(GpCloudResultRead, AmountsFlagsAndCurrencyAsTheRelaySendsThem)
{
    // The map mixes good and bad types on purpose. Adjacent raw strings are joined by the compiler
    // into one JSON object.
    const GpCloudResult r = GpCloudResult::fromMap(json(
        R"({"approved_cents":2000,"gratuity_cents":"300","requested_cents":20.5,)"
        R"("surcharge_cents":"1250.0","finished":"true","took_money":1,"currency":"","dvc_id":77,)"
        R"("trn_id":null,"extra":"ignored"})"));
    // Cents are taken from a whole number or from text holding one. A fraction such as 20.5 or
    // "1250.0" gives 0 and is neither rounded nor cut.
    EXPECT_EQ(r.approvedCents, 2000);
    EXPECT_EQ(r.gratuityCents, 300);
    EXPECT_EQ(r.requestedCents, 0);
    EXPECT_EQ(r.surchargeCents, 0);
    // Only a JSON true sets a flag. The text "true" and the number 1 both read as false, so a
    // loosely typed reply can't claim that money was taken.
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.tookMoney);
    // An empty currency falls back to CAD just as a missing one does, while a numeric id becomes
    // text and a null id becomes empty.
    EXPECT_EQ(r.currency, "CAD");
    EXPECT_EQ(r.dvcId, "77");
    EXPECT_EQ(r.trnId, "");
    EXPECT_TRUE(GpCloudResult::fromMap(json(R"({"finished":true,"took_money":true})")).finished);
    EXPECT_EQ(GpCloudResult::fromMap(json(R"({"currency":"USD"})")).currency, "USD");
    EXPECT_EQ(GpCloudResult::fromMap(OrderedJson::object()).currency, "CAD");
}

TEST(GpCloudResultRead, VerdictsAndKinds)
{
    // Returns the financial and correction flags of one action type. Refund and reverse are both,
    // a sale is financial only, and batch close or an unrelated action is neither.
    const auto kind = [](const char* action) {
        GpCloudResult r;
        r.actionType = QString::fromLatin1(action);
        return std::pair(r.isFinancial(), r.isCorrection());
    };
    EXPECT_EQ(kind("SALE"), std::pair(true, false));
    EXPECT_EQ(kind("REFUND"), std::pair(true, true));
    EXPECT_EQ(kind("REVERSE"), std::pair(true, true));
    EXPECT_EQ(kind("BATCH_CLOSE"), std::pair(false, false));
    EXPECT_EQ(kind("PING"), std::pair(false, false));

    GpCloudResult r;
    // The word is matched without regard to case and also inside a longer text, since "Online pin"
    // counts.
    r.cvm = "Online pin";
    EXPECT_TRUE(r.pinWasVerified());
    r.cvm = "SIGNATURE";
    EXPECT_FALSE(r.pinWasVerified());
    r.outcome = "approved";
    EXPECT_FALSE(r.isApproved()); // exact, case-sensitive
}

TEST(GpCloudResultPrint, PartialApprovalPrintsItsThreeAmounts)
{
    // A partial approval prints hostResponse APPROVED, and only the transaction type and the three
    // extra amounts show that it was partial. The blank cvm and the zero tax get no key, whereas
    // other empty fields such as tvr stay as empty strings. Comparing the whole text also fixes
    // the order of the keys.
    const GpCloudResult r = GpCloudResult::fromMap(json(
        R"({"outcome":"PARTIAL","requested_cents":5000,"approved_cents":3000,"balance_cents":2000,)"
        R"("trn_id":"T1","aid":"A0","cvm":"  ","cashback_cents":150,"tax_cents":0,"arqc":"Q"})"));
    EXPECT_EQ(r.toPrintData().toJson(),
              R"J({"aid":"A0","hostResponse":"APPROVED","transactionType":"Sale (Partial)",)J"
              R"("currency":"CAD","bankAcType":"","sequence":"T1","isoResp":"","bankRespCode":"",)"
              R"("tvr":"","tsi":"","entryMode":"","cardBrand":"","authCode":"","dvcId":"",)"
              R"("deviceReference":"","arqc":"Q","cashback":"1.50","requestedAmount":"50.00",)"
              R"("approvedAmount":"30.00","balanceDue":"20.00"})");

    // The three amounts belong to a partial approval alone. A cashback of zero and a missing cvm
    // leave their keys out altogether, so the code that prints can go by whether a key is present.
    const OrderedJson approved =
        GpCloudResult::fromMap(json(R"({"outcome":"APPROVED","cashback_cents":0})")).toPrintData();
    EXPECT_EQ(approved.value(u"transactionType").toString(), "Sale");
    EXPECT_FALSE(approved.contains(u"requestedAmount"));
    EXPECT_FALSE(approved.contains(u"cashback"));
    EXPECT_FALSE(approved.contains(u"cvm"));
    EXPECT_EQ(GpCloudResult::fromMap(json(R"({"outcome":"DECLINED"})"))
                  .toPrintData()
                  .value(u"hostResponse")
                  .toString(),
              "DECLINED");
}

TEST(GpCloudResultPrint, CardDataHasTheLanResultsTenKeys)
{
    // The caller's request id becomes creditTransactionId, while responseId comes from dvc_id and
    // paymentResponseId from trn_id. Cents turn into text with two decimals, so 30 becomes "0.30",
    // and the cvm is reduced to a pinVerified of "1".
    const GpCloudResult r = GpCloudResult::fromMap(json(
        R"({"masked_pan":"****4242","card_brand":"VISA","auth_code":"OK1","gratuity_cents":125,)"
        R"("surcharge_cents":30,"dvc_id":"D9","trn_id":"T9","entry_mode":"CHIP","cvm":"PIN"})"));
    EXPECT_EQ(r.toCardData("123450001").toJson(),
              R"({"cardNum":"****4242","cardType":"VISA","approvalCode":"OK1","tip_amount":"1.25",)"
              R"("surcharge_amount":"0.30","responseId":"D9","paymentResponseId":"T9",)"
              R"("creditTransactionId":"123450001","cardMethod":"CHIP","pinVerified":"1"})");
}

// ---- cloud tenders ----

OrderedJson tender(const char* kind, const char* amount, const char* tip, const char* reqId = "")
{
    // Builds a tender as it is stored, with money as text. A cash tender gets none of the card
    // keys, so the tests below also cover what is written when those are absent.
    OrderedJson t = OrderedJson::object();
    t.insert("kind", QString::fromLatin1(kind));
    t.insert("method", QString::fromLatin1(kind) == "card" ? QStringLiteral("debit") : QStringLiteral("cash"));
    t.insert("amount", QString::fromLatin1(amount));
    t.insert("tip", QString::fromLatin1(tip));
    if (QString::fromLatin1(kind) == "card") {
        t.insert("card_no", QStringLiteral("****1111"));
        t.insert("req_id", QString::fromLatin1(reqId));
        t.insert("dvc_id", QStringLiteral("D1"));
        t.insert("print_json", QStringLiteral("{\"aid\":\"A\"}"));
    }
    return t;
}

// The amounts are only weights. The total is what gets shared out, and the shares are expected in
// the order of the amounts.
struct AllocateCase {
    QList<double> amounts;
    double total;
    QList<double> shares;
};

class Allocate : public ::testing::TestWithParam<AllocateCase> {};

TEST_P(Allocate, SharesAddUpToTheTotalInWholeCents)
{
    // The doubles are compared exactly, so each share has to be the double nearest to its cent
    // value, with no leftover from the division.
    EXPECT_EQ(CloudTenders::allocate(GetParam().amounts, GetParam().total), GetParam().shares);
}

// The results fit rounding each share to cents and giving the last one the rest. Ten over three
// equal weights is 3.33, 3.33 and then 10.00 - 6.66 = 3.34. For 0.05 over 1 and 2 the first share
// is 0.0167, rounded to 0.02, which leaves 0.03. When all weights are zero the total is split
// evenly, which avoids a division by zero, and an empty list stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, Allocate,
    ::testing::Values(AllocateCase{{1.0, 1.0, 1.0}, 10.0, {3.33, 3.33, 3.34}},
                      AllocateCase{{0.0, 0.0}, 10.0, {5.0, 5.0}}, AllocateCase{{4.0}, 10.0, {10.0}},
                      AllocateCase{{}, 10.0, {}},
                      // A negative amount weighs nothing.
                      AllocateCase{{-3.0, 2.0, 2.0}, 8.0, {0.0, 4.0, 4.0}},
                      AllocateCase{{1.0, 2.0}, 0.05, {0.02, 0.03}}));

TEST(CloudTenderLists, ForCardPaidAndExtraTips)
{
    const CloudTenders::List list{tender("card", "20.00", "1.00", "111"),
                                  tender("card", "5.00", "0.50", "222"),
                                  tender("cash", "4.995", "0.25")};
    // The request id of the first card stands for the whole charge. Asking by it, with or without
    // spaces around it, gives the full list, while the id of the second card or an empty id gives
    // nothing.
    EXPECT_EQ(CloudTenders::forCard(list, " 111 ").size(), 3u);
    EXPECT_TRUE(CloudTenders::forCard(list, "222").empty());
    EXPECT_TRUE(CloudTenders::forCard(list, "").empty());
    // The amounts add up to 29.995 and come back in whole cents as 30.00. Tips are not part of
    // this sum.
    EXPECT_DOUBLE_EQ(CloudTenders::paid(list), 30.0);
    // The tip of the first tender is left out: 0.50 + 0.25 = 0.75, without the 1.00. A list of one
    // tender therefore has no extra tips.
    EXPECT_DOUBLE_EQ(CloudTenders::extraTips(list), 0.75);
    EXPECT_DOUBLE_EQ(CloudTenders::extraTips({list.front()}), 0.0);
    EXPECT_DOUBLE_EQ(CloudTenders::amountOf(json(R"({"amount":"x"})")), 0.0);
    EXPECT_TRUE(CloudTenders::isCard(list[0]));
    EXPECT_FALSE(CloudTenders::isCard(list[2]));
}

TEST(CloudTenderLists, DecodeKeepsOnlyObjects)
{
    // Stray values inside the array are skipped and the rest is kept. Text that is empty, cut off
    // or not an array gives an empty list and no error.
    const CloudTenders::List list = CloudTenders::decode(R"([1,{"kind":"cash"},"x"])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].value(u"kind").toString(), "cash");
    EXPECT_TRUE(CloudTenders::decode("").empty());
    EXPECT_TRUE(CloudTenders::decode("{\"a\":1}").empty());
    EXPECT_TRUE(CloudTenders::decode("[1,").empty());
}

TEST(CloudTenderLists, CardMethodFollowsTheChoiceElseTheBrand)
{
    // A choice that is not blank wins over the brand, and both are trimmed and compared without
    // regard to case. Without a choice the debit brand gives debit, and VISA gives credit.
    GpCloudResult debit;
    debit.cardBrand = " debit ";
    EXPECT_EQ(CloudTenders::cardMethodFor(debit, ""), "debit");
    EXPECT_EQ(CloudTenders::cardMethodFor(debit, "Credit"), "credit");
    GpCloudResult visa;
    visa.cardBrand = "VISA";
    EXPECT_EQ(CloudTenders::cardMethodFor(visa, " "), "credit");
    EXPECT_EQ(CloudTenders::cardMethodFor(visa, " DEBIT "), "debit");
}

TEST(CloudTenderLists, SellPaymentLinesPutTheSurchargeOnTheFirstLine)
{
    // The tip is folded into the line's amount, 20.00 + 1.50 = 21.50, but the surcharge of 0.60 is
    // only reported beside it. Putting it on one line keeps it from being counted once per tender.
    const CloudTenders::List lines = CloudTenders::sellPaymentLines(
        {tender("card", "20.00", "1.50", "111"), tender("cash", "5.00", "0.00")}, 0.6);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].toJson(),
              R"({"amount":"21.50","method":"debit","credit_card_no":"****1111","credit_card_type":"",)"
              R"("account_type":"debit","approval_code":"","credit_transaction_id":"","response_id":"111",)"
              R"("payment_response_id":"D1","bank_account_number":"Global","credit_method":"",)"
              R"("credit_pin":"0","surcharge":"0.60","credit_extra":"{\"aid\":\"A\"}"})");
    // The cash line has the same keys with empty values, except credit_extra, which is left out
    // when the tender has no print data.
    EXPECT_EQ(lines[1].toJson(),
              R"({"amount":"5.00","method":"cash","credit_card_no":"","credit_card_type":"",)"
              R"("account_type":"","approval_code":"","credit_transaction_id":"","response_id":"",)"
              R"("payment_response_id":"","bank_account_number":"","credit_method":"",)"
              R"("credit_pin":"0","surcharge":"0.00"})");
}

TEST(CloudTenderLists, SplitSlotsShareAmountAndSurchargeByTenderAmounts)
{
    // A slot without tenders, or with just one, gives no lines: there is nothing to divide, so the
    // caller has to go on with the slot itself.
    EXPECT_FALSE(CloudTenders::expandSplitSlot(json(R"({"amount":"10"})")));
    OrderedJson slot = json(R"({"amount":"10.00","surcharge":"0.10","account_type":"Global"})");
    OrderedJson one = OrderedJson::array();
    one.append(tender("card", "5.00", "0", "1"));
    slot.insert("cloud_tenders", one);
    EXPECT_FALSE(CloudTenders::expandSplitSlot(slot));

    OrderedJson three = OrderedJson::array();
    three.append(tender("card", "1.00", "0.40", "1"));
    three.append(tender("card", "1.00", "0", "2"));
    three.append(tender("cash", "1.00", "0"));
    // The tenders add up to 3.00 but the slot is for 10.00. Their amounts serve as weights only,
    // so the lines add up to the slot's own amount and surcharge.
    slot.insert("cloud_tenders", three);
    const auto lines = CloudTenders::expandSplitSlot(slot);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    QStringList amounts, surcharges, methods;
    for (const OrderedJson& l : *lines) {
        amounts << l.value(u"amount").toString();
        surcharges << l.value(u"surcharge").toString();
        methods << l.value(u"method").toString();
    }
    EXPECT_EQ(amounts, (QStringList{"3.33", "3.33", "3.34"}));
    EXPECT_EQ(surcharges, (QStringList{"0.03", "0.03", "0.04"}));
    // These lines carry the tender's kind as their method, so a card tender reads "card" here
    // although its own method is debit.
    EXPECT_EQ(methods, (QStringList{"card", "card", "cash"}));
    // The tip stays in a field of its own here and is not added to the amount, unlike in
    // sellPaymentLines.
    EXPECT_EQ((*lines)[0].value(u"tip").toString(), "0.40");
    EXPECT_EQ((*lines)[0].value(u"bank_account_number").toString(), "Global");
    EXPECT_EQ((*lines)[2].value(u"bank_account_number").toString(), "");
}

TEST(CloudTenderStore, TakeEmptiesTheKeyOnlyWhenItReadAList)
{
    MemoryPreferenceStore store;
    // Taking from a store without the key must not write to it, which the write counter checks.
    EXPECT_TRUE(CloudTenders::takeFrom(store).empty());
    EXPECT_EQ(store.writeCount, 0);

    kbtest::wait(CloudTenders::save({tender("cash", "2.00", "0")}, false));
    EXPECT_EQ(kbtest::wait(CloudTenders::load()).size(), 1u);
    EXPECT_EQ(kbtest::wait(CloudTenders::load()).size(), 1u); // left in place
    EXPECT_EQ(kbtest::wait(CloudTenders::take()).size(), 1u);
    // The fallback "x" tells an emptied key from a removed one: take() leaves the key in place
    // with an empty value.
    EXPECT_EQ(kbtest::prefs().getString(CloudTenders::kTendersKey).value_or("x"), "");
}

TEST(CloudTenderPause, HeldPauseEndsAtTheReleaseOrAfterFiveMinutes)
{
    // Without a hold, resuming leaves a split's pause alone.
    PaymentOutbox::splitInProgress = true;
    CloudTenders::resume();
    EXPECT_TRUE(PaymentOutbox::splitInProgress);

    // The second argument asks save() to hold the pause as well. The 299 seconds below stop just
    // short of the 300 at which the hold runs out, so both sides of the limit are checked.
    kbtest::wait(CloudTenders::save({tender("card", "1.00", "0", "9")}, true));
    EXPECT_TRUE(CloudTenders::holdsPause());
    kbtest::clock().advance(std::chrono::seconds(299));
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    EXPECT_FALSE(CloudTenders::holdsPause());

    // A release before the timer ends the hold at once; the timer later finds nothing to do.
    PaymentOutbox::splitInProgress = true;
    // An empty list can hold the pause too, so the hold does not depend on there being tenders to
    // save.
    kbtest::wait(CloudTenders::save({}, true));
    CloudTenders::resume();
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    // The flag is set again as a new split would do it. If the timer of the released hold still
    // acted at 300 seconds, it would end a pause that is not its own.
    PaymentOutbox::splitInProgress = true;
    kbtest::clock().advance(std::chrono::seconds(400));
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
}

} // namespace
