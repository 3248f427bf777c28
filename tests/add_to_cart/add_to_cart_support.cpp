/*
 * Prepares the register database for the add-to-cart tests and reads back what the cart code left
 * in the preferences. SetUp runs before each test, and the stored… helpers decode the separate
 * preference entries so that expectCartForms can compare them. A fake presenter takes the place of
 * the modifier dialog and records each request, together with the serial outcome that arrives
 * later.
 */
#include "add_to_cart_support.h"

#include "Local_db/local_db.h"
#include "cart/repository/cart_keys.h"
#include "harness.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "register_fixture.h"

namespace atc {

namespace {

// The dialog waits for the serial as the real one does when the cashier confirms early.
QCoro::Task<void> awaitSerial(std::shared_ptr<FakeModifierDialog::Shown> shown)
{
    // The record is passed as a shared pointer by value, so it outlives the suspension even if the
    // test drops its dialog.
    std::shared_ptr<ModifierSheetFlow> flow = shown->flow;
    const ModifierSheetFlow::SerialOutcome outcome = co_await flow->serial();
    shown->outcome = outcome;
}

} // namespace

void CatalogueTest::SetUp()
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
    const QString error = kbtest::wait(regfix::applyRegisterFixture());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

// A failed assertion leaves only this helper; the calling test goes on unless it checks for fatal
// failures.
void CatalogueTest::exec(const QString& sql)
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
}

// A missing entry, invalid JSON and JSON that is no cart all read as an empty cart.
CartState storedCart()
{
    const QString text =
        platform::preferences().getString(CartKeys::cartState).value_or(QString());
    const std::optional<OrderedJson> json = OrderedJson::parse(text);
    if (!json) {
        return CartState::empty();
    }
    return CartState::fromMap(*json).value_or(CartState::empty());
}

OrderedJson storedProducts()
{
    const QString text = platform::preferences().getString(CartKeys::products).value_or(QString());
    return OrderedJson::parse(text).value_or(OrderedJson::array());
}

QStringList storedVariation()
{
    return platform::preferences().getStringList(CartKeys::variation).value_or(QStringList());
}

QString storedTotal()
{
    return platform::preferences().getString(CartKeys::total).value_or(QString());
}

// Returns the first entry with this serial, or a default value when there is none.
OrderedJson productsEntry(qint64 serial)
{
    const OrderedJson list = storedProducts();
    if (list.isArray()) {
        for (const OrderedJson& e : list.items()) {
            if (e.value(u"product_sr_no").parseInt() == serial) {
                return e;
            }
        }
    }
    return OrderedJson();
}

// Checks that the product list mirrors the cart line by line, in the same order.
void expectCartForms(const char* where)
{
    SCOPED_TRACE(where);
    const CartState cart = storedCart();
    const OrderedJson products = storedProducts();
    ASSERT_TRUE(products.isArray());
    // Fatal, because the loop below indexes both lists by the same position.
    ASSERT_EQ(products.size(), cart.lines.size());
    for (int i = 0; i < cart.lines.size(); ++i) {
        const OrderedJson& e = products.items()[static_cast<size_t>(i)];
        EXPECT_EQ(e.value(u"product_sr_no").parseInt(), cart.lines[i].cartLineId);
        EXPECT_EQ(e.value(u"var_id").parseInt(), cart.lines[i].variationId);
    }
    // The stored total is the number of cart lines, not an amount of money: three lines give "3".
    EXPECT_EQ(storedTotal(), QString::number(cart.lines.size()));
}

void FakeModifierDialog::present(std::shared_ptr<ModifierSheetFlow> flow, QWidget*,
                                 const QString& productId, const QString& productName)
{
    // The outcome starts empty, so a test can tell a serial still pending from one that has
    // arrived.
    auto record = std::make_shared<Shown>(Shown{flow, productId, productName, std::nullopt});
    shown.push_back(record);
    awaitSerial(record);
}

// The presenter is set globally; the returned pointer lets the test inspect what was shown.
std::shared_ptr<FakeModifierDialog> useFakeModifierDialog()
{
    auto dialog = std::make_shared<FakeModifierDialog>();
    ModifierSheetFlow::setPresenter(dialog);
    return dialog;
}

} // namespace atc
