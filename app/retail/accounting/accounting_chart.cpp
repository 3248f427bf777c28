#include "retail/accounting/accounting_screen.h"

#include <QLabel>

// The chart of accounts and trial balance views are written here.

QList<AccountingScreen::CoaTreeRow> AccountingScreen::_coaTree(const QJsonArray& accounts,
                                                               bool includeInactive)
{
    Q_UNUSED(accounts);
    Q_UNUSED(includeInactive);
    return {};
}

QWidget* AccountingScreen::_coa()
{
    return new QLabel(QString::number(accounts.size()) + QStringLiteral(" accounts"));
}

QWidget* AccountingScreen::_trialBalance()
{
    return new QLabel(QStringLiteral("Trial Balance"));
}

QCoro::Task<void> AccountingScreen::_newAccount()
{
    co_return;
}

QCoro::Task<void> AccountingScreen::_editAccount(QJsonObject row)
{
    Q_UNUSED(row);
    co_return;
}

QCoro::Task<void> AccountingScreen::_toggleStatus(QJsonObject row)
{
    Q_UNUSED(row);
    co_return;
}

QCoro::Task<void> AccountingScreen::_mergeAccount(QJsonObject row)
{
    Q_UNUSED(row);
    co_return;
}
