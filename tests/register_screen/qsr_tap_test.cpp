// A tap on a quick-service button: the quantity keyed first, the ask-quantity keypad, weighed
// items with and without a scale, the keypad closed by a tap, the open-price products, and a
// failing add under the hang watchdog.

#include "Local_db/local_db.h"
#include "admin/services/pos_permissions.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "register_b_support.h"
#include "scale/scale_service.h"
#include "services/hang_watchdog.h"
#include "tab/qsr_keypad.h"
#include "tab/qsr_tap.h"
#include "ui_widgets/misc_product.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using regtest::RegisterBTest;

// Builds the map a quick-service button hands to the tap. Both ids travel as text, and the one
// name fills product_name as well as display_name, so keypad titles and cart lines can be compared
// with the same string.
QVariantMap button(const QString& productId, const QString& varId, const QString& name,
                   bool askQuantity = false)
{
    return QVariantMap{{"product_id", productId}, {"var_id", varId},     {"product_name", name},
                       {"display_name", name},    {"ask_quantity", askQuantity}};
}

const QVariantMap kBread = button("12", "121", "Bread");
const QVariantMap kCheese = button("13", "131", "Cheese wheel");

// Reads the order back through the cart service instead of the screen's state, so the checks see
// what a tap really stored.
QList<CartLine> storedLines()
{
    return kbtest::wait(CartRuntime::service().loadState()).lines;
}

class QsrTap : public RegisterBTest {
protected:
    // The base SetUp makes the controller and the window that the later steps use, so it has to
    // run first.
    void SetUp() override
    {
        RegisterBTest::SetUp();
        loadCatalogue(controller);
        kbtest::wait(controller->handleCategorySelection(2)); // Bakery
        controller->state().isQsrMode = true;
    }

    void tap(const QVariantMap& b)
    {
        // Blocks until the whole tap has finished. A tap that opens a dialog would wait here for
        // an answer nobody gives, so the dialog tests start the task themselves and hold it.
        kbtest::wait(qsr_tap::handleQsrProductTap(controller, &window, b));
    }

    void keys(const QString& typed)
    {
        // One press per character: "12" is the key 1 followed by the key 2.
        for (const QChar ch : typed) {
            qsr_keypad::press(controller->state(), QString(ch));
        }
    }

    RegisterState& s() { return controller->state(); }
};

// The pending quantity serves one tap. The first tap takes the typed 3 and closes the keypad; the
// second finds nothing pending and adds one, giving 4.
TEST_F(QsrTap, QuantityKeyedFirstSetsTheLineAndAPlainTapAddsOne)
{
    s().qsrQuantityFirst = true;
    qsr_keypad::toggleQtyPending(s());
    keys("3");
    tap(kBread);
    ASSERT_EQ(storedLines().size(), 1);
    EXPECT_EQ(storedLines().first().quantity, 3);
    EXPECT_FALSE(s().qsrKeypadOpen);
    tap(kBread);
    EXPECT_EQ(storedLines().first().quantity, 4);

    // A keyed quantity replaces what a merged line held (2 → 5, not 7).
    const QVariantMap shirt = button("14", "141", "T-shirt S");
    // Two plain taps merge into one line of 2, which the typed 5 then has to replace.
    tap(shirt);
    tap(shirt);
    EXPECT_EQ(storedLines().last().quantity, 2);
    qsr_keypad::toggleQtyPending(s());
    keys("5");
    tap(shirt);
    EXPECT_EQ(storedLines().size(), 2);
    EXPECT_EQ(storedLines().last().quantity, 5);
    // The charge follows: 4 × 5 at the business's 5 % and 5 × 15 at the shirt's 10 %.
    EXPECT_DOUBLE_EQ(s().qsrChargeAmount, 103.5);
    // The 103.5 is 20 plus 1.00 tax and 75 plus 7.50 tax. The screen's own list must show the same
    // two lines as the stored cart.
    EXPECT_EQ(s().cartLines.size(), 2);
}

// The line is stored with quantity 1 before the keypad opens on it, so leaving the keypad empty
// still leaves a valid line.
TEST_F(QsrTap, AskQuantityOpensTheKeypadOnTheLineOutsideQuantityFirst)
{
    tap(button("12", "121", "Bread", true));
    ASSERT_EQ(storedLines().size(), 1);
    EXPECT_EQ(storedLines().first().quantity, 1);
    EXPECT_TRUE(s().qsrKeypadOpen);
    EXPECT_EQ(s().qsrKeypadLine, 0);
    EXPECT_EQ(qsr_keypad::title(s()), "QTY: Bread");
    // Closing with nothing typed keeps 1.
    kbtest::wait(qsr_keypad::titleButton(controller, &window));
    EXPECT_FALSE(s().qsrKeypadOpen);
    EXPECT_EQ(storedLines().first().quantity, 1);

    // With quantity-first on, the same ask-quantity button acts as a plain tap: the line goes from
    // 1 to 2 and no keypad opens.
    s().qsrQuantityFirst = true;
    tap(button("12", "121", "Bread", true));
    EXPECT_FALSE(s().qsrKeypadOpen);
    EXPECT_EQ(storedLines().first().quantity, 2);
}

TEST_F(QsrTap, WeighedItemTakesASettledWeightElseTheWeightKeypad)
{
    // The scale is one shared instance, so the test sets its connection state explicitly for each
    // half.
    ScaleService& scale = ScaleService::instance();
    scale.setConnected(true);
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&scale] {
        scale.publish({0.25, ScaleUnit::kilogram, ScaleStability::stable, {}, {}});
    });
    // The readings have to arrive while tap() is blocking, so a repeating timer publishes them
    // from the event loop that runs during the wait.
    feed.start(5);
    tap(kCheese);
    feed.stop();
    ASSERT_EQ(storedLines().size(), 1);
    EXPECT_DOUBLE_EQ(storedLines().first().quantity, 0.25);
    EXPECT_FALSE(s().qsrKeypadOpen);

    // Emptied so that the second cheese starts a new line and is not mixed with the 0.25 already
    // weighed.
    kbtest::wait(CartRuntime::service().clear());
    scale.setConnected(false);
    s().qsrQuantityFirst = true; // a weight is asked for in quantity-first mode too
    tap(kCheese);
    ASSERT_EQ(storedLines().size(), 1);
    // Without a scale the line is held at 1 until a weight is typed on the keypad.
    EXPECT_EQ(storedLines().first().quantity, 1);
    EXPECT_TRUE(s().qsrKeypadOpen);
    EXPECT_EQ(qsr_keypad::title(s()), "WEIGHT: Cheese wheel");
}

TEST_F(QsrTap, ATapClosesAPriceOrTipKeypadWithoutApplyingIt)
{
    // The first of three bread taps; each pass of the loop adds another, which gives the quantity
    // 3 at the end.
    tap(kBread);
    for (const char* mode : {"price", "tip"}) {
        if (QString(mode) == "price") {
            qsr_keypad::armPrice(s(), 0);
        } else {
            qsr_keypad::armTip(s());
        }
        // The 9 is typed but never confirmed. Had the tap applied it, the unit price or the tip
        // below would read 9 instead of 5 and 0.
        keys("9");
        tap(kBread);
        EXPECT_FALSE(s().qsrKeypadOpen) << mode;
        EXPECT_TRUE(s().qsrKeypadText.isEmpty()) << mode;
        EXPECT_EQ(storedLines().first().effectiveUnitPrice, 5) << mode;
        EXPECT_EQ(s().tipAmount, 0) << mode;
    }
    EXPECT_EQ(storedLines().first().quantity, 3);
}

TEST_F(QsrTap, OnlyACapitalMiscellaneousNameOpensThePriceDialog)
{
    // The catalogue's "Miscellaneous" (13 characters exactly): the dialog, and Cancel adds nothing.
    auto open = qsr_tap::handleQsrProductTap(controller, &window,
                                             button("15", "151", "Miscellaneous"));
    // The tap is suspended on this dialog, so its task is finished further down, after the dialog
    // has been closed.
    MiscProduct* dialog = waitForChild<MiscProduct>();
    ASSERT_NE(dialog, nullptr);
    ModalRoute::of(dialog)->pop();
    kbtest::wait(std::move(open));
    kbtest::processEvents();
    EXPECT_TRUE(storedLines().isEmpty());

    // Set Price adds the line at the typed price.
    auto priced = qsr_tap::handleQsrProductTap(controller, &window,
                                               button("15", "151", "Miscellaneous Food"));
    // Looked up afresh, because the pointer from the first half belongs to a dialog that has been
    // closed.
    dialog = waitForChild<MiscProduct>();
    ASSERT_NE(dialog, nullptr);
    dialog->priceField()->lineEdit()->setText("7.5");
    QTest::mouseClick(dialog->buttonRow()->confirmButton(), Qt::LeftButton);
    kbtest::wait(std::move(priced));
    kbtest::processEvents();
    ASSERT_EQ(storedLines().size(), 1);
    EXPECT_EQ(storedLines().first().effectiveUnitPrice, 7.5);

    // Written with a small letter: an ordinary add.
    tap(button("15", "151", "miscellaneous item"));
    // Pending events run first, so that a dialog opened late would still be found by the search.
    kbtest::processEvents();
    EXPECT_EQ(window.findChild<MiscProduct*>(), nullptr);
    // The same variation 151 at its ordinary price gets a line of its own and does not merge with
    // the one priced 7.5.
    EXPECT_EQ(storedLines().size(), 2);

    // No variation rows: nothing at all.
    regtest::exec("DELETE FROM variations WHERE product_id = 15");
    tap(button("15", "151", "Miscellaneous Food"));
    kbtest::processEvents();
    EXPECT_EQ(window.findChild<MiscProduct*>(), nullptr);
    EXPECT_EQ(storedLines().size(), 2);
}

// Stands in for the real add and has the same parameters, so it can be assigned to addRoad().
QCoro::Task<AddToCartResult> throwingAdd(QVariant, CartProductRef, QString, QWidget*,
                                         std::function<void()>, ModifierSheetFlow::After)
{
    throw std::runtime_error("catalogue gone");
    // Never reached, but it makes the function a coroutine: the exception is then kept in the task
    // and thrown at the caller's co_await, not at the call itself.
    co_return AddToCartResult{};
}

// The caller's catch-all: what came out of the tap.
QCoro::Task<QString> tapCatching(std::shared_ptr<RegisterController> c, QWidget* w, QVariantMap b)
{
    try {
        co_await qsr_tap::handleQsrProductTap(c, w, b);
        // Returned when nothing was thrown, so a failed comparison shows readable text.
        co_return QStringLiteral("no exception");
    } catch (const std::runtime_error& e) {
        co_return QString::fromUtf8(e.what());
    }
}

TEST_F(QsrTap, AThrowingAddIsAnErrorOfTheWatchedOperation)
{
    qsr_tap::addRoad() = throwingAdd;
    EXPECT_EQ(kbtest::wait(tapCatching(controller, &window, kBread)), "catalogue gone");
    // Earlier operations may have left breadcrumbs too, so the checks count from the end: the
    // start is last but one, the error last. The size check before them keeps the index from going
    // below zero.
    const QList<HangBreadcrumb> crumbs = HangWatchdog::instance().breadcrumbs();
    ASSERT_GE(crumbs.size(), 2);
    EXPECT_EQ(crumbs.at(crumbs.size() - 2).kind, "OP_START");
    EXPECT_EQ(crumbs.at(crumbs.size() - 2).text, "qsr_add_item {pid=12 var_id=121}");
    EXPECT_EQ(crumbs.last().kind, "OP_ERROR");
    EXPECT_TRUE(crumbs.last().text.startsWith("qsr_add_item error=")) << crumbs.last().text.toStdString();
    EXPECT_TRUE(storedLines().isEmpty());
}

} // namespace
