// The line grids' keyboard model on real widgets: Tab order by screen position, Tab out of a
// row's last cell, cells taken out of Tab, the line keys and the row menu, and the Expenses /
// Items switch.
#include "harness.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/widgets/form_segments.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// One row's cells. The second box is created before the first, so the focus chain Qt builds
// from creation order runs right to left; only the screen order can put it right.
struct Row {
    QbLineKeys* keys = nullptr;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    QCheckBox* flag = nullptr;
    QbSkipTab* skip = nullptr;
};

class LineKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* outer = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        outer->addWidget(before);
        auto* column = new QWidget;
        auto* rowsLayout = new QVBoxLayout(column);
        for (int i = 0; i < 3; ++i) {
            Row row;
            auto* cells = new QWidget;
            auto* line = new QHBoxLayout(cells);
            row.second = new QLineEdit(cells);
            row.first = new QLineEdit(cells);
            row.flag = new QCheckBox(QStringLiteral("Billable"));
            row.skip = new QbSkipTab(row.flag, true);
            line->addWidget(row.first);
            line->addWidget(row.second);
            line->addWidget(row.skip);
            row.keys = new QbLineKeys(
                cells, [this, i] { inserted << i; }, [this, i] { deleted << i; },
                i == 2 ? std::function<void()>([this] { ++tabOuts; }) : std::function<void()>());
            rowsLayout->addWidget(row.keys);
            rows.append(row);
        }
        grid = new QbLineGrid(column);
        outer->addWidget(grid);
        after = new QLineEdit(&window);
        outer->addWidget(after);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        kbtest::processEvents();
    }

    void focus(QWidget* w)
    {
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), w);
    }

    QWidget window;
    QLineEdit* before = nullptr;
    QLineEdit* after = nullptr;
    QbLineGrid* grid = nullptr;
    QList<Row> rows;
    QList<int> inserted;
    QList<int> deleted;
    int tabOuts = 0;
};

TEST(LineOrderPolicy, OneLogicalPixelToleranceAndStableOrder)
{
    const auto down = QbLineOrderPolicy::downTheGrid();
    const auto along = QbLineOrderPolicy::alongTheLine();
    // Tops 0.6 apart are one row: ordered by left.
    EXPECT_EQ(down.order({QRectF(10, 0, 5, 5), QRectF(0, 0.6, 5, 5)}), (QList<int>{1, 0}));
    // Tops 1.0 apart: ordered by top.
    EXPECT_EQ(down.order({QRectF(10, 0, 5, 5), QRectF(0, 1.0, 5, 5)}), (QList<int>{0, 1}));
    EXPECT_EQ(down.order({QRectF(10, 1.0, 5, 5), QRectF(0, 0, 5, 5)}), (QList<int>{1, 0}));
    // Along the line: lefts first, tops second, with the same tolerance.
    EXPECT_EQ(along.order({QRectF(0.5, 10, 5, 5), QRectF(0, 0, 5, 5), QRectF(30, 0, 5, 5)}),
              (QList<int>{1, 0, 2}));
    // Level stops keep their incoming order, however many.
    EXPECT_EQ(down.order({QRectF(0, 0, 1, 1), QRectF(0.4, 0.4, 1, 1), QRectF(0.2, 0, 1, 1),
                          QRectF(0, 0.9, 1, 1), QRectF(0, -5, 1, 1)}),
              (QList<int>{4, 0, 1, 2, 3}));
    EXPECT_TRUE(down.order({}).isEmpty());
}

TEST_F(LineKeysTest, TabWalksRowsTopToBottomAndLeftToRight)
{
    focus(rows[0].first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows[0].second);
    // The skipped checkbox is passed over: the next stop is the next row's first box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows[1].first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), rows[0].second);

    EXPECT_EQ(QbLineGrid::tabStops(grid),
              (QList<QWidget*>{rows[0].first, rows[0].second, rows[1].first, rows[1].second,
                               rows[2].first, rows[2].second}));
    // Rows without an action of their own leave the grid as usual.
    focus(rows[1].second);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows[2].first);
}

TEST_F(LineKeysTest, TabOnTheLastStopRunsTheActionAndKeepsTheFocus)
{
    EXPECT_TRUE(QbLineKeys::isLastStop(rows[2].keys, rows[2].second));
    EXPECT_FALSE(QbLineKeys::isLastStop(rows[2].keys, rows[2].first));
    EXPECT_FALSE(QbLineKeys::isLastStop(rows[2].keys, rows[2].flag));
    EXPECT_FALSE(QbLineKeys::isLastStop(rows[2].keys, nullptr));

    focus(rows[2].first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows[2].second);
    EXPECT_EQ(tabOuts, 0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(tabOuts, 1);
    EXPECT_EQ(QApplication::focusWidget(), rows[2].second);

    // Control+Tab is not a Tab-out; Shift+Tab moves back as usual.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabOuts, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(tabOuts, 1);
    EXPECT_EQ(QApplication::focusWidget(), rows[2].first);

    // Without the action, Tab leaves the grid for the next box of the form.
    rows[2].keys->setOnTabOut({});
    focus(rows[2].second);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_F(LineKeysTest, SkippedCellsAreClickableAndComeBackWhenNoLongerSkipped)
{
    EXPECT_EQ(rows[0].flag->focusPolicy(), Qt::ClickFocus);
    QTest::mouseClick(rows[0].flag, Qt::LeftButton);
    EXPECT_TRUE(rows[0].flag->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), rows[0].flag);

    // A control added to a skipping box later is taken out of Tab too.
    auto* late = new QLineEdit(rows[1].skip->child());
    late->show();
    kbtest::processEvents();
    EXPECT_FALSE(QbLineKeys::tabStops(rows[1].keys).contains(late));
    EXPECT_EQ(late->focusPolicy(), Qt::ClickFocus);

    rows[2].skip->setSkip(false);
    EXPECT_EQ(rows[2].flag->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(QbLineKeys::isLastStop(rows[2].keys, rows[2].flag));
}

TEST_F(LineKeysTest, ShortcutsActInTheirOwnRowOnly)
{
    // Text boxes take Ctrl+Insert (copy) and Ctrl+Delete (delete word) themselves otherwise.
    focus(rows[1].second);
    rows[1].second->setText(QStringLiteral("keep these words"));
    QTest::keyClick(rows[1].second, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(rows[1].second, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(inserted, (QList<int>{1}));
    EXPECT_EQ(deleted, (QList<int>{1}));
    EXPECT_EQ(rows[1].second->text(), QStringLiteral("keep these words"));

    // Shift added is not the line key.
    QTest::keyClick(rows[1].second, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(inserted, (QList<int>{1}));

    // A row without a delete action leaves Ctrl+Delete to the box.
    rows[0].keys->setOnDelete({});
    focus(rows[0].first);
    QTest::keyClick(rows[0].first, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(deleted, (QList<int>{1}));

    focus(before);
    QTest::keyClick(before, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(inserted, (QList<int>{1}));
}

TEST_F(LineKeysTest, RowMenuHoldsOnlyTheGivenEntries)
{
    auto texts = [](QbLineKeys* keys) {
        std::unique_ptr<QMenu> menu(keys->makeMenu());
        QStringList found;
        if (menu) {
            for (QAction* action : menu->actions()) {
                found << action->text();
            }
        }
        return found;
    };
    EXPECT_EQ(texts(rows[0].keys), (QStringList{QStringLiteral("Insert Line      Ctrl+Ins"),
                                                QStringLiteral("Delete Line      Ctrl+Del")}));
    rows[0].keys->setOnInsert({});
    EXPECT_EQ(texts(rows[0].keys), (QStringList{QStringLiteral("Delete Line      Ctrl+Del")}));
    rows[0].keys->setOnDelete({});
    EXPECT_TRUE(texts(rows[0].keys).isEmpty());
    // No menu, no shortcuts.
    focus(rows[0].first);
    QTest::keyClick(rows[0].first, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_TRUE(inserted.isEmpty());

    // A right click on a row's box opens the row's menu (not the box's own); choosing an entry
    // runs it once the menu has closed.
    QTest::mouseClick(rows[1].second, Qt::RightButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QbLineKeys::kDeleteText);
    menu->actions()[1]->trigger();
    menu->close();
    kbtest::processEvents();
    EXPECT_EQ(deleted, (QList<int>{1}));
    EXPECT_TRUE(inserted.isEmpty());
}

TEST(ExpenseItemTabsTest, ShowsBothAmountsAndReportsTheChoice)
{
    QList<bool> changes;
    ExpenseItemTabs tabs(false, 12.5, 100, [&](bool items) { changes << items; });
    tabs.show();
    ASSERT_NE(tabs.segments(), nullptr);
    EXPECT_EQ(tabs.segments()->selectedIndex(), 0);
    ASSERT_EQ(tabs.segments()->buttons().size(), 2);
    EXPECT_EQ(tabs.segments()->buttons()[0]->accessibleName(), QStringLiteral("Expenses"));
    EXPECT_EQ(tabs.segments()->buttons()[1]->accessibleName(), QStringLiteral("Items"));
    EXPECT_EQ(tabs.segments()->amountText(0), QStringLiteral("$12.50"));
    EXPECT_EQ(tabs.segments()->amountText(1), QStringLiteral("$100.00"));

    QTest::mouseClick(tabs.segments()->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(changes, (QList<bool>{true}));
    EXPECT_TRUE(tabs.items());
    EXPECT_EQ(tabs.segments()->selectedIndex(), 1);

    tabs.setAmounts(1, 2);
    kbtest::processEvents();
    EXPECT_EQ(tabs.segments()->selectedIndex(), 1);
    EXPECT_EQ(tabs.segments()->amountText(1), QStringLiteral("$2.00"));
}

} // namespace
