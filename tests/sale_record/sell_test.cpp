// Recording a paid order: the sale record, its card fields, the refusal rule, and the three
// outcomes against the books stand-in.

#include "../retail/books_fixture.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/sell_payload_builder.h"
#include "database_helper/local_db_engine.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "sale_lines.h"
#include "platform/preference_store.h"
#include "services/sale_sync_service.h"
#include "tab/register_request.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using retailtest::kCredential;

using saletest::twoLineCart;

// The balance of 11.5 is what twoLineCart comes to, 2.50 × 3 + 4.00 × 1, and 20 tendered leaves
// the 8.5 change. A caller that passes another balance still gets 20 and 8.5, so the three figures
// agree for the default alone.
SellArgs paidArgs(double balance = 11.5)
{
    SellArgs a;
    a.paymentStatus = QStringLiteral("paid");
    a.balance = balance;
    a.amountText = QStringLiteral("20");
    a.changeText = QStringLiteral("8.5");
    return a;
}

// The parse result is dereferenced without a check, so the text passed in must be valid JSON.
OrderedJson json(const QString& text)
{
    return *OrderedJson::parse(text);
}

// ---- the sale record, without a backend ----

SellPayload payloadOf(std::initializer_list<const char*> taxIds)
{
    // Builds one identical product line per tax id and joins the ids with commas, so {"3", "null"}
    // gives two products and the text "3,null". The word null stands for a product without a rate
    // and is passed as plain text.
    SellPayload p;
    QStringList ids;
    for (const char* id : taxIds) {
        OrderedJson line = OrderedJson::object();
        line.insert("product_id", 1);
        line.insert("quantity", 1);
        line.insert("unit_price", 2.0);
        p.products.append(line);
        ids << QString::fromLatin1(id);
    }
    p.taxRateIds = ids.join(',');
    return p;
}

// Builds a record from the preferences as they stand at the moment of the call and returns its
// first sale. Tests therefore set preferences first and call again after changing them. A record
// that could not be built comes back as an empty OrderedJson, so the expectations fail instead of
// the helper crashing.
OrderedJson saleOf(const SellArgs& args = paidArgs(), const SellPayload& payload = payloadOf({"null"}),
                   const CardReading& card = CardReading())
{
    const auto record = PaySellClass::buildSellRecord(kbtest::prefs(), args, payload, std::nullopt,
                                                      "INV1", card, kbtest::clock().now());
    return record ? record->value(u"sells").items().front() : OrderedJson();
}

TEST(SellRecord, FullRecordMatchesTheGoldenFile)
{
    // The values are set before the build because buildSellRecord reads them from the store.
    // Padded texts and the x between 4 and 7 in doc_billable_ids go in as they are; what becomes
    // of them is settled by the golden file.
    PreferenceStore& prefs = kbtest::prefs();
    kbtest::wait(prefs.setString("customer_id", "42"));
    kbtest::wait(prefs.setInt("location_id", 3));
    kbtest::wait(prefs.setInt("table_id", 6));
    kbtest::wait(prefs.setInt("selected_waiter_id", 9));
    kbtest::wait(prefs.setString("DiscountType", "fixed"));
    kbtest::wait(prefs.setDouble("Discountt_for_db", 1.5));
    kbtest::wait(prefs.setInt("Redeemed Points", 10));
    kbtest::wait(prefs.setDouble("Redeemed Points Amount", 0));
    kbtest::wait(prefs.setDouble("Shipping", 2));
    kbtest::wait(prefs.setInt("shipping_tax_id", 4));
    kbtest::wait(prefs.setDouble("packing_charge", 1.25));
    kbtest::wait(prefs.setString("method", "cheque"));
    kbtest::wait(prefs.setString("retail_payment_reference", "  CHQ-77  "));
    kbtest::wait(prefs.setInt("retail_deposit_account_id", 12));
    kbtest::wait(prefs.setDouble("retail_surcharge_recorded", 0.3));
    kbtest::wait(prefs.setDouble("retail_round_off", 0.02));
    kbtest::wait(prefs.setString("doc_sale_note", "  thanks  "));
    kbtest::wait(prefs.setString("doc_invoice_no", "  A-100 "));
    kbtest::wait(prefs.setInt("doc_project_id", 2));
    kbtest::wait(prefs.setString("doc_billable_ids", " 4, x ,7"));
    kbtest::wait(prefs.setInt("doc_pay_term_number", 30));
    kbtest::wait(prefs.setString("sales_order_ids", "12"));
    kbtest::wait(prefs.setString("doc_fc_currency", "usd"));
    kbtest::wait(prefs.setString("doc_fc_rate", "1.25"));
    kbtest::wait(prefs.setString("doc_date", "2026-01-10"));
    kbtest::wait(prefs.setBool("doc_ship_set", true));
    kbtest::wait(prefs.setString("doc_ship_carrier", "UPS"));
    kbtest::wait(prefs.setString("doc_ship_tracking", "1Z9"));
    kbtest::wait(prefs.setBool("split", false));
    // The balance includes the tip of 1, which the record has to keep apart from the sale's own
    // total: 12.5 − 1 = 11.5.
    SellArgs args = paidArgs(12.5);
    args.tip = 1;
    args.accountType = "";
    const auto record = PaySellClass::buildSellRecord(prefs, args, payloadOf({"3", "null"}), 2, "DanaK9Z0000001AB",
                                                      CardReading(), kbtest::clock().now());
    ASSERT_TRUE(record);
    QFile golden(kbtest::testDataPath("sale_record/data/full_sale_record.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // The comparison is on the serialized text, so the order of the keys and the way numbers are
    // written count as much as the values. Only white space around the golden text is ignored,
    // which lets the file end in a newline.
    EXPECT_EQ(record->toJson().toStdString(), QString::fromUtf8(golden.readAll()).trimmed().toStdString());
}

TEST(SellRecord, DefaultsAndOptionalKeys)
{
    // An empty customer id has to fall back to contact 1, just as a missing table falls back to
    // table 1 below. A missing location has no such fallback and reads back as the text null.
    kbtest::wait(kbtest::prefs().setString("customer_id", ""));
    OrderedJson sale = saleOf();
    EXPECT_EQ(sale.value(u"contact_id").toString(), "1");
    EXPECT_EQ(sale.value(u"table_id").toString(), "1");
    EXPECT_EQ(sale.value(u"location_id").toString(), "null");
    // With a single product the lone "null" becomes an empty text, while two products without a
    // rate keep "null,null", as checked further down. The list has to keep one entry per product
    // once there are several.
    EXPECT_EQ(sale.value(u"tax_rate_id").toString(), "");
    EXPECT_EQ(sale.value(u"order_tax_modal").toString(), "");
    // Compared as JSON text because 0 and 0.0 are equal as numbers; the record must write the
    // decimal form.
    EXPECT_EQ(sale.value(u"rp_redeemed_amount").toJson(), "0.0");
    EXPECT_EQ(sale.value(u"change_return").toString(), "8.5");
    EXPECT_EQ(sale.value(u"shipping_charges_modal").toString(), "0.0");
    for (const auto* key : {u"invoice_no", u"billable_ids", u"sales_order_ids", u"shipping_tax_id",
                            u"transaction_date", u"foreign_currency", u"round_off_amount"}) {
        // Without a value these keys are left out altogether, not sent as null or as an empty
        // text.
        EXPECT_FALSE(sale.contains(key));
    }
    EXPECT_EQ(sale.members().back().first, "idempotency_key");
    EXPECT_EQ(sale.value(u"flutter_invoice_no").toString(), "INV1");

    EXPECT_EQ(saleOf(paidArgs(), payloadOf({"null", "null"})).value(u"tax_rate_id").toString(), "null,null");
    // An order id that is not a number is kept as a text inside the list. The blank invoice number
    // set next to it must count as none typed, so it adds no key.
    kbtest::wait(kbtest::prefs().setString("sales_order_ids", "SO-9"));
    kbtest::wait(kbtest::prefs().setString("doc_invoice_no", "   "));
    sale = saleOf();
    EXPECT_EQ(sale.value(u"sales_order_ids").toJson(), "[\"SO-9\"]");
    EXPECT_FALSE(sale.contains(u"invoice_no_typed"));

    // Change that cannot be read as a number yields no record at all, rather than a sale with a
    // change of zero.
    SellArgs bad = paidArgs();
    bad.changeText = "abc";
    EXPECT_FALSE(PaySellClass::buildSellRecord(kbtest::prefs(), bad, payloadOf({"1"}), std::nullopt, "N",
                                               CardReading(), kbtest::clock().now()));
}

// Which payment lines the record carries.
TEST(SellRecord, PaymentLinesBySplitFlagAndLists)
{
    PreferenceStore& prefs = kbtest::prefs();
    // A lambda rather than a stored value, because the preferences change between the checks and
    // the record has to be built afresh for them.
    const auto payments = [] { return saleOf().value(u"payments"); };
    // Split missing, list unreadable: the single line (a paid sale always has its payment).
    kbtest::wait(prefs.setString("list_of_payment", "x"));
    ASSERT_EQ(payments().size(), 1);
    // The amount comes from the tendered text, "20" written with two decimals, and not from the
    // balance of 11.5.
    EXPECT_EQ(payments().items()[0].value(u"amount").toString(), "20.00");
    // With the split flag still missing, a list that can be read is carried over as it stands.
    kbtest::wait(prefs.setString("list_of_payment", R"([{"amount":"5.00","method":"cash"}])"));
    EXPECT_EQ(payments().toJson(), R"([{"amount":"5.00","method":"cash"}])");
    // An explicit false brings back the single line although the list is still stored. Its method
    // is empty because no method preference has been set in this test.
    kbtest::wait(prefs.setBool("split", false));
    EXPECT_EQ(payments().items()[0].value(u"method").toString(), "");

    // A split sale: its lines, balance − tip, and the lines' surcharges.
    kbtest::wait(prefs.setString("payment_lines",
                                 R"([{"amount":"6","surcharge":"0.20"},{"amount":"5","surcharge":"x"}])"));
    // Expected figures: 11 − 1 tip = 10.00 for the total, and 0.20 plus an unreadable "x" counted
    // as 0 for the surcharge. The card reading's tip of 2 and surcharge of 0.5 must not enter
    // either figure. The split flag is still false here, so it is the stored payment_lines that
    // make this a split sale.
    SellArgs args = paidArgs(11);
    args.tip = 1;
    CardReading card;
    card.cardTip = 2;
    card.cardSurcharge = 0.5;
    const OrderedJson sale = saleOf(args, payloadOf({"1"}), card);
    EXPECT_EQ(sale.value(u"sub_status").toString(), "Split");
    EXPECT_EQ(sale.value(u"final_total").toString(), "10.00");
    EXPECT_EQ(sale.value(u"payments").size(), 2);
    EXPECT_EQ(sale.value(u"surcharge").toJson(), "0.2");
}

TEST(SellRecord, CheckReferenceGoesToTheChequeNumber)
{
    // The method decides where the reference goes. For a cheque the trimmed 77 lands in
    // cheque_number and approval_code, while transaction_no_1 stays empty.
    kbtest::wait(kbtest::prefs().setString("method", "cheque"));
    kbtest::wait(kbtest::prefs().setString("retail_payment_reference", "  77  "));
    kbtest::wait(kbtest::prefs().setBool("split", false));
    const OrderedJson line = saleOf().value(u"payments").items()[0];
    EXPECT_EQ(line.value(u"cheque_number").toString(), "77");
    EXPECT_EQ(line.value(u"transaction_no_1").toString(), "");
    EXPECT_EQ(line.value(u"approval_code").toString(), "77");
}

// ---- card results ----

struct CardCase {
    const char* name;
    // The stored results are JSON texts, and a null pointer means that the preference is not
    // written at all. The same holds for the other inputs down to posSurcharge; the fields from
    // provider onwards are the expected reading.
    const char* gravity;
    const char* global;
    const char* moneris;
    const char* tenders;
    const char* posSurcharge;
    const char* provider;
    const char* cardNumber;
    // The expected PIN flag, held as text and compared with the flag's number written out.
    const char* pin;
    double tip;
    double surcharge;
    // How many tender lines the reading must keep: the whole list when it belongs to this charge,
    // otherwise none.
    int tenderLines;

    // Makes a failing case print its name instead of a dump of the struct's bytes. Being a friend
    // defined in the class, it is found by GoogleTest through the argument's type.
    friend void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }
};

class CardResults : public ::testing::TestWithParam<CardCase> {};

TEST_P(CardResults, ReadInOrderLaterOnesWinning)
{
    const CardCase& c = GetParam();
    PreferenceStore& prefs = kbtest::prefs();
    // Skips null so that a result which is not stored stays absent, which is a different input
    // from one stored as an empty text.
    const auto put = [&](const char* key, const char* value) {
        if (value) {
            kbtest::wait(prefs.setString(QString::fromLatin1(key), QString::fromUtf8(value)));
        }
    };
    put("Gravity_payment_data", c.gravity);
    put("Global_payment_data", c.global);
    put("Moneris_payment_data", c.moneris);
    put("Moneris_pos_surcharge", c.posSurcharge);
    // The tenders are decoded here and passed as an argument, while the three providers' results
    // and the terminal surcharge are read from the preferences.
    const CardReading r = PaySellClass::readCardResults(
        prefs, CloudTenders::decode(c.tenders ? QString::fromUtf8(c.tenders) : QString()));
    EXPECT_EQ(r.provider, QString::fromLatin1(c.provider));
    EXPECT_EQ(r.cardNumber, QString::fromUtf8(c.cardNumber));
    EXPECT_EQ(QString::number(r.pinFlag), QString::fromLatin1(c.pin));
    // A tolerance is used because the tip can be a sum of several parsed doubles.
    EXPECT_NEAR(r.cardTip, c.tip, 1e-9);
    EXPECT_NEAR(r.cardSurcharge, c.surcharge, 1e-9);
    EXPECT_EQ(static_cast<int>(r.cloudTenders.size()), c.tenderLines);
}

// The padded " 1.5 " must read as a tip of 1.5, and the PinpadKeyed entry method is what gives
// this case its PIN flag of 1.
const char* const kGravity =
    R"({"transactionResponse":{"maskedAccount":"G1","accountEntryMethod":"PinpadKeyed","amountTipped":" 1.5 "}})";
// The tip holds the word NULL and counts as 0. Transaction id 111 matches the first entry of
// kTenders, which ties that list to this charge.
const char* const kGlobal =
    R"({"cardNum":"L1","creditTransactionId":"111","pinVerified":"2","tip_amount":"NULL","surcharge_amount":"0.40"})";
// The tip is in cents, so 150 means 1.50. The surcharge is empty, which leaves it to
// Moneris_pos_surcharge, and the line about the NIP sets the PIN flag to 1.
const char* const kMoneris =
    R"({"data":{"api_response":{"receipt":{"CloudTicket":"CT","data":{"response":[)"
    R"({"maskedPan":"M1","tipAmount":"150","surcharge":"","receipt":"VERIFIED BY NIP"}]}}}}})";
// Tips of 1.00, 0.50 and 0.25. Entry 111 is the charge kGlobal describes, so its own tip is not
// added again: 0.50 + 0.25 = 0.75 is what the other two bring.
const char* const kTenders =
    R"([{"kind":"card","req_id":"111","tip":"1.00"},{"kind":"card","req_id":"222","tip":"0.50"},)"
    R"({"kind":"cash","tip":"0.25"}])";

// A later provider replaces the reading instead of adding to it: Global over Gravity ends with a
// tip of 0, not 1.5. Tenders count when one of them carries the Global transaction id, so with id
// 999 the list is dropped and its tips with it. In the last case the three tenders are kept, yet
// the tip stays at Moneris's 1.5 instead of 2.25, and Global's surcharge of 0.40 is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardResults,
    ::testing::Values(
        CardCase{"None", nullptr, nullptr, nullptr, nullptr, nullptr, "", "", "0", 0, 0, 0},
        CardCase{"GravityAlone", kGravity, nullptr, nullptr, nullptr, nullptr, "Gravity", "G1", "1", 1.5, 0, 0},
        CardCase{"GlobalOverGravity", kGravity, kGlobal, nullptr, nullptr, nullptr, "Global", "L1", "2", 0, 0.4, 0},
        CardCase{"TendersOfThisCharge", nullptr, kGlobal, nullptr, kTenders, nullptr, "Global", "L1", "2", 0.75, 0.4, 3},
        CardCase{"TendersOfAnotherCharge", nullptr,
                 R"({"cardNum":"L1","creditTransactionId":"999","pinVerified":"1"})", nullptr, kTenders,
                 nullptr, "Global", "L1", "1", 0, 0, 0},
        CardCase{"MonerisCentsAndNip", nullptr, nullptr, kMoneris, nullptr, "0.75", "Moneris", "M1", "1", 1.5, 0.75, 0},
        CardCase{"MonerisKeepsTheTendersTipOut", nullptr, kGlobal, kMoneris, kTenders, nullptr, "Moneris", "M1",
                 "1", 1.5, 0, 3}));

// Text must be a number as a whole: "12a" gives 0 and not 12. A missing value and the word NULL,
// even with spaces around it, also count as nothing. Amounts in cents go through a separate
// function, where 150 is 1.50.
TEST(TerminalAmounts, ParsedLeniently)
{
    EXPECT_EQ(PaySellClass::parseTerminalAmount(OrderedJson(QStringLiteral(" NULL "))), 0);
    EXPECT_EQ(PaySellClass::parseTerminalAmount(OrderedJson(QStringLiteral("12.5"))), 12.5);
    EXPECT_EQ(PaySellClass::parseTerminalAmount(OrderedJson(QStringLiteral("12a"))), 0);
    EXPECT_EQ(PaySellClass::parseTerminalAmount(OrderedJson()), 0);
    EXPECT_EQ(PaySellClass::parseTerminalCents(OrderedJson(qint64(150))), 1.5);
}

// ---- the refusal rule ----

struct RefusalCase {
    const char* name;
    int status;
    const char* body;
    const char* message; // null: not a refusal

    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, StatusAndBodyDecide)
{
    HttpAnswer a;
    // The status is looked at only for a request that was answered; ServerRefusalInsideAnAnswer
    // checks that a failed request is never a refusal.
    a.outcome = HttpAnswer::Outcome::Answered;
    a.status = GetParam().status;
    a.body = GetParam().body;
    const std::optional<QString> m = PaySellClass::statusRefusal(a);
    if (GetParam().message == nullptr) {
        EXPECT_FALSE(m);
    } else {
        // The fallback text makes a missing message show up as a readable mismatch.
        EXPECT_EQ(m.value_or("<none>").toStdString(), std::string(GetParam().message));
    }
}

// The first message that is not blank wins, with msg ahead of message, and the fixed texts step in
// when the body offers none. 408, 429 and 500 are not refusals even when the body has a message,
// because such a sale is queued and sent later, as the SellOutcomes cases show.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"MessageTrimmed", 422, R"({"message":"  x  "})", "x"},
        RefusalCase{"OriginalOfAList", 422, R"([{"original":{"error":{"message":" m "}}}])", "m"},
        RefusalCase{"MsgFirst", 400, R"({"msg":"a","message":"b"})", "a"},
        RefusalCase{"BlankMessagesSkipped", 403, R"({"msg":"  ","error":"e"})", "e"},
        RefusalCase{"SignedOut", 401, "", "This device has been signed out — sign in again to record this sale."},
        RefusalCase{"Plain422", 422, "<html>", "The server refused this sale as it was sent. Nothing has been saved."},
        RefusalCase{"Other4xx", 404, "", "The server refused this sale (error 404). Nothing has been saved."},
        RefusalCase{"TimeoutIsNot", 408, R"({"message":"x"})", nullptr},
        RefusalCase{"TooManyIsNot", 429, "", nullptr}, RefusalCase{"ServerErrorIsNot", 500, "", nullptr}));

TEST(Refusals, ServerRefusalInsideAnAnswer)
{
    // This is for a body that came with a success status. An error object needs a real message to
    // count; an empty list, a null message or a list holding an id is no refusal.
    EXPECT_EQ(PaySellClass::serverRefusal(R"({"error":{"message":"no stock"}})"), "no stock");
    EXPECT_FALSE(PaySellClass::serverRefusal(R"([])"));
    EXPECT_FALSE(PaySellClass::serverRefusal(R"({"error":{"message":null}})"));
    EXPECT_FALSE(PaySellClass::serverRefusal(R"([{"id":1}])"));
    HttpAnswer dropped;
    dropped.outcome = HttpAnswer::Outcome::Failed;
    EXPECT_FALSE(PaySellClass::statusRefusal(dropped));
}

TEST(OfflineSubtotal, UnitPriceTimesQuantity)
{
    // Prices arrive both as numbers and as texts, and both must count: 2.5 × 3 + 4.00 × 1 = 11.5.
    EXPECT_EQ(PaySellClass::offlineSubtotal(
                  json(R"([{"unit_price":2.5,"quantity":3},{"unit_price":"4.00","quantity":1}])")),
              11.5);
}

// ---- outcomes against the stand-in ----

class SellOutcomeTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        // The online check looks up this host name, so it needs an answer for the sale to be
        // posted. The CheckSaysOffline case later turns the same lookup into a failure.
        kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
        kbtest::wait(kbtest::prefs().setString("terminal_id", "K9Z"));
        kbtest::wait(kbtest::prefs().setString("_name", "Dana"));
        kbtest::wait(kbtest::prefs().setString("method", "card"));
        kbtest::wait(kbtest::prefs().setBool("split", false));
        CartRuntime::setCurrentState(twoLineCart());
        // Table 5 starts occupied so that a test can see whether the sale freed it. The sale
        // reaches this row only in tests that set table_id to 5.
        const auto r = kbtest::wait(engine.insertToDB(
            "INSERT INTO res_tables (id, business_id, table_status) VALUES (5, 1, 'occupied')", {}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
    }

    // A card charge on the LAN terminal: stored result and its outbox row.
    void chargeCard()
    {
        // The stored result and the outbox row carry the same transaction id, and the 11.50 equals
        // the balance in paidArgs. The sale is expected to turn this row from approved_unrecorded
        // to recorded.
        kbtest::wait(kbtest::prefs().setString("Global_payment_data",
                                               R"({"cardNum":"****1","creditTransactionId":"123450001"})"));
        kbtest::wait(PaymentOutbox::recordApproved("11.50", false, "123450001"));
    }

    // Looks at the first row alone, which is enough because a test charges the card at most once.
    QString outboxStatus()
    {
        const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
        return rows.isEmpty() ? QString("none") : rows.first().value("status").toString();
    }

    // Returns −1 when the query brings no row, so a failed read cannot pass for an empty queue.
    int queuedRows()
    {
        const auto r = kbtest::wait(engine.getDataTable("SELECT COUNT(*) AS n FROM local_invoice_json", {}));
        return r.value.isEmpty() ? -1 : r.value.first().value("n").toInt();
    }

    QString tableStatus()
    {
        const auto r = kbtest::wait(engine.getDataTable("SELECT table_status FROM res_tables WHERE id = 5", {}));
        return r.value.isEmpty() ? QString() : r.value.first().value("table_status").toString();
    }

    // Uses a new PaySellClass for every call, so whatever carries over between two sales lies in
    // the preferences, the cart and the database. It waits to the end; tests that have to move the
    // clock in the middle start createSell themselves.
    SellResult sell() { return kbtest::wait(PaySellClass().createSell(paidArgs())); }

    LocalDbEngine engine;
};

struct OutcomeCase {
    const char* name;
    std::optional<books::Answer> answer; // none: the online check says offline
    const char* sellType;
    const char* message; // refusedMessage, or the toast shown for offline
    // Set for an answer that comes too late: the test then moves the clock while the request is
    // still open.
    bool hang = false;
    int repeats = 1; // the transport may send a dropped request again

    friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

// Takes the parameter through WithParamInterface because the fixture already brings its own test
// base class; TestWithParam would add a second one.
class SellOutcomes : public SellOutcomeTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(SellOutcomes, FollowTheAnswer)
{
    const OutcomeCase& c = GetParam();
    kbtest::wait(kbtest::prefs().setInt("table_id", 5));
    chargeCard();
    // Taken before the sale so that the test knows the number. The sale must use this one and not
    // draw another.
    const QString number = kbtest::wait(LocalInvoiceNo().orderInvoiceNo());
    if (c.answer) {
        backend->script("sell", QList<books::Answer>(c.repeats, *c.answer));
    } else {
        // Without a scripted answer the host lookup fails, so the online check ends the attempt
        // before anything is posted.
        kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
    }
    // The task is kept unfinished so that the clock can be moved while it runs.
    QCoro::Task<SellResult> task = PaySellClass().createSell(paidArgs());
    if (c.hang) {
        // The clock may move only once the request has reached the backend. Moved earlier, the 20
        // seconds would pass before the wait for the answer had begun.
        ASSERT_TRUE(kbtest::waitUntil([&] { return backend->exchanges("sell").size() == 1; }));
        kbtest::clock().advance(std::chrono::seconds(20));
    }
    const SellResult r = kbtest::wait(std::move(task));
    const QString type = QString::fromLatin1(c.sellType);
    ASSERT_FALSE(r.failed()) << r.error->toStdString();
    EXPECT_EQ(r.sellType, type);
    const bool refused = type == "refused";
    // A refusal must leave the order as it was: full cart, occupied table, empty queue, and the
    // card charge still marked as unrecorded so that it is not lost from sight.
    if (refused) {
        EXPECT_EQ(r.refusedMessage.value_or("").toStdString(), std::string(c.message));
        EXPECT_EQ(queuedRows(), 0);
        EXPECT_EQ(CartRuntime::currentState()->lines.size(), 2);
        EXPECT_EQ(outboxStatus(), "approved_unrecorded");
        EXPECT_EQ(tableStatus(), "occupied");
        EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty());
        // The order keeps its number for the next try.
        EXPECT_EQ(kbtest::prefs().getString(LocalInvoiceNo::kOrderInvoiceNoKey).value_or(""), number);
        return;
    }
    // From here on the sale counts as made, whether posted or queued. In both cases the cart is
    // emptied, the table freed, the charge marked as recorded and the order's number released, so
    // the next order gets a new one.
    EXPECT_FALSE(r.refusedMessage);
    EXPECT_TRUE(CartRuntime::currentState()->lines.isEmpty());
    EXPECT_EQ(outboxStatus(), "recorded");
    EXPECT_EQ(tableStatus(), "available");
    EXPECT_EQ(r.kotJson.value(u"sells").items().front().value(u"flutter_invoice_no").toString(), number);
    EXPECT_FALSE(kbtest::prefs().contains(LocalInvoiceNo::kOrderInvoiceNoKey));
    if (type == "offline") {
        EXPECT_EQ(queuedRows(), 1);
        EXPECT_EQ(r.hasInvoice, number);
        EXPECT_EQ(kbtest::prefs().getString("invoice_no").value_or(""), number);
        // Checks both directions: the toast must appear when posting failed, and must not appear
        // when the online check had already said offline, where the expected message is a
        // different one.
        EXPECT_EQ(kbtest::loggedContaining("[TOAST] No window to show: Payment Saved (Offline)"),
                  std::string(c.message) == "Payment Saved (Offline)");
        const auto row = kbtest::wait(engine.getDataTable("SELECT * FROM local_invoice_json", {})).value.first();
        EXPECT_EQ(row.value("invoice_token_no").toString(), number);
        // Both amounts are 11.5 because the cart's lines and the balance agree and there is no
        // tip.
        EXPECT_EQ(row.value("subtotal").toString(), "11.5");
        EXPECT_EQ(row.value("total_amount").toString(), "11.5");
        EXPECT_EQ(row.value("cashier").toString(), "Dana");
        // The queued copy carries its date, although a record built without doc_date has none. It
        // may be uploaded much later, and the date of the sale has to travel with it.
        EXPECT_TRUE(json(row.value("sell_json").toString()).value(u"sells").items()[0].contains(u"transaction_date"));
    } else {
        EXPECT_EQ(queuedRows(), 0);
        EXPECT_EQ(r.orderID, "77");
        EXPECT_EQ(r.hasInvoice, number); // no backend number in the answer
        EXPECT_EQ(kbtest::prefs().getString("order_id").value_or(""), "77");
        // Waited for, since the request that frees the table can reach the backend after
        // createSell has returned.
        EXPECT_TRUE(kbtest::waitUntil([&] { return backend->exchanges("change-table-status").size() == 1; }));
    }
}

books::Answer answer(int status, const char* body)
{
    return books::Answer::text(status, QByteArray(body), "application/json");
}

// A 200 can end in three ways: an error message inside refuses the sale, an id records it, and an
// empty list proves neither, so the sale is queued. The same goes for 408, 429, 500, a dropped
// connection and an answer that is too late. In the Hang case the answer, due after 25 seconds,
// would have been a success, but the till has given up by then.
INSTANTIATE_TEST_SUITE_P(
    Cases, SellOutcomes,
    ::testing::Values(
        OutcomeCase{"Refused422", answer(422, R"({"message":"  x  "})"), "refused", "x"},
        OutcomeCase{"Refused422List", answer(422, R"([{"original":{"error":{"message":"bad"}}}])"), "refused", "bad"},
        OutcomeCase{"RefusedInside200", answer(200, R"({"error":{"message":"closed"}})"), "refused", "closed"},
        OutcomeCase{"SignedOut", answer(401, ""), "refused",
                    "This device has been signed out — sign in again to record this sale."},
        OutcomeCase{"NotFound", answer(404, ""), "refused",
                    "The server refused this sale (error 404). Nothing has been saved."},
        OutcomeCase{"ServerError", answer(500, ""), "offline", "Payment Saved (Offline)"},
        OutcomeCase{"RequestTimeout", answer(408, R"({"message":"x"})"), "offline", "Payment Saved (Offline)"},
        OutcomeCase{"TooMany", answer(429, ""), "offline", "Payment Saved (Offline)"},
        OutcomeCase{"Dropped", books::Answer::dropped(), "offline", "Payment Saved (Offline)", false, 3},
        OutcomeCase{"Hang", answer(201, R"([{"id":5}])").after(25'000), "offline", "Payment Saved (Offline)", true},
        OutcomeCase{"EmptyList", answer(200, "[]"), "offline", "Payment Saved (Offline)"},
        OutcomeCase{"Recorded", answer(201, R"([{"id":77}])"), "online", ""},
        OutcomeCase{"CheckSaysOffline", std::nullopt, "offline", "Payment Successful"}));

TEST_F(SellOutcomeTest, RequestCarriesHeadersUnderThePublicPathAndNoTableRequestAtTableZero)
{
    // Table 0 means no table, so nothing has to be freed afterwards.
    kbtest::wait(kbtest::prefs().setInt("table_id", 0));
    backend->script("sell", {answer(201, R"([{"id":8,"invoice_no":"INV-8"}])")});
    const SellResult r = sell();
    EXPECT_EQ(r.sellType, "online");
    // A number given by the backend takes the place of the local one on the result.
    EXPECT_EQ(r.hasInvoice, "INV-8");
    const QList<books::Exchange> sent = backend->exchanges("sell");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].encodedPath.startsWith("/public/connector/api/sell"));
    EXPECT_EQ(sent[0].header("Content-Type").value_or(""), "Application/json");
    EXPECT_EQ(sent[0].header("Accept").value_or(""), "Application/json");
    EXPECT_EQ(sent[0].header("Authorization").value_or(""), kCredential.toUtf8());
    const QJsonObject sale = QJsonDocument::fromJson(sent[0].body).object()["sells"][0].toObject();
    // The header, the idempotency_key and the invoice number in the body must be the same value.
    // It is what lets a repeated post be recognised as the same sale.
    EXPECT_EQ(sent[0].header("Idempotency-Key").value_or(""), sale["flutter_invoice_no"].toString().toUtf8());
    EXPECT_EQ(sale["idempotency_key"].toString(), sale["flutter_invoice_no"].toString());
    EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty());
}

TEST_F(SellOutcomeTest, ResumedOrderFailsAndSendsNothing)
{
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "31"));
    const SellResult r = sell();
    // Asserted rather than expected, because the next line dereferences the error.
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(*r.error, PaySellClass::kResumedUnavailableText);
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
}

// The backend records the sale but its answer is lost: the till queues it, and the uploader's
// copy under the same number is recognised. One sale at the backend, nothing left to send.
TEST_F(SellOutcomeTest, LostAnswerRecordsTheSaleOnce)
{
    // One answer is held back for 25 seconds, longer than the 20 by which the clock is moved,
    // while the sale itself is recorded.
    backend->loseSellAnswers(1, 25'000);
    QCoro::Task<SellResult> task = PaySellClass().createSell(paidArgs());
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->exchanges("sell").size() == 1; }));
    kbtest::clock().advance(std::chrono::seconds(20));
    const SellResult r = kbtest::wait(std::move(task));
    EXPECT_EQ(r.sellType, "offline");
    EXPECT_EQ(queuedRows(), 1);
    const SaleDrainReport report = kbtest::wait(SaleSyncService::drain());
    // The upload counts as done although the backend already had the sale; that is what takes the
    // row off the queue without making a second sale.
    EXPECT_EQ(report.uploaded, 1);
    EXPECT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(queuedRows(), 0);
}

// The offline row cannot be written: the call fails, and a second try posts the same number.
TEST_F(SellOutcomeTest, FailureAfterPostingKeepsTheNumberForTheRetry)
{
    // The trigger aborts inserts into the queue table, so the sale can be neither posted nor
    // stored. The engine call serves here simply to run the statement.
    const auto refused = kbtest::wait(engine.emptyTable(
        "CREATE TRIGGER IF NOT EXISTS refuse_queue BEFORE INSERT ON local_invoice_json "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
        {}));
    ASSERT_TRUE(refused.ok()) << refused.error.toStdString();
    // The transport sends a dropped request once more: both tries of the first call are lost.
    backend->script("sell", {books::Answer::dropped(), books::Answer::dropped()});
    const SellResult first = sell();
    ASSERT_TRUE(first.failed());
    // The cart must survive the failure, as the second try is built from it.
    EXPECT_EQ(CartRuntime::currentState()->lines.size(), 2);
    // The scripted answers are used up by now, so the backend records this post in its normal way.
    const SellResult second = sell();
    EXPECT_EQ(second.sellType, "online");
    const QList<books::Exchange> sent = backend->exchanges("sell");
    // A lower bound, because the exact number of posts depends on how often the transport repeats
    // a dropped request.
    ASSERT_GE(sent.size(), 2);
    const auto numberOf = [](const books::Exchange& e) {
        return QJsonDocument::fromJson(e.body).object()["sells"][0].toObject()["flutter_invoice_no"].toString();
    };
    for (const books::Exchange& e : sent) {
        EXPECT_EQ(numberOf(e), numberOf(sent.first()));
    }
    EXPECT_EQ(backend->sales().size(), 1);
}

} // namespace

namespace {

// Status 307 requires the client to repeat the same method and body at the new address, so a
// redirected sale is still a POST with its record.
books::Answer redirectTo(const QString& location)
{
    books::Answer a = books::Answer::text(307, QByteArray(), "text/plain");
    a.headers.append({QByteArrayLiteral("Location"), location.toUtf8()});
    return a;
}

// Redirects are followed up to five times, each to https or loopback; anything else fails the
// request, which keeps the sale offline rather than refused.
TEST_F(SellOutcomeTest, RedirectsAreFollowedAFewTimesAndNeverToPlainHttpElsewhere)
{
    // Points back at the sell endpoint itself, so a followed redirect shows up as one more "sell"
    // exchange and can be counted.
    const QString here = backend->baseUrl().replace("/connector/api/", "/public/connector/api/sell");
    const struct {
        const char* name;
        QList<books::Answer> answers;
        const char* sellType;
        int requests;
    } cases[] = {
        {"Followed", {redirectTo(here), redirectTo(here), answer(201, R"([{"id":9}])")}, "online", 3},
        {"TooMany", QList<books::Answer>(6, redirectTo(here)), "offline", 6},
        {"ToPlainHttp", {redirectTo("http://books.example.com/sell")}, "offline", 1},
    };
    // The backend's list of exchanges grows over the whole loop, so a case is measured by the
    // difference from the count before it.
    int before = 0;
    for (const auto& c : cases) {
        // A sale that is posted or queued empties the cart, so it has to be filled again for the
        // next case.
        CartRuntime::setCurrentState(twoLineCart());
        backend->script("sell", c.answers);
        const SellResult r = sell();
        EXPECT_EQ(r.sellType.toStdString(), std::string(c.sellType)) << c.name;
        const int sent = static_cast<int>(backend->exchanges("sell").size());
        EXPECT_EQ(sent - before, c.requests) << c.name;
        before = sent;
    }
    EXPECT_TRUE(kbtest::loggedContaining(RegisterRequest::kTooManyRedirectsText));
    EXPECT_TRUE(kbtest::loggedContaining(RegisterRequest::kUnsafeRedirectText));
}

} // namespace

namespace {

// A queued copy that names the sale it replaces goes out as PUT sell/<id>; an answer object with
// an id takes it off the queue.
TEST_F(SellOutcomeTest, QueuedUpdateOfARecordedSaleIsSentAsAPut)
{
    // This first sale gets id 1 at the backend, the id that the queued row below names as its
    // target.
    ASSERT_EQ(sell().sellType, "online");
    ASSERT_EQ(backend->sales().size(), 1);
    const QString copy = R"({"sells":[{"location_id":1,"final_total":"3.00","products":[],"note":"paid later"}]})";
    const auto queued = kbtest::wait(engine.insertToDB(
        "INSERT INTO local_invoice_json (invoice_token_no, sell_json, target_sale_id) VALUES (?, ?, ?)",
        {QStringLiteral("HELD1"), copy, 1}));
    ASSERT_TRUE(queued.ok()) << queued.error.toStdString();
    const SaleDrainReport report = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(report.uploaded, 1);
    EXPECT_EQ(queuedRows(), 0);
    const QList<books::Exchange> puts = backend->exchanges("sell/1");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, "PUT");
    // Still one sale, now with the new note: the copy changed the recorded sale and did not add
    // another.
    EXPECT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(backend->sales()[0]["note"].toString(), "paid later");
}

} // namespace
