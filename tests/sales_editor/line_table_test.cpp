// The line table on screen: its columns, the empty state and footer, and the keyboard road of a
// line's fields (Enter in the quantity goes to the price, Enter in the price to the item search,
// each committing once), over the register's real cart.
#include "../sale_record/sale_lines.h"
#include "../tax_pricing/tax_fixture.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/sales/invoice_line_actions.h"
#include "retail/sales/invoice_line_table.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_fmt.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class LineTableTest : public taxtest::TaxBooks {
protected:
    void SetUp() override
    {
        taxtest::TaxBooks::SetUp();
        RetailFmt::symbol = QStringLiteral("$");
        doc = &RetailCheckout::instance();
        InvoiceLineHost host;
        host.lines = [this]() { return current; };
        host.refreshCart = [this]() { return reread(); };
        host.confirm = [this](QString, QString) {
            ++questions;
            return yes();
        };
        host.canOverridePrice = []() { return yes(); };
        actions = std::make_unique<InvoiceLineActions>(doc, std::move(host));
        window = std::make_unique<QWidget>();
        search = new QLineEdit(window.get());
        table = new InvoiceLineTable(actions.get(), window.get());
        table->setFocusSearch([this]() { search->setFocus(Qt::TabFocusReason); });
        window->resize(1100, 400);
        table->resize(1100, 360);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        actions.reset();
        RetailCheckout::resetRegistry();
        taxtest::TaxBooks::TearDown();
    }

    static QCoro::Task<bool> yes() { co_return true; }
    QCoro::Task<void> reread()
    {
        current = co_await doc->lines();
        totals = co_await doc->compute(false, 0, 0, 0);
        table->setLines(current, totals, QStringLiteral("units"));
    }
    void load(const QList<CartLine>& lines)
    {
        kbtest::wait(CartRuntime::service().replaceLines(lines, lines.size()));
        kbtest::wait(reread());
    }
    QLineEdit* field(int row, int column) const
    {
        return table->fieldAt(table->model()->index(row, column));
    }

    RetailCheckout* doc = nullptr;
    QList<RetailLine> current;
    RetailTotals totals;
    std::unique_ptr<InvoiceLineActions> actions;
    std::unique_ptr<QWidget> window;
    QLineEdit* search = nullptr;
    InvoiceLineTable* table = nullptr;
    int questions = 0;
};

} // namespace

TEST_F(LineTableTest, EmptyDocumentShowsTheHintAndAZeroFooter)
{
    load({});
    EXPECT_TRUE(table->emptyLabel()->isVisible());
    EXPECT_EQ(table->emptyLabel()->text(), "Scan or search above to add the first item");
    EXPECT_FALSE(table->view()->isVisible());
    EXPECT_EQ(table->footerLeft()->text(), "0 lines · 0 units");
    EXPECT_EQ(table->footerRight()->text(), "Items $0.00");
}

TEST_F(LineTableTest, ColumnsAndTheRowsOfALine)
{
    load({saletest::saleLine(1, 2.5, 3)});
    EXPECT_FALSE(table->emptyLabel()->isVisible());
    EXPECT_EQ(table->footerLeft()->text(), "1 lines · 3 units");
    EXPECT_EQ(table->footerRight()->text(), "Items $7.50");
    const QStringList heads{"#", "LOCATION", "ITEM", "SERIAL / IMEI", "QTY", "U/M", "PRICE",
                            "DISCOUNT", "TAX", "NET AMOUNT", ""};
    QHeaderView* header = table->view()->horizontalHeader();
    for (int c = 0; c < invoice_line_cols::Count; ++c) {
        EXPECT_EQ(table->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), heads[c]);
        if (invoice_line_cols::width(c) > 0) {
            EXPECT_EQ(header->sectionSize(c), invoice_line_cols::width(c)) << c;
        }
    }
    const QModelIndex net = table->model()->index(0, invoice_line_cols::Net);
    EXPECT_EQ(net.data().toString(), "$7.50");
    EXPECT_EQ(table->model()->index(0, invoice_line_cols::Number).data().toInt(), 1);
    EXPECT_EQ(table->model()->index(0, invoice_line_cols::Discount).data().toString(), "—");
    EXPECT_EQ(table->model()->index(0, invoice_line_cols::Unit).data().toString(), "—");
    auto* del = table->view()->indexWidget(table->model()->index(0, invoice_line_cols::Delete));
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->toolTip(), "Delete line (Ctrl+Del)");
    EXPECT_EQ(del->focusPolicy(), Qt::NoFocus);
    ASSERT_NE(field(0, invoice_line_cols::Qty), nullptr);
    EXPECT_EQ(field(0, invoice_line_cols::Qty)->text(), "3");
    EXPECT_EQ(field(0, invoice_line_cols::Price)->text(), "2.50");
}

TEST_F(LineTableTest, EnterWalksQuantityThenPriceThenSearchCommittingEachOnce)
{
    load({saletest::saleLine(1, 10, 1), saletest::saleLine(2, 4, 1)});
    QLineEdit* qty = field(0, invoice_line_cols::Qty);
    ASSERT_NE(qty, nullptr);
    qty->setFocus();
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("4"));
    QTest::keyClick(qty, Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return current.value(0).quantity == 4; }));
    QLineEdit* price = field(0, invoice_line_cols::Price);
    ASSERT_NE(price, nullptr);
    EXPECT_TRUE(price->hasFocus());
    EXPECT_EQ(price->selectedText(), price->text());

    // A price below cost: Enter asks, the focus loss that follows does not ask again.
    actions->costByVariation.insert(1, 8);
    price->selectAll();
    QTest::keyClicks(price, QStringLiteral("7"));
    QTest::keyClick(price, Qt::Key_Return);
    EXPECT_TRUE(search->hasFocus());
    // The refresh repaints the field that no longer has focus.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return field(0, invoice_line_cols::Price)->text() == QStringLiteral("7.00"); }));
    EXPECT_DOUBLE_EQ(current.value(0).unitPrice, 7);
    EXPECT_EQ(questions, 1);

    // Unreadable text goes back to the line's quantity when the field is left.
    QLineEdit* qty2 = field(1, invoice_line_cols::Qty);
    qty2->setFocus();
    qty2->selectAll();
    QTest::keyClicks(qty2, QStringLiteral("abc"));
    search->setFocus();
    ASSERT_TRUE(kbtest::waitUntil([&] { return field(1, invoice_line_cols::Qty)->text() == "1"; }));
}

TEST_F(LineTableTest, ForeignDocumentShowsTheCodeBeforeItsPrices)
{
    actions->currency = {QStringLiteral("EUR"), 1.25};
    load({saletest::saleLine(1, 12.5, 1)});
    EXPECT_EQ(field(0, invoice_line_cols::Price)->text(), "10.00");
    auto* cell = table->view()->indexWidget(table->model()->index(0, invoice_line_cols::Price));
    ASSERT_NE(cell, nullptr);
    auto* prefix = cell->findChild<QLabel*>(QStringLiteral("price_prefix"));
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->text(), "EUR ");
}
