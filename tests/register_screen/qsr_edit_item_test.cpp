// The quick-service "Edit Item" dialog: the keypad's rule, the price a line comes out at, the
// save into both cart forms (another line of the product keeps its options), and the dialog
// opened from the compact cart's line name as a cashier uses it.

#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "dialog/line_dialog_parts.h"
#include "register_b_support.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_compact_cart.h"
#include "tab/qsr_edit_item_dialog.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Follows an edit of a cart line from single key presses to the stored cart. The form turns keys
// into field text, turns the fields into a unit price, and saves the result into the legacy
// product entries and the cart service's state. The first two steps are checked without a cart;
// the rest works on two lines of the same product, so that a change leaking from one to the other
// becomes visible. A form needs its modifier options loaded, or marked as failed, before it can
// save. The last test drives the same path through the real widgets.
TEST(QsrEditItemKeys, TheKeypadRule)
{
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    };
    // A key that would break the format leaves the text as it was: a second "." after "1.", or a
    // third decimal after "1.25". Leading zeros are not trimmed, and a "." on empty text gets a 0
    // in front.
    for (const Case& c : {Case{"", ".", "0."}, Case{"1.", ".", "1."}, Case{"1.2", "5", "1.25"},
                          Case{"1.25", "3", "1.25"}, Case{"12", "3", "123"}, Case{"007", "1", "0071"},
                          Case{"", "⌫", ""}, Case{"1.5", "⌫", "1."}, Case{"12.5", "C", ""}}) {
        // Decoded as UTF-8 because the backspace key is a symbol outside Latin-1.
        EXPECT_EQ(QsrEditItemForm::keyTap(QString::fromUtf8(c.text), QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.expected))
            << c.text << " + " << c.key;
    }
}

TEST(QsrEditItemPricing, TheFieldsDecideTheUnitPrice)
{
    struct Case {
        const char* price;
        const char* discount;
        const char* type;
        double b; // the line's base price as the cart holds it
        // Empty when the typed price is refused and no pricing comes back at all.
        std::optional<double> unit;
        std::optional<double> base; // set on a price override
        const char* storedType;
        const char* storedText;
        // The price before the discount: the typed one if there is one, otherwise the 20 recorded
        // in the entry.
        double entryPrice;
    };
    // The line was put in at 20.
    const QList<Case> cases{
        {"0", "", "percentage", 20, 0, 0, "fixed", "0", 0},
        {"7.5", "10", "percentage", 20, 7.5, 7.5, "fixed", "0", 7.5},
        {"", "", "fixed", 15, 15, std::nullopt, "fixed", "", 20},
        {"", "10", "percentage", 20, 18, std::nullopt, "percentage", "10", 20},
        {"", "100", "percentage", 20, 0, std::nullopt, "percentage", "100", 20},
        {"", "150", "percentage", 20, 0, std::nullopt, "percentage", "150", 20},
        {"", "25", "fixed", 20, 0, std::nullopt, "fixed", "25", 20},
        {"", "abc", "fixed", 20, 20, std::nullopt, "fixed", "abc", 20},
        {"x", "", "fixed", 20, std::nullopt, std::nullopt, "", "", 0},
        {"-1", "", "fixed", 20, std::nullopt, std::nullopt, "", "", 0},
    };
    // A typed price beats the discount: 7.5 with 10 % stays 7.5, becomes the base, and the
    // discount is stored as a fixed "0". Without one, 10 % off 20 gives 18, while 150 % or 25 off
    // stop at 0. An unreadable discount such as "abc" takes nothing off but its text is kept. "x"
    // and "-1" are refused as prices, whereas "0" is a valid one.
    for (const Case& c : cases) {
        QsrEditItemForm f(0, QVariantMap{{"for_inline_discount_calculation", "20"}}, "Pizza");
        f.priceText = c.price;
        f.discountText = c.discount;
        f.discountType = c.type;
        const auto p = f.pricing(c.b);
        ASSERT_EQ(p.has_value(), c.unit.has_value()) << c.price << "/" << c.discount;
        // The assertion above has already matched this against the expected refusal, and there is
        // nothing further to compare.
        if (!p) {
            continue;
        }
        EXPECT_EQ(p->unitPrice, *c.unit) << c.price << "/" << c.discount;
        EXPECT_EQ(p->baseUnitPrice, c.base) << c.price << "/" << c.discount;
        EXPECT_EQ(p->storedType, c.storedType);
        EXPECT_EQ(p->storedText, c.storedText);
        EXPECT_EQ(p->entryUnitPrice, c.entryPrice);
    }

    // Reopening after an override: no discount text, "fixed" chosen.
    const QsrEditItemForm again(0, QVariantMap{{"discount_type", "fixed"}, {"discount_amount", "0"},
                                               {"isReturn", "true"}},
                                "Pizza");
    EXPECT_EQ(again.discountType, "fixed");
    // The "0" stored by an override is shown as an empty field, so the cashier does not find a
    // discount that nobody entered.
    EXPECT_TRUE(again.discountText.isEmpty());
    EXPECT_FALSE(again.isReturn); // only the boolean true counts
}

class QsrEditItem : public regtest::RegisterBTest {
protected:
    // Two pizzas: line 1 with Bacon, line 2 with Cheese; the options of product 16 read.
    void twoPizzas()
    {
        // Option id first, then the name, the price and the quantity at the end: Bacon costs 2 and
        // Cheese 1.5, one of each.
        CartModifierSelection bacon{302, 30, 30, "Bacon", 2, 1};
        CartModifierSelection cheese{301, 30, 30, "Cheese", 1.5, 1};
        CartLine one = regtest::cartLine(1, "Pizza", 20, 2);
        one.productId = 16;
        one.modifiers = {bacon};
        CartLine two = regtest::cartLine(2, "Pizza", 20, 1);
        two.productId = 16;
        two.modifiers = {cheese};
        regtest::saveCart({one, two});
    }

    // Reads the store again on every call, so a value fetched after a save is the saved one. An
    // index past the end gives an empty map.
    static QVariantMap entry(int index)
    {
        return LegacyProductsStore::read().toVariant().toList().value(index).toMap();
    }

    // Built from the stored entry, as when the dialog is opened. Handing over the options is what
    // marks the line's current modifiers as selected.
    std::shared_ptr<QsrEditItemForm> form(int index)
    {
        auto f = std::make_shared<QsrEditItemForm>(index, entry(index), "Pizza");
        auto selection = std::make_shared<ModifierSelection>("16", QString());
        EXPECT_TRUE(kbtest::wait(ModifierSelection::load(selection)));
        f->setOptions(selection->options());
        return f;
    }

    static const Modifiers& option(const QsrEditItemForm& f, qint64 id)
    {
        for (const Modifiers& m : f.options()) {
            if (m.modID == id) {
                return m;
            }
        }
        // The function returns a reference, so even a failed lookup needs an object that outlives
        // the call.
        static const Modifiers none;
        ADD_FAILURE() << "no option " << id;
        return none;
    }
};

TEST_F(QsrEditItem, SavingOneLineWritesBothCartFormsAndLeavesTheOtherLinesOptions)
{
    twoPizzas();
    auto f = form(0);
    ASSERT_EQ(f->selected().size(), 1);
    EXPECT_EQ(f->selected().at(0).name, "Bacon");
    f->toggle(option(*f, 301)); // Cheese of the toppings
    f->discountType = QsrEditItemForm::kFixed;
    f->discountText = "5";
    f->noteText = "well done ";
    f->isReturn = true;
    EXPECT_TRUE(kbtest::wait(QsrEditItemForm::save(f)).isEmpty());

    const QVariantMap e = entry(0);
    // 20 less the fixed 5. The base price stays at 20 in the cart state, so the discount can still
    // be changed later.
    EXPECT_EQ(e.value("unit_price").toDouble(), 15);
    EXPECT_EQ(e.value("discount_type").toString(), "fixed");
    EXPECT_EQ(e.value("discount_amount").toString(), "5");
    EXPECT_EQ(e.value("note").toString(), "well done ");
    EXPECT_EQ(e.value("isReturn"), QVariant(true));
    EXPECT_EQ(e.value("modifier_name").toString(), "Bacon,Cheese");
    // Names, prices and quantities are parallel comma-separated lists: the second price, 1.5,
    // belongs to the second name, Cheese.
    EXPECT_EQ(e.value("modifier_price").toString(), "2.0,1.5");
    EXPECT_EQ(e.value("modifier_quantity").toString(), "1.0,1.0");
    const CartState state = kbtest::wait(CartRuntime::service().loadState());
    const CartLine& line = state.lines.at(0);
    EXPECT_EQ(line.effectiveUnitPrice, 15);
    EXPECT_EQ(line.baseUnitPrice, 20);
    EXPECT_EQ(line.quantity, 2);
    EXPECT_TRUE(line.isReturn);
    // Modifiers are charged per unit: 2 × 15 + 2 × 3.5 = 37.
    EXPECT_EQ(line.lineTotal, 2 * 15 + 2 * (2 + 1.5));
    // The other pizza keeps its own option, in both forms and in the per-line keys.
    EXPECT_EQ(entry(1).value("modifier_name").toString(), "Cheese");
    EXPECT_EQ(state.lines.at(1).modifiers.size(), 1);
    EXPECT_EQ(kbtest::prefs().getStringList("2"), QStringList{"Cheese"});
    EXPECT_EQ(kbtest::prefs().getStringList("1"), (QStringList{"Bacon", "Cheese"}));
    // The shared list holds the options of all lines: Bacon and Cheese for the first pizza and
    // Cheese for the second. Dropping the other line's entry would leave 2.
    EXPECT_EQ(QJsonDocument::fromJson(kbtest::prefs().getString("modifiers").value_or("").toUtf8())
                  .array()
                  .size(),
              3);

    // Again with nothing chosen, Return off and the price typed: the options go from this line
    // only, and the price becomes its base.
    auto g = form(0);
    EXPECT_EQ(g->discountText, "5");
    // Walks over a copy, because each toggle changes the selection being emptied.
    for (const Modifiers& m : QList<Modifiers>(g->selected())) {
        g->toggle(m);
    }
    g->isReturn = false;
    // The discount text still holds 5 from the reopened entry. The typed 0 overrides it, which is
    // why a discount of "0" is stored below.
    g->priceText = "0";
    EXPECT_TRUE(kbtest::wait(QsrEditItemForm::save(g)).isEmpty());
    const QVariantMap free = entry(0);
    // The keys have to disappear, not just become blank, once there are no options and no return.
    for (const char* key : {"modifier_name", "modifier", "modifier_set_id", "modifier_price",
                            "modifier_quantity", "item_id", "item_sr_no", "isReturn"}) {
        EXPECT_FALSE(free.contains(key)) << key;
    }
    EXPECT_EQ(free.value("discount_amount").toString(), "0");
    EXPECT_EQ(free.value("discount_type").toString(), "fixed");
    EXPECT_FALSE(kbtest::prefs().getStringList("1").has_value());
    EXPECT_EQ(kbtest::prefs().getStringList("2"), QStringList{"Cheese"});
    const CartLine after = kbtest::wait(CartRuntime::service().loadState()).lines.at(0);
    EXPECT_EQ(after.baseUnitPrice, 0);
    // Zero needs both changes: a price of 0 with the old options still attached would cost 2 × 3.5
    // = 7.
    EXPECT_EQ(after.lineTotal, 0);
    EXPECT_FALSE(after.isReturn);
}

TEST_F(QsrEditItem, ANameInTwoSetsSelectsBothAndBadInputSavesNothing)
{
    twoPizzas();
    auto f = form(1);
    QStringList ids;
    for (const Modifiers& m : f->selected()) {
        ids << QString::number(m.modID);
    }
    // The stored line names just Cheese, and that name exists in two modifier sets. Matching by
    // name therefore selects 301 and 311, two of the three options.
    EXPECT_EQ(ids, (QStringList{"301", "311"}));
    EXPECT_EQ(f->toggleText(), "Modifiers (2 / 3 selected)");

    const QString before = kbtest::prefs().getString("products").value_or("");
    f->priceText = "x";
    EXPECT_EQ(kbtest::wait(QsrEditItemForm::save(f)), QsrEditItemForm::kInvalidPriceText);
    // Compares the whole stored text, so a refused price may not leave even a partial change to
    // another field behind.
    EXPECT_EQ(kbtest::prefs().getString("products").value_or(""), before);

    // Options not known yet: no save; options that could not be read: the line keeps its own.
    auto waiting = std::make_shared<QsrEditItemForm>(1, entry(1), "Pizza");
    EXPECT_FALSE(waiting->canSave());
    // A failed load unlocks saving but gives the form no options to write. The note is saved, and
    // the modifiers already on the line must not be mistaken for deselected ones.
    waiting->setOptionsFailed();
    waiting->noteText = "no onions";
    EXPECT_TRUE(kbtest::wait(QsrEditItemForm::save(waiting)).isEmpty());
    EXPECT_EQ(entry(1).value("modifier_name").toString(), "Cheese");
    EXPECT_EQ(entry(1).value("note").toString(), "no onions");
}

TEST_F(QsrEditItem, TheCashierEditsALineFromTheCompactCart)
{
    twoPizzas();
    RegisterState& s = controller->state();
    s.isQsrMode = true;
    s.currencySymbol = "$";
    auto* panel = new QsrCompactCart(controller, &window);
    panel->setGeometry(0, 0, 420, 760);
    panel->show();
    // Stands in for the screen's own redraw: when the controller asks for a rebuild, the cart
    // panel is refreshed. It is set before the products are initialised.
    controller->setRebuild([panel] { panel->refresh(1280); });
    kbtest::wait(controller->initializeProducts());
    panel->refresh(1280);
    kbtest::processEvents();
    ASSERT_EQ(panel->rows().size(), 2);

    QsrCartRow* row = panel->rows().at(0);
    // The click goes to the row at the centre of its name label, so it is the row that has to
    // recognise the name and open the dialog.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->nameLabel()->geometry().center());
    auto* dlg = waitForChild<QsrEditItemDialog>();
    ASSERT_NE(dlg, nullptr);
    // The options arrive asynchronously. Until then the form cannot save and Bacon cannot be found
    // as a selected option.
    ASSERT_TRUE(kbtest::waitUntil([dlg] { return dlg->form().optionsLoaded(); }));
    EXPECT_NE(dlg->keypadKey("7"), nullptr); // a wide window shows the keypad
    EXPECT_TRUE(dlg->nowLabel()->styledText().contains("Now $20.00"));

    // The keypad types into the price: "." first gives "0.", then a third decimal is ignored.
    for (const char* key : {".", "5", "5", "5"}) {
        dlg->keypadKey(key)->click();
    }
    EXPECT_EQ(dlg->priceField()->text(), "0.55");
    // Clears the 0.55 first; otherwise the 9 would be a third decimal and be ignored.
    dlg->keypadKey("C")->click();
    dlg->keypadKey("9")->click();
    dlg->returnSwitch()->click();
    ASSERT_NE(dlg->optionChip("Bacon"), nullptr);
    dlg->optionChip("Bacon")->click(); // off
    dlg->buttonRow()->confirmButton()->click();
    QPointer<QsrEditItemDialog> closing(dlg);
    // Accepts a dialog that is hidden or already destroyed. The guarded pointer turns null on
    // destruction, so polling never touches a deleted widget.
    ASSERT_TRUE(kbtest::waitUntil([closing] { return !closing || !closing->isVisible(); }));

    // The register re-read `products` and the charge.
    ASSERT_TRUE(kbtest::waitUntil([&s] {
        // The dialog can close before the register has reloaded its lines, so the new price is
        // polled for. The checks below then read the same refreshed state.
        return s.cartLineMaps.value(0).toMap().value("unit_price").toDouble() == 9;
    }));
    EXPECT_EQ(s.cartLineMaps.value(0).toMap().value("isReturn"), QVariant(true));
    EXPECT_FALSE(s.cartLineMaps.value(0).toMap().contains("modifier_name"));
    EXPECT_EQ(s.cartLineMaps.value(1).toMap().value("modifier_name").toString(), "Cheese");
}

} // namespace
