#pragma once

#include <QString>

// "Consolidated day": the screen at desktop width with a store's day not yet complete, at phone
// width (390), with one clock only, and its day picker; saved as ledger_consolidated_day*.png.
int renderLedgerConsolidatedDay(const QString& folder);
