/*
 * Opens the return question over a back-office page, saves a picture of the page with the question
 * on it, then clicks the question's own button so that the waiting task ends before the page is
 * destroyed.
 */
#include "sales_line_table.h"
#include "back_office_forms.h"

#include "retail/sales/return_disposition_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>

int renderSalesReturnDisposition(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    // Left waiting: "Keep on invoice" below ends it with none.
    auto shown = showReturnDispositionDialog(page.get(), QStringLiteral("Cordless drill 18 V"));
    QApplication::processEvents();
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("sales_return_disposition.png")));
    if (auto* keep = page->findChild<QAbstractButton*>(QStringLiteral("kb_return_keep"))) {
        keep->click();
    }
    QApplication::processEvents();
    return saved ? 0 : 1;
}
