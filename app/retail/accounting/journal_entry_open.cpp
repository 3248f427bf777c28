/*
 * Routes a request to show a saved journal to the one opener installed at run time, or to a plain
 * page while none is set.
 */
#include "retail/accounting/journal_entry_open.h"

#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"

#include <QString>

namespace {

JournalEntryOpener& journalOpener()
{
    // Built on first call, so it is ready even if set during static initialization.
    static JournalEntryOpener opener;
    return opener;
}

} // namespace

void setJournalEntryOpener(JournalEntryOpener opener)
{
    journalOpener() = std::move(opener);
}

void openJournalEntry(QWidget* context, qint64 journalId, RetailNavState* nav)
{
    // Zero and negative ids do nothing, not even the plain page.
    if (journalId <= 0) {
        return;
    }
    // A caller's `nav` wins; with neither `nav` nor `context` it stays null.
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    if (const JournalEntryOpener& opener = journalOpener()) {
        opener(context, journalId, nav);
        return;
    }
    showPlainTargetPage(context, QStringLiteral("Journal entry"),
                        QStringLiteral("Journal entry ") + QString::number(journalId) +
                            QStringLiteral(" opens here once the journal screens are in place."),
                        nav);
}
