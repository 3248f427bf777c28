#pragma once

#include "cart/models/cart_line.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class RegisterController;

// The quick-service charge: the one amount every quick-service tender, hold, split and
// adjustment takes. Lines at their own (discounted) unit price with modifiers, plus each line's
// exclusive tax, the delivery charge with the business's default tax on it, the packing charge and
// the tip, less the order discount and the redeemed points; never below 0, rounded by the
// business's step.
namespace qsr_charge {

struct Inputs {
    QList<CartLine> lines;  // the canonical lines, in order
    QString productsText;   // the preference `products` as stored
    double shipping = 0;
    double packingCharge = 0;
    double discountAmount = 0;
    double redeemedPointsAmount = 0;
    double tipAmount = 0;
    QString roundStep; // the business step, normalised
};

struct Outcome {
    double charge = 0;
    double subtotal = 0; // lines with their tax
    bool metaBroken = false;
    bool taxUnresolved = false;
};

// Works the charge out; reads the local database only to recover a line's tax and for the
// delivery tax. Never fails: every missing piece degrades with its log line.
QCoro::Task<Outcome> compute(Inputs in);

// The screen's charge: reads the order, computes, stores `qsrChargeAmount`,
// `qsrChargeSubtotal` and `qsrTaxUnresolved`, and answers the charge.
QCoro::Task<double> qsrGetChargeAmount(std::shared_ptr<RegisterController> c);

// The order's charge and subtotal without its discount, redeemed points and tip: what the
// adjustment dialog starts from, since it applies those itself. Stores nothing.
QCoro::Task<Outcome> chargeBeforeAdjustments(std::shared_ptr<RegisterController> c);

// The canonical lines: the cart in memory, else the stored one.
QCoro::Task<QList<CartLine>> currentLines();

// After a change of the cart: the charge, then the lines and `products` read again into the state
// (so the compact cart shows the new line with its modifiers and note).
QCoro::Task<void> refreshOrder(std::shared_ptr<RegisterController> c);

} // namespace qsr_charge
