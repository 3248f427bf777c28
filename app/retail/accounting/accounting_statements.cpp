/*
 * Supplies the statement members of AccountingScreen: both statement builders return the same
 * placeholder widget, and the prior-period members give empty results.
 */
#include "retail/accounting/accounting_screen.h"

#include "retail/widgets/r_widgets.h"

#include <QHBoxLayout>

QWidget* AccountingScreen::_balanceSheet()
{
    return new RComingSoon(_title(), QStringLiteral("Phase 6 (Accounting suite)"));
}

QWidget* AccountingScreen::_profitLoss()
{
    return _balanceSheet();
}

std::optional<StatementRange> AccountingScreen::_priorRange() const
{
    return comparisonRange(compare, _start.date(), _end.date());
}

QCoro::Task<void> AccountingScreen::_loadPrior()
{
    prior = QJsonObject();
    co_return;
}

// A chosen comparison is not enough by itself: without prior figures to set beside the current
// ones, this stays false.
bool AccountingScreen::_comparing() const
{
    return compare != StatementCompare::none && !prior.isEmpty();
}

QString AccountingScreen::_priorSaid() const
{
    return {};
}

QHash<QString, double> AccountingScreen::_priorByAccount() const
{
    return {};
}

QCoro::Task<void> AccountingScreen::_pickCompare()
{
    co_return;
}

void AccountingScreen::_statementControls(QHBoxLayout*, QWidget*) {}
