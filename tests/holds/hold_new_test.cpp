// Holding a new order on a server or standalone till: offline into the till's own table, online
// at the books stand-in with its hold record, and the failures that keep the order.

#include "functions/common_functions.h"
#include "functions/local_invoice_no.h"
#include "holds_fixture.h"
#include "tab/register_cart_actions.h"
#include "tab/register_controller.h"
#include "tab/register_hold.h"

namespace {

using holdtest::HoldTest;

QString rowValue(const DbRow& row, const char* column)
{
    return row.value(QString::fromLatin1(column)).toString();
}

TEST_F(HoldTest, OfflineKeepsTheOrderInTheTillsOwnTable)
{
    setOnline(false);
    kbtest::wait(kbtest::prefs().setInt("table_id", 5));
    kbtest::wait(kbtest::prefs().setString("customer_id", "2"));
    const HoldOutcome out = hold(true);
    ASSERT_FALSE(out.failed()) << out.error->toStdString();
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->status, "offline");

    const DbRows held = rows("SELECT * FROM hold_sales_local");
    ASSERT_EQ(held.size(), 1);
    const QString n1 = rowValue(held[0], "flutter_invoice_no");
    EXPECT_TRUE(n1.startsWith("DanaK9Z"));
    EXPECT_EQ(rowValue(held[0], "is_offline"), "1");
    // is_sent is 1 here although nothing went to the books. In the till's own table an offline
    // hold starts out that way, whereas a client holding through its server till gets 0.
    EXPECT_EQ(rowValue(held[0], "is_sent"), "1");
    EXPECT_EQ(rowValue(held[0], "is_suspended"), "1");
    EXPECT_EQ(rowValue(held[0], "table_no"), "5");
    EXPECT_EQ(rowValue(held[0], "contact_no"), "2");
    const OrderedJson summary = *OrderedJson::parse(rowValue(held[0], "hold_sell_json"));
    EXPECT_EQ(summary.value(u"products").size(), 2);
    EXPECT_EQ(summary.value(u"sub_status").toString(), "Hold");
    EXPECT_EQ(pref("kds_local_invoice_no"), n1);
    EXPECT_EQ(rows("SELECT table_status, is_offline FROM res_tables WHERE id = 5")[0].value("is_offline").toInt(), 1);

    // The kitchen got every line under the row's number; no toast, nothing sent.
    ASSERT_EQ(KOTFunction::calls().size(), 1);
    EXPECT_EQ(KOTFunction::calls()[0].printedNumber, n1);
    EXPECT_EQ(KOTFunction::calls()[0].lines.size(), 2);
    EXPECT_EQ(KOTFunction::calls()[0].tableId, "5");
    EXPECT_FALSE(kbtest::loggedContaining("Order on hold with invoice no"));
    EXPECT_FALSE(kbtest::loggedContaining("[TOAST]"));
    EXPECT_TRUE(backend->exchanges().isEmpty());
    // With an answer asked for, the order is left to the caller.
    EXPECT_TRUE(orderOnRegister());
    EXPECT_EQ(pref("resumed_order_id"), "");
}

TEST_F(HoldTest, OnlineHoldsAtTheBooksWithItsRecordAndResetsTheOrder)
{
    kbtest::wait(kbtest::prefs().setInt("table_id", 5));
    kbtest::wait(kbtest::prefs().setString("selected_waiter", "Sam"));
    const HoldOutcome out = hold();
    ASSERT_FALSE(out.failed()) << out.error->toStdString();
    EXPECT_FALSE(out.result);

    const QMap<int, QJsonObject> held = backend->heldSales();
    ASSERT_EQ(held.size(), 1);
    const int saleId = held.firstKey();
    const QString n1 = held.first()["flutter_invoice_no"].toString();
    EXPECT_EQ(held.first()["products"].toArray().size(), 2);
    EXPECT_EQ(held.first()["payment_status"].toString(), "due");
    const QList<books::Exchange> sells = backend->exchanges("sell");
    ASSERT_EQ(sells.size(), 1);
    EXPECT_EQ(sells[0].header("Content-Type").value_or(""), "Application/json");
    EXPECT_EQ(sells[0].header("Authorization").value_or(""), retailtest::kCredential.toUtf8());

    // The hold record: its own number (N4), the sale's id and number, the summary as an object.
    const QJsonObject record = backend->holdRecords().value(saleId);
    const QString n4 = record["flutter_invoice_no"].toString();
    EXPECT_FALSE(n4.isEmpty());
    EXPECT_NE(n4, n1);
    EXPECT_EQ(record["invoice_no"].toInt(), 100000 + saleId);
    EXPECT_TRUE(record["hold_sell_json"].isObject());
    EXPECT_EQ(record["table_id"].toString(), "5");
    EXPECT_EQ(record["waiter_name"].toString(), "Sam");
    const QString number = QString::number(100000 + saleId);
    ASSERT_EQ(backend->tableStatuses().size(), 1);
    EXPECT_EQ(backend->tableStatuses()[0]["table_status"].toString(), "occupied");
    EXPECT_TRUE(kbtest::logged("[HOLD] Order on hold with invoice no " + number));
    ASSERT_EQ(KOTFunction::calls().size(), 1);
    EXPECT_EQ(KOTFunction::calls()[0].printedNumber, number);
    EXPECT_EQ(KOTFunction::calls()[0].orderId, QString::number(saleId));
    // On this till an online hold leaves no local row. A client till differs: its row stays and is
    // marked as sent.
    EXPECT_TRUE(rows("SELECT * FROM hold_sales_local").isEmpty());

    // The order left the register.
    EXPECT_FALSE(orderOnRegister());
    EXPECT_EQ(kbtest::prefs().getInt("PAY_HOLD").value_or(0), 1);
    // The refresh that follows the reset is not awaited by hold(), so its counter is polled.
    // Reading it once could come too early.
    EXPECT_TRUE(kbtest::waitUntil([] { return CommonFunctions::refreshesFinished() > 0; }));
    EXPECT_EQ(pref("resumed_order_id"), "");
}

TEST_F(HoldTest, SplitSendsItsNoteAndPrintsNoTickets)
{
    // The second argument marks a split, which sets staff_note and holds back the kitchen tickets;
    // the third is passed on unchanged as sale_note.
    const HoldOutcome out = hold(true, true, QStringLiteral("{\"splitType\":\"Even\"}"));
    ASSERT_FALSE(out.failed());
    EXPECT_EQ(out.result->status, "online");
    const QJsonObject sale = backend->heldSales().first();
    EXPECT_EQ(sale["staff_note"].toString(), "split");
    EXPECT_EQ(sale["sale_note"].toString(), "{\"splitType\":\"Even\"}");
    // Online, transNo is the sale's id and not its invoice number. For an offline hold it is the
    // local row's number instead.
    EXPECT_EQ(out.result->transNo, QString::number(backend->heldSales().firstKey()));
    EXPECT_TRUE(KOTFunction::calls().isEmpty());
}

TEST_F(HoldTest, AnswerWithoutASaleIdKeepsTheOrder)
{
    // The array holds an object without an id. With no id there is nothing to file a hold record
    // under, so the hold ends before store-hold-sell and before the kitchen.
    backend->script("sell", {books::Answer::json(201, QJsonArray{QJsonObject{}})});
    const HoldOutcome out = hold();
    ASSERT_TRUE(out.failed());
    EXPECT_EQ(*out.error, "Server error");
    EXPECT_TRUE(kbtest::logged("[TOAST] No window to show: Hold failed: Server error"));
    EXPECT_TRUE(orderOnRegister());
    EXPECT_EQ(pref("resumed_order_id"), "");
    EXPECT_TRUE(backend->exchanges("store-hold-sell").isEmpty());
    EXPECT_TRUE(KOTFunction::calls().isEmpty());
}

// One way a hold is refused. An empty sell means that the hold must fail before it sends a
// request; otherwise it is the books' answer. The test picks extra set-up by comparing the name,
// so a renamed case would lose its set-up.
struct RefusalCase {
    const char* name;
    std::optional<books::Answer> sell;
    const char* error;

    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class HoldRefusals : public HoldTest, public ::testing::WithParamInterface<RefusalCase> {};

// Nothing is stored and the order stays, its identity untouched.
TEST_P(HoldRefusals, NothingStoredOrderKept)
{
    const RefusalCase& c = GetParam();
    if (c.sell) {
        backend->setAnswer("sell", *c.sell);
    }
    if (QString::fromLatin1(c.name) == "CustomerIdNotANumber") {
        kbtest::wait(kbtest::prefs().setString("customer_id", "7a"));
    }
    if (QString::fromLatin1(c.name) == "VariationNowhere") {
        // An id of 0 counts as no variation. The stored list, the fallback for a line without its
        // own id, starts with 0 as well, so the first line finds no catalogue row.
        products = OrderedJson::array({holdtest::lineMap(9, 10, "0", "2", "Burger")});
        kbtest::wait(kbtest::prefs().setStringList("variation", {"0", "111"}));
    }
    const HoldOutcome out = hold(true);
    ASSERT_TRUE(out.failed());
    EXPECT_EQ(out.error->toStdString(), std::string(c.error));
    EXPECT_TRUE(kbtest::logged("[TOAST] No window to show: Hold failed: " + QString::fromUtf8(c.error)));
    EXPECT_TRUE(orderOnRegister());
    EXPECT_TRUE(backend->heldSales().isEmpty());
    EXPECT_TRUE(rows("SELECT * FROM hold_sales_local").isEmpty());
    EXPECT_EQ(pref("order_id"), "");
    if (!c.sell) {
        EXPECT_TRUE(backend->exchanges().isEmpty());
    }
    if (QString::fromLatin1(c.name) == "CustomerIdNotANumber") {
        // Refused before anything was written, even the order's number.
        EXPECT_FALSE(kbtest::prefs().contains(LocalInvoiceNo::kOrderInvoiceNoKey));
    }
}

// For a refused status the user sees the code alone: 422 becomes "Server error 422" and the msg in
// the body is not shown. The two local refusals carry a text of their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldRefusals,
    ::testing::Values(
        RefusalCase{"CustomerIdNotANumber", std::nullopt, "the customer id is not a number: 7a"},
        RefusalCase{"VariationNowhere", std::nullopt, "an item could not be found in the catalogue."},
        RefusalCase{"ServerError", books::Answer::json(500, QJsonObject{}), "Server error 500"},
        RefusalCase{"Refused", books::Answer::json(422, QJsonObject{{"msg", "no"}}), "Server error 422"}));

TEST_F(HoldTest, LineFromItsMetadataWhenTheVariationRowIsGone)
{
    // With deleted_at set, the lookup no longer finds variation 111. The juice line then has to be
    // built from its metadata, and the hold goes on with a log entry in place of an error.
    exec("UPDATE variations SET deleted_at = '2026-01-01' WHERE id = 111");
    // A line the register knows nothing of still goes by the stored variation list.
    CartState s;
    s.lines = {holdtest::burgerLine(), holdtest::juiceLine(), holdtest::burgerLine(3, 1)};
    s.lines[2].variationId = 142;
    CartRuntime::setCurrentState(s);
    // The list goes by position: the third entry, 142, belongs to the third cart line, which has
    // no metadata to take an id from.
    kbtest::wait(kbtest::prefs().setStringList("variation", {"101", "111", "142"}));
    const HoldOutcome out = hold(true);
    ASSERT_FALSE(out.failed()) << out.error->toStdString();
    const QJsonArray lines = backend->heldSales().first()["products"].toArray();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].toObject()["product_name"].toString(), "Juice");
    EXPECT_EQ(lines[1].toObject()["variation_id"].toInt(), 111);
    EXPECT_EQ(lines[1].toObject()["tax_rate_id"].toInt(), 3);
    EXPECT_TRUE(kbtest::logged("[HOLD_ERROR] Could not load variation_id 111 for cart item 2"));
    // The cart line was made by burgerLine, yet it is sent as a T-shirt: names and product id come
    // from the catalogue row of variation 142.
    EXPECT_EQ(lines[2].toObject()["product_name"].toString(), "T-shirt");
    EXPECT_EQ(lines[2].toObject()["variation_name"].toString(), "Large");
    EXPECT_EQ(lines[2].toObject()["product_id"].toInt(), 14);
    EXPECT_EQ(lines[2].toObject()["price_inc_tax"].toDouble(), 19.8);
}

// The record fails after the books took the sale: the order stays with the sale's identity, so
// holding it again updates that sale and stores its record.
TEST_F(HoldTest, RetryAfterAFailedRecordUpdatesTheSameSale)
{
    backend->script("store-hold-sell", {books::Answer::json(500, QJsonObject{})});
    const HoldOutcome first = hold();
    ASSERT_TRUE(first.failed());
    EXPECT_EQ(*first.error, "Server error 500");
    EXPECT_TRUE(orderOnRegister());
    const int saleId = backend->heldSales().firstKey();
    EXPECT_EQ(pref("resumed_order_id"), QString::number(saleId));
    EXPECT_TRUE(backend->holdRecords().isEmpty());

    // The state is edited as a copy and takes effect through setCurrentState. Quantity 3 then
    // shows that the retry sends the cart as it is now, not a repeat of the first request.
    CartState s = *CartRuntime::currentState();
    s.lines[0].quantity = 3;
    CartRuntime::setCurrentState(s);
    const HoldOutcome again = hold();
    ASSERT_FALSE(again.failed()) << again.error->toStdString();
    // Still one sale: resumed_order_id turned the retry into an update. Without it the retry would
    // have gone to sell and made a second sale.
    ASSERT_EQ(backend->heldSales().size(), 1);
    EXPECT_EQ(backend->heldSales().first()["products"].toArray()[0].toObject()["quantity"].toInt(), 3);
    EXPECT_EQ(backend->exchanges("sell/" + QString::number(saleId)).size(), 1);
    const QJsonObject record = backend->holdRecords().value(saleId);
    EXPECT_EQ(record["order_id"].toInt(), saleId);
    EXPECT_EQ(record["table_id"].toInt(), 0); // the online update sends integers
    EXPECT_FALSE(orderOnRegister());
}

} // namespace

namespace {

// The register's HOLD reaches the hold with the panel's lines and amount to pay.
TEST_F(HoldTest, RegisterHoldButtonHoldsTheOrder)
{
    installRegisterHold();
    auto c = RegisterController::create();
    c->state().cartLineMaps = products.toVariant().toList();
    c->state().amountToPay = 55;
    kbtest::wait(register_cart::hold(c, nullptr));
    ASSERT_EQ(backend->heldSales().size(), 1);
    const QJsonObject sale = backend->heldSales().first();
    // The amount to pay becomes text with two decimals: 55 is sent as "55.00".
    EXPECT_EQ(sale["final_total"].toString(), "55.00");
    EXPECT_EQ(sale["staff_note"].toString(), "");
    EXPECT_EQ(sale["sale_note"].toString(), "");
    EXPECT_EQ(sale["products"].toArray()[1].toObject()["tax_rate_id"].toInt(), 3);
    EXPECT_FALSE(orderOnRegister());
}

} // namespace
