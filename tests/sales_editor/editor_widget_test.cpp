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
#include "retail/services/retail_fmt.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EditorWidget : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        editortest::prepareRegister();
        if (HasFatalFailure()) {
            return;
        }
        nav = std::make_unique<RetailNavState>();
    }
    void TearDown() override
    {
        editor.reset();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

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

    std::unique_ptr<RetailNavState> nav;
    std::unique_ptr<InvoiceEditorScreen> editor;
};

} // namespace

TEST_F(EditorWidget, NewInvoiceScansTwoSkusAndEditsAPriceAndAQuantity)
{
    editor = std::make_unique<InvoiceEditorScreen>(false, false, false, std::nullopt, nav.get());
    editor->resize(1280, 820);
    editor->show();
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return editor->_isLive() && editor->_hydratedRevision != -1 && !editor->_catalog.isEmpty();
    }));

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
