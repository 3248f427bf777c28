// Loading a stored invoice for correction.
#include "retail/sales/invoice_edit_loader.h"

QCoro::Task<bool> loadInvoiceForEditing(QWidget* context, QVariantMap sale)
{
    Q_UNUSED(context);
    Q_UNUSED(sale);
    co_return false;
}

double paidOf(const QVariantList& paymentLines)
{
    Q_UNUSED(paymentLines);
    return 0;
}

QList<QVariantMap> paymentLinesForUpdate(const QVariantList& paymentLines)
{
    Q_UNUSED(paymentLines);
    return {};
}

bool adoptFreshPayments(RetailCheckout* checkout, const QVariantMap& sale)
{
    Q_UNUSED(checkout);
    Q_UNUSED(sale);
    return false;
}
