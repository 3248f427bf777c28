#include "retail/inventory/item_accounts_section.h"

#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"

#include <QPointer>
#include <QWidget>

namespace item_accounts_section {

QCoro::Task<void> showItemAccounts(QWidget* context, QString name, qint64 productId)
{
    QPointer<QWidget> guard(context);
    const QString subTab = QStringLiteral("posting_setup");
    const QString action = QStringLiteral("edit");
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        guard, RetailModule::accounting, subTab, action);
    if (!allowed || !guard || productId < 1) {
        co_return;
    }
    // The accounts section comes with the product editor's save; until then the hand-over says so.
    showPlainTargetPage(guard, QStringLiteral("Accounts · ") + name,
                        QStringLiteral("The income and cost-of-goods accounts of ") + name +
                            QStringLiteral(" are chosen here once item accounts are in place."));
}

} // namespace item_accounts_section
