#pragma once

#include <QString>

// "Ledger forms": the account form, new and editing, and the ledger health banner in its two
// tints, saved as ledger_<name>.png. Answers the number of pictures that failed.
int renderLedgerForms(const QString& folder);
