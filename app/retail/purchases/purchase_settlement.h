#pragma once

// The purchase editor's foreign-currency record and the settlement of a bill at entry, over the
// editor's state: what the screen's currency row and settlement card show and what their
// controls change.

#include "retail/services/location_pay_methods.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class _PurchaseEditorScreenState;

namespace purchase_settlement {

inline const QString kOnCredit = QStringLiteral("on_credit");
// The device's settlement for new bills.
inline const QString kDefaultPayPreference = QStringLiteral("retail.default_bill_payment");

// What the vendor's own invoice said: the grand total over the rate (0 without a rate).
double faceAmount(double grand, double rate);
// "<Vendor> invoiced 100.00 USD": two decimals, no grouping.
QString faceText(double face, const QString& code, const QString& vendorCap);
// The note under the currency row.
QString currencyNote(const QString& symbol, const QString& vendor);

// The Payment row's choices: "On Account", the methods offered and, on an edited bill, the
// method it carries when that is not among them.
QList<PayMethod> paymentChoices(const QList<PayMethod>& methods, const QString& payMethod,
                                bool editing);
// A tap on a choice: a different method empties the reference; the paid-from account follows.
void pickPayMethod(_PurchaseEditorScreenState& s, const QString& key);
// An edited bill whose document is pending offers received or pending.
bool offerPending(const _PurchaseEditorScreenState& s);

// The supplier's currency on the document: a foreign one fills the code (and the rate of the
// document's date, when one is found) unless the same code already has a rate; the home currency
// or none clears the row. An answer that comes after the supplier changed, or the editor went, is
// dropped.
QCoro::Task<void> applySupplierCurrency(QPointer<_PurchaseEditorScreenState> s);

// The question before a method becomes the default.
QString defaultPayTitle(const QString& label);
QString defaultPayText(const QString& label);
// Stores the default and selects it; the toast to show, red when `error`. None when the editor
// went.
struct Told {
    QString text;
    bool error = false;
};
QCoro::Task<std::optional<Told>> makeDefaultPay(QPointer<_PurchaseEditorScreenState> s, QString key,
                                                QString label);

} // namespace purchase_settlement
