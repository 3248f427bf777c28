#pragma once

#include <QString>

// "Ledger pickers": the account picker grouped by type with the current account marked and a row
// highlighted, the picker with nothing matching, and the account search field with its list
// open, saved as ledger_<name>.png. Answers the number of pictures that failed.
int renderLedgerPickers(const QString& folder);
