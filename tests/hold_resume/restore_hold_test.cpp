// Resuming a held order: the cart lines, the order keys and the hold's identity.

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/hold_resume_service.h"
#include "hold_resume_support.h"
#include "models/app_state.h"
#include "platform/platform_services.h"

#include <QJsonArray>

using resumetest::json;

namespace {

// Reads through to the test's store; writes of the canonical cart fail, as a full disk would.
class CartWriteRefusingPreferences final : public PreferenceStore {
public:
    std::optional<PreferenceValue> value(const QString& key) const override { return kbtest::prefs().value(key); }
    bool contains(const QString& key) const override { return kbtest::prefs().contains(key); }
    QStringList keys() const override { return kbtest::prefs().keys(); }
    QCoro::Task<bool> set(const QString& key, PreferenceValue v) override
    {
        // This is the one key whose write fails, and it fails by returning false, not by throwing.
        // Other keys still go through, so a restore under this store breaks at the cart and
        // nowhere else.
        if (key == QLatin1String("cart_state_v2")) {
            co_return false;
        }
        QCoro::Task<bool> write = kbtest::prefs().set(key, v);
        const bool ok = co_await write;
        co_return ok;
    }
    QCoro::Task<bool> remove(const QString& key) override
    {
        QCoro::Task<bool> write = kbtest::prefs().remove(key);
        const bool ok = co_await write;
        co_return ok;
    }
    // Reports failure and leaves the underlying store as it was.
    QCoro::Task<bool> clear() override { co_return false; }
};

struct MapCase {
    const char* name;
    const char* product; // normalised
    // Pairs are split on ';' and then at the first '=', so a value may hold '=' but not ';'.
    // Strings keep their JSON quotes, and <absent> means the key must be missing from the map.
    const char* expectedKeys; // "key=json;..." checked in the legacy map
};

class LegacyMaps : public ::testing::TestWithParam<MapCase> {};

TEST_P(LegacyMaps, FollowTheHeldLine)
{
    const MapCase& c = GetParam();
    // The map is built from normalised input, so each case goes through both steps, as a product
    // read from a hold would.
    const OrderedJson product =
        HoldResumeService::normalizeProduct(json(QString::fromLatin1(c.product)));
    EnrichedProduct enriched;
    // Every case gets this catalogue name, but it shows only where the product has none:
    // FractionRounded expects "Large", while OwnVariationName keeps its "Small".
    enriched.variationName = QStringLiteral("Large");
    // The 2 is the line's serial number; it comes back as product_sr_no and, for modifiers,
    // item_sr_no.
    const OrderedJson map = HoldResumeService::legacyProductMap(product, 2, enriched);
    for (const QString& pair : QString::fromLatin1(c.expectedKeys).split(QLatin1Char(';'))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString expected = pair.section(QLatin1Char('='), 1);
        if (expected == QLatin1String("<absent>")) {
            EXPECT_FALSE(map.contains(key)) << c.name << " " << key.toStdString();
        } else {
            // Comparing JSON text also checks the number's type: a quantity of 3 must print as 3,
            // while a total of 4 must print as 4.0.
            EXPECT_EQ(map.value(key).toJson(), expected) << c.name << " " << key.toStdString();
        }
    }
}

// The total is the rounded quantity times unit_price: 2.50004 becomes 2.5, and 2.5 x 2 gives 5.0.
// In Whole it is 3 x 1.25 = 3.75, so price_inc_tax does not enter it. A blank quantity counts as
// 1, and a price or id that is not a number becomes zero. A blank modifier name drops the modifier
// price as well.
INSTANTIATE_TEST_SUITE_P(
    Restore, LegacyMaps,
    ::testing::Values(
        MapCase{"FractionRounded", R"({"quantity":"2.50004","unit_price":"2"})",
                R"(holdQty=2.5;quantity=2.5;total=5.0;product_sr_no=2;variation_name="Large")"},
        MapCase{"Whole", R"({"quantity":3,"unit_price":"1.25","price_inc_tax":"1.5"})",
                R"(holdQty=3;quantity=3;total=3.75;price_inc_tax=1.5)"},
        MapCase{"EmptyQuantity", R"({"quantity":" ","unit_price":"4"})", R"(holdQty=1;quantity=1;total=4.0)"},
        MapCase{"PriceNotANumber", R"({"quantity":2,"unit_price":"x"})",
                R"(unit_price=0.0;price_inc_tax=0.0;total=0.0;for_inline_discount_calculation=0.0)"},
        MapCase{"Modifiers", R"({"product_id":"7","modifier_name":"Oat, ,Shot","modifier_price":"1.5, ,2",)"
                             R"("modifier_quantity":"1,x"})",
                R"(item_id=7;item_sr_no=2;modifier_price="1.50,,2.00";modifier_quantity="1.00,x";)"
                R"(modifier_name="Oat, ,Shot")"},
        MapCase{"BlankModifierName", R"({"modifier_name":"   ","modifier_price":"1"})",
                R"(item_id=<absent>;modifier_name=<absent>;modifier_price=<absent>)"},
        MapCase{"OwnVariationName", R"({"variation_name":"Small","tax_rate_id":"x","product_id":"p"})",
                R"(variation_name="Small";tax_id=0;pid=0)"}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(FormatCsvDecimals, NumbersGetTwoDecimals)
{
    // The blank middle entry stays as an empty one, so the later prices keep their positions
    // against the other modifier lists.
    EXPECT_EQ(HoldResumeService::formatCsvDecimals("1.5, ,2"), "1.50,,2.00");
    // An entry that is not a number is kept, only trimmed.
    EXPECT_EQ(HoldResumeService::formatCsvDecimals(" x , 3"), "x,3.00");
    EXPECT_EQ(HoldResumeService::formatCsvDecimals("   "), "");
}

class Restore : public resumetest::HoldTest {
protected:
    void SetUp() override
    {
        resumetest::HoldTest::SetUp();
        // Type 4 is the one a delivery order falls back to when its hold names no usable service
        // type.
        exec("INSERT INTO types_of_services (id, business_id, name) VALUES (1, 1, 'Dine In'), (4, 1, 'Home Delivery')");
        // The tax column holds a tax_rates id, not a percentage: 3 leads to the rate of 5 that a
        // restored line shows as product_tax 5.0.
        exec("INSERT INTO products (id, business_id, name, tax, tax_type) VALUES (5, 1, 'Latte', 3, 'inclusive')");
        exec("INSERT INTO tax_rates (id, business_id, name, amount) VALUES (3, 1, 'GST', 5)");
        // deleted_at holds the text null, not an SQL NULL, so an IS NULL test would not match this
        // row.
        exec("INSERT INTO variations (id, name, product_id, deleted_at) VALUES (8, 'Large', 5, 'null')");
    }

    // Runs the coroutine to its end. An empty result means success; otherwise it holds the error
    // text.
    std::optional<QString> resume(const QString& entry)
    {
        return kbtest::wait(service.resumeOrder({}, json(entry)));
    }

    HoldResumeService service{std::make_shared<LocalDB>()};
};

TEST_F(Restore, HeldOrderBecomesTheCartAndTheOrderKeys)
{
    // Leftovers of the previous order: modifiers on lines 1 and 3.
    kbtest::wait(kbtest::prefs().setString("products", R"([{"product_sr_no":1},{"product_sr_no":"3"},{"x":1}])"));
    for (const char* key : {"1", "1price", "3", "3price", "2"}) {
        kbtest::wait(kbtest::prefs().setStringList(QString::fromLatin1(key), {"old"}));
    }
    addHoldRow(1, 42, "L42", "INV42",
               R"({"contact_id":"17","customer_name":"Ana","table_id":6,"service_staff_id":"9","discount_type":"fixed",
                   "discount_amount":"1.5","tip":"2","types_of_service_id":"x","is_delivery_mode":"True",
                   "shipping_charges":"3","shipping_address":"1 High St","payments":[],
                   "products":[{"product_id":5,"variation_id":8,"quantity":"2.50004","unit_price":"4",
                                "modifier_name":"Oat, Shot","modifier_price":"1.5, ,2"},
                               {"product_id":5,"variation_id":8,"quantity":1,"unit_price":"3"}]})");
    // What the restore writes as the line's lists (the cart's own projection follows it).
    QStringList firstNames;
    QStringList firstPrices;
    // Keeps only the first non-empty list written to each key. The "old" values were set before
    // this connection, so they cannot be picked up.
    const auto written = QObject::connect(&kbtest::prefs(), &PreferenceStore::changed, [&](const QString& key) {
        const auto list = kbtest::prefs().getStringList(key);
        if (key == "1" && list && firstNames.isEmpty()) {
            firstNames = *list;
        }
        if (key == "1price" && list && firstPrices.isEmpty()) {
            firstPrices = *list;
        }
    });
    int reloads = 0;
    std::optional<QString> resumedAtReload;
    qsizetype linesAtReload = -1;
    const auto connection = QObject::connect(&AppState::instance(), &AppState::changed, [&] {
        ++reloads;
        resumedAtReload = kbtest::prefs().getString("resumed_order_id");
        // -1 tells a missing cart from an empty one.
        linesAtReload = CartRuntime::currentState() ? CartRuntime::currentState()->lines.size() : -1;
    });
    const auto failed = resume(R"({"local_invoice_no":"L42","order_id":"42","invoice_no":"INV42"})");
    // The handlers capture locals by reference, so they are disconnected before the first ASSERT,
    // which may leave the test early.
    QObject::disconnect(connection);
    QObject::disconnect(written);
    ASSERT_FALSE(failed) << failed->toStdString();
    EXPECT_EQ(firstNames, QStringList({"Oat", "Shot"}));
    EXPECT_EQ(firstPrices, QStringList({"1.50", "2.00"}));
    // The logged line still has the blank price that the stored list above has dropped.
    EXPECT_TRUE(kbtest::loggedContaining(R"("modifier_price":"1.50,,2.00")"));

    const CartState cart = *CartRuntime::currentState();
    ASSERT_EQ(cart.lines.size(), 2);
    EXPECT_DOUBLE_EQ(cart.lines[0].quantity, 2.5);
    EXPECT_EQ(cart.lines[0].modifiers.size(), 2);
    EXPECT_EQ(cart.lastCartSerialNumber.value_or(-1), 2);
    // Read back through the service, so the check does not rest on the in-memory state alone.
    const CartState stored = kbtest::wait(CartRuntime::service().loadState());
    EXPECT_EQ(stored.lines.size(), 2);

    // The key has to be gone, not just emptied.
    EXPECT_EQ(pref("3"), "<absent>");
    EXPECT_EQ(pref("3price"), "<absent>");
    EXPECT_EQ(pref("customer_id"), "17");
    EXPECT_EQ(pref("cart_customer_id"), "17");
    EXPECT_EQ(pref("customer_name"), "Ana");
    EXPECT_EQ(pref("DiscountType"), "fixed");
    EXPECT_EQ(pref("Discountt_for_db"), "1.5");
    EXPECT_EQ(pref("table_id"), "6");
    EXPECT_EQ(pref("selected_waiter_id"), "9");
    EXPECT_EQ(pref("tipAmount"), "2.0");
    EXPECT_EQ(pref("flutter_invoice_no"), "L42");
    EXPECT_EQ(pref("order_id"), "42");
    EXPECT_EQ(pref("resumed_order_id"), "42");
    EXPECT_EQ(pref("invoice_no"), "INV42");
    // An empty payments array is stored as empty text, not as "[]".
    EXPECT_EQ(pref("payments"), "");
    EXPECT_EQ(pref("payment_lines"), "");
    EXPECT_EQ(pref("is_sell_offline"), "false");
    // Marked for delivery with no service type: the delivery type's id.
    EXPECT_EQ(pref("types_of_service_id"), "4");
    EXPECT_EQ(pref("Shipping"), "3.0");
    EXPECT_EQ(pref("address_line_1"), "1 High St");
    EXPECT_TRUE(kbtest::loggedContaining("[HOLD_RESUME] restored_delivery mode=true service_id=4 shipping=3.0"));
    // Modifiers are counted by line: the first line carries two, yet the count is 1.
    EXPECT_TRUE(kbtest::loggedContaining("[HOLD_RESUME] restored_products=2 restored_modifiers=1"));
    // The catalogue fills in what the hold left out.
    EXPECT_TRUE(kbtest::loggedContaining(R"("product_tax":5.0,"tax_type":"inclusive")"));
    // The register redraws once, after the order is in place.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(resumedAtReload.value_or(""), "42");
    EXPECT_EQ(linesAtReload, 2);
}

TEST_F(Restore, IdentityPaymentsSplitAndServiceFromTheBooksRow)
{
    // The row has no local number, so the entry's L77 cannot match it and order id 77 has to.
    backend->addHoldRow(QJsonObject{
        {"id", 3}, {"order_id", 77}, {"flutter_invoice_no", ""}, {"invoice_no", "INV77"}, {"business_id", 1},
        {"hold_sell_json",
         QJsonObject{{"types_of_service_id", 1}, {"is_delivery_mode", false}, {"sale_note", R"({"legs":2})"},
                     {"payments", QJsonArray{QJsonObject{{"amount", "5.00"}, {"response_id", "123"}}}}}}});
    ASSERT_FALSE(resume(R"({"local_invoice_no":"L77","order_id":"77","is_offline":1})"));
    EXPECT_EQ(pref("flutter_invoice_no"), ""); // the chosen row's, even when empty
    EXPECT_EQ(pref("invoice_no"), "INV77");
    EXPECT_EQ(pref("resumed_order_id"), "77");
    EXPECT_EQ(pref("is_sell_offline"), "true");
    EXPECT_EQ(pref("types_of_service_id"), "1");
    EXPECT_EQ(pref("payment_lines"), R"([{"amount":"5.00","response_id":"123"}])");
    // The same payment text goes under both keys.
    EXPECT_EQ(pref("payments"), pref("payment_lines"));
    EXPECT_EQ(pref("splitData"), R"({"legs":2})");
    EXPECT_EQ(CartRuntime::currentState()->lines.size(), 0);
    // A hold without products gives a last serial of 0, not an unset one.
    EXPECT_EQ(CartRuntime::currentState()->lastCartSerialNumber.value_or(-1), 0);
}

TEST_F(Restore, AFailedCartWriteLeavesNoResumedOrder)
{
    addHoldRow(1, 42, "L42", "", R"({"products":[{"product_id":5,"variation_id":8,"unit_price":"4"}]})");
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", ""));
    // Swapped in after the hold row is added, so only the restore runs against the refusing store.
    platform::registry().preferences = std::make_shared<CartWriteRefusingPreferences>();
    const auto failed = resume(R"({"local_invoice_no":"L42"})");
    ASSERT_TRUE(failed);
    // The order keys must stay empty when the cart was not stored, or the register would point at
    // an order whose lines it lacks.
    EXPECT_EQ(pref("resumed_order_id"), "");
    EXPECT_EQ(pref("order_id"), "");
    ASSERT_TRUE(CartRuntime::currentState());
    // The in-memory cart must not show lines that never reached the store.
    EXPECT_TRUE(CartRuntime::currentState()->lines.isEmpty());
}

} // namespace
