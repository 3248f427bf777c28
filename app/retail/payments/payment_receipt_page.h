#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;
class RetailNavState;

// Opens a payment's receipt page ("Receipt"). The payments screens install the real page; until
// they do, a plain page naming the payment is shown.
using PaymentReceiptOpener =
    std::function<void(QWidget* context, qint64 paymentId, RetailNavState* nav)>;

// Replaces the opener; an empty function brings back the plain page.
void setPaymentReceiptOpener(PaymentReceiptOpener opener);

// `nav` is the navigation state to drill into; none takes the one around `context`.
void openPaymentReceipt(QWidget* context, qint64 paymentId, RetailNavState* nav = nullptr);
