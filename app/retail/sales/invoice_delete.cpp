#include "retail/sales/invoice_delete.h"

namespace {
DeleteInvoiceQuestion& question()
{
    static DeleteInvoiceQuestion q;
    return q;
}
} // namespace

void setDeleteInvoiceQuestion(DeleteInvoiceQuestion q)
{
    question() = std::move(q);
}

QCoro::Task<bool> confirmAndDeleteInvoice(QPointer<QWidget> context, bool hasPayments, QString id,
                                          QString ref)
{
    (void)context, (void)hasPayments, (void)id, (void)ref;
    co_return false;
}
