// The purchase line table: the cells' texts, the serial chip, editing a line's quantity, cost,
// tax, discount and account in place, deleting a line, and the item 360 sheet from a line's name.
#include "purchase_fixture.h"
#include "retail/accounting/account_picker.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/purchases/purchase_line_delegates.h"
#include "retail/purchases/purchase_line_table.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/windows/r_windows.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

namespace {

using namespace purchase_line_cols;
using purchasetest::exec;

// The product id is the variation id divided by ten, so variation 601 belongs to product 60. The
// item 360 test inserts its catalogue rows under exactly these ids. Other tests need no such rows,
// because the line carries its own name and SKU.
std::shared_ptr<_PLine> lineOf(qint64 variation, const QString& name, bool serialised = false)
{
    return std::make_shared<_PLine>(variation / 10, variation, name, QStringLiteral("SKU-1"),
                                    serialised);
}

// These are plain functions of a line, so no table or window is needed. One line is reused
// throughout and each block sets what it depends on: the discount checks need the cost of 20.00,
// and the amount needs the quantity of 3.
TEST(PurchaseCells, DiscountBoxSerialUnitsAndExpiry)
{
    auto line = lineOf(601, "Beans");
    line->costCtrl.set("20.00");
    line->discount = LineDiscount{QStringLiteral("percentage"), 10};
    // Ten percent of 20.00 takes $2.00 off each unit and leaves 18.00 net, so three units come to
    // 54. The tooltip states the saving for one unit, not for the whole line.
    EXPECT_EQ(purchase_cells::discountText(*line), "10%");
    EXPECT_EQ(purchase_cells::discountTooltip(*line),
              "Vendor discount on this item — $2.00 off each unit. The tax follows the discounted "
              "price.");
    line->qtyCtrl.set("3");
    EXPECT_DOUBLE_EQ(purchase_cells::amount(*line), 54);
    line->discount = LineDiscount{QStringLiteral("fixed"), 25}; // more than the cost: nothing left
    EXPECT_DOUBLE_EQ(purchase_cells::netCost(*line), 0);
    EXPECT_EQ(purchase_cells::discountText(*line), "$25.00");
    // Two different shapes mean no discount: a known type with a zero amount, and an amount of 5
    // with an empty type. Both must show the dash instead of "0%" or "$5.00".
    for (const LineDiscount& none :
         {LineDiscount{QStringLiteral("percentage"), 0}, LineDiscount{"", 5}}) {
        line->discount = none;
        EXPECT_EQ(purchase_cells::discountText(*line), "—");
        EXPECT_EQ(purchase_cells::discountTooltip(*line),
                  "No discount on this item — tap to give one");
    }

    // Serial units are whole, so a quantity is rounded to the nearest one, with a half going up:
    // 2.5 needs three serials and 2.4 needs two. A comma is dropped, not read as a decimal point,
    // which makes "1,5" fifteen.
    for (const auto& [qty, units] : {std::pair{"2.5", 3}, {"2.4", 2}, {"1,5", 15}, {"0", 0}}) {
        line->qtyCtrl.set(qty);
        EXPECT_EQ(purchase_cells::serialUnits(*line), units) << qty;
    }
    const QDate today(2026, 12, 19);
    EXPECT_TRUE(purchase_cells::expiryPast(today.addDays(-1), today));
    EXPECT_FALSE(purchase_cells::expiryPast(today, today)); // today's stock is still good
    // With no date chosen yet, the picker for an expiry date opens one year ahead of today. The
    // range runs from 1 January ten years back to 1 January twenty-five years on, so for 2026 it
    // is 2016 to 2051.
    EXPECT_EQ(purchase_cells::datePickerInitial(std::nullopt, true, today), QDate(2027, 12, 19));
    EXPECT_EQ(purchase_cells::datePickerFirst(today), QDate(2016, 1, 1));
    EXPECT_EQ(purchase_cells::datePickerLast(today), QDate(2051, 1, 1));
    EXPECT_EQ(purchase_cells::dateChipText(QDate(2027, 3, 5), true), "Mar 5, 2027");
    EXPECT_EQ(purchase_cells::dateChipText(std::nullopt, false), "Mfg date");

    // The hint puts the date in brackets only when one is known; a later test sets the price alone
    // and expects no brackets.
    line->lastPaid = 8.5;
    line->lastPaidOn = QStringLiteral("2026-11-02");
    EXPECT_EQ(purchase_cells::costHint(*line).text,
              "SKU-1 · last paid $8.50 (2026-11-02) — tap to use");
    EXPECT_EQ(purchase_line_cols::minWidth(false), 1214);
    EXPECT_EQ(purchase_line_cols::minWidth(true), 1344);
}

class PurchaseLineTableTest : public purchasetest::PurchaseBooksTest {
protected:
    // The window is shown before the table is built because the tests read isVisible and keyboard
    // focus, which a child of a hidden window cannot have. The overlay layer is attached to the
    // same window, where the tests later look for the account picker and the item sheet.
    void SetUp() override
    {
        PurchaseBooksTest::SetUp();
        window.resize(1400, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
        state = std::make_unique<_PurchaseEditorScreenState>(PurchaseEditorArgs{});
        table = new PurchaseLineTable(state.get(), &window);
        table->resize(1400, 500);
        table->show();
    }
    // The table was given a raw pointer to the state, so it is deleted first and the state after
    // it. Deleting a child widget also removes it from its parent, so the window does not delete
    // the table a second time when the fixture is destroyed.
    void TearDown() override
    {
        delete table;
        state.reset();
        PurchaseBooksTest::TearDown();
    }
    // Lines go in through _setState so that the table hears of the change and redraws. A bare
    // append to _lines would leave the cells as they were, and the tests read them straight after
    // this call.
    void add(const std::shared_ptr<_PLine>& line)
    {
        state->_setState([&] { state->_lines.append(line); });
    }
    // Gives the first line edit inside the cell, or null when the cell has no widget or no edit.
    // Tests fetch it again after a change instead of keeping it, since a cell may be rebuilt.
    QLineEdit* field(int row, int column)
    {
        QWidget* c = table->cell(row, column);
        return c ? c->findChild<QLineEdit*>() : nullptr;
    }

    QWidget window;
    std::unique_ptr<_PurchaseEditorScreenState> state;
    PurchaseLineTable* table = nullptr;
};

TEST_F(PurchaseLineTableTest, SerialChipCountsRoundedUnitsOnAReceivedBill)
{
    EXPECT_TRUE(table->emptyLabel()->isVisible());
    EXPECT_EQ(table->emptyLabel()->text(), "No items yet — search above to add what arrived.");
    auto phone = lineOf(701, "Phone X2", true);
    // A quantity of 2.5 is used so that the chip shows the rounded count of three, the same
    // rounding the cell texts apply.
    phone->qtyCtrl.set("2.5");
    add(phone);
    EXPECT_FALSE(table->emptyLabel()->isVisible());
    EXPECT_EQ(table->countLabel()->text(), "1 line(s)");
    auto* chip = table->cell(0, Item)->findChild<PurchaseSerialChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "SERIALS 0/3");
    EXPECT_FALSE(chip->complete());

    state->_setState([&] { phone->serials = {"A1", "A2", "A3"}; });
    // The chip is looked up again after each state change, because the earlier pointer may belong
    // to a cell that has since been replaced.
    chip = table->cell(0, Item)->findChild<PurchaseSerialChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "SERIALS 3/3");
    EXPECT_TRUE(chip->complete());

    // A pending bill takes no serials.
    state->_setState([&] { state->_status = QStringLiteral("pending"); });
    EXPECT_EQ(table->cell(0, Item)->findChild<PurchaseSerialChip*>(), nullptr);
}

TEST_F(PurchaseLineTableTest, TypingQuantityAndCostChangesTheLineAndItsAmount)
{
    auto beans = lineOf(601, "Beans");
    auto milk = lineOf(611, "Milk");
    add(beans);
    add(milk);
    // Keyboard focus belongs to the active window, so without this the hasFocus checks and the
    // moves between cells could not work.
    QApplication::setActiveWindow(&window);
    QLineEdit* qty = field(0, Qty);
    ASSERT_NE(qty, nullptr);
    qty->setFocus();
    EXPECT_EQ(qty->selectedText(), "1"); // focus selects the whole text, so typing replaces it
    QTest::keyClicks(qty, "1,5");
    EXPECT_EQ(beans->qtyCtrl.text, "1,5");
    EXPECT_DOUBLE_EQ(beans->qty(), 15);
    QTest::keyClick(qty, Qt::Key_Return); // on to the cost of the same line
    QLineEdit* cost = field(0, Cost);
    ASSERT_NE(cost, nullptr);
    EXPECT_TRUE(cost->hasFocus());
    QTest::keyClicks(cost, "2.40");
    EXPECT_EQ(beans->costCtrl.text, "2.40");
    const QModelIndex amount = table->model()->index(0, Amount);
    // The amount follows both typed fields: "1,5" counts as 15, and 15 × 2.40 is 36.00. It is read
    // from the model, as this column holds text and not an edit.
    EXPECT_EQ(amount.data().toString(), "$36.00");
    EXPECT_EQ(milk->qtyCtrl.text, "1"); // the other line is untouched

    // Tab walks quantity, cost, the next line's quantity; the last cost goes to the search.
    QTest::keyClick(cost, Qt::Key_Tab);
    EXPECT_TRUE(field(1, Qty)->hasFocus());
    QTest::keyClick(field(1, Qty), Qt::Key_Tab);
    // The spy must exist before Return is pressed, since it records only signals sent after it is
    // made. Leaving the last cost has two effects, the table's signal and the focus request on the
    // state, and both are checked.
    QSignalSpy toSearch(table, &PurchaseLineTable::focusSearchRequested);
    QTest::keyClick(field(1, Cost), Qt::Key_Return);
    EXPECT_EQ(toSearch.size(), 1);
    EXPECT_TRUE(state->_searchFocus.requested);
}

TEST_F(PurchaseLineTableTest, ADescriptionBeingTypedKeepsItsFocusThroughAChange)
{
    auto beans = lineOf(601, "Beans");
    add(beans);
    QApplication::setActiveWindow(&window);
    auto* desc = table->cell(0, Item)->findChild<QLineEdit*>(QStringLiteral("pe-description"));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->placeholderText(), "Description");
    desc->setFocus();
    QTest::keyClicks(desc, "Dark roast");
    // The product-360 answer arrives meanwhile and the table repaints.
    state->_setState([&] { beans->lastPaid = 9.25; });
    auto* after = table->cell(0, Item)->findChild<QLineEdit*>(QStringLiteral("pe-description"));
    // The same widget must survive the redraw. A rebuilt edit with equal text would still lose the
    // focus and the cursor in the middle of typing.
    EXPECT_EQ(after, desc);
    EXPECT_TRUE(desc->hasFocus());
    EXPECT_EQ(beans->descCtrl.text, "Dark roast");
    auto* hint = table->cell(0, Item)->findChild<QPushButton*>(QStringLiteral("pe-cost-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "SKU-1 · last paid $9.25 — tap to use");
    // Clicking the hint copies the last paid price into the cost with two decimals.
    hint->click();
    EXPECT_EQ(beans->costCtrl.text, "9.25");
}

TEST_F(PurchaseLineTableTest, TaxChoiceNamesTheRateAndClearsTheUnresolvedMark)
{
    // The catalogue is loaded first because setLineTax receives only an id and a percentage, yet
    // the line must end up with the rate's name.
    kbtest::wait(TaxCatalog::instance().load(true));
    ASSERT_FALSE(TaxCatalog::instance().rates().isEmpty());
    const TaxRateInfo rate = TaxCatalog::instance().rates().begin().value();
    auto loaded = lineOf(601, "Beans");
    // This mimics a saved line whose rate id 999 could not be matched: it keeps its 13 percent
    // with a placeholder name until the user picks a rate.
    loaded->taxRateId = 999;
    loaded->taxName = QStringLiteral("?");
    loaded->taxPct = 13;
    loaded->taxUnresolved = true;
    add(loaded);
    ASSERT_NE(table->cell(0, Tax)->findChild<QWidget*>(), nullptr);
    auto* picker = qobject_cast<LineTaxPicker*>(table->cell(0, Tax));
    ASSERT_NE(picker, nullptr);

    table->setLineTax(loaded, rate.id, rate.percent);
    EXPECT_EQ(loaded->taxRateId, rate.id);
    EXPECT_EQ(loaded->taxName, rate.name);
    EXPECT_DOUBLE_EQ(loaded->taxPct, rate.percent);
    EXPECT_FALSE(loaded->taxUnresolved);
    table->setLineTax(loaded, std::nullopt, 0); // "No tax"
    EXPECT_FALSE(loaded->taxRateId);
    EXPECT_TRUE(loaded->taxName.isEmpty());
    EXPECT_NE(qobject_cast<LineTaxPicker*>(table->cell(0, Tax)), picker); // the cell follows
}

TEST_F(PurchaseLineTableTest, NonStockLineIsChargedToTheAccountPicked)
{
    auto service = lineOf(621, "Delivery");
    service->tracksStock = false;
    add(service);
    // The location column serves two purposes. For a line that tracks no stock there is no place
    // to put goods, so the cell holds a button for choosing the account to charge.
    auto* chip = qobject_cast<QToolButton*>(table->cell(0, Location));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "Expense account");

    QApplication::setActiveWindow(&window);
    chip->click();
    AccountPickerDialog* picker = nullptr;
    // The dialog is not assumed to be there right after the click, so the test waits until it
    // exists and is visible before looking for its rows.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        picker = window.findChild<AccountPickerDialog*>();
        return picker && picker->isVisible();
    }));
    const QList<QWidget*> rows = picker->findChildren<QWidget*>("account_picker_row");
    ASSERT_FALSE(rows.isEmpty());
    QTest::mouseClick(rows.first(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return service->expenseAccountId.has_value(); }));
    EXPECT_FALSE(service->expenseAccountLabel.isEmpty());
    chip = qobject_cast<QToolButton*>(table->cell(0, Location));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), service->expenseAccountLabel);
}

TEST_F(PurchaseLineTableTest, DeletingALineDisposesItAndRenumbers)
{
    // The test keeps its own shared pointers, so the first line outlives its removal from the list
    // and disposed() can still be asked.
    auto a = lineOf(601, "Beans");
    auto b = lineOf(611, "Milk");
    add(a);
    add(b);
    auto* del = qobject_cast<QToolButton*>(table->cell(0, Delete));
    ASSERT_NE(del, nullptr);
    del->click();
    ASSERT_EQ(state->_lines.size(), 1);
    EXPECT_TRUE(a->disposed());
    EXPECT_EQ(state->_lines.first(), b);
    // Row numbers come from the position in the list and not from the line, so the second line
    // becomes number 1 once the first has gone.
    EXPECT_EQ(table->model()->index(0, Number).data().toInt(), 1);
}

TEST_F(PurchaseLineTableTest, DoubleClickOnTheNameOpensTheItem360Sheet)
{
    // Product 60 and variation 601 match the ids that lineOf derives, so the sheet is opened for
    // an item the local catalogue knows.
    exec("INSERT INTO products (id, business_id, name, type) VALUES (60, 1, 'Espresso beans', "
         "'single')");
    exec("INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price, deleted_at) "
         "VALUES (601, 'DUMMY', 60, 'EB', 20, 'null')");
    add(lineOf(601, "Espresso beans"));
    auto* name = table->cell(0, Item)->findChild<QLabel*>(QStringLiteral("pe-item-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toolTip(), "Double-click for Product 360");
    QTest::mouseDClick(name, Qt::LeftButton);
    ProductDrillSheetView* sheet = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        sheet = window.findChild<ProductDrillSheetView*>();
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->sheet().variationId, 601);
    // The sheet is closed here so that it is not still open over the window when the table and
    // state are torn down.
    RWindows::close(sheet);
}

} // namespace
