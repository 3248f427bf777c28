#include "retail/purchases/purchase_open.h"

namespace purchase_open {

bool billOpensInEditor(bool fromGoodsReceipt, bool mayEdit, const QString& type)
{
    return type == QLatin1String("purchase") && !fromGoodsReceipt && mayEdit;
}

QCoro::Task<void> openPurchase(QWidget*, std::optional<QVariantMap>, std::optional<qint64>,
                               RetailNavState*, std::function<void()>)
{
    co_return;
}

void setPurchaseViewOpener(PurchaseViewOpener) {}
void setExpenseFormOpener(ExpenseFormOpener) {}

} // namespace purchase_open
