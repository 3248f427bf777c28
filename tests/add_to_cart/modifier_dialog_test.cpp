// The modifier dialog: its plain selection class (options, selection, writes) without a display,
// and the dialog itself on the offscreen platform, opened by the add road.

#include "../dialog/dialog_fixture.h"
#include "add_to_cart_support.h"
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "dialog/add.h"
#include "dialog/modifier_selection.h"
#include "functions/add_product_to_cart.h"
#include "functions/cart_write_queue.h"
#include "functions/safe_json.h"
#include "harness.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "widgets/dialog_components.h"

#include <QLabel>

namespace {

using atc::CatalogueTest;
using atc::storedCart;
using dialogtest::findNamed;
using dialogtest::TestWindow;

// The pizza has modifier sets in the fixture, so the road opens a dialog for it; the burger is the
// plain product of these tests.
const CartProductRef kModifierPizza{QStringLiteral("16"), QStringLiteral("Pizza")};
const CartProductRef kModifierBurger{QStringLiteral("10"), QStringLiteral("Burger")};

class ModifierDialogTest : public CatalogueTest {
protected:
    // Gives a model whose options have been read. The load is checked with EXPECT because the
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    static std::shared_ptr<ModifierSelection> loaded(const QString& productId = QStringLiteral("16"))
    {
        auto model = std::make_shared<ModifierSelection>(productId, QStringLiteral("Pizza"));
        EXPECT_TRUE(kbtest::wait(ModifierSelection::load(model)));
        return model;
    }
    // A Pizza line written by the road with no dialog open; its serial.
    static qint64 pizzaLine()
    {
        AddProductToCart road;
        const AddToCartResult r =
            kbtest::wait(road.addToCart(4, kModifierPizza, QStringLiteral("161"), nullptr, {}));
        EXPECT_TRUE(r.ok()) << r.message().toStdString();
        // A failed add is already recorded as a test failure above; 0 merely gives the caller
        // something to go on with.
        return r.serial.value_or(0);
    }
    // Builds a flow whose line counts as written, so a confirmation finds the serial at once. The
    // serial is not checked here, which lets a test hand in one that no line has.
    static std::shared_ptr<ModifierSheetFlow> flowWithSerial(qint64 serial)
    {
        auto flow = ModifierSheetFlow::open(nullptr, QStringLiteral("16"), QStringLiteral("Pizza"), false);
        flow->lineWritten(serial, {});
        return flow;
    }
    // Needs the group as well as the name, because Toppings and Sauces both offer a Cheese.
    static const Modifiers& option(const ModifierSelection& m, const QString& group, const QString& name)
    {
        for (const Modifiers& o : m.options()) {
            if (o.groupName == group && o.name == name) {
                return o;
            }
        }
        ADD_FAILURE() << "no option " << name.toStdString();
        // Static, so the reference returned for a missing option stays valid while the recorded
        // failure is reported.
        static const Modifiers none;
        return none;
    }
    // The marker keeps a key that was never written apart from one holding an empty text, so a
    // comparison of before and after also notices a key being created.
    static QString pref(const QString& key)
    {
        return kbtest::prefs().getString(key).value_or(QStringLiteral("<absent>"));
    }
    static QStringList prefList(const QString& key)
    {
        return kbtest::prefs().getStringList(key).value_or(QStringList{QStringLiteral("<absent>")});
    }
};

// ---- safe_json ------------------------------------------------------------------------------

TEST(SafeJson, DecodesOnlyAList)
{
    // Null, blank and truncated text, and valid JSON that is not an array, all have to end as an
    // empty list, so callers need no error path of their own.
    for (const QString& bad : {QString(), QStringLiteral("  "), QStringLiteral("null"),
                               QStringLiteral("[1,"), QStringLiteral("{\"a\":1}"), QStringLiteral("7")}) {
        EXPECT_TRUE(safe_json::safeDecodedList(bad).empty()) << bad.toStdString();
    }
    // Spaces around the list are accepted, and the keys of an element keep their written order,
    // `b` before `a`.
    const OrderedJson::Array list = safe_json::safeDecodedList(QStringLiteral(" [{\"b\":1,\"a\":2}, 3] "));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].toJson(), QStringLiteral("{\"b\":1,\"a\":2}"));
}

// ---- options and selection ------------------------------------------------------------------

TEST_F(ModifierDialogTest, ListsOnlyTheBusinessesLiveOptionsGroupedBySet)
{
    // Another business's set linked to the product must not be offered.
    exec(QStringLiteral("INSERT INTO products (id, business_id, name, type, unit_id, category_id, "
                        "tax, tax_type, enable_weight) VALUES (32, 2, 'Foreign', 'modifier', 1, 0, 0, "
                        "'exclusive', 0)"));
    // `deleted_at` holds the text 'null', as the live rows added by these tests do, so the owner's
    // business is the one reason left for Olives to be dropped.
    exec(QStringLiteral("INSERT INTO variations (id, name, product_id, product_variation_id, "
                        "default_sell_price, sell_price_inc_tax, deleted_at) VALUES "
                        "(321, 'Olives', 32, 3210, 1, 1, 'null')"));
    exec(QStringLiteral("INSERT INTO res_product_modifier_sets (product_id, modifier_set_id) VALUES (16, 32)"));
    const auto model = loaded();
    EXPECT_FALSE(model->isLoading());
    QStringList seen;
    for (const Modifiers& o : model->options()) {
        // The group is part of the text because the two Cheeses could not be told apart by name.
        seen << o.groupName + u':' + o.name;
    }
    // Garlic is deleted, Olives belong to business 2.
    EXPECT_EQ(seen, (QStringList{"Toppings:Cheese", "Toppings:Bacon", "Sauces:Cheese"}));
    // The ids are easy to mix up: `modID` is the row id in `variations` (302), `pid` the modifier
    // product (30), and `variationId` the `product_variation_id` (3010).
    const Modifiers& bacon = option(*model, "Toppings", "Bacon");
    EXPECT_EQ(bacon.modID, 302);
    EXPECT_EQ(bacon.pid, 30);
    EXPECT_EQ(bacon.variationId, 3010);
    EXPECT_DOUBLE_EQ(bacon.sellPrice, 2);

    const QList<ModifierGroup> groups = model->groups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, QStringLiteral("Toppings"));
    EXPECT_EQ(groups[1].name, QStringLiteral("Sauces"));
    // The first group starts open and the rest closed. Opening Sauces leaves Toppings open, so the
    // sections are independent and do not work as an accordion.
    EXPECT_TRUE(model->isSectionOpen("Toppings"));
    EXPECT_FALSE(model->isSectionOpen("Sauces"));
    model->setSectionOpen("Sauces", true);
    EXPECT_TRUE(model->isSectionOpen("Toppings"));
    EXPECT_EQ(model->lastOpenedSection(), QStringLiteral("Sauces"));
    model->setSectionOpen("Sauces", false);
    // Closing the section opened last clears the memory of it; it does not fall back to Toppings.
    EXPECT_FALSE(model->lastOpenedSection().has_value());
}

TEST_F(ModifierDialogTest, AnUnreadableOptionLeavesItLoading)
{
    // Row 302 is the Bacon. One price that is not a number fails the whole load, so the cashier is
    // not offered a list with an option silently missing.
    exec(QStringLiteral("UPDATE variations SET default_sell_price = 'free' WHERE id = 302"));
    // Built by hand because `loaded` expects the load to succeed.
    auto model = std::make_shared<ModifierSelection>(QStringLiteral("16"), QStringLiteral("Pizza"));
    EXPECT_FALSE(kbtest::wait(ModifierSelection::load(model)));
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[MODIFIER_ERROR] Could not load modifiers")));
}

TEST_F(ModifierDialogTest, SelectionByNameDrivesTheLabelAndKeepsPricesInStep)
{
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("currency_symbol"), QStringLiteral("€")));
    const auto model = loaded();
    // The label follows the number of selected names: none reads "Skip", otherwise the count
    // stands in brackets.
    EXPECT_EQ(model->confirmLabel(), QStringLiteral("Skip"));
    EXPECT_EQ(model->priceText(0), QStringLiteral("+€0.00"));
    EXPECT_EQ(model->priceText(1.5), QStringLiteral("+€1.50"));

    model->toggle(option(*model, "Toppings", "Cheese"));
    model->toggle(option(*model, "Toppings", "Bacon"));
    EXPECT_EQ(model->confirmLabel(), QStringLiteral("Add Modifiers (2)"));
    // The Sauces' Cheese is the same name: tapping it drops the selected Cheese.
    model->toggle(option(*model, "Sauces", "Cheese"));
    EXPECT_EQ(model->confirmLabel(), QStringLiteral("Add Modifiers (1)"));
    // Names and prices are two lists matched by position, so dropping Cheese has to remove its 1.5
    // as well and leave "2.0" beside Bacon.
    EXPECT_EQ(model->selectedNames(), QStringList{"Bacon"});
    EXPECT_EQ(model->selectedPrices(), QStringList{"2.0"});
    // Selected from the Sauces card, it still stands for the first read Cheese and its price.
    model->toggle(option(*model, "Sauces", "Cheese"));
    EXPECT_TRUE(model->isSelected("Cheese"));
    // Cheese was selected again after Bacon, so it now comes second in both lists: they follow the
    // order of selection, not that of the options.
    EXPECT_EQ(model->selectedPrices(), (QStringList{"2.0", "1.5"}));
}

// ---- what a confirmation writes -------------------------------------------------------------

TEST_F(ModifierDialogTest, ConfirmWritesTheLegacyLineTheCanonicalLineAndTheKeys)
{
    kbtest::wait(kbtest::prefs().setString(CartKeys::modifiers, QStringLiteral("not json")));
    // The line has to exist before the confirmation, which looks it up by serial and attaches the
    // modifiers to it.
    const qint64 serial = pizzaLine();
    const auto model = loaded();
    model->toggle(option(*model, "Toppings", "Cheese"));
    model->toggle(option(*model, "Toppings", "Bacon"));
    const QString error = kbtest::wait(ModifierSelection::confirm(model, flowWithSerial(serial)));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(model->isBusy());

    const OrderedJson entry = atc::productsEntry(serial);
    // `item_id` is the product sold and `item_sr_no` the serial of its line; the modifiers' own
    // ids stand in the joined fields below.
    EXPECT_EQ(entry.value(u"item_id").text(), QStringLiteral("16"));
    EXPECT_EQ(entry.value(u"item_sr_no").parseInt(), serial);
    // The modifiers are spread over parallel comma-joined fields, where position ties them
    // together: the second entries Bacon, 302, 30, 2.0 and 1.0 describe one modifier.
    EXPECT_EQ(entry.value(u"modifier_name").text(), QStringLiteral("Cheese,Bacon"));
    EXPECT_EQ(entry.value(u"modifier").text(), QStringLiteral("301,302"));
    EXPECT_EQ(entry.value(u"modifier_set_id").text(), QStringLiteral("30,30"));
    EXPECT_EQ(entry.value(u"modifier_price").text(), QStringLiteral("1.5,2.0"));
    EXPECT_EQ(entry.value(u"modifier_quantity").text(), QStringLiteral("1.0,1.0"));

    // Two more keys are named after the serial itself, one for the names and one with "price"
    // appended for the prices, again matched by position.
    EXPECT_EQ(prefList(QString::number(serial)), (QStringList{"Cheese", "Bacon"}));
    EXPECT_EQ(prefList(QString::number(serial) + "price"), (QStringList{"1.5", "2.0"}));
    // The broken stored list counted as empty.
    EXPECT_EQ(pref(CartKeys::modifiers),
              QStringLiteral("[{\"pid\":16,\"name\":\"Cheese\",\"product_id\":30,\"variation_id\":3010,"
                             "\"quantity\":1,\"unit_price\":1.5,\"children_type\":\"modifier\"},"
                             "{\"pid\":16,\"name\":\"Bacon\",\"product_id\":30,\"variation_id\":3010,"
                             "\"quantity\":1,\"unit_price\":2.0,\"children_type\":\"modifier\"}]"));

    const CartState cart = storedCart();
    ASSERT_EQ(cart.lines.size(), 1);
    const CartLine& line = cart.lines[0];
    ASSERT_EQ(line.modifiers.size(), 2);
    EXPECT_EQ(line.modifiers[0].name, QStringLiteral("Cheese"));
    EXPECT_EQ(line.modifiers[1].modifierVariationId, 302);
    // The pizza's 20 plus 1.5 and 2.0. The two modifiers alone make up the cart's modifier total
    // of 3.5.
    EXPECT_DOUBLE_EQ(line.lineTotal, 23.5);
    EXPECT_DOUBLE_EQ(cart.totals.modifierTotal, 3.5);
    atc::expectCartForms("after the modifiers");
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[MODIFIER_DEBUG] Looking for product with serial number: ") +
                               QString::number(serial)));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[MODIFIER_DEBUG] Modifiers attached to product at index 0 "
                                              "with serial ") +
                               QString::number(serial)));
}

TEST_F(ModifierDialogTest, ACommaInANameIsWrittenAsASemicolonAndKeepsItsPrice)
{
    exec(QStringLiteral("INSERT INTO variations (id, name, product_id, product_variation_id, "
                        "default_sell_price, sell_price_inc_tax, deleted_at) VALUES "
                        "(303, 'Salt, extra', 30, 3010, 0.25, 0.25, 'null')"));
    const qint64 serial = pizzaLine();
    const auto model = loaded();
    // Selected under its real name; the comma is replaced only in what gets written.
    model->toggle(option(*model, "Toppings", "Salt, extra"));
    model->toggle(option(*model, "Toppings", "Bacon"));
    const QString error = kbtest::wait(ModifierSelection::confirm(model, flowWithSerial(serial)));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const OrderedJson entry = atc::productsEntry(serial);
    // Kept as it is, the comma would split the field into three names against two prices, and
    // Bacon would no longer line up with its 2.0.
    EXPECT_EQ(entry.value(u"modifier_name").text(), QStringLiteral("Salt; extra,Bacon"));
    EXPECT_EQ(entry.value(u"modifier_price").text(), QStringLiteral("0.25,2.0"));
    const CartLine line = storedCart().lines.value(0);
    // Two modifiers with their own prices show that the canonical line was not split at the comma
    // either.
    ASSERT_EQ(line.modifiers.size(), 2);
    EXPECT_DOUBLE_EQ(line.modifiers[0].unitPrice, 0.25);
    EXPECT_DOUBLE_EQ(line.modifiers[1].unitPrice, 2.0);
}

TEST_F(ModifierDialogTest, NoLegacyLineWithTheSerialWritesNothing)
{
    const qint64 serial = pizzaLine();
    const auto model = loaded();
    model->toggle(option(*model, "Toppings", "Cheese"));
    // Copies of the three stored forms, taken before the failing confirmation. Equal texts
    // afterwards mean that nothing was written, not even partly.
    const QString productsBefore = pref(CartKeys::products);
    const QString cartBefore = pref(CartKeys::cartState);
    const QString modifiersBefore = pref(CartKeys::modifiers);
    // One line exists, so a serial forty higher belongs to none.
    const qint64 missing = serial + 40;
    const QString error = kbtest::wait(ModifierSelection::confirm(model, flowWithSerial(missing)));
    EXPECT_EQ(error, QStringLiteral("Could not find product with serial number ") + QString::number(missing));
    EXPECT_FALSE(model->isBusy());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[MODIFIER_ERROR] Could not find product with serial number ") +
                               QString::number(missing)));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[MODIFIER_ERROR] Available products: [{")));
    EXPECT_EQ(pref(CartKeys::products), productsBefore);
    EXPECT_EQ(pref(CartKeys::cartState), cartBefore);
    EXPECT_EQ(pref(CartKeys::modifiers), modifiersBefore);
    // The keys named after the serial must be absent as well, or a later line given this number
    // would find modifiers it never had.
    EXPECT_FALSE(kbtest::prefs().contains(QString::number(missing)));
    EXPECT_FALSE(kbtest::prefs().contains(QString::number(missing) + "price"));
}

// Nothing selected means nothing to attach, so Skip succeeds whatever became of the add. With a
// selection the line is needed, and the flow's error is returned unchanged. The flow keeps its
// outcome, so the same one can be confirmed twice here.
TEST_F(ModifierDialogTest, AFailedAddFailsTheConfirmButSkipStillSucceeds)
{
    const auto model = loaded();
    auto flow = ModifierSheetFlow::open(nullptr, QStringLiteral("16"), QStringLiteral("Pizza"), false);
    flow->fail(QStringLiteral("Product not found for this business"));
    EXPECT_TRUE(kbtest::wait(ModifierSelection::confirm(model, flow)).isEmpty()); // Skip
    model->toggle(option(*model, "Toppings", "Cheese"));
    EXPECT_EQ(kbtest::wait(ModifierSelection::confirm(model, flow)),
              QStringLiteral("Product not found for this business"));
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::products));
}

// ---- the dialog -----------------------------------------------------------------------------

// Opens the real dialog for `flow` over the test window, as the presenter does.
QCoro::Task<std::optional<bool>> openDialog(QWidget* over, std::shared_ptr<ModifierSheetFlow> flow)
{
    // Captures the flow by value, so the shared pointer keeps it alive for as long as the modal
    // may call the builder.
    std::function<QWidget*()> builder = [flow] { return dialog::add::forFlow(flow); };
    const std::optional<bool> r = co_await showResponsiveModal<bool>(over, builder, true);
    co_return r;
}

// Returns the dialog once its options have been read. The result is null when nothing is open,
// when another widget is on top or when loading does not end in time, so callers assert on it
// before using it.
dialog::add* shownDialog(TestWindow& w)
{
    auto* dlg = w.top() ? findNamed<dialog::add>(w.top(), "kb_modifier_dialog") : nullptr;
    if (dlg && !kbtest::waitUntil([dlg] { return !dlg->model().isLoading(); })) {
        return nullptr;
    }
    // Runs the events queued by the load, so callers find the sections and cards in place.
    kbtest::processEvents();
    return dlg;
}

// Searches by section and name together, since Cheese has a card in both sections. A missing card
// is recorded as a failure and gives null.
dialog::ModifierOptionCard* card(dialog::add* dlg, const QString& group, const QString& name)
{
    for (dialog::ModifierSection* s : dlg->sections()) {
        for (dialog::ModifierOptionCard* c : s->cards()) {
            if (s->group() == group && c->name() == name) {
                return c;
            }
        }
    }
    ADD_FAILURE() << "no card " << name.toStdString();
    return nullptr;
}

// An empty text stands for no snack bar, which lets a test poll this function until a message
// appears.
QString snackText(TestWindow& w)
{
    QWidget* snack = w.layer()->snackBar();
    auto* label = snack ? findNamed<QLabel>(snack, "kb_snack_text") : nullptr;
    return label ? label->text() : QString();
}

TEST_F(ModifierDialogTest, DialogShowsSectionsCardsAndTheSelection)
{
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("currency_symbol"), QStringLiteral("$")));
    // Makes Bacon free, to check that a zero price is still shown, as "+$0.00".
    exec(QStringLiteral("UPDATE variations SET default_sell_price = 0 WHERE id = 302"));
    TestWindow w(1000, 800);
    auto flow = ModifierSheetFlow::open(&w.window, QStringLiteral("16"), QStringLiteral("Pizza"), false);
    auto shown = openDialog(&w.window, flow);
    // Looked up before the test waits for anything, so the dialog is caught in its loading state,
    // with that title and the indicator.
    dialog::add* dlg = findNamed<dialog::add>(w.top(), "kb_modifier_dialog");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->title(), QStringLiteral("Loading Modifiers"));
    EXPECT_NE(findNamed<QWidget>(dlg, "kb_loading_indicator"), nullptr);
    // The same object after loading: the dialog changes its content in place and is not replaced
    // by a second one.
    ASSERT_EQ(shownDialog(w), dlg);
    EXPECT_EQ(dlg->title(), QStringLiteral("Product Modifiers"));

    ASSERT_EQ(dlg->sections().size(), 2);
    dialog::ModifierSection* toppings = dlg->sections()[0];
    dialog::ModifierSection* sauces = dlg->sections()[1];
    EXPECT_TRUE(toppings->body()->isVisible());
    EXPECT_FALSE(sauces->body()->isVisible());
    QTest::mouseClick(sauces->header(), Qt::LeftButton);
    EXPECT_TRUE(toppings->body()->isVisible());
    EXPECT_TRUE(sauces->body()->isVisible());

    dialog::ModifierOptionCard* bacon = card(dlg, "Toppings", "Bacon");
    EXPECT_EQ(bacon->priceText(), QStringLiteral("+$0.00"));
    EXPECT_EQ(card(dlg, "Toppings", "Cheese")->priceText(), QStringLiteral("+$1.50"));
    // Lets the layout settle; the widths measured next are not reliable before that.
    kbtest::processEvents();
    // Three cards to a row with 16 pixels kept for the spacing: a body 616 wide gives cards of
    // 200. The tolerance of one pixel takes up rounding.
    EXPECT_NEAR(bacon->width(), (toppings->body()->width() - 16) / 3.0, 1.0);
    // The options area may take at most 40 % of the overlay's height, so an 800 pixel overlay
    // allows 320.
    EXPECT_EQ(dlg->optionsArea()->maximumHeight(), qRound(w.layer()->area().height() * 0.4));

    KitButton* confirm = dlg->buttonRow()->confirmButton();
    EXPECT_EQ(confirm->labelWidget()->text(), QStringLiteral("Skip"));
    QTest::mouseClick(card(dlg, "Toppings", "Cheese"), Qt::LeftButton);
    EXPECT_TRUE(card(dlg, "Sauces", "Cheese")->isHighlighted()); // alike names light together
    QTest::mouseClick(bacon, Qt::LeftButton);
    EXPECT_EQ(confirm->labelWidget()->text(), QStringLiteral("Add Modifiers (2)"));
    // Taps the other Cheese than the one selected. Selection goes by name, so this deselects it on
    // both cards and leaves Bacon alone, taking the label from 2 to 1.
    QTest::mouseClick(card(dlg, "Sauces", "Cheese"), Qt::LeftButton);
    EXPECT_FALSE(card(dlg, "Toppings", "Cheese")->isHighlighted());
    EXPECT_EQ(confirm->labelWidget()->text(), QStringLiteral("Add Modifiers (1)"));

    w.tapOutside(); // like Cancel
    // Dismissing gives no value at all, which keeps it apart from the `true` of a confirmation or
    // Skip.
    EXPECT_EQ(kbtest::wait(std::move(shown)), std::nullopt);
}

TEST_F(ModifierDialogTest, SetsWithoutOptionsOfferOnlySkipWhichWritesNothing)
{
    // Set 33 has no options to offer, so the burger gets a dialog with the empty notice and a Skip
    // button.
    exec(QStringLiteral("INSERT INTO res_product_modifier_sets (product_id, modifier_set_id) VALUES (10, 33)"));
    TestWindow w;
    auto flow = ModifierSheetFlow::open(&w.window, QStringLiteral("10"), QStringLiteral("Burger"), false);
    auto shown = openDialog(&w.window, flow);
    dialog::add* dlg = shownDialog(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(findNamed<QWidget>(dlg, "kb_no_modifiers"), nullptr);
    EXPECT_TRUE(dlg->sections().isEmpty());
    KitButton* skip = dlg->buttonRow()->confirmButton();
    EXPECT_EQ(skip->labelWidget()->text(), QStringLiteral("Skip"));
    QTest::mouseClick(skip, Qt::LeftButton);
    // Skip closes the dialog with the same `true` as a confirmation, though no modifier was
    // written.
    EXPECT_EQ(kbtest::wait(std::move(shown)), std::optional<bool>(true));
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::products));
    EXPECT_FALSE(kbtest::prefs().contains(CartKeys::modifiers));
}

TEST_F(ModifierDialogTest, AnEarlyConfirmWaitsForTheSerial)
{
    // The line is already stored, but the flow opened below is a separate one and does not know
    // the serial. That stands in for an add still on its way.
    const qint64 serial = pizzaLine();
    TestWindow w;
    auto flow = ModifierSheetFlow::open(&w.window, QStringLiteral("16"), QStringLiteral("Pizza"), false);
    auto shown = openDialog(&w.window, flow);
    dialog::add* dlg = shownDialog(w);
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(card(dlg, "Toppings", "Cheese"), Qt::LeftButton);
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    kbtest::processEvents();
    // The confirmation is pending: the button shows loading, the dialog stays open and the stored
    // line has no modifiers yet.
    EXPECT_TRUE(dlg->buttonRow()->confirmButton()->isLoading());
    ModalRoute* route = w.top();
    ASSERT_NE(route, nullptr);
    EXPECT_TRUE(route->isOpen());
    EXPECT_TRUE(storedCart().lines.value(0).modifiers.isEmpty());
    // While it waits the selection stands: a tap changes nothing.
    QTest::mouseClick(card(dlg, "Toppings", "Bacon"), Qt::LeftButton);
    EXPECT_FALSE(card(dlg, "Toppings", "Bacon")->isHighlighted());

    // The serial releases the waiting confirmation, which then writes the selection as it stood at
    // the click: Cheese, without the Bacon tapped meanwhile.
    flow->lineWritten(serial, {});
    EXPECT_EQ(kbtest::wait(std::move(shown)), std::optional<bool>(true));
    const CartLine line = storedCart().lines.value(0);
    ASSERT_EQ(line.modifiers.size(), 1);
    EXPECT_EQ(line.modifiers[0].name, QStringLiteral("Cheese"));
    EXPECT_EQ(prefList(QString::number(serial)), QStringList{"Cheese"});
}

struct ConfirmFailureCase {
    const char* name;
    // Chooses which of two failures the confirmation meets: a flow that ended in an error, or a
    // serial that finds no line.
    bool failedAdd; // else the serial names no line
};

class ModifierConfirmFailure : public ModifierDialogTest,
                               public ::testing::WithParamInterface<ConfirmFailureCase> {};

// A failed confirmation must not trap the cashier: the message appears, the dialog stays open with
// its button usable again, and Cancel still closes it. The stored pizza line stays without
// modifiers in both cases.
TEST_P(ModifierConfirmFailure, ShowsTheErrorKeepsTheDialogAndCancelCloses)
{
    const qint64 serial = pizzaLine();
    TestWindow w;
    auto flow = ModifierSheetFlow::open(&w.window, QStringLiteral("16"), QStringLiteral("Pizza"), false);
    QString expected;
    if (GetParam().failedAdd) {
        flow->fail(QStringLiteral("Product not found for this business"));
        expected = QStringLiteral("Error adding modifiers: Product not found for this business");
    } else {
        // Only one line has been written, so the next number up names none.
        flow->lineWritten(serial + 1, {});
        // The dialog puts "Error adding modifiers: " in front of the text that the confirmation
        // itself returns.
        expected = QStringLiteral("Error adding modifiers: Could not find product with serial number ") +
                   QString::number(serial + 1);
    }
    auto shown = openDialog(&w.window, flow);
    dialog::add* dlg = shownDialog(w);
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(card(dlg, "Toppings", "Cheese"), Qt::LeftButton);
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    // The confirmation runs on after the click, so its message is polled for.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !snackText(w).isEmpty(); }));
    EXPECT_EQ(snackText(w), expected);
    ASSERT_NE(w.top(), nullptr);
    EXPECT_TRUE(w.top()->isOpen());
    EXPECT_FALSE(dlg->buttonRow()->confirmButton()->isLoading());
    EXPECT_TRUE(storedCart().lines.value(0).modifiers.isEmpty());
    QTest::mouseClick(dlg->buttonRow()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(shown)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModifierConfirmFailure,
                         ::testing::Values(ConfirmFailureCase{"FailedAdd", true},
                                           ConfirmFailureCase{"NoLegacyLine", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- through the add road -------------------------------------------------------------------

// Opens the real dialog and notes whether the line existed when it showed.
class RecordingPresenter final : public ModifierSheetPresenter {
public:
    void present(std::shared_ptr<ModifierSheetFlow> flow, QWidget* context, const QString& productId,
                 const QString& productName) override
    {
        // Counted before the real presenter runs, so the number tells how many lines were stored
        // at the moment the road asked for the dialog.
        linesWhenShown = static_cast<int>(storedCart().lines.size());
        real.present(std::move(flow), context, productId, productName);
        OverlayLayer* layer = OverlayLayer::of(context);
        // Read right after `present` returns, with no turn of the event loop between, so it is
        // true only if the dialog opened within the call.
        shownAtOnce = layer && layer->top() != nullptr;
    }
    ModifierDialogPresenter real;
    // Starts at -1 so that the expected 0 cannot come from a presenter that was never called.
    int linesWhenShown = -1;
    bool shownAtOnce = false;
};

// A plain function and not a coroutine lambda: the pointer is copied into the coroutine's own
// frame, so the task does not depend on a closure staying alive.
QCoro::Task<void> countRun(int* runs)
{
    ++*runs;
    co_return;
}

struct AfterCase {
    const char* name;
    bool withOnAfter;
    // Expected runs of the after step once the dialog has closed; before that the test expects
    // none in either row.
    int afterRuns;
    int repaints; // the road repaints once itself when the line is written
};

class ModifierRoadAfter : public ModifierDialogTest, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(ModifierRoadAfter, TheRoadShowsTheDialogAtOnceAndRunsTheAfterStepOnceItCloses)
{
    const AfterCase& c = GetParam();
    auto presenter = std::make_shared<RecordingPresenter>();
    // Installed before the add, because the road asks for the dialog before it writes the line.
    ModifierSheetFlow::setPresenter(presenter);
    TestWindow w;
    int repaints = 0;
    int afterRuns = 0;
    // Stays empty in the RepaintCallback row, and an empty function tells the road that there is
    // no after step.
    ModifierSheetFlow::After after;
    if (c.withOnAfter) {
        after = [&afterRuns] { return countRun(&afterRuns); };
    }
    AddProductToCart road;
    const AddToCartResult added = kbtest::wait(road.addToCart(
        4, kModifierPizza, QStringLiteral("161"), &w.window, [&repaints] { ++repaints; }, false, after));
    ASSERT_TRUE(added.ok()) << added.message().toStdString();
    // No line is stored yet when the dialog shows: it opens first and gets its serial later, so
    // the cashier need not wait for the write.
    EXPECT_EQ(presenter->linesWhenShown, 0);
    EXPECT_TRUE(presenter->shownAtOnce);
    dialog::add* dlg = shownDialog(w);
    ASSERT_NE(dlg, nullptr);
    kbtest::processEvents();
    EXPECT_EQ(afterRuns, 0);
    EXPECT_EQ(repaints, 1);

    QTest::mouseClick(card(dlg, "Toppings", "Bacon"), Qt::LeftButton);
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    // The click only starts the confirmation; the dialog goes once the modifiers are written.
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.top() == nullptr; }));
    kbtest::processEvents();
    EXPECT_EQ(afterRuns, c.afterRuns);
    EXPECT_EQ(repaints, c.repaints);
    EXPECT_EQ(storedCart().lines.value(0).modifiers.value(0).name, QStringLiteral("Bacon"));
}

// Closing does one of two things. With an after step, that step runs and the repaints stay at the
// road's own one; without it, the repaint callback is called again, which makes two.
INSTANTIATE_TEST_SUITE_P(Cases, ModifierRoadAfter,
                         ::testing::Values(AfterCase{"OnAfterModifiers", true, 1, 1},
                                           AfterCase{"RepaintCallback", false, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The confirmation reads the cart, changes it and writes it back. If it did that outside the
// queue, it could save a cart read before the burger arrived and so lose the burger. The test
// lines both up behind a held turn and expects both changes to survive.
TEST_F(ModifierDialogTest, TheConfirmIsATurnOfTheCartQueueSoALaterAddSurvives)
{
    ModifierSheetFlow::setPresenter(std::make_shared<ModifierDialogPresenter>());
    TestWindow w;
    AddProductToCart road;
    const AddToCartResult pizza =
        kbtest::wait(road.addToCart(4, kModifierPizza, QStringLiteral("161"), &w.window, {}));
    ASSERT_TRUE(pizza.ok()) << pizza.message().toStdString();
    dialog::add* dlg = shownDialog(w);
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(card(dlg, "Toppings", "Cheese"), Qt::LeftButton);

    // Another change of the cart holds the queue; a second quick tap's add waits behind it, and
    // the confirm behind both.
    CartWriteQueue::TurnAwaiter free = CartWriteQueue::instance().nextTurn();
    // Nobody else holds the queue, so the turn is available at once and can be taken by hand,
    // without a co_await in the test body.
    ASSERT_TRUE(free.await_ready());
    // Kept in an optional so that the turn can be given back at a chosen point, by `reset`, and
    // not at the end of the scope.
    std::optional<CartWriteQueue::Turn> held;
    held.emplace(free.await_resume());
    AddProductToCart second;
    // Starts now and stops at the queue, ahead of the confirmation clicked next.
    auto burger = second.addToCart(1, kModifierBurger, QStringLiteral("101"), &w.window, {});
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(dlg->buttonRow()->confirmButton()->isLoading());
    // With the turn still held the legacy entry must be untouched, so the confirmation has not
    // written ahead of its turn.
    EXPECT_FALSE(atc::productsEntry(*pizza.serial).contains(u"modifier_name"));
    // Gives the turn back: the burger's add goes first, then the confirmation.
    held.reset();

    const AddToCartResult added = kbtest::wait(std::move(burger));
    ASSERT_TRUE(added.ok()) << added.message().toStdString();
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.top() == nullptr; }));
    const CartState cart = storedCart();
    ASSERT_EQ(cart.lines.size(), 2);
    EXPECT_EQ(cart.lines[0].cartLineId, *pizza.serial);
    // The pizza has its cheese and the burger is still there, so the later writer worked from the
    // cart the earlier one had left.
    EXPECT_EQ(cart.lines[0].modifiers.value(0).name, QStringLiteral("Cheese"));
    EXPECT_EQ(cart.lines[1].cartLineId, *added.serial);
    atc::expectCartForms("after both");
    EXPECT_EQ(atc::productsEntry(*pizza.serial).value(u"modifier_name").text(), QStringLiteral("Cheese"));
}

} // namespace
