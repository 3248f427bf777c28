#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;
class RetailNavState;

// Opens one journal entry by its journal id from anywhere (ledger rows, documents, reports). The
// journal screens install the real page; until they do, a plain page naming the entry is shown.
using JournalEntryOpener = std::function<void(QWidget* context, qint64 journalId, RetailNavState* nav)>;
// Replaces the opener; an empty function brings back the plain page.
void setJournalEntryOpener(JournalEntryOpener opener);
// `nav` is the navigation state to drill into; none takes the one around `context`.
void openJournalEntry(QWidget* context, qint64 journalId, RetailNavState* nav = nullptr);
