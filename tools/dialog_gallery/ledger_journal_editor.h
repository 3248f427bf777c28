#pragma once

#include <QString>

// "Journal entry editor": a two-line general entry against the books stand-in, out by a cent and
// then balanced, saved as ledger_journal_editor_out.png and ledger_journal_editor_balanced.png.
// Answers the number of pictures that failed.
int renderLedgerJournalEditor(const QString& folder);
