#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

class QObject;

// Fetches what the accounting screens show first into the list cache, so they paint at once:
// of "balance_sheet", "profit_loss", "trial_balance", "coa" and "banking", those in `ids` (others
// are ignored). At most two requests at a time; only successful answers are kept; nothing is
// shown or reported.
QCoro::Task<void> warmUpBooksCaches(QSet<QString> ids);

// What the back-office shell runs as it opens: the list cache's restore, then the list warm-up.
QCoro::Task<void> warmUpOnShellOpen();
// What the books edition's shell runs 600 ms after opening: the same restore, then the books
// warm-up for the accounting sub-tabs the user sees unlocked (`ids`, empty when the accounting
// module is hidden).
QCoro::Task<void> warmUpBooksOnShellOpen(QSet<QString> ids);
// Starts both for a shell that just opened; the delayed one is dropped when `shell` is gone.
void startShellWarmUps(QObject* shell, bool booksEdition, QSet<QString> visibleBooksIds);

inline constexpr int kBooksWarmUpDelayMs = 600;
