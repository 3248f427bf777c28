// The compact cart's keypad: what each key does in each mode, what the four Saves write, how the
// pad opens and closes, and its size.

#include "admin/services/pos_permissions.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "register_b_support.h"
#include "tab/qsr_keypad.h"
#include "tab/register_hold_print.h"
#include "widgets/pay_button_size_dialog.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;
using regtest::RegisterTest;
namespace kp = qsr_keypad;

// Names the ways the tests open the pad. `arm()` turns each value into the matching `kp` call, so
// a table row can pick its mode as plain data.
enum class Arm { Quantity, Weight, Price, Tip, Pending };

// One row of the typing table: open the pad as `arm` says, press `keys` one by one, then expect
// `text` in `qsrKeypadText`.
struct KeyCase {
    Arm arm;
    const char* keys; // "<" is the backspace
    const char* text;
};

// Line 0 is sold by the piece, line 1 by weight.
void twoLines(RegisterState& s)
{
    s.currencySymbol = "$";
    s.cartLines = {regtest::cartLine(1, "Bread", 5, 2), regtest::cartLine(2, "Cheese wheel", 12, 1)};
    // `enable_weight` is what sets the two lines apart here, as the `CartLine` values carry no
    // weight flag of their own. One product number is held as a number and the other as text, so
    // the pad has to work with either form.
    s.cartLineMaps = {QVariantMap{{"product_sr_no", 1}, {"enable_weight", false}},
                      QVariantMap{{"product_sr_no", "2"}, {"enable_weight", true}}};
}

void arm(RegisterState& s, Arm a)
{
    switch (a) {
    case Arm::Quantity:
        kp::openOnLine(s, 0);
        break;
    case Arm::Weight:
        kp::openOnLine(s, 1);
        break;
    case Arm::Price:
        kp::armPrice(s, 0);
        break;
    case Arm::Tip:
        kp::armTip(s);
        break;
    case Arm::Pending:
        kp::toggleQtyPending(s);
        break;
    }
}

// Sends one press per character, so limits are checked key by key as at the till. "<" stands in
// for the longer backspace label to keep the table readable.
void type(RegisterState& s, const QString& keys)
{
    for (const QChar ch : keys) {
        kp::press(s, ch == QLatin1Char('<') ? QStringLiteral("⌫") : QString(ch));
    }
}

class KeypadKeys : public ::testing::TestWithParam<KeyCase> {};

// Each row gets a fresh state, so no text or mode carries over from the row before.
TEST_P(KeypadKeys, TypedText)
{
    RegisterState s;
    twoLines(s);
    arm(s, GetParam().arm);
    type(s, QString::fromUtf8(GetParam().keys));
    EXPECT_EQ(s.qsrKeypadText, QString::fromUtf8(GetParam().text)) << GetParam().keys;
}

// A key that would break a mode's limit is ignored and later keys still count: for a weight,
// "12345.5" loses only the 5 before the point and gives "1234.5". Quantities take four digits, no
// point and no leading zero, so pending "0.7" ends as "7". Weights stop at four decimals and
// prices at two. A point typed first becomes "0." where decimals are allowed.
INSTANTIATE_TEST_SUITE_P(
    Modes, KeypadKeys,
    ::testing::Values(KeyCase{Arm::Quantity, "0", ""}, KeyCase{Arm::Quantity, ".", ""},
                      KeyCase{Arm::Quantity, "12345", "1234"}, KeyCase{Arm::Quantity, "10", "10"},
                      KeyCase{Arm::Quantity, "12<<<3", "3"}, KeyCase{Arm::Weight, ".", "0."},
                      KeyCase{Arm::Weight, "0.25", "0.25"}, KeyCase{Arm::Weight, "0.12345", "0.1234"},
                      KeyCase{Arm::Weight, "12345.5", "1234.5"}, KeyCase{Arm::Weight, "1..5", "1.5"},
                      KeyCase{Arm::Price, "12.345", "12.34"}, KeyCase{Arm::Price, "12345678", "1234567"},
                      KeyCase{Arm::Price, "99999.99", "99999.99"}, KeyCase{Arm::Price, "0", "0"},
                      KeyCase{Arm::Tip, ".5", "0.5"}, KeyCase{Arm::Pending, "0.7", "7"}));

// One state runs through the whole test, so the order of the steps matters: modes are armed on top
// of one another to show which one the title follows.
TEST(KeypadState, TitlesModesAndTheirPrecedence)
{
    RegisterState s;
    twoLines(s);
    kp::openOnLine(s, 0);
    EXPECT_EQ(kp::title(s), "QTY: Bread");
    // With nothing typed the pad shows the line's own quantity, and the preview is 2 × 5 = 10.00.
    // Typing 3 replaces that quantity rather than adding to it, giving 15.00.
    EXPECT_EQ(kp::displayValue(s), "2");
    EXPECT_EQ(kp::preview(s), "$10.00");
    EXPECT_EQ(kp::thirdKey(s), "Save");
    type(s, "3");
    EXPECT_EQ(kp::preview(s), "$15.00");

    kp::openOnLine(s, 1);
    EXPECT_EQ(kp::title(s), "WEIGHT: Cheese wheel");
    EXPECT_EQ(kp::displayLabel(s), "Weight: ");
    // A weight needs a decimal point, so the third key gives up "Save" for it; the title button
    // still saves.
    EXPECT_EQ(kp::thirdKey(s), ".");

    // A quantity-box tap in price mode keeps price mode and moves it to the tapped line.
    kp::armPrice(s, 0);
    EXPECT_EQ(kp::title(s), "PRICE (ex-tax): Bread");
    EXPECT_EQ(kp::displayValue(s), "$5.00");
    kp::openOnLine(s, 1);
    EXPECT_TRUE(s.qsrKeypadPrice);
    EXPECT_EQ(kp::title(s), "PRICE (ex-tax): Cheese wheel");

    kp::armDeliveryFee(s);
    s.deliveryFeeText = "2.50";
    EXPECT_EQ(kp::title(s), "DELIVERY CHARGE — enter amount, then Save");
    EXPECT_EQ(kp::displayValue(s), "$2.50");
    kp::armTip(s);
    EXPECT_EQ(kp::title(s), "TIP — enter amount, then Save"); // tip wins over the others
    EXPECT_FALSE(kp::showsPreview(s));

    // Tip mode outranks the others, so it must be cleared before the pending title can show.
    kp::reset(s);
    kp::toggleQtyPending(s);
    EXPECT_EQ(kp::title(s), "QTY — then tap a product");
    EXPECT_EQ(kp::titleButtonText(s), "OK");
    EXPECT_EQ(kp::thirdKey(s), "");
    kp::toggleQtyPending(s); // the QTY button again closes it
    EXPECT_FALSE(s.qsrKeypadOpen);
    EXPECT_FALSE(s.qsrQtyPending);

    // A line deleted under the pad counts as no line.
    kp::openOnLine(s, 5);
    EXPECT_EQ(kp::title(s), "QTY: ");
    // Index 5 is past the two lines, so the name is empty and the quantity falls back to 1.
    EXPECT_EQ(kp::displayValue(s), "1");
}

// Runs the saves through a real controller and a stored cart, so a test can compare what is on
// screen with what was written.
class KeypadSaves : public RegisterBTest {
protected:
    void SetUp() override
    {
        RegisterBTest::SetUp();
        CartLine bread = regtest::cartLine(1, "Bread", 5, 2);
        CartLine cheese = regtest::cartLine(2, "Cheese wheel", 12, 1);
        cheese.weighed = true;
        // Bread carries a 20 % line discount in both cart forms.
        bread.baseUnitPrice = 5;
        // 5 less 20 % is 4, so the unit price and its discount agree before any test changes them.
        bread.effectiveUnitPrice = 4;
        bread.discountType = "percentage";
        bread.discountAmount = "20";
        regtest::saveCart({bread, cheese});
        kbtest::wait(controller->initializeProducts());
        ASSERT_EQ(s().cartLines.size(), 2);
    }

    RegisterState& s() { return controller->state(); }
    // The same button serves every mode; the mode armed beforehand decides what is written.
    // Waiting for it to finish lets the checks that follow see the result.
    void save() { kbtest::wait(kp::titleButton(controller, &window)); }
    // Reads the cart back from the service instead of the register state, so a save that changed
    // only the screen would fail.
    QList<CartLine> lines() { return kbtest::wait(CartRuntime::service().loadState()).lines; }
};

TEST_F(KeypadSaves, QuantityAndWeight)
{
    kp::openOnLine(s(), 0);
    type(s(), "12345");
    save();
    EXPECT_FALSE(s().qsrKeypadOpen);
    EXPECT_EQ(lines().at(0).quantity, 1234);
    EXPECT_EQ(s().cartLines.at(0).quantity, 1234);

    // Weight: nothing typed and a zero are refused, the pad stays open with its text.
    kp::openOnLine(s(), 1);
    save();
    EXPECT_TRUE(s().qsrKeypadOpen);
    EXPECT_EQ(toastText(), kp::kWeightMissing);
    type(s(), "0.0");
    save();
    EXPECT_TRUE(s().qsrKeypadOpen);
    EXPECT_EQ(s().qsrKeypadText, "0.0");
    EXPECT_EQ(toastText(), kp::kWeightTooSmall);
    // "0.0" has three characters, so the fourth backspace falls on empty text and does nothing.
    // The point then becomes "0." and the result is 0.25.
    type(s(), "<<<<.25");
    save();
    EXPECT_FALSE(s().qsrKeypadOpen);
    EXPECT_DOUBLE_EQ(lines().at(1).quantity, 0.25);
}

// Bread starts with a 20 % discount. The typed price is final, so the discount has to go too: left
// in place, it would take 2.5 down to 2.0.
TEST_F(KeypadSaves, PriceReplacesUnitPriceAndDiscountInBothForms)
{
    kp::armPrice(s(), 0);
    type(s(), "2.5");
    save();
    EXPECT_FALSE(s().qsrKeypadOpen);
    const CartLine line = lines().at(0);
    EXPECT_EQ(line.effectiveUnitPrice, 2.5);
    EXPECT_EQ(line.baseUnitPrice, 2.5);
    EXPECT_EQ(line.discountType, "fixed");
    EXPECT_EQ(line.discountAmount, "0");
    const OrderedJson stored = LegacyProductsStore::read().items().at(0);
    EXPECT_EQ(stored.value(u"unit_price").parseDouble(), 2.5);
    // The line total follows the new price: 2.5 × 2 pieces = 5.0.
    EXPECT_EQ(stored.value(u"total").parseDouble(), 5.0);
    EXPECT_EQ(stored.value(u"discount_type").text(), "fixed");
    EXPECT_EQ(stored.value(u"discount_amount").text(), "0");
    EXPECT_EQ(s().cartLineMaps.at(0).toMap().value("unit_price").toDouble(), 2.5);
    // The other line is untouched.
    EXPECT_EQ(lines().at(1).effectiveUnitPrice, 12);

    kp::armPrice(s(), 1);
    type(s(), ".");
    save(); // "0." is a price of 0
    // Unlike a weight, a price of zero is accepted.
    EXPECT_EQ(lines().at(1).effectiveUnitPrice, 0);
}

TEST_F(KeypadSaves, DeliveryChargeTipAndPendingOk)
{
    // Starts from a charge of 2.50 in both the preference and the text, so that saving 0 has
    // something to clear.
    kbtest::wait(kbtest::prefs().setDouble("Shipping", 2.5));
    s().deliveryFeeText = "2.50";
    kp::armDeliveryFee(s());
    type(s(), "0");
    save();
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 0.0);
    // A zero charge leaves the text empty, not "0.00".
    EXPECT_TRUE(s().deliveryFeeText.isEmpty());
    EXPECT_FALSE(s().qsrKeypadOpen);

    kp::armTip(s());
    type(s(), "5");
    save();
    EXPECT_EQ(kbtest::prefs().getDouble("tipAmount"), 5.0);
    EXPECT_EQ(s().tipAmount, 5);
    EXPECT_EQ(s().tipText, "5.00");
    // Lines 2 × 4 + 12 untaxed, tip 5.
    EXPECT_DOUBLE_EQ(s().qsrChargeAmount, 25);

    // Nothing typed: the tip stays.
    kp::armTip(s());
    // An empty Save differs from a typed 0: it closes nothing out and leaves the earlier tip of 5
    // as it was.
    save();
    EXPECT_EQ(s().tipAmount, 5);

    kp::toggleQtyPending(s());
    type(s(), "4");
    save(); // "OK" drops the quantity
    EXPECT_FALSE(s().qsrKeypadOpen);
    EXPECT_TRUE(s().qsrKeypadText.isEmpty());
    // Bread keeps its quantity of 2, so the typed 4 reached no line.
    EXPECT_EQ(lines().at(0).quantity, 2);
}

TEST_F(KeypadSaves, DeliveryOffClosesTheTipKeypad)
{
    kbtest::wait(kbtest::prefs().setBool("is_admin", true));
    // Called after the flag is set so that an earlier permission answer is not used for the
    // delivery toggle.
    PosPermissions::instance().invalidate();
    kbtest::wait(register_actions::toggleDeliveryMode(controller, &window));
    ASSERT_TRUE(s().isDeliveryMode);
    kp::armTip(s());
    type(s(), "3");
    // The second toggle turns delivery off while "3" is typed but not saved. The pad closes and
    // the amount is dropped, so the tip stays 0.
    kbtest::wait(register_actions::toggleDeliveryMode(controller, &window));
    EXPECT_FALSE(s().isDeliveryMode);
    EXPECT_FALSE(s().qsrKeypadOpen);
    EXPECT_FALSE(s().qsrKeypadTip);
    EXPECT_EQ(s().tipAmount, 0);
}

TEST_F(KeypadSaves, TheSizeComesBackWithTheSettings)
{
    // The task is kept and not waited for yet, because it finishes only after a size is clicked;
    // waiting here would block the test.
    auto dialog = kp::showQtyKeypadSizeDialog(controller, &window);
    SizeOptionRow* large = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        for (SizeOptionRow* r : window.findChildren<SizeOptionRow*>()) {
            if (r->size() == 2.0 && r->isVisible()) {
                large = r;
            }
        }
        return large != nullptr;
    }));
    QTest::mouseClick(large, Qt::LeftButton);
    kbtest::wait(std::move(dialog));
    EXPECT_EQ(kbtest::prefs().getDouble("qty_keypad_scale"), 2.0);
    EXPECT_EQ(s().qtyKeypadScale, 2.0);

    // Puts a different value in the state so that the 2.0 checked next can only come from the
    // stored setting.
    s().qtyKeypadScale = 1.0;
    kbtest::wait(controller->reloadQsrSettings());
    EXPECT_EQ(s().qtyKeypadScale, 2.0);
    kbtest::wait(kbtest::prefs().setDouble("qty_keypad_scale", 2.5));
    kbtest::wait(controller->reloadQsrSettings());
    // A stored 2.5 is not taken over: the scale goes to 1.0 instead of keeping the earlier 2.0.
    EXPECT_EQ(s().qtyKeypadScale, 1.0);
}

} // namespace
