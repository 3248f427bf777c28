#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class RegisterController;

// The quick-service order emptied in every store that holds it (the register state, the carts
// and the order keys of the preference store), or only its delivery part.
namespace qsr_resets {

using Controller = std::shared_ptr<RegisterController>;

// The whole order emptied. `emitSignals` also asks, in this order, for the delivery clear, the
// POS cart reload and the quick-service cart clear; `resetMenu` selects the first category and
// the default POS menu.
QCoro::Task<void> runQsrHardReset(Controller c, QPointer<QWidget> context, bool emitSignals = true,
                                  bool resetMenu = true);
// The delivery part: take-away again, no delivery fee, address or tip; `repaint` also leaves
// delivery mode on the screen.
QCoro::Task<void> resetQsrDeliveryOrderState(Controller c, QPointer<QWidget> context,
                                             bool repaint);
// The register's order state emptied (lines, adjustments, delivery mode, the history view,
// the split, the charge and the amount to pay), for use inside an update.
void emptyOrderState(Controller c);

// Take-away as the order's service type (the key is left as it is when the till has none), the
// delivery fee 0, no address and no tip.
QCoro::Task<void> resetQsrToTakeAwayServiceId(Controller c, QPointer<QWidget> context);

} // namespace qsr_resets
