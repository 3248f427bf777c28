// The purchase editor's item search: the catalogue query (at most 12 rows, inactive and deleted
// items left out), answers older than the last key dropped, and the keys of the search box.
#include "../qb_forms/held_search.h"
#include "purchase_fixture.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/purchases/purchase_search.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/variant_matrix_sheet.h"
#include "widgets/overlay_layer.h"

#include <QCoroTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

using purchasetest::exec;

// Checks the item search at three depths: the order in which PurchaseSearch runs queries and
// applies answers, the plain rules for highlight, adding and scrolling, and the editor's state
// running the search over seeded tables. The ordering test holds queries back and releases them by
// hand, so it decides when an answer arrives. The database tests call seed() first where they need
// rows, then search either through the state or by typing in a bound box. Row maps made here stand
// for query results in the held tests.
QVariantMap hit(int var, const QString& name)
{
    return {{QStringLiteral("var_id"), var},
            {QStringLiteral("pid"), var},
            {QStringLiteral("pname"), name}};
}

TEST(PurchaseSearchOrder, AnAnswerOlderThanTheLastKeyIsDropped)
{
    QList<std::pair<QString, int>> applied;
    // Each delivery is recorded with its text and row count, so a dropped answer shows up as a
    // missing entry.
    PurchaseSearch search([&](const QString& text, QList<QVariantMap> rows) {
        applied.append({text, int(rows.size())});
    });
    HeldSearch held;
    search.setRun(held.fn());
    search.setLocationId(1);

    auto first = search.search(QStringLiteral("mi"));
    // Typed while "mi" runs: only the last text runs next.
    auto second = search.search(QStringLiteral("mil"));
    auto third = search.search(QStringLiteral("milk"));
    // One query runs at a time. "mil" was replaced by "milk" while waiting, so it never becomes a
    // query of its own.
    ASSERT_EQ(held.pending.size(), 1);
    // Indexes count the queries in the order they started: 0 is "mi", 1 "milk", 2 "oat" and 3
    // "tea".
    held.release(0, {hit(1, "Mint tea"), hit(2, "Milk")});
    ASSERT_TRUE(kbtest::waitUntil([&] { return held.pending.size() == 2; }));
    EXPECT_TRUE(applied.isEmpty()); // the rows for "mi" never showed
    EXPECT_TRUE(held.pending[1].search.args.contains(QStringLiteral("%milk%")));
    held.release(1, {hit(2, "Milk")});
    // The tasks for the overtaken texts must finish too, although only "milk" delivers rows.
    kbtest::wait(std::move(first));
    kbtest::wait(std::move(second));
    kbtest::wait(std::move(third));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], std::make_pair(QStringLiteral("milk"), 1));

    // Shortening the box under two characters empties the rows at once, and the answer still
    // running for the longer text is dropped.
    applied.clear();
    auto longer = search.search(QStringLiteral("oat"));
    auto shorter = search.search(QStringLiteral("o"));
    // No wait is needed here: the empty rows arrive during the call to search(). The count stays
    // at 1 after "oat" is released, which shows its answer was dropped.
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], std::make_pair(QString(), 0));
    held.release(2, {hit(3, "Oat milk")});
    kbtest::wait(std::move(longer));
    kbtest::wait(std::move(shorter));
    EXPECT_EQ(applied.size(), 1);

    // A line added meanwhile drops the running search too.
    auto running = search.search(QStringLiteral("tea"));
    search.dropRunning();
    held.release(3, {hit(1, "Mint tea")});
    kbtest::wait(std::move(running));
    EXPECT_EQ(applied.size(), 1);
}

TEST(PurchaseSearchRules, HighlightAddAndNoMatchBar)
{
    using namespace purchase_search;
    // The highlight stays within the rows. From -1, meaning none, either direction gives row 0.
    // With 3 rows, down from 2 stays at 2, and an empty list keeps -1.
    EXPECT_EQ(movedHighlight(-1, 1, 3), 0);
    EXPECT_EQ(movedHighlight(-1, -1, 3), 0);
    EXPECT_EQ(movedHighlight(0, -1, 3), 0);
    EXPECT_EQ(movedHighlight(2, 1, 3), 2);
    EXPECT_EQ(movedHighlight(-1, 1, 0), -1);
    // A highlight outside the rows falls back to the first one, so 7 of 3 adds row 0. Only an
    // empty list gives -1, nothing to add.
    EXPECT_EQ(rowToAdd(-1, 3), 0);
    EXPECT_EQ(rowToAdd(2, 3), 2);
    EXPECT_EQ(rowToAdd(7, 3), 0);
    EXPECT_EQ(rowToAdd(0, 0), -1);
    // A new item is offered when the trimmed box text equals the text last searched, that search
    // found no rows, and the text has at least two characters.
    EXPECT_TRUE(offerNewItem(QStringLiteral(" zebra "), QStringLiteral("zebra"), 0));
    EXPECT_FALSE(offerNewItem(QStringLiteral("zebr"), QStringLiteral("zebra"), 0)); // still running
    EXPECT_FALSE(offerNewItem(QStringLiteral("zebra"), QStringLiteral("zebra"), 2));
    EXPECT_FALSE(offerNewItem(QStringLiteral("z"), QStringLiteral("z"), 0));
    // Rows 48 high: a row below the viewport brings its bottom into view, one above its top.
    EXPECT_EQ(scrollFor(5, 0, 144), 5 * 48 - 144 + 48);
    EXPECT_EQ(scrollFor(1, 200, 144), 48);
    EXPECT_EQ(scrollFor(3, 100, 144), 100);
}

class PurchaseSearchDb : public purchasetest::PurchaseBooksTest {
protected:
    void SetUp() override
    {
        PurchaseBooksTest::SetUp();
        window.resize(800, 500);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;

    // Empties both tables and adds the given number of matching items, plus two that must not be
    // found. Variation ids are 100 + i, so a test can tell which row was added.
    void seed(int matching)
    {
        exec("DELETE FROM variations");
        exec("DELETE FROM products");
        for (int i = 1; i <= matching; ++i) {
            exec(
                "INSERT INTO products (id, business_id, name, type, enable_sr_no, enable_stock) "
                "VALUES (?, 1, ?, 'single', ?, NULL)",
                {i, QStringLiteral("Oat milk %1").arg(i, 2, 10, QLatin1Char('0')), i == 1 ? 1 : 0});
            // Here deleted_at holds the text 'null', which the search must treat like a real NULL:
            // not deleted.
            exec("INSERT INTO variations (id, name, product_id, sub_sku, deleted_at) "
                 "VALUES (?, 'DUMMY', ?, ?, 'null')",
                 {100 + i, i, QStringLiteral("OM-%1").arg(i)});
        }
        // Neither an inactive product nor a deleted variation is offered.
        exec("INSERT INTO products (id, business_id, name, type, is_inactive) VALUES "
             "(90, 1, 'Oat milk old', 'single', 1), (91, 1, 'Oat milk gone', 'single', 0)");
        exec("INSERT INTO variations (id, name, product_id, deleted_at) VALUES "
             "(190, 'DUMMY', 90, NULL), (191, 'DUMMY', 91, '2026-01-02 10:00:00')");
    }
};

TEST_F(PurchaseSearchDb, ThirteenMatchesListTwelveRowsInNameOrder)
{
    seed(13);
    _PurchaseEditorScreenState state(PurchaseEditorArgs{});
    PurchaseSearchResults results(&state, &window);
    // The doubled space and the capitals must not affect matching, while _resultsFor keeps the
    // text exactly as passed.
    kbtest::wait(state._search(QStringLiteral("oat  MILK")));
    ASSERT_EQ(state._results.size(), 12);
    EXPECT_EQ(state._resultsFor, QStringLiteral("oat  MILK"));
    EXPECT_EQ(state._highlighted, -1);
    EXPECT_EQ(state._results.first().value("pname").toString(), QStringLiteral("Oat milk 01"));
    EXPECT_EQ(state._results.last().value("pname").toString(), QStringLiteral("Oat milk 12"));
    EXPECT_EQ(state._results.first().value("enable_sr_no").toString(), QStringLiteral("1"));
    // The seeded NULL is read as 1.
    EXPECT_EQ(state._results.first().value("enable_stock").toString(), QStringLiteral("1"));
    EXPECT_EQ(results.list()->model()->rowCount(), 12);
    EXPECT_EQ(results.list()->model()->index(0, 0).data().toString(),
              QStringLiteral("Oat milk 01"));

    // Punctuation does not matter; nothing found offers a new product for that text.
    kbtest::wait(state._search(QStringLiteral("om-13")));
    ASSERT_EQ(state._results.size(), 1);
    // Calling _search() directly does not fill the box, and the offer of a new item compares the
    // box text with the searched text, so the box text is set by hand.
    state._searchText.set(QStringLiteral("zebra"));
    kbtest::wait(state._search(QStringLiteral("zebra")));
    EXPECT_TRUE(state._results.isEmpty());
    EXPECT_TRUE(state._offerNewItem());
}

TEST_F(PurchaseSearchDb, BoxKeysMoveTheHighlightAddTheRowAndTabToTheLastLine)
{
    seed(3);
    _PurchaseEditorScreenState state(PurchaseEditorArgs{});
    auto* box = new QLineEdit(&window);
    bindPurchaseSearchBox(box, &state);
    box->show();
    box->setFocus();
    // Key presses and the later focus check need the window to be active.
    QApplication::setActiveWindow(&window);

    QTest::keyClicks(box, QStringLiteral("oat"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return state._results.size() == 3; }));
    QTest::keyClick(box, Qt::Key_Up); // from none, Up lands on the first row too
    EXPECT_EQ(state._highlighted, 0);
    // From row 0, three presses go to 1, then 2, then stay at 2, the last of three rows. Return
    // therefore adds variation 100 + 3 = 103.
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(state._highlighted, 2);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return state._lines.size() == 1; }));
    EXPECT_EQ(state._lines.first()->variationId, 103);
    // Adding a row clears the results and the box but keeps the focus there, ready for the next
    // item.
    EXPECT_TRUE(state._results.isEmpty());
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_TRUE(box->hasFocus());

    QTest::keyClick(box, Qt::Key_Tab);
    // The test builds no line widgets, so the move is seen as a focus request on the quantity,
    // with the selection reaching the end of its text.
    EXPECT_TRUE(state._lines.last()->qtyFocus.requested);
    EXPECT_EQ(state._lines.last()->qtyCtrl.selectionEnd, state._lines.last()->qtyCtrl.text.size());
}

} // namespace

namespace {

TEST_F(PurchaseSearchDb, GridEntryButtonOpensTheGridAndHidesOnTheExpensesTab)
{
    _PurchaseEditorScreenState state(PurchaseEditorArgs{});
    OverlayLayer::attach(&window);
    QPushButton* grid = makeGridEntryButton(&state, &window);
    grid->show();
    EXPECT_EQ(grid->text(), "Grid entry (size / colour)");
    grid->click();
    VariantMatrixSheetState* sheet = nullptr;
    // The sheet may appear after the click has returned, so it is polled for and kept for the
    // checks below.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        sheet = window.findChild<VariantMatrixSheetState*>();
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->sheet().title, "Grid entry — purchase");
    EXPECT_TRUE(sheet->sheet().withCost);
    sheet->cancelButton()->click();
    // The flag is changed through _setState, which is how the button learns that it must hide.
    state._setState([&] { state._onExpenses = true; });
    EXPECT_FALSE(grid->isVisible());
}

} // namespace
