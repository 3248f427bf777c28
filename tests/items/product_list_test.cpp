// The product list: which variation names show, the quantity a row shows and its colour before
// and after the stock service's full poll and at FBA, the search, facets and inactive switch,
// the on-hand figure of making a product inactive, and the refresh and duplicate outcomes.
#include "items_fixture.h"
#include "retail/inventory/catalogue_filters.h"
#include "retail/inventory/product_list_screen.h"
#include "retail/retail_workspace.h"
#include "retail/services/retail_stock_service.h"
#include "retail/widgets/r_data_table_view.h"

#include <QLineEdit>

namespace {

using itemstest::exec;

_CatalogRow row(QVariantMap m)
{
    return _CatalogRow(std::move(m));
}

TEST(ProductListNames, TheOnlyUnnamedVariationShowsTheProductAlone)
{
    // The left side is the name as stored, the right side what a row may show. Placeholder names
    // are hidden whatever their case, as are blank and null ones, while a real name keeps even its
    // outer blanks.
    const struct {
        QVariant stored;
        QString shown;
    } cases[] = {
        {"Default", ""}, {"default/dummy", ""}, {"No Variation", ""}, {"none", ""},
        {"", ""},        {"   ", ""},           {QVariant(), ""},     {"NULL", ""},
        {"DUMMY", ""},   {"Default Size", ""},  {"Large", "Large"},   {" Red ", " Red "},
    };
    QList<_CatalogRow> rows;
    for (const auto& c : cases) {
        // A hidden variation leaves the product name alone, a real one is joined with a dash:
        // "Latte" for DUMMY, "Latte — Large" for Large.
        const _CatalogRow r = row({{"name", "Latte"}, {"var_name", c.stored}});
        EXPECT_EQ(r.varName(), c.shown) << c.stored.toString().toStdString();
        EXPECT_EQ(r.displayName(), c.shown.isEmpty() ? QStringLiteral("Latte")
                                                     : QStringLiteral("Latte — ") + c.shown)
            << c.stored.toString().toStdString();
        rows << r;
    }
    ProductListFilter filter;
    filter.setRows(rows);
    // Only the named variations are Variant options, trimmed and once each.
    EXPECT_EQ(filter.distinct("variant"), (QStringList{"Large", "Red"}));
}

// The stock service's figures for the tests: none (not known yet) unless given.
struct FakeStock {
    // Keyed by variation id, then location id.
    QHash<QPair<qint64, qint64>, double> qty;
    // The figures are copied into the lookup, so a stock object made earlier does not change when
    // a test edits qty later. chosen is the location picked in the list, here is the till's own,
    // and fba may be null.
    ProductListStock at(qint64 chosen, qint64 here, const QMap<qint64, qint64>* fba = nullptr) const
    {
        const auto copy = qty;
        return ProductListStock(
            [copy](qint64 v, qint64 l) -> std::optional<double> {
                // A missing pair means the figure is not known yet, which must stay distinct from
                // a known 0: the first falls back to the local copy, the second is shown as live.
                const auto it = copy.constFind({v, l});
                return it == copy.constEnd() ? std::nullopt : std::optional<double>(*it);
            },
            chosen, here, fba);
    }
};

TEST(ProductListStockCell, LocalGreyHereAndRedZeroElsewhereUntilTheServiceKnows)
{
    // Variation 10 is missing here on purpose, to show that no FBA figure reads as 0 just like the
    // stored 0 of variation 12.
    const QMap<qint64, qint64> fba{{11, 3}, {12, 0}};
    FakeStock before;
    FakeStock after;
    // The same variation is 0 at both locations, so its local copy of 7.25 must give way as soon
    // as the service has answered.
    after.qty = {{{10, 1}, 0}, {{10, 2}, 0}, {{11, 1}, 1250.5}};
    const struct {
        const char* what;
        const FakeStock& stock;
        qint64 vid;
        qint64 chosen;
        QString text;
        bool live;
        QColor colour;
    } cases[] = {
        {"local copy here, grey", before, 10, 1, "7.25", false, catalogue_colours::grey()},
        {"nothing elsewhere, red", before, 10, 2, "0", false, catalogue_colours::red()},
        {"the service's 0 here", after, 10, 1, "0", true, catalogue_colours::red()},
        {"the service's 0 elsewhere", after, 10, 2, "0", true, catalogue_colours::red()},
        {"a live figure, dark and grouped", after, 11, 1, "1,250.5", true,
         catalogue_colours::dark()},
        {"FBA figure", before, 11, -1, "3", true, catalogue_colours::dark()},
        {"FBA zero", before, 12, -1, "0", true, catalogue_colours::red()},
        {"no FBA figure reads 0", before, 10, -1, "0", true, catalogue_colours::red()},
    };
    for (const auto& c : cases) {
        // Every row carries the same local copy, and the till is at location 1 throughout.
        // "7.2500" therefore shows as 7.25 only where location 1 is chosen and the service knows
        // nothing. At location 2 it would be the wrong shop's stock, so 0 is shown, and a choice
        // of -1 reads the FBA map instead.
        const _CatalogRow r = row({{"var_id", c.vid}, {"qty_local", "7.2500"}});
        const ProductListStock s = c.stock.at(c.chosen, 1, &fba);
        const ProductListStock::Shown shown = s.qty(r);
        EXPECT_EQ(shown.text, c.text) << c.what;
        EXPECT_EQ(shown.live, c.live) << c.what;
        // Zero is red whether live or not. Above zero, a live figure is dark and a local copy
        // grey.
        EXPECT_EQ(ProductListStock::colourOf(shown), c.colour) << c.what;
    }
    // A local copy of 0 here is red even though it is not live.
    const ProductListStock::Shown none =
        before.at(1, 1).qty(row({{"var_id", 10}, {"qty_local", ""}}));
    // The empty qty_local reads as 0, and the red for zero wins over the grey for a local copy.
    EXPECT_EQ(ProductListStock::colourOf(none), catalogue_colours::red());
}

TEST(ProductListStockCell, MarketplaceCountsSentAsDecimalTextReadAsWholeNumbers)
{
    // Counts may come as text or as numbers, with blanks or a decimal part of zero. "2.5" is not a
    // whole count, so 103 is left out of the result instead of being rounded.
    const QJsonObject data{{"101", "12.0"}, {"102", 12.0}, {"103", "2.5"}, {"104", " 7 "}};
    const QMap<qint64, qint64> expected{{101, 12}, {102, 12}, {104, 7}};
    EXPECT_EQ(fbaQuantitiesFrom(data), expected);
}

TEST(ProductListStockCell, TheColumnIsNamedAfterTheChosenLocation)
{
    const QMap<qint64, QString> locations{{1, "Harbour St"}, {2, "Airport"}};
    // The arguments are the chosen location, the till's own and the known names. -1 stands for
    // FBA, and a chosen location equal to the till's own reads "here". An id without a name, such
    // as 9, keeps the prefix and leaves the name empty.
    EXPECT_EQ(productStockColumnLabel(-1, 1, locations), "Stock · FBA");
    EXPECT_EQ(productStockColumnLabel(1, 1, locations), "Stock here");
    EXPECT_EQ(productStockColumnLabel(2, 1, locations), "Stock · Airport");
    EXPECT_EQ(productStockColumnLabel(9, 1, locations), "Stock · ");
}

// Four rows over three products, which the tests below narrow down without a window or a database.
class ProductListFiltering : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gaps are part of the data: row 3 has a null code and category and the text "null" as
        // its tax, and row 4 is marked inactive with the text "1.0". Just the first row fills cf2,
        // so that one custom field has an option and the others none.
        filter.setRows({
            row({{"var_id", 1},
                 {"product_id", 1},
                 {"name", "Espresso beans"},
                 {"var_name", "1 kg"},
                 {"sub_sku", "EB-1"},
                 {"brand_name", "Harbour"},
                 {"cat_name", "Beans"},
                 {"tax_name", "GST"},
                 {"cf2", "Ethiopia"}}),
            row({{"var_id", 2},
                 {"product_id", 1},
                 {"name", "Espresso beans"},
                 {"var_name", "250 g"},
                 {"sub_sku", "EB-2"},
                 {"brand_name", "Harbour"},
                 {"cat_name", "Beans"},
                 {"tax_name", "GST"}}),
            row({{"var_id", 3},
                 {"product_id", 2},
                 {"name", "Paper cups"},
                 {"var_name", "DUMMY"},
                 {"sub_sku", QVariant()},
                 {"cat_name", QVariant()},
                 {"tax_name", "null"}}),
            row({{"var_id", 4},
                 {"product_id", 3},
                 {"name", "Old blend"},
                 {"var_name", "DUMMY"},
                 {"cat_name", "Beans"},
                 {"is_inactive", "1.0"}}),
        });
        // Every row has a live figure at location 1, so the stock facet does not depend on local
        // copies, which these rows lack.
        stock.qty = {{{1, 1}, 5}, {{2, 1}, 0}, {{3, 1}, 2}, {{4, 1}, 0}};
    }

    // Turns the indexes the filter returns back into names without sorting them, so the expected
    // lists also check the order. Location 1 is both the chosen one and the till's own.
    QStringList names(const ProductListFilter::Query& q) const
    {
        QStringList out;
        for (const int i : filter.filtered(q, stock.at(1, 1))) {
            out << filter.displayName(i);
        }
        return out;
    }

    ProductListFilter filter;
    FakeStock stock;
};

TEST_F(ProductListFiltering, SearchFacetsAndTheInactiveSwitchNarrowInReadOrder)
{
    // A query is the search text, the ticked facet values and whether inactive rows are included,
    // and an empty one shows the active rows. Search words may match in different columns: in
    // "harbour 250" the first is found in the brand and the second in the variation name. With two
    // facets ticked a row must satisfy both, so of the two bean sizes just the 250 g one, with a
    // stock of 0, is out of stock.
    const struct {
        const char* what;
        ProductListFilter::Query query;
        QStringList expected;
    } cases[] = {
        {"everything active",
         {},
         {"Espresso beans — 1 kg", "Espresso beans — 250 g", "Paper cups"}},
        {"inactive too",
         {"", {}, true},
         {"Espresso beans — 1 kg", "Espresso beans — 250 g", "Paper cups", "Old blend"}},
        {"inactive hidden although it matches", {"old", {}, false}, {}},
        {"the brand is searched", {"harbour 250", {}, false}, {"Espresso beans — 250 g"}},
        {"the SKU without its dash", {"eb1", {}, false}, {"Espresso beans — 1 kg"}},
        {"one category ticked leaves out the row without one",
         {"", {{"category", {"Beans"}}}, false},
         {"Espresso beans — 1 kg", "Espresso beans — 250 g"}},
        {"values of one facet are alternatives",
         {"", {{"variant", {"1 kg", "250 g"}}}, false},
         {"Espresso beans — 1 kg", "Espresso beans — 250 g"}},
        {"different facets must all hold",
         {"", {{"variant", {"1 kg", "250 g"}}, {"stock", {"Out of stock"}}}, false},
         {"Espresso beans — 250 g"}},
        {"an empty set ticks nothing",
         {"", {{"tax", {}}}, false},
         {"Espresso beans — 1 kg", "Espresso beans — 250 g", "Paper cups"}},
        {"in stock follows the live figure",
         {"", {{"stock", {"In stock"}}}, false},
         {"Espresso beans — 1 kg", "Paper cups"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(c.query), c.expected) << c.what;
    }
}

TEST_F(ProductListFiltering, FacetsOfferWhatTheRowsHoldUnderTheirLabels)
{
    // The settings turn brands off and sub-categories on, and name the first custom field.
    const QList<RFacet> facets = filter.facets({false, true, {{1, "Origin"}}});
    QStringList keys;
    for (const RFacet& f : facets) {
        keys << f.key;
    }
    // Brands are off; sub-categories on.
    EXPECT_EQ(keys, (QStringList{"category", "subcategory", "variant", "tax", "stock", "cf1", "cf2",
                                 "cf3", "cf4"}));
    // Gives a copy of the facet with this key, or a blank one when there is none.
    const auto facet = [&](const QString& key) {
        for (const RFacet& f : facets) {
            if (f.key == key) {
                return f;
            }
        }
        return RFacet{};
    };
    EXPECT_EQ(facet("category").options, QStringList{"Beans"}); // no "—"
    EXPECT_EQ(facet("tax").options, QStringList{"GST"});        // no "null"
    EXPECT_EQ(facet("variant").options, (QStringList{"1 kg", "250 g"}));
    // Both choices are offered without any stock being passed to facets, so they do not depend on
    // the current quantities.
    EXPECT_EQ(facet("stock").options, (QStringList{"In stock", "Out of stock"}));
    EXPECT_EQ(facet("cf1").label, "Origin");
    EXPECT_TRUE(facet("cf1").options.isEmpty()); // no product fills it
    // A custom field without a name in the settings falls back to its number.
    EXPECT_EQ(facet("cf2").label, "Attribute 2");
    EXPECT_EQ(facet("cf2").options, QStringList{"Ethiopia"});
    EXPECT_TRUE(facet("subcategory").options.isEmpty());
}

TEST_F(ProductListFiltering, OnHandCountsEveryRowOfTheProductShownOrNot)
{
    // Changes the 250 g row from 0 to 4.5, so that product 1 adds up over two rows: 5 + 4.5 = 9.5.
    // Product 3 has a single row, which is inactive and at 0.
    stock.qty[{2, 1}] = 4.5;
    EXPECT_EQ(filter.onHandOf(1, stock.at(1, 1)), 9.5);
    EXPECT_EQ(filter.onHandOf(3, stock.at(1, 1)), 0);
}

// The product list over this till's database with its actions' outside calls replaced.
class ProductListPage : public itemstest::ItemsBooksTest {
protected:
    // The base set-up comes first because the statements here need its database. The tables are
    // then emptied, so the page holds exactly the four variations inserted below.
    void SetUp() override
    {
        ItemsBooksTest::SetUp();
        exec("DELETE FROM variations");
        exec("DELETE FROM products");
        exec("DELETE FROM variation_location_details");
        exec("INSERT INTO products (id, business_id, name, type) VALUES "
             "(701, 1, 'House blend', 'variable'), (702, 1, 'Oat milk', 'single')");
        exec("INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price, "
             "default_purchase_price) VALUES (711, '250 g', 701, 'HB-S', 9, 4), "
             "(712, '500 g', 701, 'HB-M', 16, 7), (713, '1 kg', 701, 'HB-L', 30, 13), "
             "(721, 'DUMMY', 702, 'OM', 3.5, 1.5)");
        // These are the local copies for the three blends, with one quantity stored as text: 2, 3
        // and 4.5. Variation 721 gets no row, which makes it the case of a product without stock.
        exec("INSERT INTO variation_location_details (id, variation_id, location_id, "
             "qty_available) VALUES (1, 711, 1, 2), (2, 712, 1, 3), (3, 713, 1, '4.5')");
        // Location 1 becomes the till's own, matching the stock rows above.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
        // Forgets the stock service's figures from earlier tests. Without this a quantity could
        // show as live and dark where a grey local copy is expected.
        RetailStockService::instance().reset();
    }

    ProductListScreen* openPage()
    {
        auto* page = new ProductListScreen(&window);
        page->resize(1000, 640);
        // The hooks are cleared before the wait below lets events run. A test that needs a hook of
        // its own must therefore set it after openPage.
        page->state()->hooks.reconcile = nullptr;
        page->state()->hooks.fullStockPoll = nullptr;
        // Waits for exactly the four variations from SetUp. A test that wants another number of
        // rows has to add them after this call or build the page itself.
        EXPECT_TRUE(kbtest::waitUntil(
            [&] { return !page->state()->loading && page->state()->rows.size() == 4; }));
        return page;
    }
};

// The starting values differ from what the test expects, so a field the hook did not fill shows up
// as a failure: inactiveNow starts as true and onHand as -1.
struct ActiveAsk {
    bool inactiveNow = true;
    QString name;
    qint64 productId = 0;
    double onHand = -1;
};
ActiveAsk lastActiveAsk;

// Takes the place of the real action: it notes what the page passed and reports that nothing was
// changed.
QCoro::Task<bool> recordActiveAsk(QPointer<QWidget>, bool inactiveNow, QString name,
                                  qint64 productId, double onHand)
{
    lastActiveAsk = {inactiveNow, name, productId, onHand};
    co_return false;
}

int editorOpenings = 0;
// Counts the openings in place of the editor, and returns false as a cancelled editor does.
QCoro::Task<bool> countEditorOpening(QPointer<QWidget>, std::optional<QVariantMap>)
{
    ++editorOpenings;
    co_return false;
}

QStringList reconciled;
// Notes each table it is asked for and fails for products alone. A later request for variations
// would succeed and appear in the list, which is how skipping it can be seen.
QCoro::Task<bool> productsUnreachable(QString table)
{
    reconciled << table;
    co_return table != QLatin1String("products");
}

TEST_F(ProductListPage, MakingAThreeVariationProductInactivePassesAllThreeLiveQuantities)
{
    ProductListScreen* page = openPage();
    page->state()->hooks.setActive = recordActiveAsk;
    // Narrows the list to one of the three blends, so that adding up the visible rows would give
    // 4.5.
    page->searchBox()->setText("1 kg");
    ASSERT_EQ(page->shownRows().size(), 1);
    page->_toggleActive(page->shownRows().first());
    // The action runs as a coroutine, so the test waits until the hook has been called.
    ASSERT_TRUE(kbtest::waitUntil([] { return lastActiveAsk.productId == 701; }));
    // The flag describes the product as it stands before the change, and this one is still active.
    EXPECT_FALSE(lastActiveAsk.inactiveNow);
    EXPECT_EQ(lastActiveAsk.name, "House blend");
    // The figure covers the product's hidden rows as well: 2 + 3 + 4.5 = 9.5.
    EXPECT_DOUBLE_EQ(lastActiveAsk.onHand, 9.5);
    // Deleted here so that the page is gone before the fixture takes down what it reads from.
    delete page;
}

TEST_F(ProductListPage, AFailedProductsReconcileSaysSoSkipsVariationsAndStillReloads)
{
    ProductListScreen* page = openPage();
    page->state()->hooks.reconcile = productsUnreachable;
    // The list is shared by the whole program run, so it is emptied before it is compared.
    reconciled.clear();
    // Added after the page has loaded, so a fifth row can appear only if the refresh reads the
    // database again.
    exec(
        "INSERT INTO variations (id, name, product_id, sub_sku) VALUES (714, '2 kg', 701, 'HB-X')");
    kbtest::wait(page->state()->_refresh());
    // A single entry shows that variations were not asked for once products had failed.
    EXPECT_EQ(reconciled, QStringList{"products"});
    EXPECT_EQ(page->state()->lastMessage,
              "Could not reach the server to refresh the catalogue — showing what this computer "
              "has. It keeps trying on its own.");
    EXPECT_EQ(page->state()->lastMessageMs, 4000);
    EXPECT_EQ(snackText(), page->state()->lastMessage);
    // The flag must be cleared on the failed path too, or the page would go on showing a refresh
    // in progress.
    EXPECT_FALSE(page->state()->refreshing);
    EXPECT_EQ(page->state()->rows.size(), 5); // reloaded from this computer all the same
    delete page;
}

TEST_F(ProductListPage, TheTableShowsTheRowsWithTheirStockAndCopiesOnlySingleProducts)
{
    ProductListScreen* page = openPage();
    page->state()->hooks.editProduct = countEditorOpening;
    RDataTable* table = page->table();
    ASSERT_NE(table, nullptr);
    const RDataTableOptions& o = table->options();
    ASSERT_EQ(o.rows.size(), 4);
    // No brands, no FBA: SKU, Product, Category, Price, Tax, stock, two actions.
    EXPECT_EQ(o.columns.at(5).label, "Stock here");
    // Read in name order, then variation name.
    EXPECT_EQ(o.rows.at(1).cells.at(1).text, "House blend — 250 g");
    // A product without a category shows a dash instead of an empty cell.
    EXPECT_EQ(o.rows.at(1).cells.at(2).text, "—");
    EXPECT_EQ(o.rows.at(1).cells.at(3).text, "$9.00");
    // Row 0 is the 1 kg blend because the names sort as text, with "1 kg" before "250 g". Its 4.5
    // and the next row's 2 come from the inserted stock rows.
    EXPECT_EQ(o.rows.at(0).cells.at(5).text, "4.5");
    EXPECT_EQ(o.rows.at(1).cells.at(5).text, "2");
    // Grey, because the stock service was reset and the figure is a local copy.
    EXPECT_EQ(o.rows.at(1).cells.at(5).color, catalogue_colours::grey());
    EXPECT_EQ(o.rows.at(1).cells.at(5).tooltip, "Item history");
    // The row's last two cells are its actions (an FBA column may come before them).
    EXPECT_EQ(o.rows.at(1).cells.at(o.rows.at(1).cells.size() - 2).tooltip,
              "Make Inactive — keep its history, stop offering it");
    // Both kinds of product have a duplicate action, but its tooltip tells them apart. For one
    // with variations it explains why it cannot be copied here.
    EXPECT_EQ(o.rows.at(1).cells.last().tooltip,
              "A product with variations is copied from the Admin product page, where its rows "
              "are priced");
    EXPECT_EQ(o.rows.at(3).cells.last().tooltip, "Duplicate — a new product copied from this one");
    EXPECT_EQ(o.rows.at(3).cells.at(1).text, "Oat milk");
    // Oat milk has no stock row, so it counts as 0 and is red rather than grey.
    EXPECT_EQ(o.rows.at(3).cells.at(5).color, catalogue_colours::red());

    editorOpenings = 0;
    // Calls the action directly on a product with variations. It must end with the message and
    // without opening the editor, while the single product at row 3 opens it once.
    kbtest::wait(page->state()->_duplicateProduct(page->state()->rows.at(0)));
    EXPECT_EQ(page->state()->lastMessage,
              "“House blend — 1 kg” has variations, which are priced one by one. Copy it from "
              "the Admin product page.");
    EXPECT_EQ(editorOpenings, 0);
    kbtest::wait(page->state()->_duplicateProduct(page->state()->rows.at(3)));
    EXPECT_EQ(editorOpenings, 1);
    delete page;
}

TEST_F(ProductListPage, WithNoProductsTheEmptyCardShowsWhateverIsTyped)
{
    // The products stay, but the list has one row per variation, so without variations it is
    // empty. The page is built here because openPage would wait for four rows.
    exec("DELETE FROM variations");
    auto* page = new ProductListScreen(&window);
    page->show();
    // Typing a search must not turn the empty catalogue into a search without matches: the empty
    // card stays and no table is built.
    page->searchBox()->setText("latte");
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown<QLabel>(page, "pl-empty") != nullptr; }));
    EXPECT_EQ(page->table(), nullptr);
    delete page;
}

} // namespace

namespace {

TEST_F(ProductListPage, TheInventorySubTabsShowTheCataloguePages)
{
    const struct {
        const char* subTab;
        const char* screen;
    } cases[] = {{"products", "ProductListScreen"},
                 {"services", "ServicesScreen"},
                 {"stock_levels", "StockLevelsScreen"}};
    for (const auto& c : cases) {
        // The choice of screen is made first and the widget built from it afterwards, so this
        // covers both the sub-tab's name and the screen it leads to.
        const RetailScreenChoice choice = RetailWorkspace::_tabScreen(
            RetailModule::inventory, QString::fromLatin1(c.subTab), std::nullopt);
        // Built without a parent, so the pointer is its one owner and frees it at the end of each
        // round.
        std::unique_ptr<QWidget> screen(RetailWorkspace::screenFor(choice, nullptr));
        ASSERT_NE(screen, nullptr) << c.subTab;
        EXPECT_EQ(screen->objectName(), QString::fromLatin1(c.screen)) << c.subTab;
    }
}

} // namespace
