#include "retail/payments/payment_receipt_page.h"

#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"

#include <QString>

namespace {

PaymentReceiptOpener& receiptOpener()
{
    static PaymentReceiptOpener opener;
    return opener;
}

} // namespace

void setPaymentReceiptOpener(PaymentReceiptOpener opener)
{
    receiptOpener() = std::move(opener);
}

void openPaymentReceipt(QWidget* context, qint64 paymentId, RetailNavState* nav)
{
    if (paymentId <= 0) {
        return;
    }
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    if (const PaymentReceiptOpener& opener = receiptOpener()) {
        opener(context, paymentId, nav);
        return;
    }
    showPlainTargetPage(context, QStringLiteral("Receipt"),
                        QStringLiteral("The receipt of payment ") + QString::number(paymentId) +
                            QStringLiteral(" opens here once its screen is in place."),
                        nav);
}
