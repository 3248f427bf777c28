#include "retail/sales/sales_order_loader.h"

QCoro::Task<bool> mayReplaceNewInvoice(QWidget* context)
{
    Q_UNUSED(context);
    co_return false;
}

QCoro::Task<std::optional<QString>> loadSalesOrderForFulfilment(
    QWidget* context, QJsonObject order, std::optional<QMap<qint64, double>> claimQuantities)
{
    Q_UNUSED(context);
    Q_UNUSED(order);
    Q_UNUSED(claimQuantities);
    std::optional<QString> out = sales_order_texts::kCancelled;
    co_return out;
}

QCoro::Task<void> _stampSoLines(QMap<qint64, qint64> soLineIds)
{
    Q_UNUSED(soLineIds);
    co_return;
}
