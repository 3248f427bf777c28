#pragma once

#include "functions/add_to_cart_line.h"
#include "functions/modifier_sheet_flow.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;
class RegisterController;

// A tap on a quick-service button rings one unit of its variation up: merged into a matching line
// or a new one, then the quantity keyed first, the scale's weight, or the keypad on the line.
namespace qsr_tap {

using Controller = std::shared_ptr<RegisterController>;

// The entry of a button tap: stamps the cart activity and runs the tap under the hang watchdog
// as "qsr_add_item" ("pid=… var_id=…"); an error goes on to the caller.
QCoro::Task<void> handleQsrProductTap(Controller c, QPointer<QWidget> context, QVariantMap button);
QCoro::Task<void> handleQsrProductTapImpl(Controller c, QPointer<QWidget> context,
                                          QVariantMap button);

// The add of one unit (the grid's add road by default; the process reset puts it back).
using AddRoad = std::function<QCoro::Task<AddToCartResult>(
    QVariant categoryId, CartProductRef product, QString variationId, QWidget* context,
    std::function<void()> repaint, ModifierSheetFlow::After onAfterModifiers)>;
AddRoad& addRoad();

} // namespace qsr_tap
