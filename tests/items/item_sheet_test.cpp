// The item 360 sheet: its figures from the product-360 record and live stock, its cards, the
// 30-day trend, and its actions against the books stand-in.
#include "items_fixture.h"
#include "retail/inventory/item_active.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/nav/retail_nav.h"
#include "retail/qb/costing_method.h"
#include "retail/windows/r_windows.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

#include <ctime>

namespace {

using itemstest::exec;
using itemstest::rows;

// A product with two variations, two live locations and a deleted one.
void seedItem()
{
    // Variations go before the products they belong to, and the tables are emptied so that the ids
    // and counts in the tests depend only on the rows inserted here.
    exec("DELETE FROM variations");
    exec("DELETE FROM products");
    exec("DELETE FROM business_locations");
    // The deletion mark comes in three forms: a real NULL, the text 'null' and a date. Only the
    // date means deleted, so Harbour St and Airport are live and Old kiosk is not.
    exec("INSERT INTO business_locations (id, business_id, name, deleted_at) VALUES "
         "(1, 1, 'Harbour St', NULL), (2, 1, 'Airport', 'null'), (3, 1, 'Old kiosk', "
         "'2025-01-01 00:00:00')");
    exec("INSERT INTO products (id, business_id, name, type, is_inactive) VALUES "
         "(502, 1, 'Cold Brew', 'variable', 0)");
    exec("INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price, "
         "sell_price_inc_tax) VALUES (701, 'Large', 502, 'CB-L', 10, 11), "
         "(702, 'Small', 502, 'CB-S', 6, 6.6)");
}

// The sheet's starting data. The name, code and price stay those of the large size whatever id is
// passed. A null product id stands for an item with no local product, which takes the item actions
// away.
ProductDrillSheet sheetFor(qint64 variationId, std::optional<qint64> productId = 502)
{
    ProductDrillSheet s;
    s.variationId = variationId;
    s.productId = productId;
    s.displayName = QStringLiteral("Cold Brew — Large");
    s.sku = QStringLiteral("CB-L");
    s.category = QStringLiteral("Drinks");
    s.priceBeforeTax = 10;
    s.locationId = 1;
    s.locationName = QStringLiteral("Harbour St");
    return s;
}

QString tileValue(const QList<Product360Tile>& tiles, const QString& label)
{
    for (const Product360Tile& t : tiles) {
        if (t.label == label) {
            return t.value;
        }
    }
    return QStringLiteral("<none>");
}

// Returns a pointer into the caller's list, or null when no tile has the label. The list must be
// kept in a variable while the pointer is used; on a temporary list it would dangle at once.
const Product360Tile* tileOf(const QList<Product360Tile>& tiles, const QString& label)
{
    for (const Product360Tile& t : tiles) {
        if (t.label == label) {
            return &t;
        }
    }
    return nullptr;
}

// A state with a record in hand, as after its loads.
struct Loaded {
    explicit Loaded(QJsonObject record, bool costs = true) : state(sheetFor(701))
    {
        // Sets by hand what the loads would set, with no view, network or service behind it. The
        // sheet's price is 10, which the margins below are worked out from. Passing false for
        // costs gives the view of a user without the cost right.
        state.p360Loading = false;
        state.p360 = record;
        state.canViewCost = costs;
    }
    _ProductDrillSheetState state;
};

TEST(ProductCostTile, AddsTheLandedCostToAPurchasePriceElseTakesTheDefault)
{
    const auto [cost, landed] =
        productCostTile(QJsonObject{{"purchase_price", "4.10"}, {"landed_cost", 0.33335}}, 9);
    // 4.10 + 0.33335 = 4.43335, which is rounded to four decimals as 4.4334. The landed part is
    // handed back unrounded.
    EXPECT_DOUBLE_EQ(cost, 4.4334);
    EXPECT_DOUBLE_EQ(landed, 0.33335);
    // A purchase price of 0, even as text, counts as no price. The default cost is then taken and
    // the landed part becomes 0, the same as with no purchase at all.
    EXPECT_EQ(productCostTile(QJsonObject{{"purchase_price", "0"}}, 3.5), std::make_pair(3.5, 0.0));
    EXPECT_EQ(productCostTile(std::nullopt, 2), std::make_pair(2.0, 0.0));
}

TEST(ItemCostFor, NamesTheCostingMethodElsePurchaseThenDefault)
{
    // The first three cases have a method and a unit cost, and the method names the tile. In the
    // fourth the unit cost is missing, so the last purchase of 4 is used under the plain label. In
    // the fifth that purchase is 0, so the variation's default of 1.5 is taken.
    struct Case {
        QJsonObject record;
        double cost;
        QString label;
    } cases[] = {
        {{{"costing", QJsonObject{{"method", "avco"}, {"unit_cost", "3.25"}}}}, 3.25, "Avg cost"},
        {{{"costing", QJsonObject{{"method", "lifo"}, {"unit_cost", 2}}}}, 2, "LIFO cost"},
        {{{"costing", QJsonObject{{"method", "fifo"}, {"unit_cost", 2}}}}, 2, "FIFO cost"},
        {{{"costing", QJsonObject{{"method", "avco"}}},
          {"last_purchase", QJsonObject{{"purchase_price", "4"}}}},
         4,
         "Cost"},
        {{{"last_purchase", QJsonObject{{"purchase_price", 0}}},
          {"variation", QJsonObject{{"default_purchase_price", "1.5"}}}},
         1.5,
         "Cost"},
    };
    for (const Case& c : cases) {
        const auto [cost, label] = costing_method::itemCostFor(c.record);
        EXPECT_DOUBLE_EQ(cost, c.cost) << c.label.toStdString();
        EXPECT_EQ(label, c.label);
    }
}

TEST(Product360Band, CostMarginAndCoverFollowTheRecord)
{
    // The margin is (price - cost) / price with a price of 10: a cost of 5 gives 50 %, 5 + 0.50
    // gives 45 %, 4 gives 60 % and 12 gives -20 %. Under a costing method the landed amount is not
    // added to the unit cost, so the note speaks of the last lot instead.
    struct Case {
        const char* what;
        QJsonObject record;
        QString costLabel;
        QString cost;
        std::optional<QString> sub;
        QString margin;
    } cases[] = {
        {"landed 0.004 adds no note",
         {{"last_purchase", QJsonObject{{"purchase_price", 5}, {"landed_cost", 0.004}}}},
         "Cost",
         "$5.00",
         std::nullopt,
         "50.0%"},
        {"landed 0.005 adds the note",
         {{"last_purchase", QJsonObject{{"purchase_price", 5}, {"landed_cost", "0.5"}}}},
         "Cost",
         "$5.50",
         QStringLiteral("(incl. $0.50 landed)"),
         "45.0%"},
        {"a costing method takes its unit cost",
         {{"costing", QJsonObject{{"method", "avco"}, {"unit_cost", 4}}},
          {"last_purchase", QJsonObject{{"purchase_price", 5}, {"landed_cost", 0.005}}}},
         "Avg cost",
         "$4.00",
         QStringLiteral("(last lot incl. $0.01 landed)"),
         "60.0%"},
        {"a cost 20 % above the price",
         {{"variation", QJsonObject{{"default_purchase_price", "12"}}}},
         "Cost",
         "$12.00",
         std::nullopt,
         "-20.0%"},
        {"no cost at all", {}, "Cost", "—", std::nullopt, "—"},
    };
    for (const Case& c : cases) {
        Loaded l(c.record);
        const QList<Product360Tile> band = l.state._kpiBand2();
        const Product360Tile* cost = tileOf(band, c.costLabel);
        ASSERT_NE(cost, nullptr) << c.what;
        EXPECT_EQ(cost->value, c.cost) << c.what;
        // Comparing optionals also checks that there is no note where none is expected. A landed
        // 0.004 would print as $0.00 and is left out, while 0.005 prints as $0.01.
        EXPECT_EQ(cost->sub, c.sub) << c.what;
        EXPECT_EQ(tileValue(band, "Margin"), c.margin) << c.what;
        EXPECT_EQ(tileOf(band, "Sold 30d revenue"), nullptr) << c.what;
    }

    // A price of 0 has no margin.
    Loaded free({{"variation", QJsonObject{{"default_purchase_price", "2"}}}});
    // The margin divides by the price, so a price of 0 has no answer and the tile shows a dash,
    // although the cost of 2 is known.
    free.state.sheet.priceBeforeTax = 0;
    EXPECT_EQ(tileValue(free.state._kpiBand2(), "Margin"), "—");

    // Days of cover: null is a dash, under 7 is an alert.
    for (const auto& [cover, text, alert] :
         {std::tuple{QJsonValue(QJsonValue::Null), QString("—"), false},
          std::tuple{QJsonValue(6.99), QString("6.99 days"), true},
          std::tuple{QJsonValue("7"), QString("7 days"), false}}) {
        // The limit of 7 is not itself an alert: 6.99 warns and 7 does not, even when the 7 comes
        // as text. A null cover is a dash without an alert although 12 were sold.
        Loaded l({{"sold_30d", QJsonObject{{"qty", 12}, {"days_of_cover", cover}}}});
        const QList<Product360Tile> band = l.state._kpiBand2();
        const Product360Tile* tile = tileOf(band, "Days of cover");
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->value, text);
        EXPECT_EQ(tile->alert, alert) << text.toStdString();
    }
}

TEST(Product360Band, WithoutTheCostRightShowsRevenueNotCost)
{
    Loaded l({{"sold_30d", QJsonObject{{"qty", "3"}, {"revenue", "45.5"}}},
              {"last_purchase", QJsonObject{{"purchase_price", 5}}}},
             false);
    const QList<Product360Tile> band = l.state._kpiBand2();
    EXPECT_EQ(tileValue(band, "Sold 30d revenue"), "$45.50");
    // The cost and margin tiles are absent here, not masked, and the revenue tile takes their
    // place. With the right it is the other way round, as the cases above check.
    EXPECT_EQ(tileOf(band, "Cost"), nullptr);
    EXPECT_EQ(tileOf(band, "Margin"), nullptr);
}

class SalesTrend : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tz = qgetenv("TZ");
        // New York moves its clocks on 8 March 2026.
        qputenv("TZ", "America/New_York");
        // The C library keeps the zone it has read, so changing the variable is not enough; tzset
        // makes it read the new value.
        tzset();
    }
    // Puts the old zone back for the tests that follow. A variable that was not set reads as an
    // empty array, so in that case it is removed again and not set to nothing.
    void TearDown() override
    {
        if (m_tz.isEmpty()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", m_tz);
        }
        tzset();
    }
    QByteArray m_tz;
};

// The night of 8 March 2026 has only 23 hours after it begins, so midnight to midnight from the
// 8th to the 29th is 503 hours. Dividing by 24 would give 20 whole days and the wrong bar;
// counting dates gives 21, which is bar 29 - 21 = 8.
TEST_F(SalesTrend, CountsCalendarDaysAcrossAClockChange)
{
    const QDate today(2026, 3, 29);
    const QJsonArray daily{
        QJsonObject{{"day", "2026-02-28"}, {"revenue", 9}},          // 29 days ago: the first bar
        QJsonObject{{"day", "2026-02-27"}, {"revenue", 7}},          // 30 days ago: dropped
        QJsonObject{{"day", "2026-03-08 23:30:00"}, {"revenue", 2}}, // the changeover day
        QJsonObject{{"day", "2026-03-08"}, {"revenue", "3"}},        // the same day adds up
        QJsonObject{{"day", "2026-03-29"}, {"revenue", 4}},          // today: the last bar
        QJsonObject{{"day", "2026-03-30"}, {"revenue", 5}},          // tomorrow: dropped
        QJsonObject{{"day", "not a date"}, {"revenue", 6}},
    };
    const QList<double> buckets = product360SalesBuckets(daily, today);
    ASSERT_EQ(buckets.size(), 30);
    QList<double> expected(30, 0.0);
    expected[0] = 9;
    // The position comes from the same calendar arithmetic: 28 February is bar 0, so 8 March is
    // bar 8. Its two entries, 2 and "3", add up to 5, and the time of day in the first is ignored.
    expected[today.addDays(-29).daysTo(QDate(2026, 3, 8))] = 5;
    expected[29] = 4;
    EXPECT_EQ(buckets, expected);
}

// A stock service of the test's own whose rows are whatever `stock` holds when it polls.
class SheetStock : public ::testing::Test {
protected:
    // The poll reads the stock member each time it is called, so a test changes the answer just by
    // assigning to it. The service is declared last and so destroyed first, which keeps the
    // captured pointer valid for as long as the service can use it.
    void SetUp() override
    {
        RetailStockService::Collaborators c;
        c.fetch = [this](QString) { return answerWith(stock); };
        c.readLocal = [] { return noLocalRows(); };
        c.businessId = [] { return qint64(1); };
        service = std::make_unique<RetailStockService>(c);
    }
    // Wraps the rows as the service expects them from the server: a list holding one object whose
    // "result" is the list of rows. They are taken by value so that the coroutine has its own
    // copy.
    static QCoro::Task<StockAnswer> answerWith(QJsonArray stockRows)
    {
        StockAnswer a{
            true, 200, QJsonDocument(QJsonArray{QJsonObject{{"result", stockRows}}}).toJson(), {}};
        co_return a;
    }
    static QCoro::Task<DbResult<DbRows>> noLocalRows()
    {
        DbResult<DbRows> none = DbResult<DbRows>::success({});
        co_return none;
    }
    static QJsonObject row(int variation, int location, double qty)
    {
        return {{"variation_id", variation}, {"location_id", location}, {"qty_available", qty}};
    }
    QJsonArray stock;
    std::unique_ptr<RetailStockService> service;
};

TEST_F(SheetStock, CountsOnlyLocationsThatExistHereAndWaitsForTheFirstPoll)
{
    // The test's own service is passed in, so the figures come from the rows below and not from
    // the shared instance.
    _ProductDrillSheetState state(sheetFor(701), nullptr, service.get());
    // The names known here decide which locations count. Number 3 is missing on purpose, as a
    // deleted location would be.
    state.locationNames = {{1, "Harbour St"}, {2, "Airport"}};
    // Before the first poll the quantity is unknown, so an ellipsis stands there. Showing 0 would
    // claim the item had run out.
    EXPECT_EQ(tileValue(state.firstKpiRow(), "Stock — Harbour St"), "…");
    EXPECT_EQ(tileValue(state.firstKpiRow(), "All locations"), "…");

    // Of the three rows only 4.5 at Airport counts: the 100 are at a location that is not known
    // here, and the 8 belong to the other variation. That leaves one kept row and a total of 4.5.
    stock = {row(701, 2, 4.5), row(701, 3, 100), row(702, 1, 8)};
    kbtest::wait(service->refresh(true));
    // This till has no row after a full poll: 0, red. The location deleted here is not counted.
    const QList<Product360Tile> tiles = state.firstKpiRow();
    const Product360Tile* till = tileOf(tiles, "Stock — Harbour St");
    ASSERT_NE(till, nullptr);
    EXPECT_EQ(till->value, "0");
    EXPECT_TRUE(till->alert);
    EXPECT_EQ(tileValue(tiles, "All locations"), "4.5");
    EXPECT_DOUBLE_EQ(state.onHand(), 4.5);
    EXPECT_EQ(state.keptRows().size(), 1);
}

TEST(InactiveQuestion, NamesTheQuantityOnHandOnlyAboveZero)
{
    const QString sentence = " It still has ";
    // The quantity is named only when there is something to lose sight of. Zero and a negative
    // count leave the sentence out, while the advice on bringing the item back remains.
    EXPECT_TRUE(item_active::makeInactiveMessage(2.5).contains(
        " It still has 2.5 on hand, which stays in your inventory value."));
    EXPECT_FALSE(item_active::makeInactiveMessage(0).contains(sentence));
    EXPECT_FALSE(item_active::makeInactiveMessage(-3).contains(sentence));
    EXPECT_TRUE(item_active::makeInactiveMessage(0).endsWith("use Make Active to bring it back."));
}

// ---- against the stand-in ----------------------------------------------------------------------

class ItemSheet : public itemstest::ItemsBooksTest {
protected:
    void SetUp() override
    {
        ItemsBooksTest::SetUp();
        // Runs after the base set-up so that these rows replace whatever it put in the same
        // tables. The preference then makes location 1, Harbour St, the till's own.
        seedItem();
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    }

    // Starts the sheet and returns its view once it is on screen, or null if it does not appear.
    // The loads may still be running, so tests call settle next. A sheet opened before must be
    // closed first, because its task is replaced here.
    ProductDrillSheetView* open(qint64 variationId, RetailNavState* nav = nullptr)
    {
        opening.emplace(showProduct360ForVariation(&window, variationId, nav));
        ProductDrillSheetView* view = nullptr;
        kbtest::waitUntil([&] {
            view = shown<ProductDrillSheetView>(&window);
            return view != nullptr;
        });
        return view;
    }

    // Waits until the sheet's loads have landed.
    void settle(ProductDrillSheetView* view)
    {
        // Three separate loads have to land: the record, the active flag and the location names.
        // The cost right is not among them because it stays false for some users, so tests that
        // need it wait for it themselves.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            return !view->state()->p360Loading && view->state()->inactive.has_value() &&
                   !view->state()->locationNames.isEmpty();
        }));
        QTest::qWait(50);
    }

    // Looks for the whole text of a visible label anywhere in the window. Part of a text does not
    // match, so the expected string must be complete, punctuation included.
    bool showsText(const QString& text)
    {
        for (QLabel* l : window.findChildren<QLabel*>()) {
            if (l->isVisibleTo(&window) && l->text() == text) {
                return true;
            }
        }
        return false;
    }

    // Title and body are searched for separately and need only contain the given words, so a test
    // can name the telling part of a long message.
    bool alertShown(const QString& title, const QString& body)
    {
        bool t = false;
        bool b = false;
        for (QLabel* l : window.findChildren<QLabel*>(QStringLiteral("kb_alert_title"))) {
            t = t || (l->isVisibleTo(&window) && l->text().contains(title));
        }
        for (QLabel* l : window.findChildren<QLabel*>(QStringLiteral("kb_alert_body"))) {
            b = b || (l->isVisibleTo(&window) && l->text().contains(body));
        }
        return t && b;
    }

    void press(const QString& label)
    {
        KitButton* found = nullptr;
        // The button may belong to a dialog that is still opening, so the search is repeated until
        // it turns up. The click comes after the wait, which keeps the condition itself free of
        // side effects.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            for (KitButton* b : window.findChildren<KitButton*>()) {
                if (b->isVisibleTo(&window) && b->labelWidget()->text() == label) {
                    found = b;
                    return true;
                }
            }
            return false;
        })) << label.toStdString();
        found->click();
    }

    // Finds a sheet action by an object name built from its label. Null means that the action is
    // not offered, and several tests rely on exactly that answer.
    QPushButton* action(ProductDrillSheetView* view, const QString& label)
    {
        for (QPushButton* b :
             view->findChildren<QPushButton*>(QStringLiteral("p360-action-") + label)) {
            if (b->isVisibleTo(view)) {
                return b;
            }
        }
        return nullptr;
    }

    // Closes the view first and then waits for the task that showed it. The task is moved out and
    // the optional reset, so a second call finds nothing to do; TearDown can therefore call this
    // after a test that has already closed its sheet.
    void closeSheet()
    {
        if (auto* view = shown<ProductDrillSheetView>(&window)) {
            RWindows::close(view);
        }
        if (opening) {
            kbtest::wait(std::move(*opening));
            opening.reset();
        }
    }

    void TearDown() override
    {
        closeSheet();
        ItemsBooksTest::TearDown();
    }

    // Keeps the running task alive while the sheet is open, since open() returns before the task
    // has finished.
    std::optional<QCoro::Task<void>> opening;
};

TEST_F(ItemSheet, AnAnswerWithoutDataShowsLiveStockOnlyAndLeavesTheSoldTilesOpen)
{
    backend->setProduct360WithoutData(true);
    ProductDrillSheetView* view = open(701);
    ASSERT_NE(view, nullptr);
    settle(view);
    EXPECT_EQ(view->state()->statusLine(),
              std::make_pair(
                  QString("Product 360 unavailable (no data) — showing live stock only."), true));
    EXPECT_TRUE(showsText("Product 360 unavailable (no data) — showing live stock only."));
    // The record has finished loading by now, so the ellipsis does not mean that it is still on
    // its way. It marks figures that are not known, which a 0 would hide.
    const QList<Product360Tile> band = view->state()->_kpiBand2();
    for (const QString label : {"Sold 30 days", "Velocity", "Days of cover"}) {
        EXPECT_EQ(tileValue(band, label), "…") << label.toStdString();
    }
    EXPECT_TRUE(showsText("No purchase on record."));
    EXPECT_TRUE(showsText("No sales in the last 30 days."));
}

TEST_F(ItemSheet, AServerFailureNamesItsMessageInTheStatusLine)
{
    backend->failItemsPath("product-360/701", "Server Error");
    ProductDrillSheetView* view = open(701);
    settle(view);
    // The text in brackets is the message from the books, where the test above has "no data". The
    // rest of the sentence is the same in both.
    EXPECT_EQ(view->state()->statusLine().first,
              "Product 360 unavailable (Server Error) — showing live stock only.");
}

TEST_F(ItemSheet, CardsShowTheRecordAndHideCostsFromThoseWithoutTheRight)
{
    // Today's date puts the only sales in the last of the 30 bars, which the checks on the bar
    // heights depend on.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    backend->setProduct360Record(
        701,
        QJsonObject{
            {"sold_30d", QJsonObject{{"qty", 3}, {"revenue", 45}, {"invoices", 2}}},
            {"daily_30d", QJsonArray{QJsonObject{{"day", today}, {"revenue", 45}}}},
            {"last_purchase", QJsonObject{{"purchase_price", "5"},
                                          {"landed_cost", "0.4"},
                                          {"quantity", 12},
                                          {"transaction_date", "2026-03-02"},
                                          {"ref_no", "PO-9"},
                                          {"supplier", "Coastal Foods"}}},
            {"price_levels",
             QJsonArray{QJsonObject{{"group_name", "Wholesale"}, {"price_inc_tax", 8}}}},
            {"fba",
             QJsonObject{{"fulfillable", "12.0"},
                         {"marketplaces",
                          QJsonArray{QJsonObject{{"marketplace", "CA"}, {"fulfillable", 12}},
                                     QJsonObject{{"marketplace", "US"}, {"fulfillable", "9"}}}}}},
        });
    ProductDrillSheetView* view = open(701);
    settle(view);
    ASSERT_TRUE(kbtest::waitUntil([&] { return view->state()->canViewCost; }));
    QTest::qWait(50);
    ASSERT_TRUE(view->state()->p360) << view->state()->p360Error.value_or("").toStdString();
    // The card shows the purchase price and the landed cost apart, $5.00 and $0.40, whereas the
    // cost tile adds the two when no costing method is given.
    EXPECT_TRUE(showsText("$5.00"));
    EXPECT_TRUE(showsText("+ $0.40 landed cost a unit"));
    EXPECT_TRUE(showsText("Mar 2, 2026 · PO-9"));
    EXPECT_TRUE(showsText("Wholesale"));
    EXPECT_TRUE(showsText("$45.00 · 2 invoice(s)"));
    // A decimal count is read as the whole number it is.
    auto* fulfillable = view->findChild<QLabel*>("p360-fba-Fulfillable");
    ASSERT_NE(fulfillable, nullptr);
    EXPECT_EQ(fulfillable->text(), "12");
    EXPECT_EQ(view->findChildren<QLabel*>("p360-fba-market").size(), 2);
    // The only day with sales draws the full bar.
    const QList<QWidget*> bars = view->findChildren<QWidget*>("p360-bar");
    ASSERT_EQ(bars.size(), 30);
    // Heights are relative to the best day: it gets the full 46, and a day without sales still
    // gets 2 so that its place in the row can be seen.
    EXPECT_EQ(bars.last()->property("barHeight").toInt(), 46);
    EXPECT_EQ(bars.first()->property("barHeight").toInt(), 2);
    closeSheet();

    // The same record is opened again by a user without the cost right. The first sheet has been
    // closed already, so the text searches across the window cannot find its labels.
    signInAs(QStringLiteral("clerk@demo.test"));
    view = open(701);
    settle(view);
    QTest::qWait(50);
    EXPECT_FALSE(view->state()->canViewCost);
    EXPECT_TRUE(showsText("••••"));
    EXPECT_FALSE(showsText("$5.00"));
    EXPECT_FALSE(showsText("+ $0.40 landed cost a unit"));
    const QList<Product360Tile> band = view->state()->_kpiBand2();
    EXPECT_NE(tileOf(band, "Sold 30d revenue"), nullptr);
}

TEST_F(ItemSheet, TheDemoRecordFillsTheSheet)
{
    backend->addDemoProduct360();
    // The demo record belongs to variation 1, which the seeded rows do not have. It is added
    // beside them with its product so that the sheet can be opened from local data.
    exec("INSERT INTO products (id, business_id, name, type, is_inactive) VALUES "
         "(1, 1, 'Drip coffee', 'variable', 0)");
    exec("INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price, "
         "sell_price_inc_tax) VALUES (1, 'Small', 1, 'DC-S', 2.5, 2.63)");
    window.resize(1200, 800);
    ProductDrillSheetView* view = open(1);
    settle(view);
    ASSERT_TRUE(kbtest::waitUntil([&] { return view->state()->canViewCost; }));
    QTest::qWait(100);
    const QList<Product360Tile> band = view->state()->_kpiBand2();
    const Product360Tile* cost = tileOf(band, "Avg cost");
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(cost->value, "$0.98");
    // The demo item has a costing method, so the average cost stands alone and the landed amount
    // of its last lot is only mentioned.
    EXPECT_EQ(cost->sub, "(last lot incl. $0.08 landed)");
    EXPECT_TRUE(tileOf(band, "Days of cover")->alert);
    EXPECT_EQ(view->findChildren<QLabel*>("p360-fba-market").size(), 2);
    // KB_ITEM_SHEET_SHOT=<folder> keeps a picture of the sheet.
    if (const QString folder = qEnvironmentVariable("KB_ITEM_SHEET_SHOT"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().save(folder + "/item_sheet.png"));
    }
}

TEST_F(ItemSheet, ColumnShowsOnlyWhatItsInputsAllow)
{
    ProductDrillSheetView* view = open(701);
    settle(view);
    EXPECT_NE(action(view, "Make Inactive"), nullptr);
    EXPECT_EQ(action(view, "Make Active"), nullptr);
    EXPECT_NE(action(view, "Delete"), nullptr);
    // The history page is opened through the navigation state. Without one there is nowhere to put
    // it, so the action is left out and not shown disabled.
    EXPECT_EQ(action(view, "Sales history"), nullptr); // no navigation state
    EXPECT_NE(action(view, "Close"), nullptr);
    closeSheet();

    // A sheet without a local product id offers no item actions.
    ProductDrillSheetView bare(sheetFor(702, std::nullopt));
    // Editing and accounts need a local product to work on and are missing here, while Close needs
    // nothing and stays.
    EXPECT_EQ(bare.findChild<QPushButton*>("p360-action-Edit Item"), nullptr);
    EXPECT_EQ(bare.findChild<QPushButton*>("p360-action-Accounts…"), nullptr);
    EXPECT_NE(bare.findChild<QPushButton*>("p360-action-Close"), nullptr);
}

TEST_F(ItemSheet, AccountsAndCustomFieldsAskTheirRightsFirst)
{
    // What either button opens: the item's accounts, or the custom fields' page.
    const auto opened = [&](const char* name) -> QWidget* {
        // Searches each top-level window and everything inside it, because the thing opened may be
        // a window of its own or a part of another. Hidden widgets do not count, so something
        // closed but not yet deleted reads as gone.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(name) && w->isVisible()) {
                return w;
            }
            for (QWidget* c : w->findChildren<QWidget*>(QLatin1String(name))) {
                if (c->isVisible()) {
                    return c;
                }
            }
        }
        return nullptr;
    };
    const auto anythingOpened = [&] {
        return opened("plain-target-page") || opened("itemAccountsSection");
    };
    signInAs(QStringLiteral("clerk@demo.test"));
    ProductDrillSheetView* view = open(701);
    settle(view);
    for (const QString label : {"Accounts…", "Custom Fields"}) {
        action(view, label)->click();
        refuseApproval();
        // Gives a page that opened in spite of the refusal time to appear before the test says
        // that there is none.
        QTest::qWait(50);
        EXPECT_FALSE(anythingOpened()) << label.toStdString();
    }
    closeSheet();

    signInAs(QStringLiteral("admin@demo.test"));
    view = open(701);
    settle(view);
    action(view, "Accounts…")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return opened("itemAccountsSection") != nullptr; }));
    // The section can be visible before its close button is, so the button gets a wait of its own
    // before it is clicked.
    ASSERT_TRUE(kbtest::waitUntil([&] { return opened("ia-close") != nullptr; }));
    qobject_cast<QAbstractButton*>(opened("ia-close"))->click();
    EXPECT_TRUE(kbtest::waitUntil([&] { return opened("itemAccountsSection") == nullptr; }));
}

TEST_F(ItemSheet, MakingInactiveAsksNamesTheStockAndMirrorsTheFlag)
{
    ProductDrillSheetView* view = open(701);
    settle(view);
    action(view, "Make Inactive")->click();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return alertShown("Make Cold Brew — Large inactive?", "the Item List hides it."); }));
    press("Make Inactive");
    // The action changes its label once the new state is known, which makes it the sign that the
    // whole change is through. The books, the local row and the message are then read without
    // further waiting.
    ASSERT_TRUE(kbtest::waitUntil([&] { return action(view, "Make Active") != nullptr; }));
    EXPECT_EQ(backend->productInactive(502), true);
    EXPECT_EQ(rows("SELECT is_inactive FROM products WHERE id = 502").first().value("is_inactive"),
              1);
    EXPECT_EQ(snackText(), "Cold Brew — Large is inactive.");

    // Making it active again asks nothing.
    action(view, "Make Active")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return action(view, "Make Inactive") != nullptr; }));
    EXPECT_EQ(backend->productInactive(502), false);
    EXPECT_EQ(rows("SELECT is_inactive FROM products WHERE id = 502").first().value("is_inactive"),
              0);
    EXPECT_EQ(snackText(), "Cold Brew — Large is active again.");
    const QList<books::Exchange> sent = backend->exchanges("update-product/502");
    // One request for each change and no repeat. The body holds only the flag, so no other field
    // of the product is sent along.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(itemstest::bodyOf(sent.first()), (QJsonObject{{"is_inactive", true}}));
}

TEST_F(ItemSheet, ARefusalWithoutAMessageChangesNothing)
{
    // The reply is an HTTP 200 whose success is 0 and which has no message. It must count as a
    // refusal, with the sheet's own words filling the gap.
    backend->setAnswer("update-product/502", books::Answer::json(200, QJsonObject{{"success", 0}}));
    // The call is started but not awaited yet, since it cannot finish before both dialogs are
    // answered: the question and then the notice of failure. Waiting for it here would block the
    // test.
    auto asked = item_active::setItemActive(&window, false, "Cold Brew", 502, 0);
    press("Make Inactive");
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return alertShown("Not made inactive", "Nothing was changed."); }));
    press("OK");
    // The result is false, and the local flag below is still 0: the local row follows the books
    // only when they have accepted the change.
    EXPECT_FALSE(kbtest::wait(std::move(asked)));
    EXPECT_EQ(rows("SELECT is_inactive FROM products WHERE id = 502").first().value("is_inactive"),
              0);
}

TEST_F(ItemSheet, ADeleteRemovesTheLocalRowsAndClosesTheSheet)
{
    ProductDrillSheetView* view = open(701);
    settle(view);
    action(view, "Delete")->click();
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return alertShown("Delete Cold Brew — Large?", "in stock."); }));
    press("Delete");
    // The sheet closes by itself after a delete, and its closing is the signal that the work is
    // done. Both sizes disappear from the local tables, since the whole product is deleted and not
    // just the variation that was open.
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return shown<ProductDrillSheetView>(&window) == nullptr; }));
    EXPECT_EQ(backend->deletedProducts(), QList<int>{502});
    EXPECT_TRUE(rows("SELECT id FROM variations WHERE product_id = 502").isEmpty());
    EXPECT_TRUE(rows("SELECT id FROM products WHERE id = 502").isEmpty());
    EXPECT_EQ(snackText(), "Cold Brew — Large deleted.");
}

TEST_F(ItemSheet, AStockedItemIsNotDeleted)
{
    // Makes the books refuse the delete. The user still gets the ordinary question first, and only
    // the answer to the request brings the second dialog.
    backend->setProductStocked(502, true);
    ProductDrillSheetView* view = open(701);
    settle(view);
    action(view, "Delete")->click();
    press("Delete");
    ASSERT_TRUE(kbtest::waitUntil([&] { return alertShown("Cannot delete", "still has stock"); }));
    press("OK");
    EXPECT_NE(shown<ProductDrillSheetView>(&window), nullptr);
    // Both variations remain, so local rows are removed only after the books have agreed. The
    // sheet also stays open for the user to carry on with.
    EXPECT_EQ(rows("SELECT id FROM variations WHERE product_id = 502").size(), 2);
}

TEST_F(ItemSheet, RecordCallsFailWithTheServersWordsOrTheSession)
{
    backend->failItemsPath("qb/records/product/502/delete", "Database is locked.");
    const RetailResult<bool> failed = kbtest::wait(api().deleteProductRecord(502));
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.msg(), "Database is locked.");
    // A product id of 0 is refused before any request goes out, which the empty list of exchanges
    // confirms.
    EXPECT_FALSE(kbtest::wait(api().setProductInactive(0, true)).ok());
    EXPECT_TRUE(backend->exchanges("update-product/0").isEmpty());

    // An answer held past the write time-out is a failure, not a change.
    RetailApi::Timeouts quick = api().timeouts();
    // Only the write limit is shortened. The test clock is moved on by 100 ms at a time, so about
    // 15 steps reach it without the test waiting in real time for the reply that is being held
    // back.
    quick.write = std::chrono::milliseconds(1500);
    api().setTimeouts(quick);
    backend->hangItemsPath("update-product/502");
    std::optional<RetailResult<bool>> hung;
    // The callback writes into the optional through a reference, so the optional is declared first
    // and outlives the task.
    auto asked = api().setProductInactive(502, true).then(
        [&hung](RetailResult<bool> r) { hung = std::move(r); });
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(std::chrono::milliseconds(100));
        return hung.has_value();
    }));
    // Puts the normal limits back before the next call, so that the sign-out check below is not
    // cut short by the small one. The held path is released for the same reason.
    api().setTimeouts(RetailApi::Timeouts{});
    EXPECT_FALSE(hung->ok());
    EXPECT_FALSE(hung->msg().value_or("").isEmpty());
    backend->clearAnswer("update-product/502");

    backend->revokeCredential(retailtest::kCredential);
    const RetailResult<bool> signedOut = kbtest::wait(api().setProductInactive(502, true));
    EXPECT_FALSE(signedOut.ok());
    // A refused credential is reported by its status, which lets a caller tell a lost session from
    // an ordinary failure.
    EXPECT_EQ(signedOut.status(), 401);
}

TEST_F(ItemSheet, BackFromADrillPageReopensAClosedSheet)
{
    RetailNavState nav;
    nav.go(RetailModule::inventory, QStringLiteral("products"));
    ProductDrillSheetView* view = open(701, &nav);
    settle(view);
    // The page goes on the navigation stack and the sheet leaves behind a way to reopen itself,
    // used only if the sheet is gone when the user comes back.
    action(view, "Sales history")->click();
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "Sales history");
    // The user closes the sheet, then comes back from the page.
    closeSheet();
    ASSERT_EQ(shown<ProductDrillSheetView>(&window), nullptr);
    nav.popDrill();
    // Popping the page makes the reopen function available, and taking it hands it to the caller,
    // who runs it with the window to show the sheet in.
    const RetailNavState::Reopen reopen = nav.takeOverlayResume();
    ASSERT_TRUE(reopen);
    reopen(&window);
    ProductDrillSheetView* again = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        again = shown<ProductDrillSheetView>(&window);
        return again != nullptr;
    }));
    EXPECT_EQ(again->sheet().variationId, 701);
    // The reopened sheet must carry the same navigation state, or its history actions would be
    // missing.
    EXPECT_EQ(again->sheet().nav, &nav);
    // This sheet was not started through open(), so closeSheet has no task to wait for. It is
    // closed here, with a short pause for the closing to finish, while the local navigation state
    // it points to still exists.
    RWindows::close(again);
    QTest::qWait(50);
}

} // namespace
