#pragma once

#include <QString>

// "Journal name picker": the picker over the till's customers and suppliers with the line's
// name marked, and with a query nothing matches, saved as ledger_<name>.png. Answers the number
// of pictures that failed.
int renderLedgerNamePicker(const QString& folder);
