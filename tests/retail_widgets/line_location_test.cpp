// Locations on document lines and in the top bar, the line number cell, and the item option line
// with its stock columns over the till's own tables.
#include "Local_db/local_db.h"
#include "harness.h"
#include "picker_menu_probe.h"
#include "retail/services/permitted_locations.h"
#include "retail/services/retail_stock_service.h"
#include "retail/widgets/item_option_line.h"
#include "retail/widgets/line_location_picker.h"
#include "retail/widgets/line_number_cell.h"
#include "retail/widgets/location_picker.h"
#include "retail/widgets/picker_menu_row.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A fatal assertion leaves only this function, so after a failed statement the calling test
// carries on and may fail again further down. The first message is the one to read.
void sql(const QString& statement)
{
    LocalDB db;
    ASSERT_TRUE(kbtest::wait(db.updateTable(statement)).ok()) << statement.toStdString();
}

TEST(ItemOptionLine, PartsOfASearchRow)
{
    const auto row = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    struct Case {
        const char* name;
        QJsonObject row;
        bool purchase;
        QString line;
    };
    // In the first row "4.0" and 4 are compared as numbers, so the two totals are equal and one
    // figure is enough; 3.5 becomes $3.50. In the second the totals differ, so both are shown, and
    // the purchase flag picks the cost 1.25 over the selling price 3.
    const QList<Case> cases{
        {"same stock here and in all",
         row(R"({"sub_sku":" TEA-1 ","qty_here":4,"qty_all":"4.0","default_sell_price":"3.5"})"),
         false, "TEA-1   \u00B7   Stock 4   \u00B7   Price $3.50"},
        {"stock here and elsewhere, cost on purchases",
         row(R"({"sub_sku":"TEA-1","qty_here":4,"qty_all":10,"default_purchase_price":1.25,
                 "default_sell_price":3})"),
         true, "TEA-1   \u00B7   Stock 4 here \u00B7 10 in all   \u00B7   Cost $1.25"},
        {"fractions with two decimals, stock counted when the flag is absent",
         row(R"({"qty_here":2.5,"qty_all":"2.456"})"), false, "Stock 2.50 here \u00B7 2.46 in all"},
        {"stock off, unreadable quantity ignored", row(R"({"sub_sku":"X","enable_stock":"0",
                 "qty_here":"lots","default_sell_price":"n/a"})"),
         false, "X"},
        {"nothing to say", row(R"({"sub_sku":"null","enable_stock":0})"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemOptionLine(c.row, c.purchase), c.line);
    }
}

TEST(ItemOptionLine, ColumnsSumStockHereAndEverywhere)
{
    // Both tables are emptied first, since any stock row left for variation 1 or 2 would change
    // the sums.
    sql("DELETE FROM variations");
    sql("DELETE FROM variation_location_details");
    sql("INSERT INTO variations (id, sub_sku, default_sell_price, default_purchase_price) VALUES "
        "(1, 'A', 3.5, 1.25), (2, 'B', 9, 4)");
    // The quantities are text, and location 1 has two rows for the same variation. The sums are 4
    // + 1.5 = 5.5 here and 5.5 + 6 = 11.5 in all, so the columns must add up rows and not take the
    // first.
    sql("INSERT INTO variation_location_details (variation_id, location_id, qty_available) "
        "VALUES (1, 1, '4'), (1, 2, '6'), (1, 1, '1.5')");
    LocalDB db;
    // The column list is spliced in after "v.id, " and before FROM, so it has to be free of a
    // leading or trailing comma.
    const auto rows = kbtest::wait(db.getDataTable(
        QStringLiteral("SELECT v.id, ") + itemOptionColumns(1) +
        QStringLiteral(" FROM variations v ORDER BY v.id")));
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.value.size(), 2);
    const DbRow first = rows.value.at(0);
    EXPECT_DOUBLE_EQ(first.value("qty_here").toDouble(), 5.5);
    EXPECT_DOUBLE_EQ(first.value("qty_all").toDouble(), 11.5);
    EXPECT_DOUBLE_EQ(first.value("default_purchase_price").toDouble(), 1.25);
    // Variation 2 has no stock rows but still has to appear. A null sum would read as 0 too, so
    // this checks the figure and not how the database holds it.
    const DbRow second = rows.value.at(1);
    EXPECT_DOUBLE_EQ(second.value("qty_here").toDouble(), 0);
    EXPECT_DOUBLE_EQ(second.value("qty_all").toDouble(), 0);
}

TEST(LineNumberCell, NumbersRowsAndTabPassesOverIt)
{
    EXPECT_EQ(LineNumberCell(false, 3).text(), "3");
    // The header cell shows "#" and ignores the number it is given.
    EXPECT_EQ(LineNumberCell(true, 0).text(), "#");
    QWidget row;
    auto* h = new QHBoxLayout(&row);
    auto* before = new QLineEdit;
    auto* after = new QLineEdit;
    h->addWidget(before);
    h->addWidget(new LineNumberCell(false, 1));
    h->addWidget(after);
    row.show();
    (void)QTest::qWaitForWindowExposed(&row);
    row.activateWindow();
    // Focus is set only once the window is shown and activated, because Tab moves from the widget
    // that holds it. The cell sits between the two edits, so reaching the second proves it was
    // skipped.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

// A stock service of the test's own: the figures are whatever `rows` holds when it polls.
class LineLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RetailStockService::Collaborators c;
        // The lambda reads `rows` at each call, so a test changes the figures by assigning the
        // member and refreshing. The local read succeeds with no rows, so every figure seen comes
        // from this answer.
        c.fetch = [this](QString) { return answerWith(rows); };
        c.readLocal = [] { return noLocalRows(); };
        c.businessId = [] { return qint64(1); };
        stock = std::make_unique<RetailStockService>(c);
        locations.names = {{1, "Main Street"}, {2, "airport"}, {3, "Depot"}};
        locations.tillLocationId = 1;
        column = new QVBoxLayout(&window);
        window.resize(400, 200);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    // The rows are taken by value because a coroutine keeps its parameters in its own frame, where
    // they stay valid if it is suspended. The body wraps them as an array of one object with a
    // "result" list.
    static QCoro::Task<StockAnswer> answerWith(QJsonArray stockRows)
    {
        StockAnswer a{true, 200,
                      QJsonDocument(QJsonArray{QJsonObject{{"result", stockRows}}}).toJson(), {}};
        co_return a;
    }
    static QCoro::Task<DbResult<DbRows>> noLocalRows()
    {
        DbResult<DbRows> none = DbResult<DbRows>::success({});
        co_return none;
    }

    static QJsonObject stockRow(int variation, int location, double qty)
    {
        return {{"variation_id", variation}, {"location_id", location}, {"qty_available", qty}};
    }

    // An empty `variation` stands for a service line, which has no stock; an empty `line` means
    // the line follows the till's location. The layout gives the picker its parent, so the window
    // owns it.
    LineLocationPicker* chip(std::optional<qint64> variation, std::optional<qint64> line)
    {
        auto* p = new LineLocationPicker({locations, variation, line},
                                         [this](std::optional<qint64> id) { picks << id; },
                                         nullptr, stock.get());
        column->addWidget(p);
        p->show();
        return p;
    }

    // Waits for the load and for the running poll to end, so that no late answer changes a figure
    // between two checks.
    bool loaded()
    {
        return kbtest::waitUntil([&] { return stock->fullyLoaded() && !stock->polling(); });
    }

    QJsonArray rows{stockRow(7, 1, 5), stockRow(7, 2, 0), stockRow(7, 3, -2)};
    // Members are destroyed in reverse order. Declared ahead of `window`, the service outlives the
    // pickers the window owns and that listen to it.
    std::unique_ptr<RetailStockService> stock;
    RetailLocations locations;
    QWidget window;
    QVBoxLayout* column = nullptr;
    QList<std::optional<qint64>> picks;
};

TEST_F(LineLocationTest, ChipMenuAndPicksFollowTheTillsLocation)
{
    LineLocationPicker* p = chip(7, std::nullopt);
    // Showing the picker is enough to register it with the service; this is checked before any
    // figure has arrived.
    EXPECT_EQ(stock->listenerCount(), 1);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(p->chipName(), "Main Street");
    // The line names no location, so the till's own applies: location 1 with 5 in stock.
    EXPECT_EQ(p->chipStock(), "5");
    EXPECT_FALSE(p->outOfStockHere());

    QTest::mouseClick(p, Qt::LeftButton);
    QMenu* menu = pickertest::openedMenu();
    ASSERT_NE(menu, nullptr);
    // The names sort without regard to case. A case-sensitive sort would put "airport" last, and
    // the action indexes used below depend on this order.
    EXPECT_EQ(pickertest::entriesOf(menu), (QStringList{"airport", "Depot", "Main Street"}));
    EXPECT_EQ(pickertest::partOf(menu, "Main Street", "picker-mark"), kPickerRadioOn);
    EXPECT_EQ(pickertest::partOf(menu, "Main Street", "picker-after"), "(this till)");
    EXPECT_EQ(pickertest::partOf(menu, "Depot", "picker-right"), "-2");
    // The figures of an open menu follow the service.
    rows = {stockRow(7, 1, 5), stockRow(7, 2, 3), stockRow(7, 3, -2)};
    kbtest::wait(stock->refresh(true));
    EXPECT_EQ(pickertest::partOf(menu, "airport", "picker-right"), "3");
    // Index 1 is Depot, so the pick reports location 3.
    menu->actions().at(1)->trigger();
    menu->close();

    // No wait is needed here, because the service already holds the figures from the earlier load.
    LineLocationPicker* depot = chip(7, 3);
    EXPECT_EQ(depot->chipStock(), "-2");
    EXPECT_TRUE(depot->outOfStockHere());
    // Built without a parent, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> again(depot->buildMenu(nullptr));
    EXPECT_EQ(pickertest::partOf(again.get(), "Depot", "picker-mark"), kPickerRadioOn);
    // Index 2 is Main Street. Picking the till's own location reports no id instead of 1, so the
    // line goes back to following the till.
    again->actions().at(2)->trigger(); // the till's own location
    EXPECT_EQ(picks, (QList<std::optional<qint64>>{3, std::nullopt}));

    // Hidden pickers stop listening; the last one gone stops the poll.
    depot->hide();
    p->hide();
    EXPECT_EQ(stock->listenerCount(), 0);
    EXPECT_FALSE(stock->timerRunning());
}

TEST_F(LineLocationTest, ServiceLinesAndUnknownLocationsShowNoFigures)
{
    // Set before the picker exists, so the load waited for below answers with zero at the till's
    // location. Zero already counts as out of stock.
    rows = {stockRow(7, 1, 0)};
    LineLocationPicker* zero = chip(7, std::nullopt);
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(zero->outOfStockHere());
    // Location 9 is not among the known names, so the chip falls back to its number, and the menu
    // has no entry to mark as chosen.
    LineLocationPicker* service = chip(std::nullopt, 9);
    EXPECT_EQ(service->chipName(), "Location 9");
    EXPECT_EQ(service->chipStock(), "");
    EXPECT_FALSE(service->outOfStockHere());
    std::unique_ptr<QMenu> menu(service->buildMenu(nullptr));
    for (const char* name : {"airport", "Depot", "Main Street"}) {
        EXPECT_EQ(pickertest::partOf(menu.get(), name, "picker-right"), "\u2014");
        EXPECT_EQ(pickertest::partOf(menu.get(), name, "picker-mark"), kPickerRadioOff);
    }
    // With no locations to choose from the picker takes up no width, even for a line with stock.
    locations.names.clear();
    EXPECT_EQ(chip(7, std::nullopt)->width(), 0);
}

TEST(RetailLocationPicker, OneLocationHasNoMenuThreeOfferAll)
{
    sql("DELETE FROM business_locations");
    sql("INSERT INTO business_locations (id, business_id, name, location_id) VALUES "
        "(1, 1, 'Main Street', 'BL0001'), (2, 1, 'Airport', ''), (4, 1, 'Kiosk', 'BL0004')");
    kbtest::wait(kbtest::prefs().setInt("bid", 1));
    kbtest::wait(kbtest::prefs().setInt("location_id", 1));
    kbtest::wait(kbtest::prefs().setString("all_permissions", R"(["sell.view"])"));
    RetailLocationScope& scope = RetailLocationScope::instance();
    // The scope and the permitted locations are kept for the whole process, so both are dropped
    // before each load; otherwise the preferences just written might not be read.
    scope.reset();
    PermittedLocations::clear();
    kbtest::wait(scope.load());
    QWidget bar;
    auto* picker = new RetailLocationPicker(&bar);
    // The permission list names no location, so only the till's own, id 1, is left, and a single
    // location needs no menu.
    EXPECT_EQ(picker->chipText(), "Main Street");
    EXPECT_FALSE(picker->hasMenu());

    // An administrator gets all three locations. The picker made earlier is kept on purpose: it
    // has to follow the scope without being rebuilt.
    kbtest::wait(kbtest::prefs().setBool("is_admin", true));
    scope.reset();
    PermittedLocations::clear();
    kbtest::wait(scope.load());
    ASSERT_EQ(scope.locations().size(), 3);
    EXPECT_TRUE(picker->hasMenu());
    std::unique_ptr<QMenu> menu(picker->buildMenu(nullptr));
    // The probe writes a separator as "-". The entry for all comes first, then the locations by
    // name; Airport has an empty code and shows "missing" in its place.
    EXPECT_EQ(pickertest::entriesOf(menu.get()),
              (QStringList{"All locations", "-", "Airport", "Kiosk", "Main Street"}));
    EXPECT_EQ(pickertest::partOf(menu.get(), "All locations", "picker-second"), "3 locations");
    EXPECT_EQ(pickertest::partOf(menu.get(), "Kiosk", "picker-second"), "BL0004");
    EXPECT_EQ(pickertest::partOf(menu.get(), "Airport", "picker-second"), "missing");
    EXPECT_EQ(pickertest::partOf(menu.get(), "Main Street", "picker-mark"), "\u2713");
    menu->actions().at(0)->trigger();
    // The choice need not be in effect when trigger() returns, so the test waits for the chip's
    // text before it reads the selected id.
    EXPECT_TRUE(kbtest::waitUntil([&] { return picker->chipText() == "All locations"; }));
    EXPECT_EQ(scope.selectedId(), RetailLocationScope::kAll);
    // Leaves no admin scope behind for tests that run later in the same process.
    scope.reset();
    PermittedLocations::clear();
}

} // namespace
