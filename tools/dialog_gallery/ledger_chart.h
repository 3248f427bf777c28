#pragma once

#include <QString>

// The chart of accounts' merge dialog with an account chosen, saved as ledger_merge_account.png.
int renderLedgerChartMerge(const QString& folder);
