// The money figures of a saved invoice under correction, and what the update key does with them.
#include "harness.h"
#include "retail/sales/edit_correction.h"
#include "retail/sales/invoice_editor_rules.h"
#include "retail/sales/retail_editing_invoice.h"

// The figures come from four amounts: paid, saved total, total on opening and present total. In
// these rows a rise is collected only on a paid invoice, and a refund is due only once the total
// drops below what was paid. With 40 paid, a total of 30 gives back 10, while 50 moves nothing and
// leaves 10 owed.
TEST(EditCorrection, FiguresFollowThePayState)
{
    struct Case {
        const char* what;
        double paid, savedTotal;
        // Empty while no opening total is known. The difference is then taken from the paid
        // amount, so 99.99 against 100 paid gives -0.01.
        std::optional<double> opening;
        double total;
        const char* state;
        double diff, delta, balance;
    } cases[] = {
        {"paid in full, total up 10", 100, 100, 100, 110, "paid", 10, 10, 10},
        {"unpaid, total up 10", 0, 100, 100, 110, "due", 10, 0, 110},
        {"paid 40 of 100, down to 30", 40, 100, 100, 30, "partial", -70, -10, 0},
        {"paid 40 of 100, down to 50", 40, 100, 100, 50, "partial", -50, 0, 10},
        {"no opening total yet: against paid", 100, 100, std::nullopt, 99.99, "paid", -0.01, -0.01, 0},
        {"a rounding dust difference is none", 100, 100, 100, 100.004, "paid", 0, 0, 0},
        {"under half a cent paid counts as due", 0.004, 100, 100, 100, "due", 0, 0, 100},
    };
    for (const Case& c : cases) {
        const EditCorrection e(c.paid, c.savedTotal, c.opening, c.total);
        EXPECT_EQ(e.payState(), QString::fromLatin1(c.state)) << c.what;
        // This comparison allows a few units in the last binary place, so a raw 99.99 - 100 would
        // fail against -0.01. The figures must come out rounded to cents.
        EXPECT_DOUBLE_EQ(e.diff(), c.diff) << c.what;
        EXPECT_DOUBLE_EQ(e.moneyDelta(), c.delta) << c.what;
        EXPECT_DOUBLE_EQ(e.balanceAfter(), c.balance) << c.what;
    }
}

TEST(EditCorrection, TheChargeKeyReadsTheDeltaInCents)
{
    // A difference of -0.0051 is a cent to refund: the key saves nothing and says so.
    const EditCorrection refund(100, 100, 100, 100 - 0.0051);
    EXPECT_DOUBLE_EQ(refund.moneyDelta(), -0.01);
    EXPECT_EQ(editor_rules::refundHint(refund.moneyDelta()),
              QStringLiteral("Choose how to refund $0.01 — the options are on the right."));
    EXPECT_DOUBLE_EQ(EditCorrection(100, 100, 100, 100.006).moneyDelta(), 0.01);

    const EditCorrection same(100, 100, 100, 100.004);
    EXPECT_DOUBLE_EQ(same.moneyDelta(), 0);
    EXPECT_TRUE(same.untouched());
    // Equal totals are not enough: without an opening total nothing can be called unchanged.
    EXPECT_FALSE(EditCorrection(100, 100, std::nullopt, 100).untouched());
    EXPECT_DOUBLE_EQ(EditCorrection(40, 100, 100, 100).unreconciled(), 60);
}

TEST(EditCorrection, WithoutAnInvoiceOrWithABrokenSavedTotal)
{
    // The 50 and 80 differ, yet without an invoice the figures below stay 0.
    const EditCorrection none = EditCorrection::of(nullptr, 50, 80);
    EXPECT_FALSE(none.editing());
    EXPECT_EQ(none.payState(), QStringLiteral("paid"));
    EXPECT_EQ(none.diff(), 0);
    EXPECT_EQ(none.moneyDelta(), 0);
    EXPECT_EQ(none.balanceAfter(), 0);

    RetailEditingInvoice invoice;
    invoice.paid = 40;
    invoice.tx.insert(QStringLiteral("final_total"), QStringLiteral("100.0000"));
    EXPECT_EQ(EditCorrection::of(&invoice, 100, 100).payState(), QStringLiteral("partial"));
    // A missing or unreadable saved total reads as 0: what was paid covers it.
    invoice.tx.insert(QStringLiteral("final_total"), QStringLiteral("n/a"));
    EXPECT_EQ(EditCorrection::of(&invoice, 100, 100).payState(), QStringLiteral("paid"));
}
