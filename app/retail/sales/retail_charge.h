#pragma once

#include "retail/sales/retail_charge_result.h"
#include "retail/sales/retail_checkout.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The body of charging the live document, apart from the slot it runs on: it writes the payment
// facts into the current order's keys, records the sale, prints, reads the stored total back
// and clears the document.
namespace retail_charge {

inline const QString kNotInFrontText =
    QStringLiteral("This invoice is not the one in front. Click on it and try again.");
inline const QString kAlreadyChargingText = QStringLiteral("This invoice is already being charged.");
inline const QString kAddItemsText = QStringLiteral("Add items first.");
inline const QString kOnAccountWalkInText =
    QStringLiteral("On-account sales need a customer — walk-ins cannot buy on credit.");
inline const QString kServerRefusedText = QStringLiteral("The server refused this sale.");
inline const QString kPaymentFailedText = QStringLiteral("Payment failed: ");

// The document's figures a charge uses.
struct Figures {
    double total = 0;
    double surcharge = 0;
    double roundOff = 0;
    double discount1 = 0;
    double discount2 = 0;
};

using Refresh = std::function<void(const std::function<void()>&)>;

struct Request {
    // The document charged: one charge per slot at a time.
    QString slot;
    QPointer<QWidget> context;
    QString method;
    bool printReceipt = false;
    Refresh refresh;
    Figures figures;
    RetailChargeOptions options;
    // Clears the live document once the sale is recorded (or its card charge kept for replay).
    std::function<QCoro::Task<void>()> resetSaleState;
};

// Runs the charge; never throws. A second charge of the same slot while one runs fails at once
// with kAlreadyChargingText, writing and starting nothing.
QCoro::Task<RetailChargeResult> chargeLive(Request request);


} // namespace retail_charge
