#include "retail/inventory/item_accounts_section.h"

namespace item_accounts_section {

QCoro::Task<void> showItemAccounts(QWidget* context, QString name, qint64 productId)
{
    Q_UNUSED(context);
    Q_UNUSED(name);
    Q_UNUSED(productId);
    co_return;
}

} // namespace item_accounts_section
