// The classic cart panel: deletions, quantities, the kitchen guard, modifier chips, the value of
// a returned line, BILL and the split leg.

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "platform/host_resolver.h"
#include "register_b_support.h"
#include "tab/register_cart_actions.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;
namespace rc = register_cart;

// Reads the cart back from the service, so a test sees what was saved and not just the
// controller's copy.
QList<CartLine> storedLines()
{
    return kbtest::wait(CartRuntime::service().loadState()).lines;
}

// The line maps live as JSON text in the "products" preference, apart from the cart lines. A
// missing or unreadable text gives an empty list.
QVariantList storedMaps()
{
    return QJsonDocument::fromJson(kbtest::prefs().getString("products").value_or("").toUtf8())
        .array()
        .toVariantList();
}

// The order is held twice, as cart lines and as line maps, and the two are joined by
// product_sr_no. Most of these tests change one line and check that both sides still agree.
class Panel : public RegisterBTest {
protected:
    // Lines of serials 1, 2 and 3 with their maps, reloaded into the screen.
    void threeLines()
    {
        // The last two arguments are unit price and quantity: Jam costs 1 and is taken twice.
        regtest::saveCart({regtest::cartLine(1, "Tea", 3, 1), regtest::cartLine(2, "Bun", 2, 1),
                           regtest::cartLine(3, "Jam", 1, 2)});
        kbtest::wait(kbtest::prefs().setString(
            "products", R"([{"product_sr_no":1,"pid":10},{"product_sr_no":2,"pid":20},)"
                        R"({"product_sr_no":3,"pid":30}])"));
        // The controller works on its own copy, so without this reload it would not know the lines
        // just saved.
        kbtest::wait(controller->reloadCartStateFromShared());
        ASSERT_EQ(controller->state().cartLines.size(), 3);
    }
};

TEST_F(Panel, DeletingTheMiddleLineKeepsTheOthersMaps)
{
    threeLines();
    // A preference named after the serial of the line about to go; the deletion must remove it
    // too.
    kbtest::wait(kbtest::prefs().setString("2", "x"));
    // Takes the zero-based position, not the serial: index 1 is Bun, whose serial is 2.
    kbtest::wait(rc::deleteItemNormalPos(controller, &window, 1));
    const QVariantList maps = storedMaps();
    ASSERT_EQ(maps.size(), 2);
    EXPECT_EQ(maps.at(0).toMap().value("product_sr_no").toInt(), 1);
    EXPECT_EQ(maps.at(1).toMap().value("product_sr_no").toInt(), 3);
    // This is the number of lines left, not money: Tea at 3 and two Jam at 1 would come to 5.
    EXPECT_EQ(kbtest::prefs().getString("total"), "2");
    EXPECT_FALSE(kbtest::prefs().contains("2"));
    // The remaining serials stay 1 and 3. They are not renumbered, since the maps are matched by
    // them.
    EXPECT_TRUE(kbtest::loggedContaining(
        "[CART_DELETE] serial=2 index=1 cart=2 products=2 liveSerials={1, 3}"));
    EXPECT_EQ(storedLines().size(), 2);
}

TEST_F(Panel, DeletingTheOnlyLineEmptiesTheOrder)
{
    regtest::saveCart({regtest::cartLine(1, "Tea", 3, 1)});
    kbtest::wait(controller->reloadCartStateFromShared());
    kbtest::wait(rc::deleteItemNormalPos(controller, &window, 0));
    // The emptied forms differ by key: an empty text for the line maps, but an empty JSON array
    // for the modifiers.
    EXPECT_EQ(kbtest::prefs().getString("products"), QString());
    EXPECT_EQ(kbtest::prefs().getString("modifiers"), "[]");
    EXPECT_EQ(kbtest::prefs().getStringList("variation"), QStringList{});
    EXPECT_EQ(kbtest::prefs().getString("total"), "0");
    EXPECT_TRUE(storedLines().isEmpty());
    EXPECT_EQ(controller->state().amountToPay, 0);
}

TEST_F(Panel, QuantityStepsByOneAndMinusStopsAtOne)
{
    regtest::saveCart({regtest::cartLine(1, "Tea", 3, 1)});
    kbtest::wait(controller->reloadCartStateFromShared());
    // The line already has quantity 1, so minus leaves it in place and does not delete it.
    kbtest::wait(rc::minusPressed(controller, &window, 0));
    EXPECT_DOUBLE_EQ(storedLines().first().quantity, 1);
    kbtest::wait(rc::plusPressed(controller, &window, 0));
    EXPECT_DOUBLE_EQ(storedLines().first().quantity, 2);
    EXPECT_DOUBLE_EQ(controller->state().cartLines.first().quantity, 2);
}

TEST_F(Panel, KitchenGuardMatchesCheckedItemsByProductAndVariation)
{
    threeLines();
    // The order id leads the guard to the kitchen row inserted below.
    kbtest::wait(kbtest::prefs().setString("order_id", "55"));
    // Bun (product 20, variation 200) has been started; the items are in another order.
    regtest::exec(R"(INSERT INTO kds_data (order_id, products_data) VALUES ('55', )"
                  R"('[{"product_id":30,"variation_id":300,"is_checked":false},)"
                  R"({"product_id":20,"variation_id":200,"is_checked":true}]'))");
    EXPECT_FALSE(kbtest::wait(rc::kitchenAllows(controller, &window, 1)));
    EXPECT_EQ(toastText(), rc::kInProcess);
    // Tea, product 10, is not in the kitchen row at all, and a line without a kitchen item may be
    // changed.
    EXPECT_TRUE(kbtest::wait(rc::kitchenAllows(controller, &window, 0)));
    // The delete button asks the same guard first, so the started Bun stays and the cart keeps
    // three lines.
    kbtest::wait(rc::deletePressed(controller, &window, 1));
    EXPECT_EQ(storedLines().size(), 3);

    // An empty kitchen row blocks every change.
    regtest::exec("UPDATE kds_data SET products_data = '[]'");
    // Tea was allowed a moment ago. A row with no items is treated differently from a row that
    // merely does not list the line.
    EXPECT_FALSE(kbtest::wait(rc::kitchenAllows(controller, &window, 0)));
}

TEST_F(Panel, PaidSaleCannotLoseALineOffline)
{
    threeLines();
    kbtest::wait(kbtest::prefs().setBool("is_already_paid", true));
    // Carries the paid flag from the preferences into the state, which the next line makes sure
    // of.
    kbtest::wait(controller->getPaymentAmount());
    ASSERT_TRUE(controller->state().isAlreadyPaid);
    // Name lookups now fail by default, which is how the test goes offline.
    kbtest::hostResolver().setDefault(MemoryHostResolver::Behaviour::Fail);
    kbtest::wait(rc::deleteItemNormalPos(controller, &window, 1));
    EXPECT_EQ(toastText(), rc::kConnectFirst);
    // The refusal comes before any change, so lines and maps both still count three.
    EXPECT_EQ(storedLines().size(), 3);
    EXPECT_EQ(storedMaps().size(), 3);
}

TEST(ReturnedLine, WorthItsUnitPriceWithModifiersAndTaxTimesQuantity)
{
    struct Case {
        QVariantMap map;
        double unit;
        double quantity;
        std::optional<double> worth;
    };
    // The modifier price joins the unit price before tax: (10 + 2) * 1.05 * 2 = 25.20. Without a
    // tax type the tax is added as for exclusive, giving 12.60, while inclusive leaves 12. The
    // empty part after the comma in "2," adds nothing, but an unreadable tax or modifier price
    // gives no value at all.
    const Case cases[] = {
        {{{"modifier_price", "2,"}, {"product_tax", 5}, {"tax_type", "exclusive"}}, 10, 2, 25.20},
        {{{"modifier_price", "2,"}, {"product_tax", 5}}, 10, 1, 12.60},
        {{{"modifier_price", "2,"}, {"product_tax", 5}, {"tax_type", "inclusive"}}, 10, 1, 12.0},
        {{{"product_tax", "x"}}, 10, 1, std::nullopt},
        {{{"modifier_price", "1,y"}}, 10, 1, std::nullopt},
    };
    for (const Case& k : cases) {
        const auto worth = rc::returnedLineValue(k.map, k.unit, k.quantity, QString());
        // An ASSERT, because the expected value is dereferenced below whenever a worth came back.
        ASSERT_EQ(worth.has_value(), k.worth.has_value());
        if (worth) {
            EXPECT_NEAR(*worth, *k.worth, 1e-9);
        }
    }
}

TEST_F(Panel, ChipsKeepTheFirstOfEachNameAndRemoveOnePart)
{
    // The comma lists run in parallel: the third part of each describes the second Cheese, id 311
    // of set 31 at price 3. The space before Bacon is trimmed for its chip.
    const QVariantMap map{{"product_sr_no", 1},
                          {"modifier_name", "Cheese, Bacon,Cheese"},
                          {"modifier_price", "1,2,3"},
                          {"modifier", "301,302,311"},
                          {"modifier_set_id", "30,30,31"},
                          {"modifier_quantity", "1,1,1"}};
    const auto chips = rc::modifierChips(map);
    ASSERT_TRUE(chips.has_value());
    ASSERT_EQ(chips->size(), 2);
    EXPECT_EQ(chips->at(0).label("$"), QStringLiteral("\uFFFD Cheese +$1.00"));
    EXPECT_EQ(chips->at(1).label("$"), QStringLiteral("\uFFFD Bacon +$2.00"));
    EXPECT_EQ(chips->at(1).position, 1);
    // The text "null" as a name means that there are no modifiers, not one called null.
    EXPECT_FALSE(rc::modifierChips({{"modifier_name", "null"}}).has_value());

    CartLine line = regtest::cartLine(1, "Pizza", 20, 1);
    for (const char* name : {"Cheese", "Bacon", "Cheese"}) {
        CartModifierSelection m;
        m.name = name;
        line.modifiers.append(m);
    }
    regtest::saveCart({line});
    kbtest::wait(kbtest::prefs().setString("products", regtest::toJson({map})));
    kbtest::wait(controller->reloadCartStateFromShared());
    // Cuts the part at position 1 out of each list, so the ids go from "301,302,311" to "301,311".
    // The second Cheese had no chip but keeps its place in the data.
    kbtest::wait(rc::removeModifierAt(controller, 0, chips->at(1).position));
    const QVariantMap after = storedMaps().first().toMap();
    EXPECT_EQ(after.value("modifier").toString(), "301,311");
    EXPECT_EQ(after.value("modifier_set_id").toString(), "30,31");
    EXPECT_EQ(after.value("modifier_price").toString(), "1,3");
    // The canonical line lost it too, so the next save does not bring it back.
    QStringList names;
    for (const CartModifierSelection& m : storedLines().first().modifiers) {
        names << m.name;
    }
    EXPECT_EQ(names, (QStringList{"Cheese", "Cheese"}));
}

TEST_F(Panel, BillWithoutAHoldOnlyWarns)
{
    // Not awaited yet: the task stays open until the alert is answered, so waiting here would
    // block before OK could be clicked.
    auto bill = rc::bill(controller, &window);
    QWidget* ok = waitForChild<QWidget>("kb_alert_ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(kbtest::waitUntil([&] {
        QLabel* text = window.findChild<QLabel*>("kb_alert_text");
        return text && text->text() == "You can print Invoice from here only if it is on HOLD.";
    }));
    static_cast<KitButton*>(ok)->click();
    kbtest::wait(std::move(bill));
    // Without a held invoice neither the table status nor the bill is requested.
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

TEST_F(Panel, BillSetsTheTableProcessingBeforeTheBillAndEndsItsProgress)
{
    // The held number lets the bill through; the order id and the table set below supply the
    // contents of the two requests.
    kbtest::wait(kbtest::prefs().setString("invoice_no", "HOLD-0042"));
    kbtest::wait(kbtest::prefs().setString("order_id", "42"));
    controller->state().tableId = 7;
    kbtest::wait(rc::bill(controller, &window));
    const QList<books::Exchange> sent = backend.exchanges();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).path, "change-table-status");
    // The table id travels as text, although the state holds a number.
    EXPECT_EQ(sent.at(0).body, R"({"table_id":"7","table_status":"processing"})");
    EXPECT_TRUE(sent.at(0).header("Idempotency-Key").has_value());
    EXPECT_EQ(sent.at(1).path, "invoice-flutter");
    EXPECT_TRUE(sent.at(1).body.contains("transaction_id=42"));
    EXPECT_FALSE(controller->state().isLoading);

    // A failing bill must end the progress as well, and the notice shows the HTTP status rather
    // than the HTML body.
    backend.setAnswer("invoice-flutter",
                      books::Answer::text(500, "<html>oops</html>", "text/html"));
    kbtest::wait(rc::bill(controller, &window));
    EXPECT_FALSE(controller->state().isLoading);
    EXPECT_EQ(toastText(), "Bill printing failed: HTTP 500");
}

TEST(SplitLeg, AmountMethodAndAccountWithEmptyCardFields)
{
    // Amounts are texts with two decimals, so 12.5 becomes "12.50". The tip is written as "0.00"
    // although none was given, while the surcharge key is left out altogether.
    const QVariantMap leg = rc::buildSplitLine("card", "Credit", 12.5);
    EXPECT_EQ(leg.value("amount").toString(), "12.50");
    EXPECT_EQ(leg.value("method").toString(), "Credit");
    EXPECT_EQ(leg.value("account_type").toString(), "card");
    EXPECT_EQ(leg.value("tip").toString(), "0.00");
    EXPECT_FALSE(leg.contains("surcharge"));
    EXPECT_EQ(leg.value("credit_card_no").toString(), QString());
}

} // namespace
