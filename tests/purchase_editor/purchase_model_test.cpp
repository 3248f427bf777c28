// The editor's plain pieces: saved line costs, item names, the line's typed numbers, the
// process-wide hand-over and F9.
#include "purchase_fixture.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/retail_purchase_editing.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Checks the plain parts beneath the editor without a backend: functions that turn document values
// into costs, names and numbers, then the typed line, the hand-over object and the editor state
// itself. Most cases are tables or direct field settings followed by one call.
// RetailPurchaseEditing is a single object for the whole process, so its test must leave no open
// bill behind. The state tests skip initState() and set fields directly, which keeps loading out
// of the picture.
TEST(SavedLineCost, RebuildsThePercentageOrFixedDiscountOfASavedLine)
{
    // price is what was saved after the discount, list the price before it; the last three fields
    // are the expected cost text, discount type and amount. An empty type means no discount.
    struct Case {
        const char* what;
        double price, list, percent;
        const char* cost;
        const char* type;
        double amount;
    };
    const Case cases[] = {
        {"10 % of 10.00 is 9.00", 9.00, 10.00, 10, "10.00", "percentage", 10},
        {"9.00 read back to the thousandth", 9.0004, 10.00, 10, "10.00", "percentage", 10},
        {"8.99 is not 10 %: 1.01 off each", 8.99, 10.00, 10, "10.00", "fixed", 1.01},
        {"a percent below 0.005 is no discount", 9.00, 10.00, 0.004, "9.00", "", 0},
        {"a list price not above the price", 9.00, 9.00, 10, "9.00", "", 0},
        {"no list price", 12.5, 0, 0, "12.50", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A percentage is kept when it reproduces the price: 10.00 less 10 % is 9.00, and 9.0004
        // is close enough. Otherwise the difference becomes a fixed amount, as with 10.00 - 8.99 =
        // 1.01. With a negligible percentage, or a list price that is not above the price, the
        // price itself becomes the cost.
        const purchasedoc::SavedLineCost got =
            purchasedoc::savedLineCost(c.price, c.list, c.percent);
        EXPECT_EQ(got.costText, QLatin1String(c.cost));
        EXPECT_EQ(got.discount.type, QLatin1String(c.type));
        // A difference such as 10.00 - 8.99 need not be exactly 1.01 in binary floating point.
        EXPECT_NEAR(got.discount.amount, c.amount, 1e-9);
    }
}

TEST(ItemName, DropsPlaceholderVariationNames)
{
    EXPECT_EQ(purchasedoc::itemName("Shirt", "Large"), QStringLiteral("Shirt — Large"));
    EXPECT_EQ(purchasedoc::itemName("Shirt", "Red / XL"), QStringLiteral("Shirt — Red / XL"));
    // Blank names count as placeholders too; otherwise the result would end in a dangling dash.
    for (const char* placeholder : {"Default", "Default Title", "DUMMY", "dummy", "  ", ""}) {
        EXPECT_EQ(purchasedoc::itemName("Shirt", QString::fromUtf8(placeholder)),
                  QStringLiteral("Shirt"))
            << placeholder;
    }
    // Only exactly "dummy" is a placeholder; "default" anywhere is.
    EXPECT_EQ(purchasedoc::itemName("Shirt", "Dummy blue"), QStringLiteral("Shirt — Dummy blue"));
}

// The same field may come as a number, as text or as the word "null", so these readers bring the
// forms together. Unreadable numbers give an empty optional, which callers can tell from a real 0.
TEST(DocumentValues, NullAndTextFormsReadAlike)
{
    EXPECT_EQ(purchasedoc::text(QVariant(QStringLiteral(" null "))), QString());
    EXPECT_EQ(purchasedoc::text(QVariant()), QString());
    // A whole double is written without decimals, which matters for ids that arrive as JSON
    // numbers.
    EXPECT_EQ(purchasedoc::text(QVariant(7.0)), QStringLiteral("7"));
    EXPECT_EQ(purchasedoc::integer(QVariant(QStringLiteral(" 12 "))), 12);
    EXPECT_EQ(purchasedoc::integer(QVariant(12.0)), 12);
    // A fraction is refused, not cut down to 30.
    EXPECT_EQ(purchasedoc::integer(QVariant(QStringLiteral("30.5"))), std::nullopt);
    EXPECT_EQ(purchasedoc::integer(QVariant(QStringLiteral("null"))), std::nullopt);
    EXPECT_EQ(purchasedoc::number(QVariant(QStringLiteral("1.30"))), 1.3);
    EXPECT_EQ(purchasedoc::number(QVariant(QStringLiteral("abc"))), std::nullopt);
    EXPECT_TRUE(purchasedoc::truthy(QVariant(QStringLiteral("1"))));
    EXPECT_TRUE(purchasedoc::truthy(QVariant(true)));
    EXPECT_FALSE(purchasedoc::truthy(QVariant(QStringLiteral("yes"))));
}

TEST(PurchaseLine, TypedNumbersDropCommasAndFocusSelectsTheText)
{
    _PLine line(1, 2, QStringLiteral("Item"), QString(), false);
    EXPECT_EQ(line.qtyCtrl.text, QStringLiteral("1"));
    // Commas are taken as grouping marks and removed, never read as decimal points: "1,500" is
    // 1500 and "1,5" is 15. Text that is not a number, or none, counts as 0.
    for (const auto& [typed, value] :
         {std::pair{"1,500", 1500.0}, {" 2.5 ", 2.5}, {"abc", 0.0}, {"", 0.0}, {"1,5", 15.0}}) {
        line.qtyCtrl.set(QString::fromLatin1(typed));
        EXPECT_DOUBLE_EQ(line.qty(), value) << typed;
    }
    line.costCtrl.set(QStringLiteral("12.50"));
    line.setCostFocused(true);
    EXPECT_EQ(line.costCtrl.selectionStart, 0);
    // The selection runs from 0 to 5, the length of "12.50", so the next key typed replaces the
    // whole cost.
    EXPECT_EQ(line.costCtrl.selectionEnd, 5);
    line.dispose();
    EXPECT_TRUE(line.disposed());
    EXPECT_TRUE(line.costCtrl.text.isEmpty());
}

// An id is enough here, because the hand-over finds its bills by id.
QVariantMap doc(int id)
{
    return QVariantMap{{QStringLiteral("id"), id}};
}

// The steps build on one another: copy, open two bills and an order, clear, then forget the bills
// one at a time.
TEST(PurchaseEditing, HandsOverDocumentsAndKeepsOpenBillsPastAClear)
{
    RetailPurchaseEditing& editing = RetailPurchaseEditing::instance();
    editing.duplicate(doc(3), true, true);
    EXPECT_TRUE(editing.isDuplicating());
    EXPECT_TRUE(editing.keepDate());
    EXPECT_TRUE(editing.isPurchaseOrder());
    EXPECT_EQ(editing.billFor(QStringLiteral("3")), std::nullopt) << "a copy is not an open bill";

    editing.open(doc(7));
    EXPECT_FALSE(editing.isDuplicating()) << "opening ends a copy";
    EXPECT_TRUE(editing.keepDate()) << "opening leaves the kept date alone";
    editing.open(doc(8));
    editing.open(doc(9), true);
    EXPECT_EQ(editing.billFor(QStringLiteral("9")), std::nullopt) << "orders are not kept";
    // Bill 8 was opened after 7, and order 9 does not count, so 8 is the last.
    EXPECT_EQ(editing.lastBillId(), QStringLiteral("8"));

    editing.clear();
    EXPECT_EQ(editing.current(), std::nullopt);
    EXPECT_FALSE(editing.keepDate());
    // clear() drops the current document and the kept date, but bills opened earlier can still be
    // found by id.
    ASSERT_TRUE(editing.billFor(QStringLiteral("7")));

    editing.forgetBill(QStringLiteral("8"));
    // Forgetting the last bill makes the one opened before it the last again.
    EXPECT_EQ(editing.lastBillId(), QStringLiteral("7"));
    editing.forgetBill(QStringLiteral("7"));
    EXPECT_EQ(editing.lastBillId(), std::nullopt);
    // With both bills forgotten, nothing from this test stays in the shared object for later ones.
    EXPECT_EQ(editing.billFor(QStringLiteral("7")), std::nullopt);
}

TEST(PurchaseEditorF9, AsksForASaveOnlyWithAVendorALineAndNothingRunning)
{
    // The flags say what the editor is given; saves is whether F9 should then ask for a save.
    struct Case {
        const char* what;
        bool vendor;
        bool item;
        bool expense;
        bool busy;
        bool isPo;
        bool saves;
    };
    const Case cases[] = {
        {"vendor and item", true, true, false, false, false, true},
        {"expense line only on a bill", true, false, true, false, false, true},
        {"expense line only on an order", true, false, true, false, true, false},
        {"no vendor", false, true, false, false, false, false},
        {"no line", true, false, false, false, false, false},
        {"a save running", true, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PurchaseEditorArgs args;
        args.isPo = c.isPo;
        _PurchaseEditorScreenState state(args);
        // A new state and spy for each case keep the counts from adding up.
        QSignalSpy saves(&state, &_PurchaseEditorScreenState::saveRequested);
        if (c.vendor) {
            state._supplierId = QStringLiteral("401");
        }
        if (c.item) {
            state._lines << std::make_shared<_PLine>(1, 2, QStringLiteral("Item"), QString(),
                                                     false);
        }
        // An expense line makes a bill worth saving, but not an order, which has no Expenses tab.
        if (c.expense) {
            ExpenseLineParams p;
            p.accountId = 26;
            state._expenseLines << std::make_shared<ExpenseLine>(false, p);
        }
        state._busy = c.busy;
        state.saveFromF9();
        // Read straight after the call, so the request has to be sent within saveFromF9() and not
        // a turn later.
        EXPECT_EQ(saves.count(), c.saves ? 1 : 0);
    }
}

TEST(PurchaseEditorState, NewEditorStartsOnTheDefaultsAndDisposeReleasesItsLines)
{
    PurchaseEditorArgs args;
    _PurchaseEditorScreenState state(args);
    EXPECT_FALSE(state._isEdit());
    EXPECT_FALSE(state._isCopy());
    EXPECT_EQ(state._status, QStringLiteral("received"));
    EXPECT_EQ(state._payMethod, QStringLiteral("on_credit"));
    EXPECT_EQ(state._payMethods.size(), 5);
    EXPECT_EQ(state._payTerm, PayTerm());
    EXPECT_EQ(state._highlighted, -1);
    EXPECT_FALSE(state._fcActive());
    state._fcCode = QStringLiteral("USD");
    // Read with its comma dropped this is 135, not 1.35, which is still a usable rate.
    state._fcRateText.set(QStringLiteral("1,35"));
    EXPECT_TRUE(state._fcActive()) << "the rate reads with its comma dropped";

    auto line = std::make_shared<_PLine>(1, 2, QStringLiteral("Item"), QString(), false);
    state._lines << line;
    // The map is keyed by the line's raw pointer, so it must be emptied along with the lines or
    // its keys would outlive them.
    state._readItems.insert(line.get(), QStringLiteral("fp"));
    state.dispose();
    // The test's own shared pointer keeps the line alive after the state lets go of it, so its
    // disposed flag can still be read.
    EXPECT_TRUE(line->disposed());
    EXPECT_TRUE(state._lines.isEmpty());
    EXPECT_TRUE(state._readItems.isEmpty());
    EXPECT_TRUE(state._gone());
}

} // namespace
