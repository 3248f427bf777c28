/*
 * Drives a modifier dialog flow through its two events, the cart line being written and the dialog
 * being closed, and checks that the after-step runs once when both have happened, in either order.
 * Three cases call the flow directly; the last reaches it through a real add that a cart clear
 * interrupts. The fake dialog is installed before the flow opens and keeps the outcome it was
 * told.
 */
#include "add_to_cart_support.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "harness.h"

namespace {

using atc::CatalogueTest;

// The counter's address is copied into the coroutine frame, so the step does not depend on the
// lambda that started it, but the int itself must outlive the step.
QCoro::Task<void> count(int* runs)
{
    ++*runs;
    co_return;
}

TEST(ModifierSheetFlowTest, WithoutAPresenterNoDialogIsOpen)
{
    const auto flow = ModifierSheetFlow::open(nullptr, QStringLiteral("16"), QStringLiteral("Pizza"),
                                              true);
    EXPECT_FALSE(flow->dialogShown());
    int runs = 0;
    flow->lineWritten(4, [&runs] { return count(&runs); });
    // Gives a wrongly queued step the chance to run, so that the zero below means something.
    kbtest::processEvents();
    EXPECT_EQ(runs, 0); // no dialog: nothing to run after
}

TEST(ModifierSheetFlowTest, SerialIsCompletedOnceAndAfterWaitsForTheClose)
{
    const auto dialog = atc::useFakeModifierDialog();
    const auto flow = ModifierSheetFlow::open(nullptr, QStringLiteral("16"), QStringLiteral("Pizza"),
                                              true);
    ASSERT_TRUE(flow->dialogOpen());
    int runs = 0;
    flow->lineWritten(7, [&runs] { return count(&runs); });
    // The first completion wins: serial 7 stays, and neither this failure nor serial 8 with its
    // own step may replace it.
    flow->fail(QStringLiteral("too late"));
    flow->lineWritten(8, [&runs] { return count(&runs); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->shown[0]->outcome.has_value(); }));
    EXPECT_EQ(dialog->shown[0]->outcome->serial, 7);
    EXPECT_TRUE(dialog->shown[0]->outcome->error.isEmpty());
    kbtest::processEvents();
    EXPECT_EQ(runs, 0);
    flow->dialogClosed(std::nullopt); // Cancel: the after-step still runs
    ASSERT_TRUE(kbtest::waitUntil([&] { return runs == 1; }));
    flow->dialogClosed(true);
    kbtest::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(ModifierSheetFlowTest, ADialogClosedEarlyRunsTheAfterStepWhenTheLineIsWritten)
{
    atc::useFakeModifierDialog();
    const auto flow = ModifierSheetFlow::open(nullptr, QStringLiteral("16"), QStringLiteral("Pizza"),
                                              true);
    flow->dialogClosed(true);
    int runs = 0;
    flow->lineWritten(3, [&runs] { return count(&runs); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return runs == 1; }));
}

TEST_F(CatalogueTest, AClearDuringTheAddTellsTheOpenDialog)
{
    const auto dialog = atc::useFakeModifierDialog();
    AddProductToCart road;
    const CartProductRef pizza{QStringLiteral("16"), QStringLiteral("Pizza")};
    QCoro::Task<AddToCartResult> add = road.addToCart(4, pizza, QStringLiteral("161"), nullptr, {});
    // The clear has to land while the dialog is open, so the test waits for the showing first.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dialog->shown.empty(); }));
    kbtest::wait(CartRuntime::service().clear());
    const AddToCartResult r = kbtest::wait(std::move(add));
    EXPECT_TRUE(r.cartCleared);
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog->shown[0]->outcome.has_value(); }));
    EXPECT_FALSE(dialog->shown[0]->outcome->serial.has_value());
    EXPECT_EQ(dialog->shown[0]->outcome->error, r.message());
    EXPECT_TRUE(atc::storedCart().lines.isEmpty());
}

} // namespace
