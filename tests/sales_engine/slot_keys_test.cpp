// Slot keys of open documents.
#include "harness.h"
#include "retail/sales/retail_checkout.h"

#include <gtest/gtest.h>

// Checks the mapping between an edit slot's key and its invoice id in both directions: without an
// id the key is the bare prefix. On the way back, "edit_invoice#" gives an empty id while a key
// lacking the "#" gives none.
TEST(SlotKeys, EditKeysAndTheirInvoiceIds)
{
    EXPECT_EQ(RetailCheckout::editSlotKey(QStringLiteral("42")), QStringLiteral("edit_invoice#42"));
    EXPECT_EQ(RetailCheckout::editSlotKey(QString()), QStringLiteral("edit_invoice"));
    EXPECT_EQ(RetailCheckout::editSlotKey(std::nullopt), QStringLiteral("edit_invoice"));

    EXPECT_EQ(RetailCheckout::editDocOf(QStringLiteral("edit_invoice#42")), QStringLiteral("42"));
    EXPECT_EQ(RetailCheckout::editDocOf(QStringLiteral("edit_invoice#")), QString());
    EXPECT_EQ(RetailCheckout::editDocOf(QStringLiteral("edit_invoice")), std::nullopt);
    EXPECT_EQ(RetailCheckout::editDocOf(QStringLiteral("new_invoice#3")), std::nullopt);
}
