#include "ledger_journal_entry.h"

#include "back_office_forms.h"

#include "retail/accounting/journal_entry_detail.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// One debit and one credit of 250.00, matching the entry's own totals. `balanced` is written by
// hand, not worked out, so a change to a line's amount means changing the totals, and perhaps the
// flag, as well.
QJsonObject demoEntry()
{
    const QJsonArray lines{
        QJsonObject{{"gl_code", "6100"}, {"account", "Rent"}, {"accounting_account_id", 7},
                    {"type", "debit"}, {"amount", "250.00"}, {"debit", "250.00"},
                    {"note", "March rent accrued"}},
        QJsonObject{{"gl_code", "2100"}, {"account", "Accrued liabilities"},
                    {"accounting_account_id", 9}, {"type", "credit"}, {"amount", "250.00"},
                    {"credit", "250.00"}, {"contact_name", "Harbour Properties"}}};
    return QJsonObject{{"id", 42},         {"reference", "JE-42"},  {"date", "2024-03-31"},
                       {"source", "manual"}, {"balanced", true},     {"debit", "250.00"},
                       {"credit", "250.00"}, {"note", "Accrual"},    {"lines", lines}};
}

bool grabEntryPage(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(1000, 520);
    QVBoxLayout* col = gallery_forms::column(page.get());
    col->addWidget(new _JournalEntryDetail(demoEntry()));
    gallery_forms::settle(300);
    return page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_journal_entry.png")));
}

bool grabReverseDialog(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(900, 560);
    // The last day of March 2024 with the day first, where the dialog wants 2024-03-31.
    askJournalDate(page.get(), false, QStringLiteral("31/03/2024")).then([](std::optional<QString>) {});
    gallery_forms::settle(400);
    // Looked up by object name after the wait. Without the button the date cannot be put to the
    // test, so the picture counts as failed.
    auto* confirm = page->findChild<KitButton*>(QStringLiteral("journal-date-confirm"));
    if (confirm == nullptr) {
        return false;
    }
    confirm->click(); // the typed date does not read: the dialog says so and stays
    // Gives the refusal time to be laid out before the grab.
    gallery_forms::settle(200);
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_journal_reverse.png")));
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

} // namespace

int renderLedgerJournalEntry(const QString& folder)
{
    int failures = 0;
    failures += grabEntryPage(folder) ? 0 : 1;
    failures += grabReverseDialog(folder) ? 0 : 1;
    return failures;
}
