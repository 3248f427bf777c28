/*
 * Checks the rule that decides whether a loaded bill is complete enough to be saved again. A table
 * of small documents varies the two line lists, the total and whether it is a purchase order, and
 * the last test fixes the text shown on refusal.
 */
#include "retail/purchases/purchase_document.h"

#include <gtest/gtest.h>

namespace {

// An invalid value leaves its key out, so a case can tell a missing list from an empty one.
QVariantMap bill(const QVariant& items, const QVariant& accounts, const QVariant& total)
{
    QVariantMap doc{{QStringLiteral("id"), 7}};
    if (items.isValid()) {
        doc.insert(QStringLiteral("purchase_lines"), items);
    }
    if (accounts.isValid()) {
        doc.insert(QStringLiteral("account_lines"), accounts);
    }
    if (total.isValid()) {
        doc.insert(QStringLiteral("final_total"), total);
    }
    return doc;
}

TEST(BillLoadIsIncomplete, JudgesTheLineListsAndTheTotal)
{
    const QVariantList none;
    const QVariantList one{QVariantMap{{QStringLiteral("id"), 1}}};
    struct Case {
        const char* what;
        QVariantMap document;
        bool isPo;
        bool incomplete;
    };
    // A total that rounds to zero, such as 0.004, needs no lines, but -12.50 does. A bill must
    // hold both lists, though lines in either one will do. An order is judged by its items alone,
    // so its account lines neither have to exist nor make up for missing items.
    const Case cases[] = {
        {"no lines, total 0.00", bill(none, none, QStringLiteral("0.00")), false, false},
        {"no lines, total 0.004", bill(none, none, 0.004), false, false},
        {"no lines, total -12.50", bill(none, none, QStringLiteral("-12.50")), false, true},
        {"no lines, total unreadable", bill(none, none, QStringLiteral("n/a")), false, false},
        {"no account_lines list", bill(one, QVariant(), 10), false, true},
        {"account_lines not a list", bill(one, QStringLiteral("[]"), 10), false, true},
        {"no purchase_lines list", bill(QVariant(), none, 0), false, true},
        {"expense lines only", bill(none, one, 10), false, false},
        {"item lines only", bill(one, none, 10), false, false},
        {"an order without account_lines", bill(one, QVariant(), 10), true, false},
        {"an order with a total and no items", bill(none, one, 10), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(billLoadIsIncomplete(c.document, c.isPo), c.incomplete) << c.what;
    }
}

TEST(BillLoadIsIncomplete, RefusalSaysWhyAndWhatToDo)
{
    EXPECT_EQ(kBillLoadIncompleteText,
              QStringLiteral("This bill did not load in full, so it is not saved — saving it "
                             "would replace its lines with what is showing. Close it and open it "
                             "again."));
}

} // namespace
