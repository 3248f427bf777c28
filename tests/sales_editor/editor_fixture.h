#pragma once

// The whole sales editor over the books stand-in: the register's demo tables (the burger sold
// as "BRG-1", the bread as "BRD-1"), the owner signed in so typed prices need no approval.
#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "harness.h"
#include "register_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/services/destination_tax.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_pricing.h"
#include "retail/services/tax_catalog.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace editortest {

inline void prepareRegister()
{
    RetailFmt::symbol = QStringLiteral("$");
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("location_id"), QStringLiteral("2")));
    const QString error = kbtest::wait(regfix::applyRegisterFixture());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Prices, taxes and the place-of-supply rules are read again from this test's tables.
    RetailPricing::instance().invalidate();
    TaxCatalog::instance().reset();
    DestinationTax::instance().invalidate();
    LocalDB db;
    ASSERT_FALSE(kbtest::wait(db.updateTable(
                                  "UPDATE variations SET sub_sku = CASE id WHEN 101 THEN "
                                  "'BRG-1' WHEN 121 THEN 'BRD-1' ELSE sub_sku END"))
                     .failed);
    shelltest::signInOwner();
}

// Types `sku` into the editor's search field and presses Enter, as a scanner does.
inline void scan(InvoiceEditorScreen* editor, const QString& sku)
{
    QLineEdit* search = editor->_searchField();
    ASSERT_TRUE(search);
    search->setFocus();
    search->selectAll();
    QTest::keyClicks(search, sku);
    QTest::keyClick(search, Qt::Key_Return);
}

// An editor test over the books stand-in: the register's demo tables, the owner signed in and,
// once `openEditor` ran, a live editor of a new document at 1280 × 820 with its catalogue read.
class EditorTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        prepareRegister();
        nav = std::make_unique<RetailNavState>();
    }
    void TearDown() override
    {
        editor.reset();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    void openEditor(bool quotation = false, bool salesOrder = false)
    {
        editor = std::make_unique<InvoiceEditorScreen>(false, quotation, salesOrder, std::nullopt,
                                                       nav.get());
        editor->resize(1280, 820);
        editor->show();
        ASSERT_TRUE(kbtest::waitUntil([&] {
            return editor->_isLive() && editor->_hydratedRevision != -1 &&
                   !editor->_catalog.isEmpty();
        }));
    }

    // The books' host resolves, so the till records its sales online.
    static void recordOnline()
    {
        kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
    }

    std::unique_ptr<RetailNavState> nav;
    std::unique_ptr<InvoiceEditorScreen> editor;
};

} // namespace editortest
