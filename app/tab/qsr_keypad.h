#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;
class RegisterController;
struct RegisterState;

// The compact cart's slide-up number pad: a quantity, a weight, a quantity keyed before the
// product (quantity-first), a line's ex-tax price, the delivery charge and the tip. The state lives
// in RegisterState; the functions here change it (inside the caller's update) and the Saves write
// the cart and the preference store.
namespace qsr_keypad {

enum class Mode { Tip, DeliveryFee, Price, Pending, Weight, Quantity };

inline const QString kQtyTooSmall = QStringLiteral("Quantity must be at least 1.");
inline const QString kWeightTooSmall = QStringLiteral("Enter a weight greater than zero.");
inline const QString kWeightMissing = QStringLiteral("Enter the weight for this item.");
inline const QString kBadPrice = QStringLiteral("Enter a valid price.");
inline const QString kQtyNotSaved = QStringLiteral("Could not update quantity — please try again.");

// ---- what the pad works on ----
// The line index is a line of the cart.
bool hasLine(const RegisterState& s);
// The line's stored map marks it as sold by weight.
bool lineIsWeighed(const RegisterState& s, int index);
bool allowsDecimal(const RegisterState& s);
// The money the pad shows when nothing is typed in the tip, delivery and price modes.
double moneyCurrent(const RegisterState& s);
// The mode on show, by precedence.
Mode mode(const RegisterState& s);
// The title bar's text, the display's label and value, and the amount preview (none in the
// pending and tip modes).
QString title(const RegisterState& s);
QString displayLabel(const RegisterState& s);
QString displayValue(const RegisterState& s);
bool showsPreview(const RegisterState& s);
QString preview(const RegisterState& s);
// "OK" in pending mode, else "Save".
QString titleButtonText(const RegisterState& s);
// The third key of the last row: ".", "" (pending mode) or "Save".
QString thirdKey(const RegisterState& s);

// ---- transitions (call inside the controller's update) ----
void reset(RegisterState& s);
void toggleQtyPending(RegisterState& s);
void armTip(RegisterState& s);
void armDeliveryFee(RegisterState& s);
void armPrice(RegisterState& s, int lineIndex);
// A tap on a line's quantity box: the pad opens on that line, its modes left as they are.
void openOnLine(RegisterState& s, int lineIndex);
// One key: a digit, ".", or "⌫".
void press(RegisterState& s, const QString& key);

// ---- saves ----
using Controller = std::shared_ptr<RegisterController>;
QCoro::Task<void> applyQuantity(Controller c, QPointer<QWidget> context);
QCoro::Task<void> applyLinePrice(Controller c, QPointer<QWidget> context);
QCoro::Task<void> applyDeliveryFee(Controller c);
QCoro::Task<void> applyTip(Controller c);
// The title bar's button: the Save of the mode, or in pending mode a close.
QCoro::Task<void> titleButton(Controller c, QPointer<QWidget> context);
// "Quantity Keypad Size".
QCoro::Task<void> showQtyKeypadSizeDialog(Controller c, QPointer<QWidget> context);

} // namespace qsr_keypad
