#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;
struct GravityPayInputs;
struct MonerisPayInputs;
class CardPaymentDialogSwitch;

// How a card payment on the till's terminal ended, for the document's charge. Callers compare
// by position: keep the order.
enum class RetailTerminalOutcome { notConfigured, approved, keepOrder, cancelSale, failed };

// "RetailTerminalOutcome." followed by the value's name.
QString toString(RetailTerminalOutcome outcome);

struct RetailTerminalResult {
    RetailTerminalOutcome outcome = RetailTerminalOutcome::failed;
    // The approved Global Payments record carries the surcharge (passed on to the charge).
    bool globalSurchargeInBlob = false;
    // Empty unless failed.
    QString message;
};

// Runs a sales document's card payment, or a refund, on the card terminal switched on for this
// till: Global Payments (LAN or cloud), else Gravity, else Moneris. Each terminal dialog is modal,
// not closed by a click outside nor by Escape.
class RetailTerminal {
public:
    static inline const QString kScreenClosed = QStringLiteral("Screen closed");
    static inline const QString kTerminalError = QStringLiteral("Terminal error: ");
    static inline const QString kGravityNotStarted =
        QStringLiteral("Gravity: could not start the transaction.");
    static inline const QString kGravityDeviceRefused =
        QStringLiteral("Gravity: device did not accept the transaction.");

    // `method` "debit" or "credit"; `amount` the document total, surcharge included; `surcharge`
    // the part of it that is surcharge; `isSplitLeg` when this card pays part of a split payment.
    static QCoro::Task<RetailTerminalResult> chargeCard(QString method, QWidget* context,
                                                        double amount, double surcharge,
                                                        bool isSplitLeg = false);
    // Refunds `amount` of invoice `invoiceNo` on the Global Payments terminal; true when the
    // terminal confirmed it. Every failure, and a till without Global Payments, is false.
    static QCoro::Task<bool> refundCard(QWidget* context, QString invoiceNo, double amount);

    // How the three terminal dialogs are shown; tests put recorders here. Each answers true
    // (approved), "cancel_sale" or anything else (not approved).
    struct Dialogs {
        std::function<QCoro::Task<QVariant>(QWidget*, CardPaymentDialogSwitch*)> global;
        std::function<QCoro::Task<QVariant>(QWidget*, const GravityPayInputs&)> gravity;
        std::function<QCoro::Task<QVariant>(QWidget*, const MonerisPayInputs&)> moneris;
    };
    static void setDialogs(Dialogs dialogs);
    static void resetDialogs();

private:
    static QCoro::Task<RetailTerminalResult> _global(QWidget* context, QString method,
                                                     double amount, double surcharge,
                                                     bool isSplitLeg);
    static QCoro::Task<RetailTerminalResult> _gravity(QWidget* context, QString method,
                                                      double amount);
    static QCoro::Task<RetailTerminalResult> _moneris(QWidget* context, QString method,
                                                      double amount);
};
