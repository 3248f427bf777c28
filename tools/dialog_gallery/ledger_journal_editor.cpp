#include "ledger_journal_editor.h"

#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "retail/accounting/journal_entry_editor.h"
#include "retail/accounting/journal_lines.h"

#include <QDir>
#include <QJsonArray>
#include <QVBoxLayout>

namespace {

bool grabJournalEditor(QWidget* page, const QString& folder, const QString& name)
{
    gallery_forms::settle(300);
    return page->grab().save(QDir(folder).filePath(name));
}

} // namespace

int renderLedgerJournalEditor(const QString& folder)
{
    books::BooksBackend backend;
    if (backend.start() == 0) {
        // Both pictures count as failed.
        return 2;
    }
    gallery_forms::signInTo(backend);
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(1280, 900);
    QVBoxLayout* col = gallery_forms::column(page.get());

    JournalEntryEditor::Params params;
    // A debit of 1200 against a credit of 1199.99 leaves the entry out by 0.01.
    params.prefill = QVariantMap{
        {QStringLiteral("note"), QStringLiteral("December rent accrual")},
        {QStringLiteral("lines"),
         QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("debit")},
                                  {QStringLiteral("amount"), 1200},
                                  {QStringLiteral("note"), QStringLiteral("December")}},
                      QVariantMap{{QStringLiteral("type"), QStringLiteral("credit")},
                                  {QStringLiteral("amount"), 1199.99}}}}};
    auto* editor = new JournalEntryEditor(params);
    col->addWidget(editor, 1);
    // Gives the editor time to load its chart; read any sooner, chartRows could still be empty.
    gallery_forms::settle(600);
    int failures = 0;
    // Accounts from the books' own chart, picked as a user would.
    if (editor->chartRows.size() >= 2) {
        for (int i = 0; i < 2; ++i) {
            const QJsonObject row = editor->chartRows.at(i).toObject();
            editor->lines[i]->accountId = row.value(QStringLiteral("id")).toInteger();
            editor->lines[i]->accountLabel =
                JournalEntryEditor::_label(row.value(QStringLiteral("gl_code")),
                                           row.value(QStringLiteral("name")));
        }
        // The accounts were written straight into the lines, so the editor has to be made to show
        // them.
        editor->_rebuild();
    }
    failures += !grabJournalEditor(page.get(), folder, QStringLiteral("ledger_journal_editor_out.png"));
    // Index 1 is the credit line, which takes the missing cent: 1199.99 + 0.01 = 1200.
    editor->_balanceOnto(1);
    failures +=
        !grabJournalEditor(page.get(), folder, QStringLiteral("ledger_journal_editor_balanced.png"));
    return failures;
}
