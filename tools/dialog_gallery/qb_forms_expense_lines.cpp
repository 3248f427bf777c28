/*
 * Saves one picture of the expense grid with three prepared lines.
 */
#include "qb_forms_expense_lines.h"

#include "back_office_forms.h"

#include "retail/accounting/qb_forms/expense_lines_editor.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

// The lines are built by hand and handed to the editor by pointer, so the list and the editor work
// on the same data. Answers 0 when the picture was saved and 1 otherwise.
int renderQbExpenseLines(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(1280, 420);
    QVBoxLayout* col = gallery_forms::column(page.get());
    auto* title = new QLabel(QStringLiteral("Expenses"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    col->addWidget(title);

    // The figures belong together: a gross of 100 with 13% tax included is 100 / 1.13 = 88.50 net,
    // which is why amount holds 88.50 and is marked as net.
    ExpenseLine::Params supplies;
    supplies.accountId = 27;
    supplies.accountLabel = QStringLiteral("5300 · Supplies");
    supplies.amount = 88.50;
    supplies.amountIsNet = true;
    supplies.gross = 100;
    supplies.memo = QStringLiteral("Printer paper");
    supplies.taxId = 4;
    supplies.taxName = QStringLiteral("HST ON");
    supplies.taxPct = 13;
    ExpenseLine::Params rent;
    rent.accountId = 22;
    rent.accountLabel = QStringLiteral("6000 · Rent");
    rent.amount = 1200;
    rent.amountIsNet = true;
    rent.billable = true;
    rent.contactId = 12;
    rent.contactName = QStringLiteral("Avery Chen");
    rent.memo = QStringLiteral("December");
    ExpenseLine::Params charges;
    charges.accountId = 23;
    charges.accountLabel = QStringLiteral("6100 · Bank Charges");
    charges.amount = 12.5;
    charges.amountIsNet = true;
    // Only the supplies line passes true; it is also the only one with a gross amount and a tax.
    ExpenseLines lines{std::make_shared<ExpenseLine>(true, supplies),
                       std::make_shared<ExpenseLine>(false, rent),
                       std::make_shared<ExpenseLine>(false, charges)};
    ExpenseLinesEditor::Params p;
    p.lines = &lines;
    p.showCustomerJob = true;
    p.showTracking = true;
    auto* editor = new ExpenseLinesEditor(std::move(p));
    col->addWidget(editor);
    col->addStretch(1);
    gallery_forms::settle(300);
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("qb_expense_lines.png")));
    // Runs after the picture, while the editor still needs the lines. It walks the list and not
    // the three lines made above, so a line the editor has added to it is disposed of too.
    for (const auto& line : lines) {
        line->dispose();
    }
    return saved ? 0 : 1;
}
