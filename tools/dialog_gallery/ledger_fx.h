#pragma once

#include <QString>

// "Foreign currency": the foreign-currency screen with its currencies panel (desktop and phone
// widths), the rates dialog with a typed rate and a refused one, and the record dialog, saved as
// ledger_fx_<name>.png. Answers the number of pictures that failed.
int renderLedgerFx(const QString& folder);
