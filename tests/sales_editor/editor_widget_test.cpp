// The whole editor on screen: New Invoice opens, two SKUs are scanned into the search field, a
// price and a quantity are typed into the line table. With KB_EDITOR_SCREENSHOT set to a file
// name the test also saves a picture of the editor there (see README).
#include "editor_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "harness.h"
#include "register_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/invoice_line_table.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_customer_search_field.h"
#include "retail/widgets/r_wide_autocomplete.h"
#include "retail/widgets/r_widgets.h"
#include "retail/services/retail_fmt.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EditorWidget : public editortest::EditorTest {
protected:
    void scan(const QString& sku) { editortest::scan(editor.get(), sku); }

    QLineEdit* cell(int row, int column)
    {
        auto* table = editor->findChild<InvoiceLineTable*>();
        return table ? table->fieldAt(table->model()->index(row, column)) : nullptr;
    }

    void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

};

} // namespace

TEST_F(EditorWidget, NewInvoiceScansTwoSkusAndEditsAPriceAndAQuantity)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());

    scan(QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    scan(QStringLiteral("brd-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 2; }));
    EXPECT_EQ(editor->_lines[0].name, QStringLiteral("Burger"));
    EXPECT_EQ(editor->_lines[1].name, QStringLiteral("Bread"));

    // The burger's price to 25, then the bread's quantity to 3.
    QLineEdit* price = cell(0, invoice_line_cols::Price);
    ASSERT_TRUE(price);
    type(price, QStringLiteral("25"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.value(0).unitPrice == 25; }));
    QLineEdit* qty = cell(1, invoice_line_cols::Qty);
    ASSERT_TRUE(qty);
    type(qty, QStringLiteral("3"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.value(1).quantity == 3; }));

    // Burger 25 + 10 % tax, bread 3 × 5 untaxed.
    EXPECT_DOUBLE_EQ(editor->_totals.net, 40);
    EXPECT_DOUBLE_EQ(editor->_totals.total, 42.5);
    EXPECT_TRUE(editor->_hasUnsavedChanges());

    const QByteArray shot = qgetenv("KB_EDITOR_SCREENSHOT");
    if (!shot.isEmpty()) {
        kbtest::processEvents();
        EXPECT_TRUE(editor->grab().save(QString::fromLocal8Bit(shot)));
    }
}

// A customer picked in the customer field, two SKUs scanned, Cash chosen in the rail and the
// primary button pressed: one paid sale reaches the books and the editor starts afresh. With
// KB_EDITOR_CHARGE_SCREENSHOT set to a file name the test saves a picture of the editor just
// before the charge (see README).
TEST_F(EditorWidget, PicksACustomerScansTwoSkusAndChargesCash)
{
    recordOnline();
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    QApplication::setActiveWindow(editor.get());

    // "Staff" (the −10 % group) from the customer field, by keys.
    auto* customer = editor->findChild<RetailCustomerSearchField*>();
    ASSERT_TRUE(customer);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !customer->rows().isEmpty(); }));
    QLineEdit* field = customer->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("staf"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return customer->autocomplete()->options().size() == 3; }));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_customer.name == QStringLiteral("Staff"); }));
    EXPECT_EQ(editor->_customer.id, QStringLiteral("3"));

    scan(QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    scan(QStringLiteral("BRD-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 2; }));
    // The group's 10 % off the burger's 20.00 and the bread's 5.00; a named customer's sale is
    // taxed where it is supplied, here the till's own province at its combined 12 %.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return editor->_lines.size() == 2 && editor->_lines[0].taxId == 3 &&
               editor->_lines[1].taxId == 3 && std::abs(editor->_totals.total - 25.2) < 0.001;
    })) << editor->_totals.total;
    EXPECT_DOUBLE_EQ(editor->_lines[0].unitPrice, 18);
    EXPECT_DOUBLE_EQ(editor->_lines[1].unitPrice, 4.5);

    // Cash from the settlement card; the primary button then names what is paid.
    QWidget* rail = editor->findChild<QWidget*>(QStringLiteral("settlementRail"));
    ASSERT_TRUE(rail);
    auto* cash = rail->findChild<QWidget*>(QStringLiteral("settle-cash"));
    ASSERT_TRUE(cash);
    QTest::mouseClick(cash, Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_method == QStringLiteral("cash"); }));
    const double total = editor->_totals.total;
    ASSERT_GT(total, 0);
    const QString paid = QStringLiteral("Save & Close — ") + RetailFmt::money(total) +
                         QStringLiteral(" paid");
    RButton* primary = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        primary = nullptr;
        for (RButton* b : rail->findChildren<RButton*>()) {
            if (b->label() == paid && b->isVisible()) {
                primary = b;
            }
        }
        return primary != nullptr;
    })) << paid.toStdString();

    const QByteArray shot = qgetenv("KB_EDITOR_CHARGE_SCREENSHOT");
    if (!shot.isEmpty()) {
        kbtest::processEvents();
        EXPECT_TRUE(editor->grab().save(QString::fromLocal8Bit(shot)));
    }

    primary->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->lastSaved.has_value(); }));
    const auto sales = backend->exchanges(QStringLiteral("sell"));
    ASSERT_EQ(sales.size(), 1);
    const QString sent = QString::fromUtf8(sales.first().body);
    EXPECT_TRUE(sent.contains(QStringLiteral("\"cash\""))) << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("\"contact_id\":3")) ||
                sent.contains(QStringLiteral("\"contact_id\":\"3\"")))
        << sent.toStdString();
    EXPECT_TRUE(editor->lastSnack.contains(RetailFmt::money(total))) << editor->lastSnack.toStdString();
    // The next sale starts on the walk-in with nothing on it.
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
    EXPECT_TRUE(editor->_customer.id.isEmpty() || editor->_customer.name != QStringLiteral("Staff"));
}
