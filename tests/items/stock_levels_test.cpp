// Stock levels: what counts as low, the names, the search and the low-only filter over the stock
// service's figures, and the page's read of this till's database, including a read that fails.
#include "items_fixture.h"
#include "retail/inventory/catalogue_filters.h"
#include "retail/inventory/stock_levels_screen.h"
#include "retail/services/retail_stock_service.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_widgets.h"

#include <QLabel>
#include <QLineEdit>

namespace {

using itemstest::exec;

// The service's figures here (location 1): none for a variation not listed.
StockLevelsRules rulesWith(QHash<qint64, double> here, QHash<qint64, QList<double>> all = {})
{
    // Stands in for the stock service with two lookups, one for a variation at a location and one
    // for its figures at all locations. Both tables are captured by copy, so the rules stay usable
    // after this function returns. The last argument makes location 1 the current one, and asking
    // for another location gives no figure.
    return StockLevelsRules(
        [here](qint64 v, qint64 l) -> std::optional<double> {
            if (l != 1 || !here.contains(v)) {
                return std::nullopt;
            }
            return here.value(v);
        },
        [all](qint64 v) { return all.value(v); }, 1);
}

// Builds a row with the column names the rules read. The defaults describe a product without real
// variations, so a test passes only the values it is about.
QVariantMap item(qint64 vid, QVariant alert, QString name = "Beans", QVariant var = "DUMMY",
                 QVariant sku = "B-1", QVariant category = "Coffee")
{
    return {{"var_id", vid},   {"alert_quantity", alert}, {"pname", name},
            {"var_name", var}, {"sub_sku", sku},          {"category", category}};
}

// A row is low when its figure is at or below the alert: 5 against 5 is low, 6 is not. An alert
// that is missing or not a number falls back to zero, so 0 and -2 are low and 1 is not. Without a
// figure a row is never low, whatever its alert.
TEST(StockLevelsLow, AtOrBelowTheAlertOrAtZeroWithoutOne)
{
    const struct {
        QVariant alert;
        std::optional<double> here;
        bool low;
    } cases[] = {
        {5, 5, true},          {5, 6, false},          {"5.0000", 4.5, true},
        {QVariant(), 0, true}, {QVariant(), -2, true}, {QVariant(), 1, false},
        {"abc", 0, true},      {0, 3, false},          {5, std::nullopt, false},
    };
    for (const auto& c : cases) {
        QHash<qint64, double> here;
        // A missing figure is left out of the table rather than stored as 0, because 0 would make
        // the row low.
        if (c.here) {
            here.insert(1, *c.here);
        }
        EXPECT_EQ(rulesWith(here).isLow(item(1, c.alert)), c.low)
            << c.alert.toString().toStdString() << " / " << c.here.value_or(-999);
    }
}

// Placeholder names, in either case, and blank ones are dropped, leaving the product name alone.
// "None" and "No Variation" are kept as real variation names.
TEST(StockLevelsNames, TheNarrowerRuleKeepsNoneAndNoVariation)
{
    const struct {
        QVariant var;
        QString shown;
    } cases[] = {
        {"Default Size", "Latte"}, {"dummy", "Latte"},
        {"  ", "Latte"},           {QVariant(), "Latte"},
        {"None", "Latte — None"},  {"No Variation", "Latte — No Variation"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StockLevelsRules::displayName(item(1, 0, "Latte", c.var)), c.shown)
            << c.var.toString().toStdString();
    }
}

TEST(StockLevelsRows, SearchNameAndCodeAndLowOnlyHidesRowsWithoutAFigure)
{
    const QList<QVariantMap> rows{
        item(1, 5, "Beans", "1 kg", "B-1"),
        item(2, 5, "Beans", "250 g", "B-2"),
        item(3, 0, "Cups", "DUMMY", "CUP"),
        item(4, 0, "Lids", "DUMMY", QVariant(), "Coffee"),
        item(5, 0, "Broken"),
    };
    QList<QVariantMap> withBadId = rows;
    // The fifth row now has an id that is not a number, and such a row is left out of each result
    // below.
    withBadId[4]["var_id"] = "x";
    const StockLevelsRules r = rulesWith({{1, 5}, {2, 9}, {3, -1}});
    const auto names = [&](const QString& search, bool low) {
        QStringList out;
        for (const int i : r.filtered(withBadId, search, low)) {
            out << StockLevelsRules::displayName(withBadId.at(i));
        }
        return out;
    };
    EXPECT_EQ(names("", false), (QStringList{"Beans — 1 kg", "Beans — 250 g", "Cups", "Lids"}));
    // Punctuation in the code is ignored, so "b2" finds B-2.
    EXPECT_EQ(names("b2", false), QStringList{"Beans — 250 g"});
    EXPECT_EQ(names("coffee", false), QStringList{}); // the category is not searched
    // Beans 1 kg has 5 against an alert of 5, and Cups has -1 against 0, so both are low. Beans
    // 250 g has 9, and Lids has no figure at all.
    EXPECT_EQ(names("", true), (QStringList{"Beans — 1 kg", "Cups"}));
    // Lids matches the search, but without a figure it cannot pass the low-only filter.
    EXPECT_EQ(names("lids", true), QStringList{});
}

TEST(StockLevelsRows, AllLocationsIsUnknownWithoutAnyRowAndPriceFallsBack)
{
    const StockLevelsRules r = rulesWith({{1, 0}}, {{2, {3, 4.5}}});
    // Variation 1 has a figure here but no entry in the all-locations table, so its total is
    // unknown and not 0. Variation 2 adds up to 3 + 4.5 = 7.5.
    EXPECT_EQ(r.all(1), std::nullopt);
    EXPECT_EQ(r.all(2), 7.5);
    // The price with tax comes first, the default price is used when that one is not a number, and
    // a row with neither shows zero.
    EXPECT_EQ(
        StockLevelsRules::priceText({{"sell_price_inc_tax", "12"}, {"default_sell_price", 10}}),
        "$12.00");
    EXPECT_EQ(
        StockLevelsRules::priceText({{"sell_price_inc_tax", "n/a"}, {"default_sell_price", 10}}),
        "$10.00");
    EXPECT_EQ(StockLevelsRules::priceText({}), "$0.00");
}

// Leaves one product with one variation and no stock rows, so the page has exactly one line whose
// figure can come only from the stock service.
class StockLevelsPage : public itemstest::ItemsBooksTest {
protected:
    void SetUp() override
    {
        ItemsBooksTest::SetUp();
        exec("DELETE FROM variations");
        exec("DELETE FROM products");
        exec("DELETE FROM variation_location_details");
        exec("INSERT INTO products (id, business_id, name, alert_quantity) VALUES "
             "(801, 1, 'Filter papers', 5)");
        exec("INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price) VALUES "
             "(811, 'DUMMY', 801, 'FP', 2)");
        // The stock service is a single shared object, so figures from an earlier test have to be
        // cleared.
        RetailStockService::instance().reset();
    }
};

TEST_F(StockLevelsPage, AFailedReadShowsWhyAndTryAgainReadsAgain)
{
    // Renaming the table makes the page's query fail while keeping the row, so renaming it back is
    // enough for the retry to succeed. It has to happen before the page is built.
    exec("ALTER TABLE variations RENAME TO variations_away");
    auto* page = new StockLevelsScreen(&window);
    page->resize(1000, 600);
    page->show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown<QLabel>(page, "sl-error") != nullptr; }));
    EXPECT_FALSE(shown<QLabel>(page, "sl-error")->text().isEmpty());
    EXPECT_EQ(shown<QWidget>(page, "sl-spinner"), nullptr);
    exec("ALTER TABLE variations_away RENAME TO variations");
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown<RButton>(page, "sl-retry") != nullptr; }));
    shown<RButton>(page, "sl-retry")->click();
    // The page reads again whenever live stock changes, so its table can come and go meanwhile:
    // every look at it checks that it is there and has the row.
    const auto cellText = [&](int column) -> std::optional<QString> {
        const RDataTable* table = page->table();
        if (!table || table->options().rows.size() != 1 ||
            table->options().rows.at(0).cells.size() <= column) {
            return std::nullopt;
        }
        return table->options().rows.at(0).cells.at(column).text;
    };
    ASSERT_TRUE(kbtest::waitUntil([&] { return cellText(0).has_value(); }));
    // The variation is called DUMMY, so the cell shows the product name alone.
    EXPECT_EQ(cellText(0), QStringLiteral("Filter papers"));
    // Once the service's full poll ends without a row here, the row reads 0: low, in red.
    ASSERT_TRUE(kbtest::waitUntil([] { return RetailStockService::instance().fullyLoaded(); }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return cellText(4) == QStringLiteral("0"); }));
    // 0 is below the product's alert of 5, which makes the row low.
    EXPECT_EQ(page->table()->options().rows.at(0).cells.at(4).color, catalogue_colours::red());
    EXPECT_EQ(page->table()->options().rows.at(0).cells.at(5).text, "…"); // no row anywhere
    // The row is low, so it stays when the filter goes on. The search then removes it, and the
    // empty text is the one for the low-only view.
    page->state()->toggleLowOnly();
    EXPECT_EQ(page->table()->options().rows.size(), 1);
    page->searchBox()->setText("cups");
    EXPECT_TRUE(page->table()->options().rows.isEmpty());
    EXPECT_EQ(page->table()->options().emptyText, "Nothing is low or out of stock right now.");
    delete page;
}

} // namespace
