#include "functions/card_terminal_binding.h"

bool CardTerminalBinding::isTerminalSettingsQuery(const QString& statement)
{
    return statement.contains(QLatin1String("_payment_setting"));
}

DbRows CardTerminalBinding::applyTo(const QString&, const DbRows& rows)
{
    return rows;
}
