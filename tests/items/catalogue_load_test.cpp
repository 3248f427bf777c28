// The product list's load from this till's database, the FBA quantities both pages share, the
// merge candidates and the item 360 opener.
#include "items_fixture.h"
#include "retail/inventory/item_active.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/inventory/product_list_screen.h"

#include <QLabel>

namespace {

using itemstest::exec;

// Two products (one inactive), three variations (one deleted, one whose deletion mark is the
// text null), stock at location 1 only, a category, a brand and a 5 % rate without a name.
void seedCatalogue()
{
    // The three tables are emptied so that the tests can compare whole row lists. Categories and
    // tax rates are not emptied, hence the INSERT OR REPLACE for their fixed ids.
    exec("DELETE FROM variations");
    exec("DELETE FROM products");
    exec("DELETE FROM variation_location_details");
    exec("INSERT OR REPLACE INTO categories (id, name) VALUES (71, 'Beans')");
    exec("INSERT OR REPLACE INTO tax_rates (id, business_id, name, amount) VALUES (81, 1, '', 5)");
    // Product 503 belongs to business 2 and is there only to be left out of the list of business
    // 1.
    exec("INSERT INTO products (id, business_id, name, type, category_id, tax, is_inactive) "
         "VALUES (501, 1, 'espresso beans', 'variable', 71, 81, NULL), "
         "(502, 1, 'Cold Brew', 'single', NULL, NULL, 1), "
         "(503, 2, 'Other books', 'single', NULL, NULL, 0)");
    // 602 carries the text 'null' as its deletion mark and must count as live, while the date on
    // 603 removes it.
    exec(
        "INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price, "
        "sell_price_inc_tax, deleted_at) VALUES "
        "(601, 'Large', 501, 'EB-L', 20, 21, NULL), (602, 'Small', 501, 'EB-S', 10, 10.5, 'null'), "
        "(603, 'Gone', 501, 'EB-G', 5, 5, '2026-01-01 00:00:00'), "
        "(604, 'DUMMY', 502, 'CB', 4, 4, NULL), (605, 'DUMMY', 503, 'OB', 1, 1, NULL)");
    exec("INSERT INTO variation_location_details (id, variation_id, location_id, qty_available) "
         "VALUES (1, 601, 1, '7.0000')");
}

// Stands for a merge that was carried out. As a free coroutine it lets the picker lambda stay an
// ordinary function; a lambda that is itself a coroutine reaches its captures through the closure
// object, which may be gone when it resumes.
QCoro::Task<bool> mergeCarriedOut()
{
    co_return true;
}

class CatalogueLoad : public itemstest::ItemsBooksTest {};

TEST_F(CatalogueLoad, ReadsLiveVariationsOfTheBusinessInNameOrder)
{
    seedCatalogue();
    // Only 601 has stock at this location. The other rows must show an empty quantity, not a zero.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    _ProductListScreenState state;
    kbtest::wait(state._load());
    ASSERT_FALSE(state.error) << state.error->toStdString();
    QStringList seen;
    for (const _CatalogRow& r : state.rows) {
        // The quantity is compared as text, so "601:7.0000" also shows that the stored decimals
        // come through unrounded.
        seen << r.row().value("var_id").toString() + ":" + r.row().value("qty_local").toString();
    }
    // Inactive products are read too (the page filters them); the deleted variation and the
    // other business's product are not.
    EXPECT_EQ(seen, (QStringList{"604:", "601:7.0000", "602:"}));
    EXPECT_EQ(state.rows.at(0).category(), "—");
    EXPECT_EQ(state.rows.at(1).category(), "Beans");
    EXPECT_EQ(state.rows.at(1).productId(), 501);
    EXPECT_TRUE(item_active::itemRowInactive(state.rows.at(0).row()));
    EXPECT_EQ(state.stockLocation, 1);
    EXPECT_FALSE(state.loading);
}

TEST_F(CatalogueLoad, WithoutALocationReadsLocationZeroAndNoName)
{
    seedCatalogue();
    _ProductListScreenState state;
    // No location_id is stored, so the load falls back to 0. The 7 pieces of 601 lie at location 1
    // and must not appear here.
    kbtest::wait(state._load());
    EXPECT_EQ(state.currentLocationId, 0);
    EXPECT_EQ(state.currentLocationName, "");
    EXPECT_EQ(state.stockLocation, 0);
    for (const _CatalogRow& r : state.rows) {
        EXPECT_EQ(r.row().value("qty_local").toString(), "");
    }
}

TEST_F(CatalogueLoad, BusinessOptionsReadTheNamedCustomLabelsOnly)
{
    // The map is keyed by the number in custom_field_N. " Origin " is trimmed, the blank field 2
    // and the absent field 3 give no entry, and text that is null or no JSON at all gives an empty
    // map.
    struct Case {
        const char* labels;
        QMap<int, QString> expected;
    } cases[] = {
        {R"({"product":{"custom_field_1":" Origin ","custom_field_2":"   ","custom_field_4":"Roast"}})",
         {{1, "Origin"}, {4, "Roast"}}},
        {"null", {}},
        {"not json", {}},
    };
    // An existing row 1 is kept as it is; the UPDATE in the loop then sets the columns under test
    // either way.
    exec("INSERT OR IGNORE INTO business (id, name) VALUES (1, 'Harbour Bean Café')");
    for (const Case& c : cases) {
        exec("UPDATE business SET enable_brand = 1, enable_sub_category = NULL, custom_labels = ? "
             "WHERE id = 1",
             {QString::fromLatin1(c.labels)});
        // A new state for each case keeps the labels of the first from hiding a missing reset in
        // the next.
        _ProductListScreenState state;
        kbtest::wait(state._loadBusinessOptions(1));
        EXPECT_EQ(state.customLabels, c.expected) << c.labels;
        EXPECT_TRUE(state.brandOn);
        EXPECT_FALSE(state.subCategoryOn);
    }
}

TEST(FbaQuantities, KeepsOnlyWholeNumbersUnderNumericKeys)
{
    // The text "7" is read as 7. The key "x" is no variation id, and 2.5 is dropped instead of
    // being rounded.
    const QJsonObject data{{"101", 4}, {"102", "7"}, {"x", 1}, {"103", 2.5}};
    const QMap<qint64, qint64> expected{{101, 4}, {102, 7}};
    EXPECT_EQ(fbaQuantitiesFrom(data), expected);
}

TEST_F(CatalogueLoad, AnEmptyOrFailedFbaAnswerKeepsTheMapBothPagesShow)
{
    backend->setFbaByVariation(QJsonObject{{"101", 4}, {"102", "7"}, {"x", 1}, {"103", 2.5}});
    _ProductListScreenState list;
    _StockLevelsScreenState levels;
    kbtest::wait(list._loadFba());
    kbtest::wait(levels._loadFba());
    const QMap<qint64, qint64> expected{{101, 4}, {102, 7}};
    EXPECT_EQ(list.fba, expected);
    EXPECT_EQ(levels.fba, expected);

    // The two pages meet different answers on purpose: the list gets an empty object, then the
    // path is made to fail before the stock levels ask. Both must go on showing what they loaded
    // first.
    backend->setFbaByVariation(QJsonObject{});
    kbtest::wait(list._loadFba());
    backend->failItemsPath("amazon-accounting/fba-by-variation", "Amazon is not linked");
    kbtest::wait(levels._loadFba());
    EXPECT_EQ(list.fba, expected);
    EXPECT_EQ(levels.fba, expected);
}

TEST(ProductMerge, OneCandidatePerProductSortedByName)
{
    const auto row = [](const char* pid, const char* name, const char* sku, QVariant cat) {
        return _CatalogRow(
            QVariantMap{{"product_id", pid}, {"name", name}, {"sub_sku", sku}, {"cat_name", cat}});
    };
    // Product 5 appears twice and takes its detail from its first row, so it shows T-1 and not the
    // Drinks of the second. Product 0 is no valid id and is dropped. Coffee has no SKU, shows its
    // category, and moves ahead of tea by name although it comes last.
    const QList<_CatalogRow> rows{
        row("5", "tea", "T-1", QVariant()), row("5", "tea", "T-2", "Drinks"),
        row("0", "Broken", "B", QVariant()), row("3", "Coffee", "", "Beans")};
    const QList<MergeCandidate> c = productMergeCandidates(rows);
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c.at(0).id, 3);
    EXPECT_EQ(c.at(0).detail, "Beans");
    EXPECT_EQ(c.at(1).id, 5);
    EXPECT_EQ(c.at(1).detail, "T-1");
    // One product with two variations offers one candidate: nothing to merge.
    EXPECT_EQ(productMergeCandidates(rows.mid(0, 2)).size(), 1);
}

TEST_F(CatalogueLoad, MergeHandsTwoProductsToThePickerAndReloadsAfterAMerge)
{
    seedCatalogue();
    _ProductListScreenState state;
    kbtest::wait(state._load());
    QList<MergeCandidate> offered;
    QString kind;
    // The picker is static and so outlives this state. The lambda holds references to the locals
    // above, which is why an empty picker is set again before the test ends.
    _ProductListScreenState::setMergePicker(
        [&](QPointer<QWidget>, QList<MergeCandidate> c, QString k) -> QCoro::Task<bool> {
            offered = c;
            kind = k;
            return mergeCarriedOut();
        });
    // The row goes after the load, so the picker is still offered both products from the rows in
    // memory. Only the reload after the merge notices, leaving 601 and 602.
    exec("DELETE FROM variations WHERE id = 604");
    kbtest::wait(state._mergeProducts());
    _ProductListScreenState::setMergePicker({});
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered.at(0).name, "Cold Brew");
    EXPECT_EQ(kind, "product");
    EXPECT_EQ(state.rows.size(), 2); // reloaded without the removed variation
}

TEST(Product360, NamesAndTaxLabels)
{
    EXPECT_EQ(product360DisplayName("Latte", "Large"), "Latte — Large");
    // These are placeholder names of products without real variations; showing them would only add
    // noise to the product's name.
    for (const char* hidden : {"Default", "DUMMY", "default/dummy", "  "}) {
        EXPECT_EQ(product360DisplayName("Latte", hidden), "Latte") << hidden;
    }
    // A rate without a name shows its amount with one decimal, a named one shows the name, and an
    // amount of 0 gives the dash even when there is a name.
    EXPECT_EQ(product360TaxLabel("", 5), "5.0%");
    EXPECT_EQ(product360TaxLabel("", 12.5), "12.5%");
    EXPECT_EQ(product360TaxLabel("GST", 5), "GST");
    EXPECT_EQ(product360TaxLabel("GST", 0), "—");
}

TEST_F(CatalogueLoad, TheSheetOfAVariationOpensInItsOwnWindow)
{
    seedCatalogue();
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    const std::optional<ProductDrillSheet> sheet = kbtest::wait(productDrillSheetFor(601, nullptr));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->displayName, "espresso beans — Large");
    EXPECT_EQ(sheet->taxLabel, "5.0%");
    EXPECT_EQ(sheet->category, "Beans");
    EXPECT_EQ(sheet->productId, 501);
    ASSERT_TRUE(sheet->priceIncTax);
    EXPECT_DOUBLE_EQ(*sheet->priceIncTax, 21);
    // 604 has neither tax nor category. The sheet says "Uncategorised" where the list's row shows
    // a dash.
    const std::optional<ProductDrillSheet> plain = kbtest::wait(productDrillSheetFor(604, nullptr));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->taxLabel, "—");
    EXPECT_EQ(plain->category, "Uncategorised");

    const RWindows::ToolWindow w = product360Window(*sheet, nullptr);
    // The id is built from the variation, 601, and not from product 501, so two variations of one
    // product get different window ids.
    EXPECT_EQ(w.id, "product:601");
    EXPECT_EQ(w.title, "Product 360");
    EXPECT_EQ(w.subtitle, "espresso beans — Large · SKU EB-L");
    EXPECT_EQ(w.geometryKey, "product360_window");
    EXPECT_EQ(w.minSize, QSizeF(480, 360));
    EXPECT_EQ(w.size, QSizeF(960, 700));

    // Without a window desk the sheet shows as a dialog over the screen.
    auto opening = showProduct360ForVariation(&window, 601);
    ProductDrillSheetView* view = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        view = window.findChild<ProductDrillSheetView*>();
        return view != nullptr;
    }));
    EXPECT_EQ(view->sheet().variationId, 601);
    // The opener's task is held while the sheet is up and awaited only after this close; waiting
    // for it earlier would leave nobody to close the sheet.
    RWindows::close(view);
    kbtest::wait(std::move(opening));
}

TEST_F(CatalogueLoad, AnUnknownVariationOpensNothing)
{
    seedCatalogue();
    EXPECT_FALSE(kbtest::wait(productDrillSheetFor(9999, nullptr)));
    // Nothing is opened for an unknown id, so this task must end without any close.
    kbtest::wait(showProduct360ForVariation(&window, 9999));
    EXPECT_EQ(window.findChild<ProductDrillSheetView*>(), nullptr);
}

TEST(ItemActive, ReadsTheInactiveFlagLoosely)
{
    const QList<std::pair<QVariant, bool>> cases{
        {1, true},        {1.0, true}, {"1", true},         {"1.0", true},  {"TRUE", true},
        {" true ", true}, {0, false},  {QVariant(), false}, {"yes", false},
    };
    for (const auto& [value, inactive] : cases) {
        QVariantMap row;
        // The invalid QVariant stands for a row that lacks the column altogether, which counts as
        // active.
        if (value.isValid()) {
            row.insert("is_inactive", value);
        }
        EXPECT_EQ(item_active::itemRowInactive(row), inactive) << value.toString().toStdString();
    }
    // The SQL side of the same rule: a NULL flag is active. The fragment starts with "and" and
    // names the alias p, so it fits only behind an existing condition in a query that calls the
    // products p.
    EXPECT_EQ(item_active::activeItemsOnly(), " and ifnull(p.is_inactive, 0) = 0");
}

} // namespace
