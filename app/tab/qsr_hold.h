#pragma once

#include "functions/hold_sale.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class RegisterController;

// The quick-service order as a whole, outside payment: Hold parks it as a held order and leaves
// the register ready for the next customer; Adjust sets its discount, tip and loyalty points.
namespace qsr_hold {

using Controller = std::shared_ptr<RegisterController>;

inline const QString kIdentityLostText =
    QStringLiteral("Hold save did not complete. Order identity was not preserved.");
inline const QString kDeliveryPrintFailedText = QStringLiteral(
    "Delivery hold saved, but invoice print failed. Please reprint from Hold Orders.");
inline const QString kDeliveryPrintUnavailableText = QStringLiteral(
    "Delivery hold saved, but invoice print is not available yet. Please reprint from Hold Orders.");

// What Hold hands the order to: the hold service's ordinary hold (no answer wanted, not a split,
// no sale note) of these lines at this payable amount. Tests put a fake in its place; it is put
// back between tests.
using HoldRunner = std::function<QCoro::Task<HoldOutcome>(
    OrderedJson lines, QPointer<QWidget> context, double payable, HoldSaleClass::Refresh refresh)>;
void setHoldRunner(HoldRunner runner);

// Hold: the order held through the hold service, its identity kept, a delivery order's bill
// printed, then the order emptied. Refused for a recalled past sale and while a split leg exists.
QCoro::Task<void> qsrHold(Controller c, QPointer<QWidget> context);

// Adjust: the adjustment dialog over the order's charge; what it stores is read back into the
// screen and the charge worked out again.
QCoro::Task<void> qsrShowAdjust(Controller c, QPointer<QWidget> context);

} // namespace qsr_hold
