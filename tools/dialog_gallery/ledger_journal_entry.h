#pragma once

#include <QString>

// "Journal entry page": a manual entry's page with its actions and lines, and the reversal date
// dialog refusing a date that is not yyyy-MM-dd, saved as ledger_journal_<name>.png. Answers the
// number of pictures that failed.
int renderLedgerJournalEntry(const QString& folder);
