#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class RegisterController;
struct RegisterState;

// What a quick-service split payment locks while it runs. While the split panel is open, product
// taps, quantity, price and line changes and Adjust do nothing; once a leg has been taken, Hold,
// the hard reset and the cart-clear request refuse too (the charged legs would be lost).
namespace qsr_split_lock {

using Controller = std::shared_ptr<RegisterController>;

// The text each refusal shows.
QString completeSplitFirstText();

// Whether at least one split leg has been taken on the order.
bool splitLegExists(const RegisterState& s);
// Whether the split panel is open.
bool splitPanelOpen(const RegisterState& s);

// Refusals: each answers true (and shows the text on `context`) when the action must not run.
// Hold, the hard reset and the cart-clear request.
bool refuseWhileSplitLeg(const Controller& c, QPointer<QWidget> context);
// Product taps, quantity, price and line changes and Adjust.
bool refuseWhileSplitOpen(const Controller& c, QPointer<QWidget> context);

} // namespace qsr_split_lock
