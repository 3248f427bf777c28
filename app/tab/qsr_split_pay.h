#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class RegisterController;
struct RegisterState;

// The quick-service split payment: one order paid by several tenders (cash, debit, credit and
// the business's own), each a leg; card legs are charged on the terminal first and put in the
// payment outbox at once. When nothing remains the order is recorded as one sale whose payments
// are the legs, the legs' outbox rows are released once the books (or the till) kept it, and the
// order is printed and emptied.
namespace qsr_split_pay {

using Controller = std::shared_ptr<RegisterController>;

inline const QString kFinalizeFailedPrefix = QStringLiteral("Split finalization failed: ");
inline const QString kCardSplitFailedPrefix = QStringLiteral("Card split failed: ");
inline const QString kGravityStartErrorText = QStringLiteral("Gravity: Error starting transaction.");

// Split: opens the split panel for the current charge.
QCoro::Task<void> qsrSplit(Controller c, QPointer<QWidget> context);
// One key of the split keypad.
void pressKey(const Controller& c, const QString& key);
// The tenders of the panel.
QCoro::Task<void> recordSplitCash(Controller c, QPointer<QWidget> context);
QCoro::Task<void> recordSplitCustom(Controller c, QPointer<QWidget> context, QString label);
QCoro::Task<void> splitCardPay(Controller c, QPointer<QWidget> context, QString cardType);
// Adds a leg; finalizes when nothing remains.
QCoro::Task<void> appendSplitLine(Controller c, QPointer<QWidget> context, QVariantMap leg);
// Removes leg `index` unless it was charged on a card.
void undoSplitLine(const Controller& c, QPointer<QWidget> context, int index);
// "Cancel": closes the split while no leg is taken; the order stays.
void cancelSplit(const Controller& c, QPointer<QWidget> context);
// Records the sale from the legs.
QCoro::Task<void> finalizeSplit(Controller c, QPointer<QWidget> context);
// The split closed with both marks cleared (a hold, a hard reset, an emptied order).
void closeSplit(const Controller& c);
// The same inside an update: the state changed, nothing redrawn.
void dropSplit(RegisterState& s);

} // namespace qsr_split_pay
