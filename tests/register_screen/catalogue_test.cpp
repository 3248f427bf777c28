// The register's catalogue on the shared register fixture: the rail's categories under the POS
// menus, the products of a category, the business's currency and rounding step, overlapping
// loads and the quick-service long press.

#include "harness.h"
#include "platform/preference_store.h"
#include "register_support.h"
#include "tab/register_seams.h"

#include <gtest/gtest.h>

namespace {

using regtest::RegisterTest;
using regtest::addMenu;
using regtest::categoryNames;
using regtest::exec;
using regtest::names;

// The rail in query order. The ids run from 1 to 4 in the same order, so index 2 is Bakery with id
// 3. Selections below take the index, whereas menus and SQL take the id.
const QStringList kAll{"Burgers", "Iced Coffee", "Bakery", "Pizza"};

TEST_F(RegisterTest, RailShowsTheLiveTopLevelCategoriesOfThisBusiness)
{
    auto c = shownController();
    loadCatalogue(c);
    const RegisterState& s = c->state();
    // Hidden, deleted as SQL NULL, a sub-category and another business's stay off.
    EXPECT_EQ(categoryNames(s), kAll);
    // Loading also fills the grid with the first category's products, without any selection being
    // made.
    EXPECT_EQ(names(s.products), QStringList{"Burger"});
    EXPECT_EQ(s.currencySymbol, "$");
    EXPECT_EQ(s.amountRoundingMethod, "0.05");
    EXPECT_EQ(kbtest::prefs().getString("currency_symbol"), "$");
    EXPECT_FALSE(s.isLoading);
    EXPECT_TRUE(s.posMenus.isEmpty());
}

TEST_F(RegisterTest, OneMenuGivesNoChipsAndEveryCategory)
{
    // The arguments after the name are the default flag, the sort order and the linked category
    // ids. This menu links just category 1, yet all four stay on the rail, because a single menu
    // does not filter.
    addMenu(1, "Lunch", 1, 0, {1});
    auto c = shownController();
    loadCatalogue(c);
    EXPECT_TRUE(c->state().posMenus.isEmpty());
    EXPECT_FALSE(c->state().activeMenuId);
    EXPECT_EQ(categoryNames(c->state()), kAll);
}

TEST_F(RegisterTest, TwoMenusWithoutADefaultStartOnTheFirstBySortOrder)
{
    addMenu(1, "Late", 0, 5, {4});
    addMenu(2, "Early", 0, 1, {2, 3});
    auto c = shownController();
    loadCatalogue(c);
    // A reference into the live state, so the checks after switchMenu and the reset read the new
    // values through it.
    const RegisterState& s = c->state();
    ASSERT_EQ(s.posMenus.size(), 2);
    // Menu 2 was added second but sorts at 1 against 5, and neither menu is marked as default.
    EXPECT_EQ(s.activeMenuId, 2);
    EXPECT_EQ(s.menuCategoryIds, (QList<qint64>{2, 3}));
    // The query's order stands, not the menu's.
    EXPECT_EQ(categoryNames(s), (QStringList{"Iced Coffee", "Bakery"}));
    EXPECT_EQ(names(s.products), QStringList{"Juice"});

    // Takes the menu's id, not its place in posMenus: id 1 is "Late", which links Pizza alone.
    kbtest::wait(c->switchMenu(1));
    EXPECT_EQ(categoryNames(s), QStringList{"Pizza"});
    // The index counts within the filtered rail, so Pizza is 0 here and 3 in the full list.
    EXPECT_EQ(s.selectedCategoryIndex, 0);
    EXPECT_EQ(names(s.products), QStringList{"Pizza"});

    c->resetToDefaultMenu();
    // The reset is not awaited here, so the test polls for the rail and the grid together;
    // checking the rail alone could read the grid too early.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return categoryNames(s) == QStringList{"Iced Coffee", "Bakery"} &&
               names(s.products) == QStringList{"Juice"};
    }));
    EXPECT_EQ(s.activeMenuId, 2);
}

TEST_F(RegisterTest, TheDefaultMenuWinsAndAMenuWithoutLinksShowsEverything)
{
    addMenu(1, "First", 0, 0, {1});
    // The default flag beats the sort order, 3 against 0. No linked categories means no filter,
    // not an empty rail.
    addMenu(2, "Empty default", 1, 3, {});
    auto c = shownController();
    loadCatalogue(c);
    EXPECT_EQ(c->state().activeMenuId, 2);
    EXPECT_TRUE(c->state().menuCategoryIds.isEmpty());
    EXPECT_EQ(categoryNames(c->state()), kAll);
}

TEST_F(RegisterTest, AMenuDeletedAsSqlNullStillCounts)
{
    addMenu(1, "First", 1, 0, {1});
    addMenu(2, "Null deleted", 0, 1, {2}, QStringLiteral("NULL"));
    // A real date takes the menu out, while SQL NULL leaves it in. Two menus remain, enough for
    // the chips to appear.
    addMenu(3, "Gone", 0, 2, {3}, QStringLiteral("'2024-01-01 00:00:00'"));
    auto c = shownController();
    loadCatalogue(c);
    ASSERT_EQ(c->state().posMenus.size(), 2);
    EXPECT_EQ(c->state().posMenus.at(1).value("name"), "Null deleted");
}

TEST_F(RegisterTest, ProductsForSaleOnly)
{
    // SQL NULL hides a product just as 1 does: neither Cheese wheel nor Miscellaneous is among the
    // names expected below.
    exec("UPDATE products SET not_for_selling = NULL WHERE id = 13");      // Cheese wheel
    exec("UPDATE products SET not_for_selling = 1 WHERE id = 15");         // Miscellaneous
    exec("INSERT INTO products (id, business_id, name, category_id, tax, not_for_selling) VALUES "
         "(40, 1, 'No variation row', 3, 0, 0), (41, 1, 'Only deleted', 3, 0, 0)");
    // Having a variation is not enough to be shown. The one of product 40 refers to
    // product_variation_id 9999, and the only one of product 41 carries a deletion date.
    exec("INSERT INTO variations (id, name, product_id, product_variation_id, default_sell_price, "
         "deleted_at) VALUES (401, 'DUMMY', 40, 9999, 1, 'null'), "
         "(411, 'DUMMY', 41, 1210, 1, '2024-01-01')");
    auto c = shownController();
    loadCatalogue(c);
    kbtest::wait(c->handleCategorySelection(2));
    QStringList shown = names(c->state().products);
    // Sorted because this test is about which products appear, not about their order.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Bread", "T-shirt"}));
    const product& bread = c->state().products.at(names(c->state().products).indexOf("Bread"));
    EXPECT_TRUE(bread.imageUrl.endsWith("uploads/bread.png")) << bread.imageUrl.toStdString();
}

TEST_F(RegisterTest, ARowThatIsNoProductIsSkippedAndTheLoadEnds)
{
    // A tax that is not a number makes the row unreadable. Only that row is skipped, with a log
    // entry; T-shirt from the same category still loads and the loading mark is cleared.
    exec("UPDATE products SET tax = 'seven' WHERE id = 12");
    auto c = shownController();
    loadCatalogue(c);
    kbtest::wait(c->handleCategorySelection(2));
    EXPECT_FALSE(names(c->state().products).contains("Bread"));
    EXPECT_TRUE(names(c->state().products).contains("T-shirt"));
    EXPECT_TRUE(kbtest::loggedContaining("skipped a product row"));
    EXPECT_FALSE(c->state().isLoading);
}

TEST_F(RegisterTest, RefreshKeepsTheSelectionAndShrinkingShowsTheLastCategory)
{
    auto c = shownController();
    loadCatalogue(c);
    kbtest::wait(c->handleCategorySelection(3));
    kbtest::wait(c->fetch());
    EXPECT_EQ(c->state().selectedCategoryIndex, 3);
    EXPECT_EQ(names(c->state().products), QStringList{"Pizza"});

    // Two categories remain, so index 3 now points past the end. The index is left alone, and the
    // grid falls back to the last category, Iced Coffee, with Juice.
    exec("UPDATE categories SET hide_in_pos = 1 WHERE id IN (3, 4)");
    kbtest::wait(c->fetch());
    EXPECT_EQ(c->state().categories.size(), 2);
    EXPECT_EQ(c->state().selectedCategoryIndex, 3); // no tile is marked
    EXPECT_EQ(names(c->state().products), QStringList{"Juice"});
}

TEST_F(RegisterTest, FetchWithNoCategoryEmptiesTheGrid)
{
    auto c = shownController();
    loadCatalogue(c);
    ASSERT_FALSE(c->state().products.isEmpty());
    // With no category left the old products must go too, or Burger would stay on a grid without a
    // rail. The business data is still read.
    exec("UPDATE categories SET hide_in_pos = 1");
    kbtest::wait(c->fetch());
    EXPECT_TRUE(c->state().categories.isEmpty());
    EXPECT_TRUE(c->state().products.isEmpty());
    EXPECT_EQ(c->state().currencySymbol, "$");
}

TEST_F(RegisterTest, TwoQuickSelectionsEndOnTheSecond)
{
    auto c = shownController();
    loadCatalogue(c);
    auto first = c->handleCategorySelection(2);  // Bakery: four products
    // Started while the first selection may still be loading. The second is awaited first, so a
    // late result of the first would show in the checks if it were allowed to replace Pizza.
    auto second = c->handleCategorySelection(3); // Pizza
    kbtest::wait(std::move(second));
    kbtest::wait(std::move(first));
    EXPECT_EQ(c->state().selectedCategoryIndex, 3);
    EXPECT_EQ(names(c->state().products), QStringList{"Pizza"});
}

TEST_F(RegisterTest, RoundingStepDefaultsAndTheMissingBusiness)
{
    // Settings without a rounding entry give "0", whereas settings that are NULL give an empty
    // text.
    exec("UPDATE business SET pos_settings = '{}' WHERE id = 1");
    auto c = shownController();
    loadCatalogue(c);
    EXPECT_EQ(c->state().amountRoundingMethod, "0");
    exec("UPDATE business SET pos_settings = NULL WHERE id = 1");
    kbtest::wait(c->fetch());
    EXPECT_EQ(c->state().amountRoundingMethod, "");
    // An inactive business is not found, so the fetch leaves the symbol in the state as it was,
    // here the marker "kept".
    exec("UPDATE business SET is_active = 0 WHERE id = 1");
    c->state().currencySymbol = "kept";
    kbtest::wait(c->fetch());
    EXPECT_EQ(c->state().currencySymbol, "kept");
}

TEST_F(RegisterTest, LongPressEditsTheCategoryStyleInQuickServiceOnly)
{
    // The font size 'x' is no number and reaches the dialog as 0.
    exec("UPDATE categories SET color = '#1565C0', font_color = 'white', btn_font_size = 'x', "
         "is_bold = 1, sorting = 'price_high', qsr_columns = 3 WHERE id = 2");
    std::optional<register_seams::CategoryStyleRequest> asked;
    // Empty stands for Cancel; a map stands for saved choices. The hooks below refer to these
    // locals, so they must not run after this test has ended.
    std::optional<QVariantMap> answer;
    QStringList calls;
    register_seams::Hooks& h = register_seams::hooks();
    h.presentCategoryStyle = [&](QWidget*, register_seams::CategoryStyleRequest r)
        -> QCoro::Task<std::optional<QVariantMap>> {
        asked = r;
        co_return answer;
    };
    h.saveQsrCategorySettings = [&](register_seams::Controller, QString id,
                                    QVariantMap v) -> QCoro::Task<void> {
        calls << "save " + id + " " + v.value("color").toString() + " " +
                     v.value("sorting").toString() + " " + v.value("sort_order").toString();
        co_return;
    };
    h.enterQsrDragMode = [&](register_seams::Controller, int index) -> QCoro::Task<void> {
        calls << QStringLiteral("drag %1").arg(index);
        co_return;
    };
    auto c = shownController();
    loadCatalogue(c);
    // Index 1 is Iced Coffee with id 2, and 15 is passed on to the dialog as the automatic label
    // size.
    kbtest::wait(c->longPressCategory(nullptr, 1, 15));
    EXPECT_FALSE(asked); // classic layout

    c->state().isQsrMode = true;
    kbtest::wait(c->longPressCategory(nullptr, 1, 15));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->label, "Iced Coffee");
    EXPECT_EQ(asked->color, "#1565C0");
    EXPECT_EQ(asked->fontColor, "white");
    EXPECT_EQ(asked->fontSize, 0);
    EXPECT_TRUE(asked->bold);
    EXPECT_EQ(asked->qsrColumns, 3);
    EXPECT_EQ(asked->autoLabelSize, 15);
    EXPECT_TRUE(calls.isEmpty()); // Cancel saves nothing

    answer = QVariantMap{{"color", "#00AA00"}, {"font_color", ""}, {"font_size", 14},
                         {"is_bold", false}, {"enable_drag", true}};
    kbtest::wait(c->longPressCategory(nullptr, 1, 15));
    // The save comes before the drag and takes the category id, while the drag takes the rail
    // index. The answer has no sorting, which leaves the gap between the two spaces.
    EXPECT_EQ(calls, (QStringList{"save 2 #00AA00  0", "drag 1"}));
}

} // namespace
