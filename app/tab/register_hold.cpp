#include "tab/register_hold.h"

#include "functions/hold_sale.h"
#include "tab/register_cart_actions.h"
#include "tab/register_controller.h"

#include <QVariantList>

namespace {

// HOLD of the classic panel: an ordinary hold (no answer wanted, not a split, no sale note) of
// the panel's lines and amount to pay, repainting the register as it goes.
QCoro::Task<void> holdFromRegister(register_cart::Controller c, QPointer<QWidget> context,
                                   QVariantList lines, double amountToPay)
{
    const std::weak_ptr<RegisterController> weak = c;
    HoldSaleClass::Refresh refresh = [weak](const std::function<void()>& change) {
        if (auto self = weak.lock()) {
            self->update(change);
        } else {
            change();
        }
    };
    HoldSaleClass hold;
    const QString noNote;
    const OrderedJson products = OrderedJson::fromVariant(lines);
    const HoldOutcome outcome =
        co_await hold.holdSaleFunction(false, false, noNote, products, context, amountToPay, refresh);
    Q_UNUSED(outcome);
}

} // namespace

void installRegisterHold()
{
    register_cart::setHoldHook(&holdFromRegister);
}
