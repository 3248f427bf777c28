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
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;
namespace rs = register_search;

// The cart as the cart service reports it, not as a widget shows it. A test that wants more than
// the state held in memory clears CartRuntime's current state first, as the scanned code test
// does.
QList<CartLine> storedLines()
{
    return kbtest::wait(CartRuntime::service().loadState()).lines;
}

// Gives the position in the products now shown, which is what handleProductSelection takes, and
// not the product's id. The match is exact and case counts; the first of several wins, and -1
// means the name is not in the open category.
int gridIndexOf(const RegisterState& s, const QString& name)
{
    for (int i = 0; i < s.products.size(); ++i) {
        if (s.products.at(i).name == name) {
            return i;
        }
    }
    return -1;
}

// The letter is the first one after trimming, in upper case: " small " gives S and "xl" gives X. A
// name that stands for no variation gives nothing in any case, and "my default" shows that the
// word also counts inside a longer name.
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

// Adds codes to the base catalogue. Bread's BRD-1 is also the start of product 13's brd-10, in the
// other case, so a search for it has to tell an exact code from one that merely contains it.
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
    // The names differ in just what decides the road: "Miscellaneous Food" must open the dialog,
    // while "Misc" is too short and "miscellaneous item" has a small m, so both go straight into
    // the cart.
    regtest::exec("INSERT INTO products (id, business_id, name, type, category_id, tax, tax_type, "
                  "not_for_selling) VALUES (40, 1, 'Miscellaneous Food', 'single', 3, 0, "
                  "'exclusive', 0), (41, 1, 'Misc', 'single', 3, 0, 'exclusive', 0), (42, 1, "
                  "'miscellaneous item', 'single', 3, 0, 'exclusive', 0)");
    regtest::exec("INSERT INTO variations (id, name, product_id, product_variation_id, "
                  "default_sell_price, sell_price_inc_tax, deleted_at) VALUES (401, 'DUMMY', 40, "
                  "1510, 0, 0, 'null'), (411, 'DUMMY', 41, 1510, 3, 3, 'null'), (421, 'DUMMY', 42, "
                  "1510, 4, 4, 'null')");
    // The rows went in behind the controller's back, so the catalogue is loaded again. Bakery is
    // category 3 but stands at index 2 on the rail.
    loadCatalogue(controller);
    kbtest::wait(controller->handleCategorySelection(2)); // Bakery
    // A reference and not a copy, so later lookups follow the controller's current products.
    const RegisterState& s = controller->state();
    ASSERT_GE(gridIndexOf(s, "Misc"), 0);

    for (const char* direct : {"Misc", "miscellaneous item"}) {
        kbtest::wait(register_selection::handleProductSelection(controller, &window,
                                                                gridIndexOf(s, direct)));
        EXPECT_EQ(window.findChild<MiscProduct*>(), nullptr) << direct;
    }
    EXPECT_EQ(storedLines().size(), 2);

    for (const char* open : {"Miscellaneous Food", "Miscellaneous"}) {
        // The task is kept and not awaited yet: it ends only when the dialog is closed, so waiting
        // here would block the test before it could press anything.
        auto tap = register_selection::handleProductSelection(controller, &window,
                                                              gridIndexOf(s, open));
        MiscProduct* dialog = waitForChild<MiscProduct>();
        ASSERT_NE(dialog, nullptr) << open;
        // Cancel adds nothing at a price nobody confirmed.
        ModalRoute::of(dialog)->pop();
        kbtest::wait(std::move(tap));
        // Lets the closing of this dialog run its course before the next round looks for a new
        // one.
        kbtest::processEvents();
    }
    // Still the two lines added directly; both cancelled dialogs left the cart alone.
    EXPECT_EQ(storedLines().size(), 2);
}

TEST_F(Selection, SuggestionsNeedThreeCharactersAndPreferAnExactCode)
{
    // Two characters are under the minimum, so no road is taken and the page comes back empty.
    const rs::SuggestionPage tooShort = kbtest::wait(rs::CustomerApi::getUserSuggestion("br"));
    EXPECT_TRUE(tooShort.rows.isEmpty());
    EXPECT_EQ(tooShort.road, rs::SearchRoad::None);

    // "brd-1" is Bread's code exactly (any case) and part of the cheese wheel's.
    const rs::SuggestionPage exact = kbtest::wait(rs::CustomerApi::getUserSuggestion("BRD-1"));
    // One row, although brd-10 contains the text too: an exact code shuts out the partial matches.
    ASSERT_EQ(exact.rows.size(), 1);
    EXPECT_EQ(exact.road, rs::SearchRoad::Exact);
    EXPECT_EQ(exact.rows.first().name, "Bread");
    EXPECT_EQ(exact.rows.first().price, "5.00");
    EXPECT_EQ(exact.rows.first().varId, "121");
    // singleHit() takes no argument and speaks of the latest search, so it has to be read before
    // the next one is made.
    EXPECT_TRUE(rs::CustomerApi::singleHit());

    // A part of one name is listed only: nobody chose it yet.
    const rs::SuggestionPage part = kbtest::wait(rs::CustomerApi::getUserSuggestion("urg"));
    ASSERT_EQ(part.rows.size(), 1);
    EXPECT_EQ(part.rows.first().name, "Burger");
    // One row is not enough for a single hit; it takes an exact code. The search bar relies on
    // this to add the one and merely list the other.
    EXPECT_FALSE(rs::CustomerApi::singleHit());

    // Modifier products never come up.
    EXPECT_TRUE(kbtest::wait(rs::CustomerApi::getUserSuggestion("Toppings")).rows.isEmpty());
}

// A catalogue where texts match many products: names repeated under other ids, a product with no
// name found by its code, stock rows and several variations, products that must never come up
// (no variation, a modifier, another business), and names holding a quote and a percent sign.
class SuggestionPages : public Selection {
protected:
    void SetUp() override
    {
        Selection::SetUp();
        // Products 101 to 114 share five names, since i % 5 runs from 0 to 4, so paging must keep
        // equal names apart by something else. The codes run from LT1 to LT14, which makes "lt1"
        // one exact code and a part of LT10 to LT14.
        regtest::exec("INSERT INTO products (id, business_id, name, sku, type, category_id) "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 14) "
                      "SELECT 100 + i, 1, 'Lemon tart ' || (i % 5), 'LT' || i, 'single', 3 FROM n");
        // Variation ids are ten times the product's and prices a tenth of its id, so product 103
        // has variation 1030 at 10.3. No two tarts have the same price, and a mixed-up row shows.
        regtest::exec("INSERT INTO variations (id, name, product_id, default_sell_price, "
                      "deleted_at) SELECT id * 10, 'DUMMY', id, id / 10.0, 'null' FROM products "
                      "WHERE id BETWEEN 101 AND 114");
        // Product 123 holds "lem" in its name and in its code and must still be listed once.
        // Number 124 gets no variation below, which is what keeps it out of every list.
        regtest::exec("INSERT INTO products (id, business_id, name, sku, type, category_id) VALUES "
                      "(120, 1, NULL, 'LEMX-9', 'single', 3), "
                      "(121, 1, 'Lemonade', 'LEM-2', 'single', 2), "
                      "(122, 1, 'lemon curd', NULL, 'single', 3), "
                      "(123, 1, 'Lemon pie', 'nolem', 'single', 3), "
                      "(124, 1, 'Lemon nothing sold', 'LNS', 'single', 3), "
                      "(125, 1, 'Lemon slice', 'LSM', 'modifier', 0), "
                      "(126, 2, 'Lemon elsewhere', 'LEL', 'single', 1), "
                      "(127, 1, 'Big \"Lem\" 50% off', 'Q50', 'single', 3), "
                      "(128, 1, 'Bulk item', 12345, 'single', 3)");
        // Product 121 is the one with two variations, Small and Large.
        regtest::exec("INSERT INTO variations (id, name, product_id, default_sell_price, "
                      "deleted_at) VALUES (1200, 'DUMMY', 120, 2, 'null'), "
                      "(1210, 'Small', 121, 3, 'null'), (1211, 'Large', 121, 4, 'null'), "
                      "(1220, 'DUMMY', 122, 6, 'null'), (1230, 'DUMMY', 123, 7, 'null'), "
                      "(1250, 'DUMMY', 125, 1, 'null'), (1260, 'DUMMY', 126, 1, 'null'), "
                      "(1270, 'DUMMY', 127, 8, 'null'), (1280, 'DUMMY', 128, 9, 'null')");
        // Covers a variation stocked at two locations, a fractional quantity and a quantity that
        // is null.
        regtest::exec("INSERT INTO variation_location_details (product_id, variation_id, "
                      "location_id, qty_available) VALUES (121, 1211, 1, '7'), "
                      "(121, 1211, 2, '9'), (103, 1030, 1, '2.5'), (122, 1220, 1, NULL)");
    }

    // Joins every field the comparison needs into one text, so two rows with the same name but
    // another id, price or stock count as different.
    static QString line(const rs::Customer& c)
    {
        return QStringList{c.name, c.qty, c.sku, c.price, c.categoryId, c.id, c.varId}.join('|');
    }

    // The whole list of the containment query for a text, as the search picks it.
    static QStringList wholeList(const QString& text)
    {
        // Mirrors the search's own minimum length, so a text that is too short expects an empty
        // list on every road.
        if (text.size() < rs::CustomerApi::kMinimumLength) {
            return {};
        }
        // The text goes in unescaped, so a % or _ in it still works as a wildcard and the query
        // may return too much. pick() then settles which rows really belong.
        const QString pattern = QStringLiteral("%") + text + QStringLiteral("%");
        LocalDB db;
        const auto rows = kbtest::wait(
            db.getDataTable(rs::CustomerApi::likeSql(), QVariantList{1, pattern, pattern}));
        EXPECT_TRUE(rows.error.isEmpty()) << rows.error.toStdString();
        QStringList out;
        for (const rs::Customer& c : rs::CustomerApi::pick(rows.value, text)) {
            out << line(c);
        }
        return out;
    }

    // Every page of a text by one road, checked against the whole list's slices; the road each
    // page reported.
    static QList<rs::SearchRoad> pageThrough(const QString& text, int pageSize, rs::SearchRoad road)
    {
        // The reference is read once, before any page, and each page is compared with its own
        // slice of it.
        const QStringList whole = wholeList(text);
        QList<rs::SearchRoad> roads;
        rs::SuggestionCursor at;
        at.text = text;
        // The offset is used only to cut the expected slice; the search itself finds its place by
        // the cursor that the previous page handed back.
        for (int first = 0;; first += pageSize) {
            const rs::SuggestionPage page =
                kbtest::wait(rs::CustomerApi::fetchPage(at, pageSize, road));
            EXPECT_TRUE(page.error.isEmpty()) << page.error.toStdString();
            roads << page.road;
            QStringList got;
            for (const rs::Customer& c : page.rows) {
                got << line(c);
            }
            // Past the end this is an empty list, which is what a text without matches expects of
            // its first and only page.
            const QStringList expected = whole.mid(first, pageSize);
            EXPECT_EQ(got.join('\n').toStdString(), expected.join('\n').toStdString())
                << text.toStdString() << " from " << first << " by "
                                     << rs::roadName(road).toStdString();
            // The flag must be exact at the border: with 6 rows by 3 the second page already says
            // there is no more, since 3 + 3 is not under 6, and no empty third page follows.
            EXPECT_EQ(page.more, first + pageSize < whole.size()) << text.toStdString();
            // A wrong page ends the walk, as later ones would only repeat the failure. The count
            // stops a cursor that does not advance: at most 21 pages are read, or 63 rows at 3 a
            // page.
            if (!page.more || got != expected || roads.size() > 20) {
                break;
            }
            at = page.next;
        }
        return roads;
    }
};

TEST_F(SuggestionPages, EveryRoadGivesTheWholeListsRowsPageByPage)
{
    // The index has to exist before the rename below, or the new name would be picked up when the
    // index is filled and its triggers would go untested.
    ASSERT_TRUE(kbtest::wait(rs::CustomerApi::ensureIndex()));
    // A rename after the index was made is followed by its triggers.
    regtest::exec("UPDATE products SET name = 'Sourdough Lemon Bread' WHERE id = 12");
    const struct {
        const char* text;
        rs::SearchRoad chosen; // the road the first page takes when none is forced
    } cases[] = {
        {"lem", rs::SearchRoad::Indexed},      // many pages; a nameless product found by code
        {"LEMON TART", rs::SearchRoad::Indexed},
        {"brd-1", rs::SearchRoad::Exact},      // Bread's code in another case, inside brd-10
        {"lt1", rs::SearchRoad::Exact},        // one exact code, other codes containing it
        {"urg", rs::SearchRoad::Indexed},      // exactly one match
        {"br", rs::SearchRoad::None},          // under three characters
        {"zzz", rs::SearchRoad::Indexed},      // nothing
        {"\"Lem\"", rs::SearchRoad::Indexed},  // quotes
        {"50% off", rs::SearchRoad::Indexed},  // a percent sign, taken as itself
        {"n_t", rs::SearchRoad::Indexed},      // LIKE's _ matches "n t", the list does not
        {"on%t", rs::SearchRoad::Indexed},     // LIKE's % matches "Lemon tart", the list does not
        {"234", rs::SearchRoad::Indexed},      // a code stored as a number
        {"ough lem", rs::SearchRoad::Indexed}, // the renamed product's new name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Pages of 3 put borders inside the longer lists, where rows could be lost or repeated; 50
        // is there for long pages.
        for (const int pageSize : {3, 50}) {
            const QList<rs::SearchRoad> chosen =
                pageThrough(c.text, pageSize, rs::SearchRoad::None);
            ASSERT_FALSE(chosen.isEmpty());
            // Only the first page's road is compared with the table; the rows of all the pages are
            // checked inside pageThrough.
            EXPECT_EQ(chosen.first(), c.chosen);
            // Every text is also forced down the three general roads, and each must give the same
            // rows in the same order. For "brd-1" that means they too must leave out brd-10.
            for (const rs::SearchRoad road :
                 {rs::SearchRoad::Indexed, rs::SearchRoad::Walk, rs::SearchRoad::Plain}) {
                pageThrough(c.text, pageSize, road);
            }
        }
    }
    EXPECT_GT(wholeList("lem").size(), 6); // "lem" really spans pages of 3
    EXPECT_EQ(wholeList("ough lem").size(), 1);
}

TEST_F(SuggestionPages, AnIndexMissingProductsIsFilledAgainAtTheNextStart)
{
    ASSERT_TRUE(kbtest::wait(rs::CustomerApi::ensureIndex()));
    // Takes the row out of the index alone. The product itself is not touched, so no trigger on
    // the products table puts it back.
    regtest::exec("DELETE FROM product_search WHERE rowid = 10"); // Burger
    rs::SuggestionCursor urg;
    urg.text = "urg";
    // Forcing the indexed road shows the gap: it answers from the index as it stands and does not
    // turn to another road.
    EXPECT_TRUE(
        kbtest::wait(rs::CustomerApi::fetchPage(urg, 50, rs::SearchRoad::Indexed)).rows.isEmpty());

    rs::CustomerApi::forgetIndex(); // as at the next start
    // Finding that the table exists is not enough here: the call has to notice that a product is
    // missing and fill the index again. The same cursor is then used for a second search from the
    // start.
    ASSERT_TRUE(kbtest::wait(rs::CustomerApi::ensureIndex()));
    const rs::SuggestionPage page =
        kbtest::wait(rs::CustomerApi::fetchPage(urg, 50, rs::SearchRoad::Indexed));
    ASSERT_EQ(page.rows.size(), 1);
    EXPECT_EQ(page.rows.first().name, "Burger");
}

TEST_F(SuggestionPages, CommonTextsWalkAndWithoutTheIndexEveryTextDoes)
{
    // More trigram candidates than the index road takes.
    regtest::exec(QStringLiteral(
                      "INSERT INTO products (id, business_id, name, sku, type, category_id) "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                      "SELECT 1000 + i, 1, 'Crate ' || (i * 7919 % 1000), 'CR' || i, 'single', 3 "
                      "FROM n")
                      .arg(rs::CustomerApi::kIndexedRoadLimit + 50));
    // The lemon products end at 128, so the condition picks out the crates.
    regtest::exec("INSERT INTO variations (id, name, product_id, default_sell_price, deleted_at) "
                  "SELECT id * 10, 'DUMMY', id, 1, 'null' FROM products WHERE id > 1000");
    ASSERT_TRUE(kbtest::wait(rs::CustomerApi::ensureIndex()));
    const QList<rs::SearchRoad> crate = pageThrough("rat", 50, rs::SearchRoad::None);
    // More than 50 rows match, so a second page must follow, and the walk has to go on from a
    // cursor.
    ASSERT_GE(crate.size(), 2);
    EXPECT_EQ(crate.first(), rs::SearchRoad::Walk);
    // In the same large catalogue a rarer text still takes the index: the choice depends on the
    // number of candidates and not on the size of the table.
    EXPECT_EQ(pageThrough("lemon", 50, rs::SearchRoad::None).first(), rs::SearchRoad::Indexed);

    // A file without the trigram index walks.
    rs::CustomerApi::forgetIndex();
    regtest::exec("DROP TABLE product_search");
    EXPECT_EQ(pageThrough("lemon", 4, rs::SearchRoad::None).first(), rs::SearchRoad::Walk);
    // And one without the search's order index reads the whole list.
    regtest::exec("DROP INDEX products_search_order_idx");
    EXPECT_EQ(pageThrough("lemon", 4, rs::SearchRoad::None).first(), rs::SearchRoad::Plain);
}

// Setting the text is all it takes: the search starts by itself, and an exact code goes into the
// cart without a tap or the Enter key.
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
    // The one line is still the bread from before; listing the burger added nothing.
    EXPECT_EQ(storedLines().size(), 1);
    EXPECT_EQ(SuggestionModel::detailLine(bar.model()->suggestions().first(), "$"),
              " • $20.00");
}

TEST_F(Selection, SuggestionListAsksForTheNextPageAtItsEnd)
{
    // The numbers are padded to two digits, so the order by name is also the order by number and a
    // row's place tells its name: position 50 must hold number 51.
    regtest::exec("INSERT INTO products (id, business_id, name, sku, type, category_id) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
                  "SELECT 200 + i, 1, printf('Lime soda %02d', i), 'LS' || i, 'single', 3 FROM n");
    regtest::exec("INSERT INTO variations (id, name, product_id, default_sell_price, deleted_at) "
                  "SELECT id * 10, 'DUMMY', id, 2, 'null' FROM products WHERE id > 200");
    ProductSearchBar bar(controller, &window);
    bar.show();
    bar.field()->setText("lime");
    // The first page stops at the page size although 70 products match, and the model says that
    // more can be fetched.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return bar.model()->rowCount() == rs::CustomerApi::kPageSize; }));
    EXPECT_TRUE(bar.model()->canFetchMore({}));
    // Nothing calls fetchMore here: reaching the end of the list has to bring in the remaining
    // rows.
    bar.list()->scrollToBottom();
    ASSERT_TRUE(kbtest::waitUntil([&] { return bar.model()->rowCount() == 70; }));
    EXPECT_FALSE(bar.model()->canFetchMore({}));
    // Checks the order over the joined pages, where a repeated or skipped row would shift the
    // names after it.
    QStringList names;
    for (const rs::Customer& c : bar.model()->suggestions()) {
        names << c.name;
    }
    EXPECT_EQ(names.first(), "Lime soda 01");
    EXPECT_EQ(names.at(50), "Lime soda 51");
    EXPECT_EQ(names.last(), "Lime soda 70");
    EXPECT_TRUE(storedLines().isEmpty());

    // A next page asked for just before the text changed never reaches the list.
    bar.field()->setText("lime soda");
    // This counts on searching() being true as soon as the text is set; otherwise the wait would
    // end at once on the old list.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !bar.searching(); }));
    // A new search starts at the top of its list, with only its first page.
    EXPECT_EQ(bar.model()->rowCount(), rs::CustomerApi::kPageSize);
    EXPECT_EQ(bar.list()->verticalScrollBar()->value(), 0);
    bar.model()->fetchMore({});
    // Makes sure the page is still on its way when the text changes; had it already arrived, the
    // steps below would prove nothing.
    ASSERT_TRUE(bar.model()->fetching());
    bar.field()->setText("urg");
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return !bar.searching() && bar.model()->rowCount() == 1;
    }));
    // One more round of events gives the outdated page a chance to arrive, and the count is then
    // checked again.
    kbtest::processEvents();
    ASSERT_EQ(bar.model()->rowCount(), 1);
    EXPECT_EQ(bar.model()->suggestions().first().name, "Burger");
    EXPECT_FALSE(bar.model()->canFetchMore({}));
}

TEST_F(Selection, FieldDropsAnythingButLettersDigitsAndBlanks)
{
    ProductSearchBar bar(controller, &window);
    bar.show();
    bar.field()->setFocus();
    // The keys are typed one by one because the filter acts on typing. Text put in with setText
    // keeps its other characters, as the hyphen of "brd-1" in the search bar test shows.
    QTest::keyClicks(bar.field(), "ju%ic;e 2");
    EXPECT_EQ(bar.field()->text(), "juice 2");
}

TEST_F(Selection, VariableSuggestionIsNamedWithItsShortSize)
{
    // A suggestion made by hand, with only the fields the call needs here. Product 14 comes in
    // several sizes, so the picker opens even though the suggestion names a variation.
    rs::Customer shirt;
    shirt.id = "14";
    shirt.name = "T-shirt";
    shirt.categoryId = "3";
    shirt.varId = "143";
    bool cleared = false;
    // Left running, as it finishes only after a size is picked and the picker has closed.
    auto add = register_selection::addToCardSearch(controller, &window, shirt,
                                                   [&cleared] { cleared = true; });
    SelectVariation* picker = waitForChild<SelectVariation>();
    ASSERT_NE(picker, nullptr);
    // The callback has run while the picker is still open, so the field is emptied whether or not
    // a size is chosen.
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
    // The test's clock is a fake one that has to be moved by hand; without this step the wait
    // below would be left hanging on the picker's closing.
    kbtest::clock().advance(std::chrono::milliseconds(250)); // the picker closes after 200 ms
    kbtest::wait(std::move(add));
    const QList<CartLine> lines = storedLines();
    ASSERT_EQ(lines.size(), 1);
    // "Large" is shortened to L, by the same rule as in the abbreviation test, and put after the
    // product's name.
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
    // One scan makes one request, with the code as its sku.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().query, "sku=4006381333931");

    // An unknown code adds nothing.
    EXPECT_FALSE(kbtest::wait(register_selection::addScannedCode(controller, &window, "a&b")));
    // The ampersand must be encoded. Sent as it is, it would end the sku at "a" and begin a second
    // parameter.
    EXPECT_TRUE(backend.exchanges("product").last().query.contains("a%26b"));
}

TEST_F(Selection, DismissedScannerSendsNoRequest)
{
    // The scan is still waiting for a code while the dialog is pressed, and it is awaited only
    // once Cancel has given it an end.
    auto scan = register_selection::scanQR(controller, &window);
    BarcodeScannerDialog* dialog = waitForChild<BarcodeScannerDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    kbtest::wait(std::move(scan));
    EXPECT_TRUE(backend.exchanges("product").isEmpty());
}

// The cart holds a single line with serial 1 and quantity 1, so a quantity other than 1 afterwards
// can only have come from the scale.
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
    scale.publish({0.4567, ScaleUnit::kilogram, ScaleStability::stable, {}, {}});
    auto weigh = register_selection::applyScaleWeight(controller, &window, 1);
    // The same stable reading is published before the call and again once it has begun, so the
    // weighing also gets one that arrives after its start.
    scale.publish({0.4567, ScaleUnit::kilogram, ScaleStability::stable, {}, {}});
    EXPECT_TRUE(kbtest::wait(std::move(weigh)));
    // The weight is taken with all four decimals, and the message shows it unrounded.
    EXPECT_DOUBLE_EQ(storedLines().first().quantity, 0.4567);
    EXPECT_EQ(toastText(), "0.4567 kg from scale");
}

TEST_F(Weighing, StableZeroAsksForTheItem)
{
    ScaleService& scale = ScaleService::instance();
    // A stable zero is a settled reading but not a weight. The call reports failure, the line
    // keeps its quantity of 1, and the message differs from the one for a scale that has not
    // settled.
    scale.publish({0, ScaleUnit::kilogram, ScaleStability::stableZero, {}, {}});
    auto weigh = register_selection::applyScaleWeight(controller, &window, 1);
    scale.publish({0, ScaleUnit::kilogram, ScaleStability::stableZero, {}, {}});
    EXPECT_FALSE(kbtest::wait(std::move(weigh)));
    EXPECT_EQ(toastText(), "Put the item on the scale, or enter the weight.");
    EXPECT_DOUBLE_EQ(storedLines().first().quantity, 1);
}

TEST_F(Weighing, NoScaleGivesNothingAtOnce)
{
    // Undoes the fixture's connection. No reading is published and no clock is moved, so the
    // answer has to come without waiting for either.
    ScaleService::instance().setConnected(false);
    EXPECT_FALSE(kbtest::wait(register_selection::applyScaleWeight(controller, &window, 1)));
    EXPECT_EQ(toastText(), "Scale not settled — enter the weight.");
}

} // namespace
