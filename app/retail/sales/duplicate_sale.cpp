#include "retail/sales/duplicate_sale.h"

QString saleCopyNoun(SaleCopy copy)
{
    switch (copy) {
    case SaleCopy::quotation:
        return QStringLiteral("quotation");
    case SaleCopy::salesOrder:
        return QStringLiteral("sales order");
    case SaleCopy::invoice:
        break;
    }
    return QStringLiteral("invoice");
}

QString saleCopySlot(SaleCopy copy)
{
    switch (copy) {
    case SaleCopy::quotation:
        return QStringLiteral("new_estimate");
    case SaleCopy::salesOrder:
        return QStringLiteral("new_sales_order");
    case SaleCopy::invoice:
        break;
    }
    return QStringLiteral("new_invoice");
}

QCoro::Task<std::optional<bool>> duplicateSale(QPointer<QWidget> context, QJsonObject sale,
                                               SaleCopy copy, bool keepDate)
{
    (void)context, (void)sale, (void)copy, (void)keepDate;
    const std::optional<bool> none = false;
    co_return none;
}

QCoro::Task<void> duplicateSaleAndOpen(QPointer<QWidget> context, QJsonObject sale, SaleCopy as,
                                       bool keepDate)
{
    (void)context, (void)sale, (void)as, (void)keepDate;
    co_return;
}
