#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class RegisterController;
struct GlobalPayInputs;

// The quick-service Credit and Debit buttons: the whole order charged on the first terminal
// switched on (Gravity, then Global Payments on the LAN or through the cloud, then Moneris; with
// none the card was taken outside the register), then handed to the road after an approval.
namespace qsr_card_pay {

using Controller = std::shared_ptr<RegisterController>;

inline const QString kCardPaymentFailedPrefix = QStringLiteral("Card payment failed: ");
inline const QString kFlowTag = QStringLiteral("[GLOBAL_PAY_FLOW] ");

// The card surcharge of `amount` for `cardType` from the till's surcharge settings: credit cards
// only, rounded to cents; 0 when off.
double surchargeFor(const QString& cardType, double amount);

// What the Global Payments dialog is opened with for a charge of `charge` (the till's LAN
// settings, the request id, the card type).
QCoro::Task<GlobalPayInputs> globalInputs(QString symbol, QString reqId, QString cardType,
                                          double charge);

// `cardType` is "credit" or "debit".
QCoro::Task<void> qsrCardPay(Controller c, QPointer<QWidget> context, QString cardType);
// Delivery mode: the card is taken by the courier, no terminal and no surcharge.
QCoro::Task<void> qsrDeliveryCardPay(Controller c, QPointer<QWidget> context, QString cardType);

} // namespace qsr_card_pay
