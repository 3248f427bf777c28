#include "retail/sales/retail_terminal.h"

QString toString(RetailTerminalOutcome outcome)
{
    Q_UNUSED(outcome);
    return {};
}

QCoro::Task<RetailTerminalResult> RetailTerminal::chargeCard(QString, QWidget*, double, double, bool)
{
    co_return RetailTerminalResult{};
}

QCoro::Task<bool> RetailTerminal::refundCard(QWidget*, QString, double)
{
    co_return false;
}

void RetailTerminal::setDialogs(Dialogs) {}
void RetailTerminal::resetDialogs() {}

QCoro::Task<RetailTerminalResult> RetailTerminal::_global(QWidget*, QString, double, double, bool)
{
    co_return RetailTerminalResult{};
}
QCoro::Task<RetailTerminalResult> RetailTerminal::_gravity(QWidget*, QString, double)
{
    co_return RetailTerminalResult{};
}
QCoro::Task<RetailTerminalResult> RetailTerminal::_moneris(QWidget*, QString, double)
{
    co_return RetailTerminalResult{};
}
