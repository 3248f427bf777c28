#include "retail/accounting/accounting_screen.h"

#include "retail/widgets/r_data_table.h"
#include "retail/widgets/r_widgets.h"

#include <QPushButton>

// The general ledger view. Until it is built the view has no read and shows its plain page.

AccountingLoader::Fetch AccountingScreen::_generalLedgerFetch() const
{
    return {};
}

QWidget* AccountingScreen::_generalLedger()
{
    return new RComingSoon(_title(), QStringLiteral("Phase 6 (Accounting suite)"));
}

QWidget* AccountingScreen::_generalLedgerSearch()
{
    return _generalLedger();
}

RRow AccountingScreen::_glAccountHeader(const QJsonObject&) const
{
    return {};
}

RRow AccountingScreen::_glLine(const QJsonObject&)
{
    return {};
}

RRow AccountingScreen::_glAccountTotal(const QJsonObject&) const
{
    return {};
}

RRow AccountingScreen::_glMatch(const QJsonObject&)
{
    return {};
}

QWidget* AccountingScreen::_infoBanner(const QString&) const
{
    return new QWidget;
}

void AccountingScreen::_onLedgerSearch(const QString&) {}

QCoro::Task<void> AccountingScreen::_pickLedgerAccount()
{
    co_return;
}

std::optional<QString> AccountingScreen::_glAccountName() const
{
    return std::nullopt;
}

QPushButton* AccountingScreen::_glAccountButton(QWidget*)
{
    return nullptr;
}
