// The item grid: the catalogue search and its rules, how a found row becomes a line, the cost a
// new line takes from the books' 360 data (against the stand-in), and the grid's keys.
#include "../retail/books_fixture.h"
#include "books_backend/books_catalogue.h"
#include "held_search.h"
#include "register_fixture.h"
#include "retail/accounting/qb_forms/item_lines_editor.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_widgets.h"

#include <QApplication>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// Ids, variation name, SKU and stock flag are variants so a test can pass a number, numeric text
// or nothing. An omitted SKU or flag still has its key in the map, holding an invalid variant.
QVariantMap row(const QVariant& pid, const QVariant& varId, const QString& pname,
                const QVariant& varName, const QVariant& sku = {}, const QVariant& stock = {})
{
    return QVariantMap{{QStringLiteral("pid"), pid},         {QStringLiteral("var_id"), varId},
                       {QStringLiteral("pname"), pname},     {QStringLiteral("var_name"), varName},
                       {QStringLiteral("sub_sku"), sku},     {QStringLiteral("enable_stock"), stock}};
}

// ---- the rules without a display ----

struct NameCase {
    QVariantMap row;
    const char* lineName; // "" when the row makes no line
    const char* title;
};

class ItemNaming : public ::testing::TestWithParam<NameCase> {};

// Each row goes through both newItemOf and resultTitle because the two can disagree: a row may
// have a title to show in the results and still make no line.
TEST_P(ItemNaming, LineNameAndResultTitle)
{
    const NameCase& c = GetParam();
    const auto item = item_lines::newItemOf(c.row);
    if (QString::fromUtf8(c.lineName).isEmpty()) {
        EXPECT_FALSE(item);
    } else {
        // Stops here when no item came back, since the next check dereferences it.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name, QString::fromUtf8(c.lineName));
    }
    EXPECT_EQ(item_lines::resultTitle(c.row), QString::fromUtf8(c.title));
}

// A variation name of "DUMMY", "null" or nothing leaves the product name alone. Spaces part the
// two texts: " Mug " with " Blue " keeps them in the line name, " Mug  -  Blue ", while the title
// trims both parts to "Mug — Blue". A product id that is no number, or a missing variation id,
// gives no line, yet the title is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, ItemNaming,
    ::testing::Values(NameCase{row(6, 61, "Shirt", "Red"), "Shirt - Red", "Shirt \u2014 Red"},
                      NameCase{row(7, 71, "Mug", "DUMMY"), "Mug", "Mug"},
                      NameCase{row(7, 71, "Mug", "null"), "Mug", "Mug"},
                      NameCase{row(7, 71, "Mug", QVariant()), "Mug", "Mug"},
                      NameCase{row(7, 71, " Mug ", " Blue "), " Mug  -  Blue ", "Mug \u2014 Blue"},
                      NameCase{row("x", 71, "Mug", "Blue"), "", "Mug \u2014 Blue"},
                      NameCase{row(7, QVariant(), "Mug", "Blue"), "", "Mug \u2014 Blue"}));

TEST(ItemRules, NewItemCarriesIdsSkuAndStockFlag)
{
    // The ids come as text here and must be read as the numbers 6 and 61.
    const auto stocked = item_lines::newItemOf(row("6", "61", "Shirt", "Red", "SH-R", QVariant()));
    ASSERT_TRUE(stocked);
    EXPECT_EQ(stocked->productId, 6);
    EXPECT_EQ(stocked->variationId, 61);
    EXPECT_EQ(stocked->sku, QStringLiteral("SH-R"));
    EXPECT_TRUE(stocked->tracksStock); // no flag: stock is kept
    // Only an explicit 0 is shown to turn stock tracking off; the row above with an invalid flag
    // counts as tracked.
    EXPECT_FALSE(item_lines::newItemOf(row(6, 61, "Shirt", "Red", {}, 0))->tracksStock);
    EXPECT_TRUE(item_lines::newItemOf(row(6, 61, "Shirt", "Red", {}, 1))->tracksStock);
}

TEST(ItemRules, OneCharacterIsNoSearch)
{
    EXPECT_FALSE(item_lines::searchable(QString()));
    // Surrounding spaces don't count towards the length: these four characters hold one letter, so
    // nothing is searched, while the two of "sh" are enough.
    EXPECT_FALSE(item_lines::searchable(QStringLiteral(" s  ")));
    EXPECT_TRUE(item_lines::searchable(QStringLiteral("sh")));
}

TEST(ItemRules, TypedWordsAndLocationAreBoundNeverWritten)
{
    // The typed text holds a quote and SQL words, so if any of it were pasted into the statement
    // the checks below would find it there.
    const QString typed = QStringLiteral("x' OR 1=1; DROP TABLE products --");
    const item_lines::ItemSearch s = item_lines::searchQuery(typed, 7);
    EXPECT_FALSE(s.sql.contains(QStringLiteral("DROP")));
    EXPECT_FALSE(s.sql.contains(QStringLiteral("1=1")));
    EXPECT_FALSE(s.sql.contains(QStringLiteral("= 7")));
    // One placeholder for each argument: a count that differs would fail to bind or shift values
    // to the wrong place. The location is expected as the first argument, so its placeholder has
    // to come first in the statement too.
    EXPECT_EQ(s.sql.count(QLatin1Char('?')), s.args.size());
    ASSERT_FALSE(s.args.isEmpty());
    EXPECT_EQ(s.args.first(), QVariant(qint64(7)));
    // The limit is the one number written into the statement itself.
    // ShowsTwelveByProductNameOfActiveLiveVariations depends on it.
    EXPECT_TRUE(s.sql.contains(QStringLiteral("LIMIT 12")));
}

// One 360 answer with the side of the trade it is read for; the name is printed when the case
// fails.
struct PriceCase {
    const char* name;
    QJsonObject data;
    bool selling;
    double price;
};

class PriceFrom360 : public ::testing::TestWithParam<PriceCase> {};

TEST_P(PriceFrom360, TakesThePartsPrice)
{
    EXPECT_DOUBLE_EQ(item_lines::priceFrom360(GetParam().data, GetParam().selling),
                     GetParam().price)
        << GetParam().name;
}

// One price is text and the other a number, so both forms have to be readable.
const QJsonObject kVariation{{"default_sell_price", "12.50"}, {"default_purchase_price", 4.2}};

// A sale takes the default sell price, 12.50, and ignores the last purchase of 5. A purchase takes
// the last purchase price, 5.10, and falls back to the default 4.2 when that purchase is null or
// its price is unreadable, as "n/a" is. With no maps at all the result is 0, not an error;
// NoUsablePriceLeavesTheBoxEmpty shows what a new line makes of that.
INSTANTIATE_TEST_SUITE_P(
    Answers, PriceFrom360,
    ::testing::Values(
        PriceCase{"sold", {{"variation", kVariation}, {"last_purchase", QJsonObject{{"purchase_price", "5"}}}}, true, 12.5},
        PriceCase{"bought: last purchase", {{"variation", kVariation}, {"last_purchase", QJsonObject{{"purchase_price", "5.10"}}}}, false, 5.1},
        PriceCase{"bought: no purchase", {{"variation", kVariation}, {"last_purchase", QJsonValue::Null}}, false, 4.2},
        PriceCase{"bought: unreadable purchase", {{"variation", kVariation}, {"last_purchase", QJsonObject{{"purchase_price", "n/a"}}}}, false, 4.2},
        PriceCase{"maps missing", {}, false, 0},
        PriceCase{"maps missing, sold", {}, true, 0}));

TEST(ItemRules, UnitCellShowsADashWithoutAUnit)
{
    EXPECT_EQ(item_lines::unitText(QString()), QStringLiteral("\u2014"));
    EXPECT_EQ(item_lines::unitText(QStringLiteral("kg")), QStringLiteral("kg"));
}

// ---- the search over the till's catalogue ----

class ItemSearchDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        // A fatal failure in SetUp keeps the test body from running, so no test searches a
        // half-filled catalogue.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Thirteen widgets, written in reverse name order; an inactive one beside them.
        for (int i = 13; i >= 1; --i) {
            const int pid = 500 + i;
            // The number is padded to two digits so that text order is number order; without it
            // "Widget 10" would sort before "Widget 2".
            exec(QStringLiteral("INSERT INTO products (id, business_id, name, type, unit_id, "
                                "is_inactive) VALUES (?, 1, ?, 'single', 1, 0)"),
                 {pid, QStringLiteral("Widget %1").arg(i, 2, 10, QLatin1Char('0'))});
            // The deletion mark here is the text 'null', not an SQL NULL. The tests expect these
            // widgets in the results, so the search has to read that text as not deleted.
            exec(QStringLiteral("INSERT INTO variations (id, name, product_id, sub_sku, "
                                "deleted_at) VALUES (?, 'DUMMY', ?, ?, 'null')"),
                 {pid * 10, pid, QStringLiteral("WG-%1").arg(i)});
        }
        exec(QStringLiteral("INSERT INTO products (id, business_id, name, type, unit_id, "
                            "is_inactive) VALUES (600, 1, 'Widget old', 'single', 1, 1)"));
        exec(QStringLiteral("INSERT INTO variations (id, name, product_id, deleted_at) "
                            "VALUES (6000, 'DUMMY', 600, NULL)"));
    }
    // A fatal assertion in here returns from this helper only, so SetUp carries on with its next
    // insert; the recorded failure still stops the test body from running.
    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(sql, args));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
    // Keeps the rows' order, which the first and last checks rely on.
    static QStringList names(const QList<QVariantMap>& rows)
    {
        QStringList out;
        for (const QVariantMap& r : rows) {
            out << r.value(QStringLiteral("pname")).toString();
        }
        return out;
    }
};

TEST_F(ItemSearchDb, ShowsTwelveByProductNameOfActiveLiveVariations)
{
    ItemLines lines;
    // The second argument says whether the lines are being sold; false means bought.
    ItemLinesModel model(&lines, false);
    model.setLocationId(1);
    // The box text is set before each find in these tests, so that an answer belongs to what the
    // box holds when it arrives.
    model.setBoxText(QStringLiteral("widget"));
    kbtest::wait(model.find(QStringLiteral("widget")));
    // Thirteen active widgets match and twelve are shown. As they were inserted from 13 down to
    // 01, the sort must come before the limit: cutting first could lose "Widget 01", whereas
    // sorting first drops only "Widget 13".
    ASSERT_EQ(model.results().size(), 12);
    EXPECT_EQ(names(model.results()).first(), QStringLiteral("Widget 01"));
    EXPECT_EQ(names(model.results()).last(), QStringLiteral("Widget 12"));
    EXPECT_FALSE(names(model.results()).contains(QStringLiteral("Widget old")));
    EXPECT_TRUE(model.noMatch().isEmpty());

    // Words match across name, variation and SKU; a deleted variation never shows.
    model.setBoxText(QStringLiteral("t-shirt"));
    kbtest::wait(model.find(QStringLiteral("t-shirt")));
    QStringList vars;
    for (const QVariantMap& r : model.results()) {
        vars << r.value(QStringLiteral("var_name")).toString();
    }
    // Small before Large is not the alphabetical order of the variation names.
    EXPECT_EQ(vars, (QStringList{QStringLiteral("Small"), QStringLiteral("Large")}));
    // Compared as text, so it holds whether the database hands back a number or a string.
    EXPECT_EQ(model.results().first().value(QStringLiteral("enable_stock")).toString(),
              QStringLiteral("1"));
}

TEST_F(ItemSearchDb, OneCharacterSearchesNothingAndNoMatchKeepsTheTrimmedText)
{
    ItemLines lines;
    ItemLinesModel model(&lines, false);
    model.setBoxText(QStringLiteral("w"));
    kbtest::wait(model.find(QStringLiteral("w")));
    EXPECT_TRUE(model.results().isEmpty());
    // No search ran, so this is not a failed match, and the offer to create a product must not
    // appear after a single letter.
    EXPECT_TRUE(model.noMatch().isEmpty());

    model.setBoxText(QStringLiteral(" zebra  "));
    kbtest::wait(model.find(QStringLiteral(" zebra  ")));
    EXPECT_TRUE(model.results().isEmpty());
    // This text is what createFromSearch hands on as the new product's name, hence without the
    // spaces.
    EXPECT_EQ(model.noMatch(), QStringLiteral("zebra"));
}

// Two searches are started, then answered in reverse order. No database is needed, because the
// model's search function is replaced.
TEST(ItemSearchOrder, AnAnswerAfterANewerKeystrokeIsDropped)
{
    ItemLines lines;
    ItemLinesModel model(&lines, false);
    HeldSearch held;
    model.setSearch(held.fn());
    model.setBoxText(QStringLiteral("sh"));
    // The task runs at once up to its first wait, so the search is already in the pending list
    // when the call returns; both are there before either is answered.
    auto first = model.find(QStringLiteral("sh"));
    model.setBoxText(QStringLiteral("shi"));
    auto second = model.find(QStringLiteral("shi"));
    ASSERT_EQ(held.pending.size(), 2);

    *held.pending[1].rows = {row(6, 61, "Shirt", "Red")};
    *held.pending[1].released = true;
    kbtest::wait(std::move(second));
    *held.pending[0].rows = {row(7, 71, "Shorts", "DUMMY"), row(6, 61, "Shirt", "Red")};
    *held.pending[0].released = true;
    kbtest::wait(std::move(first));

    // The late answer for "sh" has two rows and the one for "shi" has one, so a size of 1 shows
    // that the older answer did not overwrite the newer.
    ASSERT_EQ(model.results().size(), 1);
    EXPECT_EQ(model.results().first().value(QStringLiteral("pname")), QStringLiteral("Shirt"));
}

// Whether the task ended in an error (a blocking wait cannot see one).
QCoro::Task<bool> threw(QCoro::Task<void> task)
{
    // Awaiting the task rethrows its error here. Only a runtime_error counts as true; another
    // exception type would pass on into the returned task.
    try {
        co_await std::move(task);
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

TEST(ItemCreate, OneCreationAtATimeAndAFailureStillResetsTheSearch)
{
    ItemLines lines;
    auto release = std::make_shared<bool>(false);
    QStringList asked;
    // The creation records the text, then polls the flag, so the test can inspect the model
    // halfway through; once released it fails on purpose. It reads its captures after each sleep,
    // so the model that keeps this function must outlive the run.
    ItemLinesModel model(&lines, false, {}, [&asked, release](QString text) -> QCoro::Task<void> {
        asked << text;
        while (!*release) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        throw std::runtime_error("no such category");
    });
    // Answers at once with no rows, which is what sets the no-match text that creation starts
    // from.
    model.setSearch([](item_lines::ItemSearch) -> QCoro::Task<QList<QVariantMap>> {
        co_return QList<QVariantMap>();
    });
    model.setBoxText(QStringLiteral("zebra "));
    kbtest::wait(model.find(QStringLiteral("zebra ")));
    ASSERT_EQ(model.noMatch(), QStringLiteral("zebra"));

    // Not awaited yet: the call returns at the first sleep inside the creation, with the creating
    // flag already set.
    auto running = model.createFromSearch();
    EXPECT_TRUE(model.creating());
    // This wait also shows that the second call returns by itself. The flag is still false, so a
    // call that started or joined a creation would never finish here.
    kbtest::wait(model.createFromSearch()); // a second press while creating does nothing
    EXPECT_EQ(asked, QStringList{QStringLiteral("zebra")});

    // Attached only now, so that it counts the signals of the reset and none from the search
    // before it.
    QSignalSpy cleared(&model, &ItemLinesModel::clearBox);
    *release = true;
    // The failure reaches the caller, but the flag, the no-match text and the box are reset all
    // the same. Otherwise one failed creation would block later ones.
    EXPECT_TRUE(kbtest::wait(threw(std::move(running))));
    EXPECT_FALSE(model.creating());
    EXPECT_TRUE(model.noMatch().isEmpty());
    EXPECT_TRUE(model.boxText().isEmpty());
    EXPECT_EQ(cleared.size(), 1);
}

// ---- a new line's cost from the books ----

class ItemCostBooks : public retailtest::BooksTest {
protected:
    // The stand-in's catalogue value of variation `id` as a number.
    double catalogue(int id, const char* key)
    {
        // Variation ids start at 1 and the catalogue index at 0, so id 4 is read at index 3. Going
        // through text lets the value be a string or a number.
        return backend->catalogue().variation(id - 1).value(QLatin1String(key)).toString().toDouble();
    }
    // Adds variation `id` to a new model's lines and waits for its cost.
    QString costAfterAdd(int id, bool selling)
    {
        // Declared before the model, which holds a pointer to it, so that it is destroyed after
        // the model.
        ItemLines lines;
        ItemLinesModel model(&lines, selling);
        // The product id is 1 whatever the variation, as the price is asked for by variation id.
        // The task ends only after the price answer has been handled.
        kbtest::wait(model.add(row(1, id, QStringLiteral("Coffee"), QStringLiteral("Small"))));
        // A fatal assertion needs a function that returns nothing, so this one only records the
        // failure, and the next line guards against an empty list itself.
        EXPECT_EQ(lines.size(), 1);
        return lines.isEmpty() ? QStringLiteral("<none>") : lines.first()->costText;
    }
};

TEST_F(ItemCostBooks, BoughtTakesTheLastPurchaseElseTheDefaultSoldTheSellPrice)
{
    // Two purchases of the same variation: the one added later, 1.41, has to win over 1.37.
    backend->addPurchaseLine(4, 1.37);
    backend->addPurchaseLine(4, 1.41);
    EXPECT_EQ(costAfterAdd(4, false), QStringLiteral("1.41"));
    // Variation 5 was never bought.
    EXPECT_EQ(costAfterAdd(5, false),
              QString::number(catalogue(5, "default_purchase_price"), 'f', 2));
    // The same variation still has its purchases, yet a sale ignores them. The request path
    // checked next ends in the variation id, not the product id of 1.
    EXPECT_EQ(costAfterAdd(4, true), QString::number(catalogue(4, "default_sell_price"), 'f', 2));
    EXPECT_EQ(backend->exchanges().last().path, QStringLiteral("product-360/4"));
}

TEST_F(ItemCostBooks, NoUsablePriceLeavesTheBoxEmpty)
{
    // None of these may put a figure in the box: a price of 0 must not show as "0.00", and a
    // failed request must not keep the line from being added.
    const std::pair<books::BooksBackend::Product360Mode, const char*> modes[] = {
        {books::BooksBackend::Product360Mode::zeroPrices, "a price of 0"},
        {books::BooksBackend::Product360Mode::mapsMissing, "maps missing"},
        {books::BooksBackend::Product360Mode::serverError, "a 500"}};
    for (const auto& [mode, name] : modes) {
        backend->setProduct360Mode(mode);
        EXPECT_EQ(costAfterAdd(1, false), QString()) << name;
        EXPECT_EQ(costAfterAdd(1, true), QString()) << name;
    }
}

TEST_F(ItemCostBooks, ACostTypedBeforeTheAnswerStaysAndADeletedLineIsLeftAlone)
{
    // Requests now wait at the backend, which opens the gap between adding a line and learning its
    // price.
    backend->holdProduct360(true);
    ItemLines lines;
    ItemLinesModel model(&lines, true);
    QSignalSpy changed(&model, &ItemLinesModel::changed);
    auto typed = model.add(row(1, 1, QStringLiteral("Coffee"), QStringLiteral("Small")));
    auto removed = model.add(row(1, 2, QStringLiteral("Coffee"), QStringLiteral("Medium")));
    // Both lines are in the list as soon as add returns, with quantity 1, no tax and an empty
    // cost; only the cost waits for the answer.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0)->qtyText, QStringLiteral("1"));
    EXPECT_EQ(lines.at(0)->costText, QString());
    EXPECT_FALSE(lines.at(0)->taxId);
    // Both requests must have arrived before the lines are touched, or the test would not show
    // what an answer does when it comes after the edit and the removal.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->heldProduct360() == 2; }));

    lines.at(0)->costText = QStringLiteral("9.99");
    // Keeps the removed line alive so that its cost can be checked after the answer.
    const std::shared_ptr<ItemLine> gone = lines.at(1);
    model.remove(gone);
    EXPECT_TRUE(gone->disposed());
    // Taken after the additions and the removal, which may signal changes of their own. From here
    // on only the late answers could raise the count, and neither may.
    const int changesBefore = int(changed.size());

    backend->releaseProduct360();
    kbtest::wait(std::move(typed));
    kbtest::wait(std::move(removed));
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0)->costText, QStringLiteral("9.99"));
    EXPECT_EQ(gone->costText, QString());
    EXPECT_EQ(changed.size(), changesBefore);
}

TEST_F(ItemCostBooks, TheOwnersRateReplacesTheCataloguePrice)
{
    ItemLines lines;
    // The callback gets the line and the catalogue price, and what it returns becomes the cost:
    // here twice the default sell price.
    ItemLinesModel model(&lines, true,
                         [](std::shared_ptr<ItemLine>, double price) -> QCoro::Task<double> {
                             co_return price * 2;
                         });
    kbtest::wait(model.add(row(1, 4, QStringLiteral("Americano"), QStringLiteral("Small"))));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first()->costText,
              QString::number(catalogue(4, "default_sell_price") * 2, 'f', 2));
}

TEST_F(ItemCostBooks, AVariationIdThatIsNoNumberSendsNothing)
{
    const int before = int(backend->exchanges().size());
    // The id becomes part of the request path, so text with slashes and dots could lead to another
    // address. It has to be refused before sending, which the unchanged exchange count shows.
    const auto r = kbtest::wait(api().product360(QStringLiteral("1/../../sell")));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(int(backend->exchanges().size()), before);
    const auto missing = kbtest::wait(api().product360(QStringLiteral("99999")));
    EXPECT_FALSE(missing.ok());
}

// ---- the grid ----

class ItemGrid : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        backend->holdProduct360(true); // the costs stay empty unless a test releases them
    }
    void addLines(ItemLinesEditor& editor, int count)
    {
        for (int i = 0; i < count; ++i) {
            // The returned tasks are dropped: the lines are there at once and their prices are
            // held back. Processing events afterwards lets the editor build the row widgets that
            // the tests look up.
            editor.model()->add(row(1, i + 1, QStringLiteral("Item %1").arg(i + 1), QStringLiteral("DUMMY")));
        }
        kbtest::processEvents();
    }
};

TEST_F(ItemGrid, TabFromTheLastLinesLastStopReturnsToTheSearch)
{
    ItemLines lines;
    int changes = 0;
    // A box after the grid, where Tab would go by itself.
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* editorPtr = new ItemLinesEditor(&lines, [&] { ++changes; }, false);
    ItemLinesEditor& editor = *editorPtr;
    // The layout hands the editor to the form as its parent, so the form deletes it.
    column->addWidget(editorPtr);
    form.resize(900, 400);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    addLines(editor, 2);
    // Made after the rows so that it follows them in the focus chain, which Qt builds in creation
    // order. Made earlier, it would not be where a plain Tab from the last row leads.
    auto* after = new QLineEdit;
    column->addWidget(after);
    after->show();
    ASSERT_EQ(editor.rowWidgets().size(), 2);
    // One change for each added line, and none for a cost as the prices are still held.
    EXPECT_EQ(changes, 2);

    QWidget* lastRow = editor.rowWidgets().last();
    const QList<QWidget*> stops = QbLineKeys::tabStops(lastRow);
    ASSERT_FALSE(stops.isEmpty());
    stops.last()->setFocus();
    // Focus can arrive later than the call that asks for it, so the key is sent only once the box
    // has it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return stops.last()->hasFocus(); }));
    QTest::keyClick(stops.last(), Qt::Key_Tab);
    EXPECT_TRUE(editor.searchBox()->hasFocus());
    EXPECT_FALSE(after->hasFocus());
    // Shift+Tab there moves back along the line as usual.
    stops.last()->setFocus();
    ASSERT_TRUE(kbtest::waitUntil([&] { return stops.last()->hasFocus(); }));
    QTest::keyClick(stops.last(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), stops.at(stops.size() - 2));

    // On the first line, Tab from its last stop moves on to the next line's quantity.
    const QList<QWidget*> firstStops = QbLineKeys::tabStops(editor.rowWidgets().first());
    firstStops.last()->setFocus();
    ASSERT_TRUE(kbtest::waitUntil([&] { return firstStops.last()->hasFocus(); }));
    QTest::keyClick(firstStops.last(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->objectName(), QStringLiteral("qty"));
    // Each row has a box named "qty", so the name alone would not tell the second line's from the
    // first's.
    EXPECT_TRUE(editor.rowWidgets().last()->isAncestorOf(now));
}

TEST_F(ItemGrid, CtrlDeleteRemovesTheLineAndCtrlInsertDoesNothing)
{
    ItemLines lines;
    // The change callback is empty here, and the editor has to manage without one.
    ItemLinesEditor editor(&lines, {}, false);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    addLines(editor, 2);
    // Held so that the line can still be asked whether it was disposed after the list has let it
    // go.
    const std::shared_ptr<ItemLine> first = lines.first();
    auto* qty = editor.rowWidgets().first()->findChild<QLineEdit*>(QStringLiteral("qty"));
    ASSERT_TRUE(qty);
    qty->setFocus();
    ASSERT_TRUE(kbtest::waitUntil([&] { return qty->hasFocus(); }));

    QTest::keyClick(qty, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(lines.size(), 2);
    QTest::keyClick(qty, Qt::Key_Delete, Qt::ControlModifier);
    // Gives the editor a chance to bring its rows in line with the list before they are counted.
    kbtest::processEvents();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(first->disposed());
    EXPECT_EQ(editor.rowWidgets().size(), 1);
}

TEST_F(ItemGrid, TypingKeepsTheLineAndTheAmountInStep)
{
    ItemLines lines;
    int changes = 0;
    ItemLinesEditor editor(&lines, [&] { ++changes; }, true);
    editor.show();
    addLines(editor, 1);
    QWidget* rowWidget = editor.rowWidgets().first();
    auto* qty = rowWidget->findChild<QLineEdit*>(QStringLiteral("qty"));
    auto* cost = rowWidget->findChild<QLineEdit*>(QStringLiteral("cost"));
    ASSERT_TRUE(qty && cost);
    EXPECT_EQ(cost->placeholderText(), QStringLiteral("0.00"));
    // Adding the line has already counted as a change, so the typing is measured from here.
    const int before = changes;
    QTest::keyClicks(cost, QStringLiteral("2.5"));
    // The box starts with "1"; selecting it makes the "3" replace it instead of being added to it.
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("3"));
    EXPECT_EQ(lines.first()->costText, QStringLiteral("2.5"));
    EXPECT_EQ(lines.first()->qtyText, QStringLiteral("3"));
    // One change for each keystroke: three for "2.5" and one for "3". Selecting the text adds
    // none.
    EXPECT_EQ(changes, before + 4);
    // The rows were not rebuilt under the typing: the same box still has the text.
    EXPECT_EQ(editor.rowWidgets().first(), rowWidget);
    auto* amount = rowWidget->findChild<QLabel*>(QStringLiteral("amount"));
    ASSERT_TRUE(amount);
    // 3 times 2.5 is 7.50. Only the end is compared, so a currency sign in front doesn't matter.
    EXPECT_TRUE(amount->text().endsWith(QStringLiteral("7.50"))) << amount->text().toStdString();

    // A line whose product has no unit shows a dash.
    auto* unit = rowWidget->findChild<QLabel*>(QStringLiteral("unit"));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->text(), QStringLiteral("\u2014"));
}

TEST_F(ItemGrid, EnterAddsTheFirstResultAndTheNoMatchBarOffersANewProduct)
{
    ItemLines lines;
    QStringList created;
    ItemLinesEditor editor(&lines, {}, false, {}, [&](QString text) -> QCoro::Task<void> {
        created << text;
        co_return;
    });
    // A search that is never released goes on polling its own shared flag; after its first sleep
    // it no longer touches this object.
    HeldSearch held;
    editor.model()->setSearch(held.fn());
    editor.show();

    QTest::keyClick(editor.searchBox(), Qt::Key_Return); // no results: nothing
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(editor.masterDataNotice()->parentWidget()->isVisible());

    QTest::keyClicks(editor.searchBox(), QStringLiteral("sh"));
    EXPECT_TRUE(editor.masterDataNotice()->parentWidget()->isVisible());
    ASSERT_EQ(held.pending.size(), 1); // the first character ran no search
    *held.pending[0].rows = {row(6, 61, "Shirt", "Red"), row(6, 62, "Shirt", "Blue")};
    *held.pending[0].released = true;
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor.resultList()->count() == 2; }));
    // The title is the first line of the entry, and more text follows after the line break.
    EXPECT_TRUE(editor.resultList()->item(0)->text().startsWith(QStringLiteral("Shirt \u2014 Red\n")));

    QTest::keyClick(editor.searchBox(), Qt::Key_Return);
    // Two results were listed and Enter took the first. The checks below show that the box and the
    // list are emptied for the next search.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first()->name, QStringLiteral("Shirt - Red"));
    EXPECT_TRUE(editor.searchBox()->text().isEmpty());
    EXPECT_EQ(editor.resultList()->count(), 0);

    QTest::keyClicks(editor.searchBox(), QStringLiteral("  zz "));
    // Trailing spaces are keystrokes too, so more than one search may have started. Only the last
    // one, for the full text, is released, and its rows are left empty to give no match.
    ASSERT_GE(held.pending.size(), 2);
    held.pending.last().released.operator*() = true;
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor.noMatchBar() != nullptr; }));
    EXPECT_EQ(editor.noMatchBar()->text(),
              QStringLiteral("Nothing in the catalogue matches \"zz\"."));
    editor.noMatchBar()->newButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !created.isEmpty(); }));
    EXPECT_EQ(created, QStringList{QStringLiteral("zz")});
    // The bar is fetched anew each time because it goes away once the creation is done; a pointer
    // kept from before must not be used here.
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor.noMatchBar() == nullptr; }));
    EXPECT_TRUE(editor.searchBox()->text().isEmpty());
}

} // namespace
