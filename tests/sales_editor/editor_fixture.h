#pragma once

// The editor over the register fixture's business and the books stand-in: the owner signed in
// (a typed price needs no approval), the burger's and the bread's variations scannable as
// "BRG-1" and "BRD-1", and a New Invoice editor on screen once its catalogue is read.

#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "harness.h"
#include "register_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

#include <memory>

namespace editortest {

class EditorOnRegister : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        RetailFmt::symbol = QStringLiteral("$");
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("location_id"), QStringLiteral("2")));
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        LocalDB db;
        ASSERT_FALSE(kbtest::wait(db.updateTable(
                                      "UPDATE variations SET sub_sku = CASE id WHEN 101 THEN "
                                      "'BRG-1' WHEN 121 THEN 'BRD-1' ELSE sub_sku END"))
                         .failed);
        shelltest::signInOwner();
        nav = std::make_unique<RetailNavState>();
    }
    void TearDown() override
    {
        editor.reset();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // A New Invoice editor, live, hydrated and with its catalogue.
    InvoiceEditorScreen* openNewInvoice()
    {
        editor = std::make_unique<InvoiceEditorScreen>(false, false, false, std::nullopt,
                                                       nav.get());
        editor->resize(1280, 820);
        editor->show();
        EXPECT_TRUE(kbtest::waitUntil([&] {
            return editor->_isLive() && editor->_hydratedRevision != -1 &&
                   !editor->_catalog.isEmpty();
        }));
        return editor.get();
    }

    std::unique_ptr<RetailNavState> nav;
    std::unique_ptr<InvoiceEditorScreen> editor;
};

} // namespace editortest
