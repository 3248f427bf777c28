#pragma once

#include <QString>

// "Account register": the register of a bank account with ticked rows and of an account kept in
// US dollars, at desktop and phone width, and the reclassify dialog for journal rows and for
// rows that include an invoice, saved as ledger_register_<name>.png. Answers the number of
// pictures that failed.
int renderLedgerRegisters(const QString& folder);
