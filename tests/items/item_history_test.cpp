// An item's purchase and sales history and its stock card: the cells and totals, the ranges and
// pages asked of the books, the cost price, the unexplained difference, what a line opens and
// how a failure shows. Against the books stand-in.
//
// Pictures of the demo product list, an item's sheet and its stock card are saved when
// KB_ITEM_SCREENSHOTS names a folder (the command is in the README's item history section).

#include "items_fixture.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/inventory/catalogue_page_open.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/inventory/product_history_page.h"
#include "retail/inventory/stock_card_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_drill_loader.h"
#include "retail/services/retail_stock_service.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_windows.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QUrlQuery>

namespace {

using itemstest::exec;

// Builds one history row. The quantity and total are taken as raw JSON values so a test can send a
// number or numeric text. An empty id leaves transaction_id out of the row altogether, which is
// how a line that belongs to no known document is made.
QJsonObject line(const char* id, const char* date, const QJsonValue& qty, const QJsonValue& total)
{
    QJsonObject row{{"transaction_date", date}, {"quantity", qty}, {"line_total", total}};
    if (*id) {
        row.insert("transaction_id", id);
    }
    return row;
}

TEST(HistoryCells, DatesPartiesQuantitiesAndTotalsReadLeniently)
{
    using namespace product_history;
    // Both readable forms give the same short date. Text that cannot be read is cut to ten
    // characters, the length of a yyyy-mm-dd date, so "2024-3-5" comes back whole and "yesterday
    // at noon" ends with the space after its first word.
    const struct {
        const char* text;
        const char* shown;
    } dates[] = {{"2024-03-05 10:15:00", "Mar 5, 2024"},
                 {"2024-03-05", "Mar 5, 2024"},
                 {"2024-3-5", "2024-3-5"},             // 8 characters: unchanged
                 {"yesterday at noon", "yesterday "}}; // unreadable: its first 10
    for (const auto& d : dates) {
        EXPECT_EQ(_date(QJsonObject{{"transaction_date", d.text}}), d.shown) << d.text;
    }

    // The second argument picks the side: true reads the supplier fields, false the customer's.
    // The business name comes first, trimmed, and a blank one falls through to the personal name.
    // On the sales side the text "null" counts as no name, and a supplier name in the row is
    // ignored.
    EXPECT_EQ(_party(QJsonObject{{"supplier_business_name", " Pacific Bean "},
                                 {"supplier_name", "Marco"}},
                     true),
              "Pacific Bean");
    EXPECT_EQ(_party(QJsonObject{{"supplier_business_name", ""}, {"supplier_name", "Marco"}}, true),
              "Marco");
    EXPECT_EQ(_party(QJsonObject{{"customer_name", "null"}}, false), "Walk-in");
    EXPECT_EQ(_party(QJsonObject{{"supplier_name", "Marco"}}, false), "Walk-in");

    // Returned units stand in brackets after the quantity with a true minus sign (U+2212), not a
    // hyphen. A returned count of zero, even sent as text, adds no brackets.
    EXPECT_EQ(quantityText(QJsonObject{{"quantity", "5"}, {"quantity_returned", 2}}),
              QString::fromUtf8("5 (\u22122)"));
    EXPECT_EQ(quantityText(QJsonObject{{"quantity", 1.5}, {"quantity_returned", "0"}}), "1.5");

    // Three rows of two documents, and two rows without an id that count as one together.
    QJsonArray rows{line("11", "2024-01-01", 2, 10), line("11", "2024-01-01", 1, 5),
                    line("12", "2024-01-02", "3", "7.5")};
    // An array element that is not an object must add nothing. The totals below come from the
    // three real rows: units 2 + 1 + 3 = 6 and value 10 + 5 + 7.5 = 22.5, with id 11 counted once
    // although it has two lines.
    rows.append("not a row");
    Totals t = totalsOf(rows);
    EXPECT_EQ(t.documents, 2);
    EXPECT_DOUBLE_EQ(t.units, 6);
    EXPECT_DOUBLE_EQ(t.value, 22.5);
    rows.append(line("", "2024-01-03", 1, 1));
    rows.append(line("", "2024-01-04", 1, 1));
    // The two rows without an id share one missing key, so they raise the count from 2 to 3 and
    // not to 4.
    EXPECT_EQ(totalsOf(rows).documents, 3);

    // Not a number, below zero, blank, and too large for a double: each must give no value, so
    // that the caller can tell a refusal from a real cost of 0.
    for (const char* bad : {"abc", "-1", "", "1e999"}) {
        EXPECT_FALSE(readCost(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_EQ(readCost(" 0 "), 0.0);
    EXPECT_EQ(readCost("2.35"), 2.35);

    // "90 days" is today and the 89 days before it; "All" sends no dates.
    const auto range = rangeDates(90, QDate(2024, 3, 31));
    // The range has to exist before it is read through the arrow below. Counting today as day one,
    // 90 days end on 31 March and start 89 days earlier: 31 days back is 29 February, 60 is 31
    // January, and 89 is 2 January 2024.
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, "2024-01-02");
    EXPECT_EQ(range->second, "2024-03-31");
    EXPECT_FALSE(rangeDates(0, QDate(2024, 3, 31)));
}

// Red and the note have different limits. At exactly 0.0001 the figure is already red but no note
// is written, and 0.00005 gives neither. The sign does not matter, so -3 behaves like 2.
TEST(StockCardFigures, TheDifferenceTurnsRedAtTheToleranceAndIsExplainedAboveIt)
{
    using namespace stock_card;
    const struct {
        double unexplained;
        bool red;
        bool note;
    } cases[] = {{0.00005, false, false}, {0.0001, true, false}, {2, true, true}, {-3, true, true}};
    for (const auto& c : cases) {
        // The card keeps 7 on hand and 5 closing in each case while only the unexplained figure
        // varies. That shows both functions go by that field and do not work the difference out
        // again.
        RetailApi::StockCard card;
        card.onHand = 7;
        card.closing = 5;
        card.unexplained = c.unexplained;
        EXPECT_EQ(unexplainedIsRed(c.unexplained), c.red) << c.unexplained;
        EXPECT_EQ(unexplainedNote(card).has_value(), c.note) << c.unexplained;
    }
    RetailApi::StockCard card;
    card.onHand = 7;
    card.closing = 5;
    card.unexplained = 2;
    EXPECT_EQ(*unexplainedNote(card),
              "The shelf holds 7 but the documents account for 5. The difference of 2 arrived "
              "without a transaction — an import, a seed, or stock edited directly. A stock take "
              "adjustment records it properly.");

    // The type decides which document a movement opens. A transfer into a location is treated as a
    // purchase and a sales return as a sale, while a stock adjustment has no page to go to and
    // gets the sentence checked below instead.
    EXPECT_EQ(movementTarget("purchase_transfer"), MovementTarget::purchase);
    EXPECT_EQ(movementTarget("sell_return"), MovementTarget::sale);
    EXPECT_EQ(movementTarget("stock_adjustment"), MovementTarget::none);
    // The reference goes between the label and the rest of the sentence. When it is the text
    // "null" it is dropped together with its space, so the user does not read the word null.
    EXPECT_EQ(noDocumentViewText(QJsonObject{{"label", "Stock take"}, {"ref_no", "SA-3"}}),
              "Stock take SA-3 has no document view yet.");
    EXPECT_EQ(noDocumentViewText(QJsonObject{{"label", "Opening stock"}, {"ref_no", "null"}}),
              "Opening stock has no document view yet.");
    EXPECT_EQ(_s(QJsonObject{{"ref_no", "null"}}, "ref_no"), "");
}

// ---- against the stand-in ---------------------------------------------------------------------

class ItemHistory : public itemstest::ItemsBooksTest {
protected:
    // Gives variation 701 one purchase line of 5 with 2 returned. Tests that need other data
    // replace it after this has run; the base set-up goes first because the line is written to the
    // backend the fixture inherits.
    void SetUp() override
    {
        ItemsBooksTest::SetUp();
        backend->setItemPurchases(701, QJsonArray{purchase(5001, "PO-7", 5, 2)});
    }

    // Dates the line today by the platform clock, so it falls inside the 90-day range the page
    // opens with whatever that clock says. Price and total are fixed texts, 5 x 1.25 = 6.25, and
    // do not follow the quantity passed in.
    static QJsonObject purchase(int id, const char* ref, double qty, double returned)
    {
        return QJsonObject{
            {"transaction_id", id},
            {"transaction_date", platform::clock().now().toString("yyyy-MM-dd") + " 09:00:00"},
            {"ref_no", ref},
            {"supplier_business_name", "Pacific Bean Roasters"},
            {"location_name", "Main Street Café"},
            {"quantity", qty},
            {"quantity_returned", returned},
            {"purchase_price_inc_tax", "1.25"},
            {"line_total", "6.25"}};
    }

    // Opens the page as a child of the test window and returns it after its first load. The caller
    // deletes it. A load that does not finish is reported with EXPECT, because ASSERT cannot be
    // used in a function that returns a value.
    _ProductHistoryPageState* openHistory(bool purchases, RetailNavState* nav = nullptr)
    {
        auto* page = new _ProductHistoryPageState(
            ProductHistoryPage{701, QStringLiteral("Cold Brew — Large"), purchases}, nav, &window);
        page->resize(1000, 640);
        page->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !page->loading; }));
        // The result of this wait is deliberately not checked: for a user without the cost right
        // the flag stays false and the wait simply runs out after 300 ms. Tests about that right
        // check the flag themselves.
        if (purchases) {
            // The cost right is read beside the lines.
            kbtest::waitUntil([&] { return page->canViewCost; }, std::chrono::milliseconds(300));
        }
        QTest::qWait(20);
        return page;
    }

    // Opens the stock card for one location, or for all of them when none is given; the location
    // name is then left empty as well. The caller owns the page and deletes it, as with
    // openHistory.
    _StockCardPageState* openCard(std::optional<qint64> location, RetailNavState* nav = nullptr)
    {
        StockCardPage p{701, location, QStringLiteral("Cold Brew — Large"),
                        location ? QStringLiteral("Main Street Café") : QString()};
        auto* page = new _StockCardPageState(p, nav, &window);
        page->resize(1000, 640);
        page->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !page->loading; }));
        QTest::qWait(20);
        return page;
    }

    // The parameters of the last request sent to a path. The result is empty both when nothing was
    // sent and when the request had no parameters, so an empty answer alone does not show that a
    // request was made.
    QUrlQuery lastQuery(const QString& path)
    {
        const auto sent = backend->exchanges(path);
        return sent.isEmpty() ? QUrlQuery() : QUrlQuery(sent.last().query);
    }

    QStringList columnLabels(const RDataTable* table)
    {
        QStringList labels;
        for (const RColumn& c : table->options().columns) {
            labels << c.label;
        }
        return labels;
    }

    QString tileValue(QWidget* page, const QString& name)
    {
        auto* tile = shown<RStatTile>(page, name);
        return tile ? tile->valueText()->text() : QStringLiteral("<none>");
    }
};

TEST_F(ItemHistory, OpeningAsksForTheLastNinetyDaysAndAllAsksForEverything)
{
    _ProductHistoryPageState* page = openHistory(true);
    const QUrlQuery first = lastQuery("product-360/701/purchases");
    const QDate today = platform::clock().now().date();
    // The same 90-day rule as rangeDates, seen in the request: today counts as a day, so the start
    // is 89 days back and not 90.
    EXPECT_EQ(first.queryItemValue("start_date"), today.addDays(-89).toString("yyyy-MM-dd"));
    EXPECT_EQ(first.queryItemValue("end_date"), today.toString("yyyy-MM-dd"));
    EXPECT_EQ(first.queryItemValue("per_page"), "300");
    // The first request goes without a page number. The number appears only from the second page
    // on, and a single line is far below the 300 that would call for one.
    EXPECT_FALSE(first.hasQueryItem("page"));
    ASSERT_NE(page->table(), nullptr);
    const RRow& row = page->table()->options().rows.at(0);
    EXPECT_EQ(row.cells.at(1).text, "PO-7");
    EXPECT_EQ(row.cells.at(4).text, QString::fromUtf8("5 (\u22122)"));
    // Tile 0 counts documents and tile 2 adds the line totals, which the clerk's test further down
    // expects to be masked.
    EXPECT_EQ(tileValue(page, "ph-tile-0"), "1");
    EXPECT_EQ(tileValue(page, "ph-tile-2"), "$6.25");

    // Zero stands for "All", the value for which rangeDates returns no dates.
    page->_rangeChip(0);
    // Both conditions are needed. Just after the chip is pressed the page may still look loaded
    // from its first read, so the count of two requests shows that the second read was really
    // sent.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return backend->exchanges("product-360/701/purchases").size() == 2 && !page->loading;
    }));
    const QUrlQuery all = lastQuery("product-360/701/purchases");
    EXPECT_FALSE(all.hasQueryItem("start_date"));
    EXPECT_FALSE(all.hasQueryItem("end_date"));
    EXPECT_EQ(all.queryItemValue("per_page"), "300");
    delete page;
}

// A page of 300 lines means there may be more, and a shorter one ends the reading. 650 lines
// arrive as 300 + 300 + 50. 600 lines also take three requests, because only the empty third page
// shows that the second was the last. 6305 lines stop at the limit of 20 pages, which is 6000
// rows.
TEST_F(ItemHistory, FullPagesAreFollowedToTheLastLineOrTheTwentiethPage)
{
    const struct {
        int lines;
        int requests;
        int rows;
    } cases[] = {{650, 3, 650}, {600, 3, 600}, {300 * 21 + 5, 20, 6000}};
    for (const auto& c : cases) {
        QJsonArray sold;
        for (int i = 0; i < c.lines; ++i) {
            sold.append(line(QByteArray::number(i + 1).constData(), "2024-05-01 12:00:00", 1, 2));
        }
        backend->setItemSales(701, sold);
        // Without this the requests of the case before would be counted too, and the exact number
        // checked below would be wrong from the second case on.
        backend->clearExchanges();
        const RetailResult<QJsonArray> r = kbtest::wait(api().productHistory(701, false));
        ASSERT_TRUE(r.ok()) << c.lines;
        EXPECT_EQ(r.data()->size(), c.rows) << c.lines;
        const auto sent = backend->exchanges("product-360/701/sales");
        ASSERT_EQ(sent.size(), c.requests) << c.lines;
        // Pages are numbered from 1, so the number in the last request equals the number of
        // requests sent.
        EXPECT_EQ(QUrlQuery(sent.last().query).queryItemValue("page"), QString::number(c.requests));
    }
    // The page's figures cover every line, not the first 300.
    backend->setItemSales(701, QJsonArray{});
    QJsonArray sold;
    for (int i = 0; i < 450; ++i) {
        sold.append(line(QByteArray::number(i / 3 + 1).constData(),
                         qPrintable(platform::clock().now().toString("yyyy-MM-dd 08:00:00")), 1,
                         2));
    }
    backend->setItemSales(701, sold);
    _ProductHistoryPageState* page = openHistory(false);
    EXPECT_EQ(tileValue(page, "ph-tile-0"), "150");
    EXPECT_EQ(tileValue(page, "ph-tile-1"), "450");
    EXPECT_EQ(tileValue(page, "ph-tile-2"), "$900.00");
    // A sale without a customer name is a walk-in.
    EXPECT_EQ(page->table()->options().rows.at(0).cells.at(2).text, "Walk-in");
    delete page;
}

// When a request fails the page shows no table at all, so a partial history cannot be taken for a
// full one. In its place come the server's own message and a way to try again.
TEST_F(ItemHistory, AFailedPageFailsTheWholeHistory)
{
    backend->failItemsPath("product-360/701/purchases", "The books are being upgraded.");
    _ProductHistoryPageState* page = openHistory(true);
    EXPECT_EQ(page->table(), nullptr);
    auto* why = shown<QLabel>(page, "ph-error");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->text(), "The books are being upgraded.");
    EXPECT_NE(shown<QWidget>(page, "ph-retry"), nullptr);
    // The figures stay those of the last good load (none yet).
    EXPECT_EQ(tileValue(page, "ph-tile-0"), "0");
    delete page;
}

TEST_F(ItemHistory, ACostMustBeANumberOfZeroOrMoreBeforeAnythingIsSent)
{
    _ProductHistoryPageState* page = openHistory(true);
    // Opens the cost dialog, waits for its field, types the text and saves. The dialog appears
    // some time after the click, hence the wait. A failed ASSERT in here leaves only the lambda,
    // and the test itself goes on.
    const auto setCost = [&](const QString& typed) {
        page->findChild<KitButton*>("ph-set-cost")->click();
        QLineEdit* field = nullptr;
        ASSERT_TRUE(kbtest::waitUntil([&] {
            field = shown<QLineEdit>(&window, "ph-cost-field");
            return field != nullptr;
        }));
        field->setText(typed);
        button("ph-cost-save")->click();
    };
    setCost("abc");
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return snackText() == "That is not a cost. Enter a number, or 0."; }));
    // Checked after the message has appeared, when the typed text has already been judged. Earlier
    // the list could be empty merely because the save had not got that far.
    EXPECT_TRUE(backend->exchanges("product-360/701/cost").isEmpty());

    // Zero is the lowest accepted cost and has to reach the books as a real number. The stored
    // cost is optional, so a saved 0 can be told from no cost saved.
    setCost("0");
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->itemCost(701).has_value(); }));
    EXPECT_EQ(*backend->itemCost(701), 0.0);
    EXPECT_EQ(itemstest::bodyOf(backend->exchanges("product-360/701/cost").last()),
              (QJsonObject{{"cost", 0}}));
    ASSERT_TRUE(kbtest::waitUntil([&] { return snackText().startsWith("Cost price saved."); }));
    // And the history is read again.
    EXPECT_TRUE(kbtest::waitUntil(
        [&] { return backend->exchanges("product-360/701/purchases").size() == 2; }));
    delete page;
}

TEST_F(ItemHistory, WithoutTheCostRightThePurchaseHistoryHidesWhatLinesCost)
{
    signInAs(QStringLiteral("clerk@demo.test"));
    _ProductHistoryPageState* page = openHistory(true);
    // Leaves time for a right that arrives late. Without the pause the flag could be false only
    // because the answer had not come yet.
    QTest::qWait(50);
    EXPECT_FALSE(page->canViewCost);
    EXPECT_FALSE(columnLabels(page->table()).contains("Unit price"));
    EXPECT_FALSE(columnLabels(page->table()).contains("Total"));
    // The total is masked while its tile stays in place, whereas the two cost columns are taken
    // out of the table.
    EXPECT_EQ(tileValue(page, "ph-tile-2"), "••••");
    delete page;

    // Sales show revenue to anyone who may open them.
    page = openHistory(false);
    EXPECT_TRUE(columnLabels(page->table()).contains("Unit price"));
    delete page;

    // Setting a cost asks for the edit right, which the clerk lacks.
    page = openHistory(true);
    // The click leads to a request for approval, which is refused here. After a short pause the
    // cost field must still be absent, so a refusal ends the action before anything can be typed.
    page->findChild<KitButton*>("ph-set-cost")->click();
    refuseApproval();
    QTest::qWait(50);
    EXPECT_EQ(shown<QLineEdit>(&window, "ph-cost-field"), nullptr);
    delete page;
}

TEST_F(ItemHistory, APurchaseLineOpensALoaderThatSaysWhenTheBillIsMissing)
{
    RetailNavState nav;
    _ProductHistoryPageState* page = openHistory(true, &nav);
    ASSERT_TRUE(page->table()->options().rows.at(0).onOpen);
    // Opening a row pushes one entry on the navigation stack, titled with the document's
    // reference. The entry only knows how to build its page, so the test builds it itself, and the
    // smart pointer frees the widget, which has no parent.
    page->table()->options().rows.at(0).onOpen();
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "Purchase PO-7");
    // Bill 5001 is not in the stand-in's books.
    std::unique_ptr<QWidget> body(nav.topDrill().build());
    auto* loader = qobject_cast<PurchaseDrillLoader*>(body.get());
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !loader->loading(); }));
    ASSERT_TRUE(loader->error());
    EXPECT_FALSE(loader->error()->isEmpty());
    auto* why = loader->findChild<QLabel*>("pdl-error");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->text(), *loader->error());
    // The loader asks once and then keeps its error on screen; it does not repeat the request by
    // itself.
    EXPECT_EQ(backend->exchanges("purchases/5001").size(), 1);
    delete page;
}

TEST_F(ItemHistory, TheStockCardNamesItsLocationOrShowsWhereEachMovementWas)
{
    // Three movements with uneven data: a quantity and an id sent as text, a party and a reference
    // that are the word "null", and a last row with no id and a quantity of 0. The first two are
    // at location 1 and the third at location 2.
    backend->setItemMovements(701, QJsonArray{QJsonObject{{"date", "2024-05-01 09:00:00"},
                                                          {"label", "Purchase"},
                                                          {"ref_no", "PO-7"},
                                                          {"location_id", 1},
                                                          {"location", "Main Street Café"},
                                                          {"qty", 3},
                                                          {"transaction_id", 5001},
                                                          {"type", "purchase_transfer"}},
                                              QJsonObject{{"date", "2024-05-02 09:00:00"},
                                                          {"label", "Stock take"},
                                                          {"ref_no", "SA-3"},
                                                          {"location_id", 1},
                                                          {"party", "null"},
                                                          {"qty", "-2"},
                                                          {"transaction_id", "77"},
                                                          {"type", "stock_adjustment"}},
                                              QJsonObject{{"date", "2024-05-03 09:00:00"},
                                                          {"label", "Count"},
                                                          {"ref_no", "null"},
                                                          {"location_id", 2},
                                                          {"qty", 0},
                                                          {"type", "stock_adjustment"}}});
    // The shelf agrees with the movements: 3 - 2 = 1 at location 1, and 0 at location 2. That
    // leaves nothing unexplained, which the check for a missing note depends on.
    backend->setShelfQty(701, 1, 1);
    backend->setShelfQty(701, 2, 0);

    RetailNavState nav;
    _StockCardPageState* all = openCard(std::nullopt, &nav);
    EXPECT_TRUE(lastQuery("product-360/701/movements").isEmpty());
    ASSERT_NE(all->table(), nullptr);
    EXPECT_EQ(columnLabels(all->table()), (QStringList{"Date", "Movement", "Document", "Location",
                                                       "Party", "In / Out", "Balance"}));
    const QList<RRow>& rows = all->table()->options().rows;
    ASSERT_EQ(rows.size(), 3);
    // Only a quantity above zero gets a plus sign and the green colour. A movement of 0 has no
    // sign but shares the red of outgoing stock.
    EXPECT_EQ(rows.at(0).cells.at(5).text, "+3");
    EXPECT_EQ(rows.at(0).cells.at(5).color, QColor(0x0B, 0x8A, 0x5C));
    EXPECT_EQ(rows.at(1).cells.at(5).text, "-2");
    EXPECT_EQ(rows.at(1).cells.at(5).color, QColor(0xC2, 0x2F, 0x2F));
    EXPECT_EQ(rows.at(2).cells.at(5).text, "0");
    EXPECT_EQ(rows.at(2).cells.at(5).color, QColor(0xC2, 0x2F, 0x2F));
    EXPECT_EQ(rows.at(1).cells.at(4).text, "—");
    EXPECT_EQ(rows.at(2).cells.at(2).text, "—");
    EXPECT_EQ(rows.at(1).cells.at(6).text, "1");
    EXPECT_EQ(all->table()->options().title, "Stock card — Cold Brew — Large · All locations");
    EXPECT_EQ(tileValue(all, "sc-tile-3"), "3");
    // The documents explain all of it: no note.
    EXPECT_EQ(all->findChild<QLabel*>("sc-note"), nullptr);

    // A transfer in opens its purchase; a stock take has no view; a row without an id opens
    // nothing.
    rows.at(0).onOpen();
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "Purchase PO-7");
    rows.at(1).onOpen();
    EXPECT_EQ(snackText(), "Stock take SA-3 has no document view yet.");
    // The message is still the one from the row before, and the stack keeps its single entry. A
    // row without an id therefore neither opens a page nor says anything of its own.
    rows.at(2).onOpen();
    EXPECT_EQ(snackText(), "Stock take SA-3 has no document view yet.");
    EXPECT_EQ(nav.drill().size(), 1);
    delete all;

    _StockCardPageState* one = openCard(1);
    EXPECT_EQ(lastQuery("product-360/701/movements").queryItemValue("location_id"), "1");
    // With one location chosen the column would repeat the same name on each row, so it is left
    // out. Two of the three movements belong to location 1.
    EXPECT_FALSE(columnLabels(one->table()).contains("Location"));
    EXPECT_EQ(one->table()->options().rows.size(), 2);
    delete one;
}

TEST_F(ItemHistory, UnexplainedStockShowsRedWithTheNote)
{
    backend->setItemMovements(701, QJsonArray{QJsonObject{{"date", "2024-05-01 09:00:00"},
                                                          {"label", "Purchase"},
                                                          {"location_id", 1},
                                                          {"qty", 5},
                                                          {"type", "purchase"}}});
    // The one purchase explains 5 and the shelf holds 7, so 2 are unexplained. The tiles show
    // shelf, documents and difference in that order.
    backend->setShelfQty(701, 1, 7);
    _StockCardPageState* page = openCard(1);
    EXPECT_EQ(tileValue(page, "sc-tile-0"), "7");
    EXPECT_EQ(tileValue(page, "sc-tile-1"), "5");
    EXPECT_EQ(tileValue(page, "sc-tile-2"), "2");
    EXPECT_EQ(shown<RStatTile>(page, "sc-tile-2")->property("figureColour").value<QColor>(),
              QColor(0xC2, 0x2F, 0x2F));
    auto* note = shown<QLabel>(page, "sc-note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith(
        "The shelf holds 7 but the documents account for 5. The difference of 2 arrived"));
    delete page;
}

TEST_F(ItemHistory, AFailedStockCardSaysSoAndASpentSessionSignsOutOnce)
{
    backend->failItemsPath("product-360/701/movements", "Database is locked.");
    _StockCardPageState* page = openCard(1);
    EXPECT_EQ(page->table(), nullptr);
    // A failure also removes the tiles, unlike the history page, whose tiles stay and show zero.
    EXPECT_EQ(shown<RStatTile>(page, "sc-tile-0"), nullptr);
    ASSERT_NE(shown<QLabel>(page, "sc-error"), nullptr);
    EXPECT_EQ(shown<QLabel>(page, "sc-error")->text(), "Database is locked.");
    bool titled = false;
    for (QLabel* l : page->findChildren<QLabel*>()) {
        titled = titled || (l->isVisibleTo(page) && l->text() == "Could not load the stock card.");
    }
    EXPECT_TRUE(titled);

    // Try again once the books answer: the card.
    backend->clearAnswer("product-360/701/movements");
    auto* retry = shown<QPushButton>(page, "sc-retry");
    ASSERT_NE(retry, nullptr);
    retry->click();
    // The page was not loading before the click either, so the table is what shows that the new
    // read has ended well.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->loading && page->table() != nullptr; }));
    EXPECT_FALSE(page->error);
    delete page;

    // An answer without a list of movements is no card either.
    backend->setAnswer("product-360/701/movements",
                       books::Answer::json(200, QJsonObject{{"success", 1}}));
    page = openCard(1);
    EXPECT_TRUE(page->error);
    EXPECT_EQ(page->table(), nullptr);
    delete page;
    // Removes the fixed reply so that the next request is judged by its credential and not
    // answered with the same text again.
    backend->clearAnswer("product-360/701/movements");

    backend->revokeCredential(retailtest::kCredential);
    page = openCard(std::nullopt);
    EXPECT_TRUE(page->error);
    EXPECT_EQ(page->table(), nullptr);
    EXPECT_TRUE(kbtest::waitUntil([&] { return signOuts == 1; }));
    // One sign-out has been seen by now. The pause gives a second one time to arrive, so the exact
    // count after it means something.
    QTest::qWait(50);
    EXPECT_EQ(signOuts, 1);
    delete page;
}

// ---- the demo, as a person opening it sees it --------------------------------------------------

class ItemDemo : public itemstest::ItemsBooksTest {
protected:
    // Loads the demo records into the books and then replaces the local products to match. The
    // three variations, two of the coffee and one of the croissant, are the three rows the product
    // list must show.
    void SetUp() override
    {
        ItemsBooksTest::SetUp();
        backend->addDemoProduct360();
        backend->addDemoItemHistory();
        // The café's drip coffee and croissant as this till holds them.
        exec("DELETE FROM variations");
        exec("DELETE FROM products");
        exec("DELETE FROM business_locations");
        exec("INSERT INTO business_locations (id, business_id, name) VALUES "
             "(1, 1, 'Main Street Café'), (2, 1, 'Harbourfront Kiosk')");
        exec("INSERT INTO products (id, business_id, name, type, is_inactive) VALUES "
             "(1, 1, 'Drip Coffee', 'variable', 0), (21, 1, 'Butter Croissant', 'single', 0)");
        exec("INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price, "
             "default_purchase_price) VALUES (1, 'Small', 1, 'DC-S', 2.75, 0.96), "
             "(2, 'Medium', 1, 'DC-M', 3.25, 1.14), (53, 'DUMMY', 21, 'BC', 3.5, 1.23)");
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
        // The stock service is a shared instance, so it is reset to keep counts from an earlier
        // test out of this one. The two installs after it register the page openers that TearDown
        // takes away again.
        RetailStockService::instance().reset();
        stock_card::install();
        product_history::install();
    }

    // The openers are set through free functions and outlive the fixture. Empty ones are put back
    // so that a later test does not open real pages by accident.
    void TearDown() override
    {
        setStockCardOpener({});
        setProductHistoryOpener({});
        ItemsBooksTest::TearDown();
    }

    // Does nothing unless the environment variable names a folder, so ordinary runs write no
    // files. Pending events are handled before the grab so that the picture shows the finished
    // layout.
    void save(QWidget* w, const QString& name)
    {
        const QString folder = qEnvironmentVariable("KB_ITEM_SCREENSHOTS");
        if (folder.isEmpty()) {
            return;
        }
        QDir().mkpath(folder);
        kbtest::processEvents();
        EXPECT_TRUE(w->grab().save(QDir(folder).filePath(name))) << name.toStdString();
    }
};

TEST_F(ItemDemo, TheProductListOpensAnItemsSheetAndItsStockCard)
{
    window.resize(1280, 800);
    RetailNavState nav;
    nav.go(RetailModule::inventory, QStringLiteral("products"));
    // Code that looks for the navigation state finds it through the window. The state is local to
    // this test while the window belongs to the fixture, so it has to be detached again before the
    // test ends.
    RetailNavScope::attach(&window, &nav);

    auto* list = new ProductListScreen(&window);
    list->state()->hooks.reconcile = nullptr;
    list->resize(1280, 800);
    list->show();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !list->state()->loading && list->state()->rows.size() == 3; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return list->table() != nullptr; }));
    QTest::qWait(100);
    save(list, "item-product-list.png");

    // The stock figure opens the item's stock card at every location.
    list->_openHistory(0);
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_TRUE(nav.topDrill().title().startsWith("Stock card · "));
    // Empties the stack so that the next check for exactly one entry concerns only the page opened
    // after the sheet.
    nav.popDrill();

    // The item's sheet, and from it the stock card at the café.
    std::optional<QCoro::Task<void>> opening(showProduct360ForVariation(&window, 1, &nav));
    ProductDrillSheetView* sheet = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        sheet = shown<ProductDrillSheetView>(&window);
        return sheet != nullptr && !sheet->state()->p360Loading;
    }));
    QTest::qWait(300);
    save(sheet->window(), "item-sheet.png");
    // The sheet is closed first and its task awaited afterwards, because the task belongs to the
    // open sheet and finishes once that is gone.
    RWindows::close(sheet);
    kbtest::wait(std::move(*opening));

    openStockCard(&window,
                  StockCardPage{1, 1, QStringLiteral("Drip Coffee — Small"),
                                QStringLiteral("Main Street Café")},
                  &nav);
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "Stock card · Main Street Café");
    std::unique_ptr<QWidget> card(nav.topDrill().build());
    auto* page = qobject_cast<_StockCardPageState*>(card.get());
    ASSERT_NE(page, nullptr);
    // The window becomes the parent for display only. The smart pointer still owns the page and
    // deletes it at the end of the test, which also takes it off the window's list of children.
    // Giving a widget a new parent hides it, so show() has to come after.
    page->setParent(&window);
    page->resize(1280, 800);
    page->show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->loading && page->table() != nullptr; }));
    EXPECT_EQ(page->card.unexplained, 2);
    EXPECT_EQ(page->card.onHand, 21);
    QTest::qWait(100);
    EXPECT_NE(shown<QLabel>(page, "sc-note"), nullptr);
    save(page, "item-stock-card.png");
    RetailNavScope::attach(&window, nullptr);
    delete list;
}

} // namespace
