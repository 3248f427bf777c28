// Product selection on the classic register: card taps, the search with its suggestions, the
// scanned code and the scale's weight.

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "helpers/barcode_scanner_helper.h"
#include "register_b_support.h"
#include "scale/scale_service.h"
#include "tab/product_search_bar.h"
#include "tab/register_selection.h"
#include "ui_widgets/misc_product.h"
#include "ui_widgets/select_variation.h"
#include "widgets/overlay_layer.h"

#include "platform/fake_clock.h"

#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;
namespace rs = register_search;

QList<CartLine> storedLines()
{
    return kbtest::wait(CartRuntime::service().loadState()).lines;
}

int gridIndexOf(const RegisterState& s, const QString& name)
{
    for (int i = 0; i < s.products.size(); ++i) {
        if (s.products.at(i).name == name) {
            return i;
        }
    }
    return -1;
}

TEST(VariationAbbreviation, OneLetterUnlessTheNameMeansNone)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Large", "L"}, {" small ", "S"}, {"xl", "X"},          {"Default", ""},
        {"my default", ""}, {"no size", ""}, {"NO VAR", ""},    {"novariation", ""},
        {"no variations", ""}, {"DUMMY", ""}, {"null", ""},      {"  ", ""},
    };
    for (const auto& [name, abbr] : cases) {
        EXPECT_EQ(register_selection::cartVariationAbbr(name), QString(abbr)) << name;
    }
}

class Selection : public RegisterBTest {
protected:
    void SetUp() override
    {
        RegisterBTest::SetUp();
        regtest::exec("UPDATE products SET sku = 'BRD-1' WHERE id = 12");
        regtest::exec("UPDATE products SET sku = 'brd-10' WHERE id = 13");
        regtest::exec("UPDATE products SET sku = 'TSH' WHERE id = 14");
        regtest::exec("UPDATE products SET sku = 'JU' WHERE id = 11");
    }
};

TEST_F(Selection, MiscellaneousNamesOpenThePriceDialogOthersAreAddedDirectly)
{
    regtest::exec("INSERT INTO products (id, business_id, name, type, category_id, tax, tax_type, "
                  "not_for_selling) VALUES (40, 1, 'Miscellaneous Food', 'single', 3, 0, "
                  "'exclusive', 0), (41, 1, 'Misc', 'single', 3, 0, 'exclusive', 0), (42, 1, "
                  "'miscellaneous item', 'single', 3, 0, 'exclusive', 0)");
    regtest::exec("INSERT INTO variations (id, name, product_id, product_variation_id, "
                  "default_sell_price, sell_price_inc_tax, deleted_at) VALUES (401, 'DUMMY', 40, "
                  "1510, 0, 0, 'null'), (411, 'DUMMY', 41, 1510, 3, 3, 'null'), (421, 'DUMMY', 42, "
                  "1510, 4, 4, 'null')");
    loadCatalogue(controller);
    kbtest::wait(controller->handleCategorySelection(2)); // Bakery
    const RegisterState& s = controller->state();
    ASSERT_GE(gridIndexOf(s, "Misc"), 0);

    for (const char* direct : {"Misc", "miscellaneous item"}) {
        kbtest::wait(register_selection::handleProductSelection(controller, &window,
                                                                gridIndexOf(s, direct)));
        EXPECT_EQ(window.findChild<MiscProduct*>(), nullptr) << direct;
    }
    EXPECT_EQ(storedLines().size(), 2);

    for (const char* open : {"Miscellaneous Food", "Miscellaneous"}) {
        auto tap = register_selection::handleProductSelection(controller, &window,
                                                              gridIndexOf(s, open));
        MiscProduct* dialog = waitForChild<MiscProduct>();
        ASSERT_NE(dialog, nullptr) << open;
        // Cancel adds nothing at a price nobody confirmed.
        ModalRoute::of(dialog)->pop();
        kbtest::wait(std::move(tap));
        kbtest::processEvents();
    }
    EXPECT_EQ(storedLines().size(), 2);
}

TEST_F(Selection, SuggestionsNeedThreeCharactersAndPreferAnExactCode)
{
    EXPECT_TRUE(kbtest::wait(rs::CustomerApi::getUserSuggestion("br")).isEmpty());

    // "brd-1" is Bread's code exactly (any case) and part of the cheese wheel's.
    const QList<rs::Customer> exact = kbtest::wait(rs::CustomerApi::getUserSuggestion("BRD-1"));
    ASSERT_EQ(exact.size(), 1);
    EXPECT_EQ(exact.first().name, "Bread");
    EXPECT_EQ(exact.first().price, "5.00");
    EXPECT_EQ(exact.first().varId, "121");
    EXPECT_TRUE(rs::CustomerApi::singleHit());

    // A part of one name is listed only: nobody chose it yet.
    const QList<rs::Customer> part = kbtest::wait(rs::CustomerApi::getUserSuggestion("urg"));
    ASSERT_EQ(part.size(), 1);
    EXPECT_EQ(part.first().name, "Burger");
    EXPECT_FALSE(rs::CustomerApi::singleHit());

    // Modifier products never come up.
    EXPECT_TRUE(kbtest::wait(rs::CustomerApi::getUserSuggestion("Toppings")).isEmpty());
}

TEST_F(Selection, IndexedQueryGivesTheSameRowsInTheSameOrder)
{
    ASSERT_TRUE(kbtest::wait(rs::CustomerApi::ensureIndex()));
    // A rename after the index was made is followed by its triggers.
    regtest::exec("UPDATE products SET name = 'Sourdough Bread' WHERE id = 12");
    for (const char* text : {"bre", "BRD", "brd-1", "ese", "zzz", "e w", "Pizza", "shirt"}) {
        const QString pattern = QStringLiteral("%") + text + QStringLiteral("%");
        LocalDB db;
        const auto plain = kbtest::wait(
            db.getDataTable(rs::CustomerApi::likeSql(), QVariantList{1, pattern, pattern}));
        const auto indexed = kbtest::wait(db.getDataTable(
            rs::CustomerApi::indexedSql(),
            QVariantList{1, QStringLiteral("\"") + text + QStringLiteral("\""), pattern, pattern}));
        ASSERT_TRUE(indexed.error.isEmpty()) << indexed.error.toStdString();
        EXPECT_EQ(indexed.value, plain.value) << text;
    }
}

TEST_F(Selection, SearchBarAddsAnExactCodeAndEmptiesTheField)
{
    ProductSearchBar bar(controller, &window);
    bar.show();
    bar.field()->setText("brd-1");
    ASSERT_TRUE(kbtest::waitUntil([&] { return storedLines().size() == 1; }));
    EXPECT_EQ(storedLines().first().productName, "Bread");
    EXPECT_TRUE(kbtest::waitUntil([&] { return bar.field()->text().isEmpty(); }));

    // A unique part of a name is only listed; a tap adds it.
    bar.field()->setText("urg");
    ASSERT_TRUE(kbtest::waitUntil([&] { return bar.model()->rowCount() == 1; }));
    EXPECT_EQ(storedLines().size(), 1);
    EXPECT_EQ(SuggestionModel::detailLine(bar.model()->suggestions().first(), "$"),
              " • $20.00");
}

TEST_F(Selection, FieldDropsAnythingButLettersDigitsAndBlanks)
{
    ProductSearchBar bar(controller, &window);
    bar.show();
    bar.field()->setFocus();
    QTest::keyClicks(bar.field(), "ju%ic;e 2");
    EXPECT_EQ(bar.field()->text(), "juice 2");
}

TEST_F(Selection, VariableSuggestionIsNamedWithItsShortSize)
{
    rs::Customer shirt;
    shirt.id = "14";
    shirt.name = "T-shirt";
    shirt.categoryId = "3";
    shirt.varId = "143";
    bool cleared = false;
    auto add = register_selection::addToCardSearch(controller, &window, shirt,
                                                   [&cleared] { cleared = true; });
    SelectVariation* picker = waitForChild<SelectVariation>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(cleared); // emptied before the pick
    VariationCard* large = nullptr;
    QStringList titles;
    for (VariationCard* card : picker->cards()) {
        titles << card->title();
        if (card->title() == "Large") {
            large = card;
        }
    }
    ASSERT_NE(large, nullptr) << titles.join(',').toStdString();
    QTest::mouseClick(large, Qt::LeftButton);
    kbtest::clock().advance(std::chrono::milliseconds(250)); // the picker closes after 200 ms
    kbtest::wait(std::move(add));
    const QList<CartLine> lines = storedLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().productName, "T-shirt L");
}

TEST_F(Selection, ScannedCodeEntersTheCanonicalCart)
{
    loadCatalogue(controller);
    // The demo barcode's product is not in this till's catalogue: a line at the answer's price.
    EXPECT_TRUE(kbtest::wait(register_selection::addScannedCode(controller, &window,
                                                               "4006381333931")));
    QList<CartLine> lines = storedLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().productName, "Butter Croissant");
    EXPECT_EQ(lines.first().taxType, "inclusive");
    EXPECT_EQ(lines.first().taxId, 0);
    // It survives a reload of the cart.
    CartRuntime::clearCurrentState();
    EXPECT_EQ(storedLines().size(), 1);
    const auto sent = backend.exchanges("product");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().query, "sku=4006381333931");

    // An unknown code adds nothing.
    EXPECT_FALSE(kbtest::wait(register_selection::addScannedCode(controller, &window, "a&b")));
    EXPECT_TRUE(backend.exchanges("product").last().query.contains("a%26b"));
}

TEST_F(Selection, DismissedScannerSendsNoRequest)
{
    auto scan = register_selection::scanQR(controller, &window);
    BarcodeScannerDialog* dialog = waitForChild<BarcodeScannerDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    kbtest::wait(std::move(scan));
    EXPECT_TRUE(backend.exchanges("product").isEmpty());
}

class Weighing : public Selection {
protected:
    void SetUp() override
    {
        Selection::SetUp();
        regtest::saveCart({regtest::cartLine(1, "Cheese wheel", 12, 1)});
        ScaleService::instance().setConnected(true);
    }
};

TEST_F(Weighing, SettledWeightBecomesTheQuantity)
{
    ScaleService& scale = ScaleService::instance();
    scale.publish({0.4567, ScaleUnit::kilogram, ScaleStability::stable});
    auto weigh = register_selection::applyScaleWeight(controller, &window, 1);
    scale.publish({0.4567, ScaleUnit::kilogram, ScaleStability::stable});
    EXPECT_TRUE(kbtest::wait(std::move(weigh)));
    EXPECT_DOUBLE_EQ(storedLines().first().quantity, 0.4567);
    EXPECT_EQ(toastText(), "0.4567 kg from scale");
}

TEST_F(Weighing, StableZeroAsksForTheItem)
{
    ScaleService& scale = ScaleService::instance();
    scale.publish({0, ScaleUnit::kilogram, ScaleStability::stableZero});
    auto weigh = register_selection::applyScaleWeight(controller, &window, 1);
    scale.publish({0, ScaleUnit::kilogram, ScaleStability::stableZero});
    EXPECT_FALSE(kbtest::wait(std::move(weigh)));
    EXPECT_EQ(toastText(), "Put the item on the scale, or enter the weight.");
    EXPECT_DOUBLE_EQ(storedLines().first().quantity, 1);
}

TEST_F(Weighing, NoScaleGivesNothingAtOnce)
{
    ScaleService::instance().setConnected(false);
    EXPECT_FALSE(kbtest::wait(register_selection::applyScaleWeight(controller, &window, 1)));
    EXPECT_EQ(toastText(), "Scale not settled — enter the weight.");
}

} // namespace
