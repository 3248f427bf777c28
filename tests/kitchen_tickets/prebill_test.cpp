// The pre-bill of the open cart, and its print through the receipt layout.

#include "cart/models/cart_line.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/printing/cart_print_function.h"
#include "functions/printing/invoice_function.h"
#include "kitchen_support.h"

#include <QRegularExpression>
#include "tab/register_hold_print.h"

using namespace kitchentest;

namespace {

// Base and effective price are equal and the total is price times quantity, so 20 at 2.5 gives 50.
// The name is P plus the product id, so a bill that shows Burger for product 10 did not take the
// name from the cart line.
CartLine cartLine(qint64 serial, qint64 product, qint64 variation, qint64 taxId, double price,
                  double quantity)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = product;
    l.variationId = variation;
    l.productName = QStringLiteral("P%1").arg(product);
    l.quantity = quantity;
    l.baseUnitPrice = price;
    l.effectiveUnitPrice = price;
    l.lineTotal = price * quantity;
    l.taxId = taxId;
    return l;
}

// Fills the running cart through the cart service, then builds the pre-bill from what
// LegacyProductsStore reads back, so cart() has to come before build().
class PreBill : public KitchenTest {
protected:
    void SetUp() override
    {
        KitchenTest::SetUp();
        // The key has to exist, even if empty: an empty customer gives the walk-in name, while a
        // missing key makes the build fail.
        kbtest::wait(kbtest::prefs().setString("customer_id", ""));
        exec("INSERT INTO business_locations (id, business_id, name, city, state, zip_code, "
             "country, mobile, email) VALUES (2, 1, 'Harbour Café', 'Halifax', 'NS', 'B3H', "
             "'Canada', '555-0100', 'cafe@example.com')");
    }

    // Swaps the whole cart for these lines and hands over the highest line id in use, 0 for an
    // empty cart. A failed assertion leaves this helper, not the test that called it.
    static void cart(const QList<CartLine>& lines)
    {
        qint64 last = 0;
        for (const CartLine& l : lines) {
            last = std::max(last, l.cartLineId);
        }
        const CartChange change = kbtest::wait(CartRuntime::service().replaceLines(lines, last));
        ASSERT_FALSE(change.failed());
    }

    // The builder answers with a list of one map, for errors too. The total is the caller's and
    // need not match the cart's lines.
    static OrderedJson build(double total)
    {
        CartPrintFunction f;
        const OrderedJson result = kbtest::wait(f.buildCartPrinterData(LegacyProductsStore::read(), total));
        // ASSERT returns without a value and cannot be used in a function that has a result, so
        // the next line has to cope with an empty list.
        EXPECT_EQ(result.items().size(), 1u);
        return result.items().empty() ? OrderedJson() : result.items().front();
    }
};

} // namespace

TEST_F(PreBill, TotalsChargesAndTheShapeOfTheMap)
{
    cart({cartLine(1, 10, 101, 2, 20, 1)});
    kbtest::wait(kbtest::prefs().setDouble("Shipping", 2));
    kbtest::wait(kbtest::prefs().setDouble("packing_charge", 1));
    const OrderedJson data = build(10).value(u"data");
    EXPECT_EQ(data.value(u"final_total").text(), "10.00");
    // The charges come off the given total: 10 - 2 - 1 = 7. The line's own price of 20 plays no
    // part in it.
    EXPECT_EQ(data.value(u"subtotal").text(), "7.00");
    EXPECT_EQ(data.value(u"total_due").text(), "10.00");
    EXPECT_EQ(data.value(u"shipping_charges").text(), "2.0");
    EXPECT_EQ(data.value(u"packing_charge").text(), "1.0");
    // The sizes pin the number of keys in the map, in a line and in a tax, so an added or dropped
    // key fails here.
    EXPECT_EQ(data.size(), 54);
    ASSERT_EQ(data.value(u"lines").items().size(), 1u);
    EXPECT_EQ(data.value(u"lines").items().front().size(), 19);
    ASSERT_EQ(data.value(u"taxes").items().size(), 1u);
    EXPECT_EQ(data.value(u"taxes").items().front().size(), 4);
    EXPECT_EQ(data.value(u"location_name").text(), "Harbour Café");
    EXPECT_EQ(data.value(u"address").text(), "Halifax, NS, B3H, Canada");
    EXPECT_EQ(data.value(u"contact").text(), "Phone: 555-0100\nEmail: cafe@example.com");
    EXPECT_EQ(data.value(u"invoice_heading").text(), "TAX INVOICE");
    EXPECT_EQ(data.value(u"logo").text(), "false");
    EXPECT_EQ(data.value(u"customer_name").text(), "Walk-In Customer");
}

TEST_F(PreBill, TaxesOnePerRateOnTheirLinesShare)
{
    struct Case {
        const char* what;
        QList<CartLine> lines;
        double total;
        QStringList expected; // name=amount
    };
    // The totals include tax and are shared out by line amount. In the third case each rate has 20
    // of 40, so 22 of the 44: 22 - 22/1.1 = 2.00 and 22 - 22/1.15 = 2.87. In the last, the untaxed
    // 30 takes half of 66, and 33 - 33/1.1 = 3.00.
    const QList<Case> cases = {
        {"115 at 15", {cartLine(1, 11, 111, 3, 115, 1)}, 115, {"Tax 15=15.00"}},
        {"two lines at one rate", {cartLine(1, 10, 101, 2, 50, 1), cartLine(2, 16, 161, 2, 60, 1)},
         110, {"Tax 10=10.00"}},
        {"two rates share the subtotal",
         {cartLine(1, 10, 101, 2, 20, 1), cartLine(2, 11, 111, 3, 10, 2)}, 44,
         {"Tax 10=2.00", "Tax 15=2.87"}},
        {"an untaxed line counts in the share",
         {cartLine(1, 10, 101, 2, 30, 1), cartLine(2, 12, 121, 0, 30, 1)}, 66, {"Tax 10=3.00"}},
    };
    for (const Case& c : cases) {
        cart(c.lines);
        QStringList got;
        const OrderedJson bill = build(c.total);
        for (const OrderedJson& t : bill.value(u"data").value(u"taxes").items()) {
            got << t.value(u"name").text() + "=" + t.value(u"TaxAmount").text();
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(PreBill, LinesAndFailures)
{
    cart({cartLine(1, 10, 101, 2, 20, 2.5), cartLine(2, 14, 143, 2, 18, 1)});
    const OrderedJson bill = build(50);
    const OrderedJson lines = bill.value(u"data").value(u"lines");
    ASSERT_EQ(lines.items().size(), 1u) << "the deleted variation drops its line";
    EXPECT_EQ(lines.items().front().value(u"quantity").text(), "2.5");
    EXPECT_EQ(lines.items().front().value(u"name").text(), "Burger");
    EXPECT_EQ(lines.items().front().value(u"unit_price").text(), "20.0");

    cart({});
    const OrderedJson empty = build(0);
    EXPECT_EQ(empty.value(u"msg").text(), CartPrintFunction::kCartEmpty);
    EXPECT_EQ(empty.value(u"error").text(), "1");

    cart({cartLine(1, 10, 101, 2, 20, 1)});
    kbtest::wait(kbtest::prefs().remove("customer_id"));
    EXPECT_TRUE(build(20).value(u"msg").text().startsWith(CartPrintFunction::kBuildFailedPrefix));
}

TEST_F(PreBill, TheCartPrintsThroughTheReceiptLayout)
{
    cart({cartLine(1, 10, 101, 2, 20, 2), cartLine(2, 11, 111, 3, 10, 1)});
    kbtest::wait(kbtest::prefs().setBool("enableCartPrint", true));
    // The lines add up to 50, so the 55.00 on the ticket is the total passed in.
    kbtest::wait(register_actions::cartPrint(nullptr, LegacyProductsStore::read(), 55));
    ASSERT_TRUE(printed(*hot, 1));
    QString text = plainText(hot->connections().first());
    // The temporary invoice number is made fresh for every pre-bill.
    text.replace(QRegularExpression(QStringLiteral("Invoice No\\.[^\\n]*")), QStringLiteral("Invoice No <number>"));
    // The printed time changes with every run and would keep the text from matching the stored
    // one.
    text.replace(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+")),
                 QStringLiteral("<date>"));
    expectGolden(QStringLiteral("prebill_80mm.txt"), text);
    EXPECT_TRUE(text.contains("Burger"));
    EXPECT_TRUE(text.contains("55.00"));

    // Off, or a held order: nothing prints.
    kbtest::wait(kbtest::prefs().setString("order_id", "9"));
    kbtest::wait(register_actions::cartPrint(nullptr, LegacyProductsStore::read(), 55));
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // Still the one ticket from above: the held order added none during the pause.
    EXPECT_EQ(hot->connections().size(), 1);
}
