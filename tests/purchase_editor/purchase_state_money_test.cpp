// The editor's money over its own fields: loaded line discounts and unknown rates as the totals
// see them, tax for all lines, the bill discount, and unsaved work on an edited bill.
#include "purchase_fixture.h"

#include <QSignalSpy>

namespace {

using purchasetest::savedLine;

// Checks the purchase editor's arithmetic on bills loaded the way an edit loads them. A saved bill
// is built as a map, applied to an editor state as its source, and the totals, discounts, taxes
// and unsaved-work flag are then read from that state. The bill's stored final total is the same
// in every case, so the expected figures come from the lines and the fields a test changes.
QVariantMap billWith(const QVariantList& lines)
{
    return QVariantMap{{"id", 7001},
                       {"contact_id", 403},
                       {"ref_no", "FVB-1"},
                       {"status", "received"},
                       {"purchase_lines", lines},
                       {"account_lines", QVariantList()},
                       {"final_total", "10.00"}};
}

std::unique_ptr<_PurchaseEditorScreenState> loaded(const QVariantMap& bill)
{
    // The bill is passed twice on purpose: as the document it marks the state as an edit, and
    // through _applySource it fills the lines.
    PurchaseEditorArgs args;
    args.document = bill;
    auto s = std::make_unique<_PurchaseEditorScreenState>(args);
    s->_applySource(bill, false, {}, {});
    return s;
}

} // namespace

TEST(PurchaseStateMoney, LoadedLineDiscountsGiveTheSavedNetCost)
{
    // Ten units per case. In the second, 10 % off 10.00 would give 9.00 and not the saved 8.99, so
    // the discount becomes a fixed 1.01 and the subtotal stays 10 × 8.99 = 89.90. In the third,
    // 0.004 % is too small to keep as a discount.
    struct Case {
        double price, list, percent;
        QString costText, type;
        double amount, subtotal;
    } cases[] = {
        {9.00, 10.00, 10, "10.00", "percentage", 10, 90.00},
        {8.99, 10.00, 10, "10.00", "fixed", 1.01, 89.90},
        {9.00, 9.00, 0.004, "9.00", "", 0, 90.00},
    };
    for (const Case& c : cases) {
        QVariantMap line = savedLine(53, 21, 10, c.price, c.list, c.percent);
        const auto s = loaded(billWith({line}));
        ASSERT_EQ(s->_lines.size(), 1);
        const _PLine& l = *s->_lines.first();
        EXPECT_EQ(l.costCtrl.text, c.costText) << c.price;
        EXPECT_EQ(l.discount.type, c.type) << c.price;
        EXPECT_DOUBLE_EQ(l.discount.amount, c.amount) << c.price;
        EXPECT_NEAR(s->_subtotal(), c.subtotal, 1e-9) << c.price;
    }
}

TEST(PurchaseStateMoney, AnUnknownRateKeepsTheBillsTaxUntilSetForAll)
{
    TaxCatalog::instance().reset();
    QVariantMap line = savedLine(53, 21, 1, 10.00);
    // The catalogue was just reset and does not know this id, so the percent comes from the line's
    // own amounts: 1.30 on 10.00 is 13 %, with "?" for a name.
    line.insert("tax_id", 977);
    line.insert("item_tax", "1.30");
    const auto s = loaded(billWith({line}));
    ASSERT_EQ(s->_lines.size(), 1);
    EXPECT_DOUBLE_EQ(s->_lines.first()->taxPct, 13);
    EXPECT_EQ(s->_lines.first()->taxName, "?");
    EXPECT_EQ(s->_unresolvedLines(), 1);
    EXPECT_NEAR(s->_tax(), 1.30, 1e-9);
    EXPECT_DOUBLE_EQ(s->_grand(), 11.30);

    // No rate and 0 % is a deliberate choice of no tax, so the line no longer counts as
    // unresolved.
    s->_setTaxForAll(std::nullopt, 0);
    EXPECT_EQ(s->_unresolvedLines(), 0);
    EXPECT_FALSE(s->_lines.first()->taxRateId);
    EXPECT_DOUBLE_EQ(s->_tax(), 0);
}

TEST(PurchaseStateMoney, PercentBillDiscountOnTheGoods)
{
    const auto s = loaded(billWith({savedLine(53, 21, 1, 99.99)}));
    s->_discountText.set(QStringLiteral("12.5"));
    s->_discountIsPct = true;
    // 12.5 % of 99.99 is 12.49875, rounded to 12.50 before it is subtracted: 99.99 − 12.50 =
    // 87.49.
    EXPECT_DOUBLE_EQ(s->_discount(), 12.50);
    EXPECT_DOUBLE_EQ(s->_grand(), 87.49);
}

TEST(PurchaseStateMoney, AnEditedBillHasUnsavedWorkOnlyOnceItsFingerprintIsTaken)
{
    const auto s = loaded(billWith({savedLine(53, 21, 2, 5.00)}));
    EXPECT_FALSE(s->_hasUnsavedWork()); // not taken yet
    // The signal takes the fingerprint of the bill as loaded; later edits are compared with it.
    emit s->editApplied();
    EXPECT_FALSE(s->_hasUnsavedWork());
    s->_lines.first()->descCtrl.set(QStringLiteral("day-old"));
    EXPECT_TRUE(s->_hasUnsavedWork());
    // A busy editor reports no unsaved work even though the description still differs.
    s->_busy = true;
    EXPECT_FALSE(s->_hasUnsavedWork());
}
