/*
 * Opens the question about cancelling a whole invoice, saves a picture of the page with it, and
 * closes it with an empty value, so that no cancellation is chosen and the waiting task can end
 * before the page goes.
 */
#include "sales_saved_invoice.h"
#include "back_office_forms.h"

#include "retail/sales/cancel_invoice_dialog.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_alert_dialog.h"

#include <QApplication>
#include <QDir>

int renderSalesSavedInvoice(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    // Left waiting: the dialog is closed below with nothing chosen.
    auto shown = askCancelWholeInvoice(page.get(), QStringLiteral("INV-1043"));
    QApplication::processEvents();
    const int failures =
        page->grab().save(QDir(folder).filePath(QStringLiteral("sales_cancel_invoice.png"))) ? 0 : 1;
    if (auto* dialog = page->findChild<RAlertDialog*>(QStringLiteral("cancel-invoice-dialog"))) {
        docdialog::close(dialog, QVariant());
    }
    QApplication::processEvents();
    return failures;
}
