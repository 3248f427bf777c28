// The bill discount and shipping dialogs of the purchase editor's rail (offscreen).
#include "diagnostics/safe_run.h"
#include "harness.h"
#include "retail/purchases/purchase_money_dialogs.h"
#include "retail/purchases/purchase_totals_card.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens the discount and shipping dialogs over a real window and works them through clicks and
// keys, then checks the tax notices. A dialog is a coroutine: it is started without being waited
// for, the test finds its widgets by name or label, and closing it stores the result and sets
// ended. Results are read only after ended turns true. An empty optional means cancelled, while
// Remove gives back an emptied value.
class MoneyDialogTest : public ::testing::Test {
protected:
    // The window is shown first because Qt does not count a child widget as visible until its
    // window is, and the look-ups below accept visible widgets only.
    void SetUp() override
    {
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }

    // Hidden widgets are passed over, so one left from a dialog that has closed is not taken for
    // the current one. An empty name matches any widget of the type.
    template <typename T> T* shown(const QString& name = QString())
    {
        for (T* w : window.findChildren<T*>(name)) {
            if (w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

    // Finds a button by its caption; null also serves as the answer that no such button is
    // showing.
    KitButton* button(const QString& text)
    {
        for (KitButton* b : window.findChildren<KitButton*>()) {
            if (b->isVisible() && b->labelWidget() && b->labelWidget()->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    void openDiscount(const BillDiscountEdit& current, double money)
    {
        // Reset before each opening, or the wait for the end would pass at once on the previous
        // dialog's flag.
        ended = false;
        diagnostics::safeRun([this, current, money]() -> QCoro::Task<void> {
            discount = co_await editBillDiscount(&window, current, 99.99, money);
            // Set after the result is stored, so a test that sees it true can read the result.
            ended = true;
        });
        // Returns once the field is visible, so the caller can type straight away.
        ASSERT_TRUE(kbtest::waitUntil([&] { return shown<QLineEdit>("pe-discount-field"); }));
    }

    QWidget window;
    std::optional<BillDiscountEdit> discount;
    std::optional<BillShippingEdit> shipping;
    bool ended = false;
};

} // namespace

TEST_F(MoneyDialogTest, DiscountAppliesTheWorkingModeAndText)
{
    openDiscount({}, 0);
    EXPECT_EQ(button("Remove"), nullptr); // nothing to remove yet
    // The spaces are typed on purpose: the result below is the trimmed "12.5".
    QTest::keyClicks(shown<QLineEdit>("pe-discount-field"), QStringLiteral(" 12.5 "));
    RFilterChip* percent = shown<RFilterChip>("pe-discount-percent");
    ASSERT_NE(percent, nullptr);
    EXPECT_FALSE(percent->isSelected());
    QTest::mouseClick(percent, Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        QLabel* preview = shown<QLabel>("pe-discount-preview");
        // 12.5 % of the 99.99 handed to the dialog is 12.49875, shown as 12.50.
        return preview && preview->text() == QStringLiteral("−$12.50 off this bill");
    }));
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The chip is looked up again at each poll, so the check does not depend on the earlier
        // widget still being the one on show.
        RFilterChip* percent = shown<RFilterChip>("pe-discount-percent");
        return percent && percent->isSelected();
    }));
    shown<KitButton>("pe-dialog-apply")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_EQ(discount, (BillDiscountEdit{"12.5", true}));
}

TEST_F(MoneyDialogTest, DiscountRemoveEmptiesItAndCancelKeepsIt)
{
    openDiscount({"5.00", false}, 5);
    ASSERT_NE(button("Remove"), nullptr);
    button("Remove")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    // Remove still returns a value, with empty text, which the caller can tell from a cancel.
    EXPECT_EQ(discount, (BillDiscountEdit{"", false}));

    openDiscount({"5.00", false}, 5);
    QTest::keyClicks(shown<QLineEdit>("pe-discount-field"), QStringLiteral("9"));
    button("Cancel")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    // The optional held the Remove result until now, so finding it empty shows that cancelling
    // returned nothing and that the typed 9 was dropped.
    EXPECT_FALSE(discount);
}

TEST_F(MoneyDialogTest, ShippingTakesTrimmedTextsAndTheRate)
{
    // Returns whether the dialog appeared, so that each use can assert on it in the test body.
    const auto open = [&](const BillShippingEdit& current) {
        ended = false;
        diagnostics::safeRun([this, current]() -> QCoro::Task<void> {
            shipping = co_await editBillShipping(&window, current);
            ended = true;
        });
        return kbtest::waitUntil([&] { return shown<BillShippingDialog>() != nullptr; });
    };
    ASSERT_TRUE(open({}));
    EXPECT_EQ(button("Remove"), nullptr);
    QTest::keyClicks(shown<QLineEdit>("pe-shipping-field"), QStringLiteral("20 "));
    QTest::keyClicks(shown<QLineEdit>("pe-carrier"), QStringLiteral(" Purolator 3312 "));
    // Sets rate id 4 at 5 percent directly on the dialog, without going through a picker.
    shown<BillShippingDialog>()->pickTax(4, 5);
    shown<KitButton>("pe-dialog-apply")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    ASSERT_TRUE(shipping);
    EXPECT_EQ(shipping->amountText, "20");
    EXPECT_EQ(shipping->details, "Purolator 3312");
    EXPECT_EQ(shipping->taxId, 4);
    EXPECT_DOUBLE_EQ(shipping->taxPct, 5);

    // Reopened with the values just applied, which is why Remove is offered this time.
    ASSERT_TRUE(open(*shipping));
    ASSERT_NE(button("Remove"), nullptr);
    button("Remove")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_EQ(shipping, BillShippingEdit{});
}

// The wording changes with the count: singular for 1, plural above it, and a separate sentence
// when the refetch named 0 lines.
TEST(PurchaseTaxNotes, UnresolvedRateCardAndRefetchToast)
{
    EXPECT_TRUE(purchase_money::unresolvedTaxText(1).startsWith("1 line names a tax rate this "
                                                                "till has not got yet."));
    EXPECT_TRUE(purchase_money::unresolvedTaxText(2).startsWith("2 lines name a tax rate"));
    EXPECT_EQ(purchase_money::refetchedTaxText(0),
              "The server has no rate for those lines either — pick one by hand.");
    EXPECT_EQ(purchase_money::refetchedTaxText(1), "Named 1 line from the rate catalogue.");
    EXPECT_EQ(purchase_money::refetchedTaxText(3), "Named 3 lines from the rate catalogue.");

    int fetched = 0;
    UnresolvedTaxCard idle(2, false, [&] { ++fetched; });
    idle.fetchButton()->click();
    EXPECT_EQ(fetched, 1);
    // The second argument marks a fetch as running, which disables the button so that another
    // cannot be started from it.
    UnresolvedTaxCard running(2, true, [&] { ++fetched; });
    EXPECT_FALSE(running.fetchButton()->isEnabled());
}
