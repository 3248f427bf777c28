#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace item_accounts_section {

// Opens the item's income and cost-of-goods accounts ("Accounts · <name>"); completes when the
// dialog closes. Asks the posting-setup right first.
QCoro::Task<void> showItemAccounts(QWidget* context, QString name, qint64 productId);

} // namespace item_accounts_section
