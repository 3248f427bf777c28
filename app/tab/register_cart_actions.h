#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class RegisterController;

// What the classic cart panel does with its lines: the kitchen guard, quantities by one, the two
// line deletions, modifier chips, the returned-line value, the customer name, and HOLD, BILL and
// PAY. Everything after an await re-reads the controller's state.
namespace register_cart {

using Controller = std::shared_ptr<RegisterController>;

inline const QString kInProcess = QStringLiteral("Can't change! Item is in Process.");
inline const QString kConnectFirst = QStringLiteral("Please Connect Internet for this Feature");
inline const QString kWalkIn = QStringLiteral("Walk-In Customer");

// One chip of a line's modifier block.
struct ModifierChip {
    QString name;
    QString price;  // as stored, empty when none
    int position = 0; // its place in the comma texts
    // "\uFFFD Cheese +$1.00"
    QString label(const QString& currencySymbol) const;
};
// The chips of a line map: first occurrence of each name; none for no block.
std::optional<QList<ModifierChip>> modifierChips(const QVariantMap& lineMap);

// Whether the kitchen lets line `index` change. Shows the in-process notice when it does not.
QCoro::Task<bool> kitchenAllows(Controller c, QPointer<QWidget> context, int index);

QCoro::Task<void> increaseQuantity(Controller c, int index);
QCoro::Task<void> reduceQuantity(Controller c, int index);
// The guarded buttons of a line row: the kitchen guard, then the change.
QCoro::Task<void> plusPressed(Controller c, QPointer<QWidget> context, int index);
QCoro::Task<void> minusPressed(Controller c, QPointer<QWidget> context, int index);
QCoro::Task<void> deletePressed(Controller c, QPointer<QWidget> context, int index);

// The classic panel's deletion of line `index`.
QCoro::Task<void> deleteItemNormalPos(Controller c, QPointer<QWidget> context, int index);
// The compact cart's deletion of line `index`.
QCoro::Task<void> deleteItem(Controller c, QPointer<QWidget> context, int index);
// Drops the legacy traces of `serial`: its per-line keys and its maps.
QCoro::Task<void> removeNormalPosProductState(Controller c, qint64 serial);
// The stored `modifiers` text as a list; empty for anything that is not a JSON list.
QVariantList decodeModifierSession(const QString& text);
// Removes modifier `position` from line `index`, in the legacy map and the canonical line.
QCoro::Task<void> removeModifierAt(Controller c, int index, int position);

// The money a returned line gives back: (unit price + modifier prices) with tax unless
// inclusive, × quantity, rounded by the business step. None when a figure is not a number.
std::optional<double> returnedLineValue(const QVariantMap& payMap, double unitPrice,
                                        double quantity, const QString& roundStep);

// A split leg of a quick split.
QVariantMap buildSplitLine(const QString& accountType, const QString& method, double amount);

// The line editor of row `index`.
QCoro::Task<void> openLineEditor(Controller c, QPointer<QWidget> context, int index);
// A double tap on the customer row.
QCoro::Task<void> editCustomerName(Controller c, QPointer<QWidget> context);
// The action row's buttons.
QCoro::Task<void> hold(Controller c, QPointer<QWidget> context);
QCoro::Task<void> bill(Controller c, QPointer<QWidget> context);
QCoro::Task<void> pay(Controller c, QPointer<QWidget> context);
// What PAY does once the tender screen has closed.
QCoro::Task<void> afterPay(Controller c);

// The order hold, filled in by the hold work; by default it only says so in the log.
using HoldHook = std::function<QCoro::Task<void>(Controller, QPointer<QWidget>, QVariantList,
                                                 double)>;
void setHoldHook(HoldHook hook);
// The tender screen: builds the page PAY opens (by default a plain page naming it).
using PayPageBuilder = std::function<QWidget*(Controller)>;
void setPayPageBuilder(PayPageBuilder builder);

} // namespace register_cart
