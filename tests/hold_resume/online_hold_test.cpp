// Holding an accepted online order: the books' sale rewritten as a hold, its hold record, the
// table, and the walk-in customer of this business.

#include "cart/services/cart_runtime.h"
#include "functions/hold_resume_service.h"
#include "functions/hold_sale.h"
#include "hold_resume_support.h"
#include "retail/sales/walk_in_contact.h"
#include "services/terminal_identity.h"
#include "tab/register_request.h"

#include <QJsonArray>
#include <QJsonDocument>

using resumetest::json;

namespace {

// An order line with the awkward values in one place: the tax id is the text "null", the discount
// type is empty, the discount is text, and there is no product name, which has to come from the
// till's products table.
const char* const kLine = R"({"product_id":5,"var_id":8,"quantity":2,"unit_price":"4.00","price_inc_tax":"4.20",
    "tax_id":"null","discount_type":"","discount_amount":"5","note":"no ice","variation_name":"Large"})";

class OnlineHold : public resumetest::HoldTest {
protected:
    void SetUp() override
    {
        resumetest::HoldTest::SetUp();
        // The catalogue behind kLine: product 5 with variation 8. Its deleted_at holds the text
        // 'null', not an SQL NULL.
        exec("INSERT INTO products (id, business_id, name, tax) VALUES (5, 1, 'Latte', 3)");
        exec("INSERT INTO product_variations (id, name, product_id) VALUES (1, 'Size', 5)");
        exec("INSERT INTO variations (id, name, product_id, product_variation_id, deleted_at) "
             "VALUES (8, 'Large', 5, 1, 'null')");
        // The default contact has id 33 and not 1, so a test can tell a looked-up walk-in customer
        // from the number passed in.
        exec("INSERT INTO contacts (id, business_id, name, is_default) VALUES (33, 1, 'Walk-In Customer', 1)");
        // The register is busy with an order of its own.
        kbtest::wait(kbtest::prefs().setInt("table_id", 9));
        kbtest::wait(kbtest::prefs().setString("customer_id", "44"));
        // The accepted online order, a sale at the books.
        ASSERT_EQ(backend->addDemoOnlineOrder(), 1);
        // Drops the requests made while setting up, so the tests see only those of the hold
        // itself.
        backend->clearExchanges();
    }

    // Returns the error text, or nothing when the hold went through, so ASSERT_FALSE(hold(...))
    // means success.
    std::optional<QString> hold(const QString& contact, const QString& table, std::optional<QString> status,
                                const char* line = kLine, const QString& orderId = "1")
    {
        OrderedJson products = OrderedJson::array();
        products.append(json(QString::fromLatin1(line)));
        return kbtest::wait(HoldSaleClass().holdOnlineOrderFunction(
            products, orderId, "INV-00001", {8}, contact, 12.5, table, "UberEats", status));
    }

    // Takes the latest request to the path, which lets a test hold twice and read the second one.
    // Without a request it gives an empty object, so the expectations fail instead of the test
    // crashing.
    QJsonObject body(const QString& path)
    {
        const auto list = backend->exchanges(path);
        return list.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(list.last().body).object();
    }
    QJsonObject sale() { return body("sell/1").value("sells").toArray()[0].toObject(); }
};

TEST_F(OnlineHold, WalkInPaidOrderBecomesAHoldOfItsOwn)
{
    ASSERT_FALSE(hold("1", "", QStringLiteral("PAID")));
    const QJsonObject s = sale();
    EXPECT_EQ(s.value("contact_id").toString(), "33"); // the business's walk-in customer, never a built-in id
    // "PAID" is sent in lower case.
    EXPECT_EQ(s.value("payment_status").toString(), "paid");
    EXPECT_EQ(s.value("sub_status").toString(), "Hold");
    // The total of 12.5 is sent as text with two decimals, while the payment amount below is
    // compared as a number.
    EXPECT_EQ(s.value("final_total").toString(), "12.50");
    ASSERT_EQ(s.value("payments").toArray().size(), 1);
    // A paid order gets one payment over the full total, with the sales channel passed to hold()
    // as its method.
    EXPECT_EQ(s.value("payments").toArray()[0].toObject().value("method").toString(), "UberEats");
    EXPECT_EQ(s.value("payments").toArray()[0].toObject().value("amount").toDouble(), 12.5);
    const QJsonObject line = s.value("products").toArray()[0].toObject();
    // A tax id of "null" leaves the key out altogether; neither the text nor a 0 is sent.
    EXPECT_FALSE(line.contains("tax_rate_id"));
    EXPECT_EQ(line.value("discount_amount").toString(), "5.00");
    // An empty discount type goes out as null even though there is a discount amount.
    EXPECT_TRUE(line.value("discount_type").isNull());
    EXPECT_EQ(line.value("product_name").toString(), "Latte");
    EXPECT_EQ(line.value("product_id").toString(), "5");
    EXPECT_EQ(line.value("updated_qty").toInt(), 2);

    const QJsonObject store = body("store-hold-sell");
    // The hold record keeps contact 1 as it was handed in; only the sale above carries the
    // looked-up 33.
    EXPECT_EQ(store.value("contact_id").toString(), "1");
    EXPECT_EQ(store.value("order_id").toInt(), 1);
    EXPECT_EQ(store.value("invoice_no").toString(), "INV-00001");
    EXPECT_EQ(store.value("is_suspended").toInt(), 1);
    const QJsonObject summary = store.value("hold_sell_json").toObject();
    // The online order's own table and customer, not the register's.
    EXPECT_EQ(summary.value("table_id").toInt(), 1);
    EXPECT_EQ(summary.value("contact_id").toString(), "1");
    EXPECT_EQ(summary.value("payment_status").toString(), "paid");
    // hold() was given an empty table, so no table is marked occupied.
    EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty());
    EXPECT_EQ(pref("note"), "no ice");
    EXPECT_EQ(pref("quantity"), "2");
    EXPECT_EQ(pref("kds_local_invoice_no"), "INV-00001");
    EXPECT_EQ(backend->heldSales().size(), 1);

    // The held online order resumes like any other (from the books: no row on this till).
    HoldResumeService resume(std::make_shared<LocalDB>());
    ASSERT_FALSE(kbtest::wait(resume.resumeOrder({}, json(R"({"order_id":"1","invoice_no":"INV-00001"})"))));
    EXPECT_EQ(pref("resumed_order_id"), "1");
    // One line with quantity 2 shows that the stored summary can be read back into the cart, not
    // only that it was sent.
    ASSERT_EQ(CartRuntime::currentState()->lines.size(), 1);
    EXPECT_DOUBLE_EQ(CartRuntime::currentState()->lines[0].quantity, 2);
}

TEST_F(OnlineHold, DueOrderOfACustomerAndTheTable)
{
    // Without contacts the till has no default customer, which the second half of this test needs.
    // Contact 17 is a real customer, so it is sent as it is.
    exec("DELETE FROM contacts");
    ASSERT_FALSE(hold("17", "0", std::nullopt));
    EXPECT_EQ(sale().value("contact_id").toString(), "17");
    // An absent status counts as due, and a due order carries no payments.
    EXPECT_EQ(sale().value("payment_status").toString(), "due");
    EXPECT_TRUE(sale().value("payments").toArray().isEmpty());
    EXPECT_EQ(body("store-hold-sell").value("hold_sell_json").toObject().value("table_id").toInt(), 0);
    EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty()); // table "0"

    // A walk-in order of a business without a default contact goes out as contact 1.
    WalkInContact::reset();
    // The status has spaces around it and the hold must still be accepted. With a real table, the
    // hold record and the table request both name table 6.
    ASSERT_FALSE(hold("1", "6", QStringLiteral(" due ")));
    EXPECT_EQ(sale().value("contact_id").toString(), "1");
    EXPECT_EQ(body("store-hold-sell").value("hold_sell_json").toObject().value("table_id").toInt(), 6);
    EXPECT_EQ(body("change-table-status").value("table_id").toString(), "6");
    EXPECT_EQ(body("change-table-status").value("table_status").toString(), "occupied");

    // A failed table request is reported as an error here, although the sale and the hold record
    // are sent without trouble.
    backend->setAnswer("change-table-status", books::Answer::json(500, QJsonObject{}));
    EXPECT_TRUE(hold("17", "6", std::nullopt));
}

// A discount the inbox hands over as a number is read as one, not refused.
TEST_F(OnlineHold, NumericDiscountIsReadAsANumber)
{
    ASSERT_FALSE(hold("17", "", std::nullopt, R"({"product_id":5,"var_id":8,"quantity":1,"discount_amount":2.5})"));
    EXPECT_EQ(sale().value("products").toArray()[0].toObject().value("discount_amount").toString(), "2.50");
}

TEST_F(OnlineHold, UnreadableOrdersSendNothing)
{
    // Four inputs that must be refused: a tax id and a discount that aren't numbers, an order id
    // that isn't one, and variation 99, which the till's tables don't have. The order matters as
    // much as the refusal: the checks must come before the first request, or the books would be
    // left with half a hold.
    EXPECT_TRUE(hold("1", "", std::nullopt, R"({"product_id":5,"tax_id":"x"})"));
    EXPECT_TRUE(hold("1", "", std::nullopt, R"({"product_id":5,"discount_amount":"five"})"));
    EXPECT_TRUE(hold("1", "", std::nullopt, kLine, "web-1"));
    OrderedJson products = OrderedJson::array();
    products.append(json(QString::fromLatin1(kLine)));
    EXPECT_TRUE(kbtest::wait(HoldSaleClass().holdOnlineOrderFunction(products, "1", "INV-00001", {99}, "1", 12.5,
                                                                      "", "UberEats", std::nullopt)));
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(OnlineHold, ClientTillWithoutItsServerTillStillUpdatesTheBooksAndTheTable)
{
    // Turns this till into a client without any server till to reach, so the step that updates the
    // server till fails.
    ASSERT_TRUE(kbtest::wait(AppTypeDetector::instance().setAppType(AppTypeDetector::kClient)).ok);
    // That failure is only logged. The hold still counts as done, because the sale and its record
    // reached the books.
    ASSERT_FALSE(hold("1", "5", QStringLiteral("due")));
    EXPECT_EQ(backend->exchanges("sell/1").size(), 1);
    EXPECT_EQ(backend->exchanges("store-hold-sell").size(), 1);
    EXPECT_TRUE(kbtest::loggedContaining("✅ CLIENT: Cloud servers updated successfully"));
    EXPECT_TRUE(kbtest::loggedContaining("❌ CLIENT: Dual update failed for online hold order: "));
    EXPECT_TRUE(kbtest::loggedContaining("❌ CLIENT: Table status update failed: "));
    // The books' table status is sent even though the client's own table update failed just
    // before.
    EXPECT_EQ(body("change-table-status").value("table_status").toString(), "occupied");
    // The client keeps no hold row of its own, so the order can only be resumed from elsewhere.
    EXPECT_TRUE(rows("SELECT * FROM hold_sales_local").isEmpty());
}

} // namespace
