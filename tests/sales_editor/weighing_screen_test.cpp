// Live weighing in the editor: readings scripted through the till's scale service reach the
// armed weighed line, settle its quantity, and stop at the box the user types in.
#include "editor_fixture.h"
#include "retail/sales/invoice_line_table.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/weight_box.h"
#include "scale/scale_service.h"

#include <QTableView>
#include <QToolButton>

namespace {

// Drives an open editor with scripted scale readings. A reading enters through publish, the editor
// applies it to the line whose serial is in _liveWeighSerial, and the tests read the outcome from
// the editor's lines (qtyOf) and from the widget in the quantity cell (boxOf).
class WeighingScreen : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The scale service is shared by the tests in this process, so it is reset before the
        // editor opens and again on the way out.
        ScaleService::instance().reset();
        openEditor();
    }
    void TearDown() override
    {
        ScaleService::instance().reset();
        EditorTest::TearDown();
    }

    // Adds the weighed cheese (or another catalogue row) as the search does; the new line.
    RetailLine add(qint64 variationId)
    {
        const std::optional<CatalogRow> row = editor->_catalogRowFor(variationId);
        EXPECT_TRUE(row);
        kbtest::wait(editor->_addLine(*row));
        // Returned by value: the copy keeps its serial but not later quantities, so tests read
        // those again through qtyOf.
        return editor->_lines.last();
    }

    static void publish(double weight, ScaleUnit unit = ScaleUnit::kilogram,
                        ScaleStability stability = ScaleStability::stable)
    {
        ScaleReading r;
        r.weight = weight;
        r.unit = unit;
        r.stability = stability;
        ScaleService::instance().publish(r);
        // Lets work queued by this reading run before the next one is published. Writes that take
        // longer are awaited with waitUntil in the tests.
        kbtest::processEvents();
    }

    double qtyOf(qint64 serial) const
    {
        for (const RetailLine& l : editor->_lines) {
            if (l.serial == serial) {
                return l.quantity;
            }
        }
        // -1 stands for a line that is no longer in the document; the removal test relies on it.
        return -1;
    }

    // Null when there is no table, when the serial has no row, or when the quantity cell holds
    // some other widget.
    WeightBox* boxOf(qint64 serial) const
    {
        InvoiceLineTable* table = editor->m_lineTableWidget;
        const int row = table ? table->rowOf(serial) : -1;
        if (row < 0) {
            return nullptr;
        }
        return qobject_cast<WeightBox*>(
            table->view()->indexWidget(table->model()->index(row, invoice_line_cols::Qty)));
    }

    static constexpr qint64 kCheese = 131; // sold by weight
    static constexpr qint64 kBurger = 101;
};

} // namespace

TEST_F(WeighingScreen, AnAddedWeighedLineIsArmedAndTheThirdEqualStableReadingSetsIt)
{
    const RetailLine cheese = add(kCheese);
    ASSERT_TRUE(cheese.weighed);
    EXPECT_EQ(editor->_liveWeighSerial, cheese.serial);
    WeightBox* box = boxOf(cheese.serial);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->armedLook());

    publish(1.234);
    publish(1.234);
    // Two equal readings are one short of settling, so the line still has the quantity 1 it was
    // added with.
    EXPECT_DOUBLE_EQ(qtyOf(cheese.serial), 1);
    EXPECT_EQ(box->field()->text(), QStringLiteral("1.234")); // the box follows the platter
    publish(1.234);
    ASSERT_TRUE(kbtest::waitUntil([&] { return qtyOf(cheese.serial) == 1.234; }));
    // Written once: the line no longer follows the platter.
    EXPECT_FALSE(editor->_liveWeighSerial);
    // Three equal readings would settle an armed line, so an unchanged 1.234 shows that this one
    // no longer listens.
    publish(2.5);
    publish(2.5);
    publish(2.5);
    kbtest::processEvents();
    EXPECT_DOUBLE_EQ(qtyOf(cheese.serial), 1.234);
}

TEST_F(WeighingScreen, AChangedWeightRestartsTheRunAndPoundsAreSoldInPounds)
{
    ScaleService::instance().setSellingUnit(ScaleUnit::pound);
    const RetailLine cheese = add(kCheese);
    publish(1.234);
    publish(1.236);
    publish(1.236);
    // 1.236 differs from 1.234 and starts a new run, which has reached only two.
    EXPECT_DOUBLE_EQ(qtyOf(cheese.serial), 1);
    // An unstable reading does not count. If it did, the second stable 1 below would already be
    // the third and would set the quantity.
    publish(1, ScaleUnit::kilogram, ScaleStability::unstable);
    publish(1);
    publish(1);
    EXPECT_DOUBLE_EQ(qtyOf(cheese.serial), 1);
    publish(1);
    // 1 kg is 2.20462 lb, kept to four decimals as 2.2046.
    ASSERT_TRUE(kbtest::waitUntil([&] { return qtyOf(cheese.serial) == 2.2046; }));
}

TEST_F(WeighingScreen, AnotherLineReleasesTheArmedOneAndAGoneLineIsReleasedAtTheNextReading)
{
    const RetailLine cheese = add(kCheese);
    ASSERT_EQ(editor->_liveWeighSerial, cheese.serial);
    add(kBurger);
    EXPECT_FALSE(editor->_liveWeighSerial);
    publish(0.8);
    publish(0.8);
    publish(0.8);
    EXPECT_DOUBLE_EQ(qtyOf(cheese.serial), 1);

    // The scale icon arms it again; removing the line disarms at the next reading.
    WeightBox* box = boxOf(cheese.serial);
    ASSERT_TRUE(box);
    box->scaleButton()->click();
    EXPECT_EQ(editor->_liveWeighSerial, cheese.serial);
    kbtest::wait(editor->_removeLine(cheese));
    ASSERT_EQ(qtyOf(cheese.serial), -1);
    // One reading is enough here: no run is needed to notice that the armed serial has no line.
    publish(0.8);
    EXPECT_FALSE(editor->_liveWeighSerial);
}

TEST_F(WeighingScreen, FocusInTheBoxBlocksReadingsAndTypedWeightsCommit)
{
    const RetailLine cheese = add(kCheese);
    WeightBox* box = boxOf(cheese.serial);
    ASSERT_TRUE(box);
    // A field gets keyboard focus only in an active window.
    editor->activateWindow();
    box->field()->setFocus();
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_weightFocus.contains(cheese.serial); }));
    box->field()->setText(QStringLiteral("0.3"));
    // Four equal readings, one more than would settle the line without the focus.
    for (int i = 0; i < 4; ++i) {
        publish(1.5);
    }
    EXPECT_EQ(box->field()->text(), QStringLiteral("0.3"));
    EXPECT_DOUBLE_EQ(qtyOf(cheese.serial), 1);
    // Focus holds readings back but does not disarm the line.
    EXPECT_EQ(editor->_liveWeighSerial, cheese.serial);

    // A word puts the line's quantity back; 0.75 and Enter sets it, disarms, and moves on.
    box->field()->selectAll();
    QTest::keyClicks(box->field(), QStringLiteral("abc"));
    QTest::keyClick(box->field(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return box->field()->text() == QStringLiteral("1"); }));
    box->field()->setFocus();
    box->field()->selectAll();
    QTest::keyClicks(box->field(), QStringLiteral("0.75"));
    QTest::keyClick(box->field(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return qtyOf(cheese.serial) == 0.75; }));
    EXPECT_FALSE(editor->_liveWeighSerial);
    EXPECT_FALSE(box->hasFieldFocus()); // on to the price box
}
