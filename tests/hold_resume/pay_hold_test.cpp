// Paying a resumed held order: one sale (the held one, updated), the order's hold rows gone, online
// and offline, against the books stand-in.

#include "../sale_record/sale_lines.h"
#include "cart/services/cart_runtime.h"
#include "functions/common_functions.h"
#include "functions/resumed_order_pay.h"
#include "helpers/legacy_cart.h"
#include "hold_resume_support.h"
#include "services/sale_sync_service.h"
#include "tab/register_request.h"

#include <QJsonArray>
#include <QJsonDocument>

using resumetest::json;

namespace {

// Arguments of a full cash payment without change; only the balance varies between tests.
SellArgs paidArgs(double balance = 20)
{
    SellArgs a;
    a.paymentStatus = QStringLiteral("paid");
    a.balance = balance;
    a.amountText = QStringLiteral("20");
    a.changeText = QStringLiteral("0");
    return a;
}

class PayHold : public resumetest::HoldTest {
protected:
    void SetUp() override
    {
        resumetest::HoldTest::SetUp();
        // Puts the resumed-order handling in place before any test calls createSell().
        ResumedOrderPayment::install();
        kbtest::wait(kbtest::prefs().setString("method", "cash"));
        kbtest::wait(kbtest::prefs().setBool("split", false));
        CartState s;
        s.lines = {saletest::saleLine(1, 5, 2), saletest::saleLine(2, 10, 1)};
        CartRuntime::setCurrentState(s);
        // One occupied table and one ready kitchen row, so a test can see whether a payment frees
        // the table and closes the kitchen order, or leaves both alone.
        exec("INSERT INTO res_tables (id, business_id, table_status) VALUES (5, 1, 'occupied')");
        exec("INSERT INTO kds_data (order_id, order_status) VALUES ('42', 'ready')");
    }

    // Held sales at the books, numbered 1..count; the last is the one resumed.
    void holdSalesAtTheBooks(int count)
    {
        // The sales go in one at a time, so the books number them in order and sale i has the
        // local number "H" followed by i.
        for (int i = 1; i <= count; ++i) {
            const QString body = QStringLiteral(R"({"sells":[{"flutter_invoice_no":"H%1","sub_status":"Hold",)"
                                                R"("payment_status":"due","products":[]}]})")
                                     .arg(i);
            const HttpAnswer a = kbtest::wait(
                RegisterRequest::send("POST", RegisterRequest::urlFor("sell"), body.toUtf8()));
            ASSERT_EQ(a.outcome, HttpAnswer::Outcome::Answered);
        }
        ASSERT_EQ(backend->sales().size(), count);
        // The posts above must not be counted as requests of the payment under test.
        backend->clearExchanges();
    }

    // Writes the preferences that a resume leaves behind, without running one. resumed_order_id
    // marks the sale as a resumed order; table 0 means no table.
    void resumed(const QString& orderId, const QString& localNo, const QString& invoiceNo, qint64 table = 0)
    {
        kbtest::wait(kbtest::prefs().setString("resumed_order_id", orderId));
        kbtest::wait(kbtest::prefs().setString("order_id", orderId));
        kbtest::wait(kbtest::prefs().setString("flutter_invoice_no", localNo));
        kbtest::wait(kbtest::prefs().setString("invoice_no", invoiceNo));
        kbtest::wait(kbtest::prefs().setInt("table_id", table));
    }

    SellResult pay(SellArgs args = paidArgs()) { return kbtest::wait(PaySellClass().createSell(args)); }

    // Gives an empty object when there was no such request, so the value checks fail instead of
    // indexing past the end.
    QJsonObject sent(const QString& path, int index = 0)
    {
        const auto list = backend->exchanges(path);
        if (index >= list.size()) {
            return {};
        }
        return QJsonDocument::fromJson(list[index].body).object();
    }

    // Sales waiting for the uploader; an empty result means the payment went straight to the books
    // or did not happen.
    DbRows queue() { return rows("SELECT * FROM local_invoice_json"); }
    QString kitchenStatus() { return rows("SELECT order_status FROM kds_data").first().value("order_status").toString(); }
    QString tableStatus() { return rows("SELECT table_status FROM res_tables WHERE id = 5").first().value("table_status").toString(); }
};

TEST_F(PayHold, OfflineQueuesAnUpdateOfTheHeldSaleAndEndsTheHold)
{
    // 42 sales, so that the order id equals the row id of an unrelated hold added below. Deleting
    // by the wrong column would then be noticed.
    holdSalesAtTheBooks(42);
    addHoldRow(5, 42, "L42", "INV42", "{}");
    addHoldRow(6, 42, "L42b", "", "{}"); // the same order stored again
    addHoldRow(42, 7, "OTHER", "INV7", "{}"); // another held order whose row id is 42
    resumed("42", "L42", "INV42");
    goOffline();

    const SellResult r = pay();
    ASSERT_FALSE(r.failed()) << r.error->toStdString();
    EXPECT_EQ(r.sellType, "offline");
    // Offline there is no answer from the books, so the invoice number of the hold is kept.
    EXPECT_EQ(r.hasInvoice, "INV42");
    EXPECT_EQ(r.kotJson.value(u"sells").items()[0].value(u"products").toJson(), "[]");
    const DbRows queued = queue();
    ASSERT_EQ(queued.size(), 1);
    // The target id makes the uploader update sale 42 instead of posting a new one.
    EXPECT_EQ(queued[0].value("target_sale_id").toString(), "42");
    EXPECT_EQ(queued[0].value("invoice_token_no").toString(), "L42");
    const OrderedJson sale = json(queued[0].value("sell_json").toString()).value(u"sells").items()[0];
    // An empty sub_status turns the held sale into an ordinary one.
    EXPECT_EQ(sale.value(u"sub_status").toString(), "");
    EXPECT_TRUE(sale.contains(u"transaction_date"));
    EXPECT_EQ(sale.value(u"products").size(), 2);
    // Both rows of order 42 are gone, the duplicate included, while the other order's row with id
    // 42 stays.
    EXPECT_EQ(holdRowIds(), QStringList{"42"});
    // The resume marker is cleared, so the next sale isn't taken for a payment of this order, but
    // order_id keeps its value.
    EXPECT_EQ(pref("resumed_order_id"), "");
    EXPECT_EQ(pref("order_id"), "42");
    EXPECT_EQ(pref("kds_local_invoice_no"), "L42");
    EXPECT_TRUE(CartRuntime::currentState()->lines.isEmpty());
    EXPECT_EQ(kitchenStatus(), "ready"); // table 0: the kitchen rows stay

    // Back online: the uploader updates the held sale; no second sale, and no hold goes out again.
    kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
    const SaleDrainReport report = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(report.uploaded, 1);
    const auto puts = backend->exchanges("sell/42");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, "PUT");
    // Still 42 sales after the upload; sale 42 sits at index 41 and is now paid.
    EXPECT_EQ(backend->sales().size(), 42);
    EXPECT_EQ(backend->sales()[41]["payment_status"].toString(), "paid");
    CommonFunctions common;
    // Runs the upload of holds as well: the paid order must not go out again as a hold, so no
    // request to plain "sell" may follow.
    kbtest::wait(common.sendHoldJsonToDB());
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
}

TEST_F(PayHold, OfflineOrderHeldOfflineIsPostedOnceAsANewSale)
{
    // Held offline: order id 0 and only a local number. Row 4 also has order id 0, so removing by
    // order id would take it along.
    addHoldRow(3, 0, "ABC1", "", R"({"products":[]})");
    exec("UPDATE hold_sales_local SET is_offline = 1 WHERE id = 3");
    addHoldRow(4, 0, "XYZ9", "", "{}");
    resumed("ABC1", "ABC1", "");
    goOffline();
    ASSERT_EQ(pay().sellType, "offline");
    // "ABC1" is no sale id of the books, so there is no target and the uploader posts a new sale.
    EXPECT_TRUE(queue()[0].value("target_sale_id").isNull());
    EXPECT_EQ(holdRowIds(), QStringList{"4"});

    kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
    EXPECT_EQ(kbtest::wait(SaleSyncService::drain()).uploaded, 1);
    CommonFunctions common;
    kbtest::wait(common.sendHoldJsonToDB());
    // One sale after both uploads: the payment was posted, and the hold was not sent beside it.
    ASSERT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(backend->sales()[0]["flutter_invoice_no"].toString(), "ABC1");
    EXPECT_EQ(backend->sales()[0]["sub_status"].toString(), "");
}

TEST_F(PayHold, OnlineUpdatesTheHeldSaleStoresTheRecordAndEndsTheHold)
{
    holdSalesAtTheBooks(3);
    addHoldRow(5, 3, "L3", "", "{}");
    // Another order's row whose id equals the paid order's id 3, to catch a deletion by row id.
    addHoldRow(3, 9, "OTHER", "", "{}");
    resumed("3", "L3", "INV3");
    kbtest::wait(kbtest::prefs().setString("customer_id", "17"));
    kbtest::wait(kbtest::prefs().setString("selected_waiter", "Max"));

    const SellResult r = pay();
    ASSERT_FALSE(r.failed()) << r.error->toStdString();
    EXPECT_EQ(r.sellType, "online");
    EXPECT_EQ(r.orderID, "3");
    // The created sales have no invoice number in the answer's expected place, so hasInvoice falls
    // back on the order id, not on the stored "INV3".
    EXPECT_EQ(r.hasInvoice, "3");
    EXPECT_EQ(r.kotJson.value(u"sells").items()[0].value(u"products").toJson(), "[]");
    // Still three sales: the payment updated the held one.
    EXPECT_EQ(backend->sales().size(), 3);
    const QJsonObject sale = sent("sell/3").value("sells").toArray()[0].toObject();
    EXPECT_EQ(sale.value("sub_status").toString(), "");
    EXPECT_EQ(sale.value("contact_id").toString(), "17");
    EXPECT_EQ(sale.value("final_total").toString(), "20.00");
    EXPECT_EQ(sale.value("payments").toArray()[0].toObject().value("method").toString(), "cash");
    EXPECT_FALSE(sale.value("payments").toArray()[0].toObject().contains("credit_extra"));

    const QJsonObject store = sent("store-hold-sell");
    EXPECT_EQ(store.value("flutter_invoice_no").toString(), "L3");
    EXPECT_EQ(store.value("order_id").toInt(), 3);
    // is_suspended 0 closes the record at the books, while the summary inside still says "Hold".
    // Only the flag tells a paid hold from an open one.
    EXPECT_EQ(store.value("is_suspended").toInt(), 0);
    EXPECT_EQ(store.value("table_id").toString(), "0");
    EXPECT_EQ(store.value("contact_id").toString(), "17");
    EXPECT_EQ(store.value("waiter_name").toString(), "Max");
    const QJsonObject summary = store.value("hold_sell_json").toObject();
    EXPECT_EQ(summary.value("sub_status").toString(), "Hold");
    // A cart without a discount sends "0.00", not an empty text.
    EXPECT_EQ(summary.value("discount_amount").toString(), "0.00");
    EXPECT_EQ(summary.value("payments").toArray().size(), 1);
    EXPECT_EQ(summary.value("products").toArray().size(), 2);
    // Row 5 belongs to order 3 and is gone; row 3 belongs to order 9 and stays.
    EXPECT_EQ(holdRowIds(), QStringList{"3"});
    // Table 0: no table request, the kitchen rows stay.
    EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty());
    EXPECT_EQ(kitchenStatus(), "ready");
    EXPECT_EQ(pref("resumed_order_id"), "");
    EXPECT_EQ(pref("order_id"), "3");
    EXPECT_EQ(pref("total"), "0");
    EXPECT_TRUE(CartRuntime::currentState()->lines.isEmpty());
    // A payment the books accepted must not be queued too, or the uploader would send it a second
    // time.
    EXPECT_TRUE(queue().isEmpty());
}

TEST_F(PayHold, AfterThePutFailuresAreLoggedAndTheTableIsFreed)
{
    holdSalesAtTheBooks(1);
    addHoldRow(5, 1, "", "", "{}");
    resumed("1", "", "", 5);
    // Moves the kitchen row to the order paid here; SetUp() made it for order 42.
    exec("UPDATE kds_data SET order_id = '1'");
    // Two things go wrong after the sale itself was accepted: the hold record is refused, and the
    // sale's answer has a shape the invoice number can't be read from. Both are only logged, since
    // the money is already booked.
    backend->setAnswer("store-hold-sell", books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    backend->script("sell/1", {books::Answer::json(200, QJsonObject{{"id", 1}, {"invoice_no", "INV-7"}})});
    const SellResult r = pay();
    EXPECT_EQ(r.sellType, "online");
    // No local number: the record gets a new one.
    EXPECT_FALSE(sent("store-hold-sell").value("flutter_invoice_no").toString().isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining("[SELL] hold record of the paid order not stored (ignored): status 500"));
    EXPECT_TRUE(kbtest::loggedContaining("Error parsing invoice_no from response: "));
    // Unlike the table 0 tests, table 5 is set: the books and the local table both become
    // available, and the kitchen row changes to "cooked".
    EXPECT_EQ(sent("change-table-status").value("table_status").toString(), "available");
    EXPECT_EQ(tableStatus(), "available");
    EXPECT_EQ(kitchenStatus(), "cooked");
    // The hold ends even though its record was refused; otherwise a paid order could be resumed
    // again.
    EXPECT_TRUE(holdRowIds().isEmpty());
}

TEST_F(PayHold, OnlineReturnAddsTheReturnedAmountAndClearsBothCarts)
{
    holdSalesAtTheBooks(1);
    resumed("1", "L1", "");
    // The returned amount is added to the balance: 20 + 5 gives "25.0", with one decimal where an
    // ordinary payment sends "20.00".
    kbtest::wait(kbtest::prefs().setString("return_total", "5"));
    SellArgs args = paidArgs(20);
    args.isReturn = true;
    const SellResult r = pay(args);
    EXPECT_EQ(r.sellType, "online");
    const QJsonObject sale = sent("sell/1").value("sells").toArray()[0].toObject();
    EXPECT_EQ(sale.value("final_total").toString(), "25.0");
    EXPECT_EQ(sale.value("payments").toArray()[0].toObject().value("amount").toString(), "25.0");
    EXPECT_TRUE(CartRuntime::currentState()->lines.isEmpty());
    EXPECT_EQ(LegacyCart::instance().getCartItemCount(), 0);
    // A return sends no hold record, unlike an ordinary payment of a resumed order.
    EXPECT_TRUE(backend->exchanges("store-hold-sell").isEmpty());
}

TEST_F(PayHold, AFailedPutChangesNothing)
{
    holdSalesAtTheBooks(1);
    addHoldRow(5, 1, "L1", "", "{}");
    resumed("1", "L1", "");
    // The books answer and refuse, which is not the same as being offline.
    backend->setAnswer("sell/1", books::Answer::json(422, QJsonObject{{"msg", "closed period"}}));
    const SellResult r = pay();
    ASSERT_TRUE(r.failed());
    // Everything needed for another try stays: the resume marker, both cart lines and the hold
    // row. The sale isn't queued either, as the refusal has to reach the cashier.
    EXPECT_EQ(pref("resumed_order_id"), "1");
    EXPECT_EQ(CartRuntime::currentState()->lines.size(), 2);
    EXPECT_EQ(holdRowIds(), QStringList{"5"});
    EXPECT_TRUE(queue().isEmpty());
}

} // namespace

namespace {

// Online, but the hold never reached the books: there is no sale to update, so the payment is
// queued for the uploader to post as the order's one sale.
TEST_F(PayHold, HoldTheBooksNeverSawIsQueuedEvenOnline)
{
    addHoldRow(3, 0, "ABC1", "", "{}");
    // The resumed id is a local number and not a sale id, which is what sends this payment to the
    // queue.
    resumed("ABC1", "ABC1", "");
    EXPECT_EQ(pay().sellType, "offline");
    // Nothing is sent at all, not even a hold record, although the host can be reached.
    EXPECT_TRUE(backend->exchanges().isEmpty());
    ASSERT_EQ(queue().size(), 1);
    EXPECT_TRUE(queue()[0].value("target_sale_id").isNull());
    // The hold row goes as soon as the sale is queued, so the order exists once on the till, as a
    // payment waiting to be sent.
    EXPECT_TRUE(holdRowIds().isEmpty());
}

} // namespace
