#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class RegisterController;
struct SellResult;

// The quick-service tenders after their button: cash and the business's own tenders (recorded,
// kitchen, drawer and receipt, then the order emptied), the road every card charge takes once the
// card is approved, and Print, which reprints the last quick-service sale.
namespace qsr_payments {

using Controller = std::shared_ptr<RegisterController>;

inline const QString kAddProductsText = QStringLiteral("Please add products first.");
inline const QString kPaymentFailedPrefix = QStringLiteral("Payment failed: ");
inline const QString kPrintAfterSaleFailedText =
    QStringLiteral("Sale saved — printing failed. Use the Print button to reprint.");
inline const QString kNoRecentInvoiceText = QStringLiteral("No recent invoice to print.");
inline const QString kPrintFailedPrefix = QStringLiteral("Print failed: ");
inline const QString kStopwatchName = QStringLiteral("qsr_pay_then_refresh");

// The last recorded quick-service sale, for Print: its id (the books' sale id, or the till's
// invoice number of a sale kept offline) and "online" or "offline".
inline const QString kLastTxIdKey = QStringLiteral("qsr_last_tx_id");
inline const QString kLastTxModeKey = QStringLiteral("qsr_last_tx_mode");

// What a card tender hands to the road after its approval.
struct Charged {
    QString amount;                                 // what the card was charged, two decimals
    QString paymentStatus = QStringLiteral("paid"); // "partial": a cloud charge left owing
};

// Cash: the drawer opens after a recorded sale.
QCoro::Task<void> qsrCashPay(Controller c, QPointer<QWidget> context);
// A tender of the business's own, recorded under its label; no drawer.
QCoro::Task<void> qsrCustomPay(Controller c, QPointer<QWidget> context, QString label);
// The road of an approved card charge ("debit" or "credit"): the charge insured in the payment
// outbox first (unless the terminal's dialog or a split leg did it), then recorded, the kitchen
// and the receipt, and the order emptied. Rights and the amount are the caller's.
QCoro::Task<void> qsrPayThenRefresh(Controller c, QPointer<QWidget> context, QString cardType,
                                    Charged charged);
// Print: the last quick-service sale again.
QCoro::Task<void> qsrQuickPrint(Controller c, QPointer<QWidget> context);

// The last-sale keys from a recorder's answer.
QCoro::Task<void> writeLastSale(const SellResult& answer);
// After a recorded sale: the kitchen tickets, the drawer (`kickDrawer`) and the receipt when the
// register prints. A failure is logged and told; the sale stays recorded.
QCoro::Task<void> afterRecorded(Controller c, QPointer<QWidget> context, SellResult answer,
                                bool kickDrawer);

} // namespace qsr_payments
